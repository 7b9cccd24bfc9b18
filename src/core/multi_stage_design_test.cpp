#include "core/multi_stage_design.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <regex>
#include <vector>

#include "core/design_report.h"
#include "core/single_stage_design.h"
#include "exact/known_sigma.h"
#include "process_runner.h"
#include "sim/reference_table.h"
#include "threads/thread_pool.h"

namespace yieldsim::core {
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
  // Both risks met by the engine's error, and both bind as closely as K's
  // of four decimals allow.
  EXPECT_GE(atAql.figures.acceptance, 1.0 - RISKS.alpha + 1e-7);
  EXPECT_LE(atRql.figures.acceptance, RISKS.beta - 1e-7);
  EXPECT_NEAR(atAql.figures.acceptance, 1.0 - RISKS.alpha, 1e-4);
  EXPECT_NEAR(atRql.figures.acceptance, RISKS.beta, 1e-4);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(plan.lowerK[k], std::round(plan.lowerK[k] * 1e4) / 1e4);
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
    const double margin = riskMargin(found->plan, r.sigma);
    EXPECT_GE(paAql, 1.0 - r.alpha + margin);
    EXPECT_LE(paRql, r.beta - margin);
    EXPECT_NEAR(paAql, 1.0 - r.alpha, 1e-4);
    EXPECT_NEAR(paRql, r.beta, 1e-4);
    EXPECT_LE(found->asnAql, c.largestShare * single->design.asnAql)
        << found->asnAql << " against " << single->design.asnAql;
  }
}

// The K of index i on the grid of `decimals` decimals: 1.0 + i * step.
double gridK(int i, int decimals) {
  return nearestToDecimals(1.0 + i * std::pow(10.0, -decimals), decimals);
}

// The least index in [0, top] where the predicate, false below some index
// and true from it, holds; `top` holds.
template <class Meets>
int leastIndex(int top, const Meets& meets) {
  int low = -1;
  int high = top;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    (meets(middle) ? high : low) = middle;
  }
  return high;
}

// The least expected sample size at the AQL, below `bound`, of the two-stage
// plans with stage sizes up to n1Max and n2Max and K's of r.kDecimals that
// meet both risks by the margin, by brute force on the known-sigma engine:
// every a, and for each the least b that meets the RQL risk (Pa falls as b
// grows), the expected sample size bounded below by n1 + n2 P(not accepted
// at stage 1), which grows with a. `bound` when none is below it.
double bruteForceTwoStages(const DesignRisks& r, int n1Max, int n2Max, double bound) {
  const int top = static_cast<int>(std::lround(9.0 * std::pow(10.0, r.kDecimals)));
  const auto figures = [&r](int n1, int n2, int ai, int bi, double rate) {
    exact::Plan p;
    p.stageSize = {n1, n2, 0};
    const double a = gridK(ai, r.kDecimals);
    const double b = gridK(bi, r.kDecimals);
    p.lowerK = p.upperK = {a, b, b};
    return exact::exactOcKnownSigmaAtRate(p, r.test, rate).figures;
  };
  const double margin = 1e-9;
  double best = bound;
  for (int n1 = 1; n1 <= n1Max && n1 < best; ++n1) {
    for (int n2 = 1; n2 <= n2Max; ++n2) {
      for (int ai = 0; ai <= top; ++ai) {
        exact::Plan first;
        first.stageSize = {n1, 0, 0};
        first.lowerK = first.upperK = {gridK(ai, r.kDecimals), 0.0, 0.0};
        const auto atAql = exact::exactOcKnownSigmaAtRate(first, r.test, r.aql).figures;
        if (n1 + n2 * (1.0 - atAql.acceptance) >= best) break;
        const auto meetsRql = [&](int bi) {
          return figures(n1, n2, ai, bi, r.rql).acceptance <= r.beta - margin;
        };
        if (!meetsRql(top)) continue;
        const exact::OcFigures f = figures(n1, n2, ai, leastIndex(top, meetsRql), r.aql);
        if (f.acceptance >= 1.0 - r.alpha + margin) best = std::min(best, f.expectedSampleSize);
      }
    }
  }
  return best;
}

// The same for three stages of sizes up to `most`: for each a1 the stage-2
// K's from the least with which some a3 meets the RQL risk up, each with the
// least a3 that meets it; the expected sample size does not depend on a3
// and grows with a2, and Pa(AQL) is largest with a3 = 1.
double bruteForceThreeStages(const DesignRisks& r, std::array<int, 3> most, double bound) {
  const int top = static_cast<int>(std::lround(9.0 * std::pow(10.0, r.kDecimals)));
  const double margin = 1e-9;
  double best = bound;
  for (int n1 = 1; n1 <= most[0] && n1 < best; ++n1) {
    for (int n2 = 1; n2 <= most[1]; ++n2) {
      for (int n3 = 1; n3 <= most[2]; ++n3) {
        const auto figures = [&](int i1, int i2, int i3, double rate) {
          exact::Plan p;
          p.stageSize = {n1, n2, n3};
          p.lowerK =
              p.upperK = {gridK(i1, r.kDecimals), gridK(i2, r.kDecimals), gridK(i3, r.kDecimals)};
          return exact::exactOcKnownSigmaAtRate(p, r.test, rate).figures;
        };
        for (int i1 = 0; i1 <= top; ++i1) {
          exact::Plan first;
          first.stageSize = {n1, 0, 0};
          first.lowerK = first.upperK = {gridK(i1, r.kDecimals), 0.0, 0.0};
          const auto atAql = exact::exactOcKnownSigmaAtRate(first, r.test, r.aql).figures;
          if (n1 + n2 * (1.0 - atAql.acceptance) >= best) break;
          const auto meetsRql = [&](int i2, int i3) {
            return figures(i1, i2, i3, r.rql).acceptance <= r.beta - margin;
          };
          if (!meetsRql(top, top)) continue;
          const int lowest = leastIndex(top, [&](int i2) { return meetsRql(i2, top); });
          for (int i2 = lowest; i2 <= top; ++i2) {
            const exact::OcFigures loosest = figures(i1, i2, 0, r.aql);
            if (loosest.expectedSampleSize >= best) break;
            if (loosest.acceptance < 1.0 - r.alpha + margin) continue;
            const int i3 = leastIndex(top, [&](int k) { return meetsRql(i2, k); });
            const exact::OcFigures f = figures(i1, i2, i3, r.aql);
            if (f.acceptance >= 1.0 - r.alpha + margin) {
              best = f.expectedSampleSize;
              break;
            }
          }
        }
      }
    }
  }
  return best;
}

// With the known sigma and K's of two decimals the two-stage search finds
// the least plan that brute force finds over small sizes, also where one
// risk is slack at the best point (a stage whose K leaves it no chance to
// accept at the RQL): 1, 3 with K 1.52, 1.65 for the first, ASN 1.87 against
// 4 for one stage; and on a grid of whole K's, where the best plan lies far
// from the best of continuous K's.
TEST(MultiStageDesignTest, TwoStagesMeetTheLeastPlanOfBruteForceOverSmallSizes) {
  const DesignRisks cases[] = {
      {LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known, 2},
      {LimitTest::Centering, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known, 2},
      {LimitTest::Variance, 0.0005, 0.01, 0.005, 0.05, exact::Sigma::Known, 2},
      {LimitTest::Centering, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known, 0},
      {LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known, 0},
  };
  core::ThreadPool pool(0);
  for (const DesignRisks& r : cases) {
    SCOPED_TRACE(std::to_string(r.aql) + "/" + std::to_string(r.rql) + " " +
                 (r.test == LimitTest::Variance ? "V " : "C ") + std::to_string(r.kDecimals));
    const int n = designSingleStage(r)->design.plan.stageSize[0];
    const auto found = designMultiStage(r, n, {2}, pool);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(meetsRisks(*found, r));
    EXPECT_NEAR(found->asnAql, bruteForceTwoStages(r, n, 3 * n, INFINITY), 1e-9);
  }
}

// Three stages, every stage its own size and K: no plan of brute force over
// small sizes and a grid of K (whole numbers, one and two decimals), both
// tests, needs fewer observations at the AQL than the plan the search finds.
// Among them plans whose later stages have K at the limit of the RQL and so
// accept nothing there (1, 1, 1 with K 1.53, 1.65, 1.64, variance test).
TEST(MultiStageDesignTest, ThreeStagesMeetTheLeastPlanOfBruteForceOverSmallSizes) {
  const struct {
    DesignRisks risks;
    std::array<int, 3> most;
  } cases[] = {
      {{LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known, 1}, {3, 5, 5}},
      {{LimitTest::Variance, 0.005, 0.05, 0.05, 0.10, exact::Sigma::Known, 1}, {3, 5, 5}},
      {{LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known, 2}, {2, 3, 3}},
      {{LimitTest::Centering, 0.02, 0.10, 0.20, 0.10, exact::Sigma::Known, 1}, {3, 3, 3}},
      {{LimitTest::Centering, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known, 0}, {6, 8, 8}},
      {{LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known, 0}, {4, 6, 6}},
  };
  core::ThreadPool pool(0);
  for (const auto& c : cases) {
    const DesignRisks& r = c.risks;
    SCOPED_TRACE(std::to_string(r.aql) + "/" + std::to_string(r.rql) + " " +
                 (r.test == LimitTest::Variance ? "V " : "C ") + std::to_string(r.kDecimals));
    const int n = designSingleStage(r)->design.plan.stageSize[0];
    const auto found = designMultiStage(r, n, {3}, pool);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(meetsRisks(*found, r));
    EXPECT_EQ(exact::stagesInPlan(found->plan), 3);
    for (double k : found->plan.lowerK) EXPECT_EQ(k, nearestToDecimals(k, r.kDecimals));
    EXPECT_EQ(bruteForceThreeStages(r, c.most, found->asnAql - 1e-9), found->asnAql - 1e-9);
  }
}

// Risk sets where a search of plans whose stages 2 and 3 had one size and
// whose stage-2 K lay halfway fell short: each three-stage plan found needs
// at most the observations at the AQL of a plan that search missed (its
// figures here), and meets both risks when evaluated again.
void expectAtMost(const DesignRisks& r, const std::optional<exact::Plan>& missed,
                  core::Executor& executor) {
  SCOPED_TRACE(std::to_string(r.aql) + "/" + std::to_string(r.alpha) + " " + std::to_string(r.rql) +
               "/" + std::to_string(r.beta) + " " + (r.test == LimitTest::Variance ? "V" : "C") +
               (r.sigma == exact::Sigma::Known ? " known " : " s ") + std::to_string(r.kDecimals));
  const auto single = designSingleStage(r);
  ASSERT_TRUE(single.has_value());
  const auto found = designMultiStage(r, single->design.plan.stageSize[0], {3}, executor);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(exact::stagesInPlan(found->plan), 3);
  const exact::Plan& p = found->plan;
  const double margin = riskMargin(p, r.sigma);
  EXPECT_GE(exact::exactOcAtRate(p, r.test, r.aql, r.sigma).figures.acceptance,
            1.0 - r.alpha + margin);
  EXPECT_LE(exact::exactOcAtRate(p, r.test, r.rql, r.sigma).figures.acceptance, r.beta - margin);
  if (!missed) return;
  const DesignedPlan other = evaluateDesign(*missed, r);
  EXPECT_TRUE(meetsRisks(other, r));
  EXPECT_LE(found->asnAql, other.asnAql);
}

exact::Plan threeStages(std::array<int, 3> n, std::array<double, 3> k) {
  exact::Plan p;
  p.stageSize = n;
  p.lowerK = p.upperK = k;
  return p;
}

TEST(MultiStageDesignTest, ThreeStagesNeedNoMoreThanPlansTheHalfwaySearchMissed) {
  const exact::Sigma known = exact::Sigma::Known;
  const struct {
    DesignRisks risks;
    exact::Plan missed;
  } cases[] = {
      {{LimitTest::Variance, 0.005, 0.05, 0.05, 0.10, known},
       threeStages({1, 1, 2}, {1.8344, 1.9599, 1.96})},
      {{LimitTest::Variance, 0.002, 0.05, 0.02, 0.10, known},
       threeStages({1, 1, 3}, {2.2007, 2.3264, 2.3264})},
      {{LimitTest::Centering, 0.02, 0.10, 0.20, 0.10, known},
       threeStages({2, 1, 2}, {2.0977, 1.7872, 1.5251})},
      {{LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, known},
       threeStages({1, 1, 1}, {1.5192, 1.6449, 1.6449})},
      {{LimitTest::Centering, 0.002, 0.05, 0.02, 0.10, known},
       threeStages({4, 6, 6}, {2.8040, 2.6524, 2.5007})},
      {{LimitTest::Variance, 0.05, 0.05, 0.15, 0.075, known},
       threeStages({1, 4, 4}, {1.4277, 1.4249, 1.4221})},
  };
  core::ThreadPool pool(0);
  for (const auto& c : cases) expectAtMost(c.risks, c.missed, pool);
}

// A grid of two decimals where Pa at the RQL drops to 0 one step of K past
// the continuous plans' K's, which then fail on the grid: the search still
// finds a plan of each stage count, as good as one of every K 2.22 (of
// the single stage's 105 observations, 80.97 and 61.87 at the AQL).
TEST(MultiStageDesignTest, AFineGridWhereTheContinuousPlansFailStillHasPlans) {
  DesignRisks r{LimitTest::Variance, 0.01344, 0.01, 0.02687, 0.01, exact::Sigma::Known};
  r.kDecimals = 2;
  const auto single = designSingleStage(r);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->design.plan.stageSize[0], 105);
  const struct {
    int stages;
    exact::Plan byHand;
  } cases[] = {{2, threeStages({80, 40, 0}, {2.22, 2.22, 2.22})},
               {3, threeStages({60, 30, 30}, {2.22, 2.22, 2.22})}};
  core::ThreadPool pool(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stages);
    const DesignedPlan byHand = evaluateDesign(c.byHand, r);
    ASSERT_TRUE(meetsRisks(byHand, r));
    const auto found = designMultiStage(r, single->design.plan.stageSize[0], {c.stages}, pool);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(exact::stagesInPlan(found->plan), c.stages);
    EXPECT_TRUE(meetsRisks(evaluateDesign(found->plan, r), r));
    EXPECT_LE(found->asnAql, byHand.asnAql);
  }
}

// With s, where the three-stage row once said that no plan meets the risks,
// or the design chose a plan that three stages of that search beat: a plan,
// of at most the observations of that plan at its decimals, at four
// decimals and at one. The costliest test here (s, three stages, eight
// designs), for these are the searches that failed.
TEST(MultiStageDesignTest, ThreeStagesWithSFindPlansAtFourDecimalsAndAtOne) {
  const struct {
    DesignRisks risks;
    exact::Plan missed;
    std::vector<int> decimals;  // the first that of the missed plan's K
  } cases[] = {
      {{LimitTest::Centering, 0.0312, 0.1, 0.156, 0.1},
       threeStages({10, 6, 6}, {1.9824, 1.7441, 1.5057}),
       {4, 1}},
      {{LimitTest::Centering, 0.00461, 0.2, 0.0461, 0.05},
       threeStages({16, 7, 7}, {2.856, 2.6046, 2.3531}),
       {4, 1}},
      {{LimitTest::Variance, 0.00839, 0.2, 0.0671, 0.05},
       threeStages({15, 7, 7}, {2.76, 2.5109, 2.2618}),
       {4, 1}},
      {{LimitTest::Variance, 0.001, 0.05, 0.01, 0.1},
       threeStages({34, 34, 34}, {3.0, 3.0, 2.9}),
       {1, 4}},
  };
  core::ThreadPool pool(0);
  for (const auto& c : cases) {
    for (int decimals : c.decimals) {
      DesignRisks r = c.risks;
      r.kDecimals = decimals;
      const bool bounds = decimals == c.decimals.front();
      expectAtMost(r, bounds ? std::optional(c.missed) : std::nullopt, pool);
    }
  }
}

// With s too a plan is found where no cell has a point where both risks
// bind: here the stage-1 K sits at its limit, 1.0, and the AQL risk is slack.
TEST(MultiStageDesignTest, APlanWhereOnlyOneRiskBindsWithS) {
  const DesignRisks r{LimitTest::Centering, 0.2, 0.5, 0.4, 0.3};
  core::ThreadPool pool(0);
  const auto found = designMultiStage(r, designSingleStage(r)->design.plan.stageSize[0], {2}, pool);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(meetsRisks(*found, r));
  EXPECT_EQ(found->plan.lowerK[0], exact::MIN_K);
  EXPECT_GT(found->paAql, 1.0 - r.alpha + 0.01);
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
}  // namespace yieldsim::core
