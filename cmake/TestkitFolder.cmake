# tavrin_testkit_folder(VARIABLE RELATIVE DOC NOTICE): the cache variable
# VARIABLE names a folder of public test vectors read at run time. By default
# it is RELATIVE (a path under ../shared/testkit beside the repository) where
# that folder exists, else empty: the tests that need it are skipped, and
# NOTICE says so on every configure (on stderr, so `make` shows it too). A
# folder given by hand must exist.
function(tavrin_testkit_folder variable relative doc notice)
  set(default "")
  get_filename_component(beside ${PROJECT_SOURCE_DIR}/../shared/testkit/${relative} ABSOLUTE)
  if(IS_DIRECTORY ${beside})
    set(default ${beside})
  endif()
  set(${variable} "${default}" CACHE PATH "${doc}")
  if(${variable} AND NOT IS_DIRECTORY "${${variable}}")
    message(FATAL_ERROR "${variable} is not a folder: ${${variable}}")
  endif()
  if(NOT ${variable})
    message(NOTICE "-- ${notice}; configure with -D${variable}=FOLDER to run them")
  endif()
endfunction()
