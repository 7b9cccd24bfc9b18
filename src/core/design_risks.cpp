/*
 * Judges whether a design's risks can be asked for and whether a plan delivers them. risksError
 * screens the request, evaluateDesign gets a plan's exact figures at the AQL and RQL through
 * figuresAtRate, and meetsRisks compares them with the risks, less the margin from riskMargin.
 * leastRisk builds on the same margin, so the two change together. The functions share no mutable
 * state.
 */
#include "core/design_risks.h"

#include <cmath>
#include <stdexcept>

namespace yieldsim::core {

FieldError risksError(const DesignRisks& r) {
  const auto rate = [](double p) -> std::string {
    // The range is tested in the positive and then negated so that NaN, which fails every
    // comparison, is refused too.
    if (!(p > 0.0 && p <= 0.5)) return "the rate must lie in (0, 0.5]";
    if (p < exact::MIN_RATE) return "the rate is below 1e-300, the least taken";
    return "";
  };
  const auto risk = [](double a) { return a > 0.0 && a < 1.0; };
  if (const std::string e = rate(r.aql); !e.empty()) return {"aql", e};
  if (const std::string e = rate(r.rql); !e.empty()) return {"rql", e};
  if (!(r.aql < r.rql)) return {"rql", "the RQL must be greater than the AQL"};
  if (!risk(r.alpha)) return {"alpha", "the risk must lie in (0, 1)"};
  if (!risk(r.beta)) return {"beta", "the risk must lie in (0, 1)"};
  // Otherwise one acceptance probability could satisfy both risks at once: with alpha 0.05 and
  // beta 0.96, a plan accepting 0.955 at both rates would pass.
  if (!(r.beta < 1.0 - r.alpha)) {
    return {"beta", "beta must be less than 1 - alpha, or no plan can tell the rates apart"};
  }
  // M has the narrower range, so 0 decimals is refused here but allowed for K below.
  if (r.method == exact::AcceptanceMethod::M &&
      (r.kDecimals < MIN_M_DECIMALS || r.kDecimals > MAX_M_DECIMALS)) {
    return {"decimals", std::to_string(r.kDecimals) + " is outside " +
                            std::to_string(MIN_M_DECIMALS) + " to " +
                            std::to_string(MAX_M_DECIMALS) + ", the decimals of M"};
  }
  if (r.kDecimals < 0 || r.kDecimals > MAX_K_DECIMALS) {
    return {"decimals",
            std::to_string(r.kDecimals) + " is outside 0 to " + std::to_string(MAX_K_DECIMALS)};
  }
  return {};
}

exact::OcFigures figuresAtRate(const exact::Plan& plan, exact::LimitTest test, double p,
                               exact::Sigma sigma, exact::OcPrecision precision) {
  const exact::OcResult result = exact::exactOcAtRate(plan, test, p, sigma, precision);
  // Callers hand in only checked plans and rates; anything else is a bug here.
  if (!result.error.empty()) throw std::logic_error("exact OC: " + result.error);
  return result.figures;
}

exact::OcFigures figuresAtRate(const RuledPlan& plan, exact::LimitTest test, double p,
                               exact::Sigma sigma, exact::OcPrecision precision) {
  // Plans judged by K go to the plain overload; those with M's need their rule passed along to the
  // engine.
  if (!plan.rule.isM()) return figuresAtRate(plan.plan, test, p, sigma, precision);
  const exact::OcResult result = ocAtRate(plan, test, p, sigma, precision);
  if (!result.error.empty()) throw std::logic_error("exact OC: " + result.error);
  return result.figures;
}

exact::OcFigures figuresAtRate(const exact::OcTables& tables, const exact::Plan& plan,
                               exact::LimitTest test, double p, exact::Sigma sigma,
                               exact::OcPrecision precision) {
  const exact::OcResult result = exact::exactOcAtRate(tables, plan, test, p, sigma, precision);
  if (!result.error.empty()) throw std::logic_error("exact OC: " + result.error);
  return result.figures;
}

DesignedPlan evaluateDesign(const exact::Plan& plan, const DesignRisks& risks) {
  return evaluateDesign(RuledPlan{plan, {}}, risks);
}

// Full precision is required at both rates, because the margin meetsRisks applies is the engine's
// error at that precision.
DesignedPlan evaluateDesign(const RuledPlan& plan, const DesignRisks& risks) {
  DesignedPlan d;
  d.plan = plan.plan;
  d.rule = plan.rule;
  const auto atAql =
      figuresAtRate(plan, risks.test, risks.aql, risks.sigma, exact::OcPrecision::Full);
  const auto atRql =
      figuresAtRate(plan, risks.test, risks.rql, risks.sigma, exact::OcPrecision::Full);
  d.paAql = atAql.acceptance;
  d.asnAql = atAql.expectedSampleSize;
  d.paRql = atRql.acceptance;
  d.asnRql = atRql.expectedSampleSize;
  return d;
}

RuledPlan ruledPlan(const DesignedPlan& design) {
  return {design.plan, design.rule};
}

double riskMargin(const exact::Plan& plan, exact::Sigma sigma) {
  // The known-sigma integrals are held to 1e-12 and agree with a second
  // method to 1e-10; those with s as the engine states.
  if (sigma == exact::Sigma::Known) return 1e-9;
  return exact::stagesInPlan(plan) < 3 ? exact::FULL_ACCURACY : exact::FULL_ACCURACY_THREE_STAGES;
}

double leastRisk(int stages, exact::Sigma sigma) {
  exact::Plan plan;
  // The sizes of 1 serve just to make stagesInPlan count the stages: 2 gives {1, 1, 0}. For the
  // known sigma the result is 10 times 1e-9, or 1e-8.
  plan.stageSize = {1, stages > 1 ? 1 : 0, stages > 2 ? 1 : 0};
  return 10.0 * riskMargin(plan, sigma);
}

bool meetsRisks(const DesignedPlan& d, const DesignRisks& risks) {
  const double margin = riskMargin(d.plan, risks.sigma);
  // The margin tightens both sides. With the known sigma, alpha 0.05 and beta 0.1, acceptance must
  // be at least 0.950000001 at the AQL and at most 0.099999999 at the RQL.
  return d.paAql >= 1.0 - risks.alpha + margin && d.paRql <= risks.beta - margin;
}

namespace {

double scale(int decimals) {
  return std::pow(10.0, decimals);
}

}  // namespace

// The quotient of two whole numbers held exactly is rounded once, to the
// double nearest the decimal.
double floorToDecimals(double k, int decimals) {
  // For k 1.987 and 2 decimals, 198.7 drops to 198 and gives 1.98; ceilToDecimals gives 1.99.
  return std::floor(k * scale(decimals)) / scale(decimals);
}

double ceilToDecimals(double k, int decimals) {
  return std::ceil(k * scale(decimals)) / scale(decimals);
}

double nearestToDecimals(double k, int decimals) {
  // std::round takes halves away from zero, so 2.125 at 2 decimals becomes 2.13.
  return std::round(k * scale(decimals)) / scale(decimals);
}

int largestTotal(const exact::Plan& plan) {
  // Reached when sampling goes through the last stage: sizes {20, 40, 0} give 60.
  return exact::cumulativeSize(plan, exact::stagesInPlan(plan));
}

}  // namespace yieldsim::core
