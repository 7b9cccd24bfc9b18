// The whole design of `yieldsim-plan design` as one call: the single stage,
// then two and three stages up to the count asked for, the choice of the
// plan of least expected sample size at the AQL, and with a lot size each
// plan's figures of rectifying inspection. It prints nothing and throws
// nothing: every outcome, errors included, is in the result.
//
// designPlans may be called from several threads at once, each call with its
// own executor or sharing one.
#pragma once

#include <optional>
#include <vector>

#include "core/call_control.h"
#include "core/design_risks.h"
#include "core/design_work.h"
#include "core/executor.h"
#include "core/field_error.h"
#include "core/multi_stage_design.h"
#include "core/oc_table.h"
#include "core/single_stage_design.h"

namespace yieldsim::core {

struct DesignRow {
  int stages = 1;                       // 1, 2 or 3
  std::optional<DesignedPlan> plan;     // nothing when no plan of so many stages was found
  std::optional<DesignRectifying> lot;  // with a lot size only
};

struct DesignOutcome {
  DesignRisks risks;
  SingleStageDesign single;     // the best single-stage plan, also rows.front()
  std::vector<DesignRow> rows;  // one per stage count searched, one stage first
  int lotSize = 0;              // 0 without rectifying figures
  // The row of the plan of least expected sample size at the AQL (the first
  // of them on a tie), always one with a plan.
  std::size_t chosenRow = 0;
  const DesignedPlan& chosen() const { return *rows[chosenRow].plan; }
};

struct DesignRequest {
  DesignRisks risks;
  int stages = 2;   // search one to this many stages, 1..3
  int lotSize = 0;  // 1..MAX_LOT_SIZE for each plan's AOQL and ATI at the AQL; 0 for none
};

struct DesignResult {
  // A request out of range ("aql", "alpha", "rql", "beta", "decimals",
  // "stages" or "lot_size"), or with no field a fault of the core itself;
  // nothing else is set.
  FieldError error;
  bool cancelled = false;  // the caller stopped the call; nothing else is set
  // The rows and the choice; nothing when no plan within the limits meets
  // the risks, and then `shortfall` says how close a single stage comes.
  std::optional<DesignOutcome> outcome;
  SingleStageShortfall shortfall;
  SearchStatistics statistics;  // of the multi-stage searches, summed
};

// The design asked for, its candidates evaluated as tasks of `executor`.
DesignResult designPlans(const DesignRequest& request, Executor& executor,
                         const CallControl& control = {});
// The same, its work solved in batches by `runner` (design_work.h): the same
// result wherever the work is done.
DesignResult designPlans(const DesignRequest& request, DesignWorkRunner& runner,
                         const CallControl& control = {});

}  // namespace yieldsim::core
