// The program's one seam to the outside world.
//
// Standard input, standard output, opening an output file and reading the
// calendar clock are reached only through a Platform. `main` fills it with the
// real ones (realPlatform); tests and the fuzzer fill it with string streams,
// an opener that fails on demand and a fixed clock, and so run the whole
// program in-process.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace yieldsim {

struct RunParameters;

// Opens the named text file for writing, creating it when it is missing.
// Returns nullptr when the file cannot be opened or another run holds it; an
// existing file is otherwise emptied by the stream's first write.
using OutputOpener = std::function<std::unique_ptr<std::ostream>(const std::string& name)>;

// Returns the calendar clock as a whole number of seconds.
using CalendarClock = std::function<std::int64_t()>;

struct Platform {
  std::istream* input = nullptr;   // answers are read from here, line by line
  std::ostream* output = nullptr;  // the console
  OutputOpener openOutput;         // opens the detailed output and CSV files
  CalendarClock clock;             // only its low 16 bits ever matter
  // Called with the settled parameters as each pass starts, before its
  // replications run. Empty in the real program; tests and the fuzzer use it
  // to check the dialog's guarantees on every path.
  std::function<void(const RunParameters&)> passStarting;
};

// The real standard input and output, files in the current directory and the
// system clock.
Platform realPlatform();

}  // namespace yieldsim
