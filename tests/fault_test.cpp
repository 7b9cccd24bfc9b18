// Fault tests of the real binary: whatever a person types, however standard
// input ends and whatever happens to the output files, the program exits 0,
// in time, and every finished pass is in the files as whole sections.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "output_check.h"
#include "process_runner.h"
#include "test_support.h"

namespace yieldsim::testing {
namespace {

constexpr std::chrono::milliseconds DEADLINE{10000};

// Two passes: the example pass with 100 replications, then a one-stage pass.
const std::vector<std::string> TWO_PASSES = {
    "run1", "",  "10", "10", "", "2.5", "", "2", "2", "100", "-4242", "", "",  // pass 1
    "20",   "0", "3",  "",   "", "-5",  "", "Q"};                              // pass 2
// Lines of TWO_PASSES after which a pass has begun: the first quit question
// has been answered, or the closing quit question of pass 1.
constexpr std::size_t FIRST_PASS_BEGUN = 2;
constexpr std::size_t SECOND_PASS_BEGUN = 13;
// Lines after which a pass's seed has been typed, so its section is fixed.
constexpr std::size_t FIRST_SEED_TYPED = 11;
constexpr std::size_t SECOND_SEED_TYPED = 19;

ProcessResult run(const TempDirectory& dir, const std::string& input,
                  StandardInput kind = StandardInput::Script) {
  ProcessOptions options;
  options.workingDirectory = dir.path();
  options.inputKind = kind;
  options.deadline = DEADLINE;
  return runProcess(yieldsimBinary(), input, options);
}

// The checker the fault tests and the fuzzer judge the files by: it must read
// the known example pass field by field and refuse anything that is not whole.
TEST(OutputCheck, ReadsTheExamplePassAndRefusesBrokenFiles) {
  const std::string out = fixture("example_pass.out");
  const std::string csv = fixture("example_pass.csv");
  const check::ReadResult read = check::readDetailedOutput(out + out);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.sections.size(), 2u);
  const check::ReadSection& s = read.sections[1];
  EXPECT_EQ(s.stageSize, (std::array<int, 3>{10, 10, 0}));
  EXPECT_EQ(s.upperK[0], " 2.50");
  EXPECT_EQ(s.lowerK[2], " 2.00");
  EXPECT_EQ(s.replications, 1000);
  EXPECT_EQ(s.seed, -4242);
  EXPECT_EQ(s.centeringStages[2], "1.38");
  EXPECT_EQ(s.varianceStages[2], "1.40");
  EXPECT_EQ(s.varianceYield[2], " 96.00");
  EXPECT_EQ(s.centeringYield[5], "  5.10");
  const check::ReadResult block = check::readCsv(csv);
  ASSERT_EQ(block.error, "");
  ASSERT_EQ(block.sections.size(), 1u);
  EXPECT_EQ(block.sections[0].centeringYield[1], " 99.90");
  EXPECT_EQ(block.sections[0].varianceYield[1], "100.00");
  EXPECT_EQ(check::readCsv("").sections.size(), 0u);

  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct {
    const char* what;
    std::string content;
    bool csv;
  } broken[] = {
      {"last byte missing", out.substr(0, out.size() - 1), false},
      {"a byte after the last section", out + "x", false},
      {"no opening line end", out.substr(1), false},
      {"yield over 100", replaced(out, "V-Yield =100.00", "V-Yield =100.01"), false},
      {"yield without its field width", replaced(out, "V-Yield = 96.00", "V-Yield =96.00"), false},
      {"average stages over 3", replaced(out, "(Centering) = 1.38", "(Centering) = 3.38"), false},
      {"actual replications not all done",
       replaced(out, "Replications = 1000.", "Replications = 999."), false},
      {"multiplier under 1", replaced(out, "Upper K =  2.50", "Upper K =  0.50"), false},
      {"wrong rate", replaced(out, "0.0050000, V", "0.0050001, V"), false},
      {"CSV block without its final empty line", csv.substr(0, csv.size() - 1), true},
      {"CSV lower limit without its sign", replaced(csv, ",-2.807,", ",2.807,"), true},
      {"CSV header changed", replaced(csv, "p,PaC,PaV", "p,PaV,PaC"), true},
  };
  for (const auto& c : broken) {
    const check::ReadResult r =
        c.csv ? check::readCsv(c.content) : check::readDetailedOutput(c.content);
    EXPECT_NE(r.error, "") << c.what;
  }
}

// The number of whole sections in NAME.out and blocks in NAME.csv, which must
// agree; -1 when either is not whole.
int finishedPasses(const TempDirectory& dir, const std::string& base) {
  const check::ReadResult out = check::readDetailedOutput(dir.read(base + ".out"));
  const check::ReadResult csv = check::readCsv(dir.read(base + ".csv"));
  EXPECT_EQ(out.error, "") << base << ".out";
  EXPECT_EQ(csv.error, "") << base << ".csv";
  EXPECT_EQ(out.sections.size(), csv.sections.size()) << base;
  if (!out.error.empty() || !csv.error.empty()) return -1;
  return static_cast<int>(out.sections.size());
}

// End of input after any line: the program still ends, at once and with 0,
// and every pass that had begun is finished, with its section and block.
TEST(FaultTest, EndOfInputAfterEveryPrefixOfATwoPassScript) {
  TempDirectory fullDir;
  const ProcessResult full = run(fullDir, lines(TWO_PASSES));
  ASSERT_EQ(full.exitStatus, 0);
  ASSERT_EQ(finishedPasses(fullDir, "run1"), 2);
  const std::string fullOut = fullDir.read("run1.out");
  const std::size_t secondSection = fullOut.find("\n\n\nSimulated") + 2;

  for (std::size_t k = 0; k <= TWO_PASSES.size(); ++k) {
    const std::vector<std::string> prefix(TWO_PASSES.begin(), TWO_PASSES.begin() + k);
    // A last line that the end of input cuts before its line feed still
    // counts as a line.
    for (const bool lineFeedLast : {true, false}) {
      if (!lineFeedLast && (k == 0 || prefix.back().empty())) continue;
      SCOPED_TRACE("the first " + std::to_string(k) + " lines" +
                   (lineFeedLast ? "" : ", the last without its line feed"));
      std::string input = lines(prefix);
      if (!lineFeedLast) input.pop_back();
      TempDirectory dir;
      const ProcessResult result = run(dir, input);
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.exitStatus, 0);
      const std::string base = k == 0 ? "yieldsim" : "run1";
      ASSERT_TRUE(dir.exists(base + ".out") && dir.exists(base + ".csv"));
      const int expected = k < FIRST_PASS_BEGUN ? 0 : k < SECOND_PASS_BEGUN ? 1 : 2;
      EXPECT_EQ(finishedPasses(dir, base), expected);
      const std::string out = dir.read(base + ".out");
      if (k >= FIRST_SEED_TYPED) {
        EXPECT_EQ(out.substr(0, secondSection), fullOut.substr(0, secondSection));
      }
      if (k >= SECOND_SEED_TYPED) {
        EXPECT_EQ(out, fullOut);
      }
      if (expected > 0) {
        EXPECT_TRUE(endsWith(result.output, "graph the Operating Characteristic curve.\n\n"));
      }
    }
  }
}

// Lines no person means to type are answers like any other: each is one
// answer, so the lines after it still answer their own prompts.
TEST(FaultTest, HostileLinesAreOrdinaryAnswers) {
  const std::string mebibyte(1 << 20, 'a');
  struct {
    const char* what;
    std::size_t line;  // which line of the example pass it replaces
    std::string text;
    std::string base;               // of the files it leaves
    std::array<int, 3> stageSizes;  // in their section
  } cases[] = {
      {"1 MiB base name", 0, mebibyte, "aaaaaaaa", {10, 10, 0}},
      {"1 MiB at the first stage size", 2, std::string(1 << 20, 'x'), "run1", {15, 10, 0}},
      {"1 MiB of digits at the first stage size",
       2,
       std::string(1 << 20, '7'),
       "run1",
       {15, 10, 0}},
      {"NUL first",
       2,
       std::string("\0"
                   "20",
                   3),
       "run1",
       {15, 10, 0}},
      {"digits, NUL, digits",
       2,
       std::string("7\0"
                   "99",
                   4),
       "run1",
       {7, 10, 0}},
      {"NUL at the first quit question", 1, std::string("\0q", 2), "run1", {10, 10, 0}},
      {"control bytes", 2, "\x01\x02\x1b[31m\x7f", "run1", {15, 10, 0}},
      {"control bytes at the pause and quit", 11, "\x03\x04\x1a", "run1", {10, 10, 0}},
      {"NUL and control bytes base name",
       0,
       std::string("\x01\x7f\0\x1b\0q", 6),
       "\x01\x7f",
       {10, 10, 0}},
      {"control bytes base name",
       0,
       "\x01\x1b"
       "abc",
       "\x01\x1b"
       "abc",
       {10, 10, 0}},
      {"invalid UTF-8 base name", 0, "\xff\xfe\xc3(", "\xff\xfe\xc3(", {10, 10, 0}},
      {"invalid UTF-8 number", 2, "\xc3\xa9", "run1", {15, 10, 0}},
      {"carriage return only, base name", 0, "\r", "yieldsim", {10, 10, 0}},
      {"carriage return only, first stage", 2, "\r", "run1", {15, 10, 0}},
      {"carriage return only, first quit", 1, "\r", "run1", {10, 10, 0}},
  };
  const std::vector<std::string> example = {"run1", "",  "10",  "10",    "", "2.5", "",
                                            "2",    "2", "100", "-4242", "", "Q"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> answers = example;
    answers[c.line] = c.text;
    TempDirectory dir;
    const ProcessResult result = run(dir, lines(answers));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output.find('\0'), std::string::npos);
    const check::ReadResult out = check::readDetailedOutput(dir.read(c.base + ".out"));
    ASSERT_EQ(out.error, "");
    ASSERT_EQ(out.sections.size(), 1u);
    EXPECT_EQ(out.sections[0].stageSize, c.stageSizes);
    EXPECT_EQ(out.sections[0].replications, 100);
    EXPECT_EQ(out.sections[0].seed, -4242);
    EXPECT_EQ(finishedPasses(dir, c.base), 1);
  }
}

// A carriage return before every line feed changes no name and no number: the
// console and both files are byte for byte those of plain line ends.
TEST(FaultTest, WindowsLineEndsChangeNothing) {
  TempDirectory plainDir;
  TempDirectory crlfDir;
  const ProcessResult plain = run(plainDir, lines(TWO_PASSES));
  const ProcessResult crlf = run(crlfDir, lines(TWO_PASSES, "\r\n"));
  EXPECT_EQ(crlf.exitStatus, 0);
  EXPECT_EQ(crlf.output, plain.output);
  EXPECT_EQ(crlfDir.read("run1.out"), plainDir.read("run1.out"));
  EXPECT_EQ(crlfDir.read("run1.csv"), plainDir.read("run1.csv"));
  EXPECT_EQ(finishedPasses(crlfDir, "run1"), 2);
}

// No input at all: the default files are opened, the first quit question
// takes the end of input as Q, and nothing follows it.
TEST(FaultTest, ClosedOrEmptyStandardInputEndsAtTheFirstQuitQuestion) {
  for (const StandardInput kind : {StandardInput::Closed, StandardInput::DevNull}) {
    SCOPED_TRACE(kind == StandardInput::Closed ? "closed" : "/dev/null");
    TempDirectory dir;
    const ProcessResult result = run(dir, "", kind);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(endsWith(result.output, "\n\t\tSimply Press Enter to Continue..."));
    EXPECT_TRUE(dir.exists("yieldsim.out") && dir.exists("yieldsim.csv"));
    EXPECT_EQ(dir.read("yieldsim.out"), "");
    EXPECT_EQ(dir.read("yieldsim.csv"), "");
  }
}

// One random answer line: digits, signs, points, letters, blanks, huge
// numbers, with a Q now and then.
std::string randomLine(std::mt19937& random) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + pick(10));
    return text;
  };
  // Odd forms, and the bounds of every range the dialog tests.
  static const char* const SHAPES[] = {
      "+",     "-",       ".",     "+.",    "-.e5",  "e",   "1e400", "-0",    ".5",
      "2.5",   "-7.25e1", "0x1p3", "nan",   "inf",   "Q",   "q",     "quit",  "0",
      "1",     "485",     "486",   "500",   "501",   "99",  "100",   "25000", "25001",
      "32767", "-32768",  "65536", "70000", "0.999", "10.5"};
  std::string line;
  const int parts = pick(4);
  for (int part = 0; part < parts; ++part) {
    if (pick(3) == 0) line += std::string(static_cast<std::size_t>(pick(4)), pick(2) ? ' ' : '\t');
    switch (pick(8)) {
      case 0:
        line += std::to_string(pick(60) - 10);
        break;
      case 1:
        line += std::to_string(pick(30) + 1);
        break;
      case 2:
        if (pick(2)) line += '-';
        line += digits(20 + pick(30));  // huge
        break;
      case 3:
        line += SHAPES[pick(sizeof SHAPES / sizeof *SHAPES)];
        break;
      case 4:
        for (int i = pick(6) + 1; i > 0; --i) line += static_cast<char>('a' + pick(26));
        break;
      case 5:
        line += digits(pick(3) + 1) + "." + digits(pick(3));
        break;
      default:
        break;  // nothing: an empty answer, or blanks only
    }
  }
  return line;
}

// Random scripts from a fixed seed: every run ends, exits 0 and leaves whole
// files; under the sanitizer build any report of theirs fails the exit status.
TEST(FaultTest, RandomAnswerScriptsAllEndWithStatusZero) {
  std::mt19937 random(20240611);
  std::vector<std::string> scripts(200);
  for (std::string& script : scripts) {
    std::vector<std::string> answers;
    for (int n = static_cast<int>(random() % 40); n > 0; --n) answers.push_back(randomLine(random));
    script = lines(answers);
  }
  // What one run left: its status and the files it made, by name.
  struct Run {
    ProcessResult result;
    std::vector<std::pair<std::string, std::string>> files;
  };
  std::vector<Run> runs(scripts.size());
  // The runs are independent, so a few go at once to keep the suite fast.
  std::vector<std::thread> workers;
  constexpr std::size_t WORKERS = 4;
  for (std::size_t w = 0; w < WORKERS; ++w) {
    workers.emplace_back([&, w] {
      for (std::size_t i = w; i < scripts.size(); i += WORKERS) {
        TempDirectory dir;
        runs[i].result = run(dir, scripts[i]);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
          const std::string name = entry.path().filename().string();
          runs[i].files.emplace_back(name, dir.read(name));
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  for (std::size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE("script " + std::to_string(i) + ":\n" + scripts[i]);
    EXPECT_FALSE(runs[i].result.timedOut);
    EXPECT_EQ(runs[i].result.exitStatus, 0);
    ASSERT_EQ(runs[i].files.size(), 2u);
    std::vector<std::size_t> passes;
    for (const auto& [name, content] : runs[i].files) {
      const bool detailed = std::filesystem::path(name).extension() == ".out";
      const check::ReadResult read =
          detailed ? check::readDetailedOutput(content) : check::readCsv(content);
      EXPECT_EQ(read.error, "") << name;
      passes.push_back(read.sections.size());
    }
    EXPECT_EQ(passes[0], passes[1]) << "sections and blocks";
  }
}

// A file on a full device takes no writes: the program names it once, with
// the reason, goes on with the other file and exits 0.
TEST(FaultTest, OutputFileOnAFullDevice) {
  struct {
    const char* full;
    const char* message;
    const char* intact;
  } cases[] = {
      {"run1.out", "\tCannot write to Output filename : run1.out (No space left on device)\n",
       "run1.csv"},
      {"run1.csv", "\tCannot write to CSV filename : run1.csv (No space left on device)\n",
       "run1.out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    TempDirectory dir;
    std::filesystem::create_symlink("/dev/full", dir.path() / c.full);
    const ProcessResult result = run(dir, lines(TWO_PASSES));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(occurrences(result.output, c.message), 1u);
    const std::string intact = dir.read(c.intact);
    const check::ReadResult read = std::string(c.intact).ends_with(".out")
                                       ? check::readDetailedOutput(intact)
                                       : check::readCsv(intact);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.sections.size(), 2u);
  }
}

// A FIFO under the chosen name that nobody reads would make the open wait
// forever; it counts as a name that cannot be opened instead.
TEST(FaultTest, OutputNameIsAFifoNobodyReads) {
  TempDirectory dir;
  ASSERT_EQ(mkfifo((dir.path() / "run1.out").c_str(), 0600), 0);
  const ProcessResult result = run(dir, lines(TWO_PASSES));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("\tCannot write to Output filename : run1.out\n"
                               "\t...using default Outfile name : yieldsim.out\n"),
            std::string::npos);
  const check::ReadResult out = check::readDetailedOutput(dir.read("yieldsim.out"));
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.sections.size(), 2u);
}

// In a directory that has been removed nothing can be created, not even as
// root: four failure messages, the passes on the console alone, and a
// reminder that is only its final line end.
TEST(FaultTest, WorkingDirectoryRemoved) {
  TempDirectory dir;
  const std::filesystem::path script = dir.path() / "run-in-removed-directory";
  std::ofstream(script) << "#!/bin/sh\nmkdir gone && cd gone && rmdir ../gone && exec '"
                        << yieldsimBinary() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ProcessOptions options;
  options.workingDirectory = dir.path();
  options.deadline = DEADLINE;
  const ProcessResult result = runProcess(script.string(), lines(TWO_PASSES), options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("\tCannot write to Output filename : run1.out\n"
                               "\tCannot write to Output filename : yieldsim.out\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("\tCannot write to CSV filename : run1.csv\n"
                               "\tCannot write to CVS filename : yieldsim.csv\n"),
            std::string::npos);
  EXPECT_EQ(occurrences(result.output, "Simulated Acceptance/Yield Percentages:"), 2u);
  EXPECT_TRUE(endsWith(result.output, "Press a different Key to Start Another Simulation...\n"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone"));
}

// Files of an earlier run under the names a run chooses.
void writeYesterdays(const TempDirectory& dir, const std::string& base) {
  dir.write(base + ".out", "yesterday's sections\n");
  dir.write(base + ".csv", "yesterday's blocks\n");
}

// A run that ends before its first pass writes nothing, so the files it
// opened keep what an earlier run left in them; one pass replaces them whole.
TEST(FaultTest, NoPassLeavesEarlierFilesAsTheyWere) {
  const struct {
    const char* what;
    std::string input;
    std::string base;
  } cases[] = {
      {"Enter, then Q at the first quit question", "\nQ\n", "yieldsim"},
      {"no input at all", "", "yieldsim"},
      {"input ends at the first quit question", "run1\n", "run1"},
      {"input ends inside the base name", "run1", "run1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    writeYesterdays(dir, c.base);
    const ProcessResult result = run(dir, c.input);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(dir.read(c.base + ".out"), "yesterday's sections\n");
    EXPECT_EQ(dir.read(c.base + ".csv"), "yesterday's blocks\n");
  }

  TempDirectory dir;
  dir.write("run1.out", std::string(100000, 'x'));
  dir.write("run1.csv", std::string(100000, 'x'));
  TempDirectory fresh;
  ASSERT_EQ(run(dir, lines(TWO_PASSES)).exitStatus, 0);
  ASSERT_EQ(run(fresh, lines(TWO_PASSES)).exitStatus, 0);
  EXPECT_EQ(dir.read("run1.out"), fresh.read("run1.out"));
  EXPECT_EQ(dir.read("run1.csv"), fresh.read("run1.csv"));
}

// A second run that picks the name a running one holds takes the fallback
// as for a file it cannot create, with the same messages, and never writes
// into the first run's files.
TEST(FaultTest, ASecondRunNeverWritesIntoTheFilesOfARunningOne) {
  const struct {
    const char* base;
    std::string secondConsole;  // what the second run says at its open
    std::string secondFiles;    // base name of the files it writes, "" for none
  } cases[] = {
      {"run1",
       "\tCannot write to Output filename : run1.out\n"
       "\t...using default Outfile name : yieldsim.out\n"
       "\n\tThe YIELDSIM Comma Separated Value file is to be: run1.csv\n"
       "\tCannot write to CSV filename : run1.csv\n"
       "\t...using default CSV name : yieldsim.csv\n",
       "yieldsim"},
      {"yieldsim",
       "\tCannot write to Output filename : yieldsim.out\n"
       "\tCannot write to Output filename : yieldsim.out\n"
       "\n\tThe YIELDSIM Comma Separated Value file is to be: yieldsim.csv\n"
       "\tCannot write to CSV filename : yieldsim.csv\n"
       "\tCannot write to CVS filename : yieldsim.csv\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    std::vector<std::string> answers = TWO_PASSES;
    answers[0] = c.base;
    // The first run finishes its first pass and waits at the closing quit
    // question, files open, while the second runs both passes whole.
    const std::vector<std::string> firstPass(answers.begin(),
                                             answers.begin() + SECOND_PASS_BEGUN - 1);
    TempDirectory dir;
    ProcessResult second;
    ProcessOptions options;
    options.workingDirectory = dir.path();
    options.deadline = DEADLINE;
    options.keepInputOpen = true;
    options.killWhen = [&](const std::string& output) {
      if (output.find("Start Another Simulation...") == std::string::npos) return false;
      second = run(dir, lines(answers));
      return true;
    };
    const ProcessResult first = runProcess(yieldsimBinary(), lines(firstPass), options);
    EXPECT_EQ(first.signal, SIGKILL);
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_NE(second.output.find(c.secondConsole), std::string::npos) << second.output;
    const std::string base = c.base;
    const check::ReadResult out = check::readDetailedOutput(dir.read(base + ".out"));
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.sections.size(), 1u);
    EXPECT_EQ(finishedPasses(dir, base), 1);
    if (!c.secondFiles.empty()) {
      EXPECT_EQ(finishedPasses(dir, c.secondFiles), 2);
    }
  }
}

// Under a file-size limit a write past it fails as on a full disk: the file
// holds what fitted, is named once with the reason, and the run goes on to
// its reminder and status 0.
TEST(FaultTest, AFileSizeLimitFailsTheWriteAndEndsNothing) {
  TempDirectory free;
  ASSERT_EQ(run(free, lines(TWO_PASSES)).exitStatus, 0);
  TempDirectory dir;
  ProcessOptions options;
  options.workingDirectory = dir.path();
  options.deadline = DEADLINE;
  options.fileSizeLimit = 1000;
  const ProcessResult result = runProcess(yieldsimBinary(), lines(TWO_PASSES), options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(
      occurrences(result.output,
                  "below 1.281\n\tCannot write to Output filename : run1.out (File too large)\n"),
      1u);
  EXPECT_TRUE(endsWith(result.output, "graph the Operating Characteristic curve.\n\n"));
  EXPECT_EQ(dir.read("run1.out"), free.read("run1.out").substr(0, 1000));
  EXPECT_EQ(dir.read("run1.csv"), free.read("run1.csv"));
}

}  // namespace
}  // namespace yieldsim::testing
