#include "plot/report_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "common/format.h"
#include "params/run_parameters.h"
#include "report/file_texts.h"

namespace yieldsim::plot {
namespace {

// The lines of a section exactly as the program writes them to the detailed
// output, from the writer's own table.
namespace report_text = detailed_output_text;

// The bounds within which yieldsim's dialog keeps every pass, the dialog's
// own. A figure beyond them was never written by the program, and a
// hand-edited stage size far beyond them would keep the exact curve
// computing for minutes.
namespace bounds {
using yieldsim::MAX_K;
using yieldsim::MAX_REPLICATIONS;
using yieldsim::MAX_SAMPLES;  // per stage and in total
using yieldsim::MIN_K;
using yieldsim::MIN_REPLICATIONS;
}  // namespace bounds

// Each line of `text` without its line end; a CR before the LF goes too.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Matches `line` against the printf format `format` ("%d", "%W.Plf" and "%%"
// only) and collects the numbers. A number matches only when printing it with
// its conversion gives back exactly the characters it was read from, padding
// included, so the line is one that the format itself could have produced.
bool matchFormatted(std::string_view line, std::string_view format, std::vector<double>& values) {
  values.clear();
  std::size_t at = 0;
  for (std::size_t f = 0; f < format.size();) {
    if (format[f] != '%') {
      if (at >= line.size() || line[at] != format[f]) return false;
      ++at;
      ++f;
      continue;
    }
    if (f + 1 < format.size() && format[f + 1] == '%') {
      if (at >= line.size() || line[at] != '%') return false;
      ++at;
      f += 2;
      continue;
    }
    const std::size_t conversion = format.find_first_of("df", f);
    const std::string conversionText(format.substr(f, conversion - f + 1));
    f = conversion + 1;

    // strtod and strtol need the number in a string of its own. No conversion
    // of a finite double prints more than about 320 characters, so a number
    // longer than the copy fails as it would whole.
    std::array<char, 400> rest;
    const std::size_t copied = std::min(line.size() - at, rest.size() - 1);
    line.copy(rest.data(), copied, at);
    rest[copied] = '\0';
    std::size_t blanks = 0;
    while (blanks < copied && rest[blanks] == ' ') ++blanks;
    const char* start = rest.data() + blanks;
    char* end = nullptr;
    double value = 0.0;
    std::string printed;
    if (format[conversion] == 'd') {
      const long number = std::strtol(start, &end, 10);
      if (number < INT_MIN || number > INT_MAX) return false;
      value = static_cast<double>(number);
      printed = formatText(conversionText.c_str(), static_cast<int>(number));
    } else {
      value = std::strtod(start, &end);
      if (!std::isfinite(value)) return false;
      printed = formatText(conversionText.c_str(), value);
    }
    if (end == start) return false;
    const std::size_t length = static_cast<std::size_t>(end - rest.data());
    if (printed != line.substr(at, length)) return false;
    values.push_back(value);
    at += length;
  }
  return at == line.size();
}

// The lines of a reference row whose every figure but the yields is fixed by
// the row: its rate line, and each yield line but for the yield. Printed once,
// since a report repeats them in every pass.
struct RowLines {
  std::string rate;  // the whole rate line
  struct Yield {
    std::string before;      // the rate and the test's words
    std::string conversion;  // the yield's printf conversion
    std::string after;       // the rest, the row's limit printed
  } variance, centering;
};

// The yield line of `format`, whose first conversion is the yield's, after
// the rate line `rate` and with the row's `limit`.
RowLines::Yield yieldLine(const std::string& rate, const char* format, double limit) {
  const std::string text(format);
  const std::size_t start = text.find('%');
  const std::size_t end = text.find_first_of("df", start) + 1;
  return {rate + text.substr(0, start), text.substr(start, end - start),
          formatText(text.substr(end).c_str(), limit)};
}

const std::array<RowLines, REFERENCE_ROWS>& rowLines() {
  static const std::array<RowLines, REFERENCE_ROWS> lines = [] {
    std::array<RowLines, REFERENCE_ROWS> all;
    for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
      const ReferenceRow& row = referenceTable()[r];
      all[r].rate = formatText(report_text::RATE, row.p);
      all[r].variance = yieldLine(all[r].rate, report_text::V_YIELD, row.ZV);
      all[r].centering = yieldLine(all[r].rate, report_text::C_YIELD, row.ZC);
    }
    return all;
  }();
  return lines;
}

template <typename Number>
bool within(Number value, Number lowest, Number highest) {
  return value >= lowest && value <= highest;
}

struct SectionReading {
  PassRecord pass;        // meaningful only when error is empty
  std::string error;      // "" on success, else the first line that is wrong and what it should be
  bool cutShort = false;  // on error: the section was whole as far as the text goes, the text
                          // ending where it failed, as a full disk leaves a file
};

// Reads one section starting at lines[at] and leaves `at` after it.
class SectionReader {
 public:
  // `lastLineCut`: the text ends without a line end, so its last line may be
  // only the start of one.
  SectionReader(const std::vector<std::string_view>& lines, bool lastLineCut, std::size_t& at,
                int passNumber)
      : lines_(lines), lastLineCut_(lastLineCut), at_(at), pass_(passNumber) {}

  SectionReading read() {
    PassRecord pass;
    if (!readInto(pass)) return {{}, problem_, cutShort_};
    return {pass, {}, false};
  }

 private:
  // The steps of read(): each is false when the text is not what it expects,
  // and problem_ then says why.
  bool readInto(PassRecord& pass) {
    const auto& table = referenceTable();
    const auto& rows = rowLines();
    if (!expectText(report_text::TITLE, "title")) return false;
    if (!expect(report_text::SIZES, "sample sizes line")) return false;
    for (std::size_t k = 0; k < 3; ++k) pass.stageSize[k] = static_cast<int>(values_[k]);
    if (!within(pass.stageSize[0], 1, bounds::MAX_SAMPLES) ||
        !within(pass.stageSize[1], 0, bounds::MAX_SAMPLES) ||
        !within(pass.stageSize[2], 0, bounds::MAX_SAMPLES) ||
        pass.stageSize[0] + pass.stageSize[1] + pass.stageSize[2] > bounds::MAX_SAMPLES ||
        (pass.stageSize[1] == 0 && pass.stageSize[2] != 0)) {
      return outOfRange("sample sizes");
    }
    if (!expect(report_text::UPPER_K, "upper K line")) return false;
    for (std::size_t k = 0; k < 3; ++k) pass.upperK[k] = values_[k];
    if (!multipliersInRange(pass.upperK)) return outOfRange("K multipliers");
    if (!expect(report_text::LOWER_K, "lower K line")) return false;
    for (std::size_t k = 0; k < 3; ++k) pass.lowerK[k] = values_[k];
    if (!multipliersInRange(pass.lowerK)) return outOfRange("K multipliers");
    if (!expect(report_text::MAX_REPLICATIONS, "replications line")) return false;
    pass.maximumReplications = static_cast<int>(values_[0]);
    if (!replicationsInRange(pass.maximumReplications)) return outOfRange("replications");
    if (!expect(report_text::SEED, "seed line")) return false;
    pass.seed = static_cast<int>(values_[0]);
    // The settled seed is a negative 16-bit value.
    if (!within(pass.seed, -32768, -1)) return outOfRange("seed");
    if (!expect(report_text::ACTUAL_REPLICATIONS, "actual replications line")) {
      return false;
    }
    pass.replications = static_cast<int>(values_[0]);
    // A pass always runs the replications it was asked for.
    if (pass.replications != pass.maximumReplications) return outOfRange("replications");
    const double stages = pass.stageSize[1] == 0 ? 1.0 : (pass.stageSize[2] == 0 ? 2.0 : 3.0);

    for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
      RowOutcome& row = pass.rows[r];
      if (!expectRate(rows[r].rate, table[r])) return false;
      if (!expect(report_text::AVG_CENTERING, "average stages line (centering)")) {
        return false;
      }
      row.centeringStages = values_[0];
      if (!within(row.centeringStages, 1.0, stages)) return outOfRange("average stages");
      if (!expect(report_text::AVG_VARIANCE, "average stages line (variance)")) {
        return false;
      }
      row.varianceStages = values_[0];
      if (!within(row.varianceStages, 1.0, stages)) return outOfRange("average stages");
    }
    if (!expectText("", "empty line before the yields")) return false;
    if (!expectText(report_text::YIELDS_TITLE, "yields title")) return false;
    // A yield line: the rate, then on the same line the yield.
    for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
      RowOutcome& row = pass.rows[r];
      // A share of replications is never negative, not even -0.00.
      if (!expectYield(rows[r].variance, "V-Yield line", table[r])) return false;
      row.varianceYield = values_[0];
      if (std::signbit(row.varianceYield)) return outOfRange("yield");
      if (!expectYield(rows[r].centering, "C-Yield line", table[r])) return false;
      row.centeringYield = values_[0];
      if (std::signbit(row.centeringYield)) return outOfRange("yield");
    }
    // The section closes with an empty line, which a copy may have lost at
    // the very end of the file.
    if (at_ < lines_.size() && !lines_[at_].empty()) {
      problem_ = formatText("line %zu: pass %d does not end with an empty line", at_ + 1, pass_);
      return false;
    }
    return true;
  }

  std::string describe(const std::string& what) {
    cutShort_ = at_ >= lines_.size() || (at_ + 1 == lines_.size() && lastLineCut_);
    if (at_ >= lines_.size()) {
      return formatText("the file ends inside pass %d, where its %s should follow", pass_,
                        what.c_str());
    }
    return formatText("line %zu is not the %s of pass %d", at_ + 1, what.c_str(), pass_);
  }

  // For a figure of the line just read.
  bool outOfRange(const char* what) {
    problem_ = formatText("line %zu: %s out of range in pass %d", at_, what, pass_);
    return false;
  }

  static bool multipliersInRange(const std::array<double, 3>& multipliers) {
    for (const double k : multipliers) {
      if (!within(k, bounds::MIN_K, bounds::MAX_K)) return false;
    }
    return true;
  }

  static bool replicationsInRange(int replications) {
    return within<int>(replications, bounds::MIN_REPLICATIONS, bounds::MAX_REPLICATIONS);
  }

  bool expectText(std::string_view text, const char* what) {
    if (at_ < lines_.size() && lines_[at_] == text) {
      ++at_;
      return true;
    }
    problem_ = describe(what);
    return false;
  }

  bool expect(const char* format, const char* what) {
    if (at_ < lines_.size() && matchFormatted(lines_[at_], format, values_)) {
      ++at_;
      return true;
    }
    problem_ = describe(what);
    return false;
  }

  static std::string describeRow(const char* what, const ReferenceRow& row) {
    return formatText("%s for p = %9.7lf", what, row.p);
  }

  // The rate line of `row`, `text`.
  bool expectRate(const std::string& text, const ReferenceRow& row) {
    if (at_ < lines_.size() && lines_[at_] == text) {
      ++at_;
      return true;
    }
    problem_ = describe(describeRow("rate line", row));
    return false;
  }

  // A yield line of a row, whose rate and limit must be the row's own.
  bool expectYield(const RowLines::Yield& line, const char* what, const ReferenceRow& row) {
    if (at_ < lines_.size()) {
      const std::string_view text = lines_[at_];
      if (text.size() >= line.before.size() + line.after.size() && text.starts_with(line.before) &&
          text.ends_with(line.after) &&
          matchFormatted(
              text.substr(line.before.size(), text.size() - line.before.size() - line.after.size()),
              line.conversion, values_)) {
        ++at_;
        if (!within(values_[0], 0.0, 100.0)) return outOfRange("yield");
        return true;
      }
    }
    problem_ = describe(describeRow(what, row));
    return false;
  }

  const std::vector<std::string_view>& lines_;
  bool lastLineCut_;
  bool cutShort_ = false;
  std::size_t& at_;
  int pass_;
  std::vector<double> values_;
  std::string problem_;
};

// Whether `lines` are those of yieldsim's CSV file: the first that is not
// empty is one of its lines, or its header row stands anywhere (so that a
// copy that lost its first lines is known too).
bool isCsvFile(const std::vector<std::string_view>& lines) {
  const auto first =
      std::find_if(lines.begin(), lines.end(), [](std::string_view line) { return !line.empty(); });
  if (first == lines.end()) return false;
  std::vector<double> values;
  for (const char* format :
       {csv_text::SIZES, csv_text::UPPER_K, csv_text::LOWER_K, csv_text::ROW}) {
    if (matchFormatted(*first, format, values)) return true;
  }
  return std::find(lines.begin(), lines.end(), csv_text::HEADER) != lines.end();
}

}  // namespace

ReportReading readReport(std::string_view text) {
  const std::vector<std::string_view> lines = splitLines(text);
  const bool lastLineCut = !text.empty() && text.back() != '\n';
  ReportReading reading;
  // The run's other file lies beside the report and is easily given instead.
  if (isCsvFile(lines)) {
    reading.error = CSV_FILE_GIVEN;
    return reading;
  }
  std::size_t at = 0;
  for (;;) {
    while (at < lines.size() && lines[at].empty()) ++at;
    if (at == lines.size()) break;
    const std::size_t start = at;
    SectionReader section(lines, lastLineCut, at, static_cast<int>(reading.passes.size()) + 1);
    SectionReading read = section.read();
    if (!read.error.empty()) {
      // A disk that fills during a pass leaves the file ending inside it; the
      // passes before it are whole and still worth drawing.
      if (read.cutShort && !reading.passes.empty()) {
        reading.warning =
            formatText("the incomplete last pass (from line %zu) was left out", start + 1);
        return reading;
      }
      reading.passes.clear();
      reading.error = "not a yieldsim report: " + read.error;
      return reading;
    }
    reading.passes.push_back(read.pass);
  }
  if (reading.passes.empty()) reading.error = "no simulation pass in the file";
  return reading;
}

}  // namespace yieldsim::plot
