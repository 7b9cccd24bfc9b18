/*
 * Checks a lot request, judges the lot by its plan and derives the rest of the report from exactly
 * the values the judgement used, then writes the finished report as text or CSV. The request is
 * validated first, and the later steps rely on that: finite values, a usable plan, ordered limits.
 * The judgement comes next because it fixes how many leading values count; normality check,
 * fraction estimate, scores and histogram all take that same prefix. The writers recompute none of
 * these figures, but read limits, rule and sigma from the request, so they need the very request
 * the report was made from.
 */
#include "core/lot_report.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "common/format.h"
#include "exact/fraction_estimate.h"

namespace yieldsim::core {
namespace {

// The round width (1, 2 or 5 times a power of ten) nearest to `raw` in
// ratio.
double roundWidth(double raw) {
  // The power of ten at or below `raw`, which must be positive, so raw / power lies in [1, 10) and
  // the candidates 1, 2, 5 and 10 enclose it. Closeness is measured on logarithms: for 0.03 the
  // power is 0.01, and 0.02 (off by a factor 1.5) beats 0.05 (1.67).
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double best = power;
  for (double step : {2.0, 5.0, 10.0}) {
    if (std::fabs(std::log(step * power / raw)) < std::fabs(std::log(best / raw))) {
      best = step * power;
    }
  }
  return best;
}

// About sqrt(n) bins (8 to 25 of them wanted, the round width making them
// from 5 to 40), their edges whole multiples of the width.
std::vector<HistogramBin> histogram(const std::vector<double>& sorted) {
  // Needs at least one value, in ascending order. For the 63 values 0.1 to 6.3, 8 bins are wanted,
  // 6.2 / 8 = 0.775 rounds to width 1, and the bins run from 0 to 7, seven of them.
  const double low = sorted.front();
  const double high = sorted.back();
  const int wanted = std::clamp(static_cast<int>(std::ceil(std::sqrt(sorted.size()))), 8, 25);
  double width = 0.0;
  if (high > low) {
    // Halves first, so that the range of values far apart stays finite.
    width = roundWidth((high / 2.0 - low / 2.0) / wanted * 2.0);
  } else {
    // All values are equal, so there is no range to divide: a width near a hundredth of their size
    // gives one bin, 0.002 for 0.3. Zero has no logarithm and takes width 1.
    width = low == 0.0 ? 1.0 : roundWidth(std::fabs(low) / 100.0);
  }
  const double first = std::floor(low / width);
  const int count =
      std::clamp(static_cast<int>(std::floor(high / width) - first) + 1, 1, 2 * wanted);
  std::vector<HistogramBin> bins(count);
  for (int i = 0; i < count; ++i) {
    // Each edge is a whole number times the width, not a running sum, so rounding does not build
    // up from bin to bin.
    bins[i].low = (first + i) * width;
    bins[i].high = (first + i + 1) * width;
  }
  for (double v : sorted) {
    // The quotient may round across an edge: the edges as stored decide.
    int i = std::clamp(static_cast<int>(std::floor(v / width) - first), 0, count - 1);
    while (i + 1 < count && v >= bins[i + 1].low) ++i;
    while (i > 0 && v < bins[i].low) --i;
    ++bins[i].count;
  }
  return bins;
}

FieldError requestError(const LotReportRequest& r) {
  // The plan must pass before anything else, since the count of values needed is computed from it
  // further down.
  const std::string plan =
      r.rule.isM()
          ? exact::twoLimitPlanError(twoLimitPlan(
                {r.plan, r.rule}, r.sigma ? exact::Sigma::Known : exact::Sigma::Unknown))
          : exact::planError(r.plan);
  if (!plan.empty()) return {"plan", plan};
  if (!r.limits.lower && !r.limits.upper)
    return {"limits", "give a lower limit, an upper one or both"};
  if ((r.limits.lower && !std::isfinite(*r.limits.lower)) ||
      (r.limits.upper && !std::isfinite(*r.limits.upper))) {
    return {"limits", "a limit is not a finite number"};
  }
  // Both limits are known to be finite by now; equal limits are refused too.
  if (r.limits.lower && r.limits.upper && !(*r.limits.lower < *r.limits.upper)) {
    return {"limits", "the lower limit must be below the upper one"};
  }
  // Written as a negated condition so that NaN fails it along with zero, negatives and infinity.
  if (r.sigma && !(std::isfinite(*r.sigma) && *r.sigma > 0.0)) {
    return {"sigma", "the known standard deviation must be a positive number"};
  }
  const long needed = exact::cumulativeSize(r.plan, exact::stagesInPlan(r.plan));
  // A caller may hold fewer values than were read, but not fewer than the plan could use: with
  // stages of 30 and 30 and 40 values read, min(40, 60) = 40 must be held.
  if (r.valuesRead < 0 || static_cast<long>(r.values.size()) > r.valuesRead ||
      static_cast<long>(r.values.size()) < std::min(r.valuesRead, needed)) {
    return {"values", "the values held do not match the count read"};
  }
  for (double v : r.values) {
    if (!std::isfinite(v)) return {"values", "a value is not a finite number"};
  }
  return {};
}

// The estimate beyond each limit from the first `count` values, with the
// last stage's mean and standard deviation where a stage was judged, else
// with the values' own mean and s. REQUIRES: count >= 1.
FractionNonconforming estimateFraction(const LotReportRequest& r, const LotJudgement& j,
                                       int count) {
  double mean = 0.0;
  double sd = 0.0;
  // With no stage judged there is no stored mean or spread, so they are computed here; otherwise
  // the stage's own figures keep the estimate consistent with the decision.
  if (j.stages.empty()) {
    double s = 0.0;
    meanAndS(r.values, count, mean, s);
    sd = r.sigma ? *r.sigma : s;
  } else {
    mean = j.stages.back().mean;
    sd = j.stages.back().spread;
  }
  const exact::Sigma rule = r.sigma ? exact::Sigma::Known : exact::Sigma::Unknown;
  // The limit's distance from the mean in standard deviations, also where
  // the distance itself lies past the largest double (a mean and a limit of
  // opposite signs near it): then each over sd first.
  const auto beyond = [&](double from, double to) {
    // Positive when the mean lies inside the limit: callers pass (limit, mean) for the lower side
    // and (mean, limit) for the upper.
    const double inside = to - from;
    // A zero sd stays with qualityIndex, so the division on the other branch cannot be by zero.
    // That branch serves cases such as a mean of 0.19 * 2^1023 and a lower limit of -1.99 *
    // 2^1023, whose difference overflows.
    const double q = std::isfinite(inside) || !(sd > 0.0) ? exact::qualityIndex(inside, sd)
                                                          : to / sd - from / sd;
    TailFraction f;
    f.estimate = exact::estimatedFraction(q, count, rule);
    const double bound = exact::fractionUpperBound(q, count, rule, FRACTION_CONFIDENCE);
    // A bound that is not finite is left unset, and the writers then explain or blank it.
    if (std::isfinite(bound)) f.upperBound = bound;
    return f;
  };
  FractionNonconforming fraction;
  fraction.count = count;
  if (r.limits.lower) fraction.belowLower = beyond(*r.limits.lower, mean);
  if (r.limits.upper) fraction.aboveUpper = beyond(mean, *r.limits.upper);
  return fraction;
}

}  // namespace

LotReport reportLot(const LotReportRequest& request) {
  LotReport report;
  report.error = requestError(request);
  if (report.error.failed()) return report;
  try {
    report.judgement = judgeLot({request.plan, request.rule}, request.limits, request.values,
                                request.valuesRead, request.sigma, request.rule.largestSd);
    const LotJudgement& j = report.judgement;
    // No stage judged means the lot was too short for the first one, and all its values are used.
    report.valuesJudged =
        j.stages.empty() ? static_cast<int>(request.values.size()) : j.stages.back().count;
    const std::span<const double> judged(request.values.data(), report.valuesJudged);
    report.normality = checkNormality(judged, request.limits);
    // An empty lot has no mean to estimate from, so the fraction stays unset.
    if (report.valuesJudged > 0) {
      report.fraction = estimateFraction(request, j, report.valuesJudged);
    }
    LotPicture& picture = report.picture;
    // A sorted copy: the normality check above was given the values in the lot's own order.
    picture.sorted.assign(judged.begin(), judged.end());
    std::sort(picture.sorted.begin(), picture.sorted.end());
    const boost::math::normal standard;
    const double n = static_cast<double>(picture.sorted.size());
    for (std::size_t i = 0; i < picture.sorted.size(); ++i) {
      // `i` counts from 0, hence the + 1. The argument stays strictly between 0 and 1, so every
      // score is finite: for 60 values it runs from 0.625 / 60.25 to 59.625 / 60.25.
      picture.scores.push_back(
          quantile(standard, (static_cast<double>(i) + 1.0 - 0.375) / (n + 0.25)));
    }
    if (picture.sorted.size() > DOT_PLOT_MAX_VALUES) picture.bins = histogram(picture.sorted);
  } catch (const std::bad_alloc&) {
    // A fresh report replaces the partly filled one, so that the error comes with no leftover
    // figures.
    return LotReport{{"", "out of memory"}, {}, 0, {}, std::nullopt, {}};
  }
  return report;
}

std::string fractionText(const SpecificationLimits& limits,
                         const std::optional<FractionNonconforming>& fraction) {
  if (!fraction) return "";
  std::string text;
  // Six decimals, or two significant digits for a fraction they would show
  // as 0 that is not, so that a bound of 1e-10 does not read as none at all.
  const auto shown = [](double x) {
    // 5e-7 is half of the sixth decimal, below which %.6f would print 0.000000.
    return x > 0.0 && x < 5e-7 ? formatText("%.2g", x) : formatText("%.6f", x);
  };
  const auto line = [&](const char* side, double limit, const std::optional<TailFraction>& f) {
    if (!f) return;
    std::string bound;
    if (f->upperBound) {
      bound = formatText(", at most %s (%g %% upper bound)", shown(*f->upperBound).c_str(),
                         100.0 * FRACTION_CONFIDENCE);
    } else {
      bound = fraction->count == 1 ? " (no upper bound from a single value)"
                                   : " (its upper bound could not be computed)";
    }
    text += formatText("Fraction nonconforming %s %.10g: estimate %s%s\n", side, limit,
                       shown(f->estimate).c_str(), bound.c_str());
  };
  if (limits.lower) line("below", *limits.lower, fraction->belowLower);
  if (limits.upper) line("above", *limits.upper, fraction->aboveUpper);
  return text;
}

std::string fractionCsv(const SpecificationLimits& limits,
                        const std::optional<FractionNonconforming>& fraction) {
  std::string text = FRACTION_CSV_HEADER;
  if (!fraction) return text;
  const auto row = [&](const char* side, double limit, const std::optional<TailFraction>& f) {
    if (!f) return;
    // A missing bound leaves its field empty but keeps the comma, so each row has four columns.
    const std::string bound = f->upperBound ? formatText("%.10f", *f->upperBound) : "";
    text += formatText("%s,%.10g,%.10f,%s\n", side, limit, f->estimate, bound.c_str());
  };
  if (limits.lower) row("lower", *limits.lower, fraction->belowLower);
  if (limits.upper) row("upper", *limits.upper, fraction->aboveUpper);
  return text;
}

std::string lotReportCsv(const LotReportRequest& request, const LotReport& report) {
  // The two rules have different columns, so the rule in the request picks the writer.
  const std::string judgement = request.rule.isM() ? mJudgementCsv(report.judgement, request.sigma)
                                                  : judgementCsv(report.judgement, request.sigma);
  return judgement + "\n" + normalityCsv(report.normality) +
         "\n" + fractionCsv(request.limits, report.fraction);
}

std::string lotReportText(const LotReportRequest& request, const LotReport& report) {
  std::string text =
      judgementText(RuledPlan{request.plan, request.rule}, request.limits, report.judgement,
                    request.sigma) +
      "\n";
  text += normalityText(report.normality);
  // Adds nothing when no fraction was estimated.
  text += fractionText(request.limits, report.fraction);
  return text;
}

}  // namespace yieldsim::core
