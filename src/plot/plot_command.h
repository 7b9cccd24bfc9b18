// The yieldsim-plot command: reads a detailed output file of yieldsim and
// writes the picture of its passes as SVG, or their table beside the exact
// operating characteristic as CSV.
//
//   yieldsim-plot [-o PATH] FILE.out
//   yieldsim-plot --table [-o PATH] FILE.out
//
// writes FILE.svg beside the report, or PATH, or with "-o -" standard output;
// the table goes to standard output unless PATH is given.
// The picture is built whole in memory and a file is replaced only by a
// complete one (written under a temporary name and renamed), so a failure at
// any point leaves no partial SVG behind.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "plot/oc_evaluator.h"

namespace yieldsim::plot {

// Exit statuses of the command.
constexpr int PLOT_SUCCESS = 0;
constexpr int PLOT_FAILURE = 2;

// Runs the command with `arguments` (without the program name). Usage text
// goes to `output` for --help, the version line for --version; the SVG goes to `output` for "-o -",
// the table unless -o names a file; every failure is one line on `errors` and the status
// PLOT_FAILURE. The exact engine's work goes to `evaluate`; a picture or table
// that would keep it busy for more than a minute on two cores is refused
// before any of it.
int runPlotCommand(const std::vector<std::string>& arguments, std::ostream& output,
                   std::ostream& errors, const OcEvaluator& evaluate = evaluateSerially);

}  // namespace yieldsim::plot
