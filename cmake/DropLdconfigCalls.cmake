# Run by CPack once the packages are built (CPACK_POST_BUILD_SCRIPTS). CPack
# gives a package with a shared library under /usr/lib a postinst and a postrm
# that call ldconfig. Debian leaves that to libc's ldconfig trigger, which the
# package activates (its triggers file), so those two scripts are taken out
# and the package is built again from the same tree.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(rebuild OFF)
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(EXISTS "${path}")
      file(STRINGS "${path}" code REGEX "^[^#].*[^ ]")
      list(FILTER code EXCLUDE REGEX "^(set -e|if \\[ .*|fi|\tldconfig)$")
      if(code STREQUAL "")
        file(REMOVE "${path}")
        set(rebuild ON)
      endif()
    endif()
  endforeach()
  if(rebuild)
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
