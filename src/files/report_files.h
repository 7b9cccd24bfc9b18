// The two output files of a run: the detailed output (base name + ".out"),
// which receives the run report of every pass, and the CSV file (base name +
// ".csv"), which receives the spreadsheet block of every pass.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace yieldsim {

// The message that names a file that cannot be written: at its open, or when
// its writes have started to fail.
inline constexpr const char* CANNOT_WRITE_OUTPUT = "\tCannot write to Output filename : %s";
inline constexpr const char* CANNOT_WRITE_CSV = "\tCannot write to CSV filename : %s";

struct ReportFiles {
  // The detailed output, or null when neither the chosen nor the default name
  // could be opened; every write to an absent file is skipped.
  std::unique_ptr<std::ostream> detailedOutput;
  // The name it was opened under: base name + ".out", or "yieldsim.out" after
  // a fallback. At most 12 characters.
  std::string detailedName;
  // The CSV file, or null as above.
  std::unique_ptr<std::ostream> csvOutput;
  // base name + ".csv", or "yieldsim.csv" after a fallback.
  std::string csvName;
  // Whether a failed write has been named on the console, so it is named once.
  bool detailedFailureReported = false;
  bool csvFailureReported = false;
};

// Flushes both open files, so that every finished pass is on disk, and names
// on `console`, once per file and on a line of its own, a file whose writes
// have failed, with the system's reason when there is one.
void flushReportFiles(ReportFiles& files, std::ostream& console);

}  // namespace yieldsim
