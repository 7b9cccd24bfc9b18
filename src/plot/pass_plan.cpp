/*
 * Turns the passes read from a report into plans for the exact engine, and picks out the limit or
 * simulated figure that belongs to a test and reference row. A plan is normalised before it is
 * checked, and the comparison relies on that form to treat equivalent passes as one map key.
 */
#include "plot/pass_plan.h"

#include <tuple>

#include "common/format.h"
#include "sim/reference_table.h"

namespace yieldsim::plot {

exact::Plan planOf(const PassRecord& pass) {
  exact::Plan plan;
  plan.stageSize = pass.stageSize;
  plan.lowerK = pass.lowerK;
  plan.upperK = pass.upperK;
  // The engine reads no K of an unused stage; a hand-edited report may hold
  // any there.
  for (int k = exact::stagesInPlan(plan); k < 3; ++k) {
    // Ascending order matters, since a stage copies its predecessor: with sizes {15, 0, 0}, stage
    // 2 takes the K of stage 1, and stage 3 then takes the same from stage 2.
    const auto s = static_cast<std::size_t>(k);
    plan.lowerK[s] = plan.lowerK[s - 1];
    plan.upperK[s] = plan.upperK[s - 1];
  }
  return plan;
}

bool PlanOrder::operator()(const exact::Plan& a, const exact::Plan& b) const {
  return std::tie(a.stageSize, a.lowerK, a.upperK) < std::tie(b.stageSize, b.lowerK, b.upperK);
}

PassPlans plansOf(const std::vector<PassRecord>& passes) {
  PassPlans result;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const exact::Plan plan = planOf(passes[i]);
    const std::string error = exact::planError(plan);
    // Plans gathered before the refused pass are dropped, so a caller sees either all plans or
    // none.
    if (!error.empty()) return {{}, formatText("pass %zu: %s", i + 1, error.c_str())};
    result.plans.push_back(plan);
  }
  return result;
}

double referenceLimit(exact::LimitTest test, std::size_t row) {
  const ReferenceRow& reference = referenceTable()[row];
  return test == exact::LimitTest::Variance ? reference.ZV : reference.ZC;
}

double simulatedPercent(const PassRecord& pass, exact::LimitTest test, std::size_t row) {
  const RowOutcome& outcome = pass.rows[row];
  return test == exact::LimitTest::Variance ? outcome.varianceYield : outcome.centeringYield;
}

double simulatedStages(const PassRecord& pass, exact::LimitTest test, std::size_t row) {
  const RowOutcome& outcome = pass.rows[row];
  return test == exact::LimitTest::Variance ? outcome.varianceStages : outcome.centeringStages;
}

}  // namespace yieldsim::plot
