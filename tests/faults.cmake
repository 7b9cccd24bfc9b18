# Fault tests of the real binary: end of input anywhere, hostile bytes, closed
# standard input, random scripts, full devices and removed directories. They
# read the output files back with the fuzzer's checker of the file formats.
list(APPEND YIELDSIM_TEST_SOURCES tests/fault_test.cpp fuzz/output_check.cpp)
