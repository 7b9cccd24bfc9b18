// Opening the output files: the base-name dialog at start-up, and the open of
// each file with its fallback to the default name and then to running
// without it.
#pragma once

#include <string>

#include "control/answers.h"
#include "control/platform.h"
#include "files/report_files.h"

namespace yieldsim {

constexpr const char* DEFAULT_BASE_NAME = "yieldsim";
constexpr std::size_t MAX_BASE_NAME = 8;

// The base name an answer line gives: its first word, cut at its first point
// and after eight characters; "yieldsim" for a line that starts empty (NUL,
// carriage return or line feed), holds no word, or leaves nothing.
std::string baseNameFromAnswer(const AnswerLine& line);

// Asks for the base name, then opens both files from it, each falling back to
// the default name and then to running without it, with the messages of each
// step on the console.
ReportFiles openReportFiles(Console& console, const OutputOpener& open);

}  // namespace yieldsim
