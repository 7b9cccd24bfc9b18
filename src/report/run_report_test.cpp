/*
 * Checks the report at two levels. Whole runs feed scripted answers to a TestPlatform and compare
 * the console and example.out with expected text, including a second pass appended to the file and
 * a run whose output files cannot be opened. The last test calls reportResults directly on chosen
 * counts, with string streams in place of console and file, to pin down division and rounding. The
 * scripts depend on the order of the dialog's questions: an answer added or left out shifts those
 * that follow.
 */
#include "report/run_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_platform.h"
#include "test_support.h"

namespace yieldsim {
namespace {

using testing::TestPlatform;

std::string exampleSection() {
  return testing::fixture("example_pass.out");
}

// Base name, Enter at the first quit question, sizes 10, 10 and Enter, K 2.5,
// Enter, 2, 2, 1000 replications, seed -4242, Enter at the pause.
const std::string EXAMPLE_PASS = "example\n\n10\n10\n\n2.5\n\n2\n2\n1000\n-4242\n\n";

// These two texts mark where a pass begins and where the question after it stands, so that passes
// can be cut out of the console.
constexpr const char* PASS_STARTS = "\n\n\tSpecify Parameters by Responding";
constexpr const char* CLOSING_QUIT = "\n\n\t\tPress the Q key to QUIT now...";

TEST(RunReport, ExamplePassWritesTheExampleSectionByteForByte) {
  const std::string expected = exampleSection();
  // An empty fixture would match an empty output file, so the fixture must be seen to hold text
  // first.
  ASSERT_FALSE(expected.empty()) << "fixture not found";
  TestPlatform platform(EXAMPLE_PASS + "Q\n");
  ASSERT_EQ(platform.run(), 0);
  EXPECT_EQ(platform.file("example.out"), expected);
}

// Everything the pass prints after its replications answer, up to the
// driver's closing question.
TEST(RunReport, ExamplePassConsoleFromHeaderToYields) {
  // Progress is expected every 10 replications, 100 counts for 1000, each starting with a carriage
  // return and no line feed, so they run together in the captured text.
  std::string progress;
  for (int r = 10; r <= 1000; r += 10) progress += "\r\tReplication Number: " + std::to_string(r);
  // Stage 3 has size 0 and gets no answers, yet its multipliers print as 2.00, the values of stage
  // 2. With 1000 replications one acceptance is 0.10 points, so 99.90 stands for 999 acceptances.
  // In a plan of two stages the averages lie between 1 and 2: 1.38 means that in about 38 of 100
  // replications the test was not passed at stage 1.
  const std::string expected =
      "\n\n\tSimulated Acceptance Probability for Mean+/-K*Std.Err. Intervals..."
      "\n\t1-, 2- & 3-Stage Sample Sizes will be 10, 10 & 0."
      "\n\tCorresponding Numerical Values of Upper K =  2.50,  2.00 &  2.00."
      "\n\tCorresponding Numerical Values of Lower K =  2.50,  2.00 &  2.00."
      "\n\tMaximum Number of Simulation Replications will be 1000."
      "\n\n\tInput Start-up Seed ( 0 => use Clock ): "
      "\n\tRandom Number Seed  = -4242"
      "\n\tSimulation Initiated...\n\n" +
      progress +
      "\n\n\tActual Simulation Replications = 1000."
      "\n\tFor Nonconformance Rate = 0.0000034,  Avg.Stages(Centering)= 1.00"
      "\n\tFor Nonconformance Rate = 0.0000034,  Avg.Stages(Variance) = 1.00"
      "\n\tFor Nonconformance Rate = 0.0005000,  Avg.Stages(Centering)= 1.11"
      "\n\tFor Nonconformance Rate = 0.0005000,  Avg.Stages(Variance) = 1.11"
      "\n\tFor Nonconformance Rate = 0.0050000,  Avg.Stages(Centering)= 1.38"
      "\n\tFor Nonconformance Rate = 0.0050000,  Avg.Stages(Variance) = 1.40"
      "\n\tFor Nonconformance Rate = 0.0100000,  Avg.Stages(Centering)= 1.54"
      "\n\tFor Nonconformance Rate = 0.0100000,  Avg.Stages(Variance) = 1.53"
      "\n\tFor Nonconformance Rate = 0.0500000,  Avg.Stages(Centering)= 1.90"
      "\n\tFor Nonconformance Rate = 0.0500000,  Avg.Stages(Variance) = 1.88"
      "\n\tFor Nonconformance Rate = 0.1000000,  Avg.Stages(Centering)= 1.97"
      "\n\tFor Nonconformance Rate = 0.1000000,  Avg.Stages(Variance) = 1.96"
      "\n\n\tPress a Key to Continue..."
      "\n\n\tSimulated Acceptance/Yield Percentages:"
      "\n\tWhen True Nonconformance Rate = 0.0000034, V-Yield =100.00% at +/-4.645"
      "\n\tWhen True Nonconformance Rate = 0.0000034, C-Yield =100.00% below 4.500"
      "\n\tWhen True Nonconformance Rate = 0.0005000, V-Yield =100.00% at +/-3.480"
      "\n\tWhen True Nonconformance Rate = 0.0005000, C-Yield = 99.90% below 3.291"
      "\n\tWhen True Nonconformance Rate = 0.0050000, V-Yield = 96.00% at +/-2.807"
      "\n\tWhen True Nonconformance Rate = 0.0050000, C-Yield = 94.60% below 2.576"
      "\n\tWhen True Nonconformance Rate = 0.0100000, V-Yield = 89.30% at +/-2.576"
      "\n\tWhen True Nonconformance Rate = 0.0100000, C-Yield = 84.80% below 2.326"
      "\n\tWhen True Nonconformance Rate = 0.0500000, V-Yield = 34.60% at +/-1.960"
      "\n\tWhen True Nonconformance Rate = 0.0500000, C-Yield = 25.00% below 1.645"
      "\n\tWhen True Nonconformance Rate = 0.1000000, V-Yield = 10.10% at +/-1.645"
      "\n\tWhen True Nonconformance Rate = 0.1000000, C-Yield =  5.10% below 1.281";
  TestPlatform platform(EXAMPLE_PASS + "Q\n");
  ASSERT_EQ(platform.run(), 0);
  const std::string console = platform.console();
  const std::string answered = "\n\n\tEnter Number of Simulation Replications [1000] : ";
  const std::size_t from = console.find(answered);
  ASSERT_NE(from, std::string::npos);
  // Searching from the prompt on keeps an earlier quit question from being taken for the closing
  // one.
  const std::size_t to = console.find(CLOSING_QUIT, from);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(console.substr(from + answered.size(), to - from - answered.size()), expected);
}

// The example pass, then a short second one: Enter at the closing question,
// at the three sizes and the four multipliers (so stage 2 takes stage 1's
// 2.50 afresh), 100 replications, seed -77, Enter at the pause.
const std::string TWO_PASSES = EXAMPLE_PASS + "\n" + "\n\n\n\n\n\n\n" + "100\n-77\n\nQ\n";

TEST(RunReport, EachPassAppendsASectionAfterTwoEmptyLines) {
  TestPlatform platform(TWO_PASSES);
  ASSERT_EQ(platform.run(), 0);
  const std::string file = platform.file("example.out");
  const std::string first = exampleSection();
  // This must stop the test first, since substr below throws when the file is shorter than the
  // first section.
  ASSERT_GT(file.size(), first.size());
  EXPECT_EQ(file.substr(0, first.size()), first);
  const std::string second = file.substr(first.size());
  // The first section already ends in an empty line, so the line end here adds the second one. The
  // text stops just before the first average, which depends on the draws; the figures of this pass
  // are not compared.
  const std::string secondHead =
      "\nSimulated Acceptance Probability for Mean+/-K*Std.Err. Intervals..."
      "\n1-, 2- & 3-Stage Sample Sizes will be 10, 10 & 0."
      "\nCorresponding Numerical Values of Upper K =  2.50,  2.50 &  2.50."
      "\nCorresponding Numerical Values of Lower K =  2.50,  2.50 &  2.50."
      "\nMaximum Number of Simulation Replications will be 100."
      "\nRandom Number Seed  = -77"
      "\nActual Number of Simulation Replications = 100."
      "\nWhen True Nonconformance Rate = 0.0000034, \n   Avg. Stages (Centering) = ";
  EXPECT_EQ(second.substr(0, secondHead.size()), secondHead);
  // The same 41 lines as the first section: its opening empty line, seven
  // header lines, eighteen average lines, an empty line, the title, twelve
  // yield lines and the closing empty line.
  std::size_t lineEnds = 0;
  for (char c : second) lineEnds += c == '\n' ? 1 : 0;
  EXPECT_EQ(lineEnds, 41u);
  EXPECT_EQ(second.substr(second.size() - 2), "\n\n");
}

// Only the files' own dialog and the reminder may differ: from the first
// pass to the last closing question the console is the same byte for byte.
TEST(RunReport, ConsoleIsTheSameWithoutTheDetailedOutput) {
  TestPlatform present(TWO_PASSES);
  TestPlatform absent(TWO_PASSES);
  // Refusing both names leaves this run without a detailed output; the checks below make sure that
  // one run has the file and the other has not.
  absent.unopenable = {"example.out", "yieldsim.out"};
  ASSERT_EQ(present.run(), 0);
  ASSERT_EQ(absent.run(), 0);
  ASSERT_FALSE(absent.hasFile("example.out") || absent.hasFile("yieldsim.out"));
  ASSERT_NE(present.file("example.out"), "");
  // Cuts from the start of the first pass to the last closing question, hence find for one and
  // rfind for the other, so both passes are compared. EXPECT is used because ASSERT returns
  // without a value, which a lambda returning a string does not allow.
  auto passes = [](const std::string& console) {
    const std::size_t from = console.find(PASS_STARTS);
    const std::size_t to = console.rfind(CLOSING_QUIT);
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    return console.substr(from, to - from);
  };
  const std::string withFile = passes(present.console());
  EXPECT_EQ(passes(absent.console()), withFile);
  // Two runs that both broke off before the yields could also be equal; this shows that the
  // compared text holds results.
  EXPECT_NE(withFile.find("C-Yield"), std::string::npos);
}

// A captured detailed output for calling the report directly.
struct CapturedFile {
  // The plain pointer is taken before ownership moves to files, because the local pointer is null
  // afterwards. The stream itself stays at its address.
  CapturedFile() {
    auto stream = std::make_unique<std::ostringstream>();
    text = stream.get();
    files.detailedOutput = std::move(stream);
    files.detailedName = "t.out";
  }
  ReportFiles files;
  // Not owned; it is valid as long as files.detailedOutput holds the stream.
  std::ostringstream* text;
};

// The figures of the first reference row for chosen counts: the fields are
// filled to their width, the stage sums are 32-bit, and a yield is divided by
// the replications before it is multiplied by 100 (13.63 and 0.18 below
// would print 13.62 and 0.17 the other way round). Whatever the pause
// answer holds is ignored, and only its one line is read.
TEST(RunReport, FiguresAreDerivedAndFormattedAsPrinted) {
  // In the third case 1400 stages over 800 replications give 1.75, and 109 of 800 is 0.13625, so
  // 13.63 percent. In the fifth, 24999 of 25000 is 99.996 percent and prints as 100.00, 1 of 25000
  // is 0.004 percent and prints as 0.00, and the sum 75000 is too large for 16 bits.
  const struct {
    std::int16_t replications;
    std::int16_t varianceAccepts, centeringAccepts;
    std::int32_t varianceStageSum, centeringStageSum;
    const char* pauseAnswer;
    const char *vYield, *cYield, *vAverage, *cAverage;
  } cases[] = {
      {100, 100, 0, 100, 300, "", "100.00", "  0.00", "1.00", "3.00"},
      {100, 1, 99, 150, 250, "Q", "  1.00", " 99.00", "1.50", "2.50"},
      {800, 0, 109, 1000, 1400, "  x y", "  0.00", " 13.63", "1.25", "1.75"},
      {4000, 7, 4000, 9000, 5000, "q", "  0.18", "100.00", "2.25", "1.25"},
      {25000, 24999, 1, 75000, 74999, "", "100.00", "  0.00", "3.00", "3.00"},
      {25000, 25000, 12500, 37500, 25001, "", "100.00", " 50.00", "1.50", "1.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("replications " + std::to_string(c.replications) + ", counts " +
                 std::to_string(c.varianceAccepts) + " " + std::to_string(c.centeringAccepts) +
                 " " + std::to_string(c.varianceStageSum) + " " +
                 std::to_string(c.centeringStageSum));
    RunParameters p;
    p.replications = c.replications;
    OutcomeTally tally{};
    // The rows not under test get one stage per replication and no acceptances, so their averages
    // are 1.00.
    for (OutcomeEntry& entry : tally) {
      entry.varianceStageSum = c.replications;
      entry.centeringStageSum = c.replications;
    }
    tally[0] = {c.varianceAccepts, c.centeringAccepts, c.varianceStageSum, c.centeringStageSum};
    // The second line must still be there after the report, which shows that the pause took one
    // line and no more.
    std::istringstream in(std::string(c.pauseAnswer) + "\nrest\n");
    std::ostringstream out;
    Console console(in, out);
    CapturedFile file;
    reportResults(console, p, tally, referenceTable(), file.files);

    const std::string rate = "0.0000034, ";
    const std::string screen = out.str();
    const std::string averages = std::string("\n\tFor Nonconformance Rate = ") + rate +
                                 " Avg.Stages(Centering)= " + c.cAverage +
                                 "\n\tFor Nonconformance Rate = " + rate +
                                 " Avg.Stages(Variance) = " + c.vAverage;
    const std::string yields = std::string("\n\tWhen True Nonconformance Rate = ") + rate +
                               "V-Yield =" + c.vYield + "% at +/-4.645" +
                               "\n\tWhen True Nonconformance Rate = " + rate +
                               "C-Yield =" + c.cYield + "% below 4.500";
    const std::string actual =
        "\n\n\tActual Simulation Replications = " + std::to_string(c.replications) + ".";
    // Compared from the first character, so nothing may come before the replications line. The
    // yields are searched for instead, since the averages of the other rows stand in between.
    EXPECT_EQ(screen.substr(0, actual.size() + averages.size()), actual + averages);
    EXPECT_NE(screen.find("\n\n\tPress a Key to Continue..."
                          "\n\n\tSimulated Acceptance/Yield Percentages:" +
                          yields),
              std::string::npos)
        << screen;

    const std::string fileText = file.text->str();
    const std::string fileHead =
        "\nActual Number of Simulation Replications = " + std::to_string(c.replications) +
        ".\nWhen True Nonconformance Rate = " + rate +
        "\n   Avg. Stages (Centering) = " + c.cAverage +
        "\n & Avg. Stages (Variance)  = " + c.vAverage;
    EXPECT_EQ(fileText.substr(0, fileHead.size()), fileHead);
    EXPECT_NE(fileText.find(std::string("\n\nSimulated Acceptance/Yield Percentages:") +
                            "\nWhen True Nonconformance Rate = " + rate + "V-Yield =" + c.vYield +
                            "% at +/-4.645\nWhen True Nonconformance Rate = " + rate +
                            "C-Yield =" + c.cYield + "% below 4.500"),
              std::string::npos)
        << fileText;

    std::string left;
    std::getline(in, left);
    EXPECT_EQ(left, "rest");
  }
}

}  // namespace
}  // namespace yieldsim
