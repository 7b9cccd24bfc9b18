// The real simulator against the exact engine: 25,000 replications of plans
// of one, two and three stages, run as a process with a fixed seed, lie
// within four standard errors of the exact acceptance probability and the
// exact expected stages at all six reference rates, for both tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/plan_text.h"
#include "exact/operating_characteristic.h"
#include "plot/parallel_oc.h"
#include "plot/pass_plan.h"
#include "plot/report_reader.h"
#include "process_runner.h"
#include "sim/reference_table.h"

namespace yieldsim::testing {
namespace {

using plot::PassRecord;

constexpr int REPLICATIONS = 25000;

// The report prints percentages and average stages with two decimals, so a
// figure read back may differ from the simulated one by half of 0.01.
constexpr double PRINTED_HALF_UNIT = 0.005;

struct PlannedPass {
  const char* name;
  std::array<int, 3> stageSize;
  std::array<double, 3> lowerK;
  std::array<double, 3> upperK;
  int seed;
};

// Small plans, so that each pass takes a fraction of a second: unequal K, a
// first stage of one observation (s = 0 there), and three stages.
const PlannedPass PASSES[] = {
    {"5 at K 1.5 and 2.0", {5, 0, 0}, {1.5, 1.5, 1.5}, {2.0, 2.0, 2.0}, -2026},
    {"1 + 5", {1, 5, 0}, {2.0, 1.2, 1.2}, {2.0, 1.4, 1.4}, -31001},
    {"8 + 12", {8, 12, 0}, {2.2, 1.5, 1.5}, {2.0, 1.6, 1.6}, -777},
    {"5 + 5 + 5", {5, 5, 5}, {2.0, 1.8, 1.6}, {2.4, 2.0, 1.7}, -12345},
};

// The dialog of one pass: sizes (the third only asked after a second), the
// lower and upper K of each stage used, replications, seed, the pause, and
// the closing question (`last` quits).
std::string dialog(const PlannedPass& pass, bool last) {
  std::string text =
      std::to_string(pass.stageSize[0]) + "\n" + std::to_string(pass.stageSize[1]) + "\n";
  int stages = 1;
  if (pass.stageSize[1] > 0) {
    text += std::to_string(pass.stageSize[2]) + "\n";
    stages = pass.stageSize[2] > 0 ? 3 : 2;
  }
  for (int k = 0; k < stages; ++k) {
    text += std::to_string(pass.lowerK[k]) + "\n" + std::to_string(pass.upperK[k]) + "\n";
  }
  text += std::to_string(REPLICATIONS) + "\n" + std::to_string(pass.seed) + "\n\n";
  return text + (last ? "Q\n" : "\n");
}

// The standard deviation of the number of stages used, from the exact
// probabilities of acceptance at each stage: a lot is counted at the stage
// that accepts it, or at the plan's last stage when none does.
double stagesSd(const exact::OcFigures& f, int stages) {
  double p[3] = {f.atStage[0], 0.0, 0.0};
  if (stages == 2) p[1] = 1.0 - p[0];
  if (stages == 3) {
    p[1] = f.atStage[1];
    p[2] = 1.0 - p[0] - p[1];
  }
  const double mean = p[0] + 2.0 * p[1] + 3.0 * p[2];
  const double square = p[0] + 4.0 * p[1] + 9.0 * p[2];
  return std::sqrt(std::max(0.0, square - mean * mean));
}

TEST(ExactAgreementEndToEnd, SimulationLiesWithinFourStandardErrorsOfTheExactFigures) {
  TempDirectory dir;
  std::string input = "agree\n\n";
  for (std::size_t i = 0; i < std::size(PASSES); ++i) {
    input += dialog(PASSES[i], i + 1 == std::size(PASSES));
  }
  ProcessOptions options;
  options.workingDirectory = dir.path();
  options.deadline = std::chrono::milliseconds(60000);
  const ProcessResult run = runProcess(yieldsimBinary(), input, options);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const plot::ReportReading report = plot::readReport(dir.read("agree.out"));
  ASSERT_EQ(report.error, "");
  ASSERT_EQ(report.passes.size(), std::size(PASSES));

  std::vector<plot::OcQuery> queries;
  for (const PassRecord& pass : report.passes) {
    for (const exact::LimitTest test : plot::TESTS) {
      for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
        queries.push_back({plot::planOf(pass), test, plot::referenceLimit(test, r)});
      }
    }
  }
  const std::vector<exact::OcResult> exact = plot::evaluateSerially(queries);
  std::size_t q = 0;
  for (std::size_t i = 0; i < std::size(PASSES); ++i) {
    const PassRecord& pass = report.passes[i];
    SCOPED_TRACE(PASSES[i].name);
    // The run is the plan that was asked for, in full.
    ASSERT_EQ(pass.stageSize, PASSES[i].stageSize);
    ASSERT_EQ(pass.replications, REPLICATIONS);
    const int stages = exact::stagesInPlan(plot::planOf(pass));
    for (const exact::LimitTest test : plot::TESTS) {
      for (std::size_t r = 0; r < REFERENCE_ROWS; ++r, ++q) {
        SCOPED_TRACE(::testing::Message()
                     << core::testLetter(test) << " at p = " << referenceTable()[r].p);
        ASSERT_EQ(exact[q].error, "");
        const exact::OcFigures& f = exact[q].figures;
        const double yieldError =
            100.0 * std::sqrt(f.acceptance * (1.0 - f.acceptance) / REPLICATIONS);
        EXPECT_NEAR(plot::simulatedPercent(pass, test, r), 100.0 * f.acceptance,
                    4.0 * yieldError + PRINTED_HALF_UNIT);
        const double stagesError = stagesSd(f, stages) / std::sqrt(REPLICATIONS);
        EXPECT_NEAR(plot::simulatedStages(pass, test, r), f.expectedStages,
                    4.0 * stagesError + PRINTED_HALF_UNIT);
      }
    }
  }
}

}  // namespace
}  // namespace yieldsim::testing
