// The arithmetic inside the uniform generator: the constants of its two
// components, Schrage's exact step of each, their combination into a
// deviate, and the seeding rule. For uniform_generator.cpp and the tests of
// the generators only; everything else draws through uniform_generator.h.
#pragma once

#include <cstdint>

#include "random/uniform_generator.h"

namespace yieldsim {

constexpr std::int32_t UNIFORM_M1 = 2147483563;
constexpr std::int32_t UNIFORM_A1 = 40014;
constexpr std::int32_t UNIFORM_Q1 = 53668;  // M1 div A1
constexpr std::int32_t UNIFORM_R1 = 12211;  // M1 mod A1
constexpr std::int32_t UNIFORM_M2 = 2147483399;
constexpr std::int32_t UNIFORM_A2 = 40692;
constexpr std::int32_t UNIFORM_Q2 = 52774;  // M2 div A2
constexpr std::int32_t UNIFORM_R2 = 3791;   // M2 mod A2
// Slightly below 1/M1, so that the scaled combination never exceeds 1.
constexpr double UNIFORM_SCALE = 4.656613e-10;

// Seeds `generator` from `seedCell` when the cell is negative or the generator
// has never been seeded, writing 1 into the cell; a -32768 or 0 cell seeds
// like -1.
void seedIfAsked(UniformGenerator& generator, std::int16_t& seedCell);

// One step of component 1 and of component 2 (Schrage's exact a*s mod m).
inline std::int32_t stepComponent1(std::int32_t s) {
  const std::int32_t q = s / UNIFORM_Q1;
  s = UNIFORM_A1 * (s - UNIFORM_Q1 * q) - UNIFORM_R1 * q;
  return s < 0 ? s + UNIFORM_M1 : s;
}
inline std::int32_t stepComponent2(std::int32_t s) {
  const std::int32_t q = s / UNIFORM_Q2;
  s = UNIFORM_A2 * (s - UNIFORM_Q2 * q) - UNIFORM_R2 * q;
  return s < 0 ? s + UNIFORM_M2 : s;
}

// The deviate of two component states: their difference wrapped into
// 1..M1-1, scaled in double precision and rounded to single precision.
inline float combineComponents(std::int32_t s1, std::int32_t s2) {
  std::int32_t z = s1 - s2;
  if (z < 1) z += UNIFORM_M1 - 1;
  return static_cast<float>(static_cast<double>(z) * UNIFORM_SCALE);
}

}  // namespace yieldsim
