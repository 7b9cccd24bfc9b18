// Plans for the tests of the exact engine, written as their three stage
// sizes and their lower and upper K's.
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

}  // namespace yieldsim::exact
