#include "core/two_limit_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <stdexcept>

#include "common/format.h"
#include "core/design_risks.h"
#include "core/oc_table.h"

namespace yieldsim::core {

const char* const PROCESS_CSV_HEADER =
    "mean,p_lower,p_upper,lower_z,upper_z,pa,pa_stage1,pa_stage2,pa_stage3,avg_stages,"
    "avg_sample_size\n";
const char* const BAND_CSV_HEADER =
    "p,pa_lowest,share_lowest,pa_highest,share_highest,pa_centred\n";

namespace {

constexpr const char* FIGURES_HEADER =
    "        Pa   stage 1   stage 2   stage 3  stages  observations";
constexpr const char* FIGURES_ROW = "  %8.6f  %8.6f  %8.6f  %8.6f  %6.3f  %12.3f";
constexpr const char* FIGURES_CSV = ",%.10f,%.10f,%.10f,%.10f,%.8f,%.6f";
constexpr const char* BAND_HEADER = "  lowest Pa  share below  highest Pa  share below  centred Pa";
constexpr const char* BAND_ROW = "  %9.6f  %11.3f  %10.6f  %11.3f  %10.6f";
constexpr const char* BAND_CSV_ROW = "%.9g,%.10f,%.8f,%.10f,%.8f,%.10f";
constexpr const char* FRACTIONS_LINE =
    "The process by its fractions beyond the limits, the limits in its standard deviations "
    "from its mean";
constexpr const char* BAND_LINE =
    "Pa over every split of p between two limits: the share of p below the lower limit from 0 "
    "(all above the upper one) through 0.5 (centred) to 1";

// The standard deviation of the processes in the units their largest s is
// given in: theirs, or 1 for processes in their own standard deviations.
double sdUnit(const TwoLimitRequest& r) {
  return r.units ? r.units->sd : 1.0;
}

FieldError requestError(const TwoLimitRequest& r) {
  const std::string plan = exact::twoLimitPlanError(twoLimitPlan(r.plan, r.sigma, sdUnit(r)));
  if (!plan.empty()) return {r.plan.rule.isM() ? "m" : "n", plan};
  if (r.units && !(r.units->sd > 0.0 && std::isfinite(r.units->sd))) {
    return {"sd", "the standard deviation must be a positive number"};
  }
  for (const ProcessAt& p : r.processes) {
    const std::string limits = exact::standardLimitsError(p.limits);
    if (!limits.empty()) return {"lower", limits};
  }
  for (double p : r.bandRates) {
    if (!(p > 0.0 && p <= 0.5)) return {"p", "the rate must lie in (0, 0.5]"};
  }
  return {};
}

std::string figuresText(const exact::OcFigures& f) {
  return formatText(FIGURES_ROW, f.acceptance, f.atStage[0], f.atStage[1], f.atStage[2],
                    f.expectedStages, f.expectedSampleSize);
}

std::string figuresCsv(const exact::OcFigures& f) {
  return formatText(FIGURES_CSV, f.acceptance, f.atStage[0], f.atStage[1], f.atStage[2],
                    f.expectedStages, f.expectedSampleSize);
}

// A fraction of the process as the text shows it: seven decimals, or three
// significant digits below 1e-7, so that a small one is not shown as 0.
std::string fractionText(double p) {
  if (p == 0.0) return "0";
  return p >= 1e-7 ? formatText("%.7f", p) : formatText("%.2e", p);
}

// A standardised limit as the text shows it: "-" where there is none.
std::string limitText(double z) {
  return std::isinf(z) ? "-" : formatText("%.3f", z);
}

std::string limitCsv(double z) {
  return std::isinf(z) ? "" : formatText("%.6f", z);
}

std::string unitsLine(const ProcessUnits& u) {
  std::string limits;
  if (u.lower && u.upper) {
    limits = formatText("limits %.10g and %.10g", *u.lower, *u.upper);
  } else if (u.upper) {
    limits = formatText("upper limit %.10g", *u.upper);
  } else {
    limits = formatText("lower limit %.10g", *u.lower);
  }
  return formatText(
      "The process of standard deviation %.10g about each mean, %s; the limits in its standard "
      "deviations from its mean",
      u.sd, limits.c_str());
}

std::string headingLines(const TwoLimitTable& t) {
  const int stages = exact::stagesInPlan(t.plan.plan);
  const int total = largestTotal(t.plan.plan);
  std::string text =
      "Exact operating characteristic of the plan " + ruledPlanAsOptions(t.plan) + "\n";
  text += formatText("(%d stage%s, at most %d observation%s%s)\n", stages, stages == 1 ? "" : "s",
                     total, total == 1 ? "" : "s",
                     t.sigma == exact::Sigma::Known ? ", known sigma" : "");
  text += methodLine(t.plan.rule, t.sigma) + "\n";
  if (!t.band.empty()) return text + BAND_LINE + "\n";
  return text + (t.units ? unitsLine(*t.units) : std::string(FRACTIONS_LINE)) + "\n";
}

}  // namespace

std::string methodLine(const StageRule& rule, exact::Sigma sigma) {
  if (rule.isM()) return mMethodLine(rule);
  return sigma == exact::Sigma::Known
             ? "k-method: a stage accepts when mean - K*sigma .. mean + K*sigma lies within the "
               "limits"
             : "k-method: a stage accepts when mean - K*s .. mean + K*s lies within the limits";
}

TwoLimitTableResult twoLimitTable(const TwoLimitRequest& request, Executor& executor,
                                  const CallControl& control) {
  TwoLimitTableResult result;
  result.error = requestError(request);
  if (result.error.failed()) return result;
  CallTracker tracker(control);
  try {
    TwoLimitTable& t = result.table;
    t.plan = request.plan;
    t.sigma = request.sigma;
    t.units = request.units;
    const exact::TwoLimitOc oc(twoLimitPlan(request.plan, request.sigma, sdUnit(request)));
    for (const ProcessAt& p : request.processes) t.rows.push_back({p, {}});
    for (double p : request.bandRates) t.band.push_back({p, {}, {}});
    const std::size_t tasks = t.rows.size() + t.band.size();
    std::atomic<std::size_t> done{0};
    executor.forEach(tasks, [&](std::size_t i) {
      tracker.checkpoint();
      if (i < t.rows.size()) {
        const exact::OcResult r = oc.at(t.rows[i].process.limits);
        if (!r.error.empty()) throw std::logic_error("exact OC: " + r.error);
        t.rows[i].figures = r.figures;
      } else {
        BandRow& row = t.band[i - t.rows.size()];
        row.band = exact::splitBand(oc, row.p);
        if (!row.band.error.empty()) throw std::logic_error("band: " + row.band.error);
        const exact::OcResult centred = oc.at(exact::limitsFromFractions({0.5 * row.p, 0.5 * row.p}));
        if (!centred.error.empty()) throw std::logic_error("exact OC: " + centred.error);
        row.centred = centred.figures;
      }
      tracker.report(static_cast<double>(++done) / static_cast<double>(tasks));
    });
  } catch (const CallTracker::Cancelled&) {
    return TwoLimitTableResult{{}, true, {}};
  } catch (const std::bad_alloc&) {
    return TwoLimitTableResult{{"", "out of memory"}, false, {}};
  } catch (const std::exception& e) {
    return TwoLimitTableResult{{"", std::string("internal error: ") + e.what()}, false, {}};
  }
  return result;
}

std::string twoLimitText(const TwoLimitTable& t) {
  std::string text = headingLines(t) + "\n";
  if (!t.band.empty()) {
    int width = 9;
    for (const BandRow& r : t.band) width = std::max(width, static_cast<int>(rateText(r.p).size()));
    text += formatText("%*s%s\n", width, "p", BAND_HEADER);
    for (const BandRow& r : t.band) {
      text += formatText("%*s", width, rateText(r.p).c_str());
      text += formatText(BAND_ROW, r.band.lowestPa, r.band.lowestShare, r.band.highestPa,
                         r.band.highestShare, r.centred.acceptance);
      text += '\n';
    }
    return text;
  }
  // The fractions as wide as the widest of them.
  int width = 9;
  for (const TwoLimitRow& r : t.rows) {
    width = std::max({width, static_cast<int>(fractionText(r.process.fractions.lower).size()),
                      static_cast<int>(fractionText(r.process.fractions.upper).size())});
  }
  if (t.units) text += formatText("%12s  ", "mean");
  text += formatText("%*s  %*s    lower    upper%s\n", width, "p lower", width, "p upper",
                     FIGURES_HEADER);
  for (const TwoLimitRow& r : t.rows) {
    if (t.units) text += formatText("%12.6g  ", r.process.mean.value_or(0.0));
    text += formatText("%*s  %*s  %7s  %7s", width, fractionText(r.process.fractions.lower).c_str(),
                       width, fractionText(r.process.fractions.upper).c_str(),
                       limitText(r.process.limits.lower).c_str(),
                       limitText(r.process.limits.upper).c_str());
    text += figuresText(r.figures) + "\n";
  }
  return text;
}

std::string twoLimitCsv(const TwoLimitTable& t) {
  if (!t.band.empty()) {
    std::string text = BAND_CSV_HEADER;
    for (const BandRow& r : t.band) {
      text += formatText(BAND_CSV_ROW, r.p, r.band.lowestPa, r.band.lowestShare, r.band.highestPa,
                         r.band.highestShare, r.centred.acceptance);
      text += '\n';
    }
    return text;
  }
  std::string text = PROCESS_CSV_HEADER;
  for (const TwoLimitRow& r : t.rows) {
    text += r.process.mean ? formatText("%.10g", *r.process.mean) : "";
    text += formatText(",%.10g,%.10g,", r.process.fractions.lower, r.process.fractions.upper);
    text += limitCsv(r.process.limits.lower) + "," + limitCsv(r.process.limits.upper);
    text += figuresCsv(r.figures) + "\n";
  }
  return text;
}

}  // namespace yieldsim::core
