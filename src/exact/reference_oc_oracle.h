// The oracle: a second, slow computation of the exact operating
// characteristic, against which the tests and the accuracy tools (tools/)
// check the engine. It shares no code with the engine's integrals (only the
// Plan and the OcFigures it fills) and decomposes every stage differently:
//
// - Stage 1 integrates over the chi variable sqrt(S) with a normal
//   probability of the accepted means inside (the engine integrates over the
//   mean, with a chi-square distribution function inside).
// - Stage 2 integrates over the stage-2 state (m2, sqrt(S2)) where stage 2
//   accepts, weighted by P(stage 1 rejects | m2, S2). That factor is an
//   integral over the angle phi that splits sqrt(S2) into the stage-1 root
//   sum of squares sqrt(S2) sin(phi) and the rest, with the law of the
//   between-stage mean difference (an incomplete beta function) inside.
// - Stage 3 is P(stage 1 rejects and stage 3 accepts) minus P(stage 1
//   rejects and stages 2 and 3 accept): the first an integral over the
//   stage-3 state as for stage 2 (the stage-2 and stage-3 observations
//   pooled), the second one over the stage-2 state where stage 2 accepts.
//   P(stage 3 accepts | m2, S2) integrates over the root sum of squares of
//   the new observations, with the normal probability of the interval of
//   new means that pass inside; that interval is found numerically.
//
// Every integral is cut at the kinks of its integrand and taken piece by
// piece with Boost's Gauss-Legendre rules, on pieces mapped as the engine
// maps its own (docs/exact_oc.md, eq. (25)).
#pragma once

#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::exact::reference {

// How hard the oracle works: Normal for the tests' checks, Tight (30 nodes
// in place of 20 per piece, pieces half as wide; three to twenty times the
// cost, minutes for a large three-stage plan) for the accuracy tools and to
// confirm that Normal has converged.
enum class Effort { Normal, Tight };

// The figures of exactOc by the second method. REQUIRES: planError(plan) is
// empty, z finite, z > 0 for the variance test.
//
// Safe to call from several threads at once: it keeps no state between
// calls (Boost's node tables are function-local statics, initialised once
// under the language's guarantee).
OcFigures referenceOc(const Plan& plan, LimitTest test, double z, Effort effort = Effort::Normal);

}  // namespace yieldsim::exact::reference
