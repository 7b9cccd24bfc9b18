#include "sim/replication_engine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace yieldsim {
namespace {

constexpr int STAGES = 3;

// The observations of several replications are drawn at once into one buffer
// (replication after replication, in the order drawn), so that the deviates
// come in long batches whatever the plan.
constexpr int BLOCK_SAMPLES = 8 * MAX_SAMPLES;

// Replications whose sums are formed side by side, one per lane. Each lane
// adds its own replication's terms in index order, so every sum is the
// serial one; the lanes only keep the adder busy while a sum waits for its
// previous term.
constexpr int LANES = 4;
typedef double Lanes __attribute__((vector_size(LANES * sizeof(double))));

struct StageBounds {
  std::array<double, STAGES> lower;
  std::array<double, STAGES> upper;
};

// The stage intervals of LANES replications; lane l's observations start at
// first[l]. Stage k's statistics are those of sampleMeanAndVariance over its
// cumulative count c: the sum from observation 0 on, continued from stage to
// stage (the same additions in the same order), divided by c; the squared
// deviations from that mean summed from observation 0 on, divided by c - 1.
// A stage of size 0 keeps the previous stage's statistics and, carrying that
// stage's multipliers too, repeats its interval.
__attribute__((target_clones("avx2", "default"))) void laneBounds(
    const RunParameters& parameters, const double* const (&first)[LANES],
    StageBounds (&bounds)[LANES]) {
  // The observations lane by lane, so that each index is one vector.
  Lanes x[MAX_SAMPLES];
  for (int i = 0; i < parameters.totalSize; ++i) {
    for (int l = 0; l < LANES; ++l) x[i][l] = first[l][i];
  }
  int cumulative[STAGES];
  Lanes mean[STAGES];
  Lanes variance[STAGES];
  int sized = 0;  // stages of positive size, always the leading ones
  {
    Lanes sum = x[0];
    Lanes previousMean = {0.0, 0.0, 0.0, 0.0};
    int c = 0;
    for (int k = 0; k < STAGES; ++k) {
      if (parameters.stageSize[k] > 0) {
        const int begin = c == 0 ? 1 : c;
        c += parameters.stageSize[k];
        for (int i = begin; i < c; ++i) sum += x[i];
        previousMean = c < 2 ? x[0] : sum / static_cast<double>(c);
        cumulative[sized++] = c;
      }
      mean[k] = previousMean;
    }
  }
  // All sized stages' squares in one sweep: stage j's sum takes observation
  // i while i < cumulative[j], in index order.
  Lanes squares[STAGES] = {};
  int begin = 0;
  for (int segment = 0; segment < sized; ++segment) {
    const int end = cumulative[segment];
    for (int i = begin; i < end; ++i) {
      for (int j = segment; j < sized; ++j) {
        const Lanes deviation = x[i] - mean[j];
        squares[j] += deviation * deviation;
      }
    }
    begin = end;
  }
  Lanes previousVariance = {0.0, 0.0, 0.0, 0.0};
  for (int k = 0, j = 0; k < STAGES; ++k) {
    if (parameters.stageSize[k] > 0) {
      const int c = cumulative[j];
      previousVariance = c < 2 ? Lanes{0.0, 0.0, 0.0, 0.0} : squares[j] / (c - 1.0);
      ++j;
    }
    variance[k] = previousVariance;
  }
  for (int k = 0; k < STAGES; ++k) {
    for (int l = 0; l < LANES; ++l) {
      const double sd = std::sqrt(variance[k][l]);
      bounds[l].lower[k] = mean[k][l] - parameters.lowerK[k] * sd;
      bounds[l].upper[k] = parameters.upperK[k] * sd + mean[k][l];
    }
  }
}

// The stages a test used: 1 when it accepted at stage 1 or the plan has one
// stage, 2 when it accepted at stage 2 or the plan has two, 3 otherwise.
// `acceptedAt` is the 0-based accepting stage, or STAGES for none.
int stagesUsed(const RunParameters& parameters, int acceptedAt) {
  if (acceptedAt == 0 || parameters.stageSize[1] == 0) return 1;
  if (acceptedAt == 1 || parameters.stageSize[2] == 0) return 2;
  return 3;
}

void tallyReplication(const RunParameters& parameters, const ReferenceTable& table,
                      const StageBounds& bounds, OutcomeTally& tally) {
  for (std::size_t row = 0; row < table.size(); ++row) {
    const double zv = table[row].ZV;
    const double zc = table[row].ZC;
    int varianceAt = STAGES;
    int centeringAt = STAGES;
    for (int k = STAGES - 1; k >= 0; --k) {
      // Equality is inside: only a strict excess rejects.
      if (bounds.upper[k] <= zv && bounds.lower[k] + zv >= 0.0) varianceAt = k;
      if (bounds.upper[k] <= zc) centeringAt = k;
    }
    OutcomeEntry& entry = tally[row];
    if (varianceAt < STAGES) ++entry.varianceAccepts;
    if (centeringAt < STAGES) ++entry.centeringAccepts;
    entry.varianceStageSum += stagesUsed(parameters, varianceAt);
    entry.centeringStageSum += stagesUsed(parameters, centeringAt);
  }
}

}  // namespace

void runReplications(RunParameters& parameters, const ReferenceTable& table, OutcomeTally& tally,
                     NormalGenerator& normal, UniformGenerator& uniform, ProgressSink& progress) {
  tally = OutcomeTally{};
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
        tallyReplication(parameters, table, bounds[l], tally);
        const int r = done + group + l + 1;
        if (r % 10 == 0) progress.replicationsDone(r);
      }
    }
    done += count;
  }
}

}  // namespace yieldsim
