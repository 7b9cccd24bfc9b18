# Fault tests of the real binary: end of input anywhere, hostile bytes, closed
# standard input, random scripts, full devices and removed directories. They
# read the output files back with the checker of the file formats that the
# fuzzer uses too (tests/output_check.h).
if(YIELDSIM_BUILD_TESTS)
  target_sources(yieldsim_tests PRIVATE tests/fault_test.cpp)
  # The examples of the README and of the man pages, run as a shell runs them.
  target_sources(yieldsim_tests PRIVATE tests/documentation_test.cpp)
endif()
