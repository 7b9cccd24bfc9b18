// The sample mean and variance of the first n observations of a replication.
//
// This is the definition of a stage's statistics; the engine computes the same
// doubles for several replications side by side, and its tests hold it to
// this function.
#pragma once

#include <cstdint>

namespace yieldsim {

struct MeanAndVariance {
  double mean;
  double variance;
};

// Two passes in index order: the sum from samples[0] to samples[n-1], then the
// squared deviations from the mean, divided by n - 1. Fewer than two
// observations give samples[0] and variance 0.
// REQUIRES: n >= 1 and samples holds at least n values.
MeanAndVariance sampleMeanAndVariance(const double* samples, std::int16_t n);

}  // namespace yieldsim
