/*
 * Runs flushReportFiles on a stream whose writes fail and on in-memory ones, and compares the
 * whole console text, so wording and the once-only notice are both checked.
 */
#include "files/report_files.h"

#include <gtest/gtest.h>

#include <sstream>

#include "files/file_output_stream.h"

namespace yieldsim {
namespace {

TEST(FlushReportFiles, NamesAFailedFileOnceWithTheSystemsReason) {
  ReportFiles files;
  // This device opens normally but refuses data for lack of space, so the failure first shows when
  // buffered text is written.
  files.detailedOutput = openFileOutputStream("/dev/full");
  ASSERT_NE(files.detailedOutput, nullptr);
  files.detailedName = "run1.out";
  auto csv = std::make_unique<std::ostringstream>();
  // Kept because ownership moves into `files`; valid while `files` lives.
  std::ostringstream* csvText = csv.get();
  files.csvOutput = std::move(csv);
  files.csvName = "run1.csv";

  std::ostringstream console;
  for (int pass = 0; pass < 3; ++pass) {
    *files.detailedOutput << "a section\n";
    *files.csvOutput << "a block\n";
    flushReportFiles(files, console);
  }
  EXPECT_EQ(console.str(),
            "\n\tCannot write to Output filename : run1.out (No space left on device)\n");
  EXPECT_EQ(csvText->str(), "a block\na block\na block\n");
}

TEST(FlushReportFiles, SaysNothingForGoodOrAbsentFilesAndNoReasonItCannotGive) {
  ReportFiles files;
  files.csvOutput = std::make_unique<std::ostringstream>();
  files.csvName = "yieldsim.csv";
  std::ostringstream console;
  flushReportFiles(files, console);
  EXPECT_EQ(console.str(), "");

  // Marked bad by hand, so no system reason follows the name.
  files.csvOutput->setstate(std::ios::badbit);
  flushReportFiles(files, console);
  flushReportFiles(files, console);
  EXPECT_EQ(console.str(), "\n\tCannot write to CSV filename : yieldsim.csv\n");
}

}  // namespace
}  // namespace yieldsim
