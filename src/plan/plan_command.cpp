/*
 * Runs the yieldsim-plan command line, turning the arguments of oc, design, judge, convert and
 * robust into calls of the core and an exit status. The dispatcher binds the options straight to
 * the core's text structs, parses, and passes them to the run function of the subcommand, which
 * has the core check and run the request and then collects report and picture. A picture bound for
 * a file is only staged, in one StagedPicture handed down the call chain. The entry point owns the
 * last steps, whose order matters: the buffered output is written first, then the staged picture
 * is committed.
 */
#include "plan/plan_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>

#include "chart/lot_chart.h"
#include "chart/plan_chart.h"
#include "chart/process_chart.h"
#include "core/conversion_request.h"
#include "core/design_request.h"
#include "core/judge_request.h"
#include "core/picture_figures.h"
#include "core/plan_text.h"
#include "core/robust_request.h"
#include "core/table_request.h"
#include "output/command_line_error.h"
#include "output/output_file.h"
#include "output/progress_line.h"
#include "threads/thread_pool.h"

#ifndef YIELDSIM_VERSION
// Used when the build defines no version, so --version then prints "yieldsim-plan 0". A definition
// from the build has to be a string as well, since it is appended to a std::string.
#define YIELDSIM_VERSION "0"
#endif

namespace yieldsim::plan {
namespace {

using core::ByteSource;
using core::fileSource;
using core::LotDecision;
using core::streamSource;

// Serves three places: the prefix of the error lines written by fail, the program name given to
// CLI11, and the first word of --version. The progress names below spell it out again, so a new
// name has to be changed there too.
constexpr const char* PROGRAM = "yieldsim-plan";

// The calls whose progress a terminal is shown, each on one line.
constexpr const char* PROGRESS_TABLE = "yieldsim-plan: the table";
// Shown by drawPicture, so with --svg both oc and design run a second line of progress after their
// own call has ended. judge and robust draw their charts without one.
constexpr const char* PROGRESS_PICTURE = "yieldsim-plan: the picture";
constexpr const char* PROGRESS_DESIGN = "yieldsim-plan: the design";
constexpr const char* PROGRESS_SIMULATION = "yieldsim-plan: the simulation";

// The texts of the help, one each.
constexpr const char* COMMAND_HELP =
    "Designs acceptance plans by variables, tabulates their exact operating\n"
    "characteristic, judges lots and simulates a plan under processes that are\n"
    "not normal, for the plans the yieldsim simulator runs:\n"
    "one to three stages, the interval mean - K*s .. mean + K*s over all values\n"
    "drawn so far, the lot accepted at the first stage whose interval lies within\n"
    "the limits. With --sigma known the stages judge with the process standard\n"
    "deviation instead: mean - K*sigma .. mean + K*sigma.";
// Scripts read these numbers, so the PLAN_ constants returned by the run functions have to keep
// them: runDesign tells "no plan" from bad usage, and runJudge returns one of three statuses by
// its decision.
constexpr const char* COMMAND_FOOTER =
    "Exit status: 0 on success (judge: the lot accepted), 1 when no plan meets\n"
    "the risks asked of design or judge rejects the lot, 3 when judge needs more\n"
    "values, 2 for a bad option, value or input.";
// A worked row for one stage with n = 10, N = 100, p = 0.01 and Pa = 0.9: AOQ = 0.01 * 0.9 * (100
// - 10) / 100 = 0.0081, and ATI = 0.9 * 10 + 0.1 * 100 = 19 observations. A lot smaller than the
// plan's largest total would make N - N_j negative, hence the lower bound on N.
constexpr const char* OC_HELP =
    "The exact acceptance probability of a plan, its share at each stage, the\n"
    "expected stages used and the expected number of observations; by default at\n"
    "the six reference rates with the simulator's limits, so the figures compare\n"
    "directly with a simulation pass of the same plan. --sigma known judges each\n"
    "stage with the known standard deviation instead of s.\n\n"
    "Rectifying inspection. With --lot-size N every rejected lot is inspected in\n"
    "full, and each row adds the average outgoing quality\n"
    "AOQ = p * sum_j P(accept at stage j) * (N - N_j) / N and the average total\n"
    "inspection ATI = sum_j P(accept at stage j) * N_j + (1 - Pa) * N, N_j the\n"
    "cumulative sample size of stage j; the text ends with the AOQL of each test\n"
    "(the largest AOQ over p in (0, 0.5], found by a scan of log p and Brent's\n"
    "method) and the p where it occurs. N must be at least the plan's largest\n"
    "total. The CSV adds the columns aoq,ati and leaves the AOQL out, so that\n"
    "every line below the header is a row of the same kind; --aoql prints\n"
    "instead only the AOQL of each test, with --csv as test,aoql,p,lot_size.\n"
    "With s the AOQL takes a fraction of a second per test (most for three\n"
    "stages), with a known sigma a moment.\n\n"
    "Several plans. Each --plan adds one beside the first (six at most), its\n"
    "sizes and K's apart by slashes (--plan 21/1.7607): one table of them all\n"
    "under the same tests, rates, sigma and lot size, the plans numbered in a\n"
    "list above it and a row per rate, test and plan (the CSV with the first\n"
    "column plan), the AOQL of every plan, and one picture of every plan's\n"
    "curves with a legend that names them.\n\n"
    "Two limits. --p-lower and --p-upper take a process off centre by its\n"
    "fractions beyond each limit, --lower, --upper, --mean and --sd by its limits\n"
    "and process in units; --band gives at each total p the lowest and highest\n"
    "Pa over the split of p between the limits. --method m judges by the\n"
    "M-method: at each stage the fraction beyond each limit is estimated (the\n"
    "minimum-variance unbiased estimator, with s or the known sigma) over all\n"
    "observations so far, and the stage accepts when the two add up to at most\n"
    "its M (--m, one per stage), or with --m-lower and --m-upper when each is\n"
    "within its own M and the sum within the larger; --max-sd also rejects a\n"
    "stage whose s exceeds it.";
// Ends without a line end because dispatch joins it to DESIGN_FOOTER with a blank line between the
// two.
constexpr const char* DESIGN_HELP =
    "Finds the plan with the least expected number of observations at the AQL\n"
    "whose acceptance probability is at least 1 - alpha at the AQL and at most\n"
    "beta at the RQL, over one to --stages stages, one K per stage, within the\n"
    "simulator's limits (total 1..500, K 1.0..10.0). Rates and risks are\n"
    "fractions or percentages (--aql 1%); alpha is 0.05 and beta 0.10 unless\n"
    "given.";
// The known-sigma formulas in numbers: n = 25, z = 2.4 and k = 2.0 give sqrt(25) * 0.4 = 2, so C
// accepts with Phi(2), about 0.977, and V with 2 Phi(2) - 1, about 0.954. The floor of ten times
// the engine's error means a risk below 1e-6 is refused with s, below 1e-5 for three stages with
// s, and below 1e-8 with a known sigma.
constexpr const char* DESIGN_FOOTER =
    "What is searched. One stage of any n; two and three stages of any sizes,\n"
    "each stage its own K (lower and upper alike), as the header's line\n"
    "\"Searched:\" says. Every K is a number of --decimals decimals (default 4;\n"
    "2 with --answers, as the simulator's report prints K), the number printed,\n"
    "and the plan with exactly those K meets both risks at full precision by\n"
    "more than the exact engine's error (1e-7, 1e-6 for three stages with s,\n"
    "1e-9 with a known sigma); alpha or beta below ten times that error is\n"
    "refused. Three stages need no more observations at the AQL than two: where\n"
    "the search finds none better, the row shows the two-stage plan with a stage\n"
    "of one value and K 10.0 between its stages. A row \"the search found none\n"
    "better than one stage\" says no more than that.\n\n"
    "How. One stage: the least n, tried one by one from 1, with the largest K\n"
    "that meets the AQL risk. Two and three stages, for given sizes: the best\n"
    "last-stage K for the others is the least that meets the RQL risk; the\n"
    "stage-1 K is scanned over its whole range along it and refined where the\n"
    "expected observations are least, and with three stages the stage-2 K is\n"
    "halfway between the others plus an offset that is searched too, so one\n"
    "risk may be slack at the best plan. The sizes: with a known sigma, where\n"
    "they are few enough, every size whose lower bound on the expected\n"
    "observations lies below the single stage's n (two stages: every n1 below\n"
    "it and n2 up to twice it); otherwise a lattice scaled by the single-stage\n"
    "n, refined by a pattern search down to steps of one observation (with s,\n"
    "for three stages, of one size's moves and two sizes' exchanges; at most\n"
    "24 moves), with s each candidate ranked where both risks bind at a coarse\n"
    "precision of the exact engine and the best few searched whole. On a grid\n"
    "of K of one decimal or none the best continuous plan is a poor guide, so\n"
    "the sizes are searched again for the K's of the grid either side of its\n"
    "K's at every stage but the last.\n\n"
    "With --sigma known one stage accepts with Phi(sqrt(n) (z - k)) (C) or\n"
    "2 Phi(sqrt(n) (z - k)) - 1 (V). --answers is refused with --sigma known,\n"
    "since the simulator judges with s only.\n\n"
    "--method m designs for the M-method (see oc --help): one M per stage, each\n"
    "a number of --decimals decimals (1 to 6), found by the same search over the\n"
    "normal quantile of 1 - M; the rates are total fractions beyond the limits\n"
    "(C one upper limit, V two about a centred process). With s three stages\n"
    "take seconds to half a minute. --answers is refused: the simulator judges\n"
    "by K.";
// The decision's CSV row has the seven fields of a stage's row: the word and the count of values
// fill the first two, four stay empty in place of the mean, s and the interval's ends, and the
// decision stands where the verdict does. A reader can therefore split both kinds of row alike.
constexpr const char* JUDGE_HELP =
    "Applies a plan to the measured values of a real lot, read from FILE or\n"
    "standard input: numbers separated by blanks, tabs, semicolons or commas,\n"
    "blank lines and # comments allowed. Stage by stage on the cumulative values\n"
    "it prints the mean, s, the interval and the verdict (with the limit a\n"
    "stage's interval crossed), and the decision: accept at a stage, reject, or\n"
    "take more values when the input ends before the plan can decide. --csv\n"
    "prints instead stage,values,mean,s,lower_end,upper_end,verdict (sigma for s\n"
    "with --sigma known; verdict accept, below, above or below_and_above), and\n"
    "the row decision,VALUES READ,,,,,accept|reject|take_more.\n"
    "Both limits: the interval must lie within them; an upper (lower) limit\n"
    "only: its upper (lower) end must not pass it. With --sigma known the\n"
    "interval is mean - K*S .. mean + K*S for the --sigma-value S, in the units\n"
    "of the measurements.\n\n"
    "Spreadsheet exports. A comma that may belong to a number is refused, not\n"
    "guessed at: 10,5 (a decimal comma?), 1,000 and 1,010.5 (thousands\n"
    "separators?). A comma followed by a blank always separates, and so does one\n"
    "between numbers with a point (9.9,10.1) or among three or more whole\n"
    "numbers that are not groups of three digits (1,2,3). --decimal-comma reads\n"
    "10,5 as 10.5, and commas then separate nothing. --column reads one column\n"
    "of a table, by its name in the first row (the header) or by its number from\n"
    "1: the fields separated by tabs, else semicolons, else commas, else blanks,\n"
    "whichever the first row has, quoted fields allowed; blank lines, lines\n"
    "that start with # and empty cells give no value. --skip-lines N ignores the\n"
    "first N lines (a title, or the header of a column picked by number).\n"
    "Lines that all hold as many numbers, two or more, look like the rows of a\n"
    "table (part numbers beside values) and are refused: pick the column with\n"
    "--column, or give --one-list when every number is a value of the lot.\n\n"
    "The whole input is read and checked before anything is decided, up to\n"
    "64 MiB with lines of at most 1 MiB: a longer input, endless standard input\n"
    "among them, is refused there and nothing is decided.\n\n"
    "Beneath the decision, which is the plan's alone, the report checks whether\n"
    "the values judged look normal, as every figure of the plan assumes: the\n"
    "Shapiro-Wilk test (Royston's p-value) with the skewness and excess kurtosis,\n"
    "and a warning when the test rejects at 5 % and a long tail faces a limit in\n"
    "use, or when there are fewer than 8 values. Then the estimate of the lot's\n"
    "fraction beyond each limit (the minimum-variance unbiased estimator, with s\n"
    "or the known sigma as the plan judges) with its one-sided 95 % upper bound.\n"
    "--csv adds them after the decision's row as two blocks, each after a blank\n"
    "line: values,w,p,skewness,excess_kurtosis,tail,verdict and\n"
    "limit,value,estimate,upper_bound_95. --svg FILE draws the lot: its values\n"
    "against the limits with each stage's mean and interval, and a normal\n"
    "probability plot (\"-\": standard output instead of the text).\n\n"
    "Exit status: 0 the lot accepted, 1 rejected, 3 more values needed, 2 a bad\n"
    "option, value or input (one line on standard error says which).";
// The bound (n - 1)/sqrt(n) is the farthest one of n values can lie from their mean in units of
// their own s. For n = 10 it is 9 / 3.162 = 2.846, so a K of 2.9 on ten values has no M, while a K
// of 2.8 still has one.
constexpr const char* CONVERT_HELP =
    "Against one specification limit the k-method and the M-method are the same\n"
    "rule: a stage of n observations (all drawn so far) that accepts when the\n"
    "limit's distance from the mean is at least k times s judges every lot as\n"
    "one that accepts when the estimated fraction beyond the limit is at most\n"
    "M. convert gives, stage by stage, the M of each K (--k, or --kl and --ku,\n"
    "the lower to the lower limit's M) or the k of each M (--method m with --m,\n"
    "or --m-lower and --m-upper), and the plan by the other method as options,\n"
    "every figure to ten significant digits. With s a k of (n - 1)/sqrt(n) or\n"
    "more has no M (every observation is then within the limit, and the\n"
    "estimate 0), nor does any k with fewer than three observations (the\n"
    "estimate is then 0, 1/2 or 1); with --sigma known, one observation. With\n"
    "two limits the methods differ: the M-method holds the sum of the two\n"
    "estimates. --csv prints stage,values,k_lower,k_upper,m_lower,m_upper.";
// How V splits a rate: p = 0.01 puts 0.005 beyond each limit by default, and with --lower-share
// 0.2 it puts 0.002 below the lower limit and 0.008 above the upper one.
constexpr const char* ROBUST_HELP =
    "The operating characteristic of a plan when the process is not normal, by\n"
    "Monte Carlo: at each rate p, the process's true nonconforming fraction, the\n"
    "limits sit at the process's own quantiles (for V, half of p in each tail\n"
    "unless --lower-share says otherwise), and each replication judges the plan's\n"
    "values drawn from the process, with the gauge's error added to each, as a\n"
    "real lot is judged. Beside each simulated Pa and its 95 % interval\n"
    "(Clopper-Pearson) stands the exact Pa under a normal process; with --aql and\n"
    "--rql the producer's and the consumer's risks under both.\n\n"
    "The processes and their --shape: normal (none: the control, which must agree\n"
    "with the exact figures), t (Student t, nu degrees of freedom, 1 to 1000),\n"
    "lognormal (sigma of the log, 0.01 to 3), skew-normal (alpha, -50 to 50),\n"
    "contaminated (a share eps, 0.001 to 0.5, from a normal --lambda times wider,\n"
    "1 to 100), uniform (none). The gauge adds to every observation a normal\n"
    "error of deviation --gauge-sd r and a bias --gauge-bias b, both in process\n"
    "standard deviations. A t with nu of 2 or less has no standard deviation:\n"
    "it is judged with s only, without a gauge, in its own scale. Without --p\n"
    "the rates are 20 even steps up to a round rate past where the exact normal\n"
    "Pa falls to 1 %; the AQL and RQL are added. With an uneven --lower-share\n"
    "the exact normal Pa of V splits the rate alike.\n\n"
    "The replications run in blocks of 4096, each with a stream of its own from\n"
    "the seed and the block's number, so the same seed gives the same figures\n"
    "whatever the number of threads. --csv prints the rows with the columns\n"
    "p,test,lower_limit,upper_limit,pa,pa_low,pa_high,pa_normal,pa_stage1,\n"
    "pa_stage2,pa_stage3,avg_sample_size, then a blank line and the risks as\n"
    "test,level,p,risk,risk_low,risk_high,risk_normal. --svg FILE draws the\n"
    "normal curve, the process's curve with its band and the AQL and RQL.";

// The option that sets a field of the core's requests ("lot_size" is
// --lot-size); "" for the measurements, which the file names itself.
std::string optionOfField(const std::string& field) {
  // Errors about the measurements, and errors tied to no field, get no option name; errorLine then
  // prints the message alone.
  if (field.empty() || field == "values") return "";
  // "lot_size" becomes "--lot_size" and then "--lot-size". This relies on the core's field names
  // and the options registered in dispatch differing in underscores and hyphens alone; renaming
  // one side without the other makes errors name an option the user cannot give.
  std::string option = "--" + field;
  std::replace(option.begin(), option.end(), '_', '-');
  return option;
}

// An error of the core as the command's one line says it: the option first.
std::string errorLine(const core::FieldError& error) {
  const std::string option = optionOfField(error.field);
  // A message without an option stands by itself, so that the line does not begin with a stray
  // colon.
  return option.empty() ? error.message : option + ": " + error.message;
}

// The options of a plan, registered on every subcommand that takes one.
void addPlanOptions(CLI::App& command, core::PlanText& text) {
  // The sizes are the one part of a plan the parser insists on. The K's cannot be required here,
  // because the M-method takes --m or --m-lower and --m-upper in their place, and that --kl and
  // --ku belong together is not enforced by the parser either: what was given goes on to the core
  // as it is.
  command.add_option("--n", text.sizes, "stage sizes, one to three: 10 or 10,10 or 10,10,5")
      ->type_name("N1[,N2[,N3]]")
      ->required();
  command.add_option("--k", text.bothK, "one K per stage, lower and upper alike")
      ->type_name("K1[,K2[,K3]]");
  command.add_option("--kl", text.lowerK, "lower K per stage (with --ku)")->type_name("K1,...");
  command.add_option("--ku", text.upperK, "upper K per stage (with --kl)")->type_name("K1,...");
}

// The options of the rule a plan's stages judge by, on every subcommand that
// takes the M-method.
void addMethodOptions(CLI::App& command, core::MethodText& text) {
  // Shared by oc, judge and convert. The parser just records what was given; it does not check
  // that the M's fit the method or that --m-lower comes with --m-upper.
  command
      .add_option("--method", text.method,
                  "k: the interval mean -/+ K*s within the limits (the default); m: the "
                  "estimated fractions beyond the limits at most M")
      ->type_name("k|m");
  command
      .add_option("--m", text.m,
                  "the M-method: the largest sum of the estimated fractions per stage, "
                  "fractions or percent")
      ->type_name("M1[,M2[,M3]]");
  command
      .add_option("--m-lower", text.mLower,
                  "the M-method, each limit its own M: the largest estimated fraction below the "
                  "lower limit per stage (with --m-upper)")
      ->type_name("M1,...");
  command
      .add_option("--m-upper", text.mUpper,
                  "the largest estimated fraction above the upper limit per stage (with "
                  "--m-lower)")
      ->type_name("M1,...");
}

// The --sigma option of every subcommand.
void addSigmaOption(CLI::App& command, std::string& sigma) {
  // The default in the help is read from `sigma` at this moment, so the string must hold its
  // default before this call. It is also bound by reference and has to outlive the parse.
  command.add_option("--sigma", sigma, "judge with s (unknown) or the known process sigma")
      ->type_name("known|unknown")
      ->capture_default_str();
}

// The options of a picture: --svg FILE, on a log scale with --log.
void addPictureOptions(CLI::App& command, std::optional<std::string>& file, bool& logarithmic,
                       const char* what) {
  // `file` stays without a value unless --svg is given, and that is how the run functions tell "no
  // picture" from a picture to standard output, which is the value "-".
  command.add_option("--svg", file, what)->type_name("FILE");
  // Sets the scale and no more: --log without --svg leaves `file` empty and asks for no picture.
  command.add_flag("--log", logarithmic,
                   "the picture's rate on a log scale (1e-6 to 0.5) instead of a linear one");
}

// The one way an error reaches the user here: the program's name, a colon and the message forced
// onto a single line, as in "yieldsim-plan: --lot-size: ...". It sets no status, so the caller has
// to return one itself.
void fail(std::ostream& errors, const std::string& message) {
  errors << PROGRAM << ": " << core::oneLine(message) << "\n";
}

// The progress of the command's long calls, on a line of standard error
// when that is a terminal.
class CommandProgress {
 public:
  // A terminal description without a clock falls back to the steady clock, which does not jump
  // when the system time is set. Passing a clock in lets a caller control the time the progress
  // line sees.
  CommandProgress(std::ostream& errors, const PlanTerminal& terminal)
      : line_(errors, terminal.errorsAreTerminal,
              terminal.clock ? terminal.clock : output::ProgressLine::Clock(steadyNow)) {}

  // The control of the next call, named `what`.
  core::CallControl control(const char* what) {
    // The line starts when the control is made, not when the call first reports. Callers make the
    // control in the argument list of the call itself, so the two moments nearly coincide.
    line_.start(what);
    core::CallControl control;
    // The callback holds a bare pointer to this object, so a control must not be used after it is
    // gone. dispatch keeps the object alive until the subcommand has returned.
    control.progress = [this](double done) { line_.report(done); };
    return control;
  }
  // The call has ended: its line, if shown, goes.
  void done() { line_.finish(); }

 private:
  static std::chrono::steady_clock::time_point steadyNow() {
    return std::chrono::steady_clock::now();
  }
  output::ProgressLine line_;
};

// Where the picture goes: standard output ("-") or a file.
void pictureTarget(const std::optional<std::string>& file, core::PictureText& picture) {
  // Both flags have to be set before the text is settled, since the core learns from them whether
  // a picture is wanted and whether it takes the place of the text. The file's name stays on this
  // side.
  picture.wanted = file.has_value();
  // The test of `file` comes first because an empty optional must not be dereferenced.
  picture.replacesOutput = file && *file == "-";
}

// The line of a picture file that cannot be written.
std::string pictureError(const std::string& file, const std::string& reason) {
  // Shared by the two moments a picture can fail, when it is staged and when it is committed, so
  // both read the same to the user.
  return file + ": cannot write: " + reason;
}

// A picture file staged by oc or design, put in place only once standard
// output has been written: a command that fails replaces nothing.
struct StagedPicture {
  std::string file;                          // as the user named it
  std::optional<output::StagedFile> staged;  // none until a picture is staged
};

// Draws `request` to `file`: standard output ("-", into `output`, which it
// then is all of) or a file staged into `staged`, replaced whole or not at
// all once the output is out. Returns the command's status when it ends with
// the picture (written to standard output, or failed: one line on
// `errors`), else nothing.
std::optional<int> drawPicture(const core::PictureRequest& request, const std::string& file,
                               core::Executor& executor, CommandProgress& progress,
                               std::ostream& output, std::ostream& errors, StagedPicture& staged) {
  // The figures are computed first and drawn afterwards, and either step can fail with a
  // FieldError of its own. Failures of the figures, the chart and the file all end in `error` and
  // share the single exit at the bottom.
  const core::PictureResult figures =
      core::computePicture(request, executor, progress.control(PROGRESS_PICTURE));
  // Clears the progress before anything is said about the result, since errors go to the same
  // stream as the progress line.
  progress.done();
  std::string error;
  if (figures.error.failed()) {
    error = errorLine(figures.error);
  } else {
    const chart::PlanChart chart = chart::drawPlanChart(request, figures.figures);
    if (chart.error.failed()) {
      error = errorLine(chart.error);
    } else if (file == "-") {
      // `output` is the buffer of runPlanCommand, so the picture is still held back here and goes
      // out with the one checked write. Returning a status makes finish skip the text, which would
      // otherwise follow the SVG and spoil it.
      output << chart.svg;
      return PLAN_SUCCESS;
    } else {
      // No input file is named because oc and design read none, so there is nothing the picture
      // could overwrite by mistake.
      output::StageResult written = output::stageOutputFile(file, chart.svg, "");
      if (written.error.empty()) {
        // Moves the staged file out to the caller, which alone commits it. Until then the file the
        // user named is untouched.
        staged = {file, std::move(written.staged)};
        // No status means "go on": the picture waits in `staged` and the text is still to be
        // written.
        return std::nullopt;
      }
      error = pictureError(file, written.error);
    }
  }
  fail(errors, error);
  return PLAN_BAD_USAGE;
}

// The end of oc and design: the picture, when asked for, then `text`.
int finish(const std::optional<core::PictureRequest>& picture,
           const std::optional<std::string>& file, const std::string& text,
           core::Executor& executor, CommandProgress& progress, std::ostream& output,
           std::ostream& errors, StagedPicture& staged) {
  // `*file` is dereferenced whenever a picture request is present, so a request may come back from
  // the core only when pictureTarget marked a picture as wanted, which it does exactly when a file
  // was given.
  if (picture) {
    if (const auto status =
            drawPicture(*picture, *file, executor, progress, output, errors, staged)) {
      // Reached in two cases: the picture went to standard output and replaces the text, or it
      // failed and its error line is out. In both the text must not follow.
      return *status;
    }
  }
  output << text;
  return PLAN_SUCCESS;
}

// Keeps the picture's file name beside the core's text, because the core is told that a picture is
// wanted and how, but not where it goes.
struct OcOptions {
  core::TableText text;
  std::optional<std::string> svg;
};

// Works in the pattern shared with design and robust: mark the picture, settle the text, stop on
// an error, run on a pool, clear the progress, stop on an error, then give out picture and text.
// Nothing is put into `output` before the last step, so a failure leaves it empty.
int runOc(const OcOptions& options, CommandProgress& progress, std::ostream& output,
          std::ostream& errors, StagedPicture& staged) {
  // A copy, since the picture flags are still to be filled in and the parsed options are const.
  core::TableText text = options.text;
  pictureTarget(options.svg, text.picture);
  // Settling comes before the thread pool is made, so a bad option costs no threads. optionOfField
  // is handed over so that the core can name fields as the options the user typed.
  const core::TableJob job = core::settleTable(text, optionOfField);
  if (job.error.failed()) {
    fail(errors, errorLine(job.error));
    return PLAN_BAD_USAGE;
  }
  // oc has no --threads option, so the count is fixed at 0, which the help of the other
  // subcommands gives as the value for all threads.
  core::ThreadPool pool(0);
  const core::TableOutcome table = core::runTable(job, pool, progress.control(PROGRESS_TABLE));
  progress.done();
  if (table.error.failed()) {
    fail(errors, errorLine(table.error));
    return PLAN_BAD_USAGE;
  }
  // The pool goes along because the figures of the picture are computed on it as well.
  return finish(table.picture, options.svg, table.text, pool, progress, output, errors, staged);
}

// The parsed design request with the file of its picture, split for the same reason as in
// OcOptions.
struct DesignOptions {
  core::DesignText text;
  std::optional<std::string> svg;
};

// Follows the steps of runOc, with a thread count chosen by the user and a second kind of failure:
// a search that worked but found no plan.
int runDesign(const DesignOptions& options, CommandProgress& progress, std::ostream& output,
              std::ostream& errors, StagedPicture& staged) {
  core::DesignText text = options.text;
  pictureTarget(options.svg, text.picture);
  const core::DesignJob job = core::settleDesign(text, optionOfField);
  if (job.error.failed()) {
    fail(errors, errorLine(job.error));
    return PLAN_BAD_USAGE;
  }
  core::ThreadPool pool(job.threads);
  const core::DesignRun run = core::runDesign(job, pool, progress.control(PROGRESS_DESIGN));
  progress.done();
  if (run.error.failed()) {
    fail(errors, errorLine(run.error));
    // Both outcomes print one error line, but their statuses differ, so a script can tell risks
    // that no plan meets from a request that was wrong. Neither one draws a picture.
    return run.noPlan ? PLAN_NO_PLAN : PLAN_BAD_USAGE;
  }
  return finish(run.picture, options.svg, run.text, pool, progress, output, errors, staged);
}

// The parsed simulation request with the file of its picture.
struct RobustOptions {
  core::RobustText text;
  std::optional<std::string> svg;
};

// Writes `svg` to `file`: standard output ("-", into `output`, which it then
// is all of) or a file staged into `staged`, never the file `input` read, put
// in place once the output is out. Returns "" or the one line of the failure.
std::string writePicture(const std::string& svg, const std::string& file, const std::string& input,
                         const char* inputIs, std::ostream& output, StagedPicture& staged) {
  // The SVG joins the buffered output; the caller has to keep its own text out of `output`
  // afterwards.
  if (file == "-") {
    output << svg;
    return "";
  }
  // `input` is the path of the file the values came from, or empty when there is none. Passing it
  // lets the staging refuse a picture that would replace the user's measurements.
  output::StageResult written = output::stageOutputFile(file, svg, input);
  if (written.error.empty()) {
    staged = {file, std::move(written.staged)};
    return "";
  }
  // The refusal to overwrite the input is reworded by the caller's `inputIs`. For judge with --svg
  // lot.txt on the file lot.txt the line reads "lot.txt: cannot write: it is the file of the
  // values judged".
  return pictureError(file, written.error == output::OUTPUT_IS_INPUT ? inputIs : written.error);
}

// Begins like runOc, but draws its chart here from the simulated table instead of going through
// finish: the curves come from the finished run, so no further computation on the pool is needed.
int runRobust(const RobustOptions& options, CommandProgress& progress, std::ostream& output,
              std::ostream& errors, StagedPicture& staged) {
  core::RobustText text = options.text;
  pictureTarget(options.svg, text.picture);
  const core::RobustJob job = core::settleRobust(text, optionOfField);
  if (job.error.failed()) {
    fail(errors, errorLine(job.error));
    return PLAN_BAD_USAGE;
  }
  core::ThreadPool pool(job.threads);
  const core::RobustOutcome run = core::runRobust(job, pool, progress.control(PROGRESS_SIMULATION));
  progress.done();
  if (run.error.failed()) {
    fail(errors, errorLine(run.error));
    return PLAN_BAD_USAGE;
  }
  // Runs before the text is written, so a chart that cannot be drawn or staged ends the command
  // with status 2 and without the table, although the simulation itself succeeded.
  if (options.svg) {
    const chart::ProcessChart chart = chart::drawProcessChart({run.table, job.picture.logarithmic});
    // One string carries both failures: an error of the chart, put down to --svg, or an error of
    // the file, which names the file. The two empty arguments say that no input file was read, so
    // the wording for an overwritten input does not arise.
    const std::string failure = chart.error.failed()
                                    ? "--svg: " + chart.error.message
                                    : writePicture(chart.svg, *options.svg, "", "", output, staged);
    if (!failure.empty()) {
      fail(errors, failure);
      return PLAN_BAD_USAGE;
    }
    // The SVG is then the whole output, and the table or CSV must not be added after it.
    if (job.picture.replacesOutput) return PLAN_SUCCESS;
  }
  output << run.text;
  return PLAN_SUCCESS;
}

// Needs neither pool, progress nor picture: the core settles and converts in one call, and the job
// it returns already holds the result that the CSV and the text are formed from.
int runConvert(const core::ConvertText& text, std::ostream& output, std::ostream& errors) {
  const core::ConvertJob job = core::convertPlan(text, optionOfField);
  if (job.error.failed()) {
    fail(errors, errorLine(job.error));
    return PLAN_BAD_USAGE;
  }
  output << (job.csv ? core::conversionCsv(job) : core::conversionText(job));
  return PLAN_SUCCESS;
}

// The parsed judge request, with the two file names the core is not given in its text: where the
// values come from and where the picture goes.
struct JudgeOptions {
  core::JudgeText text;
  std::string file;  // "" or "-" for standard input
  std::optional<std::string> svg;
};

// Judges one lot and returns its decision as the status. The request is settled before the input
// is opened, so a bad option is reported without reading a value.
int runJudge(const JudgeOptions& options, std::istream& input, std::ostream& output,
             StagedPicture& staged, std::ostream& errors) {
  core::JudgeText text = options.text;
  // judge has no PictureText; its text needs to know just whether the picture takes the place of
  // the report.
  text.svgReplacesOutput = options.svg && *options.svg == "-";
  const core::JudgeJob job = core::settleJudge(text, optionOfField);
  if (job.error.failed()) {
    fail(errors, errorLine(job.error));
    return PLAN_BAD_USAGE;
  }
  core::JudgeOutcome judged;
  if (options.file.empty() || options.file == "-") {
    // The address tells the real standard input from a stream passed in by a caller. The former is
    // read through C's stdin, with the same reader as a named file; the latter is read as the
    // stream it is.
    const ByteSource source = &input == &std::cin ? fileSource(stdin) : streamSource(input);
    judged = core::runJudge(job, source, "standard input");
  } else {
    // Opened in binary, so the bytes arrive without translation of line ends on platforms that do
    // it. The handle closes at the end of this block, before a picture is drawn or staged; on a
    // failed open the deleter is not called, as the pointer is null.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(options.file.c_str(), "rb"), &std::fclose);
    if (!file) {
      fail(errors, options.file + ": cannot be read: " + std::strerror(errno));
      return PLAN_BAD_USAGE;
    }
    judged = core::runJudge(job, fileSource(file.get()), options.file);
  }
  if (judged.error.failed()) {
    fail(errors, errorLine(judged.error));
    return PLAN_BAD_USAGE;
  }
  // True for a real path. Standard input has no path, so the chart then gets an empty name and the
  // staging has no input to compare with.
  const bool fromFile = !options.file.empty() && options.file != "-";
  if (options.svg) {
    const chart::LotChart chart = chart::drawLotChart(
        {judged.report, job.limits, job.sigma.has_value(), fromFile ? options.file : ""});
    // Drawing and staging are settled before the decision is returned. If either fails the status
    // is 2, not that of the decision, so a caller cannot take a run with a missing picture for an
    // accepted or rejected lot.
    const std::string failure =
        chart.error.failed() ? "--svg: the lot cannot be drawn: " + chart.error.message
                             : writePicture(chart.svg, *options.svg, fromFile ? options.file : "",
                                            "it is the file of the values judged", output, staged);
    if (!failure.empty()) {
      fail(errors, failure);
      return PLAN_BAD_USAGE;
    }
  }
  // A rejected or undecided lot prints its report like an accepted one; the decision changes the
  // status and not whether there is output.
  if (!text.svgReplacesOutput) output << judged.text;
  // The switch names each decision and has no default, so a compiler that checks enums can point
  // here when a new one is added. TakeMore leaves the switch for the return beneath it.
  switch (judged.judgement.decision) {
    case LotDecision::Accept:
      return PLAN_LOT_ACCEPTED;
    case LotDecision::Reject:
      return PLAN_LOT_REJECTED;
    case LotDecision::TakeMore:
      break;
  }
  return PLAN_MORE_VALUES_NEEDED;
}

// Builds the parser, parses, and runs the chosen subcommand. `output` is a buffer of the caller,
// and `staged` receives a picture that the caller commits later, so nothing here changes a file
// the user named.
int dispatch(const std::vector<std::string>& arguments, std::istream& input, std::ostream& output,
             std::ostream& errors, const PlanTerminal& terminal, StagedPicture& staged) {
  CLI::App app{COMMAND_HELP, PROGRAM};
  app.footer(COMMAND_FOOTER);
  app.set_version_flag("--version", std::string(PROGRAM) + " " + YIELDSIM_VERSION);
  // Exactly one subcommand is demanded. The chain of parsed() tests at the end counts on this, as
  // its last line runs judge without asking.
  app.require_subcommand(1);

  // CLI11 keeps references to these fields and fills them during the parse, so the option structs
  // have to live in this function, beside the parser, until the subcommand has run.
  OcOptions oc;
  core::TableText& table = oc.text;
  CLI::App* ocCommand = app.add_subcommand("oc", "the exact operating characteristic of a plan");
  // The long help is a footer, so CLI11 prints it beneath the options of the subcommand.
  ocCommand->footer(OC_HELP);
  addPlanOptions(*ocCommand, table.plan);
  addMethodOptions(*ocCommand, table.method);
  ocCommand
      ->add_option("--max-sd", table.maxSd,
                   "the M-method with s: a stage also rejects when s exceeds this, in the units "
                   "of --sd with a process in units, else in process standard deviations")
      ->type_name("S");
  ocCommand
      ->add_option("--p-lower", table.pLower,
                   "a process by its fractions: below the lower limit, one or more (with "
                   "--p-upper: as many, or one for all)")
      ->type_name("P1,...");
  ocCommand
      ->add_option("--p-upper", table.pUpper,
                   "a process by its fractions: above the upper limit, one or more")
      ->type_name("P1,...");
  ocCommand->add_option("--lower", table.lower, "a process in units: the lower limit")
      ->type_name("L");
  ocCommand->add_option("--upper", table.upper, "a process in units: the upper limit")
      ->type_name("U");
  ocCommand->add_option("--mean", table.mean, "a process in units: its mean, one or more")
      ->type_name("MU1,...");
  ocCommand->add_option("--sd", table.sd, "a process in units: its standard deviation")
      ->type_name("SD");
  ocCommand->add_flag("--band", table.band,
                      "at each rate, the lowest and highest Pa over the split of p between two "
                      "limits, and Pa centred");
  // expected(1) makes one --plan take one value, so it cannot swallow the words after it, and
  // TakeAll collects repeated uses instead of refusing them. Thus --plan 21/1.7607 --plan 30/1.9
  // gives two entries, in that order.
  ocCommand
      ->add_option("--plan", table.morePlans,
                   "another plan beside it, its sizes and K's apart by slashes: 21/1.7607 or "
                   "10,10/2.6,2.2/2.9,2.4 (lower K's, then upper); up to six")
      ->type_name("N1,.../K1,...")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  ocCommand->add_option("--test", table.test, "V, C or both")->capture_default_str();
  ocCommand->add_option("--p", table.rates, "rates instead of the reference ones: 0.001,0.01,...")
      ->type_name("P1,...");
  addSigmaOption(*ocCommand, table.sigma);
  ocCommand->add_option("--lot-size", table.lotSize, "lot size N: AOQ, ATI and AOQL of rectifying")
      ->type_name("N");
  ocCommand->add_flag("--aoql", table.aoqlOnly,
                      "print only the AOQL of each test (needs --lot-size)");
  ocCommand->add_flag("--csv", table.csv, "CSV for a program instead of aligned text");
  addPictureOptions(*ocCommand, oc.svg, table.picture.logarithmic,
                    "also draw the plan's OC, ASN (and with --lot-size AOQ and ATI) as an SVG "
                    "picture into FILE (\"-\": standard output instead of the table)");
  // In oc the AQL, RQL, alpha and beta are marks for the picture and optional; in design the first
  // two are what is searched for and required.
  ocCommand->add_option("--aql", table.aql, "mark this rate and Pa there in the picture")
      ->type_name("P");
  ocCommand->add_option("--rql", table.rql, "mark this rate and Pa there in the picture")
      ->type_name("P");
  ocCommand->add_option("--alpha", table.alpha, "mark 1 - alpha at the AQL in the picture")
      ->type_name("A");
  ocCommand->add_option("--beta", table.beta, "mark beta at the RQL in the picture")
      ->type_name("B");

  DesignOptions designOptions;
  core::DesignText& design = designOptions.text;
  CLI::App* designCommand =
      app.add_subcommand("design", "the plan of least inspection that meets two risks");
  // A std::string is formed first, because two C string constants cannot be joined with +.
  designCommand->footer(std::string(DESIGN_HELP) + "\n\n" + DESIGN_FOOTER);
  designCommand->add_option("--aql", design.aql, "acceptable quality level, a rate: 0.01 or 1%")
      ->type_name("P")
      ->required();
  designCommand->add_option("--alpha", design.alpha, "producer's risk at the AQL")
      ->type_name("A")
      ->capture_default_str();
  designCommand->add_option("--rql", design.rql, "rejectable quality level, a rate: 0.1 or 10%")
      ->type_name("P")
      ->required();
  designCommand->add_option("--beta", design.beta, "consumer's risk at the RQL")
      ->type_name("B")
      ->capture_default_str();
  // Takes no default from the field for the help, since the default depends on another option: 4,
  // or 2 with --answers. The text states both.
  designCommand
      ->add_option("--decimals", design.decimals,
                   "decimals of every K designed, 0 to 6, or of every M, 1 to 6 (default 4; 2 with "
                   "--answers)")
      ->type_name("D");
  designCommand
      ->add_option("--lot-size", design.lotSize,
                   "lot size N: each plan's AOQL and its ATI at the AQL")
      ->type_name("N");
  designCommand->add_option("--test", design.test, "C or V")->capture_default_str();
  designCommand->add_option("--stages", design.stages, "search one to this many stages (1..3)")
      ->type_name("S")
      ->capture_default_str();
  designCommand->add_option("--threads", design.threads, "worker threads, 0 for all")
      ->type_name("T")
      ->capture_default_str();
  addSigmaOption(*designCommand, design.sigma);
  // Registered by itself and not through addMethodOptions: the M's are what design finds, so --m
  // and its two companions have no place here.
  designCommand->add_option("--method", design.method,
                            "k (each stage's interval mean -/+ K s within the limits) or m (the "
                            "estimated fractions beyond the limits at most M)");
  // The pointer is kept so that --answers below can exclude it.
  CLI::Option* csv = designCommand->add_flag("--csv", design.csv, "one CSV line per plan");
  addPictureOptions(*designCommand, designOptions.svg, design.picture.logarithmic,
                    "also draw the chosen plan beside the others found, with the risks marked, "
                    "as an SVG picture into FILE (\"-\": standard output instead of the table)");
  // Answer lines and CSV are two forms of the same output, so giving both is an error of the parse
  // and does not reach runDesign.
  designCommand
      ->add_flag("--answers", design.answers,
                 "print the answer lines that run the chosen plan in yieldsim instead "
                 "(unknown sigma only)")
      ->excludes(csv);

  // From here on judge is registered. Its limits and its --max-sd are in the units of the values,
  // since it works on measurements and not on rates.
  JudgeOptions judgeOptions;
  core::JudgeText& judge = judgeOptions.text;
  CLI::App* judgeCommand =
      app.add_subcommand("judge", "accept or reject a lot from its measured values");
  judgeCommand->footer(JUDGE_HELP);
  addPlanOptions(*judgeCommand, judge.plan);
  addMethodOptions(*judgeCommand, judge.method);
  judgeCommand
      ->add_option("--max-sd", judge.maxSd,
                   "the M-method with s: a stage also rejects when s exceeds this, in the units "
                   "of the values")
      ->type_name("S");
  judgeCommand->add_option("--lower", judge.lower, "lower specification limit")->type_name("L");
  judgeCommand->add_option("--upper", judge.upper, "upper specification limit")->type_name("U");
  addSigmaOption(*judgeCommand, judge.sigma);
  judgeCommand
      ->add_option("--sigma-value", judge.sigmaValue,
                   "the known standard deviation, in the units of the values")
      ->type_name("S");
  judgeCommand
      ->add_option("--column", judge.column,
                   "read one column of a table: its name in the header, or number from 1")
      ->type_name("NAME|NUMBER");
  judgeCommand->add_option("--skip-lines", judge.skipLines, "ignore the first N lines")
      ->type_name("N");
  judgeCommand->add_flag("--decimal-comma", judge.decimalComma,
                         "the comma is the decimal mark (10,5), not a separator");
  judgeCommand->add_flag("--one-list", judge.oneList,
                         "every number is a value, even where each line holds as many");
  judgeCommand->add_flag("--csv", judge.csv, "CSV for a program: a line per stage, the decision");
  // Registered directly, without addPictureOptions, because the lot's picture has no axis of rates
  // and so no use for --log.
  judgeCommand
      ->add_option("--svg", judgeOptions.svg,
                   "also draw the lot, its values against the limits and a normal probability "
                   "plot, as an SVG picture into FILE (\"-\": standard output instead of the text)")
      ->type_name("FILE");
  // A positional argument and optional: left out, the string stays empty, which runJudge takes as
  // standard input, as it does "-".
  judgeCommand->add_option("FILE", judgeOptions.file,
                           "the measured values (standard input if none)");

  // A bare core text without a struct around it, since convert draws no picture and reads no file.
  core::ConvertText convert;
  CLI::App* convertCommand = app.add_subcommand(
      "convert", "the M of each K of a plan against one limit, or the k of each M");
  convertCommand->footer(CONVERT_HELP);
  addPlanOptions(*convertCommand, convert.plan);
  addMethodOptions(*convertCommand, convert.method);
  addSigmaOption(*convertCommand, convert.sigma);
  convertCommand->add_flag("--csv", convert.csv, "CSV for a program: a line per stage");

  RobustOptions robustOptions;
  core::RobustText& robust = robustOptions.text;
  CLI::App* robustCommand = app.add_subcommand(
      "robust", "a plan's operating characteristic under a process that is not normal");
  robustCommand->footer(ROBUST_HELP);
  // The method options are left out on purpose of the subcommand's scope: here a plan is given by
  // its K's, and --m is an unknown option to robust.
  addPlanOptions(*robustCommand, robust.plan);
  robustCommand->add_option("--test", robust.test, "V, C or both")->capture_default_str();
  addSigmaOption(*robustCommand, robust.sigma);
  robustCommand
      ->add_option("--process", robust.process,
                   "the process: normal, t, lognormal, skew-normal, contaminated or uniform")
      ->type_name("NAME")
      ->capture_default_str();
  robustCommand
      ->add_option("--shape", robust.shape,
                   "the process's shape: nu of t, sigma of lognormal, alpha of skew-normal, eps "
                   "of contaminated")
      ->type_name("X");
  robustCommand
      ->add_option("--lambda", robust.lambda,
                   "contaminated: the wider part's standard deviation over the main part's")
      ->type_name("L");
  robustCommand
      ->add_option("--gauge-sd", robust.gaugeSd,
                   "the gauge's error, in process standard deviations")
      ->type_name("R")
      ->capture_default_str();
  robustCommand
      ->add_option("--gauge-bias", robust.gaugeBias,
                   "the gauge's bias, in process standard deviations")
      ->type_name("B")
      ->capture_default_str();
  // The default is named in the text and not captured from the field, so a change of the default
  // in the core has to be repeated here.
  robustCommand
      ->add_option("--lower-share", robust.lowerShare,
                   "V: the share of p below the lower limit (default 0.5)")
      ->type_name("S");
  robustCommand->add_option("--p", robust.rates, "the rates, instead of a grid: 0.001,0.01,...")
      ->type_name("P1,...");
  robustCommand->add_option("--aql", robust.aql, "the producer's risk at this rate")
      ->type_name("P");
  robustCommand->add_option("--rql", robust.rql, "the consumer's risk at this rate")
      ->type_name("P");
  robustCommand->add_option("--replications", robust.replications, "replications per rate")
      ->type_name("N")
      ->capture_default_str();
  robustCommand->add_option("--seed", robust.seed, "the seed, 0 to 2^64 - 1")
      ->type_name("S")
      ->capture_default_str();
  robustCommand->add_option("--threads", robust.threads, "worker threads, 0 for all")
      ->type_name("T")
      ->capture_default_str();
  robustCommand->add_flag("--csv", robust.csv, "CSV for a program: the rows, then the risks");
  robustCommand
      ->add_option("--svg", robustOptions.svg,
                   "also draw the normal and the process's curves as an SVG picture into FILE "
                   "(\"-\": standard output instead of the table)")
      ->type_name("FILE");
  // Adds its own --log because the scale differs: it spans the decades of the simulated rates,
  // where the one of addPictureOptions runs from 1e-6 to 0.5.
  robustCommand->add_flag("--log", robust.picture.logarithmic,
                          "the picture's rate on a log scale over the decades of the rates");

  // CLI11 would call an unknown word only "not expected"; say what it is.
  const std::vector<std::string> subcommands{"oc", "design", "judge", "robust", "convert"};
  // Options such as --help are let through by their leading hyphen, and an empty first word is
  // left to the parser. The list above repeats the names registered with add_subcommand; a new
  // subcommand missing from it would be refused here before the parser sees it.
  if (!arguments.empty() && !arguments.front().empty() && arguments.front()[0] != '-' &&
      std::find(subcommands.begin(), subcommands.end(), arguments.front()) == subcommands.end()) {
    fail(errors, "'" + arguments.front() +
                     "' is not a subcommand; give oc, design, judge, robust or convert");
    return PLAN_BAD_USAGE;
  }
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  // CLI11 reports the end of a parse by exceptions, and a request for help or the version is one
  // of them. Success derives from ParseError, so its handler has to come first or --help would be
  // reported as an error.
  try {
    app.parse(reversed);
  } catch (const CLI::Success& success) {
    // --help or --version: the text goes to the output, status 0.
    std::ostringstream ignored;
    // exit writes the text that fits the request, the help of the subcommand asked about or the
    // version. As `output` is the buffer, even the help goes through the one checked write.
    app.exit(success, output, ignored);
    return PLAN_SUCCESS;
  } catch (const CLI::ParseError& e) {
    fail(errors, output::commandLineError(e.what()));
    return PLAN_BAD_USAGE;
  }
  // Made after the parse, so help and usage errors do not touch the progress line. judge and
  // convert are not given it.
  CommandProgress progress(errors, terminal);
  if (ocCommand->parsed()) return runOc(oc, progress, output, errors, staged);
  if (designCommand->parsed()) return runDesign(designOptions, progress, output, errors, staged);
  if (robustCommand->parsed()) return runRobust(robustOptions, progress, output, errors, staged);
  if (convertCommand->parsed()) return runConvert(convert, output, errors);
  // What remains when the other four were not parsed is judge, as exactly one subcommand is
  // required. A new subcommand needs its own test above this line, or it would run as judge on
  // options it never set.
  return runJudge(judgeOptions, input, output, staged, errors);
}

}  // namespace

// The outermost step of the command: exceptions derived from std::exception become an error line
// and status 2 here, and this is the only place where real output is written and a picture put in
// place.
int runPlanCommand(const std::vector<std::string>& arguments, std::istream& input,
                   std::ostream& output, std::ostream& errors, const PlanTerminal& terminal) {
  // The output is formed whole before a byte of it is written, so that it
  // reaches the output complete or not at all, and the one write is checked;
  // a picture file is put in place only after it.
  std::string text;
  // Holds the status of the subcommand until output and picture are both out; a failure of either
  // one takes its place.
  int status = PLAN_SUCCESS;
  // Declared outside the try block so that a staged picture outlives the dispatch and can be
  // committed after the write.
  StagedPicture picture;
  try {
    std::ostringstream buffer;
    // Gets the buffer in place of the real output. Error lines are not buffered: they go straight
    // to `errors` as they arise.
    status = dispatch(arguments, input, buffer, errors, terminal, picture);
    // Calling str() on the moved buffer lets a C++20 library hand over its text without copying
    // it; the buffer is not used again.
    text = std::move(buffer).str();
  } catch (const std::bad_alloc&) {
    // Handled apart from the general case so that the user reads a plain cause and not "internal
    // error". Returning here skips both the write and the commit, so a half-formed report is not
    // shown.
    fail(errors, "out of memory");
    return PLAN_BAD_USAGE;
  } catch (const std::exception& e) {
    // A fault of the command itself: said, never std::terminate.
    fail(errors, std::string("internal error: ") + e.what());
    return PLAN_BAD_USAGE;
  }
  // The write returns its failure as text, empty on success. After a failure, such as a full disk
  // behind a redirected output, the commit is skipped and the previous picture file stays as it
  // was.
  const std::string failure = output::writeStandardOutput(output, text);
  if (!failure.empty()) {
    fail(errors, failure);
    return PLAN_BAD_USAGE;
  }
  // Tests whether a picture is staged and not whether the status is 0, because judge stages one
  // for a rejected or undecided lot too. The failing paths return before staging, so they bring
  // nothing to commit.
  if (picture.staged) {
    // The text is already out at this point and cannot be taken back, so a failed commit is told
    // by the error line and status 2 beside a complete report.
    if (const std::string error = picture.staged->commit(); !error.empty()) {
      fail(errors, pictureError(picture.file, error));
      return PLAN_BAD_USAGE;
    }
  }
  return status;
}

}  // namespace yieldsim::plan
