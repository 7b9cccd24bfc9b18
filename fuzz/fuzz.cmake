# The libFuzzer targets (clang only): the whole simulator, and the inputs the
# companion commands read (the measurement reader of judge, the report reader
# of yieldsim-plot, and each command's whole command line run in-process).
# With -DYIELDSIM_BUILD_FUZZ=ON every library, and everything that links
# them, is built with AddressSanitizer and UndefinedBehaviorSanitizer, so the
# fuzzers guard the product code itself, and all but the exact engine with
# the coverage instrumentation that guides them. The engine's inner loops
# under libFuzzer's comparison tracing ran some twenty times slower (the
# table of a three-stage pass: 16 s instead of 0.7 s), and what the fuzzers
# vary reaches it as a plan in range, already bounded.
if(YIELDSIM_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "YIELDSIM_BUILD_FUZZ needs clang++ (libFuzzer); use the \"fuzz\" preset")
  endif()
  set(YIELDSIM_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
  foreach(library IN ITEMS yieldsim_shared yieldsim_lib yieldsim_exact yieldsim_core
                           yieldsim_thread_pool yieldsim_chart yieldsim_output_file
                           yieldsim_plan_lib yieldsim_plot yieldsim_plot_command
                           yieldsim_test_support)
    target_compile_options(${library} PRIVATE ${YIELDSIM_SANITIZERS})
    target_link_options(${library} INTERFACE ${YIELDSIM_SANITIZERS})
    if(NOT library STREQUAL "yieldsim_exact")
      target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()

  # A fuzzer `name` from fuzz/`source`, linking the libraries after them.
  function(yieldsim_add_fuzzer name source)
    add_executable(${name} fuzz/${source})
    target_compile_options(${name} PRIVATE ${YIELDSIM_SANITIZERS} -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARGN})
  endfunction()

  yieldsim_add_fuzzer(yieldsim_fuzz program_fuzzer.cpp yieldsim_test_support)
  yieldsim_add_fuzzer(measurement_reader_fuzz measurement_reader_fuzzer.cpp yieldsim_plan_lib)
  yieldsim_add_fuzzer(report_reader_fuzz report_reader_fuzzer.cpp yieldsim_plot yieldsim_test_support)
  # What the fuzzers of the commands share: the layout of their input and
  # the directory the command runs in.
  add_library(yieldsim_fuzz_command_input STATIC fuzz/command_input.cpp)
  target_include_directories(yieldsim_fuzz_command_input PUBLIC fuzz)
  target_compile_options(yieldsim_fuzz_command_input PRIVATE ${YIELDSIM_SANITIZERS})
  target_link_options(yieldsim_fuzz_command_input INTERFACE ${YIELDSIM_SANITIZERS})
  yieldsim_add_fuzzer(plan_command_fuzz plan_command_fuzzer.cpp yieldsim_plan_lib
                      yieldsim_test_support yieldsim_fuzz_command_input)
  yieldsim_add_fuzzer(plot_command_fuzz plot_command_fuzzer.cpp yieldsim_plot_command
                      yieldsim_test_support yieldsim_fuzz_command_input)
endif()
