// The uniform generator: L'Ecuyer's combined multiplicative congruential
// generator of 1988, returning single-precision deviates in (0, 1].
//
// The seed lives in the caller's signed 16-bit seed cell, passed by reference
// to every draw: a negative cell reseeds the generator from its magnitude and
// is overwritten with 1, so the draws after it continue the stream.
#pragma once

#include <cstdint>

namespace yieldsim {

struct UniformGenerator {
  std::int32_t s1 = 0;       // component 1 state; 1..2147483562 once seeded
  std::int32_t s2 = 0;       // component 2 state; 1..2147483398 once seeded
  bool initialised = false;  // set by the first seeding, never cleared
};

// The constants of the two components.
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

// Returns the next deviate in (0, 1], reseeding first when asked (see
// seedIfAsked).
float nextUniform(UniformGenerator& generator, std::int16_t& seedCell);

// Writes the next `count` deviates to out[0..count), leaving the generator and
// the seed cell as `count` calls of nextUniform would, several positions of
// the stream being computed side by side.
void fillUniforms(UniformGenerator& generator, std::int16_t& seedCell, float* out, int count);

}  // namespace yieldsim
