#include "plot/exact_oc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "plot/report_reader.h"
#include "plot/test_reports.h"
#include "sim/reference_table.h"

namespace yieldsim::plot {
namespace {

// A second, independent way to the same probabilities: integrate over the
// sample mean instead of over s, with the chi-square distribution function
// (the regularised incomplete gamma function) inside, by a fine composite
// Simpson rule. It shares no code with the functions under test.

// The regularised lower incomplete gamma function P(a, x), by its series
// below a + 1 and by the continued fraction of Q = 1 - P above.
double lowerGammaRatio(double a, double x) {
  if (x <= 0.0) return 0.0;
  const double logFront = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1.0) {
    double term = 1.0 / a;
    double sum = term;
    for (int k = 1; k < 10000 && std::fabs(term) > 1e-17 * std::fabs(sum); ++k) {
      term *= x / (a + k);
      sum += term;
    }
    return sum * std::exp(logFront);
  }
  // Lentz's method for the continued fraction of Q(a, x).
  const double tiny = 1e-300;
  double b = x + 1.0 - a;
  double c = 1.0 / tiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < 10000; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < 1e-16) break;
  }
  return 1.0 - std::exp(logFront) * h;
}

// P(s <= t) for the standard deviation of n observations.
double sdBelow(int n, double t) {
  if (t <= 0.0) return 0.0;
  const double nu = n - 1.0;
  return lowerGammaRatio(0.5 * nu, 0.5 * nu * t * t);
}

double simpson(const std::function<double(double)>& f, double a, double b, int intervals) {
  if (!(b > a)) return 0.0;
  const double h = (b - a) / intervals;
  double sum = f(a) + f(b);
  for (int i = 1; i < intervals; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * f(a + i * h);
  return sum * h / 3.0;
}

constexpr int INTERVALS = 20000;

double meanDensity(int n, double m) {
  return std::sqrt(n / (2.0 * std::numbers::pi)) * std::exp(-0.5 * n * m * m);
}

double centeringByMean(int n, double upperK, double z) {
  const double spread = 12.0 / std::sqrt(static_cast<double>(n));
  return simpson([&](double m) { return meanDensity(n, m) * sdBelow(n, (z - m) / upperK); },
                 -spread, std::min(z, spread), INTERVALS);
}

double varianceByMean(int n, double lowerK, double upperK, double z) {
  const double spread = 12.0 / std::sqrt(static_cast<double>(n));
  // The binding end changes where (z - m)/upperK = (m + z)/lowerK.
  const double knee = z * (lowerK - upperK) / (lowerK + upperK);
  const auto f = [&](double m) {
    return meanDensity(n, m) * sdBelow(n, std::min((z - m) / upperK, (m + z) / lowerK));
  };
  const double lo = std::max(-z, -spread);
  const double hi = std::min(z, spread);
  return simpson(f, lo, std::clamp(knee, lo, hi), INTERVALS) +
         simpson(f, std::clamp(knee, lo, hi), hi, INTERVALS);
}

TEST(ExactOcTest, ReferenceValues) {
  // The first row's figures are published for n = 15, K = 3 at the second
  // reference row's limits; the others come from the integration over the
  // mean above, to seven decimals, at the third and fifth rows' limits.
  struct {
    int n;
    double lowerK, upperK;
    double zc, centering;
    double zv, variance;
  } cases[] = {
      {15, 3.0, 3.0, 3.291, 0.716302, 3.48, 0.719264},
      {5, 2.0, 2.0, 2.576, 0.8052421, 2.807, 0.7862365},
      {50, 1.8, 2.2, 1.645, 0.0176830, 1.96, 0.1730779},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " Kl=" << c.lowerK << " Ku=" << c.upperK);
    EXPECT_NEAR(exactCenteringAcceptance(c.n, c.upperK, c.zc), c.centering, 1e-6);
    EXPECT_NEAR(exactVarianceAcceptance(c.n, c.lowerK, c.upperK, c.zv), c.variance, 1e-6);
    EXPECT_NEAR(centeringByMean(c.n, c.upperK, c.zc), c.centering, 1e-6);
    EXPECT_NEAR(varianceByMean(c.n, c.lowerK, c.upperK, c.zv), c.variance, 1e-6);
  }
}

TEST(ExactOcTest, AgreesWithIntegrationOverTheMean) {
  struct {
    int n;
    double lowerK, upperK, z;
  } cases[] = {
      {15, 3.0, 3.0, 3.291}, {15, 3.0, 3.0, 3.48},  {5, 2.0, 2.0, 2.576},   {5, 2.0, 2.0, 2.807},
      {50, 1.8, 2.2, 1.96},  {50, 1.8, 2.2, 1.645}, {50, 2.2, 1.8, 2.326},  {2, 1.0, 1.0, 1.281},
      {2, 3.0, 3.0, 4.645},  {3, 1.5, 4.0, 4.5},    {500, 2.5, 2.5, 2.576}, {500, 1.0, 10.0, 3.48},
      {10, 2.5, 2.5, 0.3},   {200, 3.0, 3.0, 3.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "n=" << c.n << " Kl=" << c.lowerK << " Ku=" << c.upperK << " z=" << c.z);
    EXPECT_NEAR(exactCenteringAcceptance(c.n, c.upperK, c.z), centeringByMean(c.n, c.upperK, c.z),
                1e-6);
    EXPECT_NEAR(exactVarianceAcceptance(c.n, c.lowerK, c.upperK, c.z),
                varianceByMean(c.n, c.lowerK, c.upperK, c.z), 1e-6);
  }
}

// The curve must be the probability that the program simulates: the same s
// (divisor n - 1), the same sides for the lower and the upper K, the same
// ties. A one-stage pass of 25000 replications puts each simulated yield
// within a few of its standard errors of the exact figure; a curve of
// another definition misses some of them by dozens.
TEST(ExactOcTest, OneStagePassOfTheProgramLiesOnTheCurve) {
  const ReportReading reading =
      readReport(testing::reportOfRun("12\n0\n2.0\n2.6\n25000\n-1234\n\nQ\n"));
  ASSERT_EQ(reading.error, "");
  ASSERT_EQ(reading.passes.size(), 1u);
  const PassRecord& pass = reading.passes[0];
  ASSERT_EQ(pass.lowerK[0], 2.0);
  ASSERT_EQ(pass.upperK[0], 2.6);
  const auto& table = referenceTable();
  for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
    SCOPED_TRACE(::testing::Message() << "p=" << table[r].p);
    const double variance = exactVarianceAcceptance(12, 2.0, 2.6, table[r].ZV);
    const double centering = exactCenteringAcceptance(12, 2.6, table[r].ZC);
    // Four standard errors, and the rounding of the printed percentage.
    const auto allowance = [](double q) { return 4.0 * std::sqrt(q * (1.0 - q) / 25000.0) + 5e-5; };
    EXPECT_NEAR(pass.rows[r].varianceYield / 100.0, variance, allowance(variance));
    EXPECT_NEAR(pass.rows[r].centeringYield / 100.0, centering, allowance(centering));
  }
}

TEST(ExactOcTest, SingleObservationIsTheNormalDistribution) {
  for (const double z : {0.5, 1.645, 3.291, 4.5}) {
    SCOPED_TRACE(z);
    const double phi = 0.5 * std::erfc(-z / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(exactCenteringAcceptance(1, 3.0, z), phi);
    EXPECT_DOUBLE_EQ(exactVarianceAcceptance(1, 3.0, 3.0, z), 2.0 * phi - 1.0);
  }
}

TEST(ExactOcTest, RatesOfTheLimits) {
  // The 95 % and 97.5 % quantiles of the standard normal distribution.
  EXPECT_NEAR(oneSidedRate(1.6448536269514722), 0.05, 1e-15);
  EXPECT_NEAR(twoSidedRate(1.959963984540054), 0.05, 1e-15);
}

}  // namespace
}  // namespace yieldsim::plot
