#include "control/program_driver.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_platform.h"
#include "test_support.h"

namespace yieldsim {
namespace {

using testing::endsWith;
using testing::lines;
using testing::occurrences;
using testing::TestPlatform;

constexpr const char* FIRST_QUIT =
    "\n\n\t\tEnter a Q key to QUIT now...\n\t\tSimply Press Enter to Continue...";
constexpr const char* CLOSING_QUIT =
    "\n\n\t\tPress the Q key to QUIT now...\n\t\tPress a different Key to Start Another "
    "Simulation...";
constexpr const char* PASS_STARTS = "Specify Parameters by Responding";
constexpr const char* REMINDER_END = "\n\tgraph the Operating Characteristic curve.\n\n";

// The answers of one short pass after the first quit question: Enter at the
// sizes and multipliers, 100 replications, a fixed seed, Enter at the pause.
const std::vector<std::string> SHORT_PASS = {"", "", "", "", "100", "-4242", ""};

std::string withShortPasses(std::initializer_list<std::string> head, int passes,
                            const std::string& last = "Q") {
  std::string text = lines(head);
  for (int pass = 0; pass < passes; ++pass) {
    for (const std::string& line : SHORT_PASS) text += line + "\n";
    text += (pass + 1 < passes ? "" : last) + "\n";
  }
  return text;
}

TEST(ProgramDriver, BannerCreditLinesHaveTheirExactLeadingBlanks) {
  TestPlatform platform("");
  platform.run();
  const std::string head =
      "\n\n\t***  Simulated OC Curve for Sample Mean+/-K*Std.Err. Intervals  ***\n"
      "\n\n\t                    YIELDSIM.EXE...Version 9402"
      "\n\n\t                A Quality Assurance Training Tool:";
  const std::string console = platform.console();
  ASSERT_EQ(console.substr(0, head.size()), head);
  // First credit: one newline, a tab, nine blanks, text with no line end of
  // its own; second: two newlines, a tab, twelve blanks, text, two newlines.
  const std::regex credits(
      "\n\t {9}[^ \t\n][^\n]*"
      "\n\n\t {12}[^ \t\n][^\n]*\n\n"
      "\n\n\tAt colon Prompts : \\.\\.\\.simply press ENTER to get the \\[default\\]\\."
      "\n\n\tSpecify filename");
  EXPECT_TRUE(std::regex_search(console.begin() + static_cast<long>(head.size()), console.end(),
                                credits, std::regex_constants::match_continuous))
      << console;
}

// Q, q or blanks and then q, or the end of the input, at the first quit
// question: nothing follows the question, and both files exist and are empty.
TEST(ProgramDriver, FirstQuitQuestionEndsAtOnceWithEmptyFiles) {
  const struct {
    std::string input;
    std::string base;
  } cases[] = {
      {"\nQ\n", "yieldsim"},      {"run1\nq\n", "run1"},     {"run1\n  q\n", "run1"},
      {"run1\n\tquit\n", "run1"}, {"run1\n\r Quit", "run1"}, {"run1\n", "run1"},
      {"", "yieldsim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    TestPlatform platform(c.input);
    EXPECT_EQ(platform.run(), 0);
    EXPECT_TRUE(endsWith(platform.console(), FIRST_QUIT));
    EXPECT_EQ(occurrences(platform.console(), FIRST_QUIT), 1u);
    EXPECT_TRUE(platform.hasFile(c.base + ".out") && platform.hasFile(c.base + ".csv"));
    EXPECT_EQ(platform.file(c.base + ".out"), "");
    EXPECT_EQ(platform.file(c.base + ".csv"), "");
  }
}

TEST(ProgramDriver, AnyOtherFirstAnswerStartsAPass) {
  for (const std::string answer : {"", "n", "no", "   ", "\r", " x q"}) {
    SCOPED_TRACE("answer: \"" + answer + "\"");
    TestPlatform platform(withShortPasses({"run1", answer}, 1));
    EXPECT_EQ(platform.run(), 0);
    EXPECT_EQ(occurrences(platform.console(), PASS_STARTS), 1u);
    EXPECT_TRUE(endsWith(platform.console(), REMINDER_END));
    EXPECT_NE(platform.file("run1.out"), "");
  }
}

// A q at the pause is no answer to the closing quit question, and the second
// pass offers what the first settled.
TEST(ProgramDriver, SecondPassStartsFromTheFirstPassValues) {
  TestPlatform platform(lines({"run1", "", "20", "", "2.5", "", "100", "-4242", "q", "",  // 1
                               "", "", "", "", "", "-4242", "", "Q"}));                   // 2
  EXPECT_EQ(platform.run(), 0);
  const std::string console = platform.console();
  EXPECT_EQ(occurrences(console, PASS_STARTS), 2u);
  EXPECT_EQ(occurrences(console, CLOSING_QUIT), 2u);
  const std::size_t second = console.rfind(PASS_STARTS);
  const std::string pass2 = console.substr(second);
  EXPECT_NE(pass2.find("Enter 1st Stage Sample Size [20] : "), std::string::npos);
  EXPECT_NE(pass2.find("Enter 1st Stage Lower K Multiplier [ 2.50] : "), std::string::npos);
  EXPECT_NE(pass2.find("Enter Number of Simulation Replications [100] : "), std::string::npos);
  EXPECT_NE(pass2.find("Sample Sizes will be 20, 0 & 0."), std::string::npos);
  EXPECT_TRUE(endsWith(console, REMINDER_END));
}

// The end of input at a closing quit question ends the program there, with
// the reminder; a pass under way when the input ends finishes on defaults.
TEST(ProgramDriver, EndOfInputEndsAtTheNextQuitQuestionWithTheReminder) {
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"at the closing quit question", lines({"run1", "", "", "", "", "", "100", "-4242", ""})},
      {"at the pause", lines({"run1", "", "", "", "", "", "100", "-4242"})},
      {"mid-line at the seed", "run1\n\n\n\n\n\n100\n-4242"},
  };
  const std::string ending = std::string(CLOSING_QUIT) +
                             "\n\nREMINDER:\n\nYIELDSIM created an Output File named... run1.out\n"
                             "\n\tUse the DOS invocation... TYPE run1.out | MORE"
                             "\n\tto review detailed computational results from"
                             "\n\tthis YIELDSIM run.\n"
                             "\n\nYIELDSIM created a Comma Separated Value file... run1.csv\n"
                             "\n\tUse Microsoft Excel to import this file and"
                             "\n\tgraph the Operating Characteristic curve.\n\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestPlatform platform(c.input);
    EXPECT_EQ(platform.run(), 0);
    EXPECT_EQ(occurrences(platform.console(), PASS_STARTS), 1u);
    EXPECT_TRUE(endsWith(platform.console(), ending)) << platform.console();
    EXPECT_NE(platform.console().find("Random Number Seed  = -4242"), std::string::npos);
  }
}

// A file that stops taking writes is named once, on a line of its own right
// after the pass in which it failed; nothing else on the console changes and the run ends as
// usual.
TEST(ProgramDriver, FailingWritesAreReportedOnceAfterThePass) {
  const std::string input = withShortPasses({"run1", ""}, 3);
  TestPlatform clean(input);
  ASSERT_EQ(clean.run(), 0);
  const std::string cleanConsole = clean.console();
  const std::size_t firstClosing = cleanConsole.find(CLOSING_QUIT);
  ASSERT_NE(firstClosing, std::string::npos);

  const struct {
    std::set<std::string> failing;
    std::string messages;
  } cases[] = {
      {{"run1.out"}, "\n\tCannot write to Output filename : run1.out\n"},
      {{"run1.csv"}, "\n\tCannot write to CSV filename : run1.csv\n"},
      {{"run1.out", "run1.csv"},
       "\n\tCannot write to Output filename : run1.out\n"
       "\n\tCannot write to CSV filename : run1.csv\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messages);
    TestPlatform platform(input);
    platform.failingWrites = c.failing;
    EXPECT_EQ(platform.run(), 0);
    std::string expected = cleanConsole;
    expected.insert(firstClosing, c.messages);
    EXPECT_EQ(platform.console(), expected);
    for (const std::string name : {"run1.out", "run1.csv"}) {
      if (c.failing.count(name) == 0) {
        EXPECT_EQ(platform.file(name), clean.file(name)) << name;
      }
    }
  }
}

}  // namespace
}  // namespace yieldsim
