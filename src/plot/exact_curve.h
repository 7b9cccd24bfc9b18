// The exact curves of a plan under one test, against the true nonconformance
// rate: the acceptance probability and the expected number of stages, each a
// smooth monotone interpolation in log10 p between a fixed number of
// evaluations of the exact engine.
//
// An evaluation of a three-stage plan is costly and a curve can fall from 1 to
// 0 within a fraction of a decade, so the evaluations are placed in two
// rounds: half spread evenly over the range, the other half where the first
// half shows the curves change, as many in each stretch as its share of the
// change. All curves of a picture are evaluated together, in parallel.
#pragma once

#include <string>
#include <vector>

#include "exact/operating_characteristic.h"
#include "exact/plan.h"
#include "plot/monotone_cubic.h"
#include "plot/oc_evaluator.h"

namespace yieldsim::plot {

// Evaluations of the exact engine per curve, both rounds together. With 40
// the interpolation stays within about 0.2 percentage points of the exact
// curve (under half a pixel of the picture) from one observation to 500.
constexpr int EXACT_EVALUATIONS_PER_CURVE = 40;

// What a curve is wanted of: a plan under one test.
struct CurveRequest {
  exact::Plan plan;
  exact::LimitTest test = exact::LimitTest::Variance;
};

class ExactCurve {
 public:
  ExactCurve(std::vector<double> log10P, const std::vector<exact::OcFigures>& figures);

  // The acceptance probability (0..1) and the expected stages used (1..3) at
  // the rate 10^log10P, within the sampled range.
  double acceptance(double log10P) const { return acceptance_(log10P); }
  double expectedStages(double log10P) const { return stages_(log10P); }

  // Where the engine was evaluated, in increasing order.
  const std::vector<double>& sampledLog10P() const { return log10P_; }

 private:
  std::vector<double> log10P_;
  MonotoneCubic acceptance_;
  MonotoneCubic stages_;
};

struct CurveSet {
  std::vector<ExactCurve> curves;  // one per request, in their order; empty on error
  std::string error;               // "" on success, else the engine's first error
};

// The curves of `requests` over the rates 10^log10Low .. 10^log10High, the
// engine at `precision`, each different request evaluated once, all by
// `evaluate`. REQUIRES: log10Low < log10High <= log10(0.5).
CurveSet exactCurves(const std::vector<CurveRequest>& requests, double log10Low, double log10High,
                     exact::OcPrecision precision, const OcEvaluator& evaluate = evaluateSerially);

}  // namespace yieldsim::plot
