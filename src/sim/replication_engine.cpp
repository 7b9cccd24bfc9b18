#include "sim/replication_engine.h"

#include <algorithm>
#include <array>
#include <cmath>

// On x86-64 the lane loops are compiled twice, for AVX2 and for the base
// instruction set, and the loader picks the one the processor runs. Both do
// the same IEEE operations on each lane, so they give the same doubles.
#if defined(__x86_64__)
#define YIELDSIM_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define YIELDSIM_LANE_CLONES
#endif

namespace yieldsim {
namespace {

constexpr int STAGES = 3;

// The observations of several replications are drawn at once into one buffer
// (replication after replication, in the order drawn), so that the deviates
// come in long batches whatever the plan.
constexpr int BLOCK_SAMPLES = 8 * MAX_SAMPLES;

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

struct StageBounds {
  std::array<double, STAGES> lower;
  std::array<double, STAGES> upper;
};

// The squared deviations of the SIZED leading stages in one sweep: stage j's
// sum takes observation i while i < cumulative[j], in index order from 0.0.
// The stage count is fixed at compile time so that the sums stay in
// registers.
template <int SIZED>
[[gnu::always_inline]] inline void sumSquares(const Lanes* x, const int (&cumulative)[STAGES],
                                              const Lanes (&mean)[STAGES],
                                              Lanes (&squares)[STAGES]) {
  Lanes sums[SIZED] = {};
  int begin = 0;
  for (int segment = 0; segment < SIZED; ++segment) {
    const int end = cumulative[segment];
    for (int i = begin; i < end; ++i) {
      for (int j = segment; j < SIZED; ++j) {
        for (int v = 0; v < VECTORS; ++v) {
          const Vector deviation = x[i].v[v] - mean[j].v[v];
          sums[j].v[v] += deviation * deviation;
        }
      }
    }
    begin = end;
  }
  for (int j = 0; j < SIZED; ++j) squares[j] = sums[j];
}

// The stage intervals of LANES replications; lane l's observations start at
// first[l]. Stage k's statistics are those of sampleMeanAndVariance over its
// cumulative count c: the sum from observation 0 on, continued from stage to
// stage (the same additions in the same order), divided by c; the squared
// deviations from that mean summed from observation 0 on, divided by c - 1.
// A stage of size 0 keeps the previous stage's statistics and, carrying that
// stage's multipliers too, repeats its interval.
YIELDSIM_LANE_CLONES void laneBounds(const RunParameters& parameters,
                                     const double* const (&first)[LANES],
                                     StageBounds (&bounds)[LANES]) {
  // The observations lane by lane, so that each index is a pair of vectors.
  Lanes x[MAX_SAMPLES];
  for (int i = 0; i < parameters.totalSize; ++i) {
    for (int v = 0; v < VECTORS; ++v) {
      for (int w = 0; w < WIDTH; ++w) x[i].v[v][w] = first[v * WIDTH + w][i];
    }
  }
  int cumulative[STAGES];
  Lanes mean[STAGES];
  Lanes variance[STAGES];
  int sized = 0;  // stages of positive size so far; cumulative[] holds their counts
  {
    Lanes sum = x[0];
    Lanes previousMean{};
    int c = 0;
    for (int k = 0; k < STAGES; ++k) {
      if (parameters.stageSize[k] > 0) {
        const int begin = c == 0 ? 1 : c;
        c += parameters.stageSize[k];
        for (int i = begin; i < c; ++i) {
          for (int v = 0; v < VECTORS; ++v) sum.v[v] += x[i].v[v];
        }
        for (int v = 0; v < VECTORS; ++v) {
          previousMean.v[v] = c < 2 ? x[0].v[v] : sum.v[v] / static_cast<double>(c);
        }
        cumulative[sized++] = c;
      }
      mean[k] = previousMean;
    }
  }
  Lanes squares[STAGES];
  switch (sized) {
    case 1:
      sumSquares<1>(x, cumulative, mean, squares);
      break;
    case 2:
      sumSquares<2>(x, cumulative, mean, squares);
      break;
    default:
      sumSquares<3>(x, cumulative, mean, squares);
      break;
  }
  Lanes previousVariance{};
  for (int k = 0, j = 0; k < STAGES; ++k) {
    if (parameters.stageSize[k] > 0) {
      const int c = cumulative[j];
      for (int v = 0; v < VECTORS; ++v) {
        previousVariance.v[v] = c < 2 ? Vector{} : squares[j].v[v] / (c - 1.0);
      }
      ++j;
    }
    variance[k] = previousVariance;
  }
  for (int k = 0; k < STAGES; ++k) {
    for (int l = 0; l < LANES; ++l) {
      const double m = mean[k].v[l / WIDTH][l % WIDTH];
      const double sd = std::sqrt(variance[k].v[l / WIDTH][l % WIDTH]);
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
  const int perBlock = BLOCK_SAMPLES / n;
  std::array<double, BLOCK_SAMPLES> samples;
  for (int done = 0; done < parameters.replications;) {
    const int count = std::min(perBlock, parameters.replications - done);
    fillNormals(normal, uniform, parameters.seed, samples.data(), count * n);
    for (int group = 0; group < count; group += LANES) {
      // A short last group repeats its first replication in the spare lanes.
      const double* first[LANES];
      for (int l = 0; l < LANES; ++l) {
        first[l] = samples.data() + (group + (group + l < count ? l : 0)) * n;
      }
      StageBounds bounds[LANES];
      laneBounds(parameters, first, bounds);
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
