#include "core/conversion_request.h"

#include <cstdlib>

#include "common/format.h"
#include "exact/fraction_estimate.h"

namespace yieldsim::core {
namespace {

// A figure to the ten significant digits printed, as typing it back gives it.
double printed(double v) {
  return std::strtod(formatText("%.10g", v).c_str(), nullptr);
}

std::string figure(double v) {
  return formatText("%.10g", v);
}

// The stage's figures of both methods, lower limit and upper limit.
struct StageFigures {
  double kLower = 0.0;
  double kUpper = 0.0;
  double mLower = 0.0;
  double mUpper = 0.0;
};

StageFigures stageOf(const ConvertJob& job, int stage) {
  const RuledPlan& k = job.from.rule.isM() ? job.to : job.from;
  const RuledPlan& m = job.from.rule.isM() ? job.from : job.to;
  const exact::StageFractionLimits& f = m.rule.fractions[stage];
  return {k.plan.lowerK[stage], k.plan.upperK[stage], f.separate ? f.lower : f.total,
          f.separate ? f.upper : f.total};
}

// A list of the stages' values, comma-separated.
template <class Value>
std::string listOf(const ConvertJob& job, const Value& value) {
  std::string text;
  for (int k = 0; k < exact::stagesInPlan(job.from.plan); ++k) {
    if (k > 0) text += ',';
    text += figure(value(stageOf(job, k)));
  }
  return text;
}

bool separateOf(const ConvertJob& job) {
  for (int k = 0; k < exact::stagesInPlan(job.from.plan); ++k) {
    const StageFigures f = stageOf(job, k);
    if (f.kLower != f.kUpper || f.mLower != f.mUpper) return true;
  }
  return false;
}

// The other method's plan as options, every figure as printed.
std::string optionsOf(const ConvertJob& job) {
  std::string sizes;
  for (int k = 0; k < exact::stagesInPlan(job.from.plan); ++k) {
    sizes += formatText("%s%d", k == 0 ? "" : ",", job.from.plan.stageSize[k]);
  }
  const bool separate = separateOf(job);
  std::string text = "--n " + sizes;
  if (job.to.rule.isM()) {
    text += " --method m";
    text += separate ? " --m-lower " + listOf(job, [](const StageFigures& f) { return f.mLower; }) +
                           " --m-upper " +
                           listOf(job, [](const StageFigures& f) { return f.mUpper; })
                     : " --m " + listOf(job, [](const StageFigures& f) { return f.mUpper; });
  } else {
    text += separate ? " --kl " + listOf(job, [](const StageFigures& f) { return f.kLower; }) +
                           " --ku " + listOf(job, [](const StageFigures& f) { return f.kUpper; })
                     : " --k " + listOf(job, [](const StageFigures& f) { return f.kUpper; });
  }
  if (job.sigma == exact::Sigma::Known) text += " --sigma known";
  return text;
}

}  // namespace

ConvertJob convertPlan(const ConvertText& text, const FieldNamer& names) {
  ConvertJob job;
  const auto fail = [](FieldError e) {
    ConvertJob failed;
    failed.error = std::move(e);
    return failed;
  };
  FieldError e = settleRuledPlan(text.plan, text.method, names, job.from);
  if (!e.failed()) e = settleSigma(text.sigma, "sigma", job.sigma);
  if (e.failed()) return fail(e);
  job.to = job.from;
  const int stages = exact::stagesInPlan(job.from.plan);
  const bool fromM = job.from.rule.isM();
  job.to.rule.method = fromM ? exact::AcceptanceMethod::K : exact::AcceptanceMethod::M;
  for (int k = 0; k < 3; ++k) {
    const int stage = std::min(k, stages - 1);
    const int n = exact::cumulativeSize(job.from.plan, stage + 1);
    exact::StageFractionLimits& f = job.to.rule.fractions[k];
    if (fromM) {
      const exact::StageFractionLimits& m = job.from.rule.fractions[stage];
      const struct {
        double m;
        double& k;
        const char* field;
      } ends[] = {{m.separate ? m.lower : m.total, job.to.plan.lowerK[k],
                   m.separate ? "m_lower" : "m"},
                  {m.separate ? m.upper : m.total, job.to.plan.upperK[k],
                   m.separate ? "m_upper" : "m"}};
      for (const auto& end : ends) {
        const exact::RuleConversion c = exact::kForM(end.m, n, job.sigma);
        if (!c.error.empty()) return fail({end.field, c.error, stage + 1});
        if (!(c.value >= exact::MIN_K && c.value <= exact::MAX_K)) {
          return fail({end.field,
                       formatText("stage %d: M %.6g with %d value%s is k %.6g, outside the K's "
                                  "of a plan, 1.0 to 10.0",
                                  stage + 1, end.m, n, n == 1 ? "" : "s", c.value),
                       stage + 1});
        }
        end.k = printed(c.value);
      }
    } else {
      const exact::Plan& p = job.from.plan;
      const bool separate = p.lowerK[stage] != p.upperK[stage];
      const char* lowerField = separate ? "kl" : "k";
      const char* upperField = separate ? "ku" : "k";
      double ms[2] = {0.0, 0.0};
      const double ks[2] = {p.lowerK[stage], p.upperK[stage]};
      const char* fields[2] = {lowerField, upperField};
      for (int end = 0; end < 2; ++end) {
        const exact::RuleConversion c = exact::mForK(ks[end], n, job.sigma);
        if (!c.error.empty()) {
          return fail({fields[end], formatText("stage %d: ", stage + 1) + c.error, stage + 1});
        }
        ms[end] = printed(c.value);
      }
      f.separate = separate;
      f.lower = ms[0];
      f.upper = ms[1];
      f.total = separate ? std::max(ms[0], ms[1]) : ms[1];
    }
  }
  // A separate form once any stage's ends differ: every stage then.
  if (!fromM) {
    bool separate = false;
    for (const exact::StageFractionLimits& f : job.to.rule.fractions) {
      separate = separate || f.separate;
    }
    for (exact::StageFractionLimits& f : job.to.rule.fractions) {
      f.separate = separate;
      f.total = separate ? std::max(f.lower, f.upper) : f.upper;
    }
  }
  job.csv = text.csv;
  return job;
}

std::string conversionText(const ConvertJob& job) {
  const bool known = job.sigma == exact::Sigma::Known;
  const bool separate = separateOf(job);
  std::string text = formatText(
      "The k-method and the M-method judge alike against one limit: a stage accepts when the "
      "limit's distance from the mean is at least k times %s, or when the estimated fraction "
      "beyond it is at most M\n\n",
      known ? "sigma" : "s");
  text += separate ? "stage  values          lower k          upper k          M lower          M upper\n"
                   : "stage  values                k                M\n";
  for (int k = 0; k < exact::stagesInPlan(job.from.plan); ++k) {
    const StageFigures f = stageOf(job, k);
    const int n = exact::cumulativeSize(job.from.plan, k + 1);
    text += separate ? formatText("%5d  %6d  %15s  %15s  %15s  %15s\n", k + 1, n,
                                  figure(f.kLower).c_str(), figure(f.kUpper).c_str(),
                                  figure(f.mLower).c_str(), figure(f.mUpper).c_str())
                     : formatText("%5d  %6d  %15s  %15s\n", k + 1, n, figure(f.kUpper).c_str(),
                                  figure(f.mUpper).c_str());
  }
  text += formatText("\nThe same plan by the %s: %s\n", methodName(job.to.rule.method),
                     optionsOf(job).c_str());
  return text;
}

std::string conversionCsv(const ConvertJob& job) {
  std::string text = CONVERT_CSV_HEADER;
  for (int k = 0; k < exact::stagesInPlan(job.from.plan); ++k) {
    const StageFigures f = stageOf(job, k);
    text += formatText("%d,%d,%s,%s,%s,%s\n", k + 1, exact::cumulativeSize(job.from.plan, k + 1),
                       figure(f.kLower).c_str(), figure(f.kUpper).c_str(),
                       figure(f.mLower).c_str(), figure(f.mUpper).c_str());
  }
  return text;
}

}  // namespace yieldsim::core
