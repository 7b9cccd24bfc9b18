// Plans for the tests of the exact engine, written as their three stage
// sizes and their K's: a lower and an upper K for each stage, or one K for
// both sides of every stage.
#pragma once

#include <array>

#include "exact/plan.h"

namespace yieldsim::exact {

inline Plan makePlan(std::array<int, 3> n, std::array<double, 3> kl, std::array<double, 3> ku) {
  Plan plan;
  plan.stageSize = n;
  plan.lowerK = kl;
  plan.upperK = ku;
  return plan;
}

inline Plan makePlan(std::array<int, 3> n, double k) {
  return makePlan(n, {k, k, k}, {k, k, k});
}

}  // namespace yieldsim::exact
