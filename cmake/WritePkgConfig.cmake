# Run at install time (install(CODE) includes it): writes tavrin-engine.pc
# straight into the install tree, naming the prefix actually installed into
# (`cmake --install --prefix`, CPack's staging prefix), so concurrent installs
# never share a file. Expects TAVRIN_PC_TEMPLATE, TAVRIN_PC_LIBDIR_REL,
# TAVRIN_PC_INCLUDEDIR_REL and PROJECT_VERSION.
set(TAVRIN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  set(dir "${TAVRIN_PC_${kind}_REL}")
  if(IS_ABSOLUTE "${dir}")
    set(TAVRIN_PC_${kind} "${dir}")
    set(TAVRIN_PC_${kind}_ABS "${dir}")
  else()
    set(TAVRIN_PC_${kind} "\${prefix}/${dir}")
    set(TAVRIN_PC_${kind}_ABS "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
endforeach()
set(pc "$ENV{DESTDIR}${TAVRIN_PC_LIBDIR_ABS}/pkgconfig/tavrin-engine.pc")
message(STATUS "Installing: ${pc}")
configure_file("${TAVRIN_PC_TEMPLATE}" "${pc}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc}")
