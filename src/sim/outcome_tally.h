// The counts of one simulation pass, one entry per reference row.
#pragma once

#include <array>
#include <cstdint>

#include "sim/reference_table.h"

namespace yieldsim {

struct OutcomeEntry {
  std::int16_t varianceAccepts = 0;    // replications the variance test accepted (<= 25000)
  std::int16_t centeringAccepts = 0;   // replications the centering test accepted (<= 25000)
  std::int32_t varianceStageSum = 0;   // stages the variance test used, summed (<= 75000)
  std::int32_t centeringStageSum = 0;  // stages the centering test used, summed (<= 75000)

  bool operator==(const OutcomeEntry&) const = default;
};

// In reference table order; cleared at the start of every pass.
using OutcomeTally = std::array<OutcomeEntry, REFERENCE_ROWS>;

}  // namespace yieldsim
