// libFuzzer target: the whole program, run in-process through the platform
// seam. The fuzz input is what a person types on standard input; the output
// files live in memory; the clock is fixed.
//
// The answer to the file-name prompt (the input's first line) also picks which
// opens and writes fail, by the characters it holds anywhere:
//   '!'  the first open of the detailed output fails    '?'  its second open fails
//   '^'  the first open of the CSV file fails           '~'  its second open fails
//   '%'  the detailed output takes only 128 x (offset of the '%') bytes
//   '&'  the CSV file takes only 64 x (offset of the '&') bytes
//
// Each input must end quickly, so the fuzzer rewrites replication answers: a
// line at the replications prompt passes verbatim when the count it gives
// (after the dialog's own rules) is at most MAX_FUZZ_REPLICATIONS, and is
// otherwise replaced by a count from 100 to MAX_FUZZ_REPLICATIONS. The
// dialog's message for an out-of-range count is thus never reached here; its
// unit tests cover it.
// The initial default of 1000 is never left to stand: when the input ends
// before the first pass's replication answer, the remaining prompts of that
// dialog get empty lines (which is what the end of input gives them anyway)
// and the replications prompt a rewritten count, and then the input ends.
// Once the passes have drawn DEVIATE_BUDGET deviates the input ends as well.
//
// After every input it checks: exit status 0; the parameters at the start of
// every pass meet every guarantee of the dialog; the console holds no NUL and
// ends with the reminder for exactly the files that opened; each open file is
// a whole number of sections or blocks, one per pass, echoing that pass's
// parameters, with figures that a whole count of replications gives and that
// never rise down the reference table; the CSV percentages are the detailed
// output's. A file that stops taking writes holds exactly the bytes it took,
// its failure is named once on the console, and nothing else on the console
// changes compared with the same input on files that do not fail.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "control/platform.h"
#include "control/program_driver.h"
#include "fuzz_check.h"
#include "output_check.h"
#include "params/run_parameters.h"
#include "test_support.h"

const char* const yieldsim::fuzzing::FUZZER_NAME = "program";

namespace {

using yieldsim::fuzzing::fail;
using yieldsim::fuzzing::require;

constexpr int MAX_FUZZ_REPLICATIONS = 150;
constexpr long DEVIATE_BUDGET = 200000;
constexpr std::int64_t FIXED_CLOCK = 1700000000;
constexpr std::size_t NO_LIMIT = yieldsim::testing::StringOutput::NO_LIMIT;

using yieldsim::testing::endsWith;
using yieldsim::testing::StringOutput;

std::string fixed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// What the program stores for an integer answer line (without its line feed),
// as a person reading its rules would work it out: the first 255 bytes up to
// a NUL; empty or carriage-return-first keeps `current`; otherwise white
// space, a sign and digits, reduced modulo 65536.
int integerAnswer(std::string_view typed, int current) {
  typed = typed.substr(0, std::min(typed.find('\0'), std::size_t{255}));
  if (typed.empty() || typed[0] == '\r') return current;
  std::size_t i = typed.find_first_not_of(" \t\v\f\r");
  if (i == std::string_view::npos) return current;
  bool negative = false;
  if (typed[i] == '+' || typed[i] == '-') negative = typed[i++] == '-';
  if (i >= typed.size() || typed[i] < '0' || typed[i] > '9') return current;
  long value = 0;
  for (; i < typed.size() && typed[i] >= '0' && typed[i] <= '9'; ++i) {
    value = (value * 10 + (typed[i] - '0')) % 65536;
  }
  if (negative) value = (65536 - value) % 65536;
  return value >= 32768 ? static_cast<int>(value - 65536) : static_cast<int>(value);
}

// The value in brackets of the prompt the console ends with, when that is the
// prompt whose text (after its tab) starts with `lead`.
std::optional<int> promptDefault(std::string_view console, std::string_view lead) {
  const std::string_view tail =
      console.substr(console.size() - std::min(console.size(), std::size_t{200}));
  const std::size_t tab = tail.rfind('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view prompt = tail.substr(tab + 1);
  if (prompt.substr(0, lead.size()) != lead || prompt.size() < lead.size() + 4) return std::nullopt;
  if (prompt.substr(prompt.size() - 4) != "] : ") return std::nullopt;
  return std::atoi(std::string(prompt.substr(lead.size())).c_str());
}

// Standard input: hands the program one line of the script at a time, and
// looks at the prompt it answers to rewrite replication answers.
class ScriptedInput : public std::streambuf {
 public:
  ScriptedInput(std::string_view script, const std::string& console)
      : script_(script), console_(console) {}

  // The replications the next pass must run with.
  int expectedReplications() const { return expectedReplications_; }

  // Counts a pass's deviates; past the budget the input ends.
  void passStarted(const yieldsim::RunParameters& p) {
    deviates_ += static_cast<long>(p.replications) * p.totalSize;
    if (deviates_ >= DEVIATE_BUDGET) ended_ = true;
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!nextLine()) return traits_type::eof();
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(line_[0]);
  }

 private:
  bool nextLine() {
    if (ended_) return false;
    const bool scriptLeft = position_ < script_.size();
    if (const auto shown = promptDefault(console_, "Enter Number of Simulation Replications [")) {
      require(*shown == expectedReplications_, "the replications prompt shows the count in force");
      int count = *shown;
      if (scriptLeft) {
        const std::string_view typed = takeLine();
        count = integerAnswer(typed, *shown);
        if (count < 100 || count > 25000) count = 1000;
        line_ = count <= MAX_FUZZ_REPLICATIONS ? std::string(typed) : std::string();
      } else if (count <= MAX_FUZZ_REPLICATIONS) {
        ended_ = true;
        return false;
      }
      if (count > MAX_FUZZ_REPLICATIONS) {
        count = 100 + count % (MAX_FUZZ_REPLICATIONS - 99);
        line_ = std::to_string(count);
      }
      line_ += '\n';
      expectedReplications_ = count;
      replicationsAnswered_ = true;
      return true;
    }
    if (!scriptLeft) {
      // Before the first replication answer, a prompt "Enter ... [value] : "
      // is one of the first pass's sizes and multipliers.
      const bool inFirstDialog = promptDefault(console_, "Enter ").has_value();
      if (replicationsAnswered_ || !inFirstDialog) {
        ended_ = true;
        return false;
      }
      line_ = "\n";
      return true;
    }
    line_ = std::string(takeLine());
    if (script_[position_ - 1] == '\n') line_ += '\n';
    return true;
  }

  // The next line of the script without its line feed; moves past both.
  std::string_view takeLine() {
    const std::size_t end = std::min(script_.find('\n', position_), script_.size());
    const std::string_view typed = script_.substr(position_, end - position_);
    position_ = std::min(end + 1, script_.size());
    return typed;
  }

  std::string_view script_;
  const std::string& console_;
  std::size_t position_ = 0;
  std::string line_;
  bool ended_ = false;
  bool replicationsAnswered_ = false;
  int expectedReplications_ = 1000;
  long deviates_ = 0;
};

// The failures the first line asks for.
struct Faults {
  bool failOpen[2][2] = {};  // [detailed, csv][first, second attempt]
  std::size_t writeLimit[2] = {NO_LIMIT, NO_LIMIT};

  explicit Faults(std::string_view script) {
    const std::string_view first = script.substr(0, script.find('\n'));
    const auto has = [&](char c) { return first.find(c) != std::string_view::npos; };
    failOpen[0][0] = has('!');
    failOpen[0][1] = has('?');
    failOpen[1][0] = has('^');
    failOpen[1][1] = has('~');
    if (has('%')) writeLimit[0] = 128 * first.find('%');
    if (has('&')) writeLimit[1] = 64 * first.find('&');
  }
  bool failsWrites() const { return writeLimit[0] != NO_LIMIT || writeLimit[1] != NO_LIMIT; }
};

struct Outcome {
  int status = -1;
  std::string console;
  std::optional<std::string> file[2];  // detailed, csv: content when opened
  std::string name[2];                 // the names they were opened under
  std::vector<yieldsim::RunParameters> passes;
};

void checkPassStart(const yieldsim::RunParameters& p, int expectedReplications) {
  const std::string broken = yieldsim::testing::brokenDialogGuarantees(p);
  if (!broken.empty()) fail("a pass starts with parameters the dialog never leaves: " + broken);
  require(p.replications == expectedReplications, "replications as the answer gave them");
}

Outcome runOnce(std::string_view script, const Faults& faults, bool failWrites) {
  Outcome outcome;
  StringOutput console(outcome.console, NO_LIMIT);
  ScriptedInput answers(script, outcome.console);
  std::istream input(&answers);
  int attempts[2] = {0, 0};

  yieldsim::Platform platform;
  platform.input = &input;
  platform.output = &console;
  platform.clock = [] { return FIXED_CLOCK; };
  platform.openOutput = [&](const std::string& name) -> std::unique_ptr<std::ostream> {
    const std::string_view extension =
        std::string_view(name).substr(name.size() - std::min(name.size(), std::size_t{4}));
    require(extension == ".out" || extension == ".csv", "every file is a .out or a .csv");
    const int which = extension == ".out" ? 0 : 1;
    require(!outcome.file[which] && attempts[which] < 2, "at most two opens, none after success");
    if (faults.failOpen[which][attempts[which]++]) return nullptr;
    outcome.name[which] = name;
    outcome.file[which].emplace();
    return std::make_unique<StringOutput>(*outcome.file[which],
                                          failWrites ? faults.writeLimit[which] : NO_LIMIT);
  };
  platform.passStarting = [&](const yieldsim::RunParameters& p) {
    checkPassStart(p, answers.expectedReplications());
    outcome.passes.push_back(p);
    answers.passStarted(p);
  };
  outcome.status = yieldsim::runProgram(platform);
  return outcome;
}

// A printed figure that count / replications x scale gives for some whole
// count from `least` to `most`.
bool isWholeCount(const std::string& text, const char* format, double scale, int replications,
                  long least, long most) {
  const double value = std::strtod(text.c_str(), nullptr);
  const long nearest = std::lround(value * replications / scale);
  for (long count = std::max(least, nearest - 1); count <= std::min(most, nearest + 1); ++count) {
    if (fixed(format, static_cast<double>(count) / replications * scale) == text) return true;
  }
  return false;
}

bool notRising(const std::array<std::string, yieldsim::check::ROWS>& figures, bool down) {
  for (int row = 1; row < yieldsim::check::ROWS; ++row) {
    const double before = std::strtod(figures[row - 1].c_str(), nullptr);
    const double after = std::strtod(figures[row].c_str(), nullptr);
    if (down ? after > before : after < before) return false;
  }
  return true;
}

void checkEchoes(const yieldsim::check::ReadSection& s, const yieldsim::RunParameters& p) {
  for (int k = 0; k < 3; ++k) {
    require(s.stageSize[k] == p.stageSize[k], "the section shows the pass's stage sizes");
    require(s.upperK[k] == fixed("%5.2f", p.upperK[k]), "the section shows the upper multipliers");
    require(s.lowerK[k] == fixed("%5.2f", p.lowerK[k]), "the section shows the lower multipliers");
  }
  const int reps = p.replications;
  for (int row = 0; row < yieldsim::check::ROWS; ++row) {
    require(isWholeCount(s.varianceYield[row], "%6.2f", 100.0, reps, 0, reps) &&
                isWholeCount(s.centeringYield[row], "%6.2f", 100.0, reps, 0, reps),
            "every yield is a whole count of replications");
  }
  // A narrower limit accepts no replication that a wider one rejects.
  require(notRising(s.varianceYield, true) && notRising(s.centeringYield, true),
          "yields never rise down the reference table");
}

yieldsim::check::ReadResult checkDetailed(const std::string& content, const Outcome& outcome) {
  auto read = yieldsim::check::readDetailedOutput(content);
  if (!read.error.empty()) fail("detailed output: " + read.error);
  require(read.sections.size() == outcome.passes.size(), "one detailed section per pass");
  for (std::size_t i = 0; i < read.sections.size(); ++i) {
    const auto& s = read.sections[i];
    const auto& p = outcome.passes[i];
    checkEchoes(s, p);
    require(s.replications == p.replications && s.seed == p.seed,
            "the section shows the pass's replications and seed");
    const int stages = p.stageSize[1] == 0 ? 1 : p.stageSize[2] == 0 ? 2 : 3;
    for (int row = 0; row < yieldsim::check::ROWS; ++row) {
      for (const std::string* average : {&s.centeringStages[row], &s.varianceStages[row]}) {
        require(isWholeCount(*average, "%4.2f", 1.0, p.replications, p.replications,
                             static_cast<long>(stages) * p.replications),
                "every average is a whole stage count within the plan's stages");
      }
    }
    require(notRising(s.centeringStages, false) && notRising(s.varianceStages, false),
            "average stages never fall down the reference table");
  }
  return read;
}

void checkCsv(const std::string& content, const Outcome& outcome,
              const std::optional<yieldsim::check::ReadResult>& detailed) {
  const auto read = yieldsim::check::readCsv(content);
  if (!read.error.empty()) fail("CSV: " + read.error);
  require(read.sections.size() == outcome.passes.size(), "one CSV block per pass");
  for (std::size_t i = 0; i < read.sections.size(); ++i) {
    checkEchoes(read.sections[i], outcome.passes[i]);
    if (detailed) {
      const auto& d = detailed->sections[i];
      require(read.sections[i].varianceYield == d.varianceYield &&
                  read.sections[i].centeringYield == d.centeringYield,
              "the CSV percentages are the detailed output's yields");
    }
  }
}

void checkConsole(const Outcome& outcome) {
  require(outcome.console.find('\0') == std::string::npos, "the console holds no NUL");
  if (outcome.passes.empty()) {
    require(endsWith(outcome.console, "\n\t\tSimply Press Enter to Continue..."),
            "a run without passes ends at the first quit question");
    return;
  }
  std::string reminder = "\n\t\tPress a different Key to Start Another Simulation...";
  if (outcome.file[0]) {
    const std::string& name = outcome.name[0];
    reminder += "\n\nREMINDER:\n\nYIELDSIM created an Output File named... " + name +
                "\n\n\tUse the DOS invocation... TYPE " + name +
                " | MORE\n\tto review detailed computational results from\n\tthis YIELDSIM run.\n";
  }
  if (outcome.file[1]) {
    reminder += "\n\nYIELDSIM created a Comma Separated Value file... " + outcome.name[1] +
                "\n\n\tUse Microsoft Excel to import this file and"
                "\n\tgraph the Operating Characteristic curve.\n";
  }
  reminder += "\n";
  require(endsWith(outcome.console, reminder), "the reminder names exactly the open files");
}

void checkOutcome(const Outcome& outcome) {
  require(outcome.status == 0, "exit status 0");
  checkConsole(outcome);
  std::optional<yieldsim::check::ReadResult> detailed;
  if (outcome.file[0]) detailed = checkDetailed(*outcome.file[0], outcome);
  if (outcome.file[1]) checkCsv(*outcome.file[1], outcome, detailed);
}

// The same input on files that stop taking writes: the files hold exactly
// what they took, and the console differs only by one message per such file.
void checkWriteFailures(const Outcome& failing, const Outcome& good, const Faults& faults) {
  require(failing.status == 0, "exit status 0 with failing writes");
  require(failing.console.find('\0') == std::string::npos, "the console holds no NUL");
  require(failing.passes.size() == good.passes.size(), "failing writes change no pass");
  const char* label[2] = {"\tCannot write to Output filename : ",
                          "\tCannot write to CSV filename : "};
  std::vector<std::string> messages;
  for (int which = 0; which < 2; ++which) {
    require(failing.file[which].has_value() == good.file[which].has_value(), "the same files open");
    if (!good.file[which]) continue;
    const std::string& full = *good.file[which];
    const std::size_t limit = faults.writeLimit[which];
    require(*failing.file[which] == full.substr(0, std::min(limit, full.size())),
            "a failing file holds exactly the bytes it took");
    if (full.size() > limit) messages.push_back(label[which] + failing.name[which] + "\n\n");
  }
  // Walk both consoles together. A failure message, a line end and its line,
  // is printed just before a quit question, which opens with two line ends.
  // The walk matches the first line end of whichever comes first, so it sees
  // each message as its line, its line end and the next line end; where the
  // consoles part, the quit question shows a line end where the message
  // shows a tab, and the failing console must show a message owed.
  std::vector<bool> shown(messages.size(), false);
  std::size_t f = 0;
  std::size_t g = 0;
  const std::string& a = failing.console;
  const std::string& b = good.console;
  while (f < a.size() || g < b.size()) {
    if (f < a.size() && g < b.size() && a[f] == b[g]) {
      ++f;
      ++g;
      continue;
    }
    bool found = false;
    for (std::size_t m = 0; m < messages.size() && !found; ++m) {
      if (!shown[m] && a.compare(f, messages[m].size(), messages[m]) == 0) {
        shown[m] = found = true;
        f += messages[m].size();
      }
    }
    if (!found) fail("the console with failing writes differs beyond the failure messages");
  }
  require(std::find(shown.begin(), shown.end(), false) == shown.end(),
          "every failed file is named once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const Faults faults(script);
  const Outcome outcome = runOnce(script, faults, false);
  checkOutcome(outcome);
  if (faults.failsWrites()) checkWriteFailures(runOnce(script, faults, true), outcome, faults);
  return 0;
}
