# The benchmark of a simulation pass against its arithmetic floor. Built only
# on request (the "bench" preset), never by the tests.
if(YIELDSIM_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(yieldsim_bench bench/pass_benchmark.cpp)
  target_link_libraries(yieldsim_bench PRIVATE yieldsim_lib benchmark::benchmark)
  add_executable(yieldsim_exact_bench bench/exact_benchmark.cpp)
  target_link_libraries(yieldsim_exact_bench PRIVATE yieldsim_exact benchmark::benchmark)
endif()
