// The exact engine's work that a picture or a table of a report asks for,
// reckoned before any of it is done, so that the command either ends within
// a minute on two cores or refuses at once and says what to do instead.
//
// Passes that share a plan share its evaluations, so the work is that of the
// report's different plans, and what a plan costs rests mostly on its number
// of stages: a three-stage plan takes a hundred times a one-stage plan's work
// or more. A report under the command's byte cap holds up to some 34,000
// passes, each of which may be a three-stage plan of its own: hours of work.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "plot/report_reader.h"

namespace yieldsim::plot {

// What the exact work is for.
enum class ExactOutput {
  Picture,  // two curves per plan, 40 coarse evaluations each
  Table,    // twelve full evaluations per plan, one per test and reference row
};

// The most passes one picture draws. Beyond it the legend alone runs to tens
// of thousands of pixels, and a picture of the largest report would be some
// 500 MB of SVG.
constexpr std::size_t MAX_PICTURE_PASSES = 1000;

// The different plans of `passes` as the engine sees them, by their number of
// stages: [0] of one stage, [1] of two, [2] of three.
std::array<std::size_t, 3> differentPlans(const std::vector<PassRecord>& passes);

// "" when the command can make `output` of `passes` within a minute on two
// cores, else one line that says why not and what to do instead.
std::string exactWorkRefusal(ExactOutput output, const std::vector<PassRecord>& passes);

}  // namespace yieldsim::plot
