// Many evaluations of the exact operating characteristic at once. Each
// evaluation is independent and the engine keeps no shared state, so a
// picture's curves and a table's rows are tasks of the executor the command
// hands down, handed out one at a time as the workers finish one.
#pragma once

#include <vector>

#include "core/executor.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::plot {

// One evaluation: exactOc(plan, test, z, precision).
struct OcQuery {
  exact::Plan plan;
  exact::LimitTest test = exact::LimitTest::Variance;
  double z = 0.0;
  exact::OcPrecision precision = exact::OcPrecision::Full;
};

// The results of `queries`, in their order, exactly as exactOc gives them
// one by one (errors included), each query a task of `executor`.
std::vector<exact::OcResult> evaluateAll(const std::vector<OcQuery>& queries,
                                         core::Executor& executor);

// The same on the calling thread alone.
std::vector<exact::OcResult> evaluateSerially(const std::vector<OcQuery>& queries);

}  // namespace yieldsim::plot
