#include "plot/exact_curve.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace yieldsim::plot {
namespace {

// Evenly spread evaluations of the first round; the rest follow the change.
constexpr int FIRST_ROUND = EXACT_EVALUATIONS_PER_CURVE / 2;
constexpr int SECOND_ROUND = EXACT_EVALUATIONS_PER_CURVE - FIRST_ROUND;

// Each stretch between first-round samples counts the cube root of its change
// of acceptance and of stages (over the at most two stages a plan can add):
// the steep middle of a curve gets most of the second round, and the knees on
// either side, where a cubic bends most, their share too. A little of its
// width keeps a nearly flat curve from leaving stretches bare.
constexpr double CHANGE_POWER = 1.0 / 3.0;
constexpr double WIDTH_SHARE = 0.05;

std::vector<double> acceptanceOf(const std::vector<exact::OcFigures>& figures) {
  std::vector<double> values;
  for (const exact::OcFigures& f : figures) values.push_back(f.acceptance);
  return values;
}

std::vector<double> stagesOf(const std::vector<exact::OcFigures>& figures) {
  std::vector<double> values;
  for (const exact::OcFigures& f : figures) values.push_back(f.expectedStages);
  return values;
}

// Second-round rates for one curve: equal shares of the first round's change.
std::vector<double> placeByChange(const std::vector<double>& log10P,
                                  const std::vector<exact::OcFigures>& figures) {
  const std::size_t stretches = log10P.size() - 1;
  const double width = log10P.back() - log10P.front();
  std::vector<double> weight(stretches);
  double total = 0.0;
  for (std::size_t i = 0; i < stretches; ++i) {
    const double accepted = std::fabs(figures[i + 1].acceptance - figures[i].acceptance);
    const double stages =
        0.5 * std::fabs(figures[i + 1].expectedStages - figures[i].expectedStages);
    weight[i] = std::pow(accepted, CHANGE_POWER) + std::pow(stages, CHANGE_POWER) +
                WIDTH_SHARE * (log10P[i + 1] - log10P[i]) / width;
    total += weight[i];
  }
  std::vector<double> placed;
  std::size_t i = 0;
  double before = 0.0;  // the weight of the stretches left of stretch i
  for (int j = 0; j < SECOND_ROUND; ++j) {
    const double target = (j + 0.5) / SECOND_ROUND * total;
    while (i + 1 < stretches && before + weight[i] <= target) before += weight[i++];
    const double within = std::clamp((target - before) / weight[i], 0.0, 1.0);
    placed.push_back(log10P[i] + within * (log10P[i + 1] - log10P[i]));
  }
  return placed;
}

using PlanKey =
    std::tuple<std::array<int, 3>, std::array<double, 3>, std::array<double, 3>, exact::LimitTest>;

PlanKey keyOf(const CurveRequest& request) {
  return {request.plan.stageSize, request.plan.lowerK, request.plan.upperK, request.test};
}

struct Evaluations {
  std::vector<std::vector<exact::OcFigures>> figures;  // per request, per rate; empty on error
  std::string error;                                   // "" on success, else the engine's first
};

// Every request evaluated at its rates.
Evaluations evaluate(const std::vector<CurveRequest>& requests,
                     const std::vector<std::vector<double>>& log10P, exact::OcPrecision precision,
                     const OcEvaluator& evaluator) {
  std::vector<OcQuery> queries;
  for (std::size_t c = 0; c < requests.size(); ++c) {
    for (const double logP : log10P[c]) {
      const double z = exact::limitForRate(requests[c].test, std::pow(10.0, logP));
      queries.push_back({requests[c].plan, requests[c].test, z, precision});
    }
  }
  const std::vector<exact::OcResult> results = evaluator(queries);
  std::size_t q = 0;
  Evaluations evaluations;
  evaluations.figures.assign(requests.size(), {});
  for (std::size_t c = 0; c < requests.size(); ++c) {
    for (std::size_t k = 0; k < log10P[c].size(); ++k, ++q) {
      if (!results[q].error.empty()) return {{}, results[q].error};
      evaluations.figures[c].push_back(results[q].figures);
    }
  }
  return evaluations;
}

}  // namespace

ExactCurve::ExactCurve(std::vector<double> log10P, const std::vector<exact::OcFigures>& figures)
    : log10P_(std::move(log10P)),
      acceptance_(log10P_, acceptanceOf(figures)),
      stages_(log10P_, stagesOf(figures)) {}

CurveSet exactCurves(const std::vector<CurveRequest>& requests, double log10Low, double log10High,
                     exact::OcPrecision precision, const OcEvaluator& evaluator) {
  // Passes that share a plan share its curves, the one costly part.
  std::map<PlanKey, std::size_t> index;
  std::vector<CurveRequest> distinct;
  std::vector<std::size_t> curveOf;
  for (const CurveRequest& request : requests) {
    const auto [found, added] = index.try_emplace(keyOf(request), distinct.size());
    if (added) distinct.push_back(request);
    curveOf.push_back(found->second);
  }

  std::vector<double> even;
  for (int k = 0; k < FIRST_ROUND; ++k) {
    even.push_back(log10Low + (log10High - log10Low) * k / (FIRST_ROUND - 1));
  }
  std::vector<std::vector<double>> rates(distinct.size(), even);
  const Evaluations firstRound = evaluate(distinct, rates, precision, evaluator);
  if (!firstRound.error.empty()) return {{}, firstRound.error};
  const auto& first = firstRound.figures;

  std::vector<std::vector<double>> more;
  for (std::size_t c = 0; c < distinct.size(); ++c) more.push_back(placeByChange(even, first[c]));
  const Evaluations secondRound = evaluate(distinct, more, precision, evaluator);
  if (!secondRound.error.empty()) return {{}, secondRound.error};
  const auto& second = secondRound.figures;

  std::vector<ExactCurve> curves;
  for (std::size_t c = 0; c < distinct.size(); ++c) {
    std::vector<std::pair<double, exact::OcFigures>> samples;
    for (std::size_t k = 0; k < even.size(); ++k) samples.emplace_back(even[k], first[c][k]);
    for (std::size_t k = 0; k < more[c].size(); ++k) samples.emplace_back(more[c][k], second[c][k]);
    std::sort(samples.begin(), samples.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Two placed rates can coincide where one stretch holds all the change;
    // the interpolation needs each rate once.
    std::vector<double> logP;
    std::vector<exact::OcFigures> figures;
    for (const auto& [x, f] : samples) {
      if (!logP.empty() && x <= logP.back()) continue;
      logP.push_back(x);
      figures.push_back(f);
    }
    curves.emplace_back(std::move(logP), figures);
  }
  CurveSet set;
  for (const std::size_t c : curveOf) set.curves.push_back(curves[c]);
  return set;
}

}  // namespace yieldsim::plot
