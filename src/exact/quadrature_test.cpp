#include "exact/quadrature.h"

#include <gtest/gtest.h>

#include <cmath>

namespace yieldsim::exact {
namespace {

TEST(Quadrature, PiecesCutAtKinksAndEdgesAreExactEnough) {
  const QuadratureRule rule{1e-9, 1, 2.0};
  // An edge where the integrand starts like the square root of the distance.
  EXPECT_NEAR(integratePieces([](double x) { return std::sqrt(x); }, 0.0, 1.0, {}, 1.0, rule),
              2.0 / 3.0, 1e-12);
  // A kink inside, given as a cut.
  EXPECT_NEAR(
      integratePieces([](double x) { return std::fabs(x - 0.3); }, 0.0, 1.0, {0.3}, 1.0, rule),
      0.5 * (0.09 + 0.49), 1e-14);
  // A step, given as a cut; cuts outside the range and repeated are ignored.
  EXPECT_NEAR(integratePieces([](double x) { return x < 0.25 ? 1.0 : 0.0; }, 0.0, 1.0,
                              {0.25, 0.25, -3.0, 7.0}, 1.0, rule),
              0.25, 1e-15);
  // A normal density over ten standard deviations, in pieces of two.
  EXPECT_NEAR(
      integratePieces([](double x) { return std::exp(-0.5 * x * x); }, -10.0, 10.0, {}, 1.0, rule),
      std::sqrt(2.0 * 3.14159265358979323846), 1e-9);
  EXPECT_EQ(integratePieces([](double) { return 1.0; }, 1.0, 1.0, {}, 1.0, rule), 0.0);
  EXPECT_EQ(integratePieces([](double) { return 1.0; }, 2.0, 1.0, {}, 1.0, rule), 0.0);
}

}  // namespace
}  // namespace yieldsim::exact
