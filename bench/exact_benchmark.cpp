// The exact operating characteristic at one rate: a one-, two- and
// three-stage plan under each test, at full and at coarse precision. One
// thread; the figures quoted are medians of repeated runs.
//
//   ./build-bench/yieldsim_exact_bench --benchmark_repetitions=5
//   (add --benchmark_report_aggregates_only=true for the medians alone)
#include <benchmark/benchmark.h>

#include "exact/operating_characteristic.h"

namespace {

using yieldsim::exact::exactOc;
using yieldsim::exact::LimitTest;
using yieldsim::exact::OcPrecision;
using yieldsim::exact::Plan;

// The sample passes' plans, at the reference limits of p = 0.01.
const Plan ONE_STAGE{{15, 0, 0}, {3.0, 3.0, 3.0}, {3.0, 3.0, 3.0}};
const Plan TWO_STAGES{{10, 10, 0}, {2.5, 2.0, 2.0}, {2.5, 2.0, 2.0}};
// The same sizes with unequal multipliers: the variance test is then not
// symmetric in the mean, and its integrals cover all of it.
const Plan TWO_STAGES_UNEQUAL{{10, 10, 0}, {2.5, 2.0, 2.0}, {2.7, 2.2, 2.0}};
const Plan THREE_STAGES{{8, 8, 8}, {2.6, 2.2, 1.9}, {2.9, 2.4, 2.1}};
constexpr double ZV = 2.576;
constexpr double ZC = 2.326;

void run(benchmark::State& state, const Plan& plan, LimitTest test, OcPrecision precision) {
  const double z = test == LimitTest::Variance ? ZV : ZC;
  for (auto _ : state) {
    benchmark::DoNotOptimize(exactOc(plan, test, z, precision).figures.acceptance);
  }
}

}  // namespace

BENCHMARK_CAPTURE(run, one_stage_V, ONE_STAGE, LimitTest::Variance, OcPrecision::Full)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, one_stage_C, ONE_STAGE, LimitTest::Centering, OcPrecision::Full)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, two_stages_V, TWO_STAGES, LimitTest::Variance, OcPrecision::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, two_stages_C, TWO_STAGES, LimitTest::Centering, OcPrecision::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, two_stages_unequal_K_V, TWO_STAGES_UNEQUAL, LimitTest::Variance,
                  OcPrecision::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, three_stages_V, THREE_STAGES, LimitTest::Variance, OcPrecision::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, three_stages_C, THREE_STAGES, LimitTest::Centering, OcPrecision::Full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, two_stages_V_coarse, TWO_STAGES, LimitTest::Variance, OcPrecision::Coarse)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run, three_stages_V_coarse, THREE_STAGES, LimitTest::Variance,
                  OcPrecision::Coarse)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
