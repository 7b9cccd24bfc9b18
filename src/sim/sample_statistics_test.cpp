#include "sim/sample_statistics.h"

#include <gtest/gtest.h>

namespace yieldsim {
namespace {

TEST(SampleMeanAndVariance, OneObservationHasZeroVariance) {
  const double samples[] = {1.25, 99.0};
  const MeanAndVariance s = sampleMeanAndVariance(samples, 1);
  EXPECT_EQ(s.mean, 1.25);
  EXPECT_EQ(s.variance, 0.0);
}

TEST(SampleMeanAndVariance, KnownValuesWithTheNMinusOneDivisor) {
  const double samples[] = {2, 4, 4, 4, 5, 5, 7, 9};
  const MeanAndVariance s = sampleMeanAndVariance(samples, 8);
  EXPECT_EQ(s.mean, 5.0);
  EXPECT_EQ(s.variance, 32.0 / 7.0);
  const MeanAndVariance firstTwo = sampleMeanAndVariance(samples, 2);
  EXPECT_EQ(firstTwo.mean, 3.0);
  EXPECT_EQ(firstTwo.variance, 2.0);
}

TEST(SampleMeanAndVariance, SumsInIndexOrderFromTheFirstObservation) {
  // In index order 1e16 + 1 + 1 loses both ones; any other grouping keeps them.
  const double samples[] = {1e16, 1.0, 1.0, -1e16};
  const MeanAndVariance s = sampleMeanAndVariance(samples, 4);
  EXPECT_EQ(s.mean, 0.0);
  // Two passes: the squares are taken about the mean, not from running sums.
  const double shifted[] = {1e9 + 1, 1e9 + 2, 1e9 + 3};
  EXPECT_EQ(sampleMeanAndVariance(shifted, 3).variance, 1.0);
}

}  // namespace
}  // namespace yieldsim
