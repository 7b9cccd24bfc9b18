#include "exact/m_method_boundary.h"

#include <gtest/gtest.h>

#include <cmath>

#include "exact/fraction_estimate.h"
#include "exact_plans.h"

namespace yieldsim::exact {
namespace {

double sumAt(int count, double mean, double s) {
  return estimatedFraction((1.0 - mean) / s, count, Sigma::Unknown) +
         estimatedFraction((mean + 1.0) / s, count, Sigma::Unknown);
}

struct CurveCase {
  int count;
  double m;
};
const CurveCase CURVES[] = {{3, 0.05}, {3, 0.3},   {4, 0.01},   {5, 0.001},  {7, 0.1},
                            {12, 0.2}, {30, 0.05}, {100, 0.01}, {500, 0.004}};

TEST(SumBoundaryCurveTest, HoldsTheExactSpreadAtEveryMean) {
  PlanDraws draws(7);
  for (const CurveCase& c : CURVES) {
    SCOPED_TRACE(::testing::Message() << "N = " << c.count << ", M = " << c.m);
    const SumBoundaryCurve curve(c.count, c.m);
    EXPECT_LT(curve.terms(), 300u);
    double worst = 0.0;
    for (int i = 0; i < 300; ++i) {
      const double mean = draws.uniform(curve.from(), curve.to());
      const double exact = exactSumSpread(c.count, c.m, mean);
      worst = std::max(worst, std::fabs(curve.value(mean) - exact) / exact);
    }
    // Close to either end, where the curve leaves a line like a power of the
    // distance.
    for (double share : {1e-13, 1e-9, 1e-6, 1e-3, 0.49}) {
      const double width = curve.to() - curve.from();
      for (double mean : {curve.from() + share * width, curve.to() - share * width}) {
        const double exact = exactSumSpread(c.count, c.m, mean);
        worst = std::max(worst, std::fabs(curve.value(mean) - exact) / exact);
      }
    }
    EXPECT_LT(worst, 1e-12);
    // The exact spread is where the sum reaches M: just below it the sum is
    // within M, just above it is not.
    const double mean = 0.3 * curve.to();
    const double s = exactSumSpread(c.count, c.m, mean);
    EXPECT_LE(sumAt(c.count, mean, s * (1.0 - 1e-12)), c.m);
    EXPECT_GT(sumAt(c.count, mean, s * (1.0 + 1e-12)), c.m);
    // The curve meets the lines (1 - m)/k and (m + 1)/k at its ends, where
    // the estimate beyond the farther limit leaves 0.
    EXPECT_NEAR(curve.valueAt(1.0), (1.0 - curve.to()) / curve.k(), 1e-14);
    EXPECT_NEAR(curve.valueAt(0.0), (1.0 + curve.from()) / curve.k(), 1e-14);
    const double reach = (c.count - 1) / std::sqrt(static_cast<double>(c.count));
    EXPECT_NEAR((curve.to() + 1.0) / curve.valueAt(1.0), reach, 1e-12);
    // Beyond the ends the lines are the exact spread.
    const double outside = 0.5 * (curve.to() + 1.0);
    EXPECT_NEAR(exactSumSpread(c.count, c.m, outside), (1.0 - outside) / curve.k(), 1e-14);
    // The slope in t is the curve's own.
    for (double t : {0.1, 0.45, 0.8}) {
      const double h = 1e-6;
      EXPECT_NEAR(curve.slopeAt(t), (curve.valueAt(t + h) - curve.valueAt(t - h)) / (2.0 * h),
                  1e-7);
      EXPECT_NEAR(curve.tAt(curve.meanAt(t)), t, 1e-12);
    }
  }
}

// For three observations the accepted region dips between the ends of the
// curve; from four on it is convex.
TEST(SumBoundaryCurveTest, DipsForThreeObservationsAndIsConcaveFromFour) {
  const SumBoundaryCurve three(3, 0.05);
  EXPECT_LT(three.value(0.0), three.valueAt(1.0) - 1e-3);
  for (const CurveCase& c : CURVES) {
    if (c.count < 4) continue;
    SCOPED_TRACE(::testing::Message() << "N = " << c.count << ", M = " << c.m);
    const SumBoundaryCurve curve(c.count, c.m);
    const double h = (curve.to() - curve.from()) / 200.0;
    for (int i = 1; i < 200; ++i) {
      const double mean = curve.from() + i * h;
      EXPECT_LE(curve.value(mean - h) - 2.0 * curve.value(mean) + curve.value(mean + h), 1e-12);
    }
  }
}

}  // namespace
}  // namespace yieldsim::exact
