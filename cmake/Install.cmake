# Installation and packaging: the console, the SDKs of the age library and of
# the engine (shared libraries, public headers, CMake packages, pkg-config
# files), desktop integration (the
# .desktop file, AppStream metainfo, the hicolor icon), the command-line
# tools, the manual pages and the README. The Debian packages are made from this by debian/rules.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVRIN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TAVRIN_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(TAVRIN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavrinEngine)
set(TAVRIN_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/tavrin)

# A manual page in section 1, compressed as Debian does (gzip -9n: no name, no
# time), installed with its program.
find_program(TAVRIN_GZIP gzip REQUIRED)
function(tavrin_install_man_page source component)
  get_filename_component(name ${source} NAME)
  set(gzipped ${TAVRIN_PACKAGING_OUT}/man/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRIN_PACKAGING_OUT}/man
    COMMAND ${TAVRIN_GZIP} -9nc ${source} > ${gzipped}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${name}")
  add_custom_target(tavrin_man_${name} ALL DEPENDS ${gzipped})
  install(FILES ${gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# --- The console -----------------------------------------------------------
if(TARGET TavrinSDKTest)
  install(TARGETS TavrinSDKTest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
  tavrin_install_man_page(${TAVRIN_PACKAGING_DIR}/TavrinSDKTest.1 console)
endif()

# --- The command-line tools ----------------------------------------------------
# The tools component is Debian's tavrin-age package (debian/tavrin-age.install).
if(TARGET tavrin-age-keygen)
  install(TARGETS tavrin-age-keygen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  tavrin_install_man_page(${PROJECT_SOURCE_DIR}/cli/tavrin-age-keygen.1 tools)
endif()
if(TARGET tavrin-age)
  install(TARGETS tavrin-age RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  tavrin_install_man_page(${PROJECT_SOURCE_DIR}/cli/tavrin-age.1 tools)
endif()
if(TARGET tavrin-age-inspect)
  install(TARGETS tavrin-age-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  tavrin_install_man_page(${PROJECT_SOURCE_DIR}/cli/tavrin-age-inspect.1 tools)
endif()

# --- The SDKs ----------------------------------------------------------------
# Two libraries, each with its CMake package and pkg-config file: the age
# library (libtavrin-age, TavrinAge::TavrinAge, tavrin-age.pc) and the
# console's engine on top of it (libtavrin-engine, TavrinEngine::TavrinEngine,
# tavrin-engine.pc, which bring the age library along). Both link libsodium
# privately and open libcrypto when a run needs it, so the exported link
# interfaces name nothing of the build tree. The public headers go to include/tavrin/ and are included as
# <tavrin/age.h>; the engine's are encryption_engine.h and engine.h, the rest
# the age library's.
set(TAVRIN_AGE_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavrinAge)
file(GLOB TAVRIN_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/engine/include/tavrin/*.h)
install(FILES ${TAVRIN_PUBLIC_HEADERS}
  ${PROJECT_BINARY_DIR}/engine/include/tavrin/engine_version.h
  DESTINATION ${TAVRIN_INCLUDE_DIR} COMPONENT dev)

# tavrin_install_package(TARGET PACKAGE_DIR PC_NAME): TARGET's library, its
# CMake package (PACKAGE_DIR, from packaging/TARGETConfig.cmake.in) and its
# pkg-config file (from packaging/PC_NAME.pc.in).
function(tavrin_install_package target package_dir pc_name)
  install(TARGETS ${target} EXPORT ${target}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  install(EXPORT ${target}Targets
    NAMESPACE ${target}::
    FILE ${target}Targets.cmake
    DESTINATION ${package_dir} COMPONENT dev)
  configure_package_config_file(
    ${TAVRIN_PACKAGING_DIR}/${target}Config.cmake.in
    ${TAVRIN_PACKAGING_OUT}/${target}Config.cmake
    INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(
    ${TAVRIN_PACKAGING_OUT}/${target}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES
    ${TAVRIN_PACKAGING_OUT}/${target}Config.cmake
    ${TAVRIN_PACKAGING_OUT}/${target}ConfigVersion.cmake
    DESTINATION ${package_dir} COMPONENT dev)
  # The pkg-config file is written as it is installed, for the prefix it is
  # installed under (cmake/InstallPkgConfig.cmake says which form). Only the
  # shared library is installed, so libsodium and libcrypto stay out of it:
  # a static library would name them in Requires.private.
  install(CODE "
    set(TAVRIN_PC_TEMPLATE \"${TAVRIN_PACKAGING_DIR}/${pc_name}.pc.in\")
    set(TAVRIN_PC_WRITTEN \"${TAVRIN_PACKAGING_OUT}/installed/${pc_name}.pc\")
    set(TAVRIN_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(TAVRIN_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  " COMPONENT dev)
  install(SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/InstallPkgConfig.cmake COMPONENT dev)
endfunction()
tavrin_install_package(TavrinAge ${TAVRIN_AGE_CMAKE_PACKAGE_DIR} tavrin-age)
tavrin_install_package(TavrinEngine ${TAVRIN_CMAKE_PACKAGE_DIR} tavrin-engine)

# --- Desktop integration ---------------------------------------------------
if(TARGET TavrinSDKTest)
  include(${CMAKE_CURRENT_LIST_DIR}/Desktop.cmake)
endif()

# --- The README --------------------------------------------------------------
# The README goes with the files its links name, in the same places relative
# to it, so every link holds in the installed copy.
if(TARGET TavrinSDKTest)
  set(TAVRIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tavrinsdktest)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TAVRIN_DOC_DIR} COMPONENT console)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/errors.md ${PROJECT_SOURCE_DIR}/docs/performance.md
    DESTINATION ${TAVRIN_DOC_DIR}/docs COMPONENT console)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots
    DESTINATION ${TAVRIN_DOC_DIR}/docs COMPONENT console FILES_MATCHING PATTERN "*.png")
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${TAVRIN_DOC_DIR} COMPONENT console)
endif()
