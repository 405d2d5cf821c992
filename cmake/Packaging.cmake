# Debian packages (cpack -G DEB), one per install component, as Debian ships
# a library:
#   runtime  libtavrin-engine1     the shared library
#   dev      libtavrin-engine-dev  headers, the .so link, CMake package, .pc file
#   console  tavrinsdktest         the console, desktop file, metainfo, icons
# Each carries /usr/share/doc/<package>/copyright (from LICENSE) and
# changelog.gz. These are installed only by a component's own install, which
# is what CPack runs, not by a plain `cmake --install`.
set(TAVRIN_PACKAGE_MAINTAINER "TavrinSDKTest maintainers <maintainers@tavrin.invalid>")
set(TAVRIN_DEBIAN_DIR ${TAVRIN_PACKAGING_DIR}/debian)
set(TAVRIN_DEBIAN_OUT ${TAVRIN_PACKAGING_OUT}/debian)
set(TAVRIN_PACKAGE_runtime libtavrin-engine1)
set(TAVRIN_PACKAGE_dev libtavrin-engine-dev)
set(TAVRIN_PACKAGE_console tavrinsdktest)
set(TAVRIN_COMPONENTS runtime dev)
if(TARGET TavrinSDKTest)
  list(APPEND TAVRIN_COMPONENTS console)
endif()

# --- copyright, in Debian's machine-readable form, from LICENSE -------------
# LICENSE: "<name> License", a blank line, "Copyright (c) <holder>", a blank
# line, then the text, which the copyright file indents by one space, with a
# full stop for each blank line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE tavrin_license)
if(NOT tavrin_license MATCHES "^([^\n]+) License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE does not start with its name and a copyright line")
endif()
set(TAVRIN_LICENSE_NAME "${CMAKE_MATCH_1}")
set(TAVRIN_COPYRIGHT "${CMAKE_MATCH_2}")
string(STRIP "${CMAKE_MATCH_3}" tavrin_license_text)
string(REPLACE "\n" "\n " tavrin_license_text " ${tavrin_license_text}")
string(REPLACE "\n \n" "\n .\n" TAVRIN_LICENSE_TEXT "${tavrin_license_text}")
configure_file(${TAVRIN_DEBIAN_DIR}/copyright.in ${TAVRIN_DEBIAN_OUT}/copyright @ONLY)

# --- changelog.gz and the manual page, compressed as Debian does ------------
configure_file(${TAVRIN_DEBIAN_DIR}/changelog.in ${TAVRIN_DEBIAN_OUT}/changelog @ONLY)
find_program(TAVRIN_GZIP gzip REQUIRED)
set(tavrin_gzipped)
foreach(pair "${TAVRIN_DEBIAN_OUT}/changelog|changelog.gz"
             "${TAVRIN_DEBIAN_DIR}/TavrinSDKTest.1|TavrinSDKTest.1.gz"
             "${PROJECT_SOURCE_DIR}/cli/tavrin-age-keygen.1|tavrin-age-keygen.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${TAVRIN_DEBIAN_OUT}/${name}
    COMMAND ${TAVRIN_GZIP} -9nc ${source} > ${TAVRIN_DEBIAN_OUT}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  list(APPEND tavrin_gzipped ${TAVRIN_DEBIAN_OUT}/${name})
endforeach()
add_custom_target(tavrin_debian_docs ALL DEPENDS ${tavrin_gzipped})

foreach(component IN LISTS TAVRIN_COMPONENTS)
  install(FILES ${TAVRIN_DEBIAN_OUT}/copyright ${TAVRIN_DEBIAN_OUT}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TAVRIN_PACKAGE_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
if(TARGET tavrin-age-keygen)
  install(FILES ${TAVRIN_DEBIAN_OUT}/tavrin-age-keygen.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT console)
endif()
if(TARGET TavrinSDKTest)
  install(FILES ${TAVRIN_DEBIAN_OUT}/TavrinSDKTest.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT console)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TAVRIN_PACKAGE_console} COMPONENT console)
endif()

# --- CPack -----------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrinsdktest)
set(CPACK_PACKAGE_VENDOR Tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TAVRIN_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE tavrinsdktest)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's Description starts with a synopsis of its own; a summary
# here would be put in front of all three.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(tavrin_exact "(= ${PROJECT_VERSION})")

set(tavrin_engine_about
  "The Tavrin encryption engine encrypts and decrypts files in the public age
v1 format (scrypt passphrase, binary or ASCII-armored), seals short texts
into printable tokens and scrambles files. Its keys live in libsodium's
guarded memory.")

# The shared library. dpkg-shlibdeps gives it its Depends (libsodium23,
# libssl3 for libcrypto, libc6). Its shlibs file lets programs built against
# it depend on this version or later; the ldconfig trigger refreshes the library cache (so
# CPack's ldconfig scripts are dropped again, see DropLdconfigCalls.cmake).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${TAVRIN_PACKAGE_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only the library package has one
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${TAVRIN_DEBIAN_DIR}/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DropLdconfigCalls.cmake)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "encryption engine writing age v1 files (shared library)
${tavrin_engine_about}

This package contains the shared library.")

# Headers, the .so link, the CMake package and the .pc file. Neither the
# headers nor the .pc file name libsodium, so no other -dev package is needed.
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${TAVRIN_PACKAGE_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${TAVRIN_PACKAGE_runtime} ${tavrin_exact}")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "encryption engine writing age v1 files (development files)
${tavrin_engine_about}

This package contains the headers, the CMake package and the pkg-config
file for building programs that use the engine.")

# The console. dpkg-shlibdeps finds the Qt 6 runtime, libsodium, libcrypto
# (libssl3) and libc; it
# is pointed at the library's staging folder so that it can read the console's
# link to it. The engine comes in the version built with it, the X11 platform
# plugin is loaded at run time, and the window's font falls back to DejaVu
# Sans Condensed Bold (fonts-dejavu-extra), without which captions are clipped.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME ${TAVRIN_PACKAGE_console})
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime/usr/${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS
  "${TAVRIN_PACKAGE_runtime} ${tavrin_exact}, qt6-qpa-plugins, fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION
  "test console for the Tavrin encryption engine
A Qt desktop window with sixteen buttons that key the engine's text and
binary sides, encrypt and decrypt a sample sentence in memory, encrypt and
decrypt sample files as age v1 files (which any age tool reads), scramble a
file and shut the engine down.")

include(CPack)
