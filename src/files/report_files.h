// The two output files of a run: the detailed output (base name + ".out"),
// which receives the run report of every pass, and the CSV file (base name +
// ".csv"), which receives the spreadsheet block of every pass.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "control/answers.h"
#include "control/platform.h"

namespace yieldsim {

constexpr const char* DEFAULT_BASE_NAME = "yieldsim";
constexpr std::size_t MAX_BASE_NAME = 8;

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
};

// The base name an answer line gives: its first word, cut at its first point
// and after eight characters; "yieldsim" for a line that starts empty (NUL,
// carriage return or line feed), holds no word, or leaves nothing.
std::string baseNameFromAnswer(const AnswerLine& line);

// Asks for the base name, then opens both files from it, each falling back to
// the default name and then to running without it, with the messages of each
// step on the console.
ReportFiles openReportFiles(Console& console, const OutputOpener& open);

}  // namespace yieldsim
