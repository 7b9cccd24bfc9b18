// A plan and its parts as the commands write them, the same in every report:
// the plan as the options that give it, and the letter of a test. Also the
// reading of a number that every input shares.
//
// Pure functions: any of them may be called from several threads at once.
#pragma once

#include <string>
#include <string_view>

#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::core {

// The plan written as the options that give it, every K to six significant
// digits: "--n 10,10 --k 2.5,2", or "--kl ... --ku ..." when lower and upper
// differ.
std::string planAsOptions(const exact::Plan& plan);

// The same with every K of `decimals` decimals at most, trailing zeros
// dropped: "--n 12,13 --k 2.0936,1.83". REQUIRES: 0 <= decimals <= 17.
std::string planAsOptions(const exact::Plan& plan, int decimals);

// The plan in words for a reader who types no command, every K of
// `decimals` decimals at most as kAsText writes it: "one stage of 10 with
// K 2", "stages 10, 10 with K 2.5, 2", or "... with lower K 2.6, 2.2 and
// upper K 2.9, 2.4" when lower and upper differ. REQUIRES: 0 <= decimals <= 17.
std::string planInWords(const exact::Plan& plan, int decimals);

// A K of `decimals` decimals at most, trailing zeros dropped, as
// planAsOptions writes it: "2.0936", "1.83", "2". REQUIRES: 0 <= decimals <= 17.
std::string kAsText(double k, int decimals);

// The letter of a test: "V" or "C".
const char* testLetter(exact::LimitTest test);

// Whether `token` is a decimal number as a person writes it: a sign, digits
// with at most one point among or around them, and an exponent (e, a sign,
// digits). Nothing else: no blank, no hexadecimal, no "inf" or "nan".
bool isDecimalNumberText(std::string_view token);

// Parses a whole token that is a decimal number as a finite double (a NUL
// byte inside is no end of it).
bool parseFiniteNumber(const std::string& token, double& value);

// The length of the well-formed UTF-8 sequence of a character beyond ASCII
// at `at` of `text`, and the character in `point`; 0 when the bytes there are
// no such sequence (an ASCII byte included).
std::size_t utf8Character(std::string_view text, std::size_t at, char32_t& point);

// `message` as one line of text, whatever the values it quotes hold: a
// control character (a line end, an escape sequence, a C1 control) or a byte
// that is no UTF-8 is written as \xNN. Every error line of the commands goes
// through it.
std::string oneLine(std::string_view message);

// `text` without its leading and trailing blanks (spaces and tabs).
std::string trimBlanks(const std::string& text);

// Parses a share: a finite number, or a number with a percent sign after it
// ("1%" or "1 %" is 0.01); blanks around it are dropped.
bool parseShare(const std::string& text, double& value);

}  // namespace yieldsim::core
