// The engine's batched, lane-parallel pass against the plain pass, which
// draws one deviate at a time, forms every stage's mean and variance afresh
// and judges each row stage by stage. Over random plans, seeds and
// replication counts both must give the same tallies and progress and leave
// the same generator state, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/plain_pass.h"
#include "sim/replication_engine.h"
#include "test_support.h"

namespace yieldsim {
namespace {

using testing::RecordingProgress;

// One pair of generators with the tally and progress of the latest pass.
struct PassRun {
  UniformGenerator uniform;
  NormalGenerator normal;
  OutcomeTally tally;
  RecordingProgress progress;
};

std::string describe(const RunParameters& p) {
  std::ostringstream s;
  s << "sizes " << p.stageSize[0] << "/" << p.stageSize[1] << "/" << p.stageSize[2] << " K "
    << p.lowerK[0] << "," << p.upperK[0] << " " << p.lowerK[1] << "," << p.upperK[1] << " "
    << p.lowerK[2] << "," << p.upperK[2] << " replications " << p.replications << " seed "
    << p.seed;
  return s.str();
}

// Runs the pass both ways, each on its own generators and its own copy of
// the parameters, and expects the same outcome and state.
void expectSamePass(const RunParameters& parameters, PassRun& fast, PassRun& plain,
                    const std::string& label) {
  RunParameters fastParameters = parameters;
  RunParameters plainParameters = parameters;
  fast.tally[0].varianceAccepts = 99;  // a pass clears what it finds
  fast.progress.counts.clear();
  plain.progress.counts.clear();
  runReplications(fastParameters, referenceTable(), fast.tally, fast.normal, fast.uniform,
                  fast.progress);
  runPlainPass(plainParameters, referenceTable(), plain.tally, plain.normal, plain.uniform,
               plain.progress);
  for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
    EXPECT_EQ(fast.tally[row], plain.tally[row]) << label << ", row " << row;
  }
  EXPECT_EQ(fast.progress.counts, plain.progress.counts) << label;
  EXPECT_EQ(fastParameters.seed, plainParameters.seed) << label;
  EXPECT_EQ(fast.uniform.s1, plain.uniform.s1) << label;
  EXPECT_EQ(fast.uniform.s2, plain.uniform.s2) << label;
  EXPECT_EQ(fast.uniform.initialised, plain.uniform.initialised) << label;
  EXPECT_EQ(fast.normal.hasCached, plain.normal.hasCached) << label;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.normal.cachedValue),
            std::bit_cast<std::uint64_t>(plain.normal.cachedValue))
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
    PassRun fast;
    PassRun plain;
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

      expectSamePass(
          p, fast, plain,
          describe(p) + ", sequence " + std::to_string(sequence) + " pass " + std::to_string(pass));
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
  PassRun fast;
  PassRun plain;
  expectSamePass(p, fast, plain, "largest plan");
}

}  // namespace
}  // namespace yieldsim
