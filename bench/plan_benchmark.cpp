// How long yieldsim-plan's designs take: a single-stage design (bisection on
// n, roots for K on the one-stage engine) and a two-stage design (the search
// over sizes with both risks binding), the latter with all the machine's
// threads and with one.
#include <benchmark/benchmark.h>

#include "core/thread_pool.h"
#include "core/multi_stage_design.h"
#include "core/single_stage_design.h"

namespace yieldsim::plan {
namespace {

using exact::LimitTest;

constexpr DesignRisks USUAL{LimitTest::Centering, 0.01, 0.05, 0.10, 0.10};
constexpr DesignRisks TIGHT{LimitTest::Centering, 0.001, 0.05, 0.01, 0.10};

void BM_SingleStageDesign(benchmark::State& state, DesignRisks risks) {
  for (auto _ : state) {
    auto design = designSingleStage(risks);
    benchmark::DoNotOptimize(design);
  }
}

void BM_TwoStageDesign(benchmark::State& state, int threads) {
  const int n = designSingleStage(USUAL)->design.plan.stageSize[0];
  SearchStatistics statistics;
  core::ThreadPool pool(threads);
  for (auto _ : state) {
    auto design = designMultiStage(USUAL, n, {2}, pool, &statistics);
    benchmark::DoNotOptimize(design);
  }
  state.counters["coarse_evaluations"] = statistics.coarseEvaluations;
  state.counters["full_evaluations"] = statistics.fullEvaluations;
  state.counters["threads"] = pool.concurrency();
}

BENCHMARK_CAPTURE(BM_SingleStageDesign, usual, USUAL)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SingleStageDesign, tight, TIGHT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TwoStageDesign, all_threads, 0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TwoStageDesign, one_thread, 1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace yieldsim::plan

BENCHMARK_MAIN();
