#include "sim/replication_engine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/lanes.h"
#include "sim/acceptance.h"

namespace yieldsim {
namespace {

// The engine runs LANES replications side by side, one a lane, and forms
// their sums in lanes. Each lane adds its own replication's terms in index
// order, so every sum is the serial one of sampleMeanAndVariance; the lanes
// only keep the adders busy while a sum waits for its previous term.
//
// The observations of several groups of LANES replications are drawn at
// once, so that the deviates come in long batches whatever the plan. They
// are placed lane by lane: observation i of lane l of a group is element
// i * LANES + l of the group's part of the block, so that one observation of
// all lanes of a group is one Lanes.
constexpr int BLOCK_SAMPLES = LANES * MAX_SAMPLES;

// Element by element: copying the bytes instead costs a tenth of the pass.
static_assert(LANE_WIDTH == 4);
[[gnu::always_inline]] inline Lanes observation(const double* group, int i) {
  const double* x = group + i * LANES;
  Lanes lanes;
  for (int v = 0; v < LANE_VECTORS; ++v) {
    lanes.v[v] = LaneVector{x[v * LANE_WIDTH], x[v * LANE_WIDTH + 1], x[v * LANE_WIDTH + 2],
                            x[v * LANE_WIDTH + 3]};
  }
  return lanes;
}

struct StageBounds {
  std::array<double, STAGES> lower;
  std::array<double, STAGES> upper;
};

// The statistics of a group's stages of positive size, in stage order, by
// lane.
struct GroupStatistics {
  int sized = 0;          // stages of positive size
  int count[STAGES];      // the cumulative count of observations of each
  Lanes mean[STAGES];     // its mean
  Lanes squares[STAGES];  // its squared deviations from that mean, summed
};

// The means as sampleMeanAndVariance forms them: the sum from observation 0
// on, continued from one stage to the next (the same additions in the same
// order), divided by the stage's cumulative count. A single observation is
// its own mean.
[[gnu::always_inline]] inline void laneMeans(const RunParameters& parameters, const double* group,
                                             GroupStatistics& s) {
  Lanes sum = observation(group, 0);
  int c = 0;
  for (int k = 0; k < STAGES; ++k) {
    if (parameters.stageSize[k] == 0) continue;
    const int begin = c == 0 ? 1 : c;
    c += parameters.stageSize[k];
    for (int i = begin; i < c; ++i) {
      const Lanes x = observation(group, i);
      for (int v = 0; v < LANE_VECTORS; ++v) sum.v[v] += x.v[v];
    }
    for (int v = 0; v < LANE_VECTORS; ++v) {
      s.mean[s.sized].v[v] = c < 2 ? observation(group, 0).v[v] : sum.v[v] / static_cast<double>(c);
    }
    s.count[s.sized++] = c;
  }
}

// Adds the squared deviations of observations begin..end-1 to the sums of
// stages FROM..SIZED-1, in index order. The stages are fixed at compile time
// so that the sums stay in registers.
template <int FROM, int SIZED>
[[gnu::always_inline]] inline void addSquares(const double* group, int begin, int end,
                                              GroupStatistics& s) {
  Lanes sums[SIZED - FROM];
  for (int j = FROM; j < SIZED; ++j) sums[j - FROM] = s.squares[j];
  for (int i = begin; i < end; ++i) {
    const Lanes x = observation(group, i);
    for (int j = FROM; j < SIZED; ++j) {
      for (int v = 0; v < LANE_VECTORS; ++v) {
        const LaneVector deviation = x.v[v] - s.mean[j].v[v];
        sums[j - FROM].v[v] += deviation * deviation;
      }
    }
  }
  for (int j = FROM; j < SIZED; ++j) s.squares[j] = sums[j - FROM];
}

// The squared deviations of the SIZED stages of positive size in one sweep:
// stage j's sum, from 0.0, takes observation i while i < count[j].
template <int SIZED>
[[gnu::always_inline]] inline void sumSquares(const double* group, GroupStatistics& s) {
  for (int j = 0; j < SIZED; ++j) s.squares[j] = Lanes{};
  addSquares<0, SIZED>(group, 0, s.count[0], s);
  if constexpr (SIZED > 1) addSquares<1, SIZED>(group, s.count[0], s.count[1], s);
  if constexpr (SIZED > 2) addSquares<2, SIZED>(group, s.count[1], s.count[2], s);
}

[[gnu::always_inline]] inline void laneSquares(const double* group, GroupStatistics& s) {
  switch (s.sized) {
    case 1:
      sumSquares<1>(group, s);
      break;
    case 2:
      sumSquares<2>(group, s);
      break;
    default:
      sumSquares<3>(group, s);
      break;
  }
}

// The interval of every stage, by lane: mean - lowerK * sd to
// upperK * sd + mean, where sd is the root of the variance, the squares over
// count - 1 (0 for a single observation).
//
// A stage of size 0 keeps the mean and variance of the stage before it, and
// as it also carries that stage's multipliers (the dialog copies them), it
// repeats that stage's interval.
[[gnu::always_inline]] inline void stageIntervals(const RunParameters& parameters,
                                                  const GroupStatistics& s,
                                                  StageBounds (&bounds)[LANES]) {
  double mean[LANES] = {};
  double variance[LANES] = {};
  for (int k = 0, j = 0; k < STAGES; ++k) {
    if (parameters.stageSize[k] > 0) {  // the next stage of positive size
      const int c = s.count[j];
      for (int l = 0; l < LANES; ++l) {
        mean[l] = s.mean[j].lane(l);
        variance[l] = c < 2 ? 0.0 : s.squares[j].lane(l) / (c - 1.0);
      }
      ++j;
    }
    for (int l = 0; l < LANES; ++l) {
      const double sd = std::sqrt(variance[l]);
      bounds[l].lower[k] = mean[l] - parameters.lowerK[k] * sd;
      bounds[l].upper[k] = parameters.upperK[k] * sd + mean[l];
    }
  }
}

// The stage intervals of a group of LANES replications.
YIELDSIM_LANE_CLONES void laneBounds(const RunParameters& parameters, const double* group,
                                     StageBounds (&bounds)[LANES]) {
  GroupStatistics statistics;
  laneMeans(parameters, group, statistics);
  laneSquares(group, statistics);
  stageIntervals(parameters, statistics, bounds);
}

// The first stage (1..3) whose bit is set in a mask of accepting stages, bit
// k - 1 standing for stage k; 0 when no bit is set.
constexpr int FIRST_ACCEPTING[1 << STAGES] = {0, 1, 2, 1, 3, 1, 2, 1};

// Judges one replication for every row. `stagesUsedBy[a]` is stagesUsed of
// the pass's plan for a first accepting stage a. The tests of all stages are
// formed as bit masks rather than branches, since their outcomes follow the
// random observations and would defeat branch prediction.
void tallyReplication(const int (&stagesUsedBy)[STAGES + 1], const ReferenceTable& table,
                      const StageBounds& bounds, OutcomeTally& tally) {
  for (std::size_t row = 0; row < table.size(); ++row) {
    const double zv = table[row].ZV;
    const double zc = table[row].ZC;
    int varianceMask = 0;
    int centeringMask = 0;
    for (int k = 0; k < STAGES; ++k) {
      varianceMask |= static_cast<int>(varianceAccepts(bounds.lower[k], bounds.upper[k], zv)) << k;
      centeringMask |= static_cast<int>(centeringAccepts(bounds.upper[k], zc)) << k;
    }
    OutcomeEntry& entry = tally[row];
    entry.varianceAccepts = static_cast<std::int16_t>(entry.varianceAccepts + (varianceMask != 0));
    entry.centeringAccepts =
        static_cast<std::int16_t>(entry.centeringAccepts + (centeringMask != 0));
    entry.varianceStageSum += stagesUsedBy[FIRST_ACCEPTING[varianceMask]];
    entry.centeringStageSum += stagesUsedBy[FIRST_ACCEPTING[centeringMask]];
  }
}

}  // namespace

void runReplications(RunParameters& parameters, const ReferenceTable& table, OutcomeTally& tally,
                     NormalGenerator& normal, UniformGenerator& uniform, ProgressSink& progress) {
  tally = OutcomeTally{};
  int stagesUsedBy[STAGES + 1];
  for (int acceptedAt = 0; acceptedAt <= STAGES; ++acceptedAt) {
    stagesUsedBy[acceptedAt] = stagesUsed(parameters, acceptedAt);
  }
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
        tallyReplication(stagesUsedBy, table, bounds[l], tally);
        const int r = done + group + l + 1;
        if (r % 10 == 0) progress.replicationsDone(r);
      }
    }
    done += count;
  }
}

}  // namespace yieldsim
