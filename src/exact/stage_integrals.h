// The integrals behind the operating characteristic: the probability that
// stage 1, 2 or 3 is the one that accepts, and the conditional probabilities
// they are built from, as docs/exact_oc.md derives them (the equation
// numbers below are its). Observations are standard normal; a state is the
// cumulative count, mean m and sum of squares S (with r = sqrt(S)); the
// geometry of what each stage accepts is acceptance_geometry.h's.
//
// Every function here is pure (the tables it builds are its own, or the
// caller's and only read): safe to call from several threads at once.
#pragma once

#include <memory>

#include "exact/quadrature.h"
#include "exact/sampling_laws.h"
#include "exact/stage_rule.h"

namespace yieldsim::exact {

// P(stage 1 accepts), eq. (6).
double firstStageAcceptance(const StageRule& first, const QuadratureLevels& levels);

// P(stage 1 rejects and stage 2 accepts): with n1 >= 2, an outer integral
// over the stage-1 mean of one over the root of T = S1 + S (the stage-1 and
// the new observations' own sums of squares), eqs. (15) and (16); with
// n1 = 1, one over the single observation of nextStageAcceptance, eq. (14).
double secondStageAcceptance(const StageRule& first, const StageRule& second,
                             const QuadratureLevels& levels);

// P(stages 1 and 2 reject and stage 3 accepts): an outer integral over the
// stage-2 state where it rejects, of firstStageRejectionGiven times
// nextStageAcceptance, eq. (17).
double thirdStageAcceptance(const StageRule& first, const StageRule& second, const StageRule& third,
                            const QuadratureLevels& levels);

// P(the next stage accepts | a state of `count` observations with mean m and
// sum of squares S), eq. (9): the next stage draws next.count - count > 0 new
// ones, of mean d; the innermost integral over their sum of squares is a
// chi-square distribution function, leaving one over d.
// `cdf`, when given, is the chi-square law of next.count - count - 1 degrees
// of freedom, tabulated once for many calls; otherwise it is computed.
double nextStageAcceptance(int count, double m, double S, const StageRule& next,
                           const QuadratureRule& rule, const ChiSquareCdfTable* cdf = nullptr);

// What firstStageRejectionGiven needs of the law of how a stage-2 state of
// n1 + n2 >= 3 observations splits between stage 1 and stage 2 (eq. (18)),
// computed once for its many calls: given the state, the stage-1 mean lies
// at m2 + alpha r2 v with v = sin(theta) the projection of a uniform point of
// a sphere (theta of density cos^(n1 + n2 - 3) / norm on -pi/2..pi/2), and
// the stage-1 sum of squares is a beta(a, b) share of what remains,
// r2^2 (1 - v^2), with a = (n1 - 1)/2 and b = (n2 - 1)/2. Read-only once
// built: one split may serve several threads.
struct StageOneSplit {
  StageOneSplit(int n1, int n2);
  int n1;
  int n2;
  double alpha;   // sqrt(n2 / (n1 (n1 + n2)))
  double norm;    // B(1/2, (n1 + n2 - 2)/2)
  double reachU;  // tan(theta / 2) beyond which less than 1e-12 of the mass lies
  std::unique_ptr<const BetaUpperTailTable> tail;  // when n1 > 1 and n2 > 1
};

// P(stage 1 rejects | the stage-2 state m2, r2), eq. (19), with split.n1 =
// first.count and split.n2 >= 1 observations at stage 2.
double firstStageRejectionGiven(const StageRule& first, const StageOneSplit& split, double m2,
                                double r2, const QuadratureRule& rule);

}  // namespace yieldsim::exact
