// A platform for running the whole program in-process: scripted standard
// input, captured standard output, output files kept in memory (some of
// which can be made to fail on open or on write) and a fixed clock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/platform.h"
#include "control/program_driver.h"

namespace yieldsim::testing {

class TestPlatform {
 public:
  explicit TestPlatform(std::string input, std::int64_t clockSeconds = 0);

  // Opening any of these names fails.
  std::set<std::string> unopenable;
  // Files with these names open but go bad on their first write.
  std::set<std::string> failingWrites;
  std::int64_t clockSeconds;

  // Runs the program; returns its exit status.
  int run();

  std::string console() const { return output_.str(); }
  bool hasFile(const std::string& name) const { return files_.count(name) > 0; }
  // The bytes written to an opened file (empty when it was never opened).
  std::string file(const std::string& name) const;
  // Names passed to the opener, in order, failed ones included.
  const std::vector<std::string>& openAttempts() const { return attempts_; }

  Platform& platform() { return platform_; }

 private:
  std::istringstream input_;
  std::ostringstream output_;
  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::vector<std::string> attempts_;
  Platform platform_;
};

// Runs a whole program on `input` with no output files and returns the console.
std::string consoleOf(const std::string& input);

}  // namespace yieldsim::testing
