// The operating characteristic of a plan when the process is not the normal
// one every exact figure assumes, by Monte Carlo: at each rate p, the
// process's true nonconforming fraction, the limits sit at the process's
// own quantiles (core/process_model.h), every replication draws the plan's
// largest total of values from the process, adds the gauge's error to each,
// and is judged at every stage as a real lot is (cumulative mean and s with
// divisor N - 1, or the known sigma, which is the process's own; equality
// accepts). Beside each simulated Pa with its 95 % interval (Clopper-Pearson)
// stands the exact Pa of the same plan under a normal process (the exact
// engine), and at the AQL and RQL the producer's and the consumer's risks.
//
// The replications come in blocks of PROCESS_BLOCK, each with a stream of its
// own seeded from the seed and the block's number, and every block judges
// every rate and test on the same values (common random numbers, so the
// curve is smooth). The blocks and the exact figures are tasks of the
// executor; the tallies are counts summed in block order, so the figures are
// the same whatever the number of threads.
//
// processOc may be called from several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/call_control.h"
#include "core/executor.h"
#include "core/field_error.h"
#include "core/process_model.h"
#include "exact/known_sigma.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::core {

constexpr long MIN_PROCESS_REPLICATIONS = 100;
constexpr long MAX_PROCESS_REPLICATIONS = 100000000;
constexpr long PROCESS_BLOCK = 4096;
constexpr std::size_t MAX_PROCESS_RATES = 200;
// The least rate, and the least share of it in either tail of the variance
// test: every process's quantiles stay finite beyond them.
constexpr double MIN_PROCESS_RATE = 1e-9;
constexpr double MIN_PROCESS_SHARE = 0.001;
// The rates of the grid when none are given.
constexpr int PROCESS_GRID_RATES = 20;  // a round end over 20 gives round steps

struct ProcessOcRequest {
  exact::Plan plan;
  std::vector<exact::LimitTest> tests;  // one or both, each rate's rows in this order
  // From MIN_PROCESS_RATE to 0.5, at most MAX_PROCESS_RATES; empty for the
  // grid of processRateGrid. The AQL and RQL are added when not among them.
  std::vector<double> rates;
  exact::Sigma sigma = exact::Sigma::Unknown;
  ProcessModel process;
  Gauge gauge;
  // For the variance test, the share of p below the lower limit, from
  // MIN_PROCESS_SHARE to 1 - MIN_PROCESS_SHARE (the exact normal figures
  // split p alike).
  double lowerShare = 0.5;
  std::optional<double> aql;  // rates as those above, the AQL below the RQL
  std::optional<double> rql;
  long replications = 100000;  // MIN_PROCESS_REPLICATIONS to MAX_PROCESS_REPLICATIONS
  std::uint64_t seed = 1;
  // The exact normal Pa beside every row; false leaves it out, for a caller
  // that has the exact curve already (the page) and for timing the
  // simulation alone.
  bool withNormal = true;
};

struct ProcessOcRow {
  double p = 0.0;
  exact::LimitTest test = exact::LimitTest::Variance;
  ProcessLimits limits;                  // in the process's standard units; lower -infinity for C
  long accepted = 0;                     // replications accepted in all
  std::array<long, 3> atStage{0, 0, 0};  // accepted at each stage
  double pa = 0.0;                       // accepted / replications
  double paLow = 0.0;                    // its 95 % interval
  double paHigh = 0.0;
  double expectedSampleSize = 0.0;  // the observations the stages used, on average
  // Exact, under a normal process with the same split of p; none without
  // withNormal.
  std::optional<double> normalPa;
};

// The risk at a quality level under the process: the producer's, 1 - Pa, at
// the AQL; the consumer's, Pa, at the RQL.
struct ProcessRisk {
  exact::LimitTest test = exact::LimitTest::Variance;
  bool producers = true;  // at the AQL; else the consumer's at the RQL
  double p = 0.0;
  double risk = 0.0;
  double low = 0.0;  // its 95 % interval
  double high = 0.0;
  std::optional<double> normalRisk;  // under a normal process, exact
};

struct ProcessOcTable {
  exact::Plan plan;
  std::vector<exact::LimitTest> tests;  // as requested
  exact::Sigma sigma = exact::Sigma::Unknown;
  ProcessModel process;
  Gauge gauge;
  double lowerShare = 0.5;
  std::optional<double> aql;
  std::optional<double> rql;
  long replications = 0;
  std::uint64_t seed = 0;
  std::vector<ProcessOcRow> rows;  // rate by rate, ascending, the tests of a rate together
  std::vector<ProcessRisk> risks;  // per test, the AQL's then the RQL's, when given
  long long observations = 0;      // values drawn in all
};

struct ProcessOcResult {
  // A request out of range ("plan", "tests", "rates", "process", "gauge",
  // "sigma", "lowerShare", "aql", "rql", "replications"), or with no field a
  // fault of the core itself; the table is then empty.
  FieldError error;
  bool cancelled = false;
  ProcessOcTable table;
};

// The rates drawn when none are given: PROCESS_GRID_RATES even steps up to a
// round rate (1, 2, 2.5 or 5 times a power of ten, at most 0.5) past the RQL
// and past where every test's exact normal Pa has fallen to 1 %, each to
// twelve significant digits.
// REQUIRES: planError(plan) is "", tests not empty, rql in (0, 0.5] if given.
std::vector<double> processRateGrid(const exact::Plan& plan,
                                    const std::vector<exact::LimitTest>& tests, exact::Sigma sigma,
                                    std::optional<double> rql);

// The table. Throws nothing.
ProcessOcResult processOc(const ProcessOcRequest& request, Executor& executor,
                          const CallControl& control = {});

// The table of one request from `parts`, the tables processOc gave for it on
// executors that each ran only some of its tasks (the page's workers, each
// its share): their counts summed and their exact figures gathered, so that
// the whole is the very table of one executor that ran every task.
// REQUIRES: parts not empty, all of one request, every task run in exactly
// one of them.
ProcessOcTable mergeProcessOc(const std::vector<ProcessOcTable>& parts);

// The header lines of the CSV forms, with their line ends.
extern const char* const PROCESS_OC_CSV_HEADER;
extern const char* const PROCESS_RISK_CSV_HEADER;

// The table as text for a person: the plan, the process and the gauge named
// above it, one line per row, and the risks beneath.
std::string processOcText(const ProcessOcTable& table);

// The rows as CSV, the header line first ("" for a figure there is none of).
std::string processOcCsv(const ProcessOcTable& table);

// The risks as CSV, the header line first: one row per test and level.
std::string processRiskCsv(const ProcessOcTable& table);

}  // namespace yieldsim::core
