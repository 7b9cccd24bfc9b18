// How a fuzzer's own checks fail: a line that names the fuzzer and what
// failed, the detail (control bytes shown as \xNN, cut at 4000 bytes), then
// abort, which libFuzzer reports with the input that caused it.
//
// Each fuzzer defines FUZZER_NAME ("plan command") for its lines.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace yieldsim::fuzzing {

extern const char* const FUZZER_NAME;

[[noreturn]] inline void fail(const std::string& what, const std::string& detail = "") {
  std::string shown;
  for (const char c : detail.substr(0, 4000)) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  std::fprintf(stderr, "\n*** %s fuzzer check failed: %s\n%s\n", FUZZER_NAME, what.c_str(),
               shown.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) fail(what, detail);
}

}  // namespace yieldsim::fuzzing
