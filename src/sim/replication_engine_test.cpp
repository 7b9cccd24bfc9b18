#include "sim/replication_engine.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace yieldsim {
namespace {

using testing::RecordingProgress;

RunParameters plan(std::int16_t n1, std::int16_t n2, std::int16_t n3, double k1, double k23,
                   std::int16_t replications, std::int16_t seed) {
  RunParameters p;
  p.stageSize = {n1, n2, n3};
  p.totalSize = static_cast<std::int16_t>(n1 + n2 + n3);
  p.lowerK = {k1, k23, k23};
  p.upperK = {k1, k23, k23};
  p.replications = replications;
  p.seed = seed;
  return p;
}

struct Pass {
  UniformGenerator uniform;
  NormalGenerator normal;
  OutcomeTally tally;
  RecordingProgress progress;
  void run(RunParameters& p) {
    runReplications(p, referenceTable(), tally, normal, uniform, progress);
  }
};

TEST(RunReplications, ReproducesTheReferenceTwoStagePass) {
  // Sizes 10, 10, 0; K 2.5 then 2.0; 1000 replications; seed -4242. These
  // are the counts this engine gives, checked against the rounded figures
  // the reference report of this pass prints: V-yields 100.00, 100.00,
  // 96.00, 89.30, 34.60, 10.10; C-yields 100.00, 99.90, 94.60, 84.80, 25.00,
  // 5.10; average stages (V, C) 1.00 1.00, 1.11 1.11, 1.40 1.38, 1.53 1.54,
  // 1.88 1.90, 1.96 1.97.
  RunParameters p = plan(10, 10, 0, 2.5, 2.0, 1000, -4242);
  Pass pass;
  pass.run(p);
  const OutcomeTally expected = {{
      {1000, 1000, 1003, 1003},
      {1000, 999, 1114, 1106},
      {960, 946, 1399, 1379},
      {893, 848, 1527, 1536},
      {346, 250, 1881, 1898},
      {101, 51, 1962, 1969},
  }};
  for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
    EXPECT_EQ(pass.tally[row], expected[row]) << "row " << row;
  }
  EXPECT_EQ(p.seed, 1) << "the first draw reseeds and leaves 1 in the cell";
}

TEST(RunReplications, ASingleObservationIsJudgedAtItsOwnValue) {
  RunParameters p = plan(1, 0, 0, 3.0, 3.0, 2000, -17);
  Pass pass;
  pass.run(p);

  // The same stream drawn by hand: a zero-width interval at each observation.
  UniformGenerator uniform;
  NormalGenerator normal;
  std::int16_t cell = -17;
  OutcomeTally expected{};
  for (int r = 0; r < 2000; ++r) {
    const double x = nextNormal(normal, uniform, cell);
    for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
      const ReferenceRow& ref = referenceTable()[row];
      if (-ref.ZV <= x && x <= ref.ZV) ++expected[row].varianceAccepts;
      if (x <= ref.ZC) ++expected[row].centeringAccepts;
      ++expected[row].varianceStageSum;
      ++expected[row].centeringStageSum;
    }
  }
  EXPECT_EQ(pass.tally, expected);
}

TEST(RunReplications, HoldsStageSumsBeyondSixteenBits) {
  // Very wide intervals on few observations mostly reject at every stage, and
  // such a replication counts all three stages of the plan: the stage sums of
  // 25,000 replications then go far beyond 32767.
  RunParameters p = plan(2, 1, 1, 10.0, 10.0, 25000, -3);
  Pass pass;
  pass.run(p);
  for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
    const OutcomeEntry& e = pass.tally[row];
    EXPECT_GT(e.varianceStageSum, 32767) << row;
    EXPECT_LE(e.varianceStageSum, 75000) << row;
    // A replication accepted at stage 1 counts 1 and one accepted at stage 2
    // counts 2, so each acceptance saves at least one stage of the three.
    EXPECT_LE(e.varianceStageSum, 75000 - e.varianceAccepts) << row;
    EXPECT_LE(e.centeringStageSum, 75000 - e.centeringAccepts) << row;
  }
}

TEST(RunReplications, OneStagePlansUseOneStageAndTwoStagePlansAtMostTwo) {
  RunParameters single = plan(15, 0, 0, 3.0, 3.0, 500, -8);
  Pass first;
  first.run(single);
  RunParameters twoStage = plan(5, 5, 0, 2.0, 2.0, 500, -8);
  Pass second;
  second.run(twoStage);
  for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
    EXPECT_EQ(first.tally[row].varianceStageSum, 500);
    EXPECT_EQ(first.tally[row].centeringStageSum, 500);
    const OutcomeEntry& e = second.tally[row];
    // Rejected everywhere counts 2; accepted at 1 counts 1; accepted at 2 counts 2.
    EXPECT_GE(e.varianceStageSum, 500);
    EXPECT_LE(e.varianceStageSum, 1000);
  }
  EXPECT_GT(second.tally[5].varianceStageSum, 500) << "the worst rate needs stage 2 sometimes";
}

TEST(RunReplications, ReportsEveryTenthReplication) {
  RunParameters p = plan(3, 0, 0, 3.0, 3.0, 105, -1);
  Pass pass;
  pass.run(p);
  const std::vector<int> expected = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  EXPECT_EQ(pass.progress.counts, expected);
}

TEST(RunReplications, SameSeedRepeatsAPassUnlessADeviateWasHeldOver) {
  // 100 replications of 4 observations: an even number of deviates in all.
  Pass even;
  RunParameters p = plan(4, 0, 0, 3.0, 3.0, 100, -5);
  even.run(p);
  const OutcomeTally firstTally = even.tally;
  EXPECT_FALSE(even.normal.hasCached);
  p.seed = -5;
  even.run(p);
  EXPECT_EQ(even.tally, firstTally);

  // 101 replications of 1 observation: odd, so the next pass starts with the
  // held deviate and then the fresh stream, shifted by one observation.
  Pass odd;
  RunParameters q = plan(1, 0, 0, 3.0, 3.0, 101, -5);
  odd.run(q);
  ASSERT_TRUE(odd.normal.hasCached);
  const double held = odd.normal.cachedValue;

  UniformGenerator uniform;
  NormalGenerator normal;
  std::int16_t cell = -5;
  OutcomeTally expected{};
  for (int r = 0; r < 101; ++r) {
    const double x = r == 0 ? held : nextNormal(normal, uniform, cell);
    for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
      if (x <= referenceTable()[row].ZC) ++expected[row].centeringAccepts;
    }
  }
  q.seed = -5;
  odd.run(q);
  for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
    EXPECT_EQ(odd.tally[row].centeringAccepts, expected[row].centeringAccepts) << row;
  }
}

TEST(RunReplications, FillsTheWholeSampleBuffer) {
  RunParameters p = plan(200, 200, 100, 3.0, 3.0, 100, -2);
  Pass pass;
  pass.run(p);
  EXPECT_EQ(pass.tally[0].varianceAccepts, 100) << "K = 3 on 200+ observations fits at p = 3.4e-6";
  for (std::size_t row = 0; row < REFERENCE_ROWS; ++row) {
    EXPECT_GE(pass.tally[row].varianceStageSum, 100);
    EXPECT_LE(pass.tally[row].varianceStageSum, 300);
  }
}

}  // namespace
}  // namespace yieldsim
