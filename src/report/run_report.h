// The run report: everything a pass tells about itself, on the console and,
// when it is open, in the detailed output file. This is the only writer of
// the detailed output's content.
#pragma once

#include <cstdint>

#include "control/answers.h"
#include "files/report_files.h"
#include "params/run_parameters.h"
#include "sim/outcome_tally.h"
#include "sim/reference_table.h"

namespace yieldsim {

// Echoes the settled stage sizes, multipliers (upper before lower) and
// replications: five console lines, then five detailed output lines.
void reportRunHeader(std::ostream& console, const RunParameters& parameters,
                     const ReportFiles& files);

// Echoes the settled seed on the console and in the detailed output.
void reportSeed(std::ostream& console, std::int16_t seed, const ReportFiles& files);

// Reports the replications and average stages, pauses for one answer line
// (ignored, Q included), then reports the yield percentages, and closes the
// detailed output's section.
void reportResults(Console& console, const RunParameters& parameters, const OutcomeTally& tally,
                   const ReferenceTable& table, const ReportFiles& files);

}  // namespace yieldsim
