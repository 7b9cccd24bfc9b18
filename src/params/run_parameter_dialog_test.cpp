/*
 * Runs the whole parameter dialog over string streams and checks both what it prints and the
 * RunParameters it leaves behind. Expected screens are built from text constants and prompt
 * builders, and joining several into one string also asserts that nothing was printed between
 * them. Some tests feed a fixed list of lines, the table tests answer each prompt by its words
 * through PromptedInput, and the last one feeds random lines and checks guarantees instead of
 * exact text. Parameters are compared through describe, so a mismatch prints every field. In the
 * tests with several passes, one RunParameters object is handed from pass to pass, as its old
 * values are the next defaults.
 */
#include "params/run_parameter_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "test_support.h"

namespace yieldsim {
namespace {

using testing::lines;

// The dialog's texts, as a user sees them.
const std::string INTRODUCTION =
    "\n\n\tSpecify Parameters by Responding to the following prompts...\n"
    "\n\n\tMaximum Sample Size = 500 (total over all stages.)"
    "\n\n\tMinimum Sample Size =   2.";
// Printed between the last size answer and the first multiplier prompt, so a size prompt joined to
// it proves that no further size was asked and no replacement message came.
const std::string K_INTRODUCTION =
    "\n\n\tSimulate Operating Characteristic Curve for Intervals"
    "\n\twith Half-Width set at K Standard Deviations...";
// Kept apart from replicationsPrompt because its text is constant. Joined after a multiplier
// prompt, it shows that the answer to that prompt drew no message.
const std::string REPLICATIONS_HEAD = "\n\n\tMaximum Simulation Replications = 25,000.";
const std::string REPLICATIONS_REPLACED =
    "\n\tNumber of Simulation Replications will be 1000, the default.\n";
// First line of the run header, which comes straight after the replications answer is settled; the
// rows below use it to show that no replacement message came first.
const std::string HEADER_TITLE =
    "\n\n\tSimulated Acceptance Probability for Mean+/-K*Std.Err. Intervals...";
const std::string SEED_PROMPT = "\n\n\tInput Start-up Seed ( 0 => use Clock ): ";
const std::string USING_CLOCK = "\n\tUsing Clock to get Seed...\n";
const std::string INITIATED = "\n\tSimulation Initiated...\n\n";
// Entry 0 is a blank filler so that stage numbers 1 to 3 index directly. SIZE_REPLACED below is
// laid out the same way, while the arrays in RunParameters count stages from 0.
const char* const ORDINAL[4] = {"", "1st", "2nd", "3rd"};
const std::string SIZE_REPLACED[4] = {
    "",
    "\n\t1st Stage Sample Size will be 15, the default.\n",
    "\n\t2nd Stage Sample Size will be 0, the default.\n",
    "\n\t3rd Stage Sample Size will be 0, the default.\n",
};

// `stage` counts from 1, and `shown` is the default in the bracket, which is the value held before
// the answer is read.
std::string sizePrompt(int stage, int shown) {
  return std::string("\n\n\tEnter ") + ORDINAL[stage] + " Stage Sample Size [" +
         std::to_string(shown) + "] : ";
}
// `shown` is passed as text because the dialog prints it five characters wide with two decimals: 3
// must be given as " 3.00" with its leading space, 10 as "10.00".
std::string lowerPrompt(int stage, const char* shown) {
  return std::string("\n\n\tEnter ") + ORDINAL[stage] + " Stage Lower K Multiplier [" + shown +
         "] : ";
}
std::string upperPrompt(int stage, const char* shown) {
  return std::string("\n\n\tEnter ") + ORDINAL[stage] + " Stage Upper K Multiplier [" + shown +
         "] : ";
}
// Covers just the second part of what the dialog prints at this step; the line naming the maximum
// is REPLICATIONS_HEAD.
std::string replicationsPrompt(int shown) {
  return "\n\n\tEnter Number of Simulation Replications [" + std::to_string(shown) + "] : ";
}
// Takes the settled seed, not the typed one: an answer of 5 is echoed as -5.
std::string seedEcho(int seed) {
  return "\n\tRandom Number Seed  = " + std::to_string(seed);
}

// Builds a complete expected result. The total is derived from the sizes here, so a dialog that
// replaced a stage but left an old total behind would fail the comparison.
RunParameters settled(std::array<std::int16_t, 3> sizes, std::array<double, 3> lower,
                      std::array<double, 3> upper, std::int16_t replications, std::int16_t seed) {
  RunParameters p;
  p.stageSize = sizes;
  p.totalSize = static_cast<std::int16_t>(sizes[0] + sizes[1] + sizes[2]);
  p.lowerK = lower;
  p.upperK = upper;
  p.replications = replications;
  p.seed = seed;
  return p;
}

// A starting point as an earlier pass might leave it. By default stages 2 and 3 hold multipliers
// of 0, below the allowed minimum of 1, so a dialog that kept them instead of copying from the
// stage before would show up in the result.
RunParameters carried(std::array<std::int16_t, 3> sizes, std::array<double, 3> lower = {3, 0, 0},
                      std::array<double, 3> upper = {3, 0, 0}, std::int16_t replications = 1000) {
  // A previous pass leaves 1 in the seed cell once the generator has seeded.
  return settled(sizes, lower, upper, replications, 1);
}

// Every field, the multipliers to the last bit, so a mismatch shows whole.
std::string describe(const RunParameters& p) {
  // Ample for six multipliers of at most 24 characters each, six 16-bit integers and the labels;
  // snprintf would cut longer text short instead of overrunning.
  char text[400];
  std::snprintf(text, sizeof text,
                "sizes %d %d %d total %d lower %.17g %.17g %.17g upper %.17g %.17g %.17g "
                "replications %d seed %d",
                p.stageSize[0], p.stageSize[1], p.stageSize[2], p.totalSize, p.lowerK[0],
                p.lowerK[1], p.lowerK[2], p.upperK[0], p.upperK[1], p.upperK[2], p.replications,
                p.seed);
  return text;
}

// What one dialog produced: its complete console text and the parameters after it returned.
struct DialogRun {
  std::string console;
  RunParameters parameters;
};

// `start` is taken by value, changed in place by the dialog and returned, so the caller's object
// stays as it was. The default ReportFiles holds two null streams, so the report has just the
// console to go to, and the clock is a fixed number, which makes the seed predictable.
DialogRun runDialog(RunParameters start, const std::string& input, std::int64_t clockSeconds) {
  std::istringstream in(input);
  std::ostringstream out;
  Console console(in, out);
  runParameterDialog(console, start, ReportFiles{}, [clockSeconds] { return clockSeconds; });
  return {out.str(), start};
}

// Checks that the parts appear in `text` in this order, none overlapping.
void expectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  // Search position, moved past each match, so that two equal parts need two separate occurrences.
  // An empty list passes.
  std::size_t from = 0;
  for (const std::string& part : parts) {
    const std::size_t at = text.find(part, from);
    // A fatal assertion leaves this helper alone, not the calling test, so the checks after the
    // call still run.
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: \"" << part << "\"";
    from = at + part.size();
  }
}

// The low 16 bits of this clock are 0x2345 = 9029.
constexpr std::int64_t CLOCK = 0x12345;

// Six lines are enough: with a second stage of 0 the third size and the multipliers of stages 2
// and 3 are not asked. What remains is two sizes, two multipliers, replications and seed.
TEST(RunParameterDialog, FirstPassWithEnterEverywhereShowsTheInitialDefaults) {
  const DialogRun run = runDialog(RunParameters{}, lines({"", "", "", "", "", ""}), CLOCK);
  EXPECT_EQ(run.console, INTRODUCTION + sizePrompt(1, 15) + sizePrompt(2, 0) + K_INTRODUCTION +
                             lowerPrompt(1, " 3.00") + upperPrompt(1, " 3.00") + REPLICATIONS_HEAD +
                             replicationsPrompt(1000) + HEADER_TITLE +
                             "\n\t1-, 2- & 3-Stage Sample Sizes will be 15, 0 & 0."
                             "\n\tCorresponding Numerical Values of Upper K =  3.00,  3.00 &  3.00."
                             "\n\tCorresponding Numerical Values of Lower K =  3.00,  3.00 &  3.00."
                             "\n\tMaximum Number of Simulation Replications will be 1000." +
                             SEED_PROMPT + USING_CLOCK + seedEcho(-9029) + INITIATED);
  EXPECT_EQ(describe(run.parameters),
            describe(settled({15, 0, 0}, {3, 3, 3}, {3, 3, 3}, 1000, -9029)));
}

// All six multiplier prompts and every kind of message, in their order.
TEST(RunParameterDialog, ThreeStageDialogWithReplacementsHasItsWholeText) {
  // Eleven answers for eleven prompts. 501 is over the limit and becomes 15; 100 and 50 stand, for
  // a total of 165. Lower 1 is 2, and Enter copies it to upper 1 and lower 2. Upper 2 is 4, Enter
  // gives lower 3 the 2 of lower 2, and 12 is clamped to 10. 99 replications become 1000, and seed
  // 5 becomes -5.
  const DialogRun run = runDialog(
      RunParameters{}, lines({"501", "100", "50", "2", "", "", "4", "", "12", "99", "5"}), CLOCK);
  EXPECT_EQ(run.console, INTRODUCTION + sizePrompt(1, 15) + SIZE_REPLACED[1] + sizePrompt(2, 0) +
                             sizePrompt(3, 0) + K_INTRODUCTION + lowerPrompt(1, " 3.00") +
                             upperPrompt(1, " 2.00") + lowerPrompt(2, " 2.00") +
                             upperPrompt(2, " 2.00") + lowerPrompt(3, " 2.00") +
                             upperPrompt(3, " 4.00") + REPLICATIONS_HEAD +
                             replicationsPrompt(1000) + REPLICATIONS_REPLACED + HEADER_TITLE +
                             "\n\t1-, 2- & 3-Stage Sample Sizes will be 15, 100 & 50."
                             "\n\tCorresponding Numerical Values of Upper K =  2.00,  4.00 & 10.00."
                             "\n\tCorresponding Numerical Values of Lower K =  2.00,  2.00 &  2.00."
                             "\n\tMaximum Number of Simulation Replications will be 1000." +
                             SEED_PROMPT + seedEcho(-5) + INITIATED);
  EXPECT_EQ(describe(run.parameters),
            describe(settled({15, 100, 50}, {2, 2, 2}, {2, 4, 10}, 1000, -5)));
}

// Fills the multiplier arguments of carried where a row needs to reach the replications argument
// behind them.
constexpr std::array<double, 3> K3 = {3, 3, 3};

// The words of each prompt, for the rows below to name the prompt they answer.
const std::string SIZE_1 = "1st Stage Sample Size";
// These strings are matched as substrings of the prompt, so each has to occur in its own prompt
// and in none of the others. That is why the ordinal is part of the words.
const std::string SIZE_2 = "2nd Stage Sample Size";
const std::string SIZE_3 = "3rd Stage Sample Size";
const std::string LOWER_1 = "1st Stage Lower K";
const std::string UPPER_1 = "1st Stage Upper K";
const std::string LOWER_2 = "2nd Stage Lower K";
const std::string UPPER_2 = "2nd Stage Upper K";
const std::string LOWER_3 = "3rd Stage Lower K";
const std::string UPPER_3 = "3rd Stage Upper K";
// The preceding line about the maximum lacks "Number of", and PromptedInput looks just at the text
// after the last tab anyway.
const std::string REPLICATIONS = "Number of Simulation Replications";
const std::string SEED = "Start-up Seed";

// Standard input that answers every prompt by what it asks: the line given
// for the prompt's words, or Enter. It looks at the console just before each
// line is read, since which prompts come depends on earlier answers.
class PromptedInput : public std::streambuf {
 public:
  // Keeps references, not copies: the answers and the console stream must both outlive this
  // object.
  PromptedInput(const std::map<std::string, std::string>& answers, const std::ostringstream& out)
      : answers_(answers), out_(out) {}

  // The prompts that were given their line.
  std::set<std::string> answered;

 protected:
  // Called when the stream has used up the current line. It builds the next line on demand and
  // never reports end of input, so a dialog driven this way cannot run dry.
  int_type underflow() override {
    // Characters are still waiting, so the current one is returned without consuming it or
    // preparing a new line.
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::string console = out_.str();
    // Each prompt has its last tab just before "Enter" or "Input", so the text after the last tab
    // is the open prompt. With no tab at all, npos + 1 wraps to 0 and the whole text is taken.
    const std::string prompt = console.substr(console.rfind('\t') + 1);
    // Cleared first, so a prompt with no entry in the map ends up as a bare newline, which is
    // Enter.
    line_.clear();
    for (const auto& [words, typed] : answers_) {
      // If more than one key matched, the last in map order would win, and all of them would be
      // marked as answered.
      if (prompt.find(words) != std::string::npos) {
        line_ = typed;
        answered.insert(words);
      }
    }
    line_ += '\n';
    // The get area points straight into line_, so the newline has to be appended before this call,
    // since growing the string may move its storage. The string must then stay unchanged until the
    // line has been read.
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(line_[0]);
  }

 private:
  const std::map<std::string, std::string>& answers_;
  const std::ostringstream& out_;
  std::string line_;
};

// What a dialog settles; by default what a first pass with Enter at every
// prompt settles.
struct Expected {
  // Stages 2 and 3 of the multipliers default to 3 as well, because unused stages carry the values
  // of stage 1.
  std::array<std::int16_t, 3> sizes{15, 0, 0};
  std::array<double, 3> lower{3, 3, 3};
  std::array<double, 3> upper{3, 3, 3};
  std::int16_t replications = 1000;
  std::int16_t seed = -9029;  // from CLOCK
};

// One dialog, told by how it differs from a first pass with Enter at every
// prompt.
struct DialogCase {
  // Names the row in a failure message. The members after it have defaults, so a row gives just
  // what differs; designated initializers must follow the order of declaration.
  const char* what;
  RunParameters start = {};                         // what the pass before left
  std::map<std::string, std::string> answers = {};  // prompt words to typed line
  std::int64_t clock = CLOCK;
  std::vector<std::string> shown = {};   // console parts that must appear, in this order
  std::vector<std::string> absent = {};  // console parts that must not appear
  Expected expected = {};
};

// Runs each row on a fresh console and a fresh copy of its starting parameters, so rows do not
// affect one another and can be added or reordered freely.
void checkCases(const std::vector<DialogCase>& cases) {
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    // Declared after `out`, which it watches: the dialog's own output decides which line it is
    // given next.
    PromptedInput answers(c.answers, out);
    std::istream in(&answers);
    Console console(in, out);
    RunParameters p = c.start;
    runParameterDialog(console, p, ReportFiles{}, [&c] { return c.clock; });
    const std::string text = out.str();
    for (const auto& [words, typed] : c.answers) {
      // Without this check, a row whose key is misspelled, or whose prompt is skipped, would
      // silently run with Enter instead and might still pass.
      EXPECT_EQ(answers.answered.count(words), 1u) << "never asked: " << words;
    }
    expectInOrder(text, c.shown);
    for (const std::string& part : c.absent) {
      EXPECT_EQ(text.find(part), std::string::npos) << "shown: \"" << part << "\"";
    }
    const Expected& e = c.expected;
    // Runs for every row, including those that give no `expected`: they must settle exactly what a
    // first pass with Enter everywhere does.
    EXPECT_EQ(describe(p), describe(settled(e.sizes, e.lower, e.upper, e.replications, e.seed)));
  }
}

// The limits are tried on both sides: 1 and 0, 500 and 501, then sums of exactly 500 and 501 for
// the second and third stage. Carried sizes kept by Enter go through the same test as typed ones,
// so a default that was valid in the last pass can be replaced in this one.
TEST(RunParameterDialog, StageSizesAreTestedAgainstTheirLimitsAndSums) {
  // Common to the three replacement messages. The run header says "Sample Sizes will be", with an
  // s, so it does not trip the rows that list this as absent.
  const std::string anyMessage = "Sample Size will be";
  // The multiplier introduction directly after the message shows that the third stage was not
  // asked.
  const std::string noThirdStage = sizePrompt(2, 0) + SIZE_REPLACED[2] + K_INTRODUCTION;
  // Starts from a third-stage default of 0, so it does not fit the row that carries 385, which
  // spells out its own text.
  const std::string thirdReplaced = sizePrompt(3, 0) + SIZE_REPLACED[3] + K_INTRODUCTION;
  // The wrapping rows rely on the sum being formed in int: 15 + 32767 is 32782, over 500 and
  // refused, whereas in 16 bits it would be -32754 and pass. With carried sizes, 200 + 400 is 600
  // and 16 + 100 + 385 is 501, so both are refused although Enter was pressed.
  checkCases({
      {.what = "first stage 1 is accepted, though the screen names 2",
       .answers = {{SIZE_1, "1"}},
       .shown = {sizePrompt(1, 15) + sizePrompt(2, 0) + K_INTRODUCTION},
       .absent = {anyMessage},
       .expected = {.sizes = {1, 0, 0}}},
      {.what = "first stage 500 is accepted",
       .answers = {{SIZE_1, "500"}},
       .shown = {sizePrompt(1, 15) + sizePrompt(2, 0) + K_INTRODUCTION},
       .absent = {anyMessage},
       .expected = {.sizes = {500, 0, 0}}},
      {.what = "first stage 501",
       .answers = {{SIZE_1, "501"}},
       .shown = {sizePrompt(1, 15) + SIZE_REPLACED[1] + sizePrompt(2, 0)}},
      {.what = "first stage 0",
       .answers = {{SIZE_1, "0"}},
       .shown = {sizePrompt(1, 15) + SIZE_REPLACED[1] + sizePrompt(2, 0)}},
      {.what = "first stage -5",
       .answers = {{SIZE_1, "-5"}},
       .shown = {sizePrompt(1, 15) + SIZE_REPLACED[1] + sizePrompt(2, 0)}},
      {.what = "600 with 40 carried over gives 15, not 40",
       .start = carried({40, 0, 0}),
       .answers = {{SIZE_1, "600"}},
       .shown = {sizePrompt(1, 40) + SIZE_REPLACED[1] + sizePrompt(2, 0)}},
      {.what = "letters at the first stage keep 40 with no message",
       .start = carried({40, 0, 0}),
       .answers = {{SIZE_1, "abc"}},
       .shown = {sizePrompt(1, 40) + sizePrompt(2, 0) + K_INTRODUCTION},
       .absent = {anyMessage},
       .expected = {.sizes = {40, 0, 0}}},
      {.what = "15 + 485 is exactly 500",
       .answers = {{SIZE_2, "485"}},
       .shown = {sizePrompt(2, 0) + sizePrompt(3, 0) + K_INTRODUCTION},
       .absent = {anyMessage},
       .expected = {.sizes = {15, 485, 0}}},
      {.what = "15 + 486: second stage 0 and no third prompt",
       .answers = {{SIZE_2, "486"}},
       .shown = {noThirdStage},
       .absent = {"3rd Stage"}},
      {.what = "second stage -1",
       .answers = {{SIZE_2, "-1"}},
       .shown = {noThirdStage},
       .absent = {"3rd Stage"}},
      {.what = "15 + 32767 would wrap to a negative sum in 16 bits",
       .answers = {{SIZE_2, "32767"}},
       .shown = {noThirdStage},
       .absent = {"3rd Stage"}},
      {.what = "15 + 100 + 385 is exactly 500",
       .answers = {{SIZE_2, "100"}, {SIZE_3, "385"}},
       .shown = {sizePrompt(3, 0) + K_INTRODUCTION},
       .absent = {anyMessage},
       .expected = {.sizes = {15, 100, 385}}},
      {.what = "15 + 100 + 386: third stage 0, the first two stay",
       .answers = {{SIZE_2, "100"}, {SIZE_3, "386"}},
       .shown = {thirdReplaced},
       .absent = {"3rd Stage Lower"},
       .expected = {.sizes = {15, 100, 0}}},
      {.what = "15 + 100 + 32767 would wrap in 16 bits",
       .answers = {{SIZE_2, "100"}, {SIZE_3, "32767"}},
       .shown = {thirdReplaced},
       .expected = {.sizes = {15, 100, 0}}},
      {.what = "third stage -3",
       .answers = {{SIZE_2, "100"}, {SIZE_3, "-3"}},
       .shown = {thirdReplaced},
       .expected = {.sizes = {15, 100, 0}}},
      {.what = "carried 400 fails its sum test once the first stage is 200",
       .start = carried({15, 400, 0}),
       .answers = {{SIZE_1, "200"}},
       .shown = {sizePrompt(1, 15) + sizePrompt(2, 400) + SIZE_REPLACED[2] + K_INTRODUCTION},
       .absent = {"3rd Stage"},
       .expected = {.sizes = {200, 0, 0}}},
      {.what = "carried 385 fails its sum test once the first stage is 16",
       .start = carried({15, 100, 385}),
       .answers = {{SIZE_1, "16"}},
       .shown = {sizePrompt(2, 100) + sizePrompt(3, 385) + SIZE_REPLACED[3] + K_INTRODUCTION},
       .expected = {.sizes = {16, 100, 0}}},
      {.what = "second stage 0 drops a carried third stage of 50 silently",
       .start = carried({15, 100, 50}),
       .answers = {{SIZE_2, "0"}},
       .shown = {sizePrompt(2, 100) + K_INTRODUCTION},
       .absent = {"3rd Stage", anyMessage}},
  });
}

// Each settled value, clamp included, is the source for the next step. With lower 1 answered 20 it
// becomes 10, which upper 1, lower 2 and lower 3 take over; upper 2 answered 0 becomes 1, and
// upper 3 follows that 1. The rows that start with 7 and 9 in stages 2 and 3 use values found
// nowhere else, so a leftover would be noticed.
TEST(RunParameterDialog, MultipliersAreClampedSilentlyAndDefaultsCopiedInFull) {
  // In a one-stage pass the upper prompt follows the lower one at once, so
  // any message would stand between them.
  checkCases({
      {.what = "0.5 becomes 1.0, and the upper default follows it",
       .answers = {{LOWER_1, "0.5"}},
       .shown = {lowerPrompt(1, " 3.00") + upperPrompt(1, " 1.00") + REPLICATIONS_HEAD},
       .expected = {.lower = {1, 1, 1}, .upper = {1, 1, 1}}},
      {.what = "0.999 becomes 1.0",
       .answers = {{LOWER_1, "0.999"}, {UPPER_1, "0.999"}},
       .shown = {lowerPrompt(1, " 3.00") + upperPrompt(1, " 1.00") + REPLICATIONS_HEAD},
       .expected = {.lower = {1, 1, 1}, .upper = {1, 1, 1}}},
      {.what = "10.5 becomes 10.0",
       .answers = {{LOWER_1, "10.5"}},
       .shown = {lowerPrompt(1, " 3.00") + upperPrompt(1, "10.00") + REPLICATIONS_HEAD},
       .expected = {.lower = {10, 10, 10}, .upper = {10, 10, 10}}},
      {.what = "1 and 10 stay",
       .answers = {{LOWER_1, "1"}, {UPPER_1, "10"}},
       .shown = {lowerPrompt(1, " 3.00") + upperPrompt(1, " 1.00") + REPLICATIONS_HEAD},
       .expected = {.lower = {1, 1, 1}, .upper = {10, 10, 10}}},
      {.what = "+infinity becomes 10.0, -infinity 1.0",
       .answers = {{LOWER_1, "1e999"}, {UPPER_1, "-1e999"}},
       .shown = {lowerPrompt(1, " 3.00") + upperPrompt(1, "10.00") + REPLICATIONS_HEAD},
       .expected = {.lower = {10, 10, 10}, .upper = {1, 1, 1}}},
      {.what = "2.345 then Enter stays 2.345 exactly, whatever the bracket shows",
       .answers = {{LOWER_1, "2.345"}},
       .shown = {upperPrompt(1, " 2.35") + REPLICATIONS_HEAD},
       .expected = {.lower = {2.345, 2.345, 2.345}, .upper = {2.345, 2.345, 2.345}}},
      {.what = "letters keep the defaults",
       .answers = {{LOWER_1, "abc"}, {UPPER_1, "x2"}},
       .shown = {lowerPrompt(1, " 3.00") + upperPrompt(1, " 3.00") + REPLICATIONS_HEAD}},
      {.what = "no second stage: stages 2 and 3 carry stage 1, and the header shows them",
       .answers = {{LOWER_1, "2"}, {UPPER_1, "4"}},
       .shown = {"\n\tCorresponding Numerical Values of Upper K =  4.00,  4.00 &  4.00."
                 "\n\tCorresponding Numerical Values of Lower K =  2.00,  2.00 &  2.00."},
       .absent = {"2nd Stage Lower", "2nd Stage Upper"},
       .expected = {.lower = {2, 2, 2}, .upper = {4, 4, 4}}},
      {.what = "stage 2 defaults to stage 1; stage 3 carries stage 2 unasked",
       .answers =
           {{SIZE_2, "10"}, {LOWER_1, "2"}, {UPPER_1, "4"}, {LOWER_2, "2.5"}, {UPPER_2, "3.5"}},
       .shown = {lowerPrompt(2, " 2.00") + upperPrompt(2, " 4.00") + REPLICATIONS_HEAD,
                 "Upper K =  4.00,  3.50 &  3.50.", "Lower K =  2.00,  2.50 &  2.50."},
       .absent = {"3rd Stage Lower", "3rd Stage Upper"},
       .expected = {.sizes = {15, 10, 0}, .lower = {2, 2.5, 2.5}, .upper = {4, 3.5, 3.5}}},
      {.what = "the stage-3 upper default is the stage-2 upper, not its own lower",
       .answers = {{SIZE_2, "10"},
                   {SIZE_3, "5"},
                   {LOWER_1, "2"},
                   {UPPER_1, "4"},
                   {LOWER_2, "3"},
                   {LOWER_3, "5"}},
       .shown = {upperPrompt(2, " 4.00") + lowerPrompt(3, " 3.00") + upperPrompt(3, " 4.00")},
       .expected = {.sizes = {15, 10, 5}, .lower = {2, 3, 5}, .upper = {4, 4, 4}}},
      {.what = "clamped values are what the following steps copy",
       .answers = {{SIZE_2, "10"}, {SIZE_3, "5"}, {LOWER_1, "20"}, {UPPER_2, "0"}},
       .shown = {upperPrompt(1, "10.00") + lowerPrompt(2, "10.00") + upperPrompt(2, "10.00") +
                 lowerPrompt(3, "10.00") + upperPrompt(3, " 1.00")},
       .expected = {.sizes = {15, 10, 5}, .lower = {10, 10, 10}, .upper = {10, 1, 1}}},
      {.what = "next pass: the upper default is the lower just settled, not the last upper",
       .start = carried({15, 0, 0}, {2, 2, 2}, {4, 4, 4}),
       .shown = {lowerPrompt(1, " 2.00") + upperPrompt(1, " 2.00")},
       .absent = {"4.00"},
       .expected = {.lower = {2, 2, 2}, .upper = {2, 2, 2}}},
      {.what = "next pass: stages 2 and 3 are derived afresh from stage 1",
       .start = carried({15, 10, 5}, {2, 7, 7}, {4, 9, 9}),
       .shown = {lowerPrompt(1, " 2.00") + upperPrompt(1, " 2.00") + lowerPrompt(2, " 2.00") +
                 upperPrompt(2, " 2.00") + lowerPrompt(3, " 2.00") + upperPrompt(3, " 2.00")},
       .absent = {"4.00", "7.00", "9.00"},
       .expected = {.sizes = {15, 10, 5}, .lower = {2, 2, 2}, .upper = {2, 2, 2}}},
      {.what = "next pass: unused stages get stage 1, not what they held",
       .start = carried({15, 0, 0}, {2, 7, 7}, {4, 9, 9}),
       .answers = {{UPPER_1, "5"}},
       .expected = {.lower = {2, 2, 2}, .upper = {5, 5, 5}}},
  });
}

// A typed number outside 100 to 25000 is replaced by 1000 with a message. An answer that gives no
// number leaves the carried count, which is then tested like any other and passes without a
// message.
TEST(RunParameterDialog, ReplicationsAreTestedAndCarriedOver) {
  // Begins with the prompt offering 1000, so it suits just the rows that start from the initial
  // count; the last row writes out the same sequence for 5000.
  const std::string replaced = replicationsPrompt(1000) + REPLICATIONS_REPLACED + HEADER_TITLE;
  checkCases({
      {.what = "99", .answers = {{REPLICATIONS, "99"}}, .shown = {replaced}},
      {.what = "25001", .answers = {{REPLICATIONS, "25001"}}, .shown = {replaced}},
      {.what = "100",
       .answers = {{REPLICATIONS, "100"}},
       .shown = {replicationsPrompt(1000) + HEADER_TITLE,
                 "\n\tMaximum Number of Simulation Replications will be 100." + SEED_PROMPT},
       .expected = {.replications = 100}},
      {.what = "25000",
       .answers = {{REPLICATIONS, "25000"}},
       .shown = {replicationsPrompt(1000) + HEADER_TITLE},
       .expected = {.replications = 25000}},
      {.what = "Enter keeps the previous pass's 5000",
       .start = carried({15, 0, 0}, K3, K3, 5000),
       .shown = {replicationsPrompt(5000) + HEADER_TITLE},
       .expected = {.replications = 5000}},
      {.what = "letters keep 5000",
       .start = carried({15, 0, 0}, K3, K3, 5000),
       .answers = {{REPLICATIONS, "many"}},
       .shown = {replicationsPrompt(5000) + HEADER_TITLE},
       .expected = {.replications = 5000}},
      {.what = "a rejected count becomes 1000, not the carried 5000",
       .start = carried({15, 0, 0}, K3, K3, 5000),
       .answers = {{REPLICATIONS, "99"}},
       .shown = {replicationsPrompt(5000) + REPLICATIONS_REPLACED}},
  });
}

// The settled seed is negative whatever was typed. Zero, Enter and letters lead to the clock,
// since the dialog sets the seed to 0 before asking; the 1 left by an earlier pass is therefore
// not used.
TEST(RunParameterDialog, SeedsAreNegatedOrTakenFromTheClock) {
  const std::string clockTail = SEED_PROMPT + USING_CLOCK + seedEcho(-9029) + INITIATED;
  // Takes the settled seed. Joining the prompt directly to the echo also shows that the clock
  // message did not come between them.
  auto typed = [](int seed) { return SEED_PROMPT + seedEcho(seed) + INITIATED; };
  // A clock whose low 16 bits are 0 still has to yield a nonzero seed, here -13. The two extremes
  // differ: 32767 is negated to -32767, while -32768 is already negative and is kept, as its
  // positive counterpart would not fit in 16 bits.
  checkCases({
      {.what = "Enter", .shown = {clockTail}},
      {.what = "0", .answers = {{SEED, "0"}}, .shown = {clockTail}},
      {.what = "letters", .answers = {{SEED, "seed"}}, .shown = {clockTail}},
      {.what = "Enter in a later pass, whatever the seed cell held",
       .start = carried({15, 0, 0}),
       .shown = {clockTail}},
      {.what = "clock low bits 0",
       .clock = 0x30000,
       .shown = {SEED_PROMPT + USING_CLOCK + seedEcho(-13) + INITIATED},
       .expected = {.seed = -13}},
      {.what = "5",
       .answers = {{SEED, "5"}},
       .shown = {typed(-5)},
       .absent = {USING_CLOCK},
       .expected = {.seed = -5}},
      {.what = "-5",
       .answers = {{SEED, "-5"}},
       .shown = {typed(-5)},
       .absent = {USING_CLOCK},
       .expected = {.seed = -5}},
      {.what = "32767",
       .answers = {{SEED, "32767"}},
       .shown = {typed(-32767)},
       .absent = {USING_CLOCK},
       .expected = {.seed = -32767}},
      {.what = "-32768",
       .answers = {{SEED, "-32768"}},
       .shown = {typed(-32768)},
       .absent = {USING_CLOCK},
       .expected = {.seed = -32768}},
  });
}

// Consecutive dialogs over one console: each offers what the one before
// settled, except what every pass derives afresh.
TEST(RunParameterDialog, EachPassOffersWhatThePassBeforeSettled) {
  // One line per prompt, so the counts must match exactly: 11 with three stages, 6 with one, 9
  // with two sized stages and a third answered 0. A line too many or too few would shift the
  // answers of all later passes.
  const std::string input =
      lines({"20", "10", "5", "2", "4", "2.5", "3.5", "1.5", "", "5000", "-9"}) +  // pass 1
      lines({"", "", "", "", "", "", "", "", "", "", ""}) +                        // pass 2
      lines({"", "0", "", "", "", "-9"}) +                                         // pass 3
      lines({"", "10", "", "", "", "", "", "", "-9"});                             // pass 4
  std::istringstream in(input);
  std::ostringstream out;
  Console console(in, out);
  // Shared by the four passes on purpose. Pass 3 answers 0 for the second stage, which also clears
  // the third, so pass 4 offers 0 for the third stage and not the earlier 5.
  RunParameters p;
  const struct {
    std::vector<std::string> shown;
    // In pass 2 these are multipliers settled by pass 1. Just its lower 1 of 2 survives, as the
    // start of the chain from which the other five are copied again.
    std::vector<std::string> absent;
    RunParameters expected;
  } passes[] = {
      {{sizePrompt(1, 15), upperPrompt(3, " 3.50")},
       {},
       settled({20, 10, 5}, {2, 2.5, 1.5}, {4, 3.5, 3.5}, 5000, -9)},
      {{sizePrompt(1, 20) + sizePrompt(2, 10) + sizePrompt(3, 5), lowerPrompt(1, " 2.00"),
        upperPrompt(1, " 2.00"), upperPrompt(3, " 2.00"), replicationsPrompt(5000),
        SEED_PROMPT + USING_CLOCK},
       {"4.00", "2.50", "3.50", "1.50"},
       settled({20, 10, 5}, {2, 2, 2}, {2, 2, 2}, 5000, -9029)},
      {{sizePrompt(2, 10) + K_INTRODUCTION},
       {"3rd Stage"},
       settled({20, 0, 0}, {2, 2, 2}, {2, 2, 2}, 5000, -9)},
      {{sizePrompt(2, 0) + sizePrompt(3, 0)},
       {},
       settled({20, 10, 0}, {2, 2, 2}, {2, 2, 2}, 5000, -9)},
  };
  int number = 0;
  for (const auto& pass : passes) {
    SCOPED_TRACE("pass " + std::to_string(++number));
    // The console text keeps growing over the passes, so the length before each one marks where
    // its own part begins. Without the cut, text from an earlier pass could satisfy `shown` or
    // break `absent`.
    const std::size_t start = out.str().size();
    runParameterDialog(console, p, ReportFiles{}, [] { return CLOCK; });
    const std::string text = out.str().substr(start);
    expectInOrder(text, pass.shown);
    for (const std::string& part : pass.absent) {
      EXPECT_EQ(text.find(part), std::string::npos) << "shown: \"" << part << "\"";
    }
    EXPECT_EQ(describe(p), describe(pass.expected));
  }
}

// Answers of every kind a user might type, from the engine's own output (its
// sequence is fixed by the standard; library distributions are not).
std::string randomAnswer(std::mt19937& rng) {
  // A plain remainder gives 0 to n - 1. The slight unevenness does not matter, since the answers
  // need variety and not an exact distribution.
  const auto pick = [&rng](std::uint32_t n) { return rng() % n; };
  // Sixteen equally weighted kinds: 0 to 14 have their own case, and 15 falls to the default.
  switch (pick(16)) {
    case 0:
      return "";
    case 1:
      return "abc";
    case 2:
      // From -70000 to 70000, so it passes both ends of the 16-bit range.
      return std::to_string(static_cast<int>(pick(140001)) - 70000);
    case 3:
      // From -10 to 609, around the size limits of 0, 1 and 500.
      return std::to_string(static_cast<int>(pick(620)) - 10);
    case 4:
      // From -2.000 to 11.999 in thousandths, written with an exponent, so multipliers fall below
      // 1, inside the range and above 10.
      return std::to_string(static_cast<int>(pick(14000)) - 2000) + "e-3";
    case 5:
      return pick(2) == 0 ? "1e999" : "-1e999";
    case 6:
      // Leading blanks before a number up to 29999, which can exceed the replications limit of
      // 25000.
      return std::string(" \t ").append(std::to_string(pick(30000)));
    case 7:
      return std::string("\r").append(std::to_string(pick(500)));
    case 8:
      return pick(2) == 0 ? "+" : ".";
    case 9:
      return pick(2) == 0 ? "nan" : "inf";
    case 10:
      // Too small for a double to represent, the opposite extreme to 1e999.
      return "1e-400";
    case 11:
      // Larger than a 64-bit integer can hold.
      return "99999999999999999999";
    case 12:
      return "0";
    case 13:
      return "-32768";
    case 14:
      // A number with a letter directly behind it, such as "123.45x".
      return std::to_string(pick(300)) + "." + std::to_string(pick(100)) + "x";
    default:
      // From 0.5 to 11.5, so that valid multipliers are common as well.
      return std::to_string(pick(12)) + ".5e0";
  }
}

// Random lines make exact screens impractical, so each pass is checked for what must hold whatever
// was typed: the parameter guarantees, the defaults offered from the previous pass, and a closing
// seed echo that agrees with the stored seed.
TEST(RunParameterDialog, InvariantsHoldAfterEveryDialogOfRandomAnswers) {
  // A constant seed, so that a failing script comes up again when the test is rerun.
  std::mt19937 rng(31);
  constexpr int SCRIPTS = 3000;
  constexpr int PASSES = 3;
  for (int script = 0; script < SCRIPTS; ++script) {
    std::string input;
    // Sometimes too few lines, so the input ends inside a dialog.
    const int lineCount = 20 + static_cast<int>(rng() % 20);
    // Three passes ask between 18 and 33 questions and there are 20 to 39 lines, so some scripts
    // run out and others have lines left over.
    for (int line = 0; line < lineCount; ++line) input += randomAnswer(rng) + "\n";
    // Reaches 0x3FFFF, so many clock values have bits above the low 16.
    const std::int64_t clockSeconds = rng() % 0x40000;
    std::istringstream in(input);
    std::ostringstream out;
    Console console(in, out);
    RunParameters p;
    for (int pass = 0; pass < PASSES; ++pass) {
      // Copied before the call, because the dialog overwrites `p` while its prompts show the
      // values from before.
      const RunParameters before = p;
      const std::size_t start = out.str().size();
      runParameterDialog(console, p, ReportFiles{}, [clockSeconds] { return clockSeconds; });
      const std::string text = out.str().substr(start);
      char lowerShown[16];
      // Mirrors the bracket's format. Just lower 1 can be predicted from the previous pass; the
      // other multiplier defaults depend on answers given during this one.
      std::snprintf(lowerShown, sizeof lowerShown, "%5.2f", before.lowerK[0]);
      // An empty string means that nothing is broken. The checks below append to it, so one
      // failure message can name several problems.
      std::string failed = testing::brokenDialogGuarantees(p);
      if (text.find(sizePrompt(1, before.stageSize[0])) == std::string::npos)
        failed += " size1 default;";
      if (text.find(lowerPrompt(1, lowerShown)) == std::string::npos) failed += " lower1 default;";
      if (text.find(replicationsPrompt(before.replications)) == std::string::npos) {
        failed += " replications default;";
      }
      const std::string ending = seedEcho(p.seed) + INITIATED;
      // Compares the tail of the text. The min keeps the start position from wrapping below zero
      // when the text is shorter than the ending; the comparison then starts at 0 and reports a
      // difference.
      if (text.compare(text.size() - std::min(text.size(), ending.size()), ending.size(), ending) !=
          0) {
        failed += " seed echo;";
      }
      // Stops at the first failing pass, since later ones would start from its parameters, and
      // prints the complete input so that the case can be replayed.
      ASSERT_EQ(failed, "") << "script " << script << ", pass " << pass + 1 << ": " << describe(p)
                            << "\ninput:\n"
                            << input;
    }
  }
}

}  // namespace
}  // namespace yieldsim
