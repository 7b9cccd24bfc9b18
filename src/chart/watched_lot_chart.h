// The picture of one lot watched stage by stage, drawn from its values and
// the stages judged (core/lot_judgement.h) and computing none: a row per
// stage shown, its new values as dots and beneath them the stage's interval
// mean - K*s .. mean + K*s over every value so far with its mean, marked
// accepted or not; the limits as dashed lines across the rows, and the value
// axis beneath. The axis spans the values, intervals and limits shown.
//
// It is narrow, for a page on a phone; lot_chart draws the whole lot judged
// (with its probability plot) for a file. Every label lies inside the
// picture and none meets another.
//
// drawWatchedLot may be called from several threads at once.
#pragma once

#include <string>
#include <vector>

#include "core/field_error.h"
#include "core/lot_judgement.h"

namespace yieldsim::chart {

struct WatchedLotRequest {
  std::vector<double> values;              // the lot's values in the order drawn
  std::vector<core::StageVerdict> stages;  // the stages to show, from the first, as judgeLot gives
  core::SpecificationLimits limits;
  bool knownSigma = false;  // the stages judged with the known sigma, not s
};

struct WatchedLotChart {
  // "stages" when there is no stage to show, or a stage counts more values
  // than the lot has; "values" when they cannot be drawn.
  core::FieldError error;
  std::string svg;  // the whole document
};

WatchedLotChart drawWatchedLot(const WatchedLotRequest& request);

}  // namespace yieldsim::chart
