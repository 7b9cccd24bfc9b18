// The two- and three-stage design: the plan of least expected sample size at
// the AQL that meets both risks, each stage of its own size and its own K
// (lower and upper alike), each K of the precision the risks ask for.
//
// The search of one cell, its sizes fixed, is multi_stage_design_cell.h's:
// the last stage's K the least that meets the RQL risk, the stage-1 K
// scanned and refined, with three stages the stage-2 K halfway between the
// others plus an offset that is searched along the plans where both risks
// bind.
//
// Over the sizes. With the known sigma, whose engine is cheap: for two
// stages every n1 below the single-stage n and every n2 up to twice it (when
// that is not too many); for three stages every cell whose lower bound on
// the expected sample size (from what stage 1, and stages 1 and 2, must leave
// to the later stages at the AQL when they alone meet the RQL risk) lies
// below the single stage's n, least bound first, in batches of a fixed size,
// each from the best point so far, until the bound reaches the best found.
// Otherwise a lattice scaled by the single-stage n, refined around the best
// point by a pattern search whose step halves down to one observation. With
// s, whose engine is dear, the candidates are ranked by the point where both
// risks bind (Newton's iteration at the coarse precision), the three-stage
// pattern search moves one size or exchanges two, and takes at most 24
// moves. The best few are then solved on the K's of the precision at full
// precision and confirmed.
//
// On a grid of K of one decimal or none the step of K moves Pa by far more
// than the risks allow, and the best cell for continuous K's is no guide: the
// sizes are searched again for the K's of the grid either side of the best
// point's at every stage but the last.
//
// designMultiStage keeps no state between calls and may be called from
// several threads at once; within a call each phase hands a batch of works
// (design_work.h), pure functions of the risks and what they name, to a
// runner, and gathers their results before the next phase.
#pragma once

#include <optional>

#include "core/call_control.h"
#include "core/design_risks.h"
#include "core/design_work.h"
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
// found none that meets both risks (with the known sigma and three stages,
// none better than the single stage's n). `singleStageN` scales the search (the
// single-stage design's n, or 500 when there is none). The candidates are
// solved in batches of work by `runner`; the plan found does not depend on
// where or how many at once. REQUIRES: !risksError(risks).failed(),
// 1 <= singleStageN <= 500.
std::optional<DesignedPlan> designMultiStage(const DesignRisks& risks, int singleStageN,
                                             const SearchOptions& options, DesignWorkRunner& runner,
                                             SearchStatistics* statistics = nullptr);
// The same, each work a task of `executor`.
std::optional<DesignedPlan> designMultiStage(const DesignRisks& risks, int singleStageN,
                                             const SearchOptions& options, core::Executor& executor,
                                             SearchStatistics* statistics = nullptr);

}  // namespace yieldsim::core
