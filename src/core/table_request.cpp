/*
 * Turns the typed fields of a table request into a checked job and runs that job into the text to
 * print. Settling ends at the first fault with a job that holds the error alone, so the order of
 * the checks decides which field is blamed; later checks also read what earlier ones settled.
 * Running takes one of three ways: the two-limit table, the comparison of several plans, or the
 * single table. The picture request is built while settling and handed on with the outcome, where
 * a two-limit job gains its points.
 */
#include "core/table_request.h"

#include <cmath>
#include <tuple>

#include "common/format.h"
#include "core/plan_comparison.h"
#include "core/plan_text.h"
#include "sim/reference_table.h"
#include "exact/rectifying.h"

namespace yieldsim::core {
namespace {

// The processes of `text` by their fractions beyond the limits: the lists
// element by element, one of a single fraction with every one of the other.
FieldError processesByFractions(const TableText& text, const FieldNamer& names,
                                std::vector<ProcessAt>& processes) {
  std::vector<double> lower;
  std::vector<double> upper;
  FieldError e;
  // A side that was not typed leaves its list empty, which the steps below read as no limit on
  // that side.
  if (text.pLower) e = settleFractions(*text.pLower, "p_lower", names, lower);
  if (!e.failed() && text.pUpper) e = settleFractions(*text.pUpper, "p_upper", names, upper);
  if (e.failed()) return e;
  // Lists of different lengths pass only when one holds a single fraction: 1 and 3 pair up, 2 and
  // 3 do not.
  if (!lower.empty() && !upper.empty() && lower.size() != upper.size() && lower.size() != 1 &&
      upper.size() != 1) {
    return {"p_upper", "give as many fractions as " + names("p_lower") + " (" +
                           std::to_string(lower.size()) + "), or one for every process"};
  }
  // The longer list sets the number of processes. A lower list of one and an upper list of three
  // give three processes, each with the same lower fraction.
  const std::size_t count = std::max(lower.size(), upper.size());
  for (std::size_t i = 0; i < count; ++i) {
    exact::ProcessFractions f;
    if (!lower.empty()) f.lower = lower[lower.size() == 1 ? 0 : i];
    if (!upper.empty()) f.upper = upper[upper.size() == 1 ? 0 : i];
    const std::string error = exact::fractionsError(f);
    if (!error.empty()) {
      // Blames the list that varies: p_lower when it has several fractions or stands alone,
      // otherwise p_upper. The item counts from 1, and 0 means that there is just one process and
      // no item to point at.
      return {lower.size() > 1 || upper.empty() ? "p_lower" : "p_upper", error,
              count > 1 ? static_cast<int>(i) + 1 : 0};
    }
    // No mean is stored for a process given by fractions; processMarks tells the two kinds apart
    // by that.
    processes.push_back({std::nullopt, exact::limitsFromFractions(f), f});
  }
  return {};
}

// The processes of `text` by the limits, the means and the standard
// deviation in the measurements' units.
FieldError processesInUnits(const TableText& text, const FieldNamer& names, ProcessUnits& units,
                            std::vector<ProcessAt>& processes) {
  FieldError e;
  // The tuples hold pointers, so one loop body reads each typed limit and writes it into `units`.
  // A limit that was not typed stays unset there.
  for (const auto& [typed, limit, field] : {std::tuple{&text.lower, &units.lower, "lower"},
                                            std::tuple{&text.upper, &units.upper, "upper"}}) {
    if (!*typed) continue;
    double value = 0.0;
    e = settleNumber(**typed, field, value);
    if (e.failed()) return e;
    *limit = value;
  }
  if (!units.lower && !units.upper) {
    return {"upper", "give " + names("lower") + ", " + names("upper") + " or both"};
  }
  // Written as a negated "less than", so equal limits are refused along with reversed ones.
  if (units.lower && units.upper && !(*units.lower < *units.upper)) {
    return {"upper", "the upper limit must be greater than the lower"};
  }
  if (!text.mean) return {"mean", "give the process mean, e.g. " + names("mean") + " 10.1"};
  std::vector<double> means;
  e = settleNumbers(*text.mean, "mean", names, means);
  if (e.failed()) return e;
  if (!text.sd) return {"sd", "give the process standard deviation, e.g. " + names("sd") + " 0.2"};
  e = settleStandardDeviation(*text.sd, "sd", units.sd);
  if (e.failed()) return e;
  // Each mean makes one process; the limits and the standard deviation are common to them all.
  for (std::size_t i = 0; i < means.size(); ++i) {
    const exact::ProcessInUnits process{units.lower, units.upper, means[i], units.sd};
    // An infinite standardised limit is a fault only on a side whose limit was given, since a
    // missing limit is itself infinite. That is why the test below pairs each isinf with the limit
    // in `units`.
    const exact::StandardLimits limits = exact::limitsFromUnits(process);
    // A mean so far off that a limit's distance overflows, or both round
    // together, is no process the engines can judge.
    if (!exact::standardLimitsError(limits).empty() ||
        (std::isinf(limits.lower) && units.lower) || (std::isinf(limits.upper) && units.upper)) {
      return {"mean", "the mean " + formatText("%.10g", means[i]) +
                          " lies too far from the limits for its standard deviation",
              means.size() > 1 ? static_cast<int>(i) + 1 : 0};
    }
    processes.push_back({means[i], limits, exact::fractionsFromLimits(limits)});
  }
  return {};
}

// A process off centre or the band, when asked for, into job.twoLimit; the
// rules against the fields that have no meaning there.
FieldError settleTwoLimits(const TableText& text, const FieldNamer& names, TableJob& job) {
  const bool fractions = text.pLower || text.pUpper;
  const bool inUnits = text.lower || text.upper || text.mean || text.sd;
  // Leaves job.twoLimit unset, which sends runTable to the ordinary tables.
  if (!fractions && !inUnits && !text.band) return {};
  // The field that the messages below name, picked by a fixed precedence: a fraction before the
  // units, and among the units the mean, the standard deviation, the lower and then the upper
  // limit. With both "lower" and "sd" typed it is "sd".
  const char* field = fractions ? (text.pLower ? "p_lower" : "p_upper")
                      : inUnits ? (text.mean  ? "mean"
                                   : text.sd  ? "sd"
                                   : text.lower ? "lower"
                                                : "upper")
                                : "band";
  if (fractions && inUnits) {
    return {field, "give the process by its fractions or by its limits, mean and standard "
                   "deviation, not both"};
  }
  const std::string what = text.band ? "the band is over the split between two limits"
                                     : "the process sets the limits";
  if ((fractions || inUnits) && text.band) {
    return {"band", "the band is of a total fraction split every way; not with a process of "
                    "its own"};
  }
  if ((fractions || inUnits) && text.rates) {
    return {"p", "the process's fractions are its rates; not with " + names(field)};
  }
  // Two settled tests stand for the field left at its default "both"; a single one means that a
  // test was chosen, which has no meaning here.
  if (job.table.tests.size() != 2) {
    return {"test", what + "; leave " + names("test") + " out"};
  }
  if (text.lotSize) return {"lot_size", what + "; not with " + names("lot_size")};
  if (!text.morePlans.empty()) return {"plan", what + "; one plan at a time"};
  TwoLimitRequest request;
  // Plan, rule, sigma and rates are copied from the settled table, so settleTable must have filled
  // them, the check on s included, before it calls this.
  request.plan = {job.table.plan, job.table.rule};
  request.sigma = job.table.sigma;
  FieldError e;
  if (fractions) {
    e = processesByFractions(text, names, request.processes);
  } else if (inUnits) {
    ProcessUnits units;
    e = processesInUnits(text, names, units, request.processes);
    request.units = units;
  } else {
    request.bandRates = job.table.rates;
    // A band without typed rates is taken at the rates of the reference table.
    if (request.bandRates.empty()) {
      for (const ReferenceRow& row : referenceTable()) request.bandRates.push_back(row.p);
    }
  }
  if (e.failed()) return e;
  // Written only after every check has passed, so a failed request never leaves a half-filled one
  // in the job.
  job.twoLimit = request;
  return {};
}

}  // namespace

TableJob settleTable(const TableText& text, const FieldNamer& names) {
  TableJob job;
  OcRequest& r = job.table;
  // Starts from an empty job, so that an error never travels with fields settled before it.
  const auto fail = [](FieldError error) {
    TableJob failed;
    failed.error = std::move(error);
    return failed;
  };
  RuledPlan first;
  // From here on each step runs only while `e` holds no fault, so the first one found is kept and
  // the later fields are not read.
  FieldError e = settleRuledPlan(text.plan, text.method, names, first);
  r.plan = first.plan;
  r.rule = first.rule;
  // The further plans are settled as bare plans with no rule of their own, so there would be no
  // M's to judge them by.
  if (!e.failed() && r.rule.isM() && !text.morePlans.empty()) {
    e = {"plan", "compares plans of the k-method; not with " + names("method") + " m"};
  }
  // The first plan counts towards the maximum too, hence the 1 added here and taken off again in
  // the message.
  if (!e.failed() && text.morePlans.size() + 1 > MAX_COMPARED_PLANS) {
    e = {"plan", "at most " + std::to_string(MAX_COMPARED_PLANS) +
                     " plans at once: the first and " + std::to_string(MAX_COMPARED_PLANS - 1) +
                     " more"};
  }
  for (std::size_t i = 0; !e.failed() && i < text.morePlans.size(); ++i) {
    exact::Plan plan;
    e = settlePlanText(text.morePlans[i], "plan", plan);
    // Counts from 1 among the further plans, the first plan not included. A plan that failed may
    // still be appended below, as the whole job is then dropped by `fail`.
    e.item = e.failed() ? static_cast<int>(i) + 1 : 0;
    job.morePlans.push_back(plan);
  }
  if (!e.failed()) e = settleTests(text.test, "test", r.tests);
  if (!e.failed() && text.rates) e = settleRates(*text.rates, "p", names, r.rates);
  if (!e.failed()) e = settleSigma(text.sigma, "sigma", r.sigma);
  // Comes after the method and sigma, because it is given the settled sigma and writes the largest
  // s into the settled rule.
  if (!e.failed() && text.maxSd) e = settleLargestSd(*text.maxSd, names, r.sigma, r.rule);
  // Checks the lot against the first plan alone; the loop below does so for the others.
  if (!e.failed() && text.lotSize) e = settleLotSize(*text.lotSize, "lot_size", r.plan, r.lotSize);
  // The lot must hold every plan's largest total.
  for (std::size_t i = 0; !e.failed() && r.lotSize > 0 && i < job.morePlans.size(); ++i) {
    const std::string lot = exact::lotSizeError(job.morePlans[i], r.lotSize);
    // Index 0 names the first plan, so further plan `i` has the name of index i + 1.
    if (!lot.empty()) e = {"lot_size", comparedPlanName(i + 1) + ": " + lot};
  }
  if (e.failed()) return fail(e);
  // Needs the tests, rates and lot size checked above. A two-limit request with a lot size is
  // refused in it, so the next check also keeps `aoqlOnly` out of a two-limit job.
  e = settleTwoLimits(text, names, job);
  if (e.failed()) return fail(e);
  if (text.aoqlOnly && !text.lotSize) return fail({"aoql", "needs " + names("lot_size")});
  if (text.aoqlOnly && text.rates) {
    return fail({"aoql", "the AOQL is the largest AOQ over every p in (0, 0.5]; it takes no " +
                             names("p")});
  }
  PictureRequest picture;
  // Each entry refers to a typed field and to its place in `picture`, so the loop fills the
  // request directly. The order of the entries decides which mark is reported first when several
  // are at fault.
  const struct {
    const std::optional<std::string>& typed;
    std::optional<double>& value;
    const char* field;
  } marks[] = {
      {text.aql, picture.aql, "aql"},
      {text.rql, picture.rql, "rql"},
      {text.alpha, picture.alpha, "alpha"},
      {text.beta, picture.beta, "beta"},
  };
  for (const auto& mark : marks) {
    if (!mark.typed) continue;
    // A mark without a picture is refused rather than ignored, and this comes before its value is
    // read.
    if (!text.picture.wanted) {
      return fail({mark.field, "marks the picture; give " + names("svg") + " FILE"});
    }
    double value = 0.0;
    e = settleShare(*mark.typed, mark.field, value);
    if (e.failed()) return fail(e);
    mark.value = value;
  }
  if (text.picture.logarithmic && !text.picture.wanted) {
    return fail({"log", "sets the picture's scale; give " + names("svg") + " FILE"});
  }
  // A risk belongs to a rate: alpha is marked at the AQL and beta at the RQL, so neither can stand
  // alone.
  if (picture.alpha && !picture.aql) return fail({"alpha", "needs " + names("aql") + " beside it"});
  if (picture.beta && !picture.rql) return fail({"beta", "needs " + names("rql") + " beside it"});
  if (text.picture.replacesOutput && (text.csv || text.aoqlOnly)) {
    return fail({"svg", "the picture on standard output takes the place of the table; not with " +
                            names("csv") + " or " + names("aoql")});
  }
  // The CSV of the rows leaves the AOQL out, so it is not computed for it.
  if (text.aoqlOnly) r.rates.clear();
  // Asking for the AOQL alone outweighs the CSV: `csv` by itself turns the AOQL off, `csv` with
  // `aoqlOnly` keeps it on. Without a lot size it is off in either case.
  r.withAoql = r.lotSize > 0 && (text.aoqlOnly || !text.csv);
  if (text.picture.wanted) {
    // The first plan stays at index 0, so that position `k` matches comparedPlanName(k) here and
    // the order of the tables in comparison().
    picture.plans = {r.plan};
    picture.plans.insert(picture.plans.end(), job.morePlans.begin(), job.morePlans.end());
    if (!job.morePlans.empty()) {
      for (std::size_t k = 0; k < picture.plans.size(); ++k) {
        picture.names.push_back(comparedPlanName(k));
      }
    }
    // One rule is enough, as an M-method job with further plans was refused above.
    if (r.rule.isM()) picture.rules = {r.rule};
    picture.tests = r.tests;
    // A two-limit job draws the band, and its only test curve is that of the variance test, the
    // one with two limits.
    if (job.twoLimit) {
      picture.band = true;
      picture.tests = {exact::LimitTest::Variance};
    }
    picture.sigma = r.sigma;
    picture.lotSize = r.lotSize;
    picture.logarithmic = text.picture.logarithmic;
    job.picture = picture;
  }
  job.aoqlOnly = text.aoqlOnly;
  job.csv = text.csv;
  return job;
}

namespace {

// The tables of every plan of the job, one after the other, the progress of
// each a share of the whole.
TableOutcome comparison(const TableJob& job, Executor& executor, const CallControl& control) {
  TableOutcome outcome;
  const std::size_t plans = job.morePlans.size() + 1;
  std::vector<OcTable> tables;
  for (std::size_t k = 0; k < plans; ++k) {
    OcRequest request = job.table;
    // Only the plan changes from table to table; the tests, rates, sigma, lot size and rule stay
    // those of the first.
    if (k > 0) request.plan = job.morePlans[k - 1];
    CallControl share = control;
    if (control.progress) {
      // Maps the progress of one plan onto the whole: halfway through the second of three plans
      // gives (1 + 0.5) / 3 = 0.5. The reference to `control` holds because `share` does not
      // outlive the loop step.
      share.progress = [&control, k, plans](double done) {
        control.progress((static_cast<double>(k) + done) / static_cast<double>(plans));
      };
    }
    OcTableResult result = ocTable(request, executor, share);
    // One failed or cancelled plan ends the comparison, and the tables already finished are
    // dropped.
    if (result.error.failed() || result.cancelled) {
      outcome.error = result.error;
      outcome.cancelled = result.cancelled;
      return outcome;
    }
    tables.push_back(std::move(result.table));
  }
  // The text must be made before the tables are moved into the outcome below, which leaves
  // `tables` with emptied elements.
  if (job.aoqlOnly) {
    outcome.text = job.csv ? comparisonAoqlCsv(tables) : comparisonAoqlText(tables);
  } else {
    outcome.text = job.csv ? comparisonCsv(tables) : comparisonText(tables);
  }
  outcome.table = std::move(tables.front());
  outcome.picture = job.picture;
  outcome.others.assign(std::make_move_iterator(tables.begin() + 1),
                        std::make_move_iterator(tables.end()));
  return outcome;
}

}  // namespace

// Places each process at its total fraction beyond the limits and its probability of acceptance:
// fractions 0.01 and 0.02 put the point at 0.03. The label gives the mean where the process has
// one, otherwise the two fractions.
std::vector<PictureProcess> processMarks(const TwoLimitTable& table) {
  std::vector<PictureProcess> marks;
  for (const TwoLimitRow& row : table.rows) {
    const exact::ProcessFractions& f = row.process.fractions;
    const std::string what =
        row.process.mean ? formatText("mean %.10g", *row.process.mean)
                         : formatText("p lower %.6g, p upper %.6g", f.lower, f.upper);
    marks.push_back({f.lower + f.upper, row.figures.acceptance,
                     formatText("%s: Pa %.4f", what.c_str(), row.figures.acceptance)});
  }
  return marks;
}

TableOutcome runTable(const TableJob& job, Executor& executor, const CallControl& control) {
  // Tested first, as such a job still carries a filled `table` that must not be run in its place.
  if (job.twoLimit) {
    TableOutcome outcome;
    TwoLimitTableResult result = twoLimitTable(*job.twoLimit, executor, control);
    outcome.error = result.error;
    outcome.cancelled = result.cancelled;
    // An error or a cancelled run returns before any text or picture is set, so the caller has to
    // look at these two first.
    if (outcome.error.failed() || outcome.cancelled) return outcome;
    outcome.twoLimit = std::move(result.table);
    outcome.text = job.csv ? twoLimitCsv(outcome.twoLimit) : twoLimitText(outcome.twoLimit);
    outcome.picture = job.picture;
    // The points need the computed acceptance, so they are added here and not in settleTable. They
    // go into the outcome's copy, and the job stays unchanged.
    if (outcome.picture) outcome.picture->processes = processMarks(outcome.twoLimit);
    return outcome;
  }
  if (!job.morePlans.empty()) return comparison(job, executor, control);
  TableOutcome outcome;
  OcTableResult result = ocTable(job.table, executor, control);
  outcome.error = result.error;
  outcome.cancelled = result.cancelled;
  if (outcome.error.failed() || outcome.cancelled) return outcome;
  outcome.table = std::move(result.table);
  outcome.picture = job.picture;
  // With `aoqlOnly` settleTable has cleared the rates, so the AOQL forms are the ones that fit
  // this table.
  if (job.aoqlOnly) {
    outcome.text = job.csv ? aoqlCsv(outcome.table) : aoqlText(outcome.table);
  } else {
    outcome.text = job.csv ? ocCsv(outcome.table) : ocText(outcome.table);
  }
  return outcome;
}

}  // namespace yieldsim::core
