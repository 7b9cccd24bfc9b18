// The single-stage design: the smallest sample size n, and the K that gives
// exactly 1 - alpha at the AQL, such that the plan also meets the RQL risk.
//
// For a given n the acceptance probability falls as K grows, so the K's
// meeting the AQL risk are those up to the root of Pa(AQL) = 1 - alpha and
// the K's meeting the RQL risk those from the root of Pa(RQL) = beta; n is
// feasible when the second root lies below the first (both within the K
// limits). Feasibility grows with n, so the smallest n is found by bisection.
// With the known sigma the roots come from the known-sigma engine in the same
// way; the normal closed form of n only starts the bisection.
#pragma once

#include <optional>

#include "plan/plan_design.h"

namespace yieldsim::plan {

struct SingleStageDesign {
  DesignedPlan design;   // n and the K giving 1 - alpha at the AQL (or 10.0 if that is more)
  double lowestK = 0.0;  // the range of K (n fixed) that meets both risks
  double highestK = 0.0;
};

struct KRange {
  double lowest;   // where Pa(RQL) = beta, or 1.0
  double highest;  // where Pa(AQL) = 1 - alpha, or 10.0
};

// The range of K meeting both risks with n observations, or nothing when no K
// within the limits does. REQUIRES: 1 <= n <= 500, risksError(risks) is "".
std::optional<KRange> singleStageKRange(int n, const DesignRisks& risks);

// The single-stage design, or nothing when no n up to 500 meets both risks.
// REQUIRES: risksError(risks) is "".
std::optional<SingleStageDesign> designSingleStage(const DesignRisks& risks);

}  // namespace yieldsim::plan
