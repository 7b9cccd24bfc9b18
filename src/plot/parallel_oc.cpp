#include "plot/parallel_oc.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace yieldsim::plot {

std::vector<exact::OcResult> evaluateAll(const std::vector<OcQuery>& queries) {
  std::vector<exact::OcResult> results(queries.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < queries.size(); i = next++) {
      const OcQuery& q = queries[i];
      results[i] = exact::exactOc(q.plan, q.test, q.z, q.precision);
    }
  };
  // Queries differ in cost by orders of magnitude (one stage or three), so
  // they are handed out one at a time rather than in fixed shares.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min(cores, queries.size()) - (queries.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    // Without a thread to spare the work is done by fewer, at worst by this one.
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  // Joined before the results leave, which a moved return would otherwise race.
  for (std::thread& thread : threads) thread.join();
  return results;
}

}  // namespace yieldsim::plot
