#include "exact/rectifying.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exact_plans.h"

namespace yieldsim::exact {
namespace {

OcOfRate knownSigma(const Plan& plan, LimitTest test) {
  return [plan, test](double p) { return exactOcKnownSigmaAtRate(plan, test, p); };
}

// The largest AOQ on a fine grid of log p over (1e-12, 0.5]: a check by
// brute force of the maximisation.
double gridMaximum(const Plan& plan, int lotSize, const OcOfRate& oc) {
  double best = 0.0;
  const int points = 4000;
  for (int i = 0; i <= points; ++i) {
    const double p = 0.5 * std::pow(1e-12 / 0.5, static_cast<double>(i) / points);
    best = std::max(best, rectifyingAt(plan, lotSize, p, oc).figures.aoq);
  }
  return best;
}

TEST(RectifyingTest, FiguresFollowFromTheStageProbabilities) {
  // By hand: stage sizes 10, 20, 30 (cumulative 10, 30, 60), N = 100,
  // p = 0.05, P(accept at stage) 0.3, 0.2, 0.1.
  // AOQ = 0.05 (0.3*90 + 0.2*70 + 0.1*40) / 100 = 0.0225;
  // ATI = 0.3*10 + 0.2*30 + 0.1*60 + 0.4*100 = 55.
  OcFigures oc;
  oc.atStage = {0.3, 0.2, 0.1};
  oc.acceptance = 0.6;
  const RectifyingResult r = rectifyingAt(makePlan({10, 20, 30}, 2.0), 100, 0.05, oc);
  ASSERT_EQ(r.error, "");
  EXPECT_NEAR(r.figures.aoq, 0.0225, 1e-16);
  EXPECT_NEAR(r.figures.ati, 55.0, 1e-13);
}

TEST(RectifyingTest, OneStageKnownSigmaByHand) {
  // n = 20, k = 1.8, centering, N = 200, p = 0.02; by mpmath at 40 digits:
  // Pa = Phi(sqrt(20) (Phi^-1(0.98) - 1.8)) = 0.87177035866630288,
  // AOQ = p Pa (N - n) / N, ATI = n + (1 - Pa)(N - n).
  const Plan plan = makePlan({20, 0, 0}, 1.8);
  const RectifyingResult r = rectifyingAt(plan, 200, 0.02, knownSigma(plan, LimitTest::Centering));
  ASSERT_EQ(r.error, "");
  EXPECT_NEAR(r.figures.aoq, 0.015691866455993452, 1e-15);
  EXPECT_NEAR(r.figures.ati, 43.081335440065481, 1e-10);
}

TEST(RectifyingTest, TwoStagesWeighEachStageByWhatItLeavesUninspected) {
  const Plan plan = makePlan({10, 15, 0}, 1.7);
  const int N = 120;
  for (Sigma sigma : {Sigma::Known, Sigma::Unknown}) {
    for (double p : {0.01, 0.03, 0.08}) {
      const OcResult oc = exactOcAtRate(plan, LimitTest::Variance, p, sigma);
      ASSERT_EQ(oc.error, "");
      const double p1 = oc.figures.atStage[0], p2 = oc.figures.atStage[1];
      ASSERT_GT(p2, 1e-3) << p;  // both stages matter at these rates
      const RectifyingResult r = rectifyingAt(plan, N, p, [&](double rate) {
        return exactOcAtRate(plan, LimitTest::Variance, rate, sigma);
      });
      ASSERT_EQ(r.error, "");
      EXPECT_NEAR(r.figures.aoq, p * (p1 * (N - 10) + p2 * (N - 25)) / N, 1e-15) << p;
      EXPECT_NEAR(r.figures.ati, p1 * 10 + p2 * 25 + (1.0 - p1 - p2) * N, 1e-10) << p;
    }
  }
}

TEST(RectifyingTest, TheAoqlIsTheLargestAoq) {
  struct Case {
    Plan plan;
    int lotSize;
    LimitTest test;
    Sigma sigma;
  } cases[] = {
      {makePlan({20, 0, 0}, 1.8), 200, LimitTest::Centering, Sigma::Known},
      {makePlan({1, 0, 0}, 1.0), 5, LimitTest::Variance, Sigma::Known},
      {makePlan({500, 0, 0}, 3.5), 5000, LimitTest::Centering, Sigma::Known},
      {makePlan({10, 15, 0}, 1.7), 120, LimitTest::Variance, Sigma::Known},
      {makePlan({8, 8, 8}, 1.6), 24, LimitTest::Centering, Sigma::Known},
      {makePlan({12, 0, 0}, 1.9), 300, LimitTest::Centering, Sigma::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n1 " << c.plan.stageSize[0] << " N " << c.lotSize);
    const OcOfRate oc = [&](double p) { return exactOcAtRate(c.plan, c.test, p, c.sigma); };
    const AoqlResult r = averageOutgoingQualityLimit(c.plan, c.lotSize, c.test, c.sigma);
    ASSERT_EQ(r.error, "");
    ASSERT_GT(r.rate, 0.0);
    ASSERT_LT(r.rate, 0.5);
    // The AOQL is the AOQ at its own rate, and no neighbour does better.
    const double atRate = rectifyingAt(c.plan, c.lotSize, r.rate, oc).figures.aoq;
    EXPECT_NEAR(r.aoql, atRate, 1e-15);
    for (double factor : {0.999, 1.001, 0.9, 1.1}) {
      EXPECT_LT(rectifyingAt(c.plan, c.lotSize, r.rate * factor, oc).figures.aoq, r.aoql) << factor;
    }
    // A brute-force grid gets no higher, and close.
    const double grid = gridMaximum(c.plan, c.lotSize, oc);
    EXPECT_LE(grid, r.aoql * (1.0 + 1e-12));
    EXPECT_GT(grid, r.aoql * (1.0 - 1e-4));
  }
}

TEST(RectifyingTest, TheAoqlFindsTheHigherOfTwoPeaks) {
  // An operating characteristic with two drops in log p, near 0.01 and near
  // 0.1: AOQ has a local maximum near each, the higher one at the lower
  // rate (about 0.0097 against 0.005).
  const Plan plan = makePlan({1, 0, 0}, 1.0);
  auto logistic = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
  const OcOfRate twoDrops = [&](double p) {
    OcResult r;
    const double x = std::log(p);
    r.figures.atStage[0] =
        0.95 * logistic((std::log(0.01) - x) / 0.05) + 0.05 * logistic((std::log(0.1) - x) / 0.05);
    r.figures.acceptance = r.figures.atStage[0];
    return r;
  };
  const AoqlResult r = averageOutgoingQualityLimit(plan, 1000, twoDrops);
  ASSERT_EQ(r.error, "");
  EXPECT_GT(r.rate, 0.005);
  EXPECT_LT(r.rate, 0.011);
  EXPECT_LE(gridMaximum(plan, 1000, twoDrops), r.aoql * (1.0 + 1e-12));
  EXPECT_LT(rectifyingAt(plan, 1000, r.rate * 1.001, twoDrops).figures.aoq, r.aoql);
  EXPECT_LT(rectifyingAt(plan, 1000, r.rate * 0.999, twoDrops).figures.aoq, r.aoql);
}

TEST(RectifyingTest, ALotNoLargerThanTheSampleLeavesNothingUninspected) {
  // One stage with N = n: AOQ is zero at every rate and every lot is
  // inspected in full.
  const Plan plan = makePlan({30, 0, 0}, 2.0);
  const AoqlResult r = averageOutgoingQualityLimit(plan, 30, LimitTest::Variance, Sigma::Known);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.aoql, 0.0);
  const RectifyingResult at = rectifyingAt(plan, 30, 0.01, knownSigma(plan, LimitTest::Variance));
  EXPECT_EQ(at.figures.aoq, 0.0);
  EXPECT_NEAR(at.figures.ati, 30.0, 1e-12);
}

TEST(RectifyingTest, BadValuesGiveAnError) {
  const Plan plan = makePlan({10, 10, 10}, 2.0);
  const OcOfRate oc = knownSigma(plan, LimitTest::Centering);
  EXPECT_NE(lotSizeError(plan, 29), "");
  EXPECT_EQ(lotSizeError(plan, 30), "");
  EXPECT_NE(lotSizeError(makePlan({0, 0, 0}, 2.0), 100), "");
  EXPECT_NE(rectifyingAt(plan, 29, 0.01, oc).error, "");
  EXPECT_NE(averageOutgoingQualityLimit(plan, 29, oc).error, "");
  EXPECT_NE(averageOutgoingQualityLimit(plan, 29, LimitTest::Centering, Sigma::Unknown).error, "");
  for (double p : {0.0, 0.6, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_NE(rectifyingAt(plan, 100, p, oc).error, "") << p;
  }
  // An error of the operating characteristic is passed on, not hidden.
  const OcOfRate failing = [](double) {
    OcResult r;
    r.error = "broken";
    return r;
  };
  EXPECT_EQ(averageOutgoingQualityLimit(plan, 100, failing).error, "broken");
  EXPECT_EQ(rectifyingAt(plan, 100, 0.01, failing).error, "broken");
}

}  // namespace
}  // namespace yieldsim::exact
