// The picture of one or more plans straight from the exact engine's figures
// (core/picture_figures.h), without any simulation: for each test a column
// of panels, the operating characteristic (Pa against p) with the share the
// first plan accepts at each stage, the expected number of observations
// (ASN), and with a lot size the average outgoing quality (AOQ, with the
// first plan's AOQL) and the average total inspection (ATI). The AQL and RQL
// are marked when known, and their risks when given; a legend names each
// plan as the options that reproduce it (or, for a page's reader, as its
// stages and K's, the log axis then in percent). A simulated pass, when
// given, stands on the operating characteristic as points with their
// intervals.
//
// The rate runs across linearly in percent by default, from 0 to the end of
// the figures' axis, the last tick at the axis's end, so that the falling
// part of the curve fills most of the width; or on a log scale from 1e-6 to
// 0.5. The look is that of the report's picture.
//
// The drawing computes no figure of its own: the same request and figures
// give the same bytes wherever they are drawn (a command, a page's worker).
// drawPlanChart may be called from several threads at once.
#pragma once

#include <string>
#include <vector>

#include "core/field_error.h"
#include "core/picture_figures.h"

namespace yieldsim::chart {

// One simulated point: the share accepted at the rate p, and its interval.
struct SimulatedPoint {
  double p = 0.0;
  double share = 0.0;
  double low = 0.0;
  double high = 0.0;
};

struct SimulatedPass {
  std::vector<std::vector<SimulatedPoint>> byTest;  // per test of the request, in its order
  std::string label;                                // its line of the legend
};

struct PlanChart {
  // A request out of range (core::pictureError), figures not of its shape,
  // or with no field a fault; no picture then.
  core::FieldError error;
  std::string svg;  // the whole document
};

// The picture of the request's plans from `figures` of that request, with
// `pass` on it when given.
PlanChart drawPlanChart(const core::PictureRequest& request, const core::PictureFigures& figures,
                        const SimulatedPass* pass = nullptr);

}  // namespace yieldsim::chart
