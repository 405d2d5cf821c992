# The public age test vectors (one file per case) are read at run time from
# TAVRIN_AGE_TESTKIT. A checkout with ../shared/testkit/age beside it finds
# them by default; anywhere else the folder is empty and the vector tests are
# skipped. A folder given by hand must exist.
include(${CMAKE_CURRENT_LIST_DIR}/TestkitFolder.cmake)
tavrin_testkit_folder(TAVRIN_AGE_TESTKIT age
  "Folder of the public age test vectors (empty: the vector tests are skipped)"
  "age test vectors not found: their tests are skipped")
