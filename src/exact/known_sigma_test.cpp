#include "exact/known_sigma.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/owens_t.hpp>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "exact_plans.h"

namespace yieldsim::exact {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// ---- A second method, sharing no code with the engine ----
//
// Stage 2 by the bivariate normal distribution of the standardised stage-1
// and stage-2 means, through Owen's T. Stage 3 by conditioning on the
// stage-1 mean instead of the stage-2 one: given it, the stage-2 and stage-3
// means are bivariate normal, and the outer integral is Boost's adaptive
// 61-point Gauss-Kronrod rule over many equal pieces.

double Phi(double x) {
  if (x == -INF) return 0.0;
  if (x == INF) return 1.0;
  return boost::math::cdf(boost::math::normal(), x);
}

// T(h, a) with the limits at h = 0, where a is infinite.
double owenT(double h, double numerator, double root) {
  if (h == 0.0)
    return std::atan(numerator == 0.0 ? 0.0 : std::copysign(INF, numerator)) /
           (2.0 * std::numbers::pi);
  return boost::math::owens_t(h, numerator / (h * root));
}

// P(X <= h, Y <= k) for standard normals of correlation rho, |rho| < 1.
double bivariateCdf(double h, double k, double rho) {
  if (h == -INF || k == -INF) return 0.0;
  if (h == INF) return Phi(k);
  if (k == INF) return Phi(h);
  if (h == 0.0 && k == 0.0) return 0.25 + std::asin(rho) / (2.0 * std::numbers::pi);
  const double root = std::sqrt(1.0 - rho * rho);
  const double beta = (h * k > 0.0 || (h * k == 0.0 && h + k >= 0.0)) ? 0.0 : 0.5;
  return 0.5 * (Phi(h) + Phi(k)) - owenT(h, k - rho * h, root) - owenT(k, h - rho * k, root) - beta;
}

struct Interval {
  double low, high;  // low > high when empty
};

// P(X in x, Y in y) for standard normals of correlation rho.
double rectangle(Interval x, Interval y, double rho) {
  if (x.low > x.high || y.low > y.high) return 0.0;
  return bivariateCdf(x.high, y.high, rho) - bivariateCdf(x.low, y.high, rho) -
         bivariateCdf(x.high, y.low, rho) + bivariateCdf(x.low, y.low, rho);
}

Interval meansAccepted(const Plan& plan, int stage, LimitTest test, double z) {
  return {test == LimitTest::Variance ? plan.lowerK[stage - 1] - z : -INF,
          z - plan.upperK[stage - 1]};
}

Interval scaled(Interval i, double factor, double shift = 0.0) {
  return {i.low * factor + shift, i.high * factor + shift};
}

double within(Interval i) {
  return i.low > i.high ? 0.0 : Phi(i.high) - Phi(i.low);
}

double referenceSecond(const Plan& plan, LimitTest test, double z) {
  const double n1 = plan.stageSize[0];
  const double c2 = n1 + plan.stageSize[1];
  const Interval x = scaled(meansAccepted(plan, 1, test, z), std::sqrt(n1));
  const Interval y = scaled(meansAccepted(plan, 2, test, z), std::sqrt(c2));
  return within(y) - rectangle(x, y, std::sqrt(n1 / c2));
}

double referenceThird(const Plan& plan, LimitTest test, double z) {
  const double n1 = plan.stageSize[0], n2 = plan.stageSize[1], n3 = plan.stageSize[2];
  const double c2 = n1 + n2, c3 = c2 + n3;
  const Interval i1 = meansAccepted(plan, 1, test, z);
  const Interval i2 = meansAccepted(plan, 2, test, z);
  const Interval i3 = meansAccepted(plan, 3, test, z);
  const double rho = std::sqrt(n2 / (n2 + n3));
  // Given m1: U = c2 m2 - n1 m1 ~ N(0, n2), W = c3 m3 - n1 m1 ~ N(0, n2 + n3).
  auto integrand = [&](double m1) {
    const Interval u = scaled(i2, c2 / std::sqrt(n2), -n1 * m1 / std::sqrt(n2));
    const Interval w = scaled(i3, c3 / std::sqrt(n2 + n3), -n1 * m1 / std::sqrt(n2 + n3));
    const double density = std::sqrt(n1 / (2.0 * std::numbers::pi)) * std::exp(-0.5 * n1 * m1 * m1);
    return density * (within(w) - rectangle(u, w, rho));
  };
  const double reach = 9.0 / std::sqrt(n1);
  std::vector<Interval> ranges;
  if (i1.low > i1.high) {
    ranges.push_back({-reach, reach});
  } else {
    ranges.push_back({-reach, std::min(reach, i1.low)});
    ranges.push_back({std::max(-reach, i1.high), reach});
  }
  double sum = 0.0;
  for (const Interval& r : ranges) {
    if (!(r.high > r.low)) continue;
    const int pieces = 16;
    for (int j = 0; j < pieces; ++j) {
      const double a = r.low + (r.high - r.low) * j / pieces;
      const double b = r.low + (r.high - r.low) * (j + 1) / pieces;
      sum +=
          boost::math::quadrature::gauss_kronrod<double, 61>::integrate(integrand, a, b, 6, 1e-10);
    }
  }
  return sum;
}

const double RATES[] = {1e-7, 1e-4, 0.002, 0.01, 0.1, 0.5};

// ---- One stage: the normal closed form ----

TEST(KnownSigmaTest, OneStageIsTheNormalProbabilityOfTheMean) {
  // Expected values by mpmath at 40 digits: z = Phi^-1(1 - p/2) or
  // Phi^-1(1 - p), Pa = Phi(sqrt(n)(z - ku)) - Phi(sqrt(n)(kl - z)) for the
  // variance test (0 when kl + ku > 2z), Phi(sqrt(n)(z - ku)) for centering.
  struct Case {
    LimitTest test;
    std::array<int, 3> n;
    double kl, ku, p, acceptance;
  } cases[] = {
      {LimitTest::Variance, {1, 0, 0}, 1.0, 1.0, 0.5, 0.0},
      {LimitTest::Variance, {10, 0, 0}, 2.0, 2.0, 0.01, 0.93138282753519266},
      {LimitTest::Variance, {25, 0, 0}, 1.5, 2.5, 0.001, 0.99996135213566969},
      {LimitTest::Variance, {500, 0, 0}, 3.0, 3.0, 0.002, 0.95637286882728588},
      {LimitTest::Variance, {4, 0, 0}, 10.0, 10.0, 1.0e-7, 0.0},
      {LimitTest::Variance, {50, 0, 0}, 1.0, 1.0, 0.2, 0.95350484223226661},
      {LimitTest::Centering, {1, 0, 0}, 1.0, 1.0, 0.1, 0.61085630835463902},
      {LimitTest::Centering, {7, 0, 0}, 1.0, 1.8, 0.02, 0.74900327941576275},
      {LimitTest::Centering, {60, 0, 0}, 1.0, 2.2, 0.005, 0.99819955944773283},
      {LimitTest::Centering, {500, 0, 0}, 1.0, 4.9, 1.0e-7, 0.99999999998909719},
      {LimitTest::Centering, {3, 0, 0}, 1.0, 10.0, 0.5, 1.6471811916570206e-67},
  };
  for (const Case& c : cases) {
    const Plan plan = makePlan(c.n, {c.kl, c.kl, c.kl}, {c.ku, c.ku, c.ku});
    const OcResult r = exactOcKnownSigmaAtRate(plan, c.test, c.p);
    ASSERT_EQ(r.error, "") << c.n[0] << " " << c.p;
    EXPECT_NEAR(r.figures.acceptance, c.acceptance, 1e-13) << c.n[0] << " " << c.p;
    EXPECT_EQ(r.figures.atStage[0], r.figures.acceptance);
    EXPECT_EQ(r.figures.expectedStages, 1.0);
    EXPECT_EQ(r.figures.expectedSampleSize, c.n[0]);
  }
}

TEST(KnownSigmaTest, OneStageMeetsTheClassicalDesignExactly) {
  // The classical known-sigma design for the centering test: n the smallest
  // integer >= ((z_alpha + z_beta) / (z_p1 - z_p2))^2 and k = z_p1 - z_alpha
  // / sqrt(n), which gives exactly 1 - alpha at p1 and at most beta at p2;
  // with n - 1 (and its own k) the risk at p2 is missed.
  struct Case {
    double p1, alpha, p2, beta;
  } cases[] = {{0.01, 0.05, 0.06, 0.10},
               {0.001, 0.05, 0.01, 0.10},
               {0.005, 0.01, 0.03, 0.05},
               {0.02, 0.10, 0.10, 0.10}};
  const boost::math::normal standard;
  auto upper = [&](double q) {
    return boost::math::quantile(boost::math::complement(standard, q));
  };
  for (const Case& c : cases) {
    const double zA = upper(c.alpha), zB = upper(c.beta), z1 = upper(c.p1), z2 = upper(c.p2);
    const int n = static_cast<int>(std::ceil(std::pow((zA + zB) / (z1 - z2), 2)));
    auto planOf = [&](int size) {
      const double k = z1 - zA / std::sqrt(static_cast<double>(size));
      return makePlan({size, 0, 0}, k);
    };
    const Plan plan = planOf(n);
    ASSERT_EQ(planError(plan), "") << c.p1 << " " << c.p2;
    EXPECT_NEAR(exactOcKnownSigmaAtRate(plan, LimitTest::Centering, c.p1).figures.acceptance,
                1.0 - c.alpha, 1e-12)
        << c.p1;
    EXPECT_LE(exactOcKnownSigmaAtRate(plan, LimitTest::Centering, c.p2).figures.acceptance, c.beta)
        << c.p2;
    EXPECT_GT(exactOcKnownSigmaAtRate(planOf(n - 1), LimitTest::Centering, c.p2).figures.acceptance,
              c.beta)
        << c.p2;
  }
}

// ---- Two and three stages: against the second method ----

// The two methods agree to about 1e-12 on every case below; 1e-10 leaves a
// margin for other compilers and libraries.
void expectAgreement(const Plan& plan, LimitTest test, double p) {
  const double z = limitForRate(test, p);
  const OcResult r = exactOcKnownSigma(plan, test, z);
  ASSERT_EQ(r.error, "");
  const auto& n = plan.stageSize;
  const double first = within(scaled(meansAccepted(plan, 1, test, z), std::sqrt(double(n[0]))));
  const double second = referenceSecond(plan, test, z);
  const double third = n[2] > 0 ? referenceThird(plan, test, z) : 0.0;
  const auto& f = r.figures;
  EXPECT_NEAR(f.atStage[0], first, 1e-12);
  EXPECT_NEAR(f.atStage[1], second, 1e-10);
  EXPECT_NEAR(f.atStage[2], third, 1e-10);
  EXPECT_NEAR(f.acceptance, first + second + third, 1e-9);
  const double stages = 1.0 + (1.0 - first) + (n[2] > 0 ? 1.0 - first - second : 0.0);
  EXPECT_NEAR(f.expectedStages, stages, 1e-9);
  EXPECT_NEAR(f.expectedSampleSize, n[0] + n[1] * (1.0 - first) + n[2] * (1.0 - first - second),
              1e-7);
}

TEST(KnownSigmaTest, TwoStagesAgreeWithTheBivariateNormal) {
  const Plan plans[] = {
      makePlan({5, 5, 0}, {1.5, 1.5, 1.5}, {1.5, 1.5, 1.5}),
      makePlan({1, 1, 0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}),
      makePlan({1, 499, 0}, {2.0, 1.2, 1.0}, {1.5, 1.3, 1.0}),
      makePlan({490, 10, 0}, {2.5, 2.0, 1.0}, {2.5, 2.0, 1.0}),
      makePlan({499, 1, 0}, {2.56, 2.54, 1.0}, {2.56, 2.54, 1.0}),
      makePlan({20, 30, 0}, {2.2, 1.8, 1.0}, {1.6, 2.4, 1.0}),
      makePlan({3, 7, 0}, {10.0, 1.0, 1.0}, {10.0, 1.0, 1.0}),
      makePlan({8, 12, 0}, {1.0, 10.0, 1.0}, {1.0, 10.0, 1.0}),
  };
  for (const Plan& plan : plans) {
    for (LimitTest test : {LimitTest::Variance, LimitTest::Centering}) {
      for (double p : RATES) {
        SCOPED_TRACE(::testing::Message()
                     << "n1 " << plan.stageSize[0] << " n2 " << plan.stageSize[1] << " p " << p);
        expectAgreement(plan, test, p);
      }
    }
  }
}

TEST(KnownSigmaTest, ThreeStagesAgreeWithConditioningOnTheFirstMean) {
  const Plan plans[] = {
      makePlan({5, 5, 5}, {1.8, 1.6, 1.4}, {1.8, 1.6, 1.4}),
      makePlan({1, 1, 1}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}),
      makePlan({1, 249, 250}, {2.0, 1.5, 1.2}, {1.0, 1.7, 1.3}),
      makePlan({480, 10, 10}, {2.5, 2.3, 2.1}, {2.5, 2.3, 2.1}),
      makePlan({498, 1, 1}, {2.56, 2.55, 2.54}, {2.56, 2.55, 2.54}),
      makePlan({2, 497, 1}, {1.2, 2.0, 1.9}, {1.1, 2.0, 1.9}),
      makePlan({20, 10, 30}, {2.2, 1.4, 1.9}, {1.6, 2.4, 1.7}),
      makePlan({4, 6, 8}, {1.0, 10.0, 1.0}, {1.0, 10.0, 1.0}),
  };
  for (const Plan& plan : plans) {
    for (LimitTest test : {LimitTest::Variance, LimitTest::Centering}) {
      for (double p : RATES) {
        SCOPED_TRACE(::testing::Message() << "n " << plan.stageSize[0] << "," << plan.stageSize[1]
                                          << "," << plan.stageSize[2] << " p " << p);
        expectAgreement(plan, test, p);
      }
    }
  }
}

// ---- Identities between plans ----

TEST(KnownSigmaTest, AStageThatCannotAcceptLeavesAShorterPlan) {
  // Variance limit z = 2.5 (p = 0.0124); a stage with K's summing over 2z
  // accepts no mean.
  const double z = 2.5;
  const LimitTest v = LimitTest::Variance;
  const auto f = [&](const Plan& plan) { return exactOcKnownSigma(plan, v, z).figures; };

  // Stage 2 impossible: stage 3 is "stage 1 rejects, the mean of all
  // n1 + n2 + n3 accepts", the second stage of a plan of n1 and n2 + n3.
  const auto noSecond = f(makePlan({6, 4, 10}, {1.6, 3.0, 1.3}, {1.4, 2.5, 1.5}));
  const auto merged = f(makePlan({6, 14, 0}, {1.6, 1.3, 1.0}, {1.4, 1.5, 1.0}));
  EXPECT_EQ(noSecond.atStage[1], 0.0);
  EXPECT_GT(noSecond.atStage[2], 0.01);
  EXPECT_NEAR(noSecond.atStage[2], merged.atStage[1], 1e-12);

  // Stage 1 impossible: stages 2 and 3 are the plan that starts with all
  // n1 + n2 observations.
  const auto noFirst = f(makePlan({3, 9, 8}, {2.6, 1.5, 1.2}, {2.6, 1.6, 1.1}));
  const auto later = f(makePlan({12, 8, 0}, {1.5, 1.2, 1.0}, {1.6, 1.1, 1.0}));
  EXPECT_EQ(noFirst.atStage[0], 0.0);
  EXPECT_NEAR(noFirst.atStage[1], later.atStage[0], 1e-12);
  EXPECT_NEAR(noFirst.atStage[2], later.atStage[1], 1e-12);

  // A third stage of size 0 never accepts and its K's play no part.
  const auto two = f(makePlan({6, 4, 0}, {1.6, 1.2, 1.0}, {1.4, 1.1, 1.0}));
  const auto otherK = f(makePlan({6, 4, 0}, {1.6, 1.2, 7.0}, {1.4, 1.1, 9.0}));
  EXPECT_EQ(two.atStage[2], 0.0);
  EXPECT_EQ(two.acceptance, otherK.acceptance);
  EXPECT_NEAR(two.expectedStages, 2.0 - two.atStage[0], 1e-15);
}

TEST(KnownSigmaTest, TheDispatcherPicksTheRule) {
  // At the same K the rules with s and with sigma give clearly different
  // figures; the dispatcher must return each rule's own.
  const Plan plan = makePlan({15, 15, 0}, {2.0, 1.8, 1.0}, {2.0, 1.8, 1.0});
  const OcResult known = exactOcAtRate(plan, LimitTest::Centering, 0.01, Sigma::Known);
  const OcResult unknown = exactOcAtRate(plan, LimitTest::Centering, 0.01, Sigma::Unknown);
  ASSERT_EQ(known.error, "");
  ASSERT_EQ(unknown.error, "");
  EXPECT_EQ(known.figures.acceptance,
            exactOcKnownSigmaAtRate(plan, LimitTest::Centering, 0.01).figures.acceptance);
  EXPECT_EQ(unknown.figures.acceptance,
            exactOcAtRate(plan, LimitTest::Centering, 0.01).figures.acceptance);
  EXPECT_GT(std::fabs(known.figures.acceptance - unknown.figures.acceptance), 1e-3);
}

// ---- Errors ----

TEST(KnownSigmaTest, BadValuesGiveAnErrorNotAFigure) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Plan good = makePlan({5, 5, 5}, {2.0, 2.0, 2.0}, {2.0, 2.0, 2.0});
  struct Case {
    Plan plan;
    LimitTest test;
    double z;
  } cases[] = {
      {makePlan({0, 0, 0}, {2, 2, 2}, {2, 2, 2}), LimitTest::Variance, 2.0},
      {makePlan({5, 0, 5}, {2, 2, 2}, {2, 2, 2}), LimitTest::Variance, 2.0},
      {makePlan({300, 200, 1}, {2, 2, 2}, {2, 2, 2}), LimitTest::Variance, 2.0},
      {makePlan({5, 5, 0}, {2, 0.5, 2}, {2, 2, 2}), LimitTest::Centering, 2.0},
      {makePlan({5, 5, 5}, {2, 2, 2}, {2, 2, nan}), LimitTest::Centering, 2.0},
      {good, LimitTest::Variance, INF},
      {good, LimitTest::Centering, -INF},
      {good, LimitTest::Centering, nan},
      {good, LimitTest::Variance, 0.0},
      {good, LimitTest::Variance, -1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NE(exactOcKnownSigma(c.plan, c.test, c.z).error, "") << c.z;
  }
  for (double p : {0.0, -0.1, 0.5000001, nan, INF}) {
    EXPECT_NE(exactOcKnownSigmaAtRate(good, LimitTest::Centering, p).error, "") << p;
    EXPECT_NE(exactOcAtRate(good, LimitTest::Centering, p, Sigma::Known).error, "") << p;
  }
  // A centering limit at or below zero is a rate above one half: valid as
  // a limit, nothing accepted.
  const OcResult low = exactOcKnownSigma(good, LimitTest::Centering, -3.0);
  ASSERT_EQ(low.error, "");
  EXPECT_LT(low.figures.acceptance, 1e-20);
}

}  // namespace
}  // namespace yieldsim::exact
