# How the plan logic runs its independent work: the Executor interface
# (header only) and the bounded thread pool the commands pass in. Only the
# pool needs threads.
find_package(Threads REQUIRED)

add_library(yieldsim_thread_pool STATIC src/core/thread_pool.cpp)
target_include_directories(yieldsim_thread_pool PUBLIC src)
target_link_libraries(yieldsim_thread_pool PUBLIC Threads::Threads)

if(YIELDSIM_BUILD_TESTS)
  target_sources(yieldsim_tests PRIVATE src/core/thread_pool_test.cpp)
  target_link_libraries(yieldsim_tests PRIVATE yieldsim_thread_pool)
endif()
