# The accuracy tools of the exact engine: the sweep over random plans and the
# generator of the tests' pinned figures, both against the oracle. Slow, so
# never run by the tests; built with everything else so that they cannot rot.
# docs/exact_oc.md tells how to run them.
find_package(Threads REQUIRED)

add_executable(yieldsim_exact_sweep tools/exact_sweep.cpp)
target_link_libraries(yieldsim_exact_sweep PRIVATE yieldsim_exact_oracle Threads::Threads)

add_executable(yieldsim_exact_pins tools/exact_pins.cpp)
target_link_libraries(yieldsim_exact_pins PRIVATE yieldsim_exact_oracle Threads::Threads)
