#include "exact/known_sigma.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "exact/accepted_means.h"
#include "exact/quadrature.h"
#include "exact/sampling_laws.h"

namespace yieldsim::exact {
namespace {

// The cumulative means a stage accepts.
AcceptedMeans acceptedMeans(const Plan& plan, int stage, LimitTest test, double z) {
  AcceptedMeans means;
  means.upper = z - plan.upperK[stage - 1];
  if (test == LimitTest::Variance) means.lower = plan.lowerK[stage - 1] - z;
  return means;
}

struct LaterStages {
  double second = 0.0;  // P(stage 1 rejects, stage 2 accepts)
  double third = 0.0;   // P(stages 1 and 2 reject, stage 3 accepts)
};

// Stages 2 and 3 as integrals over the stage-2 mean m2 ~ N(0, 1/c2). Given
// m2, the stage-1 mean is N(m2, n2 / (n1 c2)) and the stage-3 mean is
// N(c2 m2 / c3, n3 / c3^2), independently of each other.
LaterStages laterStages(const Plan& plan, LimitTest test, double z) {
  const auto& n = plan.stageSize;
  const int stages = stagesInPlan(plan);
  const AcceptedMeans first = acceptedMeans(plan, 1, test, z);
  const AcceptedMeans second = acceptedMeans(plan, 2, test, z);
  const double c2 = cumulativeSize(plan, 2);
  const double firstGivenSd = std::sqrt(n[1] / (n[0] * c2));
  // Wider than meanRange: these integrals are cheap, and held to 1e-12.
  const double high = 8.6 / std::sqrt(c2);
  const double low = -high;
  const double widest = 2.0 / std::sqrt(c2);
  const QuadratureRule rule{1e-12, 12, 1.0};

  std::vector<double> cuts;
  addStepCuts(cuts, first, 1.0, firstGivenSd);
  auto firstRejects = [&](double m2) {
    return meanDensity(m2, static_cast<int>(c2)) * probabilityOutside(first, m2, firstGivenSd);
  };

  LaterStages result;
  if (!second.empty()) {
    result.second = integratePieces(firstRejects, std::max(low, second.lower),
                                    std::min(high, second.upper), cuts, widest, rule);
  }
  if (stages < 3) return result;

  const AcceptedMeans third = acceptedMeans(plan, 3, test, z);
  if (third.empty()) return result;
  const double c3 = cumulativeSize(plan, 3);
  const double thirdSd = std::sqrt(static_cast<double>(n[2])) / c3;
  addStepCuts(cuts, third, c3 / c2, thirdSd * c3 / c2);
  auto thirdAccepts = [&](double m2) {
    return firstRejects(m2) * probabilityWithin(third, c2 * m2 / c3, thirdSd);
  };
  if (second.empty()) {
    result.third = integratePieces(thirdAccepts, low, high, cuts, widest, rule);
  } else {
    result.third =
        integratePieces(thirdAccepts, low, std::min(high, second.lower), cuts, widest, rule) +
        integratePieces(thirdAccepts, std::max(low, second.upper), high, cuts, widest, rule);
  }
  return result;
}

}  // namespace

OcResult exactOcKnownSigma(const Plan& plan, LimitTest test, double z) {
  OcResult result;
  result.error = ocInputError(plan, test, z);
  if (!result.error.empty()) return result;
  const auto& n = plan.stageSize;
  std::array<double, 3> atStage{
      probabilityWithin(acceptedMeans(plan, 1, test, z), 0.0, 1.0 / std::sqrt(double(n[0]))), 0.0,
      0.0};
  if (stagesInPlan(plan) >= 2) {
    const LaterStages later = laterStages(plan, test, z);
    atStage[1] = later.second;
    atStage[2] = later.third;
  }
  result.figures = figuresFromStages(plan, atStage);
  return result;
}

OcResult exactOcKnownSigmaAtRate(const Plan& plan, LimitTest test, double p) {
  OcResult result;
  result.error = rateError(p);
  if (!result.error.empty()) return result;
  return exactOcKnownSigma(plan, test, limitForRate(test, p));
}

OcResult exactOcAtRate(const Plan& plan, LimitTest test, double p, Sigma sigma,
                       OcPrecision precision) {
  if (sigma == Sigma::Known) return exactOcKnownSigmaAtRate(plan, test, p);
  return exactOcAtRate(plan, test, p, precision);
}

OcResult exactOcAtRate(const OcTables& tables, const Plan& plan, LimitTest test, double p,
                       Sigma sigma, OcPrecision precision) {
  if (sigma == Sigma::Known) return exactOcKnownSigmaAtRate(plan, test, p);
  return exactOcAtRate(tables, plan, test, p, precision);
}

}  // namespace yieldsim::exact
