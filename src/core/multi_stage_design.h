// The two- and three-stage design: the plan of least expected sample size at
// the AQL that meets both risks, one K per stage (lower and upper alike), each
// K of the precision the risks ask for.
//
// The search space. Two stages: any sizes n1, n2 and K's a (stage 1) and b
// (stage 2). Three stages: stages 2 and 3 of one size m, the stage-1 K a, the
// stage-3 K b and the stage-2 K halfway between them (rounded to the
// precision), so that two K's remain, as for two stages.
//
// For given sizes. Every K that grows lowers the acceptance probability at
// both rates, and the expected sample size at the AQL grows with a and does
// not fall with b. So for a given a the best b is the least one that meets
// the RQL risk, b_R(a), and a is feasible when (a, b_R(a)) also meets the AQL
// risk. What remains is a search over a alone: for two stages, where the
// expected sample size depends on a alone, the least feasible a; for three,
// the a of least expected sample size along b_R. The feasible a need not be
// an interval, and either risk may be slack at the best point (a stage whose
// K leaves it no chance to accept at the RQL, say), so the range of a is
// scanned from its least value up before it is refined.
//
// Over the sizes. With the known sigma, whose engine is cheap, every n1 below
// the single-stage n and every later size up to twice it is searched so
// (when that is not too many); otherwise a lattice scaled by the single-stage
// n, refined around the best point by a pattern search whose step halves
// down to one observation. With s, whose engine is dear, the candidates are
// ranked by the point where both risks bind (Newton's iteration, a few
// evaluations at the coarse precision), and only the best two are searched
// over a as above. The best few are then solved on the K's of the precision
// at full precision and confirmed.
//
// designMultiStage keeps no state between calls and may be called from
// several threads at once; within a call its tasks share only what it guards.
#pragma once

#include <optional>

#include "core/call_control.h"
#include "core/design_risks.h"
#include "core/executor.h"

namespace yieldsim::core {

struct SearchOptions {
  int stages = 2;  // 2 or 3
  // When given, checked before every evaluation (a cancel ends the search
  // with CallTracker::Cancelled) and told the progress, the search's share
  // of the whole call running from progressFrom to progressTo.
  CallTracker* tracker = nullptr;
  double progressFrom = 0.0;
  double progressTo = 1.0;
};

struct SearchStatistics {
  int cellsSolved = 0;        // stage-size candidates whose K's were searched
  int coarseEvaluations = 0;  // calls of the exact engine at coarse precision
  int fullEvaluations = 0;    // and at full precision
};

// The best plan of exactly options.stages stages, or nothing when the search
// found none that meets both risks. `singleStageN` scales the search (the
// single-stage design's n, or 500 when there is none). The candidates are
// solved as tasks of `executor`; the plan found does not depend on how many
// run at once. REQUIRES: !risksError(risks).failed(), 1 <= singleStageN <= 500.
std::optional<DesignedPlan> designMultiStage(const DesignRisks& risks, int singleStageN,
                                             const SearchOptions& options, core::Executor& executor,
                                             SearchStatistics* statistics = nullptr);

}  // namespace yieldsim::core
