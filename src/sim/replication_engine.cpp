#include "sim/replication_engine.h"

#include <array>
#include <cmath>

#include "sim/sample_statistics.h"

namespace yieldsim {
namespace {

constexpr int STAGES = 3;

struct StageBounds {
  std::array<double, STAGES> lower;
  std::array<double, STAGES> upper;
};

// The interval of every stage over all observations up to it. A stage of size
// 0 keeps the previous stage's mean and variance, and since it carries that
// stage's multipliers too it repeats its interval.
StageBounds stageBounds(const RunParameters& parameters, const double* samples) {
  StageBounds bounds{};
  MeanAndVariance statistics{0.0, 0.0};
  int cumulative = 0;
  for (int k = 0; k < STAGES; ++k) {
    cumulative += parameters.stageSize[k];
    if (parameters.stageSize[k] > 0) {
      statistics = sampleMeanAndVariance(samples, static_cast<std::int16_t>(cumulative));
    }
    const double sd = std::sqrt(statistics.variance);
    bounds.lower[k] = statistics.mean - parameters.lowerK[k] * sd;
    bounds.upper[k] = parameters.upperK[k] * sd + statistics.mean;
  }
  return bounds;
}

// The stages a test used: 1 when it accepted at stage 1 or the plan has one
// stage, 2 when it accepted at stage 2 or the plan has two, 3 otherwise.
// `acceptedAt` is the 0-based accepting stage, or STAGES for none.
int stagesUsed(const RunParameters& parameters, int acceptedAt) {
  if (acceptedAt == 0 || parameters.stageSize[1] == 0) return 1;
  if (acceptedAt == 1 || parameters.stageSize[2] == 0) return 2;
  return 3;
}

}  // namespace

void runReplications(RunParameters& parameters, const ReferenceTable& table, OutcomeTally& tally,
                     NormalGenerator& normal, UniformGenerator& uniform, ProgressSink& progress) {
  tally = OutcomeTally{};
  std::array<double, MAX_SAMPLES> samples;
  for (int r = 0; r < parameters.replications; ++r) {
    for (int j = 0; j < parameters.totalSize; ++j) {
      samples[j] = nextNormal(normal, uniform, parameters.seed);
    }
    const StageBounds bounds = stageBounds(parameters, samples.data());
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
    if ((r + 1) % 10 == 0) progress.replicationsDone(r + 1);
  }
}

}  // namespace yieldsim
