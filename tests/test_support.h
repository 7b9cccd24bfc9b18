// What the tests and the fuzzer share: scripts of typed lines, searches in
// captured text, the committed fixtures, temporary directories and their
// files, an output file kept in memory, a progress sink that records, and the
// guarantees the run parameter dialog leaves.
//
// Nothing here uses the test framework, so the fuzzer links it as well.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "params/run_parameters.h"
#include "sim/progress.h"

namespace yieldsim::testing {

// The answers as typed, each followed by `end` (a line feed unless told).
std::string lines(const std::vector<std::string>& answers, std::string_view end = "\n");

// The lines of all parts, one part after another.
std::string script(std::initializer_list<std::vector<std::string>> parts);

// How often `part` stands in `text`, overlapping places included.
std::size_t occurrences(std::string_view text, std::string_view part);

bool endsWith(std::string_view text, std::string_view end);

// The whole content of the file `path` ("" when it cannot be read).
std::string readFile(const std::filesystem::path& path);

// The bytes of tests/fixtures/`name` ("" when it cannot be read).
std::string fixture(const std::string& name);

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
  // Makes the file `name` in it hold exactly `content`; returns its path.
  std::filesystem::path write(const std::string& name, std::string_view content) const;
  // The names of everything in it, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

// An output file in memory: everything written is appended to `target`, up
// to `limit` bytes. The write that would pass the limit takes what fits and
// fails, as on a full disk; a limit of 0 fails the very first write.
class StringOutput : public std::ostream {
 public:
  static constexpr std::size_t NO_LIMIT = static_cast<std::size_t>(-1);

  explicit StringOutput(std::string& target, std::size_t limit = NO_LIMIT);

 private:
  class Sink : public std::streambuf {
   public:
    Sink(std::string& target, std::size_t limit) : target_(target), limit_(limit) {}

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type ch) override;

   private:
    std::string& target_;
    std::size_t limit_;
  };
  Sink sink_;
};

// Keeps every count a pass reports.
class RecordingProgress : public ProgressSink {
 public:
  void replicationsDone(int count) override { counts.push_back(count); }
  std::vector<int> counts;
};

// What of the guarantees the run parameter dialog leaves for the rest of a
// pass `p` breaks, as "; "-ended names ("" when it keeps them all): sizes in
// range with no third stage without a second, their total, multipliers in
// 1..10 with a stage of size 0 carrying those of the stage before, 100 to
// 25000 replications and a negative seed.
std::string brokenDialogGuarantees(const RunParameters& p);

}  // namespace yieldsim::testing
