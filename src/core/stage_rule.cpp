/*
 * Carries a plan and its acceptance rule to the exact engine and into text. Where the two methods
 * part, the rule's isM() decides: a k-method plan goes to the functions for plain plans, while for
 * an M-method plan twoLimitPlan builds the engine's TwoLimitPlan, testLimits gives the limits to
 * judge at, and mLists gathers the M's for the text forms. The option form and the wording share
 * those lists and differ in separator and in how an M is written.
 */
#include "core/stage_rule.h"

#include <limits>
#include <memory>

#include "common/format.h"
#include "core/plan_text.h"

namespace yieldsim::core {
namespace {

// A plan's sizes and its M's as lists (each M through `mText`), the total,
// lower and upper M of each stage apart; `separate` when any stage has its
// own M's at the two limits.
struct MLists {
  std::string sizes;
  std::string total;
  std::string lower;
  std::string upper;
  bool separate = false;
};

template <class MText>
MLists mLists(const RuledPlan& p, const char* separator, const MText& mText) {
  MLists lists;
  const int stages = exact::stagesInPlan(p.plan);
  // Stops at the stages the plan uses, as the rule's array always has three entries and the unused
  // ones only repeat an earlier stage.
  for (int k = 0; k < stages; ++k) {
    const exact::StageFractionLimits& f = p.rule.fractions[k];
    const char* comma = k == 0 ? "" : separator;
    lists.sizes += formatText("%s%d", comma, p.plan.stageSize[k]);
    lists.separate = lists.separate || f.separate;
    // Each part on its own: a pointer plus a string would warn falsely (g++ 12).
    lists.total += comma;
    lists.total += mText(f.total);
    lists.lower += comma;
    // A stage without separate M's puts its total into both lists, so that each list keeps one
    // entry per stage. With M 0.03 at stage one and 0.02/0.04 at stage two, the lower list is
    // "0.03,0.02" and the upper "0.03,0.04".
    lists.lower += mText(f.separate ? f.lower : f.total);
    lists.upper += comma;
    lists.upper += mText(f.separate ? f.upper : f.total);
  }
  return lists;
}

template <class MText>
std::string mOptions(const RuledPlan& p, const MText& mText) {
  const MLists m = mLists(p, ",", mText);
  std::string text = "--n " + m.sizes + " --method m";
  // One separate stage is enough to switch the whole plan to the two-list form; the total list is
  // then left out.
  text += m.separate ? " --m-lower " + m.lower + " --m-upper " + m.upper : " --m " + m.total;
  if (p.rule.largestSd) text += formatText(" --max-sd %.6g", *p.rule.largestSd);
  return text;
}

}  // namespace

exact::TwoLimitPlan twoLimitPlan(const RuledPlan& p, exact::Sigma sigma, double sdUnit) {
  exact::TwoLimitPlan t;
  t.method = p.rule.method;
  t.sigma = sigma;
  t.plan = p.plan;
  if (p.rule.isM()) {
    t.fractions = p.rule.fractions;
    // The check on s is passed on only when sigma is unknown; with a known sigma it is dropped
    // here without an error.
    if (p.rule.largestSd && sigma == exact::Sigma::Unknown) {
      // Brings the largest s into process standard deviations: 0.3 in units where the process has
      // 0.2 becomes 1.5. A `sdUnit` of 1 leaves it as it is.
      t.largestSd = *p.rule.largestSd / sdUnit;
    }
  }
  return t;
}

exact::StandardLimits testLimits(exact::LimitTest test, double z) {
  if (test == exact::LimitTest::Variance) return {-z, z};
  // An infinite lower limit stands for no limit on that side, as nothing can fall below it.
  return {-std::numeric_limits<double>::infinity(), z};
}

exact::OcResult ocAtRate(const RuledPlan& plan, exact::LimitTest test, double p, exact::Sigma sigma,
                         exact::OcPrecision precision) {
  if (!plan.rule.isM()) return exact::exactOcAtRate(plan.plan, test, p, sigma, precision);
  exact::OcResult result;
  // The rate is checked before limitForRate sees it, and a bad one comes back as the result's
  // error.
  result.error = exact::rateError(p);
  if (!result.error.empty()) return result;
  return exact::twoLimitOc(twoLimitPlan(plan, sigma),
                           testLimits(test, exact::limitForRate(test, p)), precision);
}

exact::AoqlResult aoqlOf(const RuledPlan& plan, int lotSize, exact::LimitTest test,
                         exact::Sigma sigma) {
  if (!plan.rule.isM()) return exact::averageOutgoingQualityLimit(plan.plan, lotSize, test, sigma);
  // The curves once for the whole scan.
  const auto oc = std::make_shared<const exact::TwoLimitOc>(twoLimitPlan(plan, sigma));
  // Makes the Pa function of a given precision. The lambdas hold the shared pointer by value, so
  // the curves live as long as any copy of a function that reads them.
  const auto at = [oc, test](exact::OcPrecision precision) {
    return [oc, test, precision](double p) {
      exact::OcResult r;
      r.error = exact::rateError(p);
      if (!r.error.empty()) return r;
      return oc->at(testLimits(test, exact::limitForRate(test, p)), precision);
    };
  };
  // Both functions read the same curves; they differ only in the precision asked for at each rate.
  return exact::averageOutgoingQualityLimit(plan.plan, lotSize, at(exact::OcPrecision::Full),
                                            at(exact::OcPrecision::Coarse));
}

std::string mAsText(double m) {
  return formatText("%.6g", m);
}

std::string mAsText(double m, int decimals) {
  return kAsText(m, decimals);
}

std::string ruledPlanAsOptions(const RuledPlan& p) {
  if (!p.rule.isM()) return planAsOptions(p.plan);
  return mOptions(p, [](double m) { return mAsText(m); });
}

std::string ruledPlanAsOptions(const RuledPlan& p, int decimals) {
  if (!p.rule.isM()) return planAsOptions(p.plan, decimals);
  return mOptions(p, [decimals](double m) { return mAsText(m, decimals); });
}

std::string ruledPlanInWords(const RuledPlan& p, int decimals) {
  if (!p.rule.isM()) return planInWords(p.plan, decimals);
  // A percentage needs two decimals fewer than the fraction: with `decimals` 4, 0.0215 is written
  // with up to two, as 2.15 %. Below 2 the count stays at 0 rather than turning negative.
  const int percentDecimals = decimals > 2 ? decimals - 2 : 0;
  const MLists m = mLists(p, ", ", [percentDecimals](double fraction) {
    return kAsText(fraction * 100.0, percentDecimals) + " %";
  });
  std::string words = exact::stagesInPlan(p.plan) == 1 ? "one stage of " : "stages ";
  words += m.sizes;
  words +=
      m.separate ? " with lower M " + m.lower + " and upper M " + m.upper : " with M " + m.total;
  if (p.rule.largestSd) words += formatText(", s at most %.6g", *p.rule.largestSd);
  return words;
}

std::string mMethodLine(const StageRule& rule) {
  if (!rule.isM()) return "";
  bool separate = false;
  // Looks at all three entries, used or not. As an unused stage carries the M's of the one before,
  // this agrees with the `separate` that mLists finds over the used stages.
  for (const exact::StageFractionLimits& f : rule.fractions) separate = separate || f.separate;
  std::string line =
      separate ? "M-method: a stage accepts when the estimated fraction below the lower limit is "
                 "at most its lower M, the one above the upper limit at most its upper M and "
                 "their sum at most the larger"
               : "M-method: a stage accepts when the estimated fractions beyond the limits add up "
                 "to at most its M";
  if (rule.largestSd) line += formatText(", and s is at most %.6g", *rule.largestSd);
  return line;
}

const char* methodName(exact::AcceptanceMethod method) {
  return method == exact::AcceptanceMethod::M ? "M-method" : "k-method";
}

}  // namespace yieldsim::core
