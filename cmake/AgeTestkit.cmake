# The public age test vectors (one file per case) are read at run time from
# TAVRIN_AGE_TESTKIT. A checkout with ../shared/testkit/age beside it finds
# them by default; anywhere else the folder is empty and the vector tests are
# skipped. A folder given by hand must exist.
set(tavrin_testkit_default "")
get_filename_component(tavrin_testkit_beside ${PROJECT_SOURCE_DIR}/../shared/testkit/age ABSOLUTE)
if(IS_DIRECTORY ${tavrin_testkit_beside})
  set(tavrin_testkit_default ${tavrin_testkit_beside})
endif()
set(TAVRIN_AGE_TESTKIT "${tavrin_testkit_default}" CACHE PATH
  "Folder of the public age test vectors (empty: the vector tests are skipped)")

if(TAVRIN_AGE_TESTKIT AND NOT IS_DIRECTORY "${TAVRIN_AGE_TESTKIT}")
  message(FATAL_ERROR "TAVRIN_AGE_TESTKIT is not a folder: ${TAVRIN_AGE_TESTKIT}")
endif()
# One line on every configure (on stderr, so `make` shows it too).
if(NOT TAVRIN_AGE_TESTKIT)
  message(NOTICE "-- age test vectors not found: their tests are skipped; "
                 "configure with -DTAVRIN_AGE_TESTKIT=FOLDER to run them")
endif()
