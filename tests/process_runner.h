// Runs the built program as a real process, for the end-to-end tests: its
// standard input scripted, its standard output captured, in a directory of
// the test's choosing, under a deadline.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace yieldsim::testing {

enum class StandardInput {
  Script,    // the given bytes, then end of input
  Closed,    // file descriptor 0 not open at all
  DevNull,   // /dev/null
};

struct ProcessResult {
  int exitStatus = -1;     // the exit code, or -1 when killed or timed out
  int signal = 0;          // the signal that ended it, if any
  bool timedOut = false;   // killed at the deadline
  std::string output;      // everything written to standard output
};

struct ProcessOptions {
  std::filesystem::path workingDirectory = ".";
  StandardInput inputKind = StandardInput::Script;
  std::chrono::milliseconds deadline{20000};
};

// Runs `program` (no arguments) feeding it `input`.
ProcessResult runProcess(const std::string& program, const std::string& input,
                         const ProcessOptions& options = {});

// The built yieldsim executable.
std::string yieldsimBinary();

// A fresh empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The whole content of a file in it ("" when it does not exist).
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace yieldsim::testing
