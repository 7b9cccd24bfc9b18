#include "files/report_files.h"

#include "common/format.h"

namespace yieldsim {
namespace {

constexpr const char* PROMPT = "\n\n\tSpecify filename for Detailed Output [%s] : ";
constexpr const char* OUTPUT_IS = "\n\tThe YIELDSIM Output Save file is to be: %s\n";
constexpr const char* CSV_IS = "\n\tThe YIELDSIM Comma Separated Value file is to be: %s\n";

// The texts of one file's open and its fallback.
struct OpenTexts {
  const char* defaultName;
  const char* cannotWrite;         // the chosen name failed
  const char* usingDefault;        // the default name served instead
  const char* cannotWriteDefault;  // the default name failed too
};

constexpr OpenTexts OUTPUT_OPEN = {
    "yieldsim.out",
    "\tCannot write to Output filename : %s\n",
    "\t...using default Outfile name : yieldsim.out\n",
    "\tCannot write to Output filename : yieldsim.out\n",
};

// The last text says "CVS": that is how the program has always put it.
constexpr OpenTexts CSV_OPEN = {
    "yieldsim.csv",
    "\tCannot write to CSV filename : %s\n",
    "\t...using default CSV name : yieldsim.csv\n",
    "\tCannot write to CVS filename : yieldsim.csv\n",
};

bool isWordSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Opens `name`, falling back to the default name (tried even when `name`
// already is it); updates `name` to the one opened.
std::unique_ptr<std::ostream> openWithFallback(std::ostream& console, const OutputOpener& open,
                                               const OpenTexts& texts, std::string& name) {
  if (auto stream = open(name)) return stream;
  console << formatText(texts.cannotWrite, name.c_str());
  if (auto stream = open(texts.defaultName)) {
    console << texts.usingDefault;
    name = texts.defaultName;
    return stream;
  }
  console << texts.cannotWriteDefault;
  return nullptr;
}

}  // namespace

std::string baseNameFromAnswer(const AnswerLine& line) {
  const char first = line[0];
  if (first == '\0' || first == '\r' || first == '\n') return DEFAULT_BASE_NAME;
  const char* p = line.data();
  while (isWordSpace(*p)) ++p;
  std::string base;
  while (*p != '\0' && !isWordSpace(*p) && *p != '.' && base.size() < MAX_BASE_NAME) base += *p++;
  if (base.empty()) return DEFAULT_BASE_NAME;
  return base;
}

ReportFiles openReportFiles(Console& console, const OutputOpener& open) {
  std::ostream& out = console.output;
  out << formatText(PROMPT, DEFAULT_BASE_NAME);
  readAnswerLine(console);
  const std::string base = baseNameFromAnswer(console.answerLine);

  ReportFiles files;
  files.detailedName = base + ".out";
  files.csvName = base + ".csv";
  out << formatText(OUTPUT_IS, files.detailedName.c_str());
  files.detailedOutput = openWithFallback(out, open, OUTPUT_OPEN, files.detailedName);
  out << formatText(CSV_IS, files.csvName.c_str());
  files.csvOutput = openWithFallback(out, open, CSV_OPEN, files.csvName);
  return files;
}

}  // namespace yieldsim
