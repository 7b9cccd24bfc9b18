# The libFuzzer target of the whole program (clang only). With
# -DYIELDSIM_BUILD_FUZZ=ON the library, and everything that links it, is built
# with AddressSanitizer, UndefinedBehaviorSanitizer and coverage
# instrumentation, so the fuzzer sees and guards the product code itself.
if(YIELDSIM_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "YIELDSIM_BUILD_FUZZ needs clang++ (libFuzzer); use the \"fuzz\" preset")
  endif()
  set(YIELDSIM_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
  target_compile_options(yieldsim_lib PUBLIC ${YIELDSIM_SANITIZERS} -fsanitize=fuzzer-no-link)
  target_link_options(yieldsim_lib INTERFACE ${YIELDSIM_SANITIZERS})

  add_executable(yieldsim_fuzz fuzz/program_fuzzer.cpp)
  target_compile_options(yieldsim_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(yieldsim_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(yieldsim_fuzz PRIVATE yieldsim_test_support)
endif()
