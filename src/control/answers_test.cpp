#include "control/answers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace yieldsim {
namespace {

// A console over a scripted input; records what was printed.
struct ScriptedConsole {
  explicit ScriptedConsole(const std::string& script) : in(script), console(in, out) {}
  std::istringstream in;
  std::ostringstream out;
  Console console;
};

constexpr std::int16_t KEPT = 321;  // the default each integer case starts from

TEST(ReadIntegerAnswer, FollowsTheDecimalGrammarAndReducesModulo65536) {
  const struct {
    std::string line;
    std::int16_t expected;
  } cases[] = {
      {"12", 12},
      {"12abc", 12},
      {"abc", KEPT},
      {"   ", KEPT},
      {"", KEPT},
      {" 7", 7},
      {"\t+7", 7},
      {"12.5", 12},
      {"-5", -5},
      {"-", KEPT},
      {"+", KEPT},
      {"- 5", KEPT},
      {"70000", 4464},
      {"-70000", -4464},
      {"40000", -25536},
      {"32767", 32767},
      {"-32768", -32768},
      {"32768", -32768},
      {"65536", 0},
      {"99999999999999999999", -1},
      {"-99999999999999999999", 1},
      {"000000000000000000000000000000042", 42},
      {"\r5", KEPT},
      {"\r", KEPT},
      {"5\r", 5},
      {" \r5", 5},  // white space before the carriage return is skipped as "%d" does
  };
  for (const auto& c : cases) {
    ScriptedConsole scripted(c.line + "\n");
    std::int16_t target = KEPT;
    readIntegerAnswer(scripted.console, target);
    EXPECT_EQ(target, c.expected) << "line: \"" << c.line << "\"";
  }
}

TEST(ReadRealAnswer, TakesOnlyPlainDecimalForms) {
  constexpr double kept = 2.75;
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string line;
    double expected;
  } cases[] = {
      {"2.5", 2.5},    {".5", 0.5},      {"5.", 5.0},    {"-0.25", -0.25}, {"  +3", 3.0},
      {"12abc", 12.0}, {"2.345", 2.345}, {"1e1", 10.0},  {"1E-1", 0.1},    {"-2.5e-1x", -0.25},
      {"1e", 1.0},     {"1e+", 1.0},     {"1e999", inf}, {"-1e999", -inf}, {"0x10", 0.0},
      {"abc", kept},   {"nan", kept},    {"inf", kept},  {"-inf", kept},   {"infinity", kept},
      {".", kept},     {"-", kept},      {"+.", kept},   {".e5", kept},    {"", kept},
      {"   ", kept},   {"\r2", kept},
  };
  for (const auto& c : cases) {
    ScriptedConsole scripted(c.line + "\n");
    double target = kept;
    readRealAnswer(scripted.console, target);
    EXPECT_EQ(target, c.expected) << "line: \"" << c.line << "\"";
  }
}

TEST(ReadCharAnswer, TakesTheFirstCharacterAfterBlanksTabsAndCarriageReturns) {
  const struct {
    std::string line;
    char expected;
  } cases[] = {
      {"q", 'q'},     {"Quit", 'Q'}, {"  q", 'q'}, {"\t\r x", 'x'}, {"", '-'},
      {"  \t ", '-'}, {"\r", '-'},   {"\v", '\v'},  // only blanks, tabs and carriage returns are
                                                    // skipped
  };
  for (const auto& c : cases) {
    ScriptedConsole scripted(c.line + "\n");
    char target = '-';
    readCharAnswer(scripted.console, target);
    EXPECT_EQ(target, c.expected) << "line: \"" << c.line << "\"";
  }
}

TEST(ReadAnswerLine, KeepsTheFirst255CharactersAndDropsTheRestOfThatLine) {
  const std::string longLine = std::string(255, 'a') + std::string(45, 'b');
  ScriptedConsole scripted(longLine + "\n7\n");
  readAnswerLine(scripted.console);
  EXPECT_EQ(std::string(scripted.console.answerLine.data()), std::string(255, 'a'));
  std::int16_t next = 0;
  readIntegerAnswer(scripted.console, next);
  EXPECT_EQ(next, 7) << "the excess of a long line must not become an answer";
}

TEST(ReadAnswerLine, CountsALastLineWithoutLineFeed) {
  ScriptedConsole scripted("first\nlast");
  readAnswerLine(scripted.console);
  EXPECT_STREQ(scripted.console.answerLine.data(), "first");
  readAnswerLine(scripted.console);
  EXPECT_STREQ(scripted.console.answerLine.data(), "last");
  EXPECT_FALSE(scripted.console.inputEnded);
  readAnswerLine(scripted.console);
  EXPECT_STREQ(scripted.console.answerLine.data(), "");
  EXPECT_TRUE(scripted.console.inputEnded);
}

TEST(ReadAnswerLine, GivesEmptyAnswersForeverOnceInputHasEnded) {
  ScriptedConsole scripted("");
  std::int16_t size = 15;
  double k = 3.0;
  char quit = '\0';
  for (int i = 0; i < 3; ++i) {
    readIntegerAnswer(scripted.console, size);
    readRealAnswer(scripted.console, k);
    readCharAnswer(scripted.console, quit);
  }
  EXPECT_TRUE(scripted.console.inputEnded);
  EXPECT_EQ(size, 15);
  EXPECT_EQ(k, 3.0);
  EXPECT_EQ(quit, '\0');
}

TEST(ReadAnswerLine, StopsAnAnswerAtAnEmbeddedNul) {
  ScriptedConsole scripted(
      std::string("12\0"
                  "99\n",
                  6));
  std::int16_t target = 0;
  readIntegerAnswer(scripted.console, target);
  EXPECT_EQ(target, 12);
}

TEST(ReadAnswerLine, ShowsThePromptBeforeReading) {
  // An output stream that records whether it was flushed.
  struct FlushCounter : std::stringbuf {
    int syncs = 0;
    int sync() override {
      ++syncs;
      return 0;
    }
  } buffer;
  std::ostream out(&buffer);
  std::istringstream in("x\n");
  Console console(in, out);
  out << "prompt : ";
  readAnswerLine(console);
  EXPECT_GE(buffer.syncs, 1);
}

}  // namespace
}  // namespace yieldsim
