// Reads back the two output files and checks that each is a whole number of
// report sections (detailed output) or blocks (CSV), every line in the exact
// layout its writer promises and every figure in its range.
//
// Used by the fuzzer after every input and by the fault tests of the real
// binary, so both judge the files by one independent reading of their format.
// It is kept apart from the writers on purpose and uses none of their texts,
// so that a fault in a writer's text shows here instead of being read back
// by the same text.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace yieldsim::check {

constexpr int ROWS = 6;

// One section or block as printed. Figures stay text, exactly as written, so
// a caller compares them with its own formatting of the values it expects.
struct ReadSection {
  std::array<int, 3> stageSize{};
  std::array<std::string, 3> upperK;  // "%5.2lf", each 1.00 to 10.00
  std::array<std::string, 3> lowerK;
  int replications = 0;  // detailed output only
  int seed = 0;          // detailed output only
  // Per reference row, "%4.2lf" averages in 1.00..3.00 (detailed output only).
  std::array<std::string, ROWS> centeringStages;
  std::array<std::string, ROWS> varianceStages;
  // Per reference row, "%6.2lf" percentages in 0.00..100.00.
  std::array<std::string, ROWS> varianceYield;
  std::array<std::string, ROWS> centeringYield;
};

struct ReadResult {
  std::vector<ReadSection> sections;
  // Empty when the whole content was read; otherwise where and why it is not
  // a whole number of sections, with the text found there.
  std::string error;
};

// Reads a detailed output file: sections that each open with a line end and
// close with an empty line.
ReadResult readDetailedOutput(std::string_view content);

// Reads a CSV file: blocks that each close with an empty line.
ReadResult readCsv(std::string_view content);

}  // namespace yieldsim::check
