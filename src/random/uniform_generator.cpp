#include "random/uniform_generator.h"

#include <array>

#include "common/lanes.h"
#include "random/uniform_components.h"

namespace yieldsim {
namespace {

// fillUniforms cuts its stretch of the stream into LANES segments of equal
// length and steps all segments together, one segment a lane, so that no
// step waits for the one before it. A segment starts where the previous one
// ends: its state is the previous segment's start times a^length mod m, one
// exact 64-bit product.
constexpr int MAX_LANE_STEPS = 64;

struct Component {
  std::int64_t multiplier;
  std::int64_t modulus;
};
constexpr Component COMPONENT_1{UNIFORM_A1, UNIFORM_M1};
constexpr Component COMPONENT_2{UNIFORM_A2, UNIFORM_M2};

// jump[k] = a^k mod m.
constexpr std::array<std::int64_t, MAX_LANE_STEPS + 1> jumpTable(Component c) {
  std::array<std::int64_t, MAX_LANE_STEPS + 1> jump{};
  jump[0] = 1;
  for (int k = 1; k <= MAX_LANE_STEPS; ++k) jump[k] = jump[k - 1] * c.multiplier % c.modulus;
  return jump;
}
constexpr auto JUMP_1 = jumpTable(COMPONENT_1);
constexpr auto JUMP_2 = jumpTable(COMPONENT_2);

// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51
// to the nearest integer.
constexpr double ROUNDER = 0x1.8p52;

// Steps every lane `steps` times from its start state and writes the deviate
// of lane j's step t to out[j * steps + t]. Every value formed from the
// states is an integer of magnitude below 2^53, so each double operation is
// exact.
//
// A step takes s to a*s mod m as the product a*s (below 2^47) less the
// nearest multiple of m, whose quotient is s*(a/m) rounded: that estimate is
// off by far less than one half, so the remainder is exact and lies in
// (-m, m). A lane keeps this signed remainder, which is congruent to the
// state and serves the next step as well; adding m when it is negative gives
// the state itself, Schrage's integer, for the deviate.
YIELDSIM_LANE_CLONES void stepLanes(const double (&start1)[LANES], const double (&start2)[LANES],
                                    float* out, int steps) {
  Lanes s1;
  Lanes s2;
  for (int v = 0; v < LANE_VECTORS; ++v) {
    for (int k = 0; k < LANE_WIDTH; ++k) {
      s1.v[v][k] = start1[v * LANE_WIDTH + k];
      s2.v[v][k] = start2[v * LANE_WIDTH + k];
    }
  }
  const double a1 = UNIFORM_A1, m1 = UNIFORM_M1, ratio1 = a1 / m1;
  const double a2 = UNIFORM_A2, m2 = UNIFORM_M2, ratio2 = a2 / m2;
  const double wrap = UNIFORM_M1 - 1;
  for (int t = 0; t < steps; ++t) {
    for (int v = 0; v < LANE_VECTORS; ++v) {
      LaneVector& r1 = s1.v[v];
      LaneVector& r2 = s2.v[v];
      r1 = r1 * a1 - (((r1 * ratio1) + ROUNDER) - ROUNDER) * m1;
      r2 = r2 * a2 - (((r2 * ratio2) + ROUNDER) - ROUNDER) * m2;
      const LaneVector c1 = r1 < 0.0 ? r1 + m1 : r1;
      const LaneVector c2 = r2 < 0.0 ? r2 + m2 : r2;
      // combineComponents on the same integers: the same double product,
      // rounded to single precision the same way.
      const LaneVector z = c1 - c2;
      const LaneVector wrapped = z < 1.0 ? z + wrap : z;
      const LaneFloats u = __builtin_convertvector(wrapped * UNIFORM_SCALE, LaneFloats);
      for (int k = 0; k < LANE_WIDTH; ++k) out[(v * LANE_WIDTH + k) * steps + t] = u[k];
    }
  }
}

}  // namespace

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

void fillUniforms(UniformGenerator& generator, std::int16_t& seedCell, float* out, int count) {
  if (count <= 0) return;
  // Seeding can only happen on the first of the draws: it leaves a
  // non-negative cell and an initialised generator, which no later draw
  // reseeds.
  seedIfAsked(generator, seedCell);
  while (count >= LANES) {
    const int steps = count / LANES < MAX_LANE_STEPS ? count / LANES : MAX_LANE_STEPS;
    double start1[LANES];
    double start2[LANES];
    std::int64_t s1 = generator.s1;
    std::int64_t s2 = generator.s2;
    for (int j = 0; j < LANES; ++j) {
      start1[j] = static_cast<double>(s1);
      start2[j] = static_cast<double>(s2);
      s1 = s1 * JUMP_1[steps] % UNIFORM_M1;
      s2 = s2 * JUMP_2[steps] % UNIFORM_M2;
    }
    stepLanes(start1, start2, out, steps);
    // One segment past the last lane's start is the end of the stretch.
    generator.s1 = static_cast<std::int32_t>(s1);
    generator.s2 = static_cast<std::int32_t>(s2);
    out += LANES * steps;
    count -= LANES * steps;
  }
  for (int i = 0; i < count; ++i) {
    generator.s1 = stepComponent1(generator.s1);
    generator.s2 = stepComponent2(generator.s2);
    out[i] = combineComponents(generator.s1, generator.s2);
  }
}

}  // namespace yieldsim
