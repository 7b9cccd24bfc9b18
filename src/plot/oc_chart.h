// Draws the passes of a report as one SVG picture of their operating
// characteristics.
//
// Two panels side by side, the variance test and the centering test: the
// acceptance percentage against the true nonconformance rate on a log scale,
// each simulated point a dot with its 95 % Wilson interval, and dashed in the
// same colour the exact operating characteristic of the pass's whole plan.
// When any pass has more than one stage, a second row shows the average
// number of stages of each test, simulated as dots and exact as dashes.
// The document is plain SVG 1.1: text as text, no script, nothing external.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/oc_evaluator.h"
#include "plot/report_reader.h"

namespace yieldsim::plot {

struct OcChart {
  std::string svg;    // the whole document; empty when error is set
  std::string error;  // "" on success, else one line saying why there is none
};

// Quality levels to mark on the acceptance panels, rates in (0, 0.5].
struct RateMarks {
  std::optional<double> aql;
  std::optional<double> rql;
};

// The picture of `passes` (at least one), captioned with `caption`, the name
// of the report it came from, its exact curves by `evaluate`, with `marks`.
// Fails only for a plan the exact engine refuses.
OcChart drawOcChart(const std::vector<PassRecord>& passes, const std::string& caption,
                    const OcEvaluator& evaluate = evaluateSerially, const RateMarks& marks = {});

// The legend entry of pass `number` (1 for the first): its stage sizes, the
// upper and lower K of each stage it uses, its replications and its seed.
std::string passLegend(const PassRecord& pass, int number);

}  // namespace yieldsim::plot
