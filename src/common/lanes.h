// Lanes: eight values worked on side by side, held as two vectors of four
// doubles. The uniform generator steps eight segments of its stream in
// lanes, and the engine forms the sums of eight replications in lanes.
//
// On x86-64 a function marked YIELDSIM_LANE_CLONES is compiled twice, for
// AVX2 and for the base instruction set, and the loader picks the one the
// processor runs. Both perform the same IEEE operations on each lane in the
// same order (the build forbids contraction into fused multiply-adds), so
// they give the same doubles as each other and as the plain one-at-a-time
// code.
#pragma once

// Reordered or contracted floating-point operations would change the figures
// of a seeded pass and part the fast path from the plain one.
#ifdef __FAST_MATH__
#error "yieldsim's figures need exact IEEE arithmetic: build without -ffast-math"
#endif

namespace yieldsim {

constexpr int LANES = 8;
constexpr int LANE_WIDTH = 4;  // lanes per vector
constexpr int LANE_VECTORS = LANES / LANE_WIDTH;

typedef double LaneVector __attribute__((vector_size(LANE_WIDTH * sizeof(double))));
typedef float LaneFloats __attribute__((vector_size(LANE_WIDTH * sizeof(float))));

// One double per lane: lane l is element l % LANE_WIDTH of vector l / LANE_WIDTH.
struct Lanes {
  LaneVector v[LANE_VECTORS];

  double lane(int l) const { return v[l / LANE_WIDTH][l % LANE_WIDTH]; }
};

}  // namespace yieldsim

#if defined(__x86_64__)
#define YIELDSIM_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define YIELDSIM_LANE_CLONES
#endif
