/*
 * Checks a plan's sizes and multipliers and counts its stages and observations; the two counting
 * functions take the sizes as given, so planError has to pass first.
 */
#include "exact/plan.h"

#include <cmath>
#include <string>

namespace yieldsim::exact {

int stagesInPlan(const Plan& plan) {
  // Stage 3 is not looked at here: sizes 5/0/5 count as one stage, and planError rejects them.
  if (plan.stageSize[1] <= 0) return 1;
  return plan.stageSize[2] <= 0 ? 2 : 3;
}

int cumulativeSize(const Plan& plan, int stage) {
  int total = 0;
  for (int k = 0; k < stage && k < 3; ++k) total += plan.stageSize[k];
  return total;
}

std::string planError(const Plan& plan) {
  const auto& n = plan.stageSize;
  if (n[0] < 1) return "the stage 1 sample size must be at least 1";
  if (n[1] < 0 || n[2] < 0) return "a stage sample size must not be negative";
  if (n[1] == 0 && n[2] > 0) return "a third stage needs a second stage";
  // Each size is bounded before the sum, which could otherwise overflow int, as with
  // 2147483647/2147483647/2.
  if (n[0] > MAX_TOTAL_SIZE || n[1] > MAX_TOTAL_SIZE || n[2] > MAX_TOTAL_SIZE ||
      n[0] + n[1] + n[2] > MAX_TOTAL_SIZE) {
    return "the total sample size must not exceed " + std::to_string(MAX_TOTAL_SIZE);
  }
  for (int k = 0; k < stagesInPlan(plan); ++k) {
    for (double K : {plan.lowerK[k], plan.upperK[k]}) {
      // Written so that a NaN fails too.
      if (!(K >= MIN_K && K <= MAX_K)) {
        return "the stage " + std::to_string(k + 1) + " K multipliers must lie within 1.0 to 10.0";
      }
    }
  }
  return "";
}

}  // namespace yieldsim::exact
