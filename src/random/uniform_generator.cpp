#include "random/uniform_generator.h"

namespace yieldsim {

void seedIfAsked(UniformGenerator& generator, std::int16_t& seedCell) {
  if (seedCell >= 0 && generator.initialised) return;
  // The magnitude is taken in 16-bit arithmetic, where -32768 has none and
  // stays negative; it then seeds like 1.
  std::int32_t k = static_cast<std::int16_t>(seedCell < 0 ? -seedCell : seedCell);
  if (k < 1) k = 1;
  generator.s1 = k;
  generator.s2 = k;
  generator.initialised = true;
  seedCell = 1;
}

float nextUniform(UniformGenerator& generator, std::int16_t& seedCell) {
  seedIfAsked(generator, seedCell);
  generator.s1 = stepComponent1(generator.s1);
  generator.s2 = stepComponent2(generator.s2);
  return combineComponents(generator.s1, generator.s2);
}

}  // namespace yieldsim
