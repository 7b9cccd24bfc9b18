// The two- and three-stage design: the plan of least expected sample size at
// the AQL that meets both risks, one K per stage (lower and upper alike).
//
// How the search works. For given stage sizes the expected sample size at
// the AQL depends on the stage-1 K alone and grows with it, while every K
// that grows lowers the acceptance probability at both rates; so the best K's
// for those sizes are those where both risks bind, Pa(AQL) = 1 - alpha and
// Pa(RQL) = beta, a two-equation root problem solved by a Newton iteration
// with a finite-difference Jacobian kept up to date by Broyden's rule. Sizes
// are searched on a lattice scaled by the single-stage n (threads over the
// stage-1 sizes, each row warm-starting from its neighbour), then refined
// around the best point by a pattern search whose step halves down to one
// observation. Candidates are ranked with the coarse precision of the exact
// engine; the best few are solved again and confirmed at full precision.
//
// A three-stage plan is searched with stages 2 and 3 of one size and the
// stage-2 K halfway between the other two, so that two K's remain for the
// two risks.
#pragma once

#include <optional>

#include "core/executor.h"
#include "plan/plan_design.h"

namespace yieldsim::plan {

struct SearchOptions {
  int stages = 2;  // 2 or 3
};

struct SearchStatistics {
  int cellsSolved = 0;        // stage-size candidates whose K's were solved
  int coarseEvaluations = 0;  // calls of the exact engine at coarse precision
  int fullEvaluations = 0;    // and at full precision
};

// The best plan of exactly options.stages stages, or nothing when the search
// found none that meets both risks. `singleStageN` scales the lattice (the
// single-stage design's n). The candidates are solved as tasks of
// `executor`; the plan found does not depend on how many run at once.
// REQUIRES: risksError(risks) is "", 1 <= singleStageN <= 500.
std::optional<DesignedPlan> designMultiStage(const DesignRisks& risks, int singleStageN,
                                             const SearchOptions& options, core::Executor& executor,
                                             SearchStatistics* statistics = nullptr);

}  // namespace yieldsim::plan
