#include "plan/single_stage_design.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>

namespace yieldsim::plan {
namespace {

using exact::LimitTest;
using exact::OcPrecision;
using exact::Plan;

Plan singleStagePlan(int n, double k) {
  Plan plan;
  plan.stageSize = {n, 0, 0};
  plan.lowerK = {k, k, k};
  plan.upperK = {k, k, k};
  return plan;
}

double acceptance(int n, double k, const DesignRisks& risks, double p) {
  return figuresAtRate(singleStagePlan(n, k), risks.test, p, risks.sigma, OcPrecision::Full)
      .acceptance;
}

// The point nearest the root of the decreasing f on [low, high], where
// fLow = f(low) > 0 > fHigh = f(high), on the side where f >= 0 (nonNegative)
// or f <= 0; the solver's bracket is checked, not trusted.
template <class F>
double rootOfDecreasing(const F& f, double low, double high, double fLow, double fHigh,
                        bool nonNegative) {
  std::uintmax_t iterations = 60;
  const auto [a, b] = boost::math::tools::toms748_solve(
      f, low, high, fLow, fHigh, boost::math::tools::eps_tolerance<double>(45), iterations);
  const double fa = f(a);
  if (nonNegative) return fa >= 0.0 ? a : low;
  return fa <= 0.0 ? a : b;
}

}  // namespace

std::optional<KRange> singleStageKRange(int n, const DesignRisks& risks) {
  const double minK = exact::MIN_K;
  const double maxK = exact::MAX_K;
  // The largest K with Pa(AQL) >= 1 - alpha.
  const auto atAql = [&](double k) {
    return acceptance(n, k, risks, risks.aql) - (1.0 - risks.alpha);
  };
  const double aqlLow = atAql(minK);
  if (aqlLow < 0.0) return std::nullopt;
  const double aqlHigh = atAql(maxK);
  const double highest =
      aqlHigh >= 0.0 ? maxK : rootOfDecreasing(atAql, minK, maxK, aqlLow, aqlHigh, true);
  // The smallest K with Pa(RQL) <= beta.
  const auto atRql = [&](double k) { return acceptance(n, k, risks, risks.rql) - risks.beta; };
  const double rqlHigh = atRql(maxK);
  if (rqlHigh > 0.0) return std::nullopt;
  const double rqlLow = atRql(minK);
  const double lowest =
      rqlLow <= 0.0 ? minK : rootOfDecreasing(atRql, minK, maxK, rqlLow, rqlHigh, false);
  if (lowest > highest) return std::nullopt;
  return KRange{lowest, highest};
}

namespace {

// The largest K in the limits meeting the AQL risk with n observations, if it
// also meets the RQL risk: n is then feasible. One root and one evaluation.
std::optional<double> feasibleK(int n, const DesignRisks& risks) {
  const auto atAql = [&](double k) {
    return acceptance(n, k, risks, risks.aql) - (1.0 - risks.alpha);
  };
  const double aqlLow = atAql(exact::MIN_K);
  if (aqlLow < 0.0) return std::nullopt;
  const double aqlHigh = atAql(exact::MAX_K);
  const double k = aqlHigh >= 0.0
                       ? exact::MAX_K
                       : rootOfDecreasing(atAql, exact::MIN_K, exact::MAX_K, aqlLow, aqlHigh, true);
  if (acceptance(n, k, risks, risks.rql) > risks.beta) return std::nullopt;
  return k;
}

// A starting bracket for the search, which checks it. With s, the usual
// large-sample estimate (1 + k^2 / 2) ((z_alpha + z_beta) / (z_AQL - z_RQL))^2
// with k between the two limits. With the known sigma one stage accepts with
// Phi(sqrt(n) (z - k)) (C) or 2 Phi(sqrt(n) (z - k)) - 1 (V); with u_AQL and
// u_RQL the values of sqrt(n) (z - k) that give 1 - alpha and beta,
// ((u_AQL - u_RQL) / (z_AQL - z_RQL))^2 is the exact least n unless a K
// limit binds.
int approximateN(const DesignRisks& r) {
  const boost::math::normal standard;
  const auto upper = [&](double tail) {
    return boost::math::quantile(boost::math::complement(standard, tail));
  };
  const double zAql = exact::limitForRate(r.test, r.aql);
  const double zRql = exact::limitForRate(r.test, r.rql);
  double n = 0.0;
  if (r.sigma == exact::Sigma::Known) {
    const bool variance = r.test == LimitTest::Variance;
    const double uAql = variance ? upper(0.5 * r.alpha) : upper(r.alpha);
    const double uRql = variance ? upper(0.5 * (1.0 - r.beta)) : -upper(r.beta);
    n = std::pow((uAql - uRql) / (zAql - zRql), 2.0);
  } else {
    const double za = upper(r.alpha);
    const double zb = upper(r.beta);
    const double k = (zRql * za + zAql * zb) / (za + zb);
    n = (1.0 + 0.5 * k * k) * std::pow((za + zb) / (zAql - zRql), 2.0);
  }
  return static_cast<int>(std::clamp(std::ceil(n), 1.0, double{exact::MAX_TOTAL_SIZE}));
}

}  // namespace

std::optional<SingleStageDesign> designSingleStage(const DesignRisks& risks) {
  // A bracket from the estimate, widened until n = low fails (0 stands for
  // "fails") and n = high is feasible; then bisection.
  const int estimate = approximateN(risks);
  int high = std::min(exact::MAX_TOTAL_SIZE, estimate + estimate / 4 + 1);
  std::optional<double> atHigh = feasibleK(high, risks);
  while (!atHigh && high < exact::MAX_TOTAL_SIZE) {
    high = std::min(exact::MAX_TOTAL_SIZE, 2 * high);
    atHigh = feasibleK(high, risks);
  }
  if (!atHigh) return std::nullopt;
  int low = std::min(high - 1, estimate - estimate / 4 - 1);
  while (low > 0) {
    if (const auto k = feasibleK(low, risks)) {
      high = low;
      atHigh = k;
      low = low / 2;
    } else {
      break;
    }
  }
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    if (const auto k = feasibleK(middle, risks)) {
      high = middle;
      atHigh = k;
    } else {
      low = middle;
    }
  }
  const std::optional<KRange> range = singleStageKRange(high, risks);
  SingleStageDesign result;
  result.design = evaluateDesign(singleStagePlan(high, *atHigh), risks);
  result.lowestK = range ? range->lowest : *atHigh;
  result.highestK = range ? range->highest : *atHigh;
  return result;
}

}  // namespace yieldsim::plan
