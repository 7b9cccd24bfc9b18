// The real binary where its console goes away under it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "process_runner.h"

namespace yieldsim::testing {
namespace {

// A reader of the console that stops early (a pager quit, `| head`) must not
// kill the program with SIGPIPE: it still ends with status 0, and its files
// still receive the pass.
TEST(ConsoleGoneEndToEnd, AClosedConsoleReaderStillEndsWithStatusZero) {
  TempDirectory dir;
  const std::string script = "run1\\n\\n\\n\\n\\n\\n100\\n-7\\n\\nQ\\n";
  const std::string command = "cd '" + dir.path().string() + "' && printf '" + script + "' | '" +
                              yieldsimBinary() +
                              "' | head -c 1 > /dev/null; exit \\${PIPESTATUS[1]}";
  const int status = std::system(("bash -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(dir.read("run1.csv").find("p,PaC,PaV,ZC,ZVlower,ZVupper"), std::string::npos);
}

}  // namespace
}  // namespace yieldsim::testing
