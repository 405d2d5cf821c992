# The public test vectors of the primitives (ML-KEM/ and hpke/) are read at
# run time from TAVRIN_TESTKIT, the testkit's root. A checkout with
# ../shared/testkit beside it finds them by default; anywhere else the folder
# is empty and those tests are skipped. A folder given by hand must exist.
include(${CMAKE_CURRENT_LIST_DIR}/TestkitFolder.cmake)
tavrin_testkit_folder(TAVRIN_TESTKIT ""
  "Root of the public test vectors holding ML-KEM/ and hpke/ (empty: their tests are skipped)"
  "ML-KEM and HPKE test vectors not found: their tests are skipped")
