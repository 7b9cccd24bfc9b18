/*
 * Prints a pass's settings and results to the console and, side by side, to the detailed output,
 * from the same values but with separate texts. Console texts carry their own line ends and tabs,
 * while file texts get theirs from lineToFile. The functions only append, so a section comes out
 * whole when the header, the seed and the results are reported once each, in that order. When no
 * detailed output is open the file half drops out and the console stays the same.
 */
#include "report/run_report.h"

#include <string_view>

#include "common/format.h"
#include "report/derived_figures.h"
#include "report/file_texts.h"

namespace yieldsim {
namespace {

// Console and detailed output texts differ in more than the leading tab, so
// each stands here in full.
namespace console_text {
constexpr const char* TITLE =
    "\n\n\tSimulated Acceptance Probability for Mean+/-K*Std.Err. Intervals...";
constexpr const char* SIZES = "\n\t1-, 2- & 3-Stage Sample Sizes will be %d, %d & %d.";
constexpr const char* UPPER_K =
    "\n\tCorresponding Numerical Values of Upper K = %5.2lf, %5.2lf & %5.2lf.";
constexpr const char* LOWER_K =
    "\n\tCorresponding Numerical Values of Lower K = %5.2lf, %5.2lf & %5.2lf.";
constexpr const char* MAX_REPLICATIONS =
    "\n\tMaximum Number of Simulation Replications will be %d.";
constexpr const char* SEED = "\n\tRandom Number Seed  = %d";
constexpr const char* ACTUAL_REPLICATIONS = "\n\n\tActual Simulation Replications = %d.";
// This text ends in a space and the averages begin with one, so the console shows two spaces
// between rate and average.
constexpr const char* RATE_FOR = "\n\tFor Nonconformance Rate = %9.7lf, ";
constexpr const char* AVG_CENTERING = " Avg.Stages(Centering)= %4.2lf";
constexpr const char* AVG_VARIANCE = " Avg.Stages(Variance) = %4.2lf";
constexpr const char* PAUSE = "\n\n\tPress a Key to Continue...";
constexpr const char* YIELDS_TITLE = "\n\n\tSimulated Acceptance/Yield Percentages:";
constexpr const char* RATE_WHEN = "\n\tWhen True Nonconformance Rate = %9.7lf, ";
// A yield of 100.00 fills the six places exactly and touches the equals sign; 99.9 prints with one
// space before 99.90.
constexpr const char* V_YIELD = "V-Yield =%6.2lf%% at +/-%5.3lf";
constexpr const char* C_YIELD = "C-Yield =%6.2lf%% below %5.3lf";
}  // namespace console_text

// The detailed output's lines are in file_texts.h, shared with the reader of
// the picture command.
namespace file_text = detailed_output_text;

// Writes to the detailed output when it is open; every write to an absent one
// is skipped.
void toFile(const ReportFiles& files, std::string_view text) {
  if (files.detailedOutput) *files.detailedOutput << text;
}

// Starts a line of the detailed output with `text`, after the line end of the
// line before: the program ends each line only when the next one begins.
void lineToFile(const ReportFiles& files, std::string_view text) {
  toFile(files, "\n");
  toFile(files, text);
}

}  // namespace

void reportRunHeader(std::ostream& console, const RunParameters& p, const ReportFiles& files) {
  const auto& n = p.stageSize;
  const auto& u = p.upperK;
  const auto& l = p.lowerK;
  console << console_text::TITLE << formatText(console_text::SIZES, n[0], n[1], n[2])
          << formatText(console_text::UPPER_K, u[0], u[1], u[2])
          << formatText(console_text::LOWER_K, l[0], l[1], l[2])
          << formatText(console_text::MAX_REPLICATIONS, p.replications);
  // Leaving here only spares the formatting of five lines; toFile would skip the writes anyway.
  if (!files.detailedOutput) return;
  lineToFile(files, file_text::TITLE);
  lineToFile(files, formatText(file_text::SIZES, n[0], n[1], n[2]));
  lineToFile(files, formatText(file_text::UPPER_K, u[0], u[1], u[2]));
  lineToFile(files, formatText(file_text::LOWER_K, l[0], l[1], l[2]));
  lineToFile(files, formatText(file_text::MAX_REPLICATIONS, p.replications));
}

void reportSeed(std::ostream& console, std::int16_t seed, const ReportFiles& files) {
  console << formatText(console_text::SEED, seed);
  lineToFile(files, formatText(file_text::SEED, seed));
}

// Row i of the tally must belong to row i of the table, and the replications must be above zero,
// since the averages and yields are divided by them.
void reportResults(Console& console, const RunParameters& p, const OutcomeTally& tally,
                   const ReferenceTable& table, const ReportFiles& files) {
  std::ostream& out = console.output;
  lineToFile(files, formatText(file_text::ACTUAL_REPLICATIONS, p.replications));
  out << formatText(console_text::ACTUAL_REPLICATIONS, p.replications);
  for (std::size_t row = 0; row < table.size(); ++row) {
    const double rate = table[row].p;
    const double centering = perReplication(tally[row].centeringStageSum, p.replications);
    const double variance = perReplication(tally[row].varianceStageSum, p.replications);
    // The console repeats the rate before each average, while the file below gives it once on a
    // line of its own.
    out << formatText(console_text::RATE_FOR, rate)
        << formatText(console_text::AVG_CENTERING, centering)
        << formatText(console_text::RATE_FOR, rate)
        << formatText(console_text::AVG_VARIANCE, variance);
    lineToFile(files, formatText(file_text::RATE, rate));
    lineToFile(files, formatText(file_text::AVG_CENTERING, centering));
    lineToFile(files, formatText(file_text::AVG_VARIANCE, variance));
  }

  // The yields go to neither output until an answer line has been read, so the rows are walked a
  // second time after the pause.
  out << console_text::PAUSE;
  char ignored = '\0';
  readCharAnswer(console, ignored);

  out << console_text::YIELDS_TITLE;
  // The last average line is still open: this line end closes it, and the one that the title
  // brings makes the empty line.
  lineToFile(files, "");
  lineToFile(files, file_text::YIELDS_TITLE);
  for (std::size_t row = 0; row < table.size(); ++row) {
    const ReferenceRow& reference = table[row];
    const double vYield = percentOfReplications(tally[row].varianceAccepts, p.replications);
    out << formatText(console_text::RATE_WHEN, reference.p)
        << formatText(console_text::V_YIELD, vYield, reference.ZV);
    lineToFile(files, formatText(file_text::RATE, reference.p));
    // Using toFile instead of lineToFile keeps the yield on the line that the rate has just
    // opened.
    toFile(files, formatText(file_text::V_YIELD, vYield, reference.ZV));
    const double cYield = percentOfReplications(tally[row].centeringAccepts, p.replications);
    out << formatText(console_text::RATE_WHEN, reference.p)
        << formatText(console_text::C_YIELD, cYield, reference.ZC);
    lineToFile(files, formatText(file_text::RATE, reference.p));
    toFile(files, formatText(file_text::C_YIELD, cYield, reference.ZC));
  }
  // The last line's end and the closing empty line.
  toFile(files, "\n\n");
}

}  // namespace yieldsim
