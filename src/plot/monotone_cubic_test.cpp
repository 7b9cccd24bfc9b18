#include "plot/monotone_cubic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace yieldsim::plot {
namespace {

struct Samples {
  const char* name;
  std::vector<double> x;
  std::vector<double> y;
};

// Falling, rising, flat stretches, a turn, a step and uneven spacing: the
// shapes an operating characteristic and its expected stages take, and worse.
const std::vector<Samples>& shapes() {
  static const std::vector<Samples> cases = {
      {"two points", {0.0, 1.0}, {1.0, 0.0}},
      {"a falling sigmoid, unevenly spaced",
       {-6.0, -5.0, -4.0, -3.5, -3.2, -3.1, -3.0, -2.5, -1.0},
       {1.0, 1.0, 0.999, 0.95, 0.7, 0.55, 0.4, 0.02, 0.0}},
      {"a step between flat stretches",
       {0.0, 1.0, 2.0, 2.1, 3.0, 4.0},
       {0.0, 0.0, 0.0, 1.0, 1.0, 1.0}},
      {"rising then falling", {0.0, 1.0, 2.0, 3.0, 4.0}, {1.0, 2.0, 3.0, 2.5, 1.0}},
      {"rising with a sharp corner",
       {1.0, 2.0, 3.0, 3.01, 3.02, 10.0},
       {1.0, 1.1, 1.2, 2.0, 2.9, 3.0}},
  };
  return cases;
}

TEST(MonotoneCubicTest, PassesThroughTheSamplesAndHoldsTheEndsOutside) {
  for (const Samples& s : shapes()) {
    SCOPED_TRACE(s.name);
    const MonotoneCubic curve(s.x, s.y);
    for (std::size_t i = 0; i < s.x.size(); ++i) EXPECT_NEAR(curve(s.x[i]), s.y[i], 1e-15);
    EXPECT_EQ(curve(s.x.front() - 1.0), s.y.front());
    EXPECT_EQ(curve(s.x.back() + 1.0), s.y.back());
  }
}

// Between two samples the curve stays within their values and moves in
// their direction only: no overshoot, no wiggle, even at a step.
TEST(MonotoneCubicTest, StaysWithinAndMonotoneBetweenNeighbouringSamples) {
  for (const Samples& s : shapes()) {
    SCOPED_TRACE(s.name);
    const MonotoneCubic curve(s.x, s.y);
    for (std::size_t k = 0; k + 1 < s.x.size(); ++k) {
      const double low = std::min(s.y[k], s.y[k + 1]);
      const double high = std::max(s.y[k], s.y[k + 1]);
      const double direction = s.y[k + 1] - s.y[k];
      double before = s.y[k];
      for (int j = 1; j <= 200; ++j) {
        const double value = curve(s.x[k] + (s.x[k + 1] - s.x[k]) * j / 200.0);
        ASSERT_GE(value, low - 1e-15) << "stretch " << k << ", step " << j;
        ASSERT_LE(value, high + 1e-15) << "stretch " << k << ", step " << j;
        ASSERT_GE((value - before) * direction, -1e-15) << "stretch " << k << ", step " << j;
        before = value;
      }
    }
  }
}

// On a smooth curve it is accurate: straight lines exactly, and the normal
// distribution function from 13 samples within 2e-3.
TEST(MonotoneCubicTest, FollowsSmoothCurvesClosely) {
  const MonotoneCubic line({0.0, 1.0, 3.0, 4.5}, {2.0, 1.5, 0.5, -0.25});
  for (double x = 0.0; x <= 4.5; x += 0.125) EXPECT_NEAR(line(x), 2.0 - 0.5 * x, 1e-14) << x;

  const auto phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  std::vector<double> x;
  std::vector<double> y;
  for (int k = 0; k <= 12; ++k) {
    x.push_back(-3.0 + 0.5 * k);
    y.push_back(phi(x.back()));
  }
  const MonotoneCubic curve(x, y);
  double worst = 0.0;
  for (double t = -3.0; t <= 3.0; t += 0.01) worst = std::max(worst, std::fabs(curve(t) - phi(t)));
  EXPECT_LT(worst, 2e-3);
}

}  // namespace
}  // namespace yieldsim::plot
