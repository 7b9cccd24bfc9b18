#include "plot/exact_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot/parallel_oc.h"

namespace yieldsim::plot {
namespace {

constexpr double LOW = -6.25;
constexpr double HIGH = -0.75;

exact::Plan plan(std::array<int, 3> n, std::array<double, 3> lowerK, std::array<double, 3> upperK) {
  exact::Plan p;
  p.stageSize = n;
  p.lowerK = lowerK;
  p.upperK = upperK;
  return p;
}

struct Case {
  const char* name;
  CurveRequest request;
};

// From one observation to a steep 500, equal and unequal K, and one plan of
// two stages for the expected stages.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"n = 1", {plan({1, 0, 0}, {3, 3, 3}, {3, 3, 3}), exact::LimitTest::Variance}},
      {"n = 2, K 1", {plan({2, 0, 0}, {1, 1, 1}, {1, 1, 1}), exact::LimitTest::Centering}},
      {"n = 15, K 3", {plan({15, 0, 0}, {3, 3, 3}, {3, 3, 3}), exact::LimitTest::Variance}},
      {"n = 500, K 3", {plan({500, 0, 0}, {3, 3, 3}, {3, 3, 3}), exact::LimitTest::Centering}},
      {"n = 500, K 3, variance",
       {plan({500, 0, 0}, {3, 3, 3}, {3, 3, 3}), exact::LimitTest::Variance}},
      {"n = 100, K 1.5 and 4",
       {plan({100, 0, 0}, {1.5, 1, 1}, {4, 1, 1}), exact::LimitTest::Variance}},
      {"10 + 10", {plan({10, 10, 0}, {2.5, 2, 2}, {2.5, 2, 2}), exact::LimitTest::Centering}},
  };
  return all;
}

const CurveSet& curveSet() {
  static const CurveSet set = [] {
    std::vector<CurveRequest> requests;
    for (const Case& c : cases()) requests.push_back(c.request);
    return exactCurves(requests, LOW, HIGH, exact::OcPrecision::Coarse);
  }();
  return set;
}

// Between its samples the curve is the engine's within 0.2 percentage points
// (and 0.004 stages): under half a pixel of the picture.
TEST(ExactCurveTest, FollowsTheEngineBetweenItsSamples) {
  const CurveSet& set = curveSet();
  ASSERT_EQ(set.error, "");
  ASSERT_EQ(set.curves.size(), cases().size());
  constexpr int CHECKS = 50;
  std::vector<OcQuery> queries;
  for (const Case& c : cases()) {
    for (int k = 0; k < CHECKS; ++k) {
      // Off the evenly spread first round, which the curve passes through.
      const double logP = LOW + (HIGH - LOW) * (k + 0.37) / CHECKS;
      queries.push_back({c.request.plan, c.request.test,
                         exact::limitForRate(c.request.test, std::pow(10.0, logP))});
    }
  }
  const std::vector<exact::OcResult> exact = evaluateSerially(queries);
  for (std::size_t i = 0; i < cases().size(); ++i) {
    SCOPED_TRACE(cases()[i].name);
    for (int k = 0; k < CHECKS; ++k) {
      const double logP = LOW + (HIGH - LOW) * (k + 0.37) / CHECKS;
      const exact::OcResult& e = exact[i * CHECKS + static_cast<std::size_t>(k)];
      ASSERT_EQ(e.error, "");
      EXPECT_NEAR(set.curves[i].acceptance(logP), e.figures.acceptance, 0.002) << logP;
      EXPECT_NEAR(set.curves[i].expectedStages(logP), e.figures.expectedStages, 0.004) << logP;
    }
  }
}

// The evaluations are the named number, within the range, and most of them
// go where a steep curve falls rather than evenly over its flat ends.
TEST(ExactCurveTest, PlacesItsEvaluationsWhereTheCurveChanges) {
  const CurveSet& set = curveSet();
  ASSERT_EQ(set.error, "");
  for (std::size_t i = 0; i < cases().size(); ++i) {
    SCOPED_TRACE(cases()[i].name);
    const std::vector<double>& at = set.curves[i].sampledLog10P();
    EXPECT_LE(at.size(), static_cast<std::size_t>(EXACT_EVALUATIONS_PER_CURVE));
    EXPECT_GT(at.size(), static_cast<std::size_t>(EXACT_EVALUATIONS_PER_CURVE) * 3 / 4);
    EXPECT_EQ(at.front(), LOW);
    EXPECT_EQ(at.back(), HIGH);
    for (std::size_t k = 1; k < at.size(); ++k) EXPECT_LT(at[k - 1], at[k]);
  }
  const ExactCurve& steep = set.curves[3];
  int falling = 0;
  for (const double logP : steep.sampledLog10P()) {
    const double a = steep.acceptance(logP);
    if (a > 0.01 && a < 0.99) ++falling;
  }
  // The fall spans well under a decade of the five and a half.
  EXPECT_GE(falling, EXACT_EVALUATIONS_PER_CURVE / 3);
}

TEST(ExactCurveTest, SharesTheCurveOfOnePlanAndReportsARefusedOne) {
  const CurveRequest one = cases()[2].request;
  const CurveSet twice =
      exactCurves({one, cases()[0].request, one}, LOW, HIGH, exact::OcPrecision::Coarse);
  ASSERT_EQ(twice.error, "");
  ASSERT_EQ(twice.curves.size(), 3u);
  EXPECT_EQ(twice.curves[0].sampledLog10P(), twice.curves[2].sampledLog10P());
  EXPECT_EQ(twice.curves[0].acceptance(-2.5), twice.curves[2].acceptance(-2.5));
  EXPECT_NE(twice.curves[0].acceptance(-2.5), twice.curves[1].acceptance(-2.5));

  CurveRequest refused = one;
  refused.plan.stageSize = {400, 200, 0};
  const CurveSet none = exactCurves({one, refused}, LOW, HIGH, exact::OcPrecision::Coarse);
  EXPECT_EQ(none.error, "the total sample size must not exceed 500");
  EXPECT_TRUE(none.curves.empty());
}

}  // namespace
}  // namespace yieldsim::plot
