#include "files/file_output_stream.h"

#include <gtest/gtest.h>

#include <fstream>

#include "process_runner.h"

namespace yieldsim {
namespace {

using testing::TempDirectory;

// An existing file keeps its content while nothing has been written, and is
// replaced whole by the first bytes.
TEST(FileOutputStream, EmptiesAnExistingFileOnlyAtTheFirstWrite) {
  TempDirectory dir;
  const std::string name = (dir.path() / "run1.out").string();
  std::ofstream(name) << "an earlier, longer report\n";
  {
    auto stream = openFileOutputStream(name);
    ASSERT_NE(stream, nullptr);
    stream->flush();
    EXPECT_EQ(dir.read("run1.out"), "an earlier, longer report\n");
    *stream << "new\n";
    stream->flush();
    EXPECT_EQ(dir.read("run1.out"), "new\n");
    *stream << "more\n";
  }
  EXPECT_EQ(dir.read("run1.out"), "new\nmore\n");

  EXPECT_NE(openFileOutputStream((dir.path() / "fresh.csv").string()), nullptr);
  EXPECT_TRUE(dir.exists("fresh.csv"));
}

// A regular file opened here cannot be opened again until that stream goes;
// a device serves any number of writers.
TEST(FileOutputStream, AnOpenRegularFileIsHeldUntilItsStreamGoes) {
  TempDirectory dir;
  const std::string name = (dir.path() / "run1.out").string();
  auto first = openFileOutputStream(name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(openFileOutputStream(name), nullptr);
  first.reset();
  EXPECT_NE(openFileOutputStream(name), nullptr);

  auto device = openFileOutputStream("/dev/null");
  ASSERT_NE(device, nullptr);
  EXPECT_NE(openFileOutputStream("/dev/null"), nullptr);
}

}  // namespace
}  // namespace yieldsim
