#include "plot/plot_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "plot/exact_work.h"
#include "plot/oc_chart.h"
#include "plot/oc_table.h"
#include "plot/output_file.h"
#include "plot/report_reader.h"

namespace yieldsim::plot {
namespace {

namespace fs = std::filesystem;

constexpr const char* PROGRAM = "yieldsim-plot";
// The project's version, from CMake, as yieldsim-plan gives it.
constexpr const char* VERSION_LINE = "yieldsim-plot " YIELDSIM_VERSION "\n";

constexpr const char* USAGE =
    "Usage: yieldsim-plot [-o PATH] FILE.out\n"
    "       yieldsim-plot --table [-o PATH] FILE.out\n"
    "Draws the operating characteristic of every pass in FILE.out, a detailed\n"
    "output file of yieldsim, as an SVG picture: the simulated points as dots,\n"
    "the exact curve of each pass's plan dashed. With --table, writes instead a\n"
    "CSV table of the simulated figures beside the exact ones. The exact figures\n"
    "are those of each plan with K as the report prints it, to 2 decimals.\n"
    "\n"
    "  -o, --output PATH  write the picture to PATH instead of FILE.svg beside\n"
    "                     FILE.out (the table to PATH instead of standard\n"
    "                     output); \"-o -\" writes to standard output\n"
    "      --table        one CSV row per pass, test and reference rate; its z is\n"
    "                     the simulated acceptance minus the exact one for K as\n"
    "                     printed, in binomial standard errors, so a pass run\n"
    "                     with K 1.9549 is measured against the plan of 1.95\n"
    "  -h, --help         show this text and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "A picture draws at most 1000 passes. Passes that share a plan share its\n"
    "exact work; more than a minute's worth on two cores (a picture of 80\n"
    "different plans of three stages, a table of 125) is refused at once.\n"
    "\n"
    "Exit status: 0 when the picture or table was written, 2 on any error.\n";

// A report is a few kilobytes per pass; anything far larger is not one, and
// reading it whole (a device, say) must not run on for ever.
constexpr std::size_t MAX_REPORT_BYTES = 64u << 20;

struct Invocation {
  bool help = false;
  bool version = false;
  bool table = false;  // the CSV table instead of the picture
  std::string input;
  std::optional<std::string> output;
  std::string error;  // "" when the arguments are good, else what is wrong with them
};

Invocation parseArguments(const std::vector<std::string>& arguments) {
  Invocation invocation;
  const auto refuse = [&invocation](std::string error) {
    invocation.error = std::move(error);
    return invocation;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!optionsEnded && (a == "-h" || a == "--help")) {
      invocation.help = true;
    } else if (!optionsEnded && a == "--version") {
      invocation.version = true;
    } else if (!optionsEnded && a == "--table") {
      invocation.table = true;
    } else if (!optionsEnded && (a == "-o" || a == "--output")) {
      if (i + 1 == arguments.size()) return refuse("option " + a + " needs a path");
      invocation.output = arguments[++i];
    } else if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      return refuse("unknown option " + a);
    } else if (invocation.input.empty()) {
      invocation.input = a;
    } else {
      return refuse("only one report file can be drawn at a time");
    }
  }
  if (!invocation.help && !invocation.version && invocation.input.empty()) {
    return refuse("no report file given");
  }
  return invocation;
}

struct FileContent {
  std::string content;  // the whole file; empty when error is set
  std::string error;    // "" on success, else why it could not be read
};

FileContent readWholeFile(const std::string& name) {
  FileContent read;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    read.error = std::strerror(errno);
    return read;
  }
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    read.content.append(buffer, got);
    if (read.content.size() > MAX_REPORT_BYTES) {
      read.error = "too large to be a report";
      break;
    }
  }
  if (read.error.empty() && std::ferror(file) != 0) read.error = std::strerror(errno);
  std::fclose(file);
  if (!read.error.empty()) read.content.clear();
  return read;
}

int fail(std::ostream& errors, const std::string& message) {
  errors << PROGRAM << ": " << message << '\n';
  return PLOT_FAILURE;
}

}  // namespace

int runPlotCommand(const std::vector<std::string>& arguments, std::ostream& output,
                   std::ostream& errors, const OcEvaluator& evaluate) {
  const Invocation invocation = parseArguments(arguments);
  if (!invocation.error.empty()) {
    return fail(errors, invocation.error + " (try '" + std::string(PROGRAM) + " --help')");
  }
  if (invocation.help || invocation.version) {
    output << (invocation.help ? USAGE : VERSION_LINE);
    output.flush();
    return output ? PLOT_SUCCESS : PLOT_FAILURE;
  }

  const FileContent file = readWholeFile(invocation.input);
  if (!file.error.empty()) return fail(errors, invocation.input + ": cannot read: " + file.error);
  const ReportReading reading = readReport(file.content);
  if (!reading.error.empty()) return fail(errors, invocation.input + ": " + reading.error);
  if (!reading.warning.empty()) {
    errors << PROGRAM << ": " << invocation.input << ": warning: " << reading.warning << '\n';
  }

  const std::string refusal = exactWorkRefusal(
      invocation.table ? ExactOutput::Table : ExactOutput::Picture, reading.passes);
  if (!refusal.empty()) return fail(errors, invocation.input + ": " + refusal);

  std::string document;
  std::string target;
  if (invocation.table) {
    OcTable table = ocTable(reading.passes, evaluate);
    if (!table.error.empty()) return fail(errors, invocation.input + ": " + table.error);
    document = std::move(table.csv);
    target = invocation.output.value_or("-");
  } else {
    OcChart chart =
        drawOcChart(reading.passes, fs::path(invocation.input).filename().string(), evaluate);
    if (!chart.error.empty()) return fail(errors, invocation.input + ": " + chart.error);
    document = std::move(chart.svg);
    target =
        invocation.output.value_or(fs::path(invocation.input).replace_extension(".svg").string());
  }
  if (target == "-") {
    output << document;
    output.flush();
    if (!output) return fail(errors, "cannot write to standard output");
    return PLOT_SUCCESS;
  }
  const WriteResult written = writeOutputFile(target, document, invocation.input);
  if (!written.error.empty()) return fail(errors, target + ": cannot write: " + written.error);
  return PLOT_SUCCESS;
}

}  // namespace yieldsim::plot
