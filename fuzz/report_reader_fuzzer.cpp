// libFuzzer target: the report reader of yieldsim-plot, and the --table rows
// it makes of what it read. The fuzz input is the content of a report file.
//
// After every input it checks:
// - a refusal is one line with no control character, and comes with no pass;
//   a line it names is one of the file; a warning comes only with passes;
// - every pass read has every field within the simulator's ranges: stage 1
//   of 1 to 500 observations, the others of 0 to 500, 500 in all; every K
//   1.00 to 10.00; 100 to 25000 replications asked for and run; average
//   stages 1.00 to 3.00; yields 0.00 to 100.00 percent;
// - the passes printed back in the report's own format are the very lines of
//   the file (blank lines and line ends aside) and re-read as the same
//   passes; the reader of the tests, which keeps its own account of the
//   format, reads them with the same figures;
// - the --table rows of the passes: the header, two tests by six rates per
//   pass, each with its pass's plan, the figures read, a Wilson interval
//   about the simulated percentage, an exact percentage in 0..100 and exact
//   stages in 1..the plan's stages.
//
// What the simulator never writes, the reader refuses: a seed that is not
// negative or beyond the dialog's -32768 (it is a 16-bit cell), a third stage
// without a second, fewer or more replications run than asked for, average
// stages above the plan's stages, and a yield of -0.00. The reproducers of
// those, finding_reader_takes_* in the corpus, guard the refusals; READER_GAPS
// stays empty.
//
// The rows' exact figures are the engine's at full precision, which for a
// plan of three stages with s takes most of a second under the sanitizers: a
// report with a three-stage pass, or more than TABLE_PASSES passes, is read
// and checked but gets no table.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "exact/plan.h"
#include "fuzz_check.h"
#include "output_check.h"
#include "plot/pass_plan.h"
#include "plot/pass_table.h"
#include "plot/report_reader.h"
#include "report/file_texts.h"
#include "sim/reference_table.h"

const char* const yieldsim::fuzzing::FUZZER_NAME = "report reader";

namespace {

using yieldsim::fuzzing::fail;
using yieldsim::fuzzing::require;

using yieldsim::formatText;
using yieldsim::plot::PassRecord;
using yieldsim::plot::ReportReading;
namespace text = yieldsim::detailed_output_text;

constexpr std::size_t TABLE_PASSES = 3;

// The stages of the plan of `pass`, as the engine counts them.
int stagesOf(const PassRecord& pass) {
  return yieldsim::exact::stagesInPlan(yieldsim::plot::planOf(pass));
}

// The lines of `content` as the reader takes them: without the line feed and
// the one carriage return before it.
std::vector<std::string_view> linesOf(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

// The simulator's ranges that `pass` breaks, "; "-ended names: those the
// reader holds every pass to.
std::string brokenRanges(const PassRecord& pass) {
  std::string broken;
  const auto& n = pass.stageSize;
  if (n[0] < 1 || n[0] > 500 || n[1] < 0 || n[1] > 500 || n[2] < 0 || n[2] > 500) {
    broken += "sizes; ";
  }
  if (n[0] + n[1] + n[2] > 500) broken += "total; ";
  for (int k = 0; k < 3; ++k) {
    if (!(pass.lowerK[k] >= 1.0 && pass.lowerK[k] <= 10.0)) broken += "lower K; ";
    if (!(pass.upperK[k] >= 1.0 && pass.upperK[k] <= 10.0)) broken += "upper K; ";
  }
  for (const int replications : {pass.maximumReplications, pass.replications}) {
    if (replications < 100 || replications > 25000) broken += "replications; ";
  }
  for (const auto& row : pass.rows) {
    for (const double stages : {row.centeringStages, row.varianceStages}) {
      if (!(stages >= 1.0 && stages <= 3.0)) broken += "average stages; ";
    }
    for (const double yield : {row.varianceYield, row.centeringYield}) {
      if (!(yield >= 0.0 && yield <= 100.0)) broken += "yields; ";
    }
  }
  return broken;
}

// The ranges of the simulator that the reader does not hold a pass to (see
// the top of the file), as "; "-ended names.
std::string readerGaps(const PassRecord& pass) {
  std::string gaps;
  if (pass.seed < -32768 || pass.seed > -1) gaps += "seed; ";
  if (pass.stageSize[1] == 0 && pass.stageSize[2] != 0) gaps += "third stage without a second; ";
  if (pass.replications != pass.maximumReplications) gaps += "replications run; ";
  const double stages = stagesOf(pass);
  bool above = false;
  bool negativeZero = false;
  for (const auto& row : pass.rows) {
    above = above || row.centeringStages > stages || row.varianceStages > stages;
    negativeZero =
        negativeZero || std::signbit(row.varianceYield) || std::signbit(row.centeringYield);
  }
  if (above) gaps += "average stages above the plan's; ";
  if (negativeZero) gaps += "-0.00; ";
  return gaps;
}

// The gaps the reader has today, each reported; "" once it refuses them all.
constexpr std::string_view READER_GAPS = "";

// Whether a pass has a gap of READER_GAPS; any other fails the input.
bool hasGaps(const std::vector<PassRecord>& passes) {
  bool any = false;
  for (const PassRecord& pass : passes) {
    const std::string gaps = readerGaps(pass);
    for (std::size_t at = 0; at < gaps.size();) {
      const std::size_t end = gaps.find("; ", at) + 2;
      if (READER_GAPS.find(gaps.substr(at, end - at)) == std::string_view::npos) {
        fail("a pass read is beyond the simulator's ranges", gaps);
      }
      at = end;
    }
    any = any || !gaps.empty();
  }
  return any;
}

// The passes as yieldsim writes them to the detailed output, one line each.
std::vector<std::string> printedLines(const std::vector<PassRecord>& passes) {
  const auto& table = yieldsim::referenceTable();
  std::vector<std::string> lines;
  for (const PassRecord& p : passes) {
    lines.push_back("");
    lines.push_back(text::TITLE);
    lines.push_back(formatText(text::SIZES, p.stageSize[0], p.stageSize[1], p.stageSize[2]));
    lines.push_back(formatText(text::UPPER_K, p.upperK[0], p.upperK[1], p.upperK[2]));
    lines.push_back(formatText(text::LOWER_K, p.lowerK[0], p.lowerK[1], p.lowerK[2]));
    lines.push_back(formatText(text::MAX_REPLICATIONS, p.maximumReplications));
    lines.push_back(formatText(text::SEED, p.seed));
    lines.push_back(formatText(text::ACTUAL_REPLICATIONS, p.replications));
    for (std::size_t r = 0; r < yieldsim::REFERENCE_ROWS; ++r) {
      lines.push_back(formatText(text::RATE, table[r].p));
      lines.push_back(formatText(text::AVG_CENTERING, p.rows[r].centeringStages));
      lines.push_back(formatText(text::AVG_VARIANCE, p.rows[r].varianceStages));
    }
    lines.push_back("");
    lines.push_back(text::YIELDS_TITLE);
    for (std::size_t r = 0; r < yieldsim::REFERENCE_ROWS; ++r) {
      lines.push_back(formatText(text::RATE, table[r].p) +
                      formatText(text::V_YIELD, p.rows[r].varianceYield, table[r].ZV));
      lines.push_back(formatText(text::RATE, table[r].p) +
                      formatText(text::C_YIELD, p.rows[r].centeringYield, table[r].ZC));
    }
    lines.push_back("");
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

template <typename Lines>
std::vector<std::string> withoutBlankLines(const Lines& lines, std::size_t count) {
  std::vector<std::string> kept;
  for (std::size_t k = 0; k < count && k < lines.size(); ++k) {
    if (!lines[k].empty()) kept.emplace_back(lines[k]);
  }
  return kept;
}

// The line number that `message` names after `lead`, or 0.
std::size_t lineNamed(const std::string& message, const char* lead) {
  const std::size_t at = message.find(lead);
  if (at == std::string::npos) return 0;
  return std::strtoul(message.c_str() + at + std::char_traits<char>::length(lead), nullptr, 10);
}

void checkOneLine(const std::string& message, const char* what) {
  require(!message.empty(), what);
  for (const char c : message) {
    require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, what, message);
  }
}

void checkRefusal(const ReportReading& reading, std::size_t lineCount) {
  checkOneLine(reading.error, "a refusal is one line with no control character");
  require(reading.passes.empty() && reading.warning.empty(), "a refusal comes with no pass",
          reading.error);
  const std::size_t line = lineNamed(reading.error, "line ");
  require(line <= lineCount, "a line named is one of the file", reading.error);
  const bool known =
      reading.error == yieldsim::plot::CSV_FILE_GIVEN ||
      reading.error == "no simulation pass in the file" ||
      (reading.error.rfind("not a yieldsim report: ", 0) == 0 &&
       (line > 0 || reading.error.find("the file ends inside pass") != std::string::npos));
  require(known, "a refusal names the line at fault or the file's end", reading.error);
}

void checkPasses(const ReportReading& reading, const std::vector<std::string_view>& lines) {
  require(!reading.passes.empty(), "an accepted report has a pass");
  for (std::size_t i = 0; i < reading.passes.size(); ++i) {
    const std::string broken = brokenRanges(reading.passes[i]);
    if (!broken.empty())
      fail(formatText("pass %zu is beyond the simulator's ranges", i + 1), broken);
  }
  const bool gaps = hasGaps(reading.passes);
  std::size_t readLines = lines.size();
  if (!reading.warning.empty()) {
    checkOneLine(reading.warning, "a warning is one line with no control character");
    readLines = lineNamed(reading.warning, "from line ");
    require(readLines >= 1 && readLines <= lines.size(), "the warning names a line of the file",
            reading.warning);
    --readLines;
  }
  const std::vector<std::string> printed = printedLines(reading.passes);
  require(withoutBlankLines(printed, printed.size()) == withoutBlankLines(lines, readLines),
          "the passes printed back are the file's lines");
  const std::string again = joined(printed);
  const ReportReading reread = yieldsim::plot::readReport(again);
  require(reread.error.empty() && reread.warning.empty() && reread.passes == reading.passes,
          "the passes printed back re-read the same", reread.error);
  if (gaps) return;
  const auto checked = yieldsim::check::readDetailedOutput(again);
  require(checked.error.empty() && checked.sections.size() == reading.passes.size(),
          "the tests' reader reads the passes printed back", checked.error);
  for (std::size_t i = 0; i < reading.passes.size(); ++i) {
    const PassRecord& p = reading.passes[i];
    const auto& s = checked.sections[i];
    bool same = s.stageSize == p.stageSize && s.replications == p.replications && s.seed == p.seed;
    for (std::size_t r = 0; r < yieldsim::REFERENCE_ROWS; ++r) {
      same = same && s.varianceYield[r] == formatText("%6.2lf", p.rows[r].varianceYield) &&
             s.centeringYield[r] == formatText("%6.2lf", p.rows[r].centeringYield) &&
             s.centeringStages[r] == formatText("%4.2lf", p.rows[r].centeringStages) &&
             s.varianceStages[r] == formatText("%4.2lf", p.rows[r].varianceStages);
    }
    for (std::size_t k = 0; k < 3; ++k) {
      same = same && s.upperK[k] == formatText("%5.2lf", p.upperK[k]) &&
             s.lowerK[k] == formatText("%5.2lf", p.lowerK[k]);
    }
    require(same, "the tests' reader finds the same figures");
  }
}

std::vector<std::string_view> fieldsOf(std::string_view row) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = row.find(',');
    fields.push_back(row.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    row.remove_prefix(comma + 1);
  }
}

double number(std::string_view field) {
  const std::string text(field);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  require(!text.empty() && *end == '\0' && std::isfinite(value), "a table figure is a number",
          text);
  return value;
}

void checkTable(const std::vector<PassRecord>& passes) {
  const yieldsim::plot::PassTable table = yieldsim::plot::passTable(passes);
  for (std::size_t i = 0; i < passes.size(); ++i) {
    if (passes[i].stageSize[1] == 0 && passes[i].stageSize[2] != 0) {
      require(table.error.rfind(formatText("pass %zu: ", i + 1), 0) == 0 && table.csv.empty(),
              "the table of a third stage without a second is refused, its pass named",
              table.error);
      checkOneLine(table.error, "a refusal of the table is one line");
      return;
    }
  }
  require(table.error.empty(), "every pass read has a table", table.error);
  const std::vector<std::string_view> rows = linesOf(table.csv);
  require(!table.csv.empty() && table.csv.back() == '\n', "the table ends with a line end");
  require(rows.size() == 1 + passes.size() * 12, "the header and 12 rows per pass");
  require(rows[0] == yieldsim::plot::OC_TABLE_HEADER, "the table opens with its header");
  const auto& reference = yieldsim::referenceTable();
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const std::string row(rows[k]);
    const std::vector<std::string_view> f = fieldsOf(rows[k]);
    require(f.size() == 22, "every row has 22 fields", row);
    const std::size_t pass = (k - 1) / 12;
    const std::size_t test = (k - 1) / 6 % 2;  // V first
    const std::size_t r = (k - 1) % 6;
    const PassRecord& p = passes[pass];
    const std::string plan = formatText(
        "%zu,%d,%d,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%d,%d,%c,%.7f", pass + 1, p.stageSize[0],
        p.stageSize[1], p.stageSize[2], p.lowerK[0], p.upperK[0], p.lowerK[1], p.upperK[1],
        p.lowerK[2], p.upperK[2], p.replications, p.seed, test == 0 ? 'V' : 'C', reference[r].p);
    require(row.compare(0, plan.size(), plan) == 0 && row[plan.size()] == ',',
            "a row opens with its pass's plan, test and rate", row);
    const double limit = test == 0 ? reference[r].ZV : reference[r].ZC;
    require(f[14] == formatText("%.3f", limit), "a row has its reference limit", row);
    const double simulated = test == 0 ? p.rows[r].varianceYield : p.rows[r].centeringYield;
    require(f[15] == formatText("%.2f", simulated), "a row has the simulated percentage", row);
    const double low = number(f[16]);
    const double high = number(f[17]);
    require(low >= 0.0 && low <= simulated + 0.0005 && simulated <= high + 0.0005 && high <= 100.0,
            "the Wilson interval holds the simulated percentage", row);
    const double exact = number(f[18]);
    require(exact >= 0.0 && exact <= 100.0, "the exact percentage is in 0..100", row);
    require(f[19].empty() || std::isfinite(number(f[19])), "z is a number or empty", row);
    const double stages = test == 0 ? p.rows[r].varianceStages : p.rows[r].centeringStages;
    require(f[20] == formatText("%.2f", stages), "a row has the simulated stages", row);
    const double exactStages = number(f[21]);
    require(exactStages >= 1.0 && exactStages <= stagesOf(p) + 1e-6,
            "the exact stages are within the plan's stages", row);
  }
}

bool tableIsCheap(const std::vector<PassRecord>& passes) {
  return passes.size() <= TABLE_PASSES &&
         std::none_of(passes.begin(), passes.end(),
                      [](const PassRecord& p) { return stagesOf(p) == 3; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const ReportReading reading = yieldsim::plot::readReport(content);
  const std::vector<std::string_view> lines = linesOf(content);
  if (!reading.error.empty()) {
    checkRefusal(reading, lines.size());
    return 0;
  }
  checkPasses(reading, lines);
  if (tableIsCheap(reading.passes)) checkTable(reading.passes);
  return 0;
}
