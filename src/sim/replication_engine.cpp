#include "sim/replication_engine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/lane_clones.h"

namespace yieldsim {
namespace {

constexpr int STAGES = 3;

// Replications whose sums are formed side by side, one per lane. Each lane
// adds its own replication's terms in index order, so every sum is the
// serial one; the lanes only keep the adders busy while a sum waits for its
// previous term.
constexpr int LANES = 8;
constexpr int WIDTH = 4;  // lanes per vector
constexpr int VECTORS = LANES / WIDTH;
typedef double Vector __attribute__((vector_size(WIDTH * sizeof(double))));
// One value per lane.
struct Lanes {
  Vector v[VECTORS];
};

// The observations of several groups of LANES replications are drawn at
// once, so that the deviates come in long batches whatever the plan. They
// are placed lane by lane: observation i of lane l of a group is element
// i * LANES + l of the group's part of the block, so that one observation of
// all lanes is one pair of vectors.
constexpr int BLOCK_SAMPLES = LANES * MAX_SAMPLES;

[[gnu::always_inline]] inline Lanes observation(const double* group, int i) {
  const double* x = group + i * LANES;
  Lanes lanes;
  for (int v = 0; v < VECTORS; ++v) {
    lanes.v[v] = Vector{x[v * WIDTH], x[v * WIDTH + 1], x[v * WIDTH + 2], x[v * WIDTH + 3]};
  }
  return lanes;
}

struct StageBounds {
  std::array<double, STAGES> lower;
  std::array<double, STAGES> upper;
};

// Adds the squared deviations of observations begin..end-1 to the sums of
// stages FROM..SIZED-1, in index order. The stages are fixed at compile time
// so that the sums stay in registers.
template <int FROM, int SIZED>
[[gnu::always_inline]] inline void addSquares(const double* group, int begin, int end,
                                              const Lanes (&mean)[STAGES],
                                              Lanes (&squares)[STAGES]) {
  Lanes sums[SIZED - FROM];
  for (int j = FROM; j < SIZED; ++j) sums[j - FROM] = squares[j];
  for (int i = begin; i < end; ++i) {
    const Lanes x = observation(group, i);
    for (int j = FROM; j < SIZED; ++j) {
      for (int v = 0; v < VECTORS; ++v) {
        const Vector deviation = x.v[v] - mean[j].v[v];
        sums[j - FROM].v[v] += deviation * deviation;
      }
    }
  }
  for (int j = FROM; j < SIZED; ++j) squares[j] = sums[j - FROM];
}

// The squared deviations of the SIZED stages of positive size in one sweep:
// stage j's sum, from 0.0, takes observation i while i < cumulative[j].
template <int SIZED>
[[gnu::always_inline]] inline void sumSquares(const double* group, const int (&cumulative)[STAGES],
                                              const Lanes (&mean)[STAGES],
                                              Lanes (&squares)[STAGES]) {
  for (int j = 0; j < SIZED; ++j) squares[j] = Lanes{};
  addSquares<0, SIZED>(group, 0, cumulative[0], mean, squares);
  if constexpr (SIZED > 1) addSquares<1, SIZED>(group, cumulative[0], cumulative[1], mean, squares);
  if constexpr (SIZED > 2) addSquares<2, SIZED>(group, cumulative[1], cumulative[2], mean, squares);
}

// The stage intervals of a group of LANES replications. Stage k's statistics
// are those of sampleMeanAndVariance over its cumulative count c: the sum
// from observation 0 on, continued from stage to stage (the same additions
// in the same order), divided by c; the squared deviations from that mean
// summed from observation 0 on, divided by c - 1. A stage of size 0 keeps
// the previous stage's statistics and, carrying that stage's multipliers
// too, repeats its interval.
YIELDSIM_LANE_CLONES void laneBounds(const RunParameters& parameters, const double* group,
                                     StageBounds (&bounds)[LANES]) {
  int cumulative[STAGES];  // counts of the stages of positive size, in order
  int sized = 0;
  Lanes mean[STAGES];  // by stage of positive size
  {
    Lanes sum = observation(group, 0);
    int c = 0;
    for (int k = 0; k < STAGES; ++k) {
      if (parameters.stageSize[k] == 0) continue;
      const int begin = c == 0 ? 1 : c;
      c += parameters.stageSize[k];
      for (int i = begin; i < c; ++i) {
        const Lanes x = observation(group, i);
        for (int v = 0; v < VECTORS; ++v) sum.v[v] += x.v[v];
      }
      for (int v = 0; v < VECTORS; ++v) {
        mean[sized].v[v] = c < 2 ? observation(group, 0).v[v] : sum.v[v] / static_cast<double>(c);
      }
      cumulative[sized++] = c;
    }
  }
  Lanes squares[STAGES];
  switch (sized) {
    case 1:
      sumSquares<1>(group, cumulative, mean, squares);
      break;
    case 2:
      sumSquares<2>(group, cumulative, mean, squares);
      break;
    default:
      sumSquares<3>(group, cumulative, mean, squares);
      break;
  }
  double variance[LANES] = {};
  double stageMean[LANES] = {};
  for (int k = 0, j = 0; k < STAGES; ++k) {
    if (parameters.stageSize[k] > 0) {
      const int c = cumulative[j];
      for (int l = 0; l < LANES; ++l) {
        stageMean[l] = mean[j].v[l / WIDTH][l % WIDTH];
        variance[l] = c < 2 ? 0.0 : squares[j].v[l / WIDTH][l % WIDTH] / (c - 1.0);
      }
      ++j;
    }
    for (int l = 0; l < LANES; ++l) {
      const double m = stageMean[l];
      const double sd = std::sqrt(variance[l]);
      bounds[l].lower[k] = m - parameters.lowerK[k] * sd;
      bounds[l].upper[k] = parameters.upperK[k] * sd + m;
    }
  }
}

// What a replication adds to the tally, the same for all replications of a
// pass: the stages a test used for each accepting stage (0-based), and at
// index STAGES for a test that no stage accepts. Accepted at stage 1, or a
// one-stage plan: 1; accepted at stage 2, or a two-stage plan: 2; else 3.
struct TallyRule {
  int stagesUsed[STAGES + 1];
};

TallyRule tallyRule(const RunParameters& parameters) {
  TallyRule rule{};
  for (int acceptedAt = 0; acceptedAt <= STAGES; ++acceptedAt) {
    int used = 3;
    if (acceptedAt == 0 || parameters.stageSize[1] == 0) {
      used = 1;
    } else if (acceptedAt == 1 || parameters.stageSize[2] == 0) {
      used = 2;
    }
    rule.stagesUsed[acceptedAt] = used;
  }
  return rule;
}

// The first stage whose bit is set in a mask of accepting stages, or STAGES.
constexpr int FIRST_ACCEPTING[1 << STAGES] = {STAGES, 0, 1, 0, 2, 0, 1, 0};

// Judges one replication for every row. The tests of all stages are formed
// as bit masks rather than branches, since their outcomes follow the random
// observations and would defeat branch prediction.
void tallyReplication(const TallyRule& rule, const ReferenceTable& table, const StageBounds& bounds,
                      OutcomeTally& tally) {
  for (std::size_t row = 0; row < table.size(); ++row) {
    const double zv = table[row].ZV;
    const double zc = table[row].ZC;
    int varianceMask = 0;
    int centeringMask = 0;
    for (int k = 0; k < STAGES; ++k) {
      // Equality is inside: only a strict excess rejects.
      const int upperInside = bounds.upper[k] <= zv;
      const int lowerInside = bounds.lower[k] + zv >= 0.0;
      varianceMask |= (upperInside & lowerInside) << k;
      centeringMask |= static_cast<int>(bounds.upper[k] <= zc) << k;
    }
    OutcomeEntry& entry = tally[row];
    entry.varianceAccepts = static_cast<std::int16_t>(entry.varianceAccepts + (varianceMask != 0));
    entry.centeringAccepts =
        static_cast<std::int16_t>(entry.centeringAccepts + (centeringMask != 0));
    entry.varianceStageSum += rule.stagesUsed[FIRST_ACCEPTING[varianceMask]];
    entry.centeringStageSum += rule.stagesUsed[FIRST_ACCEPTING[centeringMask]];
  }
}

}  // namespace

void runReplications(RunParameters& parameters, const ReferenceTable& table, OutcomeTally& tally,
                     NormalGenerator& normal, UniformGenerator& uniform, ProgressSink& progress) {
  tally = OutcomeTally{};
  const TallyRule rule = tallyRule(parameters);
  const int n = parameters.totalSize;
  const int groupSamples = LANES * n;
  const int perBlock = BLOCK_SAMPLES / groupSamples * LANES;
  // Where each deviate of a block goes: deviate r * n + i, observation i of
  // replication r, goes to lane r % LANES of group r / LANES.
  std::array<std::uint16_t, BLOCK_SAMPLES> place;
  for (int r = 0; r < perBlock; ++r) {
    for (int i = 0; i < n; ++i) {
      place[r * n + i] =
          static_cast<std::uint16_t>(r / LANES * groupSamples + i * LANES + r % LANES);
    }
  }
  // Lanes past the last replication of a pass keep earlier, finite values;
  // their intervals are formed and never counted.
  std::array<double, BLOCK_SAMPLES> samples{};
  for (int done = 0; done < parameters.replications;) {
    const int count = std::min(perBlock, parameters.replications - done);
    fillNormals(normal, uniform, parameters.seed, samples.data(), place.data(), count * n);
    for (int group = 0; group < count; group += LANES) {
      StageBounds bounds[LANES];
      laneBounds(parameters, samples.data() + group / LANES * groupSamples, bounds);
      for (int l = 0; l < LANES && group + l < count; ++l) {
        tallyReplication(rule, table, bounds[l], tally);
        const int r = done + group + l + 1;
        if (r % 10 == 0) progress.replicationsDone(r);
      }
    }
    done += count;
  }
}

}  // namespace yieldsim
