#include "plot/parallel_oc.h"

namespace yieldsim::plot {

std::vector<exact::OcResult> evaluateAll(const std::vector<OcQuery>& queries,
                                         core::Executor& executor) {
  std::vector<exact::OcResult> results(queries.size());
  // Queries differ in cost by orders of magnitude (one stage or three), so
  // each is a task of its own rather than a share of a fixed split.
  executor.forEach(queries.size(), [&](std::size_t i) {
    const OcQuery& q = queries[i];
    results[i] = exact::exactOc(q.plan, q.test, q.z, q.precision);
  });
  return results;
}

std::vector<exact::OcResult> evaluateSerially(const std::vector<OcQuery>& queries) {
  core::SerialExecutor serial;
  return evaluateAll(queries, serial);
}

}  // namespace yieldsim::plot
