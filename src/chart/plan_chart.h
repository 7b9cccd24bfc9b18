// The picture of one or more plans straight from the exact engine, without
// any simulation: for each test a column of panels, the operating
// characteristic (Pa against p) with the share the first plan accepts at
// each stage, the expected number of observations (ASN), and with a lot size
// the average outgoing quality (AOQ, with the first plan's AOQL) and the
// average total inspection (ATI). The AQL and RQL are marked when known, and
// their risks when given; a legend names each plan as the options that
// reproduce it.
//
// The rate runs across linearly in percent by default, from 0 to a round
// rate past where the first plan's acceptance has fallen to 1 % (and past
// the RQL), the last tick at the axis's end, so that the falling part of the
// curve fills most of the width; or on a log scale from 1e-6 to 0.5. The
// look is that of the report's picture.
//
// drawPlanChart may be called from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/call_control.h"
#include "core/executor.h"
#include "core/field_error.h"
#include "exact/known_sigma.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::chart {

struct PlanChartRequest {
  std::vector<exact::Plan> plans;       // one or more; the first is drawn in full
  std::vector<std::string> names;       // a name before each plan's options, "" for none
  std::vector<exact::LimitTest> tests;  // one column of panels per test, in this order
  exact::Sigma sigma = exact::Sigma::Unknown;
  int lotSize = 0;  // with a lot size (at least every plan's largest total) the AOQ and ATI rows
  std::optional<double> aql;  // rates to mark, in (0, 0.5]
  std::optional<double> rql;
  std::optional<double> alpha;  // the risks at them, marked when given
  std::optional<double> beta;
  bool logarithmic = false;  // the rate on a log scale
  int kDecimals = 6;         // the K of the legend to so many decimals at most
};

struct PlanChart {
  // A request out of range ("plans", "tests", "lotSize", "aql" or "rql"), or
  // with no field a fault of the core itself; no picture then.
  core::FieldError error;
  bool cancelled = false;
  std::string svg;  // the whole document
};

// The picture of the request's plans, the evaluations of the exact engine
// as tasks of `executor` (the curves at the engine's coarse precision, within
// exact::COARSE_ACCURACY, under a pixel; the AOQL and the marks at full).
PlanChart drawPlanChart(const PlanChartRequest& request, core::Executor& executor,
                        const core::CallControl& control = {});

}  // namespace yieldsim::chart
