#include "random/normal_generator.h"

#include <cmath>

namespace yieldsim {

double nextNormal(NormalGenerator& normal, UniformGenerator& uniform, std::int16_t& seedCell) {
  if (normal.hasCached) {
    normal.hasCached = false;
    return normal.cachedValue;
  }
  const double u1 = nextUniform(uniform, seedCell);
  // A deviate of exactly 1.0 gives -0.0 here, whose root is a zero radius.
  const double r = std::sqrt(std::log(u1) * NORMAL_RADIUS_FACTOR);
  const double u2 = nextUniform(uniform, seedCell);
  const double t = u2 * NORMAL_ANGLE_FACTOR;
  normal.cachedValue = r * std::cos(t);
  normal.hasCached = true;
  return r * std::sin(t);
}

}  // namespace yieldsim
