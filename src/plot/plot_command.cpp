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
#include "plot/output_file.h"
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
  const std::string writeError = writeOutputFile(target, svg, invocation.input);
  if (!writeError.empty()) return fail(errors, target + ": cannot write: " + writeError);
  return PLOT_SUCCESS;
}

}  // namespace yieldsim::plot
