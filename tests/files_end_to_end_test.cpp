// The built program as a real process in a temporary directory: what its
// output files hold after one or two passes, after a crash, on a full device
// and where nothing can be created, and its whole console for a short run.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process_runner.h"
#include "test_platform.h"
#include "test_support.h"

namespace yieldsim::testing {
namespace {

// The example pass, from the base name to the pause; then the same plan and
// seed again. 20 deviates a replication leave none held over, so the second
// pass repeats the first figure for figure.
const std::vector<std::string> EXAMPLE_PASS = {"example", "",  "10", "10",   "",      "2.5",
                                               "",        "2", "2",  "1000", "-4242", ""};
const std::vector<std::string> SAME_PASS_AGAIN = {"", "", "", "", "", "2", "2", "", "-4242", ""};
const std::vector<std::string> QUIT = {"Q"};
const std::vector<std::string> ANOTHER = {""};

constexpr const char* CLOSING_QUIT = "\n\t\tPress a different Key to Start Another Simulation...";

ProcessResult run(const std::filesystem::path& directory, const std::string& input,
                  ProcessOptions options = {}) {
  options.workingDirectory = directory;
  options.deadline = std::chrono::milliseconds(10000);
  return runProcess(yieldsimBinary(), input, options);
}

class FilesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    out = fixture("example_pass.out");
    csv = fixture("example_pass.csv");
    ASSERT_FALSE(out.empty() || csv.empty()) << "fixtures missing";
  }
  std::string out;
  std::string csv;
};

TEST_F(FilesEndToEnd, ExamplePassAndASecondPassAppendToBothFiles) {
  TempDirectory one;
  const ProcessResult first = run(one.path(), script({EXAMPLE_PASS, QUIT}));
  EXPECT_EQ(first.exitStatus, 0);
  EXPECT_EQ(one.read("example.out"), out);
  EXPECT_EQ(one.read("example.csv"), csv);

  TempDirectory two;
  const ProcessResult second =
      run(two.path(), script({EXAMPLE_PASS, ANOTHER, SAME_PASS_AGAIN, QUIT}));
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(two.read("example.out"), out + out);
  EXPECT_EQ(two.read("example.csv"), csv + csv);
  // Sections two empty lines apart, blocks one.
  EXPECT_NE(two.read("example.out").find("below 1.281\n\n\nSimulated Acceptance"),
            std::string::npos);
  EXPECT_NE(two.read("example.csv").find("1.645\n\n1-, 2-, 3-Stage"), std::string::npos);
}

// Killed while it waits at the closing quit question of its second pass, the
// program has already put both finished passes on disk.
TEST_F(FilesEndToEnd, KilledAtTheSecondClosingQuestionKeepsBothPasses) {
  TempDirectory dir;
  ProcessOptions options;
  options.keepInputOpen = true;
  options.killWhen = [](const std::string& output) {
    return occurrences(output, CLOSING_QUIT) == 2;
  };
  const ProcessResult result =
      run(dir.path(), script({EXAMPLE_PASS, ANOTHER, SAME_PASS_AGAIN}), options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(dir.read("example.out"), out + out);
  EXPECT_EQ(dir.read("example.csv"), csv + csv);
}

// Where nothing can be created, even by root: four failure messages, and the
// console is the one the in-process platform gives when every open fails.
TEST_F(FilesEndToEnd, DirectoryRemovedRunsOnTheConsoleAlone) {
  const std::string input = script({EXAMPLE_PASS, QUIT});
  TempDirectory dir;
  const std::filesystem::path gone = dir.path() / "gone";
  std::filesystem::create_directory(gone);
  ProcessOptions options;
  options.removeWorkingDirectory = true;
  const ProcessResult result = run(gone, input, options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_NE(result.output.find("\tCannot write to Output filename : example.out\n"
                               "\tCannot write to Output filename : yieldsim.out\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("\tCannot write to CSV filename : example.csv\n"
                               "\tCannot write to CVS filename : yieldsim.csv\n"),
            std::string::npos);

  TestPlatform model(input);
  model.unopenable = {"example.out", "yieldsim.out", "example.csv", "yieldsim.csv"};
  model.run();
  EXPECT_EQ(result.output, model.console());
  EXPECT_EQ(result.output.substr(result.output.size() - std::string(CLOSING_QUIT).size() - 1),
            CLOSING_QUIT + std::string("\n"));
}

// A detailed output on a full device: named once, with the system's reason,
// on a line of its own after the first pass's last result line; the console
// is otherwise that of a run on a good disk, the CSV file is whole and the
// exit status is 0.
TEST_F(FilesEndToEnd, FullDeviceIsReportedOnceAndChangesNothingElse) {
  const std::string input = script({EXAMPLE_PASS, ANOTHER, SAME_PASS_AGAIN, QUIT});
  TempDirectory good;
  const ProcessResult clean = run(good.path(), input);
  ASSERT_EQ(clean.exitStatus, 0);

  TempDirectory dir;
  std::filesystem::create_symlink("/dev/full", dir.path() / "example.out");
  const ProcessResult result = run(dir.path(), input);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string message =
      "\tCannot write to Output filename : example.out (No space left on device)\n";
  std::string expected = clean.output;
  expected.insert(expected.find("below 1.281\n\n\t\tPress the Q key to QUIT now...") + 11,
                  "\n" + message);
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(dir.read("example.csv"), csv + csv);
}

// The whole console of a short run: Enter at every prompt but the
// replications and the seed. The figures were derived apart from this
// program, by a separate implementation of the generator and the tests.
TEST(ConsoleEndToEnd, ShortRunPrintsExactlyTheseTexts) {
  TempDirectory dir;
  const ProcessResult result =
      run(dir.path(), script({{"", "", "", "", "", "", "100", "-4242", "", "Q"}}));
  EXPECT_EQ(result.exitStatus, 0);
  std::string expected =
      "\n\n\t***  Simulated OC Curve for Sample Mean+/-K*Std.Err. Intervals  ***\n"
      "\n\n\t                    YIELDSIM.EXE...Version 9402"
      "\n\n\t                A Quality Assurance Training Tool:"
      "\n\t         Acceptance Sampling by Variables, Simulated"
      "\n\n\t            For Classroom and Self-Study Use\n\n"
      "\n\n\tAt colon Prompts : ...simply press ENTER to get the [default]."
      "\n\n\tSpecify filename for Detailed Output [yieldsim] : "
      "\n\tThe YIELDSIM Output Save file is to be: yieldsim.out\n"
      "\n\tThe YIELDSIM Comma Separated Value file is to be: yieldsim.csv\n"
      "\n\n\t\tEnter a Q key to QUIT now..."
      "\n\t\tSimply Press Enter to Continue..."
      "\n\n\tSpecify Parameters by Responding to the following prompts...\n"
      "\n\n\tMaximum Sample Size = 500 (total over all stages.)"
      "\n\n\tMinimum Sample Size =   2."
      "\n\n\tEnter 1st Stage Sample Size [15] : "
      "\n\n\tEnter 2nd Stage Sample Size [0] : "
      "\n\n\tSimulate Operating Characteristic Curve for Intervals"
      "\n\twith Half-Width set at K Standard Deviations..."
      "\n\n\tEnter 1st Stage Lower K Multiplier [ 3.00] : "
      "\n\n\tEnter 1st Stage Upper K Multiplier [ 3.00] : "
      "\n\n\tMaximum Simulation Replications = 25,000."
      "\n\n\tEnter Number of Simulation Replications [1000] : "
      "\n\n\tSimulated Acceptance Probability for Mean+/-K*Std.Err. Intervals..."
      "\n\t1-, 2- & 3-Stage Sample Sizes will be 15, 0 & 0."
      "\n\tCorresponding Numerical Values of Upper K =  3.00,  3.00 &  3.00."
      "\n\tCorresponding Numerical Values of Lower K =  3.00,  3.00 &  3.00."
      "\n\tMaximum Number of Simulation Replications will be 100."
      "\n\n\tInput Start-up Seed ( 0 => use Clock ): "
      "\n\tRandom Number Seed  = -4242"
      "\n\tSimulation Initiated...\n\n";
  for (int r = 10; r <= 100; r += 10) expected += "\r\tReplication Number: " + std::to_string(r);
  expected += "\n\n\tActual Simulation Replications = 100.";
  const char* const rates[] = {"0.0000034", "0.0005000", "0.0050000",
                               "0.0100000", "0.0500000", "0.1000000"};
  for (const char* rate : rates) {
    expected += std::string("\n\tFor Nonconformance Rate = ") + rate +
                ",  Avg.Stages(Centering)= 1.00" + "\n\tFor Nonconformance Rate = " + rate +
                ",  Avg.Stages(Variance) = 1.00";
  }
  expected += "\n\n\tPress a Key to Continue...";
  expected += "\n\n\tSimulated Acceptance/Yield Percentages:";
  const struct {
    const char* v;
    const char* zv;
    const char* c;
    const char* zc;
  } yields[] = {
      {" 99.00", "4.645", " 99.00", "4.500"}, {" 74.00", "3.480", " 80.00", "3.291"},
      {" 30.00", "2.807", " 27.00", "2.576"}, {" 18.00", "2.576", " 14.00", "2.326"},
      {"  2.00", "1.960", "  1.00", "1.645"}, {"  1.00", "1.645", "  0.00", "1.281"},
  };
  for (std::size_t row = 0; row < 6; ++row) {
    expected += std::string("\n\tWhen True Nonconformance Rate = ") + rates[row] +
                ", V-Yield =" + yields[row].v + "% at +/-" + yields[row].zv +
                "\n\tWhen True Nonconformance Rate = " + rates[row] +
                ", C-Yield =" + yields[row].c + "% below " + yields[row].zc;
  }
  expected +=
      "\n\n\t\tPress the Q key to QUIT now..."
      "\n\t\tPress a different Key to Start Another Simulation..."
      "\n\nREMINDER:\n"
      "\nYIELDSIM created an Output File named... yieldsim.out\n"
      "\n\tUse the DOS invocation... TYPE yieldsim.out | MORE"
      "\n\tto review detailed computational results from"
      "\n\tthis YIELDSIM run.\n"
      "\n\nYIELDSIM created a Comma Separated Value file... yieldsim.csv\n"
      "\n\tUse Microsoft Excel to import this file and"
      "\n\tgraph the Operating Characteristic curve.\n"
      "\n";
  EXPECT_EQ(result.output, expected);
}

}  // namespace
}  // namespace yieldsim::testing
