// The examples of the README and of the man pages that show what a command
// prints are run here, as a shell runs them, from the top of the checkout,
// and must print just that: a figure or a message changed by the code and
// not in the text fails this test.
//
// An example is a line "$ COMMAND" in a code block (the README's indented
// blocks, a man page's .nf/.fi); what follows it up to the next such line or
// the end of the block is its output, standard output and standard error
// together. An example shown without output (a command that writes a file,
// say) is not run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "process_runner.h"
#include "test_support.h"

namespace yieldsim::testing {
namespace {

struct Example {
  std::string source;   // the file and line it stands on
  std::string command;  // as a shell takes it, the programs' paths those of this build
  std::string output;   // as shown, every line with its line end
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The programs as the text names them, replaced by this build's binaries.
std::string withBinaries(std::string command, const std::vector<std::string>& names) {
  const std::pair<const char*, std::string> programs[] = {
      {"yieldsim-plan", YIELDSIM_PLAN_BINARY},
      {"yieldsim-plot", YIELDSIM_PLOT_BINARY},
      {"yieldsim", YIELDSIM_BINARY},
  };
  for (const std::string& prefix : names) {
    for (const auto& [name, binary] : programs) {
      const std::string spelt = prefix + name;
      for (std::size_t at = command.find(spelt); at != std::string::npos;
           at = command.find(spelt, at + binary.size())) {
        const std::size_t end = at + spelt.size();
        if (end < command.size() && command[end] != ' ') continue;  // a longer name
        if (at > 0 && command[at - 1] != ' ' && command[at - 1] != '|') continue;
        command.replace(at, spelt.size(), binary);
      }
    }
  }
  return command;
}

void finish(std::vector<Example>& examples, Example& current, bool& open) {
  if (!open) return;
  while (!current.output.empty() && current.output.back() == '\n') current.output.pop_back();
  if (!current.output.empty()) {
    current.output += '\n';
    examples.push_back(current);
  }
  open = false;
}

std::vector<Example> readmeExamples(const std::string& name) {
  std::vector<Example> examples;
  const std::vector<std::string> lines =
      linesOf(readFile(std::string(YIELDSIM_SOURCE_DIR) + "/" + name));
  Example current;
  bool open = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("    $ ", 0) == 0) {
      finish(examples, current, open);
      current = {name + ":" + std::to_string(i + 1), withBinaries(line.substr(6), {"./build/"}),
                 ""};
      open = true;
    } else if (line.rfind("    ", 0) == 0) {
      if (open) current.output += line.substr(4) + "\n";
    } else if (line.empty()) {
      if (open) current.output += "\n";
    } else {
      finish(examples, current, open);
    }
  }
  finish(examples, current, open);
  return examples;
}

// A line of a man page's example as it reads: "\-" a minus, "\\" a
// backslash, "\&" nothing.
std::string unescaped(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      if (next == '-' || next == '\\') text += next;
      continue;
    }
    text += line[i];
  }
  return text;
}

std::vector<Example> manExamples(const std::string& name) {
  std::vector<Example> examples;
  const std::vector<std::string> lines =
      linesOf(readFile(std::string(YIELDSIM_SOURCE_DIR) + "/" + name));
  Example current;
  bool open = false;
  bool inBlock = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == ".nf") {
      inBlock = true;
    } else if (line == ".fi") {
      finish(examples, current, open);
      inBlock = false;
    } else if (inBlock && line.rfind("$ ", 0) == 0) {
      finish(examples, current, open);
      current = {name + ":" + std::to_string(i + 1), withBinaries(unescaped(line.substr(2)), {""}),
                 ""};
      open = true;
    } else if (inBlock && open) {
      current.output += unescaped(line) + "\n";
    }
  }
  return examples;
}

TEST(DocumentationTest, EveryExampleShowsWhatTheCommandPrintsToday) {
  std::vector<Example> examples = readmeExamples("README.md");
  for (const char* page : {"man/yieldsim.1", "man/yieldsim-plot.1", "man/yieldsim-plan.1"}) {
    const std::vector<Example> more = manExamples(page);
    examples.insert(examples.end(), more.begin(), more.end());
  }
  ASSERT_FALSE(examples.empty());
  for (const Example& e : examples) {
    SCOPED_TRACE(e.source + ": " + e.command);
    ProcessOptions options;
    options.workingDirectory = YIELDSIM_SOURCE_DIR;
    options.arguments = {"-c", e.command};
    options.captureErrors = true;
    options.inputKind = StandardInput::DevNull;
    options.deadline = std::chrono::seconds(60);
    const ProcessResult r = runProcess("/bin/sh", "", options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.output, e.output);
  }
}

// The README is the first page a reader opens: what does not fit in it (every
// option, every example, every surprise) belongs to the man pages and docs/.
TEST(DocumentationTest, TheReadmeStaysWithinFourteenThousandCharacters) {
  const std::string text = readFile(std::string(YIELDSIM_SOURCE_DIR) + "/README.md");
  const auto characters = std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // not a UTF-8 continuation byte
  });
  EXPECT_LE(characters, 14000);
}

}  // namespace
}  // namespace yieldsim::testing
