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

// Returns the next deviate in (0, 1], reseeding first when the cell is
// negative or the generator has never been seeded: from the cell's magnitude
// (-32768 and 0 seed like -1), writing 1 into the cell. This one-at-a-time
// form is the definition of the stream.
float nextUniform(UniformGenerator& generator, std::int16_t& seedCell);

// Writes the next `count` deviates to out[0..count), leaving the generator and
// the seed cell as `count` calls of nextUniform would, several positions of
// the stream being computed side by side.
void fillUniforms(UniformGenerator& generator, std::int16_t& seedCell, float* out, int count);

}  // namespace yieldsim
