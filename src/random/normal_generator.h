// The standard normal generator: the Box-Muller transform over pairs of
// uniform deviates, handing out the sine deviate of a pair first and holding
// the cosine deviate for the next call.
//
// The held deviate survives reseeding: a deviate left over at the end of one
// pass is the first observation of the next.
#pragma once

#include <cstdint>

#include "random/uniform_generator.h"

namespace yieldsim {

struct NormalGenerator {
  bool hasCached = false;    // a deviate of the latest pair is waiting
  double cachedValue = 0.0;  // that deviate, the pair's cosine one
};

// 2 pi to ten decimals, not a library pi doubled: the deviates, and so every
// figure of a seeded pass, depend on this exact double.
constexpr double NORMAL_ANGLE_FACTOR = 6.2831853072;
constexpr double NORMAL_RADIUS_FACTOR = -2.0;

// Returns a standard normal deviate, drawing two uniform deviates (first for
// the radius, then for the angle) when none is held. This one-at-a-time form
// is the definition of the stream; the engine draws through fillNormals,
// which gives the same deviates a batch at a time.
double nextNormal(NormalGenerator& normal, UniformGenerator& uniform, std::int16_t& seedCell);

// Writes the next `count` deviates to out[0..count): the deviates, and the
// state of both generators and of the seed cell, that `count` calls of
// nextNormal would give, made a batch of pairs at a time.
void fillNormals(NormalGenerator& normal, UniformGenerator& uniform, std::int16_t& seedCell,
                 double* out, int count);

// The same deviates, the k-th written to out[place[k]] for k in 0..count-1.
void fillNormals(NormalGenerator& normal, UniformGenerator& uniform, std::int16_t& seedCell,
                 double* out, const std::uint16_t* place, int count);

}  // namespace yieldsim
