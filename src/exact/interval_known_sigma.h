// The exact operating characteristic with the known process standard
// deviation for stages that accept when their cumulative mean lies in an
// interval, any interval: the k-method for limits placed anywhere about the
// process mean, and the M-method, whose estimates with the known sigma depend
// on the mean alone. Observations N(0, 1), sigma = 1; the method is
// known_sigma.h's (docs/exact_oc.md, eqs. (26), (27)): stage 1 a normal
// probability, stages 2 and 3 one integral over the stage-2 mean each, held
// to 1e-12.
//
// Pure functions: safe to call from several threads at once.
#pragma once

#include <array>

#include "exact/accepted_means.h"
#include "exact/m_method_rule.h"
#include "exact/operating_characteristic.h"

namespace yieldsim::exact {

// The k-method's stage: mean - lowerK >= lower and mean + upperK <= upper
// (lower may be minus infinity, upper plus infinity).
AcceptedMeans kMethodMeans(double lower, double upper, double lowerK, double upperK);

// The M-method's stage of N = count observations with the known sigma: the
// means where the estimates (fraction_estimate.h) meet `limits`
// (fractionLimitsError ""), for limits lower < upper (either may be
// infinite, not both). With two limits the sum of the estimates is convex in
// the mean and even about the limits' middle, so that the means it accepts
// are an interval about the middle, whose ends are found by root finding.
AcceptedMeans mMethodMeans(int count, double lower, double upper,
                           const StageFractionLimits& limits);

// The operating characteristic of stages of sizes stageSize (a Plan's: the
// first at least 1, the others 0 or more, the third only after a second)
// accepting the means given. REQUIRES: planError of those sizes "".
OcFigures intervalOcKnownSigma(const std::array<int, 3>& stageSize,
                               const std::array<AcceptedMeans, 3>& accepted);

}  // namespace yieldsim::exact
