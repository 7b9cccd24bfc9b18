/*
 * Checks the acceptance rules at their edges: both tests with interval ends exactly on a limit and
 * one representable double beyond it, for every reference row, and the stage count for plans of
 * one, two and three stages. The functions are called directly, without a pass or draws.
 */
#include "sim/acceptance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/reference_table.h"

namespace yieldsim {
namespace {

TEST(Acceptance, BothTestsAcceptOnEqualityAndRejectOnTheSmallestExcess) {
  for (const ReferenceRow& row : referenceTable()) {
    const double zv = row.ZV;
    const double zc = row.ZC;
    const double aboveZv = std::nextafter(zv, 10.0);
    // Adding zv to this value gives a tiny negative number and not zero, since the difference of
    // two doubles this close is exact; -10.0 only sets the direction.
    const double belowMinusZv = std::nextafter(-zv, -10.0);
    const struct {
      const char* what;
      double lower, upper;
      bool variance;
    } varianceCases[] = {
        {"upper end at +ZV", 0.0, zv, true},
        {"lower end at -ZV", -zv, 0.0, true},
        {"both ends on the limits", -zv, zv, true},
        {"upper end just above +ZV", 0.0, aboveZv, false},
        {"lower end just below -ZV", belowMinusZv, 0.0, false},
        {"a zero-width interval at +ZV", zv, zv, true},
    };
    for (const auto& c : varianceCases) {
      EXPECT_EQ(varianceAccepts(c.lower, c.upper, zv), c.variance) << c.what << ", ZV " << zv;
    }
    EXPECT_TRUE(centeringAccepts(zc, zc)) << "upper end at ZC " << zc;
    EXPECT_FALSE(centeringAccepts(std::nextafter(zc, 10.0), zc)) << "just above ZC " << zc;
  }
  // The centering test looks at the upper end alone: a lower end far below
  // -ZV does not reject there, while the variance test rejects it.
  EXPECT_TRUE(centeringAccepts(1.0, 1.281));
  EXPECT_FALSE(varianceAccepts(-9.0, 1.0, 1.645));
}

TEST(Acceptance, StagesUsedCountsUpToTheAcceptingStageWithinThePlan) {
  const struct {
    std::int16_t n1, n2, n3;
    // Indexed by acceptedAt. The plan 10/10/0 gives 2 for 0, because its second stage is its last,
    // and 2 for 3 as well.
    int byAcceptedAt[STAGES + 1];  // accepted nowhere, at stage 1, 2, 3
  } cases[] = {
      {15, 0, 0, {1, 1, 1, 1}},
      {10, 10, 0, {2, 1, 2, 2}},
      {8, 8, 8, {3, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    RunParameters plan;
    plan.stageSize = {c.n1, c.n2, c.n3};
    for (int acceptedAt = 0; acceptedAt <= STAGES; ++acceptedAt) {
      EXPECT_EQ(stagesUsed(plan, acceptedAt), c.byAcceptedAt[acceptedAt])
          << "sizes " << c.n1 << "/" << c.n2 << "/" << c.n3 << ", accepted at " << acceptedAt;
    }
  }
}

}  // namespace
}  // namespace yieldsim
