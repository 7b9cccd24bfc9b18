/*
 * Checks the opening of the report files at two levels. The first test calls openReportFiles
 * directly with an opener that records names and always succeeds, so it isolates how an answer
 * becomes two file names. The second runs the program on a scripted console with chosen names
 * refused, cuts the console text at the prompt and the two quit questions, and compares each piece
 * with the case's table row or with a reference run. The helpers spell the expected texts out
 * again, so a changed wording in the program fails here.
 */
#include "files/open_report_files.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_platform.h"

namespace yieldsim {
namespace {

// A line as C would write it, so a failing case shows its control characters.
std::string shown(const std::string& line) {
  // Escapes just the carriage return and the tab, the control characters the cases below use; the
  // result goes into failure messages and is never compared.
  std::string text = "\"";
  for (const char c : line) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else {
      text += c;
    }
  }
  return text + "\"";
}

std::string outputIs(const std::string& name) {
  return "\n\tThe YIELDSIM Output Save file is to be: " + name + "\n";
}
std::string csvIs(const std::string& name) {
  return "\n\tThe YIELDSIM Comma Separated Value file is to be: " + name + "\n";
}
// Has the default name already filled in where the program's own format has a placeholder, so a
// change of the default name shows up too.
constexpr const char* PROMPT = "\n\n\tSpecify filename for Detailed Output [yieldsim] : ";

TEST(OpenReportFiles, BaseNameIsTheFirstWordCutAtAPointOrAfterEightCharacters) {
  const struct {
    // Without its line end, which the loop adds.
    std::string line;
    std::string base;
  } cases[] = {
      {"", "yieldsim"},
      {"run1", "run1"},
      {"run1.txt", "run1"},
      {"   run1 and more words", "run1"},
      {"abcdefghijk", "abcdefgh"},
      {"abcdefgh.csv", "abcdefgh"},
      {".out", "yieldsim"},
      {"\rrun1", "yieldsim"},  // a carriage return first makes the line empty
      {"\trun1", "run1"},      // a tab first is only leading white space
      {" \t ", "yieldsim"},
      {"run1\r", "run1"},  // a line typed with a Windows line end
      {"a/b", "a/b"},      // the file system, not the dialog, judges a name
  };
  for (const auto& c : cases) {
    // The added line feed makes the case "" an empty answer line rather than the end of input.
    std::istringstream in(c.line + "\n");
    std::ostringstream out;
    Console console(in, out);
    std::vector<std::string> opened;
    // This opener never returns null, so no fallback is taken and exactly one attempt per file is
    // expected.
    const ReportFiles files = openReportFiles(console, [&](const std::string& name) {
      opened.push_back(name);
      return std::make_unique<std::ostringstream>();
    });
    const std::string detailed = c.base + ".out";
    const std::string csv = c.base + ".csv";
    EXPECT_EQ(files.detailedName, detailed) << shown(c.line);
    EXPECT_EQ(files.csvName, csv) << shown(c.line);
    // Compares order as well as names: the detailed file is opened before the CSV file.
    EXPECT_EQ(opened, (std::vector<std::string>{detailed, csv})) << shown(c.line);
    EXPECT_TRUE(files.detailedOutput && files.csvOutput) << shown(c.line);
    // The whole console text must match, so a stray fallback message would fail the case.
    EXPECT_EQ(out.str(), PROMPT + outputIs(detailed) + csvIs(csv)) << shown(c.line);
  }
}

// Every answer gets a line feed, the last one too; an empty string therefore stands for a bare
// Enter.
std::string script(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// These two questions bound the pass: text before the first belongs to the opens, text after the
// second to the reminder.
constexpr const char* FIRST_QUIT = "\n\n\t\tEnter a Q key to QUIT now...";
constexpr const char* CLOSING_QUIT = "\n\t\tPress a different Key to Start Another Simulation...";

// The REMINDER heading is part of this text and not of remindCsv, so a run with only a CSV file is
// expected to show no heading.
std::string remindOutput(const std::string& name) {
  return "\n\nREMINDER:\n\nYIELDSIM created an Output File named... " + name +
         "\n\n\tUse the DOS invocation... TYPE " + name +
         " | MORE\n\tto review detailed computational results from\n\tthis YIELDSIM run.\n";
}
std::string remindCsv(const std::string& name) {
  return "\n\nYIELDSIM created a Comma Separated Value file... " + name +
         "\n\n\tUse Microsoft Excel to import this file and\n\tgraph the Operating "
         "Characteristic curve.\n";
}

// A whole run of one short pass with some names refused by the file system:
// the messages of the opens, the names tried, where the reports went and what
// the reminder names. Whatever is missing, the pass's console is unchanged.
TEST(OpenReportFiles, FallsBackToTheDefaultNameAndThenRunsWithoutTheFile) {
  // Both end before the name, which each case appends. The failure of the default CSV name is
  // written out in the cases because its text says CVS.
  const std::string cannotOut = "\tCannot write to Output filename : ";
  const std::string cannotCsv = "\tCannot write to CSV filename : ";
  const struct {
    const char* what;
    std::string base;  // as typed
    // A name in this set is refused at each attempt, which is how yieldsim.out can fail both as
    // the chosen and as the default name.
    std::set<std::string> unopenable;
    std::string messages;  // between the prompt and the first quit question
    // In order and with repeats: typing yieldsim with yieldsim.out refused gives yieldsim.out
    // twice, then yieldsim.csv.
    std::vector<std::string> attempts;
    std::string detailed;  // the file the section went to, "" when none
    std::string csv;       // the file the block went to, "" when none
    std::string reminder;  // after the closing quit question
  } cases[] = {
      {"both open",
       "run1",
       {},
       outputIs("run1.out") + csvIs("run1.csv"),
       {"run1.out", "run1.csv"},
       "run1.out",
       "run1.csv",
       remindOutput("run1.out") + remindCsv("run1.csv") + "\n"},
      {"chosen output name fails, default serves",
       "run1",
       {"run1.out"},
       outputIs("run1.out") + cannotOut + "run1.out\n" +
           "\t...using default Outfile name : yieldsim.out\n" + csvIs("run1.csv"),
       {"run1.out", "yieldsim.out", "run1.csv"},
       "yieldsim.out",
       "run1.csv",
       remindOutput("yieldsim.out") + remindCsv("run1.csv") + "\n"},
      {"chosen CSV name fails, default serves",
       "run1",
       {"run1.csv"},
       outputIs("run1.out") + csvIs("run1.csv") + cannotCsv + "run1.csv\n" +
           "\t...using default CSV name : yieldsim.csv\n",
       {"run1.out", "run1.csv", "yieldsim.csv"},
       "run1.out",
       "yieldsim.csv",
       remindOutput("run1.out") + remindCsv("yieldsim.csv") + "\n"},
      {"nothing can be created",
       "run1",
       {"run1.out", "yieldsim.out", "run1.csv", "yieldsim.csv"},
       outputIs("run1.out") + cannotOut + "run1.out\n" + cannotOut + "yieldsim.out\n" +
           csvIs("run1.csv") + cannotCsv + "run1.csv\n" +
           "\tCannot write to CVS filename : yieldsim.csv\n",
       {"run1.out", "yieldsim.out", "run1.csv", "yieldsim.csv"},
       "",
       "",
       "\n"},
      {"chosen yieldsim.out fails twice: CSV only, no REMINDER heading",
       "yieldsim",
       {"yieldsim.out"},
       outputIs("yieldsim.out") + cannotOut + "yieldsim.out\n" + cannotOut + "yieldsim.out\n" +
           csvIs("yieldsim.csv"),
       {"yieldsim.out", "yieldsim.out", "yieldsim.csv"},
       "",
       "yieldsim.csv",
       remindCsv("yieldsim.csv") + "\n"},
      {"default yieldsim.csv fails twice: detailed output only",
       "",
       {"yieldsim.csv"},
       outputIs("yieldsim.out") + csvIs("yieldsim.csv") + cannotCsv + "yieldsim.csv\n" +
           "\tCannot write to CVS filename : yieldsim.csv\n",
       {"yieldsim.out", "yieldsim.csv", "yieldsim.csv"},
       "yieldsim.out",
       "",
       remindOutput("yieldsim.out") + "\n"},
  };

  // The pass's console and files when both files open.
  const auto runOnce = [](const std::string& base, const std::set<std::string>& unopenable) {
    // Only the first answer varies between runs; the rest stay fixed so that the passes can be
    // compared character by character.
    auto platform = std::make_unique<testing::TestPlatform>(
        script({base, "", "", "", "", "", "100", "-4242", "", "Q"}));
    // Must be set before run(), since the files are opened during it.
    platform->unopenable = unopenable;
    // Expects exit code 0 even when no file could be created. EXPECT is used because ASSERT needs
    // a function returning void, and this lambda returns the platform.
    EXPECT_EQ(platform->run(), 0);
    return platform;
  };
  const auto reference = runOnce("run1", {});
  const std::string referenceConsole = reference->console();
  const std::size_t referencePassAt = referenceConsole.find(FIRST_QUIT);
  const std::size_t referenceEndAt = referenceConsole.find(CLOSING_QUIT);
  ASSERT_NE(referenceEndAt, std::string::npos);
  // Runs from the first quit question up to, but not including, the closing one, which leaves out
  // the file names in the opening messages and the reminder.
  const std::string referencePass =
      referenceConsole.substr(referencePassAt, referenceEndAt - referencePassAt);
  const std::string section = reference->file("run1.out");
  const std::string block = reference->file("run1.csv");
  // Empty references would let the comparisons below succeed without any report having been
  // written.
  ASSERT_NE(section, "");
  ASSERT_NE(block, "");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto platform = runOnce(c.base, c.unopenable);
    const std::string console = platform->console();
    const std::size_t promptAt = console.find(PROMPT);
    const std::size_t passAt = console.find(FIRST_QUIT);
    const std::size_t endAt = console.find(CLOSING_QUIT);
    // A missing marker stops the test here, because substr throws when its start is npos.
    ASSERT_NE(promptAt, std::string::npos);
    ASSERT_NE(passAt, std::string::npos);
    ASSERT_NE(endAt, std::string::npos);
    const std::size_t messagesAt = promptAt + std::string(PROMPT).size();
    EXPECT_EQ(console.substr(messagesAt, passAt - messagesAt), c.messages);
    EXPECT_EQ(console.substr(passAt, endAt - passAt), referencePass);
    // Takes everything to the end of the console, so nothing may follow the reminder; with no file
    // open, only a line feed remains.
    EXPECT_EQ(console.substr(endAt + std::string(CLOSING_QUIT).size()), c.reminder);
    EXPECT_EQ(platform->openAttempts(), c.attempts);
    if (!c.detailed.empty()) {
      // The contents must not depend on the name: when run1.out is refused, yieldsim.out has to
      // hold what run1.out held in the reference run.
      EXPECT_EQ(platform->file(c.detailed), section);
    }
    if (!c.csv.empty()) {
      EXPECT_EQ(platform->file(c.csv), block);
    }
    // A refused open must not leave a file behind under that name.
    for (const std::string& name : c.unopenable) EXPECT_FALSE(platform->hasFile(name)) << name;
  }
}

}  // namespace
}  // namespace yieldsim
