/*
 * Builds the acceptance rule of one stage and gives the range and kinks of the means it accepts.
 */
#include "exact/stage_rule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace yieldsim::exact {

double StageRule::lowestMean() const {
  return test == LimitTest::Centering ? -std::numeric_limits<double>::infinity() : -z;
}

double StageRule::highestMean() const {
  return z;
}

double StageRule::apexMean() const {
  if (test == LimitTest::Centering) return z;
  // Solves (z - m) / upperK = (m + z) / lowerK: z = 3, lowerK = 2, upperK = 1 give m = 1, where
  // both are 2.
  return z * (lowerK - upperK) / (lowerK + upperK);
}

std::vector<double> StageRule::meanBreakpoints() const {
  if (test == LimitTest::Centering) return {z};
  return {-z, apexMean(), z};
}

StageRule stageRule(const Plan& plan, int stage, LimitTest test, double z) {
  StageRule rule;
  rule.test = test;
  rule.z = z;
  rule.lowerK = plan.lowerK[stage - 1];
  rule.upperK = plan.upperK[stage - 1];
  rule.count = cumulativeSize(plan, stage);
  return rule;
}

}  // namespace yieldsim::exact
