// The integrals behind the operating characteristic: the probability that
// stage 1, 2 or 3 is the one that accepts, and the conditional probabilities
// they are built from. Observations are standard normal; a state is the
// cumulative count, mean m and sum of squares S (with r = sqrt(S)).
#pragma once

#include "exact/quadrature.h"
#include "exact/sampling_laws.h"
#include "exact/stage_rule.h"

namespace yieldsim::exact {

// P(stage 1 accepts).
double firstStageAcceptance(const StageRule& first, const QuadratureRule& rule);

// P(stage 1 rejects and stage 2 accepts): with n1 >= 2, an outer integral
// over the stage-1 mean of one over the root of T = S1 + S (the stage-1 and
// the new observations' own sums of squares); with n1 = 1, one over the
// single observation of nextStageAcceptance.
double secondStageAcceptance(const StageRule& first, const StageRule& second,
                             const QuadratureRule& rule);

// P(stages 1 and 2 reject and stage 3 accepts): an outer integral over the
// stage-2 state where it rejects, of firstStageRejectionGiven times
// nextStageAcceptance.
double thirdStageAcceptance(const StageRule& first, const StageRule& second, const StageRule& third,
                            const QuadratureRule& rule);

// P(the next stage accepts | a state of `count` observations with mean m and
// sum of squares S): the next stage draws next.count - count > 0 new ones, of
// mean d; the innermost integral over their sum of squares is a chi-square
// distribution function, leaving one over d.
// `cdf`, when given, is the chi-square law of next.count - count - 1 degrees
// of freedom, tabulated once for many calls; otherwise it is computed.
double nextStageAcceptance(int count, double m, double S, const StageRule& next,
                           const QuadratureRule& rule, const ChiSquareCdfTable* cdf = nullptr);

// The largest S of a state of `count` observations with mean m from which the
// next stage can still accept: negative when none, infinity when unbounded.
double largestPassableSumOfSquares(int count, double m, const StageRule& next);

// P(stage 1 rejects | the stage-2 state m2, r2), with n2 >= 1 observations at
// stage 2. Given the stage-2 state, the stage-1 mean lies at m2 + alpha r2 v
// with v the projection of a uniform point of a sphere, and the stage-1 sum
// of squares is a beta share of what remains, r2^2 (1 - v^2).
// `tail`, when given, is the beta(a, b) upper tail with a = (n1 - 1)/2 and
// b = (n2 - 1)/2, tabulated once for many calls; otherwise it is computed.
double firstStageRejectionGiven(const StageRule& first, int n2, double m2, double r2,
                                const QuadratureRule& rule,
                                const BetaUpperTailTable* tail = nullptr);

}  // namespace yieldsim::exact
