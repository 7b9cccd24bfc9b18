// The design as a sequence of steps, for a caller that solves the design's
// batches of work elsewhere (a page's workers, which share no memory with
// it): each step runs the design again from its request, the batches
// solved so far answered from their results, up to the next batch it wants
// or to its end. The design's logic between the batches is that of every
// design (design.h): the steps end in the very plans the command prints.
//
// A step costs the design's bookkeeping, not its evaluations: those lie in
// the works, but for a few of one stage (the single stage's range of K that
// starts a search with s, and the shortfall of risks no plan meets).
//
// Pure: the same job and results give the same step, from any thread.
#pragma once

#include <optional>
#include <vector>

#include "core/design_request.h"
#include "core/design_work.h"

namespace yieldsim::core {

struct DesignStep {
  // The works wanted next, each to be solved by solveDesignWork and handed
  // back in this order; empty once the design has ended.
  std::vector<DesignWork> batch;
  // Once the design has ended: what runDesign gives, its error and cancel
  // included.
  std::optional<DesignRun> run;
  double progress = 0.0;  // the share of the design done before the batch, in [0, 1]
};

// The step of the design of `job` (REQUIRES: !job.error.failed()) that
// follows the batches answered in `solved`, each batch's results in its
// order. Results that do not fit their batch (too many or too few, or not
// of its works' kinds) end the design with an error without a field.
DesignStep designStep(const DesignJob& job,
                      const std::vector<std::vector<DesignWorkResult>>& solved);

}  // namespace yieldsim::core
