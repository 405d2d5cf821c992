# The public test vectors of the primitives (ML-KEM/ and hpke/) are read at
# run time from TAVRIN_TESTKIT, the testkit's root. A checkout with
# ../shared/testkit beside it finds them by default; anywhere else the folder
# is empty and those tests are skipped. A folder given by hand must exist.
set(tavrin_primitives_testkit_default "")
get_filename_component(tavrin_primitives_testkit_beside ${PROJECT_SOURCE_DIR}/../shared/testkit
  ABSOLUTE)
if(IS_DIRECTORY ${tavrin_primitives_testkit_beside})
  set(tavrin_primitives_testkit_default ${tavrin_primitives_testkit_beside})
endif()
set(TAVRIN_TESTKIT "${tavrin_primitives_testkit_default}" CACHE PATH
  "Root of the public test vectors holding ML-KEM/ and hpke/ (empty: their tests are skipped)")

if(TAVRIN_TESTKIT AND NOT IS_DIRECTORY "${TAVRIN_TESTKIT}")
  message(FATAL_ERROR "TAVRIN_TESTKIT is not a folder: ${TAVRIN_TESTKIT}")
endif()
if(NOT TAVRIN_TESTKIT)
  message(NOTICE "-- ML-KEM and HPKE test vectors not found: their tests are skipped; "
                 "configure with -DTAVRIN_TESTKIT=FOLDER to run them")
endif()
