#include "core/single_stage_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>

#include "exact/operating_characteristic.h"

namespace yieldsim::core {
namespace {

using exact::LimitTest;

// The centering test accepts when mean + k s <= z, that is when
// T = sqrt(n) (z - mean) / s >= sqrt(n) k; sqrt(n) (z - mean) is normal with
// mean sqrt(n) z and variance 1, and independent of s, so T is noncentral t
// with n - 1 degrees of freedom and noncentrality sqrt(n) z.
double noncentralTAcceptance(int n, double k, double p) {
  const double z = boost::math::quantile(boost::math::complement(boost::math::normal(), p));
  const boost::math::non_central_t t(n - 1, std::sqrt(static_cast<double>(n)) * z);
  return boost::math::cdf(boost::math::complement(t, std::sqrt(static_cast<double>(n)) * k));
}

// The k in [1, 10] with acceptance exactly `target` at p by the noncentral t,
// or 10 when even 10 accepts more.
double noncentralTK(int n, double p, double target) {
  const auto f = [&](double k) { return noncentralTAcceptance(n, k, p) - target; };
  if (f(exact::MAX_K) >= 0.0) return exact::MAX_K;
  if (f(exact::MIN_K) < 0.0) return exact::MIN_K;
  boost::math::tools::eps_tolerance<double> tolerance(40);
  std::uintmax_t iterations = 100;
  const auto [a, b] =
      boost::math::tools::bisect(f, exact::MIN_K, exact::MAX_K, tolerance, iterations);
  return 0.5 * (a + b);
}

const DesignRisks CENTERING_CASES[] = {
    {LimitTest::Centering, 0.01, 0.05, 0.10, 0.10}, {LimitTest::Centering, 0.005, 0.05, 0.05, 0.10},
    {LimitTest::Centering, 0.02, 0.10, 0.08, 0.05}, {LimitTest::Centering, 0.001, 0.05, 0.01, 0.10},
    {LimitTest::Centering, 0.05, 0.01, 0.25, 0.01},
};

std::string describe(const DesignRisks& r) {
  return std::to_string(r.aql) + "/" + std::to_string(r.alpha) + " " + std::to_string(r.rql) + "/" +
         std::to_string(r.beta);
}

TEST(SingleStageDesignTest, CenteringDesignsAgreeWithTheNoncentralT) {
  for (const DesignRisks& r : CENTERING_CASES) {
    SCOPED_TRACE(describe(r));
    const auto design = designSingleStage(r);
    ASSERT_TRUE(design.has_value());
    const int n = design->design.plan.stageSize[0];
    const double k = design->design.plan.upperK[0];
    ASSERT_GE(n, 2);
    // The k of the design is the largest of four decimals with 1 - alpha at
    // the AQL, by the margin, and meets beta.
    const double margin = 1e-7;
    const double root = noncentralTK(n, r.aql, 1.0 - r.alpha + margin);
    EXPECT_LE(k, root + 1e-9);
    EXPECT_GT(k, root - 1e-4 - 1e-9);
    EXPECT_EQ(k, std::floor(k * 1e4 + 0.5) / 1e4);
    EXPECT_GE(noncentralTAcceptance(n, k, r.aql), 1.0 - r.alpha + margin - 1e-9);
    EXPECT_LE(noncentralTAcceptance(n, k, r.rql), r.beta - margin + 1e-9);
    // The low end of the k range is the least of four decimals that meets
    // the RQL risk by the margin.
    EXPECT_LE(noncentralTAcceptance(n, design->lowestK, r.rql), r.beta - margin + 1e-9);
    EXPECT_GT(noncentralTAcceptance(n, design->lowestK - 1e-4, r.rql), r.beta - margin - 1e-9);
    EXPECT_LE(design->lowestK, design->highestK);
    // With one observation fewer, the largest k of four decimals meeting the
    // AQL risk is too lenient at the RQL: n is minimal.
    const double kFewer =
        std::floor(noncentralTK(n - 1, r.aql, 1.0 - r.alpha + margin) * 1e4) / 1e4;
    EXPECT_GT(noncentralTAcceptance(n - 1, kFewer, r.rql), r.beta - margin);
    EXPECT_FALSE(singleStageKRange(n - 1, r).has_value());
    // The reported figures are the exact engine's.
    EXPECT_NEAR(design->design.paAql, noncentralTAcceptance(n, k, r.aql), 1e-7);
    EXPECT_EQ(design->design.asnAql, n);
  }
}

// The variance test has no closed form; the engine's own figures (held to a
// second method by its accuracy tests) check it.
TEST(SingleStageDesignTest, VarianceDesignsMeetTheRisksWithTheLeastN) {
  const DesignRisks cases[] = {
      {LimitTest::Variance, 0.01, 0.05, 0.10, 0.10},
      {LimitTest::Variance, 0.002, 0.10, 0.03, 0.05},
  };
  for (const DesignRisks& r : cases) {
    SCOPED_TRACE(describe(r));
    const auto design = designSingleStage(r);
    ASSERT_TRUE(design.has_value());
    const int n = design->design.plan.stageSize[0];
    const double k = design->design.plan.upperK[0];
    const double zAql = exact::limitForRate(LimitTest::Variance, r.aql);
    const double zRql = exact::limitForRate(LimitTest::Variance, r.rql);
    exact::Plan plan;
    plan.stageSize = {n, 0, 0};
    plan.lowerK = {k, k, k};
    plan.upperK = {k, k, k};
    const double atAql = exact::exactOc(plan, LimitTest::Variance, zAql).figures.acceptance;
    EXPECT_GE(atAql, 1.0 - r.alpha + 1e-7);
    EXPECT_LE(exact::exactOc(plan, LimitTest::Variance, zRql).figures.acceptance, r.beta - 1e-7);
    // One step of the fourth decimal up misses the AQL risk.
    plan.lowerK = plan.upperK = {k + 1e-4, k + 1e-4, k + 1e-4};
    EXPECT_LT(exact::exactOc(plan, LimitTest::Variance, zAql).figures.acceptance,
              1.0 - r.alpha + 1e-7);
    EXPECT_FALSE(singleStageKRange(n - 1, r).has_value());
  }
}

// With the known sigma one stage accepts when the mean lies in k - z .. z - k
// (V) or below z - k (C), the mean N(0, 1/n): Pa = 2 Phi(sqrt(n) (z - k)) - 1
// or Phi(sqrt(n) (z - k)). So the largest k meeting the AQL risk is
// z_AQL - u_AQL / sqrt(n) and the smallest meeting the RQL risk
// z_RQL - u_RQL / sqrt(n), u the value of sqrt(n) (z - k) that gives 1 - alpha
// and beta; the design is the least n where the first, held to 10, is not
// below the second, held to 1.
TEST(SingleStageDesignTest, KnownSigmaDesignsAgreeWithTheNormalClosedForms) {
  const struct {
    DesignRisks risks;
    bool kLimitBinds;  // the least n is then above the unconstrained one
  } cases[] = {
      {{LimitTest::Centering, 0.01, 0.05, 0.10, 0.10}, false},
      {{LimitTest::Centering, 0.001, 0.05, 0.01, 0.10}, false},
      {{LimitTest::Centering, 0.02, 0.10, 0.08, 0.05}, false},
      {{LimitTest::Centering, 0.10, 0.05, 0.30, 0.10}, true},
      {{LimitTest::Variance, 0.01, 0.05, 0.10, 0.10}, false},
      {{LimitTest::Variance, 0.002, 0.10, 0.03, 0.05}, false},
      {{LimitTest::Variance, 0.005, 0.01, 0.02, 0.01}, false},
  };
  const boost::math::normal standard;
  const auto phi = [&](double x) { return boost::math::cdf(standard, x); };
  const auto quantile = [&](double q) { return boost::math::quantile(standard, q); };
  for (const auto& c : cases) {
    DesignRisks r = c.risks;
    r.sigma = exact::Sigma::Known;
    SCOPED_TRACE(describe(r) + (r.test == LimitTest::Variance ? " V" : " C"));
    const bool variance = r.test == LimitTest::Variance;
    const double zAql = quantile(1.0 - (variance ? r.aql / 2.0 : r.aql));
    const double zRql = quantile(1.0 - (variance ? r.rql / 2.0 : r.rql));
    const double uAql = quantile(variance ? 1.0 - r.alpha / 2.0 : 1.0 - r.alpha);
    const double uRql = quantile(variance ? (1.0 + r.beta) / 2.0 : r.beta);
    const auto pa = [&](int n, double k, double z) {
      const double x = std::sqrt(double(n)) * (z - k);
      return variance ? std::max(0.0, 2.0 * phi(x) - 1.0) : phi(x);
    };
    const auto highest = [&](int n) { return std::min(10.0, zAql - uAql / std::sqrt(double(n))); };
    const auto lowest = [&](int n) { return std::max(1.0, zRql - uRql / std::sqrt(double(n))); };
    // On the K's of four decimals.
    const auto down = [](double k) { return std::floor(k * 1e4) / 1e4; };
    const auto up = [](double k) { return std::ceil(k * 1e4) / 1e4; };
    int expectedN = 1;
    while (up(lowest(expectedN)) > down(highest(expectedN))) ++expectedN;
    const int unconstrained =
        static_cast<int>(std::ceil(std::pow((uAql - uRql) / (zAql - zRql), 2.0)));
    EXPECT_EQ(expectedN > unconstrained, c.kLimitBinds) << expectedN << " " << unconstrained;

    const auto design = designSingleStage(r);
    ASSERT_TRUE(design.has_value());
    const int n = design->design.plan.stageSize[0];
    const double k = design->design.plan.upperK[0];
    EXPECT_EQ(n, expectedN);
    EXPECT_EQ(k, down(highest(n)));
    EXPECT_NEAR(design->design.paAql, pa(n, k, zAql), 1e-10);
    EXPECT_GE(design->design.paAql, 1.0 - r.alpha);
    EXPECT_NEAR(design->design.paRql, pa(n, k, zRql), 1e-10);
    EXPECT_LE(design->design.paRql, r.beta);
    EXPECT_EQ(design->lowestK, up(lowest(n)));
    EXPECT_EQ(design->highestK, k);
    // Far fewer observations than the same risks need with s.
    const auto withS = designSingleStage(c.risks);
    ASSERT_TRUE(withS.has_value());
    EXPECT_LT(n, withS->design.plan.stageSize[0]);
  }
}

// The feasible n need not be an interval: where K = 1.0 binds, or with one
// observation (s = 0, K plays no part), a small n meets both risks though
// larger ones do not. The least n is found all the same.
TEST(SingleStageDesignTest, TheLeastNWhereTheFeasibleNAreNoInterval) {
  const struct {
    DesignRisks risks;
    int n;
  } cases[] = {
      // Pa 0.538 and 0.287 with n = 2, K = 1; from some n on K = 1 rejects
      // too much at the AQL.
      {{LimitTest::Centering, 0.2, 0.5, 0.4, 0.3}, 2},
      // One observation accepts 0.99 and 0.5 whatever K.
      {{LimitTest::Centering, 0.01, 0.05, 0.5, 0.55}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.risks));
    const auto design = designSingleStage(c.risks);
    ASSERT_TRUE(design.has_value());
    EXPECT_EQ(design->design.plan.stageSize[0], c.n);
    EXPECT_TRUE(meetsRisks(design->design, c.risks));
    for (int n = 1; n < c.n; ++n) EXPECT_FALSE(singleStageKRange(n, c.risks).has_value()) << n;
  }
  // Feasibility is lost and not regained: by n = 60 K = 1 rejects too much.
  EXPECT_FALSE(singleStageKRange(60, cases[0].risks).has_value());
}

TEST(SingleStageDesignTest, RisksNoPlanCanMeetGiveNothing) {
  // Rates this close need thousands of observations.
  EXPECT_FALSE(designSingleStage({LimitTest::Centering, 0.01, 0.01, 0.011, 0.01}).has_value());
  // A K of at least 1 rejects too much at a rate this high.
  EXPECT_FALSE(designSingleStage({LimitTest::Centering, 0.3, 0.05, 0.5, 0.10}).has_value());
}

}  // namespace
}  // namespace yieldsim::core
