// The engine's batched, lane-parallel pass against a plain serial pass kept
// here and written straight from the rules: the generators step one deviate
// at a time with Schrage's method, every stage's mean and variance is formed
// afresh, and each row is judged stage by stage. Over random plans, seeds and
// replication counts both must give the same tallies and leave the same
// generator state, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "sim/replication_engine.h"

namespace yieldsim {
namespace {

struct ReferenceGenerators {
  std::int32_t s1 = 0;
  std::int32_t s2 = 0;
  bool initialised = false;
  bool hasCached = false;
  double cachedValue = 0.0;

  float uniform(std::int16_t& cell) {
    if (cell < 0 || !initialised) {
      std::int16_t magnitude = static_cast<std::int16_t>(cell < 0 ? -cell : cell);
      const std::int32_t k = magnitude < 1 ? 1 : magnitude;
      s1 = k;
      s2 = k;
      initialised = true;
      cell = 1;
    }
    std::int32_t q = s1 / 53668;
    s1 = 40014 * (s1 - 53668 * q) - 12211 * q;
    if (s1 < 0) s1 += 2147483563;
    q = s2 / 52774;
    s2 = 40692 * (s2 - 52774 * q) - 3791 * q;
    if (s2 < 0) s2 += 2147483399;
    std::int32_t z = s1 - s2;
    if (z < 1) z += 2147483562;
    return static_cast<float>(z * 4.656613e-10);
  }

  double normal(std::int16_t& cell) {
    if (hasCached) {
      hasCached = false;
      return cachedValue;
    }
    const double u1 = uniform(cell);
    const double r = std::sqrt(std::log(u1) * -2.0);
    const double t = uniform(cell) * 6.2831853072;
    cachedValue = r * std::cos(t);
    hasCached = true;
    return r * std::sin(t);
  }
};

struct Statistics {
  double mean;
  double variance;
};

Statistics statisticsOfFirst(const double* x, int n) {
  if (n < 2) return {x[0], 0.0};
  double sum = x[0];
  for (int i = 1; i < n; ++i) sum += x[i];
  const double mean = sum / n;
  double squares = 0.0;
  for (int i = 0; i < n; ++i) squares += (x[i] - mean) * (x[i] - mean);
  return {mean, squares / (n - 1.0)};
}

OutcomeTally referencePass(RunParameters& p, ReferenceGenerators& g) {
  OutcomeTally tally{};
  double x[MAX_SAMPLES];
  for (int r = 0; r < p.replications; ++r) {
    for (int j = 0; j < p.totalSize; ++j) x[j] = g.normal(p.seed);
    double lower[3], upper[3];
    Statistics s{0.0, 0.0};
    int c = 0;
    for (int k = 0; k < 3; ++k) {
      c += p.stageSize[k];
      if (p.stageSize[k] > 0) s = statisticsOfFirst(x, c);
      const double sd = std::sqrt(s.variance);
      lower[k] = s.mean - p.lowerK[k] * sd;
      upper[k] = p.upperK[k] * sd + s.mean;
    }
    const int planStages = p.stageSize[1] == 0 ? 1 : p.stageSize[2] == 0 ? 2 : 3;
    for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
      const ReferenceRow& ref = referenceTable()[row];
      int v = 0, cen = 0;  // 1-based accepting stage, 0 for none
      for (int k = 3; k >= 1; --k) {
        if (upper[k - 1] <= ref.ZV && lower[k - 1] + ref.ZV >= 0.0) v = k;
        if (upper[k - 1] <= ref.ZC) cen = k;
      }
      OutcomeEntry& e = tally[row];
      if (v > 0) ++e.varianceAccepts;
      if (cen > 0) ++e.centeringAccepts;
      e.varianceStageSum += v == 0 ? planStages : std::min(v, planStages);
      e.centeringStageSum += cen == 0 ? planStages : std::min(cen, planStages);
    }
  }
  return tally;
}

class Discard : public ProgressSink {
 public:
  void replicationsDone(int) override {}
};

std::string describe(const RunParameters& p) {
  std::ostringstream s;
  s << "sizes " << p.stageSize[0] << "/" << p.stageSize[1] << "/" << p.stageSize[2] << " K "
    << p.lowerK[0] << "," << p.upperK[0] << " " << p.lowerK[1] << "," << p.upperK[1] << " "
    << p.lowerK[2] << "," << p.upperK[2] << " replications " << p.replications << " seed "
    << p.seed;
  return s.str();
}

void expectSameState(const UniformGenerator& u, const NormalGenerator& n,
                     const ReferenceGenerators& g, const std::string& label) {
  EXPECT_EQ(u.s1, g.s1) << label;
  EXPECT_EQ(u.s2, g.s2) << label;
  EXPECT_EQ(u.initialised, g.initialised) << label;
  EXPECT_EQ(n.hasCached, g.hasCached) << label;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(n.cachedValue),
            std::bit_cast<std::uint64_t>(g.cachedValue))
      << label;
}

TEST(FastPath, RandomPlansGiveTheTalliesAndStateOfThePlainPass) {
  std::mt19937 random(20240607);
  auto below = [&random](std::uint32_t n) { return static_cast<int>(random() % n); };
  // K multipliers in steps of 0.25, and stage sizes mostly small, so that
  // acceptance and rejection both happen at every stage.
  auto multiplier = [&] { return 1.0 + 0.25 * below(37); };
  int oddOddPasses = 0;
  for (int sequence = 0; sequence < 100; ++sequence) {
    // Each sequence runs several passes on one pair of generators, fresh
    // ones at its start, so that the held deviate and the stream carry over.
    UniformGenerator uniform;
    NormalGenerator normal;
    ReferenceGenerators reference;
    for (int pass = 0; pass < 5; ++pass) {
      RunParameters p;
      const bool large = below(10) == 0;
      p.stageSize[0] = static_cast<std::int16_t>(1 + below(large ? 300 : 12));
      p.stageSize[1] = static_cast<std::int16_t>(below(3) == 0 ? 0 : below(large ? 150 : 12));
      p.stageSize[2] = static_cast<std::int16_t>(
          p.stageSize[1] == 0 || below(2) == 0 ? 0 : below(large ? 50 : 8));
      p.totalSize = static_cast<std::int16_t>(p.stageSize[0] + p.stageSize[1] + p.stageSize[2]);
      for (int k = 0; k < 3; ++k) {
        const bool copy = k > 0 && p.stageSize[k] == 0;
        p.lowerK[k] = copy ? p.lowerK[k - 1] : multiplier();
        p.upperK[k] = copy ? p.upperK[k - 1] : multiplier();
      }
      p.replications = static_cast<std::int16_t>(large ? 1 + below(12) : 1 + below(140));
      // Mostly a fresh negative seed; sometimes a cell the dialog would not
      // leave, which must only continue the stream.
      p.seed = static_cast<std::int16_t>(below(6) == 0 ? below(3) : -1 - below(32768));
      if (p.replications % 2 == 1 && p.totalSize % 2 == 1) ++oddOddPasses;

      RunParameters referenceParameters = p;
      const std::string label =
          describe(p) + ", sequence " + std::to_string(sequence) + " pass " + std::to_string(pass);
      const OutcomeTally expected = referencePass(referenceParameters, reference);
      OutcomeTally tally;
      tally[0].varianceAccepts = 99;  // a pass clears what it finds
      Discard progress;
      runReplications(p, referenceTable(), tally, normal, uniform, progress);
      for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
        EXPECT_EQ(tally[row], expected[row]) << label << ", row " << row;
      }
      EXPECT_EQ(p.seed, referenceParameters.seed) << label;
      expectSameState(uniform, normal, reference, label);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(oddOddPasses, 50) << "too few passes held a deviate over";
}

TEST(FastPath, LargestPlanOverSeveralBlocks) {
  // Full 500-observation replications in three stages; 21 of them span
  // several batches of draws and a short last group of replications.
  RunParameters p;
  p.stageSize = {200, 200, 100};
  p.totalSize = 500;
  p.lowerK = {2.5, 2.5, 2.0};
  p.upperK = {2.5, 2.5, 2.0};
  p.replications = 21;
  p.seed = -31000;
  UniformGenerator uniform;
  NormalGenerator normal;
  ReferenceGenerators reference;
  RunParameters referenceParameters = p;
  const OutcomeTally expected = referencePass(referenceParameters, reference);
  OutcomeTally tally;
  Discard progress;
  runReplications(p, referenceTable(), tally, normal, uniform, progress);
  EXPECT_EQ(tally, expected);
  expectSameState(uniform, normal, reference, "largest plan");
}

}  // namespace
}  // namespace yieldsim
