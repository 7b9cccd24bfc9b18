// The exact operating characteristic of a plan as a table, one row per rate
// and test: the acceptance probability, its share at each stage, the
// expected stages used and the expected number of observations; with a lot
// size also the figures of rectifying inspection (AOQ and ATI per row, the
// AOQL once per test).
//
// Without rates of its own the table uses the six reference rates with the
// reference table's limits (not quantiles), so its figures compare directly
// with a simulation pass of the same plan.
#pragma once

#include <string>
#include <vector>

#include "core/call_control.h"
#include "core/executor.h"
#include "core/field_error.h"
#include "core/stage_rule.h"
#include "exact/known_sigma.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"
#include "exact/rectifying.h"

namespace yieldsim::core {

// The largest lot size taken, so that every count fits an int.
constexpr long MAX_LOT_SIZE = 1000000000;

struct OcRow {
  double p = 0.0;  // the nonconformance rate
  double z = 0.0;  // the limit it stands for under `test`
  exact::LimitTest test = exact::LimitTest::Variance;
  exact::OcFigures figures;
  exact::RectifyingFigures rectifying;  // AOQ at p and ATI; only with a lot size
};

struct AoqlRow {
  exact::LimitTest test = exact::LimitTest::Variance;
  double aoql = 0.0;  // the largest AOQ over (0, 0.5]
  double rate = 0.0;  // the p where it occurs
};

struct OcTable {
  exact::Plan plan;
  StageRule rule;  // how its stages judge: the k-method by the plan's K's, or the M-method
  exact::Sigma sigma = exact::Sigma::Unknown;
  int lotSize = 0;            // the lot size N, 0 for no rectifying figures
  std::vector<OcRow> rows;    // rate by rate, the tests of a rate together
  std::vector<AoqlRow> aoql;  // one per test when asked for, else empty
};

struct OcRequest {
  exact::Plan plan;
  // The k-method (its K's the plan's) or the M-method: with it the variance
  // test's limits stand for a process centred between them, the centering
  // test's for one upper limit, and the largest s, if any, is in process
  // standard deviations.
  StageRule rule;
  std::vector<exact::LimitTest> tests;  // one or both, each rate's rows in this order
  std::vector<double> rates;            // in (0, 0.5]; empty for the reference rates
  exact::Sigma sigma = exact::Sigma::Unknown;
  int lotSize = 0;        // 0, or the plan's largest total to MAX_LOT_SIZE for AOQ and ATI
  bool withAoql = false;  // with a lot size, also the AOQL of every test
};

struct OcTableResult {
  // A request out of range ("n", "test", "p" or "lot_size"), or with
  // no field a fault of the core itself; the table is then empty.
  FieldError error;
  bool cancelled = false;  // the caller stopped the call; the table is then empty
  OcTable table;
};

// The table of the plan for every rate and every test, judged by the rule of
// `sigma`; with a lot size the AOQ and ATI of every row, and with `withAoql`
// also the AOQL of every test (a fraction of a second per test with s). The
// rows and AOQLs are computed as tasks of `executor`; the progress counts
// them. Throws nothing; may be called from several threads at once.
OcTableResult ocTable(const OcRequest& request, Executor& executor,
                      const CallControl& control = {});

// The header line of the CSV form, with its line end; with a lot size the
// columns aoq,ati follow.
extern const char* const OC_CSV_HEADER;
// The header line of the CSV form of the AOQL, with its line end.
extern const char* const AOQL_CSV_HEADER;

// The table as aligned text for a person, the plan named above it and the
// AOQL lines, if any, below.
std::string ocText(const OcTable& table);

// The rows as CSV, the header line first.
std::string ocCsv(const OcTable& table);

// A rate as the text table shows it: seven decimals when they give the rate
// exactly, as for the reference rates, else as the CSV writes it, so that a
// rate below 5e-8 is never shown as 0.0000000.
std::string rateText(double p);

// The AOQL of every test as text lines for a person.
std::string aoqlText(const OcTable& table);

// One of those lines, without its line end: "AOQL, V test: ... at p = ...".
std::string aoqlLine(exact::LimitTest test, double aoql, double rate);

// The AOQL of every test as CSV, the header line first: one row per test.
std::string aoqlCsv(const OcTable& table);

}  // namespace yieldsim::core
