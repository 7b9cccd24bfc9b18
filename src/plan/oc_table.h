// The exact operating characteristic of a plan as a table, one row per rate
// and test: the acceptance probability, its share at each stage, the
// expected stages used and the expected number of observations.
//
// Without rates of its own the table uses the six reference rates with the
// reference table's limits (not quantiles), so its figures compare directly
// with a simulation pass of the same plan.
#pragma once

#include <string>
#include <vector>

#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::plan {

struct OcRow {
  double p = 0.0;  // the nonconformance rate
  double z = 0.0;  // the limit it stands for under `test`
  exact::LimitTest test = exact::LimitTest::Variance;
  exact::OcFigures figures;
};

// The rows for every rate (the reference rates when `rates` is empty) and
// every test, rate by rate in the order given. REQUIRES: a valid plan,
// rates in (0, 0.5].
std::vector<OcRow> ocRows(const exact::Plan& plan, const std::vector<exact::LimitTest>& tests,
                          const std::vector<double>& rates);

// The header line of the CSV form, with its line end.
extern const char* const OC_CSV_HEADER;

// The rows as aligned text for a person, the plan named above them.
std::string ocText(const exact::Plan& plan, const std::vector<OcRow>& rows);

// The rows as CSV, the header line first.
std::string ocCsv(const std::vector<OcRow>& rows);

}  // namespace yieldsim::plan
