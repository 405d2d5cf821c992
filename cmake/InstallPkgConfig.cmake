# Run by cmake --install: writes tavrin-engine.pc for the prefix the install
# goes to and installs it. Installed into /usr, or staged for a package
# (DESTDIR set: the files will live at the prefix itself), its prefix is that
# path written out, so pkg-config drops the system's include and library
# folders from the flags it gives. Anywhere else it finds its prefix from its
# own place (${pcfiledir}), so the installed tree can be moved.
# Set by the install rule before: TAVRIN_PC_TEMPLATE, TAVRIN_PC_WRITTEN,
# TAVRIN_PC_LIBDIR and TAVRIN_PC_INCLUDEDIR (as given to the build, relative to
# the prefix or absolute) and PROJECT_VERSION.
set(prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
if(IS_ABSOLUTE "${TAVRIN_PC_LIBDIR}" OR IS_ABSOLUTE "${TAVRIN_PC_INCLUDEDIR}")
  set(TAVRIN_PC_PREFIX "${prefix}")
  foreach(dir LIBDIR INCLUDEDIR)
    if(NOT IS_ABSOLUTE "${TAVRIN_PC_${dir}}")
      set(TAVRIN_PC_${dir} "${prefix}/${TAVRIN_PC_${dir}}")
    endif()
  endforeach()
  set(pc_folder "${TAVRIN_PC_LIBDIR}/pkgconfig")
else()
  set(pc_folder "${prefix}/${TAVRIN_PC_LIBDIR}/pkgconfig")
  if(prefix STREQUAL "/usr" OR NOT "$ENV{DESTDIR}" STREQUAL "")
    set(TAVRIN_PC_PREFIX "${prefix}")
  else()
    file(RELATIVE_PATH up "/prefix/${TAVRIN_PC_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(TAVRIN_PC_PREFIX "\${pcfiledir}/${up}")
  endif()
  set(TAVRIN_PC_LIBDIR "\${prefix}/${TAVRIN_PC_LIBDIR}")
  set(TAVRIN_PC_INCLUDEDIR "\${prefix}/${TAVRIN_PC_INCLUDEDIR}")
endif()
configure_file("${TAVRIN_PC_TEMPLATE}" "${TAVRIN_PC_WRITTEN}" @ONLY)
file(INSTALL "${TAVRIN_PC_WRITTEN}" DESTINATION "${pc_folder}")
