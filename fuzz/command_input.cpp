/*
 * Decodes a fuzz input into a command's arguments and file bytes, and keeps the one scratch
 * directory per process that the command runs in. The start-up step must come before any Inside
 * guard exists, since it resolves a relative artifact prefix against the current directory. For
 * each input the bytes are split, reset() empties the directory and writes the file, and an Inside
 * guard surrounds the run. That guard changes the working directory of the whole process, not of
 * one thread. Failed set-up steps that are checked abort through broken().
 */
#include "command_input.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace yieldsim::fuzzing {
namespace {

// Reads errno, so call it straight after the failing call, before anything else can overwrite it.
[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "\n*** fuzzer set-up failed: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

std::string workingDirectory() {
  std::string path(4096, '\0');
  if (::getcwd(path.data(), path.size()) == nullptr) broken("getcwd");
  path.resize(std::strlen(path.c_str()));
  return path;
}

}  // namespace

CommandInput splitCommandInput(std::string_view data) {
  CommandInput input;
  while (!data.empty()) {
    // Without a NUL, find() gives npos and the clamp takes the rest as the last argument; the
    // clamp below then keeps the skip over the NUL within the data.
    const std::size_t end = std::min(data.find('\0'), data.size());
    std::string argument(data.substr(0, end));
    data.remove_prefix(std::min(end + 1, data.size()));
    if (argument == "\x04" || argument == "\x05") {
      input.failOutput = argument == "\x05";
      input.file.assign(data);
      break;
    }
    std::replace(argument.begin(), argument.end(), '/', '_');
    input.arguments.push_back(std::move(argument));
  }
  return input;
}

bool isOptionValue(const std::vector<std::string>& arguments, std::size_t k,
                   const std::string& name, std::size_t& offset) {
  const std::string& argument = arguments[k];
  // The size test comes first so that the character after the name exists. For "--stages=3" the
  // '=' is at index 8 and the offset becomes 9.
  if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
      argument[name.size()] == '=') {
    offset = name.size() + 1;
    return true;
  }
  offset = 0;
  return k > 0 && arguments[k - 1] == name;
}

void prepareFuzzerArguments(int* argc, char*** argv) {
  if (std::freopen("/dev/null", "r", stdin) == nullptr) broken("reopening standard input");
  // Static because argv points into these strings after the return. The pointers are taken only
  // once the list is complete, as growing it could move the strings.
  static std::vector<std::string> kept;
  static std::vector<char*> pointers;
  const std::string here = workingDirectory() + "/";
  const std::string flag = "-artifact_prefix=";
  bool given = false;
  for (int k = 0; k < *argc; ++k) {
    std::string argument = (*argv)[k];
    if (argument.compare(0, flag.size(), flag) == 0) {
      given = true;
      if (argument.size() == flag.size() || argument[flag.size()] != '/') {
        argument.insert(flag.size(), here);
      }
    }
    kept.push_back(argument);
  }
  // Goes in at index 1, behind the program's name, or at 0 when there are no arguments at all.
  if (!given) kept.insert(kept.begin() + std::min<std::size_t>(1, kept.size()), flag + here);
  for (std::string& argument : kept) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(kept.size());
  *argv = pointers.data();
}

PrivateDirectory& PrivateDirectory::instance() {
  static PrivateDirectory directory;
  return directory;
}

PrivateDirectory::PrivateDirectory() {
  const char* base = std::getenv("TMPDIR");
  const std::string parent = base != nullptr && *base != '\0' ? base : "/tmp";
  // libFuzzer ends some runs without the destructors of statics (at the end
  // of -max_total_time, on a finding): the directories of processes that are
  // gone are removed here instead.
  const std::string lead = "yieldsim-fuzz-";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(parent, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, lead.size(), lead) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + lead.size(), &end, 10);
    // Signal 0 only probes. ESRCH alone means the process is gone; EPERM would mean it lives under
    // another user, so its directory stays.
    if (*end == '\0' && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  path_ = parent + "/" + lead + std::to_string(::getpid());
  // A leftover under this process's own, reused PID passes the loop as alive, and mkdir would fail
  // on it.
  std::filesystem::remove_all(path_, ignored);
  if (::mkdir(path_.c_str(), 0700) != 0) broken("making the private directory");
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void PrivateDirectory::reset(const std::string& name, std::string_view content) {
  for (const std::string& entry : names()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_ + "/" + entry, ignored);
  }
  std::ofstream file(path_ + "/" + name, std::ios::binary);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Flushing here brings out a failed open or write before the command runs.
  if (!file.flush()) broken("writing the command's file");
}

std::vector<std::string> PrivateDirectory::names() const {
  std::vector<std::string> names;
  DIR* directory = ::opendir(path_.c_str());
  if (directory == nullptr) broken("opendir");
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(directory);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string PrivateDirectory::read(const std::string& name) const {
  std::ifstream file(path_ + "/" + name, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

PrivateDirectory::Inside::Inside(const PrivateDirectory& directory)
    : previous_(workingDirectory()) {
  if (::chdir(directory.path().c_str()) != 0) broken("chdir into the private directory");
}

PrivateDirectory::Inside::~Inside() {
  if (::chdir(previous_.c_str()) != 0) broken("chdir back");
}

}  // namespace yieldsim::fuzzing
