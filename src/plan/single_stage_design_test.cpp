#include "plan/single_stage_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>

#include "exact/operating_characteristic.h"

namespace yieldsim::plan {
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
    // The k of the design gives exactly 1 - alpha at the AQL and meets beta.
    EXPECT_NEAR(noncentralTAcceptance(n, k, r.aql), 1.0 - r.alpha, 1e-7);
    EXPECT_NEAR(noncentralTK(n, r.aql, 1.0 - r.alpha), k, 1e-6);
    EXPECT_LE(noncentralTAcceptance(n, k, r.rql), r.beta + 1e-9);
    // The low end of the k range is where the RQL risk binds.
    EXPECT_NEAR(noncentralTAcceptance(n, design->lowestK, r.rql), r.beta, 1e-7);
    EXPECT_LE(design->lowestK, design->highestK);
    // With one observation fewer, the k meeting the AQL risk is too lenient
    // at the RQL: n is minimal.
    const double kFewer = noncentralTK(n - 1, r.aql, 1.0 - r.alpha);
    EXPECT_GT(noncentralTAcceptance(n - 1, kFewer, r.rql), r.beta);
    EXPECT_FALSE(singleStageKRange(n - 1, r).has_value());
    // The reported figures are the exact engine's.
    EXPECT_NEAR(design->design.paAql, 1.0 - r.alpha, 1e-7);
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
    EXPECT_NEAR(exact::exactOc(plan, LimitTest::Variance, zAql).figures.acceptance, 1.0 - r.alpha,
                1e-7);
    EXPECT_LE(exact::exactOc(plan, LimitTest::Variance, zRql).figures.acceptance, r.beta + 1e-9);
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
    int expectedN = 1;
    while (lowest(expectedN) > highest(expectedN)) ++expectedN;
    const int unconstrained =
        static_cast<int>(std::ceil(std::pow((uAql - uRql) / (zAql - zRql), 2.0)));
    EXPECT_EQ(expectedN > unconstrained, c.kLimitBinds) << expectedN << " " << unconstrained;

    const auto design = designSingleStage(r);
    ASSERT_TRUE(design.has_value());
    const int n = design->design.plan.stageSize[0];
    const double k = design->design.plan.upperK[0];
    EXPECT_EQ(n, expectedN);
    EXPECT_NEAR(k, highest(n), 1e-9);
    EXPECT_NEAR(design->design.paAql, pa(n, k, zAql), 1e-10);
    EXPECT_NEAR(design->design.paAql, 1.0 - r.alpha, 1e-9);
    EXPECT_NEAR(design->design.paRql, pa(n, k, zRql), 1e-10);
    EXPECT_LE(design->design.paRql, r.beta);
    EXPECT_NEAR(design->lowestK, lowest(n), 1e-9);
    EXPECT_NEAR(design->highestK, highest(n), 1e-9);
    // Far fewer observations than the same risks need with s.
    const auto withS = designSingleStage(c.risks);
    ASSERT_TRUE(withS.has_value());
    EXPECT_LT(n, withS->design.plan.stageSize[0]);
  }
}

TEST(SingleStageDesignTest, RisksNoPlanCanMeetGiveNothing) {
  // Rates this close need thousands of observations.
  EXPECT_FALSE(designSingleStage({LimitTest::Centering, 0.01, 0.01, 0.011, 0.01}).has_value());
  // A K of at least 1 rejects too much at a rate this high.
  EXPECT_FALSE(designSingleStage({LimitTest::Centering, 0.3, 0.05, 0.5, 0.10}).has_value());
}

}  // namespace
}  // namespace yieldsim::plan
