#include "plan/multi_stage_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "core/thread_pool.h"
#include "exact/known_sigma.h"
#include "plan/design_report.h"
#include "plan/single_stage_design.h"
#include "process_runner.h"
#include "sim/reference_table.h"

namespace yieldsim::plan {
namespace {

using exact::LimitTest;

// Both rates are reference rates, so a simulator pass of the plan reports
// its acceptance at them directly.
constexpr DesignRisks RISKS{LimitTest::Centering, 0.01, 0.05, 0.10, 0.10};

struct Designs {
  SingleStageDesign single;
  std::optional<DesignedPlan> twoStage;
};

// One test, for the search is the costly part: its plan meets the risks by
// the engine and by the simulator.
TEST(MultiStageDesignTest, TwoStagesMeetTheRisksWithAFifthFewerObservations) {
  core::ThreadPool pool(0);
  Designs d;
  d.single = *designSingleStage(RISKS);
  d.twoStage = designMultiStage(RISKS, d.single.design.plan.stageSize[0], {2}, pool);
  ASSERT_TRUE(d.twoStage.has_value());
  const exact::Plan& plan = d.twoStage->plan;
  ASSERT_EQ(exact::planError(plan), "");
  EXPECT_EQ(exact::stagesInPlan(plan), 2);
  EXPECT_EQ(plan.lowerK, plan.upperK);
  // Re-evaluated here, apart from the search.
  const auto atAql = exact::exactOcAtRate(plan, RISKS.test, RISKS.aql);
  const auto atRql = exact::exactOcAtRate(plan, RISKS.test, RISKS.rql);
  EXPECT_GE(atAql.figures.acceptance, 1.0 - RISKS.alpha);
  EXPECT_LE(atRql.figures.acceptance, RISKS.beta);
  // The best K's for the sizes found bind both risks.
  EXPECT_NEAR(atAql.figures.acceptance, 1.0 - RISKS.alpha, 1e-6);
  EXPECT_NEAR(atRql.figures.acceptance, RISKS.beta, 1e-6);
  EXPECT_EQ(d.twoStage->asnAql, atAql.figures.expectedSampleSize);
  EXPECT_LE(d.twoStage->asnAql, 0.8 * d.single.design.asnAql)
      << d.twoStage->asnAql << " against " << d.single.design.asnAql;

  // The simulator, run with the design's answer lines, agrees with the
  // design's exact figures within four standard errors.
  testing::TempDirectory dir;
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.deadline = std::chrono::milliseconds(60000);
  const testing::ProcessResult run =
      testing::runProcess(testing::yieldsimBinary(), simulatorAnswers(plan), options);
  ASSERT_EQ(run.exitStatus, 0);
  ASSERT_NE(
      run.output.find("1-, 2- & 3-Stage Sample Sizes will be " + std::to_string(plan.stageSize[0]) +
                      ", " + std::to_string(plan.stageSize[1]) + " & 0."),
      std::string::npos);
  const double replications = ANSWER_REPLICATIONS;
  for (const ReferenceRow& row : referenceTable()) {
    if (row.p != RISKS.aql && row.p != RISKS.rql) continue;
    SCOPED_TRACE(row.p);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%9.7f", row.p);
    const std::regex yield(std::string("Rate = ") + rate + ", C-Yield = *([0-9.]+)%");
    const std::regex stages(std::string("Rate = ") + rate +
                            ",  Avg.Stages\\(Centering\\)= ([0-9.]+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.output, m, yield));
    const double simulatedPa = std::stod(m[1]) / 100.0;
    ASSERT_TRUE(std::regex_search(run.output, m, stages));
    const double simulatedStages = std::stod(m[1]);
    // The design's own figures (at the rate, p == the AQL or RQL) ...
    const double pa = row.p == RISKS.aql ? d.twoStage->paAql : d.twoStage->paRql;
    const double asn = row.p == RISKS.aql ? d.twoStage->asnAql : d.twoStage->asnRql;
    // ... and the simulated sample size, n1 + n2 (stages - 1) for two stages.
    const double simulatedAsn = plan.stageSize[0] + plan.stageSize[1] * (simulatedStages - 1.0);
    const double paError = std::sqrt(pa * (1.0 - pa) / replications);
    const double goesOn = (asn - plan.stageSize[0]) / plan.stageSize[1];
    const double asnError = plan.stageSize[1] * std::sqrt(goesOn * (1.0 - goesOn) / replications);
    // The printed figures are rounded to two decimals: half a unit of the
    // last one more.
    EXPECT_NEAR(simulatedPa, pa, 4.0 * paError + 0.00005);
    EXPECT_NEAR(simulatedAsn, asn, 4.0 * asnError + plan.stageSize[1] * 0.005);
  }
}

// More risk pairs, the variance test and three stages: each plan meets its
// risks by the engine, binds both, and saves clearly on the single stage.
TEST(MultiStageDesignTest, OtherRisksTestsAndThreeStages) {
  const struct {
    DesignRisks risks;
    int stages;
    double largestShare;  // of the single stage's observations at the AQL
  } cases[] = {
      {{LimitTest::Variance, 0.01, 0.05, 0.10, 0.10}, 2, 0.8},
      {{LimitTest::Centering, 0.005, 0.05, 0.05, 0.10}, 2, 0.8},
      {{LimitTest::Centering, 0.02, 0.10, 0.08, 0.05}, 2, 0.85},
      {{LimitTest::Centering, 0.01, 0.05, 0.10, 0.10}, 3, 0.75},
      // The same search on the known-sigma engine.
      {{LimitTest::Centering, 0.005, 0.05, 0.05, 0.10, exact::Sigma::Known}, 2, 0.75},
      {{LimitTest::Centering, 0.02, 0.10, 0.08, 0.05, exact::Sigma::Known}, 3, 0.75},
  };
  core::ThreadPool pool(0);
  for (const auto& c : cases) {
    const DesignRisks& r = c.risks;
    SCOPED_TRACE(std::to_string(r.aql) + "/" + std::to_string(r.rql) + " " +
                 std::to_string(c.stages) + " stages" +
                 (r.sigma == exact::Sigma::Known ? ", known sigma" : ""));
    const auto single = designSingleStage(r);
    ASSERT_TRUE(single.has_value());
    const auto found = designMultiStage(r, single->design.plan.stageSize[0], {c.stages}, pool);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(exact::planError(found->plan), "");
    EXPECT_EQ(exact::stagesInPlan(found->plan), c.stages);
    const double paAql =
        exact::exactOcAtRate(found->plan, r.test, r.aql, r.sigma).figures.acceptance;
    const double paRql =
        exact::exactOcAtRate(found->plan, r.test, r.rql, r.sigma).figures.acceptance;
    EXPECT_GE(paAql, 1.0 - r.alpha);
    EXPECT_LE(paRql, r.beta);
    EXPECT_NEAR(paAql, 1.0 - r.alpha, 1e-6);
    EXPECT_NEAR(paRql, r.beta, 1e-6);
    EXPECT_LE(found->asnAql, c.largestShare * single->design.asnAql)
        << found->asnAql << " against " << single->design.asnAql;
  }
}

// The search's choices do not depend on the order in which its candidates
// end: one thread, a few and many give the very same plan and figures.
TEST(MultiStageDesignTest, OneThreadAndManyGiveTheSamePlan) {
  const struct {
    DesignRisks risks;
    int stages;
  } cases[] = {
      {RISKS, 2},
      {{LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known}, 3},
  };
  core::SerialExecutor serial;
  core::ThreadPool few(3);
  core::ThreadPool many(16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stages);
    const int n = designSingleStage(c.risks)->design.plan.stageSize[0];
    const auto one = designMultiStage(c.risks, n, {c.stages}, serial);
    ASSERT_TRUE(one.has_value());
    for (core::Executor* executor :
         {static_cast<core::Executor*>(&few), static_cast<core::Executor*>(&many)}) {
      const auto other = designMultiStage(c.risks, n, {c.stages}, *executor);
      ASSERT_TRUE(other.has_value());
      EXPECT_EQ(other->plan.stageSize, one->plan.stageSize);
      EXPECT_EQ(other->plan.lowerK, one->plan.lowerK);
      EXPECT_EQ(other->paAql, one->paAql);
      EXPECT_EQ(other->asnAql, one->asnAql);
    }
  }
}

}  // namespace
}  // namespace yieldsim::plan
