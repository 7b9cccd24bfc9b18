// How long a simulation pass takes, and how that compares with the bare
// arithmetic every pass must do: one logarithm, one square root and one sine
// and cosine per pair of deviates, from the same scalar maths library.
//
// After the runs it prints, for both plans, the pass time divided by the
// floor's time for as many pairs as the pass draws (medians when repetitions
// are asked for).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "params/run_parameters.h"
#include "random/normal_generator.h"
#include "random/uniform_generator.h"
#include "sim/outcome_tally.h"
#include "sim/progress.h"
#include "sim/reference_table.h"
#include "sim/replication_engine.h"

namespace yieldsim {
namespace {

class DiscardProgress : public ProgressSink {
 public:
  void replicationsDone(int) override {}
};

void runPass(benchmark::State& state, std::int16_t n1, std::int16_t n2, std::int16_t n3,
             std::int16_t replications) {
  RunParameters parameters;
  parameters.stageSize = {n1, n2, n3};
  parameters.totalSize = static_cast<std::int16_t>(n1 + n2 + n3);
  parameters.lowerK = {3.0, 3.0, 3.0};
  parameters.upperK = {3.0, 3.0, 3.0};
  parameters.replications = replications;
  UniformGenerator uniform;
  NormalGenerator normal;
  OutcomeTally tally;
  DiscardProgress progress;
  for (auto _ : state) {
    parameters.seed = -4242;
    runReplications(parameters, referenceTable(), tally, normal, uniform, progress);
    benchmark::DoNotOptimize(tally);
  }
}

// The largest pass: 25,000 replications of 500 observations.
void BM_LargestPass(benchmark::State& state) {
  runPass(state, 200, 200, 100, 25000);
}
// The default plan: one stage of 15, 1,000 replications.
void BM_DefaultPass(benchmark::State& state) {
  runPass(state, 15, 0, 0, 1000);
}

// The pairs of deviates of the largest pass.
constexpr int FLOOR_ITERATIONS = 6250000;

// The floor of the largest pass. The arguments come from a cheap integer
// sequence spread over (0, 1] and every result feeds a sum that is kept, so
// the calls can be neither hoisted nor dropped; sine and cosine of one
// argument are written as the engine writes them, so the compiler pairs them
// into the same library call.
void BM_Floor(benchmark::State& state) {
  for (auto _ : state) {
    std::uint32_t h = 12345;
    double sum = 0.0;
    for (int i = 0; i < FLOOR_ITERATIONS; ++i) {
      h = h * 1664525u + 1013904223u;
      const double x = static_cast<double>((h >> 8) + 1) * 0x1p-24;
      sum += std::log(x) + std::sqrt(x) + std::sin(x) + std::cos(x);
    }
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_LargestPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

// Shows every run as the console reporter does and keeps each benchmark's
// CPU time: its median when there are repetitions, else its single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // In colour only on a terminal, so that saved output stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !hasMedian_[name])) {
        if (median) hasMedian_[name] = true;
        milliseconds_[name] = run.GetAdjustedCPUTime();
      }
    }
  }

  void printRatios() const {
    const auto floor = milliseconds_.find("BM_Floor");
    if (floor == milliseconds_.end()) return;
    const struct {
      const char* name;
      double pairs;
    } passes[] = {{"BM_LargestPass", 25000.0 * 500 / 2}, {"BM_DefaultPass", 1000.0 * 15 / 2}};
    for (const auto& pass : passes) {
      const auto found = milliseconds_.find(pass.name);
      if (found == milliseconds_.end()) continue;
      const double floorTime = floor->second * pass.pairs / FLOOR_ITERATIONS;
      std::printf("%s / floor of its %.0f pairs = %.3f\n", pass.name, pass.pairs,
                  found->second / floorTime);
    }
  }

 private:
  std::map<std::string, double> milliseconds_;
  std::map<std::string, bool> hasMedian_;
};

}  // namespace
}  // namespace yieldsim

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  yieldsim::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
