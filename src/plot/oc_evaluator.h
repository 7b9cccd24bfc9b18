// Who evaluates a picture's or a table's queries of the exact engine: the
// command hands down an evaluator on its thread pool to the code that asks,
// and tests hand down a stand-in that counts the queries and answers at once.
#pragma once

#include <functional>
#include <vector>

#include "core/executor.h"
#include "exact/operating_characteristic.h"
#include "plot/parallel_oc.h"

namespace yieldsim::plot {

// The results of the queries, in their order, as evaluateAll gives them.
using OcEvaluator = std::function<std::vector<exact::OcResult>(const std::vector<OcQuery>&)>;

// An evaluator whose queries are tasks of `executor`, which must outlive it.
inline OcEvaluator evaluatorOn(core::Executor& executor) {
  return
      [&executor](const std::vector<OcQuery>& queries) { return evaluateAll(queries, executor); };
}

}  // namespace yieldsim::plot
