// What the fuzzers of the companion commands share: the layout of a fuzz
// input as a command line and the bytes of the one file it reads, and a
// private directory for the command's files.
//
// A fuzz input is the arguments, each ended by a NUL byte (no argument of a
// real command line holds one), up to an argument of the one byte 0x04 or
// 0x05; the bytes after that argument's NUL are the file's. An input
// without such an argument is all arguments, and the file is empty. The
// fuzzers read 0x05 as a request to let the output fail as well.
//
// The command runs with the directory as its working directory, holding the
// file alone, and every '/' of an argument becomes '_', so that no name an
// argument gives leads out of it: what the command reads and writes is there
// and nowhere else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yieldsim::fuzzing {

struct CommandInput {
  std::vector<std::string> arguments;  // without the program's name, no '/' in any
  std::string file;                    // the bytes after the arguments
  bool failOutput = false;             // the arguments ended with 0x05
};

// Splits `data` as the header describes.
CommandInput splitCommandInput(std::string_view data);

// Whether `arguments[k]` holds a value of the option `name` ("--stages") as
// CLI11 reads it: it follows the option's own argument, or it is
// "--stages=value". Sets `offset` to where the value starts in it.
bool isOptionValue(const std::vector<std::string>& arguments, std::size_t k,
                   const std::string& name, std::size_t& offset);

// Call from LLVMFuzzerInitialize with its arguments: a relative
// -artifact_prefix (or none, which is the working directory) is made
// absolute, since a finding may be written while the command runs in the
// directory below; and standard input is read from /dev/null, so that
// nothing the command does can wait on a terminal.
void prepareFuzzerArguments(int* argc, char*** argv);

// A directory of its own, $TMPDIR (or /tmp)/yieldsim-fuzz-PID, made once per
// process and removed at exit, or by a later process when this one ended
// without its destructors.
class PrivateDirectory {
 public:
  // The directory, made on the first call.
  static PrivateDirectory& instance();

  // Removes everything in it and writes `content` to `name`.
  void reset(const std::string& name, std::string_view content);

  // The names of its entries, sorted.
  std::vector<std::string> names() const;

  // The whole content of the entry `name` ("" when it cannot be read).
  std::string read(const std::string& name) const;

  // Makes it the working directory while it lives, then restores the old.
  class Inside {
   public:
    explicit Inside(const PrivateDirectory& directory);
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

   private:
    std::string previous_;
  };

  const std::string& path() const { return path_; }

 private:
  PrivateDirectory();
  ~PrivateDirectory();
  std::string path_;
};

}  // namespace yieldsim::fuzzing
