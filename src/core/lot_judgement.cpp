#include "core/lot_judgement.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/format.h"
#include "core/plan_text.h"

namespace yieldsim::core {

void meanAndS(const std::vector<double>& values, int count, double& mean, double& s) {
  double largest = 0.0;
  for (int i = 0; i < count; ++i) largest = std::max(largest, std::fabs(values[i]));
  int exponent = 0;
  std::frexp(largest, &exponent);
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += std::ldexp(values[i], -exponent);
  const double scaledMean = sum / count;
  // Squared deviations from the mean itself, not sums of squares less a
  // square: measurements far from zero would lose their digits.
  double squares = 0.0;
  for (int i = 0; i < count; ++i) {
    const double deviation = std::ldexp(values[i], -exponent) - scaledMean;
    squares += deviation * deviation;
  }
  mean = std::ldexp(scaledMean, exponent);
  s = count > 1 ? std::ldexp(std::sqrt(squares / (count - 1)), exponent) : 0.0;
}

LotJudgement judgeLot(const exact::Plan& plan, const SpecificationLimits& limits,
                      const std::vector<double>& values, long valuesRead,
                      std::optional<double> sigma) {
  return judgeLot(RuledPlan{plan, {}}, limits, values, valuesRead, sigma, std::nullopt);
}

LotJudgement judgeLot(const RuledPlan& ruled, const SpecificationLimits& limits,
                      const std::vector<double>& values, long valuesRead,
                      std::optional<double> sigma, std::optional<double> maxSd) {
  const exact::Plan& plan = ruled.plan;
  LotJudgement j;
  j.valuesRead = valuesRead;
  const int stages = exact::stagesInPlan(plan);
  for (int k = 0; k < stages; ++k) {
    const int count = exact::cumulativeSize(plan, k + 1);
    if (valuesRead < count) {
      j.decision = LotDecision::TakeMore;
      j.valuesNeeded = count - valuesRead;
      return j;
    }
    StageVerdict v;
    v.count = count;
    meanAndS(values, count, v.mean, v.s);
    v.spread = sigma ? *sigma : v.s;
    if (ruled.rule.isM()) {
      v.mLimits = ruled.rule.fractions[k];
      const exact::FractionVerdict f = exact::judgeByFractions(
          v.mLimits, count, v.mean, v.spread, sigma ? exact::Sigma::Known : exact::Sigma::Unknown,
          limits.lower, limits.upper, maxSd);
      v.fractions = f;
      v.low = v.mean - v.spread;
      v.high = v.mean + v.spread;
      v.belowLower = !f.lowerHeld;
      v.aboveUpper = !f.upperHeld;
      v.accepted = f.accepted;
    } else {
      v.low = v.mean - plan.lowerK[k] * v.spread;
      v.high = v.mean + plan.upperK[k] * v.spread;
      v.belowLower = limits.lower && !(*limits.lower <= v.low);
      v.aboveUpper = limits.upper && !(v.high <= *limits.upper);
      v.accepted = !v.belowLower && !v.aboveUpper;
    }
    j.stages.push_back(v);
    if (v.accepted) {
      j.decision = LotDecision::Accept;
      j.acceptedAt = k + 1;
      j.valuesUnused = valuesRead - count;
      return j;
    }
  }
  j.decision = LotDecision::Reject;
  j.valuesUnused = valuesRead - exact::cumulativeSize(plan, stages);
  return j;
}

namespace {

// The decision's lines, after the stages'.
std::string decisionText(const exact::Plan& plan, const LotJudgement& j) {
  std::string text = "\nDecision: ";
  switch (j.decision) {
    case LotDecision::Accept:
      text += formatText("accept at stage %d\n", j.acceptedAt);
      break;
    case LotDecision::Reject:
      text += "reject\n";
      break;
    case LotDecision::TakeMore:
      text += formatText("take %ld more value%s (stage %zu needs %d in all)\n", j.valuesNeeded,
                         j.valuesNeeded == 1 ? "" : "s", j.stages.size() + 1,
                         exact::cumulativeSize(plan, static_cast<int>(j.stages.size()) + 1));
      break;
  }
  if (j.valuesUnused > 0) {
    text += formatText("(%ld value%s after those the decision used %s ignored)\n", j.valuesUnused,
                       j.valuesUnused == 1 ? "" : "s", j.valuesUnused == 1 ? "was" : "were");
  }
  return text;
}

// Why an M-method stage did not accept: each part of its rule that failed.
std::string mReasons(const StageVerdict& v, std::optional<double> maxSd) {
  const exact::FractionVerdict& f = *v.fractions;
  std::vector<std::string> reasons;
  if (!f.lowerHeld) reasons.emplace_back("p_L exceeds M lower");
  if (!f.upperHeld) reasons.emplace_back("p_U exceeds M upper");
  if (!f.sumHeld) reasons.emplace_back(v.mLimits.separate ? "the sum exceeds the larger M"
                                                          : "the sum exceeds M");
  if (!f.spreadHeld) reasons.push_back(formatText("s exceeds the largest s %.10g", *maxSd));
  std::string text;
  for (const std::string& r : reasons) {
    if (!text.empty()) text += ", ";
    text += r;
  }
  return text;
}

std::string indexText(double q) {
  return std::isnan(q) ? "-" : formatText("%.3f", q);
}

}  // namespace

std::string judgementText(const RuledPlan& ruled, const SpecificationLimits& limits,
                          const LotJudgement& j, std::optional<double> sigma) {
  if (!ruled.rule.isM()) return judgementText(ruled.plan, limits, j, sigma);
  std::string text = "Plan " + ruledPlanAsOptions(ruled) + "\n";
  text += mMethodLine(ruled.rule) + "\n";
  if (sigma) {
    text += formatText("Known standard deviation %.10g: the fractions are estimated with it\n",
                       *sigma);
  }
  if (limits.lower && limits.upper) {
    text += formatText("Limits %.10g and %.10g: the fractions below and above them are estimated\n",
                       *limits.lower, *limits.upper);
  } else if (limits.upper) {
    text += formatText("Upper limit %.10g: the fraction above it is estimated\n", *limits.upper);
  } else {
    text += formatText("Lower limit %.10g: the fraction below it is estimated\n", *limits.lower);
  }
  bool separate = false;
  for (const StageVerdict& v : j.stages) separate = separate || v.mLimits.separate;
  if (!j.stages.empty()) {
    text += formatText("\nstage  values          mean  %12s      Q_L      Q_U       p_L       p_U       sum%s  verdict\n",
                       sigma ? "sigma" : "s", separate ? "   M lower   M upper" : "         M");
    for (std::size_t k = 0; k < j.stages.size(); ++k) {
      const StageVerdict& v = j.stages[k];
      const exact::FractionVerdict& f = *v.fractions;
      const std::string m = separate ? formatText("  %8.6f  %8.6f", v.mLimits.lower, v.mLimits.upper)
                                     : formatText("  %8.6f", v.mLimits.total);
      std::string verdict = "accept";
      if (!v.accepted) {
        verdict = "not accepted: ";
        verdict += mReasons(v, ruled.rule.largestSd);
      }
      text += formatText("%5zu  %6d  %12.6g  %12.6g  %7s  %7s  %8.6f  %8.6f  %8.6f%s  %s\n", k + 1,
                         v.count, v.mean, v.spread, indexText(f.qLower).c_str(),
                         indexText(f.qUpper).c_str(), f.pLower, f.pUpper, f.total, m.c_str(),
                         verdict.c_str());
    }
  }
  return text + decisionText(ruled.plan, j);
}

std::string judgementText(const exact::Plan& plan, const SpecificationLimits& limits,
                          const LotJudgement& j, std::optional<double> sigma) {
  std::string text = "Plan " + planAsOptions(plan) + "\n";
  if (sigma) {
    text += formatText("Known standard deviation %.10g: the interval is mean -/+ K * %.10g\n",
                       *sigma, *sigma);
  }
  if (limits.lower && limits.upper) {
    text += formatText("Limits %.10g and %.10g: the interval must lie within both\n", *limits.lower,
                       *limits.upper);
  } else if (limits.upper) {
    text += formatText("Upper limit %.10g: the interval's upper end must not exceed it\n",
                       *limits.upper);
  } else {
    text += formatText("Lower limit %.10g: the interval's lower end must not fall below it\n",
                       *limits.lower);
  }
  if (!j.stages.empty()) {
    text +=
        sigma
            ? "\nstage  values          mean         sigma  interval                     verdict\n"
            : "\nstage  values          mean             s  interval                     verdict\n";
    for (std::size_t k = 0; k < j.stages.size(); ++k) {
      const StageVerdict& v = j.stages[k];
      const std::string interval = formatText("%.6g .. %.6g", v.low, v.high);
      std::string verdict = "accept";
      if (!v.accepted) {
        verdict = "not accepted: ";
        if (v.belowLower) verdict += formatText("below %.10g", *limits.lower);
        if (v.belowLower && v.aboveUpper) verdict += " and ";
        if (v.aboveUpper) verdict += formatText("above %.10g", *limits.upper);
      }
      text += formatText("%5zu  %6d  %12.6g  %12.6g  %-27s  %s\n", k + 1, v.count, v.mean, v.spread,
                         interval.c_str(), verdict.c_str());
    }
  }
  return text + decisionText(plan, j);
}

std::string judgementCsv(const LotJudgement& j, std::optional<double> sigma) {
  std::string text = sigma ? JUDGEMENT_CSV_HEADER_KNOWN_SIGMA : JUDGEMENT_CSV_HEADER;
  for (std::size_t k = 0; k < j.stages.size(); ++k) {
    const StageVerdict& v = j.stages[k];
    const char* verdict = v.accepted      ? "accept"
                          : !v.aboveUpper ? "below"
                          : !v.belowLower ? "above"
                                          : "below_and_above";
    text += formatText("%zu,%d,%.10g,%.10g,%.10g,%.10g,%s\n", k + 1, v.count, v.mean, v.spread,
                       v.low, v.high, verdict);
  }
  const char* decision = j.decision == LotDecision::Accept   ? "accept"
                         : j.decision == LotDecision::Reject ? "reject"
                                                             : "take_more";
  return text + formatText("decision,%ld,,,,,%s\n", j.valuesRead, decision);
}

std::string mJudgementCsv(const LotJudgement& j, std::optional<double> sigma) {
  std::string text = sigma ? M_JUDGEMENT_CSV_HEADER_KNOWN_SIGMA : M_JUDGEMENT_CSV_HEADER;
  const auto figure = [](double x) { return std::isnan(x) ? std::string() : formatText("%.10g", x); };
  for (std::size_t k = 0; k < j.stages.size(); ++k) {
    const StageVerdict& v = j.stages[k];
    const exact::FractionVerdict& f = *v.fractions;
    std::string verdict;
    const auto fails = [&verdict](bool held, const char* word) {
      if (held) return;
      if (!verdict.empty()) verdict += '+';
      verdict += word;
    };
    fails(f.lowerHeld, "lower_above_m");
    fails(f.upperHeld, "upper_above_m");
    fails(f.sumHeld, "sum_above_m");
    fails(f.spreadHeld, "s_above_max");
    if (verdict.empty()) verdict = "accept";
    const bool lower = !std::isnan(f.qLower);
    const bool upper = !std::isnan(f.qUpper);
    text += formatText("%zu,%d,%.10g,%.10g,%s,%s,%s,%s,%.10g,%.10g,%s,%s,%s\n", k + 1, v.count,
                       v.mean, v.spread, figure(f.qLower).c_str(), figure(f.qUpper).c_str(),
                       lower ? formatText("%.10g", f.pLower).c_str() : "",
                       upper ? formatText("%.10g", f.pUpper).c_str() : "", f.total,
                       v.mLimits.sumLimit(),
                       v.mLimits.separate ? formatText("%.10g", v.mLimits.lower).c_str() : "",
                       v.mLimits.separate ? formatText("%.10g", v.mLimits.upper).c_str() : "",
                       verdict.c_str());
  }
  const char* decision = j.decision == LotDecision::Accept   ? "accept"
                         : j.decision == LotDecision::Reject ? "reject"
                                                             : "take_more";
  return text + formatText("decision,%ld,,,,,,,,,,,%s\n", j.valuesRead, decision);
}

}  // namespace yieldsim::core
