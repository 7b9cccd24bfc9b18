#include "params/run_parameter_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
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
const std::string K_INTRODUCTION =
    "\n\n\tSimulate Operating Characteristic Curve for Intervals"
    "\n\twith Half-Width set at K Standard Deviations...";
const std::string REPLICATIONS_HEAD = "\n\n\tMaximum Simulation Replications = 25,000.";
const std::string REPLICATIONS_REPLACED =
    "\n\tNumber of Simulation Replications will be 1000, the default.\n";
const std::string HEADER_TITLE =
    "\n\n\tSimulated Acceptance Probability for Mean+/-K*Std.Err. Intervals...";
const std::string SEED_PROMPT = "\n\n\tInput Start-up Seed ( 0 => use Clock ): ";
const std::string USING_CLOCK = "\n\tUsing Clock to get Seed...\n";
const std::string INITIATED = "\n\tSimulation Initiated...\n\n";
const char* const ORDINAL[4] = {"", "1st", "2nd", "3rd"};
const std::string SIZE_REPLACED[4] = {
    "",
    "\n\t1st Stage Sample Size will be 15, the default.\n",
    "\n\t2nd Stage Sample Size will be 0, the default.\n",
    "\n\t3rd Stage Sample Size will be 0, the default.\n",
};

std::string sizePrompt(int stage, int shown) {
  return std::string("\n\n\tEnter ") + ORDINAL[stage] + " Stage Sample Size [" +
         std::to_string(shown) + "] : ";
}
std::string lowerPrompt(int stage, const char* shown) {
  return std::string("\n\n\tEnter ") + ORDINAL[stage] + " Stage Lower K Multiplier [" + shown +
         "] : ";
}
std::string upperPrompt(int stage, const char* shown) {
  return std::string("\n\n\tEnter ") + ORDINAL[stage] + " Stage Upper K Multiplier [" + shown +
         "] : ";
}
std::string replicationsPrompt(int shown) {
  return "\n\n\tEnter Number of Simulation Replications [" + std::to_string(shown) + "] : ";
}
std::string seedEcho(int seed) {
  return "\n\tRandom Number Seed  = " + std::to_string(seed);
}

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

RunParameters carried(std::array<std::int16_t, 3> sizes, std::array<double, 3> lower = {3, 0, 0},
                      std::array<double, 3> upper = {3, 0, 0}, std::int16_t replications = 1000) {
  // A previous pass leaves 1 in the seed cell once the generator has seeded.
  return settled(sizes, lower, upper, replications, 1);
}

// Every field, the multipliers to the last bit, so a mismatch shows whole.
std::string describe(const RunParameters& p) {
  char text[400];
  std::snprintf(text, sizeof text,
                "sizes %d %d %d total %d lower %.17g %.17g %.17g upper %.17g %.17g %.17g "
                "replications %d seed %d",
                p.stageSize[0], p.stageSize[1], p.stageSize[2], p.totalSize, p.lowerK[0],
                p.lowerK[1], p.lowerK[2], p.upperK[0], p.upperK[1], p.upperK[2], p.replications,
                p.seed);
  return text;
}

struct DialogRun {
  std::string console;
  RunParameters parameters;
};

DialogRun runDialog(RunParameters start, const std::string& input, std::int64_t clockSeconds) {
  std::istringstream in(input);
  std::ostringstream out;
  Console console(in, out);
  runParameterDialog(console, start, ReportFiles{}, [clockSeconds] { return clockSeconds; });
  return {out.str(), start};
}

// Checks that the parts appear in `text` in this order, none overlapping.
void expectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (const std::string& part : parts) {
    const std::size_t at = text.find(part, from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: \"" << part << "\"";
    from = at + part.size();
  }
}

// The low 16 bits of this clock are 0x2345 = 9029.
constexpr std::int64_t CLOCK = 0x12345;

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

struct DialogCase {
  const char* what;
  RunParameters start;
  std::vector<std::string> answers;
  std::int64_t clock;
  std::vector<std::string> shown;   // console parts that must appear, in this order
  std::vector<std::string> absent;  // console parts that must not appear
  RunParameters expected;
};

void checkCases(const std::vector<DialogCase>& cases) {
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DialogRun run = runDialog(c.start, lines(c.answers), c.clock);
    expectInOrder(run.console, c.shown);
    for (const std::string& part : c.absent) {
      EXPECT_EQ(run.console.find(part), std::string::npos) << "shown: \"" << part << "\"";
    }
    EXPECT_EQ(describe(run.parameters), describe(c.expected));
  }
}

const RunParameters FIRST{};
constexpr std::array<double, 3> K3 = {3, 3, 3};

TEST(RunParameterDialog, StageSizesAreTestedAgainstTheirLimitsAndSums) {
  const std::string anyMessage = "Sample Size will be";
  checkCases({
      {"first stage 1 is accepted, though the screen names 2",
       FIRST,
       {"1", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(1, 15) + sizePrompt(2, 0) + K_INTRODUCTION},
       {anyMessage},
       settled({1, 0, 0}, K3, K3, 1000, -7)},
      {"first stage 500 is accepted",
       FIRST,
       {"500", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(1, 15) + sizePrompt(2, 0) + K_INTRODUCTION},
       {anyMessage},
       settled({500, 0, 0}, K3, K3, 1000, -7)},
      {"first stage 501",
       FIRST,
       {"501", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(1, 15) + SIZE_REPLACED[1] + sizePrompt(2, 0)},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"first stage 0",
       FIRST,
       {"0", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(1, 15) + SIZE_REPLACED[1] + sizePrompt(2, 0)},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"first stage -5",
       FIRST,
       {"-5", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(1, 15) + SIZE_REPLACED[1] + sizePrompt(2, 0)},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"600 with 40 carried over gives 15, not 40",
       carried({40, 0, 0}),
       {"600", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(1, 40) + SIZE_REPLACED[1] + sizePrompt(2, 0)},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"letters at the first stage keep 40 with no message",
       carried({40, 0, 0}),
       {"abc", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(1, 40) + sizePrompt(2, 0) + K_INTRODUCTION},
       {anyMessage},
       settled({40, 0, 0}, K3, K3, 1000, -7)},
      {"15 + 485 is exactly 500",
       FIRST,
       {"", "485", "", "", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(2, 0) + sizePrompt(3, 0) + K_INTRODUCTION},
       {anyMessage},
       settled({15, 485, 0}, K3, K3, 1000, -7)},
      {"15 + 486: second stage 0 and no third prompt",
       FIRST,
       {"", "486", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(2, 0) + SIZE_REPLACED[2] + K_INTRODUCTION},
       {"3rd Stage"},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"second stage -1",
       FIRST,
       {"", "-1", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(2, 0) + SIZE_REPLACED[2] + K_INTRODUCTION},
       {"3rd Stage"},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"15 + 32767 would wrap to a negative sum in 16 bits",
       FIRST,
       {"", "32767", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(2, 0) + SIZE_REPLACED[2] + K_INTRODUCTION},
       {"3rd Stage"},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"15 + 100 + 385 is exactly 500",
       FIRST,
       {"", "100", "385", "", "", "", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(3, 0) + K_INTRODUCTION},
       {anyMessage},
       settled({15, 100, 385}, K3, K3, 1000, -7)},
      {"15 + 100 + 386: third stage 0, the first two stay",
       FIRST,
       {"", "100", "386", "", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(3, 0) + SIZE_REPLACED[3] + K_INTRODUCTION},
       {"3rd Stage Lower"},
       settled({15, 100, 0}, K3, K3, 1000, -7)},
      {"15 + 100 + 32767 would wrap in 16 bits",
       FIRST,
       {"", "100", "32767", "", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(3, 0) + SIZE_REPLACED[3] + K_INTRODUCTION},
       {},
       settled({15, 100, 0}, K3, K3, 1000, -7)},
      {"third stage -3",
       FIRST,
       {"", "100", "-3", "", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(3, 0) + SIZE_REPLACED[3] + K_INTRODUCTION},
       {},
       settled({15, 100, 0}, K3, K3, 1000, -7)},
      {"carried 400 fails its sum test once the first stage is 200",
       carried({15, 400, 0}),
       {"200", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(1, 15) + sizePrompt(2, 400) + SIZE_REPLACED[2] + K_INTRODUCTION},
       {"3rd Stage"},
       settled({200, 0, 0}, K3, K3, 1000, -7)},
      {"carried 385 fails its sum test once the first stage is 16",
       carried({15, 100, 385}),
       {"16", "", "", "", "", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(2, 100) + sizePrompt(3, 385) + SIZE_REPLACED[3] + K_INTRODUCTION},
       {},
       settled({16, 100, 0}, K3, K3, 1000, -7)},
      {"second stage 0 drops a carried third stage of 50 silently",
       carried({15, 100, 50}),
       {"", "0", "", "", "", "-7"},
       CLOCK,
       {sizePrompt(2, 100) + K_INTRODUCTION},
       {"3rd Stage", anyMessage},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
  });
}

TEST(RunParameterDialog, MultipliersAreClampedSilentlyAndDefaultsCopiedInFull) {
  // One stage: the upper prompt follows the lower one at once, so any
  // message would stand between them.
  auto oneStage = [](const char* lower, const char* upper) {
    return std::vector<std::string>{"", "", lower, upper, "", "-7"};
  };
  checkCases({
      {"0.5 becomes 1.0, and the upper default follows it",
       FIRST,
       oneStage("0.5", ""),
       CLOCK,
       {lowerPrompt(1, " 3.00") + upperPrompt(1, " 1.00") + REPLICATIONS_HEAD},
       {},
       settled({15, 0, 0}, {1, 1, 1}, {1, 1, 1}, 1000, -7)},
      {"0.999 becomes 1.0",
       FIRST,
       oneStage("0.999", "0.999"),
       CLOCK,
       {lowerPrompt(1, " 3.00") + upperPrompt(1, " 1.00") + REPLICATIONS_HEAD},
       {},
       settled({15, 0, 0}, {1, 1, 1}, {1, 1, 1}, 1000, -7)},
      {"10.5 becomes 10.0",
       FIRST,
       oneStage("10.5", ""),
       CLOCK,
       {lowerPrompt(1, " 3.00") + upperPrompt(1, "10.00") + REPLICATIONS_HEAD},
       {},
       settled({15, 0, 0}, {10, 10, 10}, {10, 10, 10}, 1000, -7)},
      {"1 and 10 stay",
       FIRST,
       oneStage("1", "10"),
       CLOCK,
       {lowerPrompt(1, " 3.00") + upperPrompt(1, " 1.00") + REPLICATIONS_HEAD},
       {},
       settled({15, 0, 0}, {1, 1, 1}, {10, 10, 10}, 1000, -7)},
      {"+infinity becomes 10.0, -infinity 1.0",
       FIRST,
       oneStage("1e999", "-1e999"),
       CLOCK,
       {lowerPrompt(1, " 3.00") + upperPrompt(1, "10.00") + REPLICATIONS_HEAD},
       {},
       settled({15, 0, 0}, {10, 10, 10}, {1, 1, 1}, 1000, -7)},
      {"2.345 then Enter stays 2.345 exactly, whatever the bracket shows",
       FIRST,
       oneStage("2.345", ""),
       CLOCK,
       {upperPrompt(1, " 2.35") + REPLICATIONS_HEAD},
       {},
       settled({15, 0, 0}, {2.345, 2.345, 2.345}, {2.345, 2.345, 2.345}, 1000, -7)},
      {"letters keep the defaults",
       FIRST,
       oneStage("abc", "x2"),
       CLOCK,
       {lowerPrompt(1, " 3.00") + upperPrompt(1, " 3.00") + REPLICATIONS_HEAD},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"no second stage: stages 2 and 3 carry stage 1, and the header shows them",
       FIRST,
       oneStage("2", "4"),
       CLOCK,
       {"\n\tCorresponding Numerical Values of Upper K =  4.00,  4.00 &  4.00."
        "\n\tCorresponding Numerical Values of Lower K =  2.00,  2.00 &  2.00."},
       {"2nd Stage Lower", "2nd Stage Upper"},
       settled({15, 0, 0}, {2, 2, 2}, {4, 4, 4}, 1000, -7)},
      {"stage 2 defaults to stage 1; stage 3 carries stage 2 unasked",
       FIRST,
       {"", "10", "", "2", "4", "2.5", "3.5", "", "-7"},
       CLOCK,
       {lowerPrompt(2, " 2.00") + upperPrompt(2, " 4.00") + REPLICATIONS_HEAD,
        "Upper K =  4.00,  3.50 &  3.50.", "Lower K =  2.00,  2.50 &  2.50."},
       {"3rd Stage Lower", "3rd Stage Upper"},
       settled({15, 10, 0}, {2, 2.5, 2.5}, {4, 3.5, 3.5}, 1000, -7)},
      {"the stage-3 upper default is the stage-2 upper, not its own lower",
       FIRST,
       {"", "10", "5", "2", "4", "3", "", "5", "", "", "-7"},
       CLOCK,
       {upperPrompt(2, " 4.00") + lowerPrompt(3, " 3.00") + upperPrompt(3, " 4.00")},
       {},
       settled({15, 10, 5}, {2, 3, 5}, {4, 4, 4}, 1000, -7)},
      {"clamped values are what the following steps copy",
       FIRST,
       {"", "10", "5", "20", "", "", "0", "", "", "", "-7"},
       CLOCK,
       {upperPrompt(1, "10.00") + lowerPrompt(2, "10.00") + upperPrompt(2, "10.00") +
        lowerPrompt(3, "10.00") + upperPrompt(3, " 1.00")},
       {},
       settled({15, 10, 5}, {10, 10, 10}, {10, 1, 1}, 1000, -7)},
      {"next pass: the upper default is the lower just settled, not the last upper",
       carried({15, 0, 0}, {2, 2, 2}, {4, 4, 4}),
       oneStage("", ""),
       CLOCK,
       {lowerPrompt(1, " 2.00") + upperPrompt(1, " 2.00")},
       {"4.00"},
       settled({15, 0, 0}, {2, 2, 2}, {2, 2, 2}, 1000, -7)},
      {"next pass: stages 2 and 3 are derived afresh from stage 1",
       carried({15, 10, 5}, {2, 7, 7}, {4, 9, 9}),
       {"", "", "", "", "", "", "", "", "", "", "-7"},
       CLOCK,
       {lowerPrompt(1, " 2.00") + upperPrompt(1, " 2.00") + lowerPrompt(2, " 2.00") +
        upperPrompt(2, " 2.00") + lowerPrompt(3, " 2.00") + upperPrompt(3, " 2.00")},
       {"4.00", "7.00", "9.00"},
       settled({15, 10, 5}, {2, 2, 2}, {2, 2, 2}, 1000, -7)},
      {"next pass: unused stages get stage 1, not what they held",
       carried({15, 0, 0}, {2, 7, 7}, {4, 9, 9}),
       oneStage("", "5"),
       CLOCK,
       {},
       {},
       settled({15, 0, 0}, {2, 2, 2}, {5, 5, 5}, 1000, -7)},
  });
}

TEST(RunParameterDialog, ReplicationsAreTestedAndCarriedOver) {
  auto withReplications = [](const char* answer) {
    return std::vector<std::string>{"", "", "", "", answer, "-7"};
  };
  checkCases({
      {"99",
       FIRST,
       withReplications("99"),
       CLOCK,
       {replicationsPrompt(1000) + REPLICATIONS_REPLACED + HEADER_TITLE},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"25001",
       FIRST,
       withReplications("25001"),
       CLOCK,
       {replicationsPrompt(1000) + REPLICATIONS_REPLACED + HEADER_TITLE},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
      {"100",
       FIRST,
       withReplications("100"),
       CLOCK,
       {replicationsPrompt(1000) + HEADER_TITLE,
        "\n\tMaximum Number of Simulation Replications will be 100." + SEED_PROMPT},
       {},
       settled({15, 0, 0}, K3, K3, 100, -7)},
      {"25000",
       FIRST,
       withReplications("25000"),
       CLOCK,
       {replicationsPrompt(1000) + HEADER_TITLE},
       {},
       settled({15, 0, 0}, K3, K3, 25000, -7)},
      {"Enter keeps the previous pass's 5000",
       carried({15, 0, 0}, K3, K3, 5000),
       withReplications(""),
       CLOCK,
       {replicationsPrompt(5000) + HEADER_TITLE},
       {},
       settled({15, 0, 0}, K3, K3, 5000, -7)},
      {"letters keep 5000",
       carried({15, 0, 0}, K3, K3, 5000),
       withReplications("many"),
       CLOCK,
       {replicationsPrompt(5000) + HEADER_TITLE},
       {},
       settled({15, 0, 0}, K3, K3, 5000, -7)},
      {"a rejected count becomes 1000, not the carried 5000",
       carried({15, 0, 0}, K3, K3, 5000),
       withReplications("99"),
       CLOCK,
       {replicationsPrompt(5000) + REPLICATIONS_REPLACED},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -7)},
  });
}

TEST(RunParameterDialog, SeedsAreNegatedOrTakenFromTheClock) {
  auto withSeed = [](const char* answer) {
    return std::vector<std::string>{"", "", "", "", "", answer};
  };
  const std::string clockTail = SEED_PROMPT + USING_CLOCK + seedEcho(-9029) + INITIATED;
  checkCases({
      {"Enter",
       FIRST,
       withSeed(""),
       CLOCK,
       {clockTail},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -9029)},
      {"0", FIRST, withSeed("0"), CLOCK, {clockTail}, {}, settled({15, 0, 0}, K3, K3, 1000, -9029)},
      {"letters",
       FIRST,
       withSeed("seed"),
       CLOCK,
       {clockTail},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -9029)},
      {"Enter in a later pass, whatever the seed cell held",
       carried({15, 0, 0}, K3, K3, 1000),
       withSeed(""),
       CLOCK,
       {clockTail},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -9029)},
      {"clock low bits 0",
       FIRST,
       withSeed(""),
       0x30000,
       {SEED_PROMPT + USING_CLOCK + seedEcho(-13) + INITIATED},
       {},
       settled({15, 0, 0}, K3, K3, 1000, -13)},
      {"5",
       FIRST,
       withSeed("5"),
       CLOCK,
       {SEED_PROMPT + seedEcho(-5) + INITIATED},
       {USING_CLOCK},
       settled({15, 0, 0}, K3, K3, 1000, -5)},
      {"-5",
       FIRST,
       withSeed("-5"),
       CLOCK,
       {SEED_PROMPT + seedEcho(-5) + INITIATED},
       {USING_CLOCK},
       settled({15, 0, 0}, K3, K3, 1000, -5)},
      {"32767",
       FIRST,
       withSeed("32767"),
       CLOCK,
       {SEED_PROMPT + seedEcho(-32767) + INITIATED},
       {USING_CLOCK},
       settled({15, 0, 0}, K3, K3, 1000, -32767)},
      {"-32768",
       FIRST,
       withSeed("-32768"),
       CLOCK,
       {SEED_PROMPT + seedEcho(-32768) + INITIATED},
       {USING_CLOCK},
       settled({15, 0, 0}, K3, K3, 1000, -32768)},
  });
}

// Consecutive dialogs over one console: each offers what the one before
// settled, except what every pass derives afresh.
TEST(RunParameterDialog, EachPassOffersWhatThePassBeforeSettled) {
  const std::string input =
      lines({"20", "10", "5", "2", "4", "2.5", "3.5", "1.5", "", "5000", "-9"}) +  // pass 1
      lines({"", "", "", "", "", "", "", "", "", "", ""}) +                        // pass 2
      lines({"", "0", "", "", "", "-9"}) +                                         // pass 3
      lines({"", "10", "", "", "", "", "", "", "-9"});                             // pass 4
  std::istringstream in(input);
  std::ostringstream out;
  Console console(in, out);
  RunParameters p;
  const struct {
    std::vector<std::string> shown;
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
  const auto pick = [&rng](std::uint32_t n) { return rng() % n; };
  switch (pick(16)) {
    case 0:
      return "";
    case 1:
      return "abc";
    case 2:
      return std::to_string(static_cast<int>(pick(140001)) - 70000);
    case 3:
      return std::to_string(static_cast<int>(pick(620)) - 10);
    case 4:
      return std::to_string(static_cast<int>(pick(14000)) - 2000) + "e-3";
    case 5:
      return pick(2) == 0 ? "1e999" : "-1e999";
    case 6:
      return std::string(" \t ").append(std::to_string(pick(30000)));
    case 7:
      return std::string("\r").append(std::to_string(pick(500)));
    case 8:
      return pick(2) == 0 ? "+" : ".";
    case 9:
      return pick(2) == 0 ? "nan" : "inf";
    case 10:
      return "1e-400";
    case 11:
      return "99999999999999999999";
    case 12:
      return "0";
    case 13:
      return "-32768";
    case 14:
      return std::to_string(pick(300)) + "." + std::to_string(pick(100)) + "x";
    default:
      return std::to_string(pick(12)) + ".5e0";
  }
}

TEST(RunParameterDialog, InvariantsHoldAfterEveryDialogOfRandomAnswers) {
  std::mt19937 rng(31);
  constexpr int SCRIPTS = 3000;
  constexpr int PASSES = 3;
  for (int script = 0; script < SCRIPTS; ++script) {
    std::string input;
    // Sometimes too few lines, so the input ends inside a dialog.
    const int lineCount = 20 + static_cast<int>(rng() % 20);
    for (int line = 0; line < lineCount; ++line) input += randomAnswer(rng) + "\n";
    const std::int64_t clockSeconds = rng() % 0x40000;
    std::istringstream in(input);
    std::ostringstream out;
    Console console(in, out);
    RunParameters p;
    for (int pass = 0; pass < PASSES; ++pass) {
      const RunParameters before = p;
      const std::size_t start = out.str().size();
      runParameterDialog(console, p, ReportFiles{}, [clockSeconds] { return clockSeconds; });
      const std::string text = out.str().substr(start);
      char lowerShown[16];
      std::snprintf(lowerShown, sizeof lowerShown, "%5.2f", before.lowerK[0]);
      std::string failed = testing::brokenDialogGuarantees(p);
      if (text.find(sizePrompt(1, before.stageSize[0])) == std::string::npos)
        failed += " size1 default;";
      if (text.find(lowerPrompt(1, lowerShown)) == std::string::npos) failed += " lower1 default;";
      if (text.find(replicationsPrompt(before.replications)) == std::string::npos) {
        failed += " replications default;";
      }
      const std::string ending = seedEcho(p.seed) + INITIATED;
      if (text.compare(text.size() - std::min(text.size(), ending.size()), ending.size(), ending) !=
          0) {
        failed += " seed echo;";
      }
      ASSERT_EQ(failed, "") << "script " << script << ", pass " << pass + 1 << ": " << describe(p)
                            << "\ninput:\n"
                            << input;
    }
  }
}

}  // namespace
}  // namespace yieldsim
