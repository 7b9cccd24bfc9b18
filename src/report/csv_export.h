// The CSV block of a pass, for graphing the operating characteristic curve in
// a spreadsheet.
#pragma once

#include "files/report_files.h"
#include "params/run_parameters.h"
#include "sim/outcome_tally.h"
#include "sim/reference_table.h"

namespace yieldsim {

// Appends the pass's block to the CSV file: the sizes and multiplier lines,
// an empty line, the header row, one row per reference rate (C yield before V
// yield) and an empty line. Writes nothing when the CSV file is not open.
void exportCsvBlock(const RunParameters& parameters, const OutcomeTally& tally,
                    const ReferenceTable& table, const ReportFiles& files);

}  // namespace yieldsim
