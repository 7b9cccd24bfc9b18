#include "files/open_report_files.h"

#include "common/format.h"

namespace yieldsim {
namespace {

constexpr const char* PROMPT = "\n\n\tSpecify filename for Detailed Output [%s] : ";
constexpr const char* OUTPUT_IS = "\n\tThe YIELDSIM Output Save file is to be: %s\n";
constexpr const char* CSV_IS = "\n\tThe YIELDSIM Comma Separated Value file is to be: %s\n";

// The texts of one file's open and its fallback.
struct OpenTexts {
  const char* defaultName;
  const char* cannotWrite;         // the chosen name failed, with a line end to follow
  const char* usingDefault;        // the default name served instead
  const char* cannotWriteDefault;  // the default name failed too
};

constexpr OpenTexts OUTPUT_OPEN = {
    "yieldsim.out",
    CANNOT_WRITE_OUTPUT,
    "\t...using default Outfile name : yieldsim.out\n",
    "\tCannot write to Output filename : yieldsim.out\n",
};

// The last text says "CVS", and users' scripts may look for it as it stands.
constexpr OpenTexts CSV_OPEN = {
    "yieldsim.csv",
    CANNOT_WRITE_CSV,
    "\t...using default CSV name : yieldsim.csv\n",
    "\tCannot write to CVS filename : yieldsim.csv\n",
};

// Opens `name`, falling back to the default name (tried even when `name`
// already is it); updates `name` to the one opened.
std::unique_ptr<std::ostream> openWithFallback(std::ostream& console, const OutputOpener& open,
                                               const OpenTexts& texts, std::string& name) {
  if (auto stream = open(name)) return stream;
  console << formatText(texts.cannotWrite, name.c_str()) << "\n";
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
  if (answerStartsEmpty(line)) return DEFAULT_BASE_NAME;
  const char* p = line.data();
  while (isAnswerSpace(*p)) ++p;
  std::string base;
  while (*p != '\0' && !isAnswerSpace(*p) && *p != '.' && base.size() < MAX_BASE_NAME) base += *p++;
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
