// Reads the passes back from a detailed output file (.out) of yieldsim.
//
// The file is the program's own report, so every line is matched against the
// exact text and number format that the program writes, and each figure must
// print back to the very characters it was read from. Anything else is not a
// report of this program and is refused with the first line that differs, so
// that a foreign or damaged file can never be drawn as if it were one.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sim/reference_table.h"

namespace yieldsim::plot {

// What one reference row of a pass reports.
struct RowOutcome {
  double centeringStages;  // average stages of the centering test, 1..3
  double varianceStages;   // average stages of the variance test, 1..3
  double varianceYield;    // V-Yield in percent, 0..100
  double centeringYield;   // C-Yield in percent, 0..100

  bool operator==(const RowOutcome&) const = default;
};

// One pass, one section of the file.
struct PassRecord {
  std::array<int, 3> stageSize{};  // stages 1..3; stage 1 at least 1, the others 0 or more
  std::array<double, 3> upperK{};  // upper K multiplier of stages 1..3
  std::array<double, 3> lowerK{};  // lower K multiplier of stages 1..3
  int maximumReplications = 0;     // as asked for
  int seed = 0;                    // the settled seed of the pass
  int replications = 0;            // as run: the divisor of every figure, at least 1
  std::array<RowOutcome, REFERENCE_ROWS> rows{};  // in reference table order

  bool operator==(const PassRecord&) const = default;
};

// The error for the CSV file of a run, recognised by its lines whatever its
// name.
inline constexpr const char* CSV_FILE_GIVEN =
    "this is the CSV file of a yieldsim run; yieldsim-plot needs its .out report file (the "
    "detailed output)";

struct ReportReading {
  std::vector<PassRecord> passes;  // in file order; empty when error is set
  std::string error;               // empty on success, else one line of explanation
  std::string warning;             // when passes were read but an incomplete last one was left out
};

// Reads every pass of `text`, the whole content of a detailed output file.
// Blank lines are allowed before, between and after the sections, and lines
// may end in CR LF. A file with no section at all is an error, and so is a
// figure beyond what yieldsim writes. A last pass that is whole as far as the
// text goes, the text ending inside it (or inside its last line), is left out
// with a warning when whole passes come before it. The CSV file of a run,
// known by its lines, gets the error CSV_FILE_GIVEN.
ReportReading readReport(std::string_view text);

}  // namespace yieldsim::plot
