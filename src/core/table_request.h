// The table of `yieldsim-plan oc` and of the page as one request typed:
// the plan, the tests, the rates, sigma and the lot size, the AOQL, and the
// picture beside it with its marks and scale. settleTable checks every field
// and every rule between fields once; runTable computes the table and the
// text the command prints.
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
#include "core/oc_table.h"
#include "core/picture_figures.h"
#include "core/request_text.h"
#include "core/two_limit_table.h"

namespace yieldsim::core {

// The picture asked for beside a table or a design.
struct PictureText {
  bool wanted = false;          // "svg": draw it
  bool replacesOutput = false;  // it is the whole output, the table's text left out
  bool logarithmic = false;     // "log": the rate on a log scale
};

struct TableText {
  PlanText plan;
  MethodText method;  // the rule of the plan's stages, the k-method unless given
  // "plan": more plans beside the first, each as settlePlanText reads it
  // ("21/1.7607"), tabulated and drawn beside it under the same tests,
  // rates, sigma and lot size; MAX_COMPARED_PLANS in all at most.
  std::vector<std::string> morePlans;
  std::string test = "both";           // "test": V, C or both
  std::optional<std::string> rates;    // "p": the rates, absent for the reference rates
  std::string sigma = "unknown";       // "sigma": known or unknown
  std::optional<std::string> lotSize;  // "lot_size", absent for no rectifying figures
  bool aoqlOnly = false;               // "aoql": only the AOQL of each test
  bool csv = false;                    // "csv": the output as CSV, which leaves the AOQL out
  PictureText picture;
  // The rates and risks the picture marks ("aql", "rql", "alpha", "beta").
  std::optional<std::string> aql;
  std::optional<std::string> rql;
  std::optional<std::string> alpha;
  std::optional<std::string> beta;
  // The M-method's check on s ("max_sd"): in the units of "sd" with a
  // process given in units, else in process standard deviations.
  std::optional<std::string> maxSd;
  // A process off centre, by its fractions beyond the limits ("p_lower",
  // "p_upper": lists of as many fractions, or one of them a single
  // fraction for every process; a fraction of 0, or a list absent, for no
  // such limit), or by the limits ("lower", "upper", at least one), the
  // process mean ("mean", a list) and its standard deviation ("sd") in the
  // measurements' units. Not with rates, tests, a lot size or more plans.
  std::optional<std::string> pLower;
  std::optional<std::string> pUpper;
  std::optional<std::string> lower;
  std::optional<std::string> upper;
  std::optional<std::string> mean;
  std::optional<std::string> sd;
  // "band": at each rate, the band of Pa over the split of the rate between
  // two limits instead of the tests; not with tests, a lot size or more
  // plans.
  bool band = false;
};

struct TableJob {
  FieldError error;  // the first field at fault, in the order above; nothing else is set then
  OcRequest table;
  std::vector<exact::Plan> morePlans;     // the plans beside table.plan, in order
  std::optional<PictureRequest> picture;  // when asked for
  // A process off centre or the band: this table instead of `table`'s
  // (whose plan, rule and sigma are its too).
  std::optional<TwoLimitRequest> twoLimit;
  bool aoqlOnly = false;
  bool csv = false;
};

TableJob settleTable(const TableText& text, const FieldNamer& names);

struct TableOutcome {
  // With no field a fault of the core itself; nothing else is set then.
  FieldError error;
  bool cancelled = false;
  OcTable table;                // the first plan's
  std::vector<OcTable> others;  // those of the plans beside it, in order
  TwoLimitTable twoLimit;       // the job's two-limit table, when it has one
  // The job's picture, when asked for, with the processes of the two-limit
  // table as its points.
  std::optional<PictureRequest> picture;
  std::string text;             // what the command prints: the rows or the AOQL, as text or CSV
};

// The processes of a two-limit table as points of its picture.
std::vector<PictureProcess> processMarks(const TwoLimitTable& table);

// The table of a settled job (REQUIRES: !job.error.failed()), its rows and
// AOQLs as tasks of `executor`; with more plans one table of them all
// (core/plan_comparison.h), the progress counting every plan's.
TableOutcome runTable(const TableJob& job, Executor& executor, const CallControl& control = {});

}  // namespace yieldsim::core
