#include "random/normal_generator.h"

#include <algorithm>
#include <cmath>

namespace yieldsim {
namespace {

// Pairs made per batch of fillNormals.
constexpr int BATCH_PAIRS = 256;

// Classes of angle, in whose order a batch calls the sine and cosine. The
// library takes different branches for different ranges of the angle, and
// calls in order of angle keep those branches predictable. Each pair is still
// made from its own deviates by the same calls and the same products as in
// nextNormal, so the order of the calls changes no result.
constexpr int ANGLE_CLASSES = 64;
constexpr double ANGLE_CLASS_SCALE = ANGLE_CLASSES / NORMAL_ANGLE_FACTOR;

// fillNormals with the k-th deviate written to deviate(k).
template <class Deviate>
void fillNormalsTo(NormalGenerator& normal, UniformGenerator& uniform, std::int16_t& seedCell,
                   Deviate deviate, int count) {
  int k = 0;  // deviates written
  if (count > 0 && normal.hasCached) {
    normal.hasCached = false;
    deviate(k++) = normal.cachedValue;
  }
  float uniforms[2 * BATCH_PAIRS];
  double logarithm[BATCH_PAIRS];
  double angle[BATCH_PAIRS];
  std::uint16_t angleClass[BATCH_PAIRS];
  std::uint16_t order[BATCH_PAIRS];
  while (k < count) {
    const int pairs = std::min(BATCH_PAIRS, (count - k + 1) / 2);
    // Pair i takes uniform deviates 2i (radius) and 2i + 1 (angle), as
    // nextNormal draws them, and gives deviates k + 2i and k + 2i + 1.
    fillUniforms(uniform, seedCell, uniforms, 2 * pairs);
    std::uint16_t classStart[ANGLE_CLASSES + 1] = {};
    for (int i = 0; i < pairs; ++i) {
      logarithm[i] = std::log(static_cast<double>(uniforms[2 * i]));
      const double u2 = uniforms[2 * i + 1];
      angle[i] = u2 * NORMAL_ANGLE_FACTOR;
      angleClass[i] = static_cast<std::uint16_t>(
          std::min(static_cast<int>(angle[i] * ANGLE_CLASS_SCALE), ANGLE_CLASSES - 1));
      ++classStart[angleClass[i] + 1];
    }
    for (int c = 0; c < ANGLE_CLASSES; ++c) classStart[c + 1] += classStart[c];
    for (int i = 0; i < pairs; ++i) {
      order[classStart[angleClass[i]]++] = static_cast<std::uint16_t>(i);
    }
    // The radius is rooted here rather than beside its logarithm, so that
    // the root overlaps the sine and cosine instead of waiting on the log.
    // The last pair's cosine deviate is left in the held field, as nextNormal
    // leaves it; an odd count leaves it held for the next draw.
    const int last = pairs - 1;
    for (int n = 0; n < pairs; ++n) {
      const int i = order[n];
      const double r = std::sqrt(logarithm[i] * NORMAL_RADIUS_FACTOR);
      const double s = r * std::sin(angle[i]);
      const double c = r * std::cos(angle[i]);
      deviate(k + 2 * i) = s;
      (i == last ? normal.cachedValue : deviate(k + 2 * i + 1)) = c;
    }
    if (k + 2 * pairs > count) {
      normal.hasCached = true;
      return;
    }
    deviate(k + 2 * last + 1) = normal.cachedValue;
    k += 2 * pairs;
  }
}

}  // namespace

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

void fillNormals(NormalGenerator& normal, UniformGenerator& uniform, std::int16_t& seedCell,
                 double* out, int count) {
  fillNormalsTo(
      normal, uniform, seedCell, [out](int k) -> double& { return out[k]; }, count);
}

void fillNormals(NormalGenerator& normal, UniformGenerator& uniform, std::int16_t& seedCell,
                 double* out, const std::uint16_t* place, int count) {
  fillNormalsTo(
      normal, uniform, seedCell, [out, place](int k) -> double& { return out[place[k]]; }, count);
}

}  // namespace yieldsim
