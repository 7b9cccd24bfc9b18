/*
 * Supplies the tests with input text, scratch files and a stream that can run out of room. Reads
 * give an empty string on failure, so a caller that must tell a missing file from an empty one
 * also asks exists(). StringOutput sends bulk and single-character writes to one sink, whose limit
 * counts bytes the target already held.
 */
#include "test_support.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace yieldsim::testing {

std::string lines(const std::vector<std::string>& answers, std::string_view end) {
  std::string text;
  for (const std::string& answer : answers) {
    text += answer;
    text += end;
  }
  return text;
}

std::string script(std::initializer_list<std::vector<std::string>> parts) {
  std::string text;
  for (const auto& part : parts) text += lines(part);
  return text;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  // Moving on by one, not by the length of the part, finds overlaps: "aa" stands twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string fixture(const std::string& name) {
  return readFile(YIELDSIM_SOURCE_DIR "/tests/fixtures/" + name);
}

TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "yieldsim-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, which then holds the
  // real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  // With an error code, remove_all does not throw on a file system error, which a destructor must
  // not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::read(const std::string& name) const {
  return readFile(path_ / name);
}

bool TempDirectory::exists(const std::string& name) const {
  return std::filesystem::exists(path_ / name);
}

std::filesystem::path TempDirectory::write(const std::string& name,
                                           std::string_view content) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::vector<std::string> TempDirectory::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

StringOutput::StringOutput(std::string& target, std::size_t limit)
    : std::ostream(nullptr), sink_(target, limit) {
  // The base is constructed before sink_, so it starts without a buffer; setting one here also
  // clears the bad state that a null buffer leaves.
  rdbuf(&sink_);
}

std::streamsize StringOutput::Sink::xsputn(const char* s, std::streamsize n) {
  // The inner min keeps the unsigned subtraction from wrapping when the target is already past the
  // limit. With limit 10, 8 bytes held and 5 offered, 2 are taken, and the short count makes the
  // stream go bad.
  const std::size_t room = limit_ - std::min(limit_, target_.size());
  const std::size_t taken = std::min(room, static_cast<std::size_t>(n));
  target_.append(s, taken);
  return static_cast<std::streamsize>(taken);
}

StringOutput::int_type StringOutput::Sink::overflow(int_type ch) {
  // An end-of-file argument carries no character to store, so the call reports success and leaves
  // the target alone.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  if (target_.size() >= limit_) return traits_type::eof();
  target_.push_back(traits_type::to_char_type(ch));
  return ch;
}

std::string brokenDialogGuarantees(const RunParameters& p) {
  std::string broken;
  const auto& n = p.stageSize;
  if (n[0] < 1 || n[0] > MAX_SAMPLES || n[1] < 0 || n[2] < 0 || (n[1] == 0 && n[2] != 0)) {
    broken += "sizes; ";
  }
  if (p.totalSize != n[0] + n[1] + n[2] || p.totalSize < 1 || p.totalSize > MAX_SAMPLES) {
    broken += "total; ";
  }
  for (int k = 0; k < 3; ++k) {
    // Negating the whole range test makes a NaN count as out of range.
    if (!(p.lowerK[k] >= 1.0 && p.lowerK[k] <= 10.0)) broken += "lower K range; ";
    if (!(p.upperK[k] >= 1.0 && p.upperK[k] <= 10.0)) broken += "upper K range; ";
  }
  for (int k = 1; k < 3; ++k) {
    if (n[k] == 0 && (p.lowerK[k] != p.lowerK[k - 1] || p.upperK[k] != p.upperK[k - 1])) {
      broken += "K of an unused stage; ";
    }
  }
  if (p.replications < 100 || p.replications > 25000) broken += "replications; ";
  if (p.seed > -1) broken += "seed; ";
  return broken;
}

}  // namespace yieldsim::testing
