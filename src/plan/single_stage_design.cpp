#include "plan/single_stage_design.h"

#include <boost/math/tools/toms748_solve.hpp>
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

double acceptance(int n, double k, LimitTest test, double p) {
  return figuresAtRate(singleStagePlan(n, k), test, p, OcPrecision::Full).acceptance;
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
    return acceptance(n, k, risks.test, risks.aql) - (1.0 - risks.alpha);
  };
  const double aqlLow = atAql(minK);
  if (aqlLow < 0.0) return std::nullopt;
  const double aqlHigh = atAql(maxK);
  const double highest =
      aqlHigh >= 0.0 ? maxK : rootOfDecreasing(atAql, minK, maxK, aqlLow, aqlHigh, true);
  // The smallest K with Pa(RQL) <= beta.
  const auto atRql = [&](double k) { return acceptance(n, k, risks.test, risks.rql) - risks.beta; };
  const double rqlHigh = atRql(maxK);
  if (rqlHigh > 0.0) return std::nullopt;
  const double rqlLow = atRql(minK);
  const double lowest =
      rqlLow <= 0.0 ? minK : rootOfDecreasing(atRql, minK, maxK, rqlLow, rqlHigh, false);
  if (lowest > highest) return std::nullopt;
  return KRange{lowest, highest};
}

std::optional<SingleStageDesign> designSingleStage(const DesignRisks& risks) {
  int high = exact::MAX_TOTAL_SIZE;
  std::optional<KRange> atHigh = singleStageKRange(high, risks);
  if (!atHigh) return std::nullopt;
  // Invariant: n = low fails (0 stands for "fails"), n = high is feasible.
  int low = 0;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    if (auto range = singleStageKRange(middle, risks)) {
      high = middle;
      atHigh = range;
    } else {
      low = middle;
    }
  }
  SingleStageDesign result;
  result.design = evaluateDesign(singleStagePlan(high, atHigh->highest), risks);
  result.lowestK = atHigh->lowest;
  result.highestK = atHigh->highest;
  return result;
}

}  // namespace yieldsim::plan
