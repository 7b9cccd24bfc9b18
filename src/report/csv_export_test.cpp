#include "report/csv_export.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_support.h"

namespace yieldsim {
namespace {

std::string exampleBlock() {
  return testing::fixture("example_pass.csv");
}

// Report files whose CSV stream is a string the test reads back; the detailed
// output is there too, to show that the block never touches it.
struct CapturedFiles {
  CapturedFiles() {
    auto detailedStream = std::make_unique<std::ostringstream>();
    auto csvStream = std::make_unique<std::ostringstream>();
    detailed = detailedStream.get();
    csv = csvStream.get();
    files.detailedOutput = std::move(detailedStream);
    files.csvOutput = std::move(csvStream);
    files.detailedName = "t.out";
    files.csvName = "t.csv";
  }
  ReportFiles files;
  std::ostringstream* detailed;
  std::ostringstream* csv;
};

// The example pass: sizes 10, 10, 0, K 2.50 then 2.00, 1000 replications,
// with the acceptance counts its yields stand for.
RunParameters exampleParameters() {
  RunParameters p;
  p.stageSize = {10, 10, 0};
  p.totalSize = 20;
  p.lowerK = {2.5, 2.0, 2.0};
  p.upperK = {2.5, 2.0, 2.0};
  p.replications = 1000;
  p.seed = 1;
  return p;
}

OutcomeTally tallyOf(const std::array<std::int16_t, 6>& centering,
                     const std::array<std::int16_t, 6>& variance) {
  OutcomeTally tally;
  for (std::size_t row = 0; row < tally.size(); ++row) {
    tally[row].centeringAccepts = centering[row];
    tally[row].varianceAccepts = variance[row];
    // Stage sums play no part in the block; odd values show that.
    tally[row].centeringStageSum = 1234567;
    tally[row].varianceStageSum = 7654321;
  }
  return tally;
}

const OutcomeTally EXAMPLE_TALLY =
    tallyOf({1000, 999, 946, 848, 250, 51}, {1000, 1000, 960, 893, 346, 101});

TEST(ExportCsvBlock, ExamplePassGivesTheExampleBlockByteForByte) {
  const std::string expected = exampleBlock();
  ASSERT_FALSE(expected.empty()) << "fixture missing";
  CapturedFiles captured;
  exportCsvBlock(exampleParameters(), EXAMPLE_TALLY, referenceTable(), captured.files);
  EXPECT_EQ(captured.csv->str(), expected);
  EXPECT_EQ(captured.detailed->str(), "");

  // Each block ends in one empty line, so the next follows one empty line on.
  exportCsvBlock(exampleParameters(), EXAMPLE_TALLY, referenceTable(), captured.files);
  EXPECT_EQ(captured.csv->str(), expected + expected);
  EXPECT_NE(captured.csv->str().find("1.645\n\n1-, 2-, 3-Stage"), std::string::npos);
}

TEST(ExportCsvBlock, WritesNothingWhenTheCsvFileIsAbsent) {
  CapturedFiles captured;
  captured.files.csvOutput.reset();
  exportCsvBlock(exampleParameters(), EXAMPLE_TALLY, referenceTable(), captured.files);
  EXPECT_EQ(captured.detailed->str(), "");
}

// Field widths: 100.00 fills its field, 9.40 and 0.00 take two blanks; a
// multiplier of 10 has no blank of its own; a stage of size 0 still lists its
// multipliers; the lower limit's sign makes it one wider than its conversion.
TEST(ExportCsvBlock, FieldWidthsOfShortAndFullValues) {
  RunParameters p;
  p.stageSize = {7, 0, 0};
  p.totalSize = 7;
  p.lowerK = {10.0, 10.0, 10.0};
  p.upperK = {1.0, 1.0, 1.0};
  p.replications = 500;
  CapturedFiles captured;
  exportCsvBlock(p, tallyOf({500, 47, 0, 499, 250, 5}, {500, 0, 47, 1, 250, 3}), referenceTable(),
                 captured.files);
  EXPECT_EQ(captured.csv->str(),
            "1-, 2-, 3-Stage Sample Sizes will be, 7, 0, 0.\n"
            "Corresponding, Numerical Values, of Upper K =,  1.00,  1.00,  1.00.\n"
            "Corresponding, Numerical Values, of Lower K =, 10.00, 10.00, 10.00.\n"
            "\n"
            "p,PaC,PaV,ZC,ZVlower,ZVupper\n"
            "0.0000034,100.00,100.00,4.500,-4.645,4.645\n"
            "0.0005000,  9.40,  0.00,3.291,-3.480,3.480\n"
            "0.0050000,  0.00,  9.40,2.576,-2.807,2.807\n"
            "0.0100000, 99.80,  0.20,2.326,-2.576,2.576\n"
            "0.0500000, 50.00, 50.00,1.645,-1.960,1.960\n"
            "0.1000000,  1.00,  0.60,1.281,-1.645,1.645\n"
            "\n");
}

}  // namespace
}  // namespace yieldsim
