// A pass of a report as the exact engine sees it: the plan it ran and, per
// test and reference row, the limit the simulation used beside the figures it
// reported. The one place where the reader's record meets the engine's types.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "exact/operating_characteristic.h"
#include "exact/plan.h"
#include "plot/report_reader.h"

namespace yieldsim::plot {

// The two tests in the order the picture and the table show them.
constexpr std::array<exact::LimitTest, 2> TESTS = {exact::LimitTest::Variance,
                                                   exact::LimitTest::Centering};

// The plan of `pass`: its stage sizes and K multipliers as the report gives
// them, an unused stage carrying those of the last stage used (as the report
// itself has them), so that passes whose plans the engine cannot tell apart
// have equal plans.
exact::Plan planOf(const PassRecord& pass);

// A strict order of plans by all their fields, for maps from a plan to the
// work that passes with that plan share.
struct PlanOrder {
  bool operator()(const exact::Plan& a, const exact::Plan& b) const;
};

struct PassPlans {
  std::vector<exact::Plan> plans;  // one per pass, in their order; empty when error is set
  std::string error;               // "" on success, else the first pass refused ("pass 2: ...")
};

// The plans of `passes`, when the engine takes every one of them.
PassPlans plansOf(const std::vector<PassRecord>& passes);

// The limit of reference row `row` (0..5) that the simulation used: ZV for
// the variance test, ZC for the centering test.
double referenceLimit(exact::LimitTest test, std::size_t row);

// The simulated acceptance percentage (0..100) and average stages (1..3) of
// `pass` for `test` at reference row `row`.
double simulatedPercent(const PassRecord& pass, exact::LimitTest test, std::size_t row);
double simulatedStages(const PassRecord& pass, exact::LimitTest test, std::size_t row);

}  // namespace yieldsim::plot
