// Many evaluations of the exact operating characteristic at once, spread over
// the machine's cores. Each evaluation is independent and the engine keeps no
// shared state, so a picture's curves and a table's rows are computed by a
// few worker threads that take the next query as they finish one.
#pragma once

#include <vector>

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
// one by one (errors included). Uses at most one thread per core.
std::vector<exact::OcResult> evaluateAll(const std::vector<OcQuery>& queries);

}  // namespace yieldsim::plot
