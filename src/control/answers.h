// The console answers: every value a person types reaches the program here.
//
// control/ is both the top of the program (the driver, which uses every other
// folder) and its bottom (these answers and the platform seam, which files/,
// params/ and report/ use); only main uses the driver.
//
// Each operation reads exactly one line of standard input and changes its
// target only when that line yields a value, so a caller stores the default in
// the target first and shows it in brackets in its prompt. Whatever was
// printed before a read is flushed first, so every prompt is seen.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>

namespace yieldsim {

// The last line read, without its line feed, ended by a NUL. A longer typed
// line keeps its first ANSWER_CAPACITY characters; the rest of it is read and
// dropped, so one typed line is always one answer.
constexpr std::size_t ANSWER_CAPACITY = 255;
using AnswerLine = std::array<char, ANSWER_CAPACITY + 1>;

// The console: where prompts go and answers come from.
struct Console {
  Console(std::istream& in, std::ostream& out) : input(in), output(out) {}

  std::istream& input;
  std::ostream& output;
  AnswerLine answerLine{};  // the line of the latest read
  // Set once no further line can be read (end of input or a read error);
  // from then on every answer is an empty line.
  bool inputEnded = false;
};

// The white space that the number conversions and the file-name word skip:
// blank, tab, line feed, vertical tab, form feed and carriage return.
bool isAnswerSpace(char c);

// Whether a line counts as empty for a number or a file name: its very first
// character ends it (NUL, line feed) or is a carriage return, whatever follows.
bool answerStartsEmpty(const AnswerLine& line);

// Reads one line into console.answerLine. A last line without a line feed
// still counts as a line.
void readAnswerLine(Console& console);

// Reads one line; a number in "%lf" decimal form at its start (after white
// space) replaces `target`. Lines that start with a carriage return, hold no
// digits before anything else, or start with a letter (nan, inf) keep it. An
// exponent too large gives an infinity, which callers clamp.
void readRealAnswer(Console& console, double& target);

// Reads one line; a "%d" number at its start replaces `target`, reduced
// modulo 65536 into -32768..32767 however many digits it has.
void readIntegerAnswer(Console& console, std::int16_t& target);

// Reads one line; its first character that is not a blank, tab or carriage
// return replaces `target`. An empty or blank line keeps it.
void readCharAnswer(Console& console, char& target);

}  // namespace yieldsim
