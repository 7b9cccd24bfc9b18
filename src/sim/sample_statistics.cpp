#include "sim/sample_statistics.h"

namespace yieldsim {

MeanAndVariance sampleMeanAndVariance(const double* samples, std::int16_t n) {
  MeanAndVariance result{samples[0], 0.0};
  if (n < 2) return result;
  double sum = samples[0];
  for (int i = 1; i < n; ++i) sum += samples[i];
  result.mean = sum / n;
  double squares = 0.0;
  for (int i = 0; i < n; ++i) {
    const double deviation = samples[i] - result.mean;
    squares += deviation * deviation;
  }
  result.variance = squares / (n - 1.0);
  return result;
}

}  // namespace yieldsim
