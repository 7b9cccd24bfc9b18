#include "control/answers.h"

#include <cstdlib>
#include <string>

namespace yieldsim {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

const char* skipFormatSpace(const char* text) {
  while (isAnswerSpace(*text)) ++text;
  return text;
}

}  // namespace

// Exactly what "%d" and "%lf" skip in the C locale.
bool isAnswerSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool answerStartsEmpty(const AnswerLine& line) {
  return line[0] == '\0' || line[0] == '\r' || line[0] == '\n';
}

void readAnswerLine(Console& console) {
  console.output.flush();
  std::size_t length = 0;
  if (!console.inputEnded) {
    std::streambuf* source = console.input.rdbuf();
    bool readAny = false;
    for (;;) {
      const int c = source == nullptr ? std::char_traits<char>::eof() : source->sbumpc();
      if (c == std::char_traits<char>::eof()) {
        if (!readAny) console.inputEnded = true;
        break;
      }
      readAny = true;
      if (c == '\n') break;
      if (length < ANSWER_CAPACITY) console.answerLine[length++] = static_cast<char>(c);
    }
  }
  console.answerLine[length] = '\0';
}

void readRealAnswer(Console& console, double& target) {
  readAnswerLine(console);
  if (answerStartsEmpty(console.answerLine)) return;
  const char* start = skipFormatSpace(console.answerLine.data());
  const char* p = start;
  if (*p == '+' || *p == '-') ++p;
  const char* mantissa = p;
  while (isDigit(*p)) ++p;
  bool sawDigit = p != mantissa;
  if (*p == '.') {
    const char* fraction = ++p;
    while (isDigit(*p)) ++p;
    sawDigit = sawDigit || p != fraction;
  }
  if (!sawDigit) return;
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (isDigit(*exponent)) {
      p = exponent;
      while (isDigit(*p)) ++p;
    }
  }
  // Only a plain decimal reaches strtod, so its hexadecimal, "inf" and "nan"
  // forms can never be typed in; it rounds the decimal correctly.
  const std::string number(start, p);
  target = std::strtod(number.c_str(), nullptr);
}

void readIntegerAnswer(Console& console, std::int16_t& target) {
  readAnswerLine(console);
  if (answerStartsEmpty(console.answerLine)) return;
  const char* p = skipFormatSpace(console.answerLine.data());
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!isDigit(*p)) return;
  // Reducing digit by digit gives the number modulo 65536 exactly, with no
  // overflow however long the number is.
  std::uint32_t value = 0;
  for (; isDigit(*p); ++p) value = (value * 10 + static_cast<std::uint32_t>(*p - '0')) % 65536;
  if (negative) value = (65536 - value) % 65536;
  target = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

void readCharAnswer(Console& console, char& target) {
  readAnswerLine(console);
  const char* p = console.answerLine.data();
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  if (*p == '\0' || *p == '\n') return;
  target = *p;
}

}  // namespace yieldsim
