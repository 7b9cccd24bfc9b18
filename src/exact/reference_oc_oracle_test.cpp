#include "exact/reference_oc_oracle.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "exact_plans.h"

namespace yieldsim::exact::reference {
namespace {

// The oracle's normal effort, which the tests check the engine against, has
// converged on small plans: its tight effort moves no figure by more than a
// hundredth of the accuracy the engine is held to. (On these plans the two
// agree within 1e-10; on a plan of the accuracy sweep, 2 + 3 observations,
// normal effort was 7e-8 off, and so the sweep takes the tight one.)
constexpr double CONVERGED = FULL_ACCURACY / 100;

TEST(ReferenceOcOracleTest, NormalEffortHasConvergedToTheTightOne) {
  // Small plans, so that the tight effort takes seconds, with the paths
  // that differ: one observation at a stage, unequal multipliers, both tests.
  const struct {
    Plan plan;
    LimitTest test;
    double rate;
  } cases[] = {
      {makePlan({20, 0, 0}, {1.0, 3, 3}, {2.5, 3, 3}), LimitTest::Variance, 1e-3},
      {makePlan({1, 4, 0}, {2, 1.2, 3}, {2, 1.5, 3}), LimitTest::Variance, 0.05},
      {makePlan({2, 2, 0}, {1.0, 1.3, 3}, {1.6, 1.0, 3}), LimitTest::Variance, 0.5},
      {makePlan({5, 1, 0}, {2, 2, 3}, {2, 2, 3}), LimitTest::Centering, 0.2},
      {makePlan({1, 1, 1}, {1, 1, 1}, {1, 1, 1}), LimitTest::Centering, 0.3},
      {makePlan({1, 2, 3}, {2.0, 1.5, 1.2}, {2.0, 1.5, 1.2}), LimitTest::Variance, 0.1},
  };
  std::vector<std::future<OcFigures>> tight;
  for (const auto& c : cases) {
    tight.push_back(std::async(std::launch::async, [c] {
      return referenceOc(c.plan, c.test, limitForRate(c.test, c.rate), Effort::Tight);
    }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const OcFigures normal = referenceOc(c.plan, c.test, limitForRate(c.test, c.rate));
    const OcFigures expected = tight[i].get();
    SCOPED_TRACE(::testing::Message() << "case " << i << ", n1 " << c.plan.stageSize[0]);
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(normal.atStage[k], expected.atStage[k], CONVERGED) << "stage " << k + 1;
      moved = moved || normal.atStage[k] != expected.atStage[k];
    }
    EXPECT_NEAR(normal.acceptance, expected.acceptance, CONVERGED);
    EXPECT_NEAR(normal.expectedStages, expected.expectedStages, CONVERGED);
    // The tight effort is another sum, not the normal one again.
    EXPECT_TRUE(moved);
  }
}

}  // namespace
}  // namespace yieldsim::exact::reference
