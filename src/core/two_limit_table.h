// The operating characteristic of a plan of either method about a process
// anywhere between two specification limits, or beside one: at processes
// given by their fractions beyond the limits, or by the limits with the
// process mean and standard deviation in the measurements' units; and the
// band of the acceptance probability over the split of a total fraction
// between the limits, from all of it above the upper limit (that limit
// alone) through a centred process to all of it below the lower one. What
// `yieldsim-plan oc` prints with --p-lower and --p-upper, with --lower,
// --upper, --mean and --sd, and with --band.
//
// Pure functions of their arguments: any of them may be called from several
// threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/call_control.h"
#include "core/executor.h"
#include "core/field_error.h"
#include "core/stage_rule.h"
#include "exact/operating_characteristic.h"
#include "exact/two_limit_oc.h"
#include "exact/two_limit_process.h"

namespace yieldsim::core {

// The limits and the standard deviation of processes given in the
// measurements' units.
struct ProcessUnits {
  std::optional<double> lower;  // at least one limit
  std::optional<double> upper;
  double sd = 1.0;  // above 0
};

// A process the plan is judged at.
struct ProcessAt {
  std::optional<double> mean;        // in the measurements' units, when given so
  exact::StandardLimits limits;      // in process standard deviations from its mean
  exact::ProcessFractions fractions;  // beyond each limit
};

struct TwoLimitRequest {
  // The plan, its largest s in the units of `units` when given, else in
  // process standard deviations.
  RuledPlan plan;
  exact::Sigma sigma = exact::Sigma::Unknown;
  std::vector<ProcessAt> processes;  // the processes; or, when empty,
  std::vector<double> bandRates;     // the total fractions of the band, each in (0, 0.5]
  std::optional<ProcessUnits> units;  // the units the processes were given in
};

struct TwoLimitRow {
  ProcessAt process;
  exact::OcFigures figures;
};

struct BandRow {
  double p = 0.0;  // the total fraction beyond the limits
  exact::SplitBand band;
  exact::OcFigures centred;  // half of p beyond each limit
};

struct TwoLimitTable {
  RuledPlan plan;
  exact::Sigma sigma = exact::Sigma::Unknown;
  std::optional<ProcessUnits> units;
  std::vector<TwoLimitRow> rows;  // one per process, in order
  std::vector<BandRow> band;      // one per total fraction, in order
};

struct TwoLimitTableResult {
  // A request out of range ("n", "m", "p", "lower", "max_sd"), or with no
  // field a fault of the core itself; the table is then empty.
  FieldError error;
  bool cancelled = false;
  TwoLimitTable table;
};

// Every row, each a task of `executor` (a band row takes a few dozen
// evaluations of the engine); the progress counts them. Throws nothing.
TwoLimitTableResult twoLimitTable(const TwoLimitRequest& request, Executor& executor,
                                  const CallControl& control = {});

// The line that says how a stage of the plan's method accepts, without its
// line end: mMethodLine's, or the k-method's interval.
std::string methodLine(const StageRule& rule, exact::Sigma sigma);

// The header lines of the CSV forms, with their line ends.
extern const char* const PROCESS_CSV_HEADER;
extern const char* const BAND_CSV_HEADER;

// The table as aligned text for a person, and as CSV: the processes'
// rows, or the band's.
std::string twoLimitText(const TwoLimitTable& table);
std::string twoLimitCsv(const TwoLimitTable& table);

}  // namespace yieldsim::core
