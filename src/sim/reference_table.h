// The six reference nonconformance rates and the specification limits at
// which a standard normal process has them.
//
// The limits are fixed short decimals, the ones the reports print, not
// quantiles computed at run time: row 6 has ZC = 1.281 where the quantile is 1.28155. Their order
// is the order of the tally and of every report row.
#pragma once

#include <array>

namespace yieldsim {

struct ReferenceRow {
  double p;   // true nonconformance rate
  double ZV;  // two-sided limit: the variance test accepts within -ZV..ZV
  double ZC;  // one-sided upper limit of the centering test
};

constexpr std::size_t REFERENCE_ROWS = 6;
using ReferenceTable = std::array<ReferenceRow, REFERENCE_ROWS>;

// The constant table, rows in increasing order of p.
const ReferenceTable& referenceTable();

}  // namespace yieldsim
