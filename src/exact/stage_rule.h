// What one stage accepts, in the sufficient statistics of all observations
// drawn up to it: the cumulative mean m and the sum of squared deviations
// from it, S = (N - 1) s^2.
//
// The stage accepts when s <= spread(m), the largest s that keeps the
// interval m - lowerK*s .. m + upperK*s within the limits (docs/exact_oc.md,
// eqs. (1)-(4)). For the variance test spread is the smaller of two lines,
// so the accepted region of (m, s) is a triangle with its apex at
// apexMean(); for the centering test it is the wedge below one line.
//
// A StageRule is a plain value: its members may be called from several
// threads at once.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "exact/operating_characteristic.h"

namespace yieldsim::exact {

struct StageRule {
  LimitTest test = LimitTest::Variance;
  double z = 0.0;       // the limit: +-z for the variance test, z for the centering test
  double lowerK = 1.0;  // ignored by the centering test
  double upperK = 1.0;
  int count = 1;  // cumulative number of observations, N >= 1

  // The largest s accepted at mean m; negative where no s is.
  double spread(double m) const;
  // The largest S accepted at mean m, (N - 1) spread(m)^2; negative where no
  // S is. With N = 1, S is always 0 and the bound is 0 wherever m is accepted.
  double sumOfSquaresBound(double m) const;
  // The largest sqrt(S) accepted, sqrt(N - 1) spread(m); negative where none.
  double rootBound(double m) const;

  // The means at which some s is accepted: -z..z, or below z for the
  // centering test (lowestMean() is then minus infinity).
  double lowestMean() const;
  double highestMean() const;
  // The mean at which the two lines of the variance test meet (the kink of
  // spread); the centering test has none and returns highestMean().
  double apexMean() const;

  // The means at which spread has a kink or crosses zero, in any order.
  std::vector<double> meanBreakpoints() const;
};

// Inline: the inner integrals ask them at every node.
inline double StageRule::spread(double m) const {
  const double belowUpper = (z - m) / upperK;
  if (test == LimitTest::Centering) return belowUpper;
  return std::min(belowUpper, (m + z) / lowerK);
}

inline double StageRule::sumOfSquaresBound(double m) const {
  const double s = spread(m);
  if (s < 0.0) return -1.0;
  return (count - 1) * (s * s);
}

inline double StageRule::rootBound(double m) const {
  const double s = spread(m);
  if (s < 0.0) return -1.0;
  return std::sqrt(static_cast<double>(count - 1)) * s;
}

// The rule of stage `stage` (1..3) of `plan` under `test` and limit `z`.
StageRule stageRule(const Plan& plan, int stage, LimitTest test, double z);

}  // namespace yieldsim::exact
