#include "exact/interval_known_sigma.h"

#include <algorithm>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <cstdint>
#include <vector>

#include "exact/fraction_estimate.h"
#include "exact/quadrature.h"
#include "exact/sampling_laws.h"

namespace yieldsim::exact {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// The mean's distance from the middle of the limits, 0..half, at which the
// sum of the estimates reaches m: Phi(-(half - w) g) + Phi(-(half + w) g) = m,
// rising in w. Negative when even the middle's sum is above m.
double sumReach(double half, double g, double m) {
  const auto excess = [&](double w) {
    return normalCdf(-(half - w) * g) + normalCdf(-(half + w) * g) - m;
  };
  const double atMiddle = excess(0.0);
  if (atMiddle > 0.0) return -1.0;
  if (atMiddle == 0.0) return 0.0;
  const double atLimit = excess(half);
  std::uintmax_t iterations = 200;
  const auto bracket =
      boost::math::tools::toms748_solve(excess, 0.0, half, atMiddle, atLimit,
                                        boost::math::tools::eps_tolerance<double>(52), iterations);
  return 0.5 * (bracket.first + bracket.second);
}

}  // namespace

AcceptedMeans kMethodMeans(double lower, double upper, double lowerK, double upperK) {
  return {lower + lowerK, upper - upperK};
}

AcceptedMeans mMethodMeans(int count, double lower, double upper,
                           const StageFractionLimits& limits) {
  if (count == 1) return {lower, upper};  // the value itself within the limits
  // One limit's estimate at most m where the mean is at least k from it.
  const auto k = [&](double m) { return kForM(m, count, Sigma::Known).value; };
  const double lowerM = limits.separate ? limits.lower : limits.total;
  const double upperM = limits.separate ? limits.upper : limits.total;
  AcceptedMeans means{lower + k(lowerM), upper - k(upperM)};
  if (std::isinf(lower) || std::isinf(upper)) return means;
  const double half = 0.5 * (upper - lower);
  const double middle = 0.5 * (lower + upper);
  const double reach = sumReach(half, std::sqrt(count / (count - 1.0)), limits.sumLimit());
  if (reach < 0.0) return {INFINITE, -INFINITE};
  means.lower = std::max(means.lower, middle - reach);
  means.upper = std::min(means.upper, middle + reach);
  return means;
}

OcFigures intervalOcKnownSigma(const std::array<int, 3>& stageSize,
                               const std::array<AcceptedMeans, 3>& accepted) {
  Plan plan;
  plan.stageSize = stageSize;
  const auto& n = stageSize;
  const int stages = stagesInPlan(plan);
  std::array<double, 3> atStage{
      probabilityWithin(accepted[0], 0.0, 1.0 / std::sqrt(static_cast<double>(n[0]))), 0.0, 0.0};
  if (stages >= 2) {
    // Given the stage-2 mean m2 ~ N(0, 1/c2), the stage-1 mean is
    // N(m2, n2 / (n1 c2)) and the stage-3 mean N(c2 m2 / c3, n3 / c3^2),
    // independently (eq. (26)).
    const double c2 = cumulativeSize(plan, 2);
    const double firstGivenSd = std::sqrt(n[1] / (n[0] * c2));
    const double high = 8.6 / std::sqrt(c2);
    const double low = -high;
    const double widest = 2.0 / std::sqrt(c2);
    const QuadratureRule rule{1e-12, 12, 1.0};
    std::vector<double> cuts;
    addStepCuts(cuts, accepted[0], 1.0, firstGivenSd);
    const auto firstRejects = [&](double m2) {
      return meanDensity(m2, static_cast<int>(c2)) *
             probabilityOutside(accepted[0], m2, firstGivenSd);
    };
    const AcceptedMeans& second = accepted[1];
    if (!second.empty()) {
      atStage[1] = integratePieces(firstRejects, std::max(low, second.lower),
                                   std::min(high, second.upper), cuts, widest, rule);
    }
    if (stages == 3 && !accepted[2].empty()) {
      const double c3 = cumulativeSize(plan, 3);
      const double thirdSd = std::sqrt(static_cast<double>(n[2])) / c3;
      addStepCuts(cuts, accepted[2], c3 / c2, thirdSd * c3 / c2);
      const auto thirdAccepts = [&](double m2) {
        return firstRejects(m2) * probabilityWithin(accepted[2], c2 * m2 / c3, thirdSd);
      };
      if (second.empty()) {
        atStage[2] = integratePieces(thirdAccepts, low, high, cuts, widest, rule);
      } else {
        atStage[2] =
            integratePieces(thirdAccepts, low, std::min(high, second.lower), cuts, widest, rule) +
            integratePieces(thirdAccepts, std::max(low, second.upper), high, cuts, widest, rule);
      }
    }
  }
  return figuresFromStages(plan, atStage);
}

}  // namespace yieldsim::exact
