// Runs the built program as a real process, for the end-to-end tests: its
// standard input scripted, its standard output captured, in a directory of
// the test's choosing, under a deadline.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The tests run their processes in a TempDirectory.
#include "test_support.h"

namespace yieldsim::testing {

// True in a build under AddressSanitizer or ThreadSanitizer, whose shadow
// memory does not fit an address-space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool UNDER_SANITIZER =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool UNDER_SANITIZER = false;
#endif

enum class StandardInput {
  Script,   // the given bytes, then end of input
  Closed,   // file descriptor 0 not open at all
  DevNull,  // /dev/null
};

enum class StandardOutput {
  Captured,  // read into ProcessResult::output
  DevFull,   // /dev/full: every write fails with ENOSPC
  Closed,    // file descriptor 1 not open at all
};

struct ProcessResult {
  int exitStatus = -1;    // the exit code, or -1 when killed or timed out
  int signal = 0;         // the signal that ended it, if any
  bool timedOut = false;  // killed at the deadline
  std::string output;     // everything written to standard output (when captured)
};

struct ProcessOptions {
  std::filesystem::path workingDirectory = ".";
  StandardInput inputKind = StandardInput::Script;
  std::chrono::milliseconds deadline{20000};
  // Keeps standard input open once the script is written, so the program
  // waits at its next prompt as a person's console would, instead of meeting
  // the end of input. Only the deadline or killWhen ends such a run.
  bool keepInputOpen = false;
  // When set, the program is killed with SIGKILL as soon as its output so far
  // satisfies it: a crash at a moment of the test's choosing.
  std::function<bool(const std::string& output)> killWhen;
  // The program's working directory is removed (it must be empty) after the
  // program has entered it and before it starts, so nothing can be created
  // there, whoever runs the test.
  bool removeWorkingDirectory = false;
  // The program's command-line arguments.
  std::vector<std::string> arguments;
  StandardOutput outputKind = StandardOutput::Captured;
  // Its standard error goes to the captured output too; otherwise it is the
  // test's own.
  bool captureErrors = false;
  // When not 0, the address-space limit (RLIMIT_AS) of the program, in bytes.
  unsigned long addressSpaceLimit = 0;
  // When not 0, the file-size limit (RLIMIT_FSIZE) of the program, in bytes,
  // with SIGXFSZ at its default action, as under `ulimit -f`.
  unsigned long fileSizeLimit = 0;
  // When set, called with the program's process id once it has started and
  // before its output is read: the test's moment to signal it.
  std::function<void(int pid)> whileRunning;
};

// Runs `program` with `options.arguments`, feeding it `input`.
ProcessResult runProcess(const std::string& program, const std::string& input,
                         const ProcessOptions& options = {});

// The built yieldsim executable.
std::string yieldsimBinary();

}  // namespace yieldsim::testing
