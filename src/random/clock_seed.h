// The clock seed: a start-up seed for a user who asks for one.
#pragma once

#include <cstdint>
#include <ostream>

namespace yieldsim {

// Prints the clock message on `console` and returns a seed in -32768..-1
// made from the low 16 bits of `clockSeconds`: their negation when positive,
// themselves when negative, and -13 when they are all zero.
std::int16_t clockSeed(std::ostream& console, std::int64_t clockSeconds);

}  // namespace yieldsim
