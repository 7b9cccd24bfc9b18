#include "plot/plot_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "plot/oc_chart.h"
#include "plot/report_reader.h"

namespace yieldsim::plot {
namespace {

namespace fs = std::filesystem;

constexpr const char* PROGRAM = "yieldsim-plot";

constexpr const char* USAGE =
    "Usage: yieldsim-plot [-o PATH] FILE.out\n"
    "Draws the operating characteristic of every pass in FILE.out, a detailed\n"
    "output file of yieldsim, as an SVG picture.\n"
    "\n"
    "  -o, --output PATH  write the picture to PATH instead of FILE.svg beside\n"
    "                     FILE.out; \"-o -\" writes it to standard output\n"
    "  -h, --help         show this text and exit\n"
    "\n"
    "Exit status: 0 when the picture was written, 2 on any error.\n";

// A report is a few kilobytes per pass; anything far larger is not one, and
// reading it whole (a device, say) must not run on for ever.
constexpr std::size_t MAX_REPORT_BYTES = 64u << 20;

struct Invocation {
  bool help = false;
  std::string input;
  std::optional<std::string> output;
};

// Returns an error text, or "" when the arguments are good.
std::string parseArguments(const std::vector<std::string>& arguments, Invocation& invocation) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!optionsEnded && (a == "-h" || a == "--help")) {
      invocation.help = true;
    } else if (!optionsEnded && (a == "-o" || a == "--output")) {
      if (i + 1 == arguments.size()) return "option " + a + " needs a path";
      invocation.output = arguments[++i];
    } else if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else if (invocation.input.empty()) {
      invocation.input = a;
    } else {
      return "only one report file can be drawn at a time";
    }
  }
  if (!invocation.help && invocation.input.empty()) return "no report file given";
  return "";
}

// Reads the whole file; returns an error text, or "" on success.
std::string readWholeFile(const std::string& name, std::string& content) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    content.append(buffer, got);
    if (content.size() > MAX_REPORT_BYTES) {
      std::fclose(file);
      return "too large to be a report";
    }
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  return failed ? std::strerror(error) : "";
}

bool writeAll(int descriptor, const std::string& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(descriptor, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces `target` by a file holding exactly `content`: written under a
// temporary name in the same directory, then renamed over it, so a reader
// sees the old file or the complete new one and never a part. A target that
// exists and is no regular file (a terminal, a pipe) is written in place.
// Returns an error text, or "" on success.
std::string replaceFile(const std::string& name, const std::string& content) {
  std::error_code ignored;
  // A link is written through, also when its file does not exist yet, and is
  // never itself replaced by the rename.
  fs::path target = fs::path(name);
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ignored)); ++hops) {
    const fs::path link = fs::read_symlink(target, ignored);
    if (ignored) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  const fs::file_status status = fs::status(target, ignored);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    if (fs::is_directory(status)) return std::strerror(EISDIR);
    const int descriptor = ::open(target.c_str(), O_WRONLY);
    if (descriptor < 0) return std::strerror(errno);
    const bool good = writeAll(descriptor, content);
    const int error = errno;
    ::close(descriptor);
    return good ? "" : std::strerror(error);
  }

  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string hidden = target.filename().string();
  hidden.insert(hidden.begin(), '.');
  hidden += ".XXXXXX";
  std::string temporary = (directory / hidden).string();
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return std::strerror(errno);
  // mkstemp makes the file private; a picture gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool good = ::fchmod(descriptor, 0666 & ~mask) == 0 && writeAll(descriptor, content);
  int error = errno;
  if (::close(descriptor) != 0 && good) {
    good = false;
    error = errno;
  }
  if (good && std::rename(temporary.c_str(), target.c_str()) != 0) {
    good = false;
    error = errno;
  }
  if (!good) {
    ::unlink(temporary.c_str());
    return std::strerror(error);
  }
  return "";
}

int fail(std::ostream& errors, const std::string& message) {
  errors << PROGRAM << ": " << message << '\n';
  return PLOT_FAILURE;
}

}  // namespace

int runPlotCommand(const std::vector<std::string>& arguments, std::ostream& output,
                   std::ostream& errors) {
  Invocation invocation;
  const std::string usageError = parseArguments(arguments, invocation);
  if (!usageError.empty()) {
    return fail(errors, usageError + " (try '" + std::string(PROGRAM) + " --help')");
  }
  if (invocation.help) {
    output << USAGE;
    output.flush();
    return output ? PLOT_SUCCESS : PLOT_FAILURE;
  }

  std::string content;
  const std::string readError = readWholeFile(invocation.input, content);
  if (!readError.empty()) return fail(errors, invocation.input + ": cannot read: " + readError);
  const ReportReading reading = readReport(content);
  if (!reading.error.empty()) return fail(errors, invocation.input + ": " + reading.error);
  if (!reading.warning.empty()) {
    errors << PROGRAM << ": " << invocation.input << ": warning: " << reading.warning << '\n';
  }

  const std::string svg =
      drawOcChart(reading.passes, fs::path(invocation.input).filename().string());

  const std::string target = invocation.output
                                 ? *invocation.output
                                 : fs::path(invocation.input).replace_extension(".svg").string();
  if (target == "-") {
    output << svg;
    output.flush();
    if (!output) return fail(errors, "cannot write to standard output");
    return PLOT_SUCCESS;
  }
  const std::string writeError = replaceFile(target, svg);
  if (!writeError.empty()) return fail(errors, target + ": cannot write: " + writeError);
  return PLOT_SUCCESS;
}

}  // namespace yieldsim::plot
