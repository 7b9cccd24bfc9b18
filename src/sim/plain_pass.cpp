#include "sim/plain_pass.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "sim/acceptance.h"
#include "sim/sample_statistics.h"

namespace yieldsim {

void runPlainPass(RunParameters& parameters, const ReferenceTable& table, OutcomeTally& tally,
                  NormalGenerator& normal, UniformGenerator& uniform, ProgressSink& progress) {
  tally = OutcomeTally{};
  std::array<double, MAX_SAMPLES> samples;
  for (int r = 0; r < parameters.replications; ++r) {
    // Every observation is drawn before any interval is formed.
    for (int j = 0; j < parameters.totalSize; ++j) {
      samples[j] = nextNormal(normal, uniform, parameters.seed);
    }
    std::array<double, STAGES> lower;
    std::array<double, STAGES> upper;
    MeanAndVariance statistics{};
    int cumulative = 0;
    for (int k = 0; k < STAGES; ++k) {
      cumulative += parameters.stageSize[k];
      // A stage of size 0 keeps the statistics of the stage before it.
      if (parameters.stageSize[k] > 0) {
        statistics = sampleMeanAndVariance(samples.data(), static_cast<std::int16_t>(cumulative));
      }
      const double sd = std::sqrt(statistics.variance);
      lower[k] = statistics.mean - parameters.lowerK[k] * sd;
      upper[k] = parameters.upperK[k] * sd + statistics.mean;
    }
    for (std::size_t row = 0; row < table.size(); ++row) {
      int varianceAt = 0;  // the first accepting stage, 1..3; 0 for none
      int centeringAt = 0;
      for (int k = 0; k < STAGES; ++k) {
        if (varianceAt == 0 && varianceAccepts(lower[k], upper[k], table[row].ZV)) {
          varianceAt = k + 1;
        }
        if (centeringAt == 0 && centeringAccepts(upper[k], table[row].ZC)) centeringAt = k + 1;
      }
      OutcomeEntry& entry = tally[row];
      if (varianceAt > 0) ++entry.varianceAccepts;
      if (centeringAt > 0) ++entry.centeringAccepts;
      entry.varianceStageSum += stagesUsed(parameters, varianceAt);
      entry.centeringStageSum += stagesUsed(parameters, centeringAt);
    }
    if ((r + 1) % 10 == 0) progress.replicationsDone(r + 1);
  }
}

}  // namespace yieldsim
