# The sources of the exact engine, from the top of the checkout: the one
# list of them, for its library here and for the page's WebAssembly build.
set(YIELDSIM_EXACT_SOURCES
  src/exact/acceptance_geometry.cpp
  src/exact/accepted_means.cpp
  src/exact/fraction_estimate.cpp
  src/exact/interval_known_sigma.cpp
  src/exact/known_sigma.cpp
  src/exact/m_method_boundary.cpp
  src/exact/m_method_rule.cpp
  src/exact/operating_characteristic.cpp
  src/exact/plan.cpp
  src/exact/rectifying.cpp
  src/exact/sampling_laws.cpp
  src/exact/stage_integrals.cpp
  src/exact/spread_geometry.cpp
  src/exact/spread_integrals.cpp
  src/exact/spread_oc.cpp
  src/exact/stage_kernels.cpp
  src/exact/stage_spread.cpp
  src/exact/two_limit_oc.cpp
  src/exact/two_limit_process.cpp
  src/exact/stage_rule.cpp
)
