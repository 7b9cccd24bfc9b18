// How the stages of a plan judge a lot, beside its sizes: the k-method by the
// plan's K's (the interval mean -/+ K s within the limits, today's rule), or
// the M-method by the largest estimated fractions beyond the limits
// (exact/m_method_rule.h); a plan with its rule as the tables, pictures,
// judgements and designs name it and as the exact engine takes it.
//
// Pure functions of plain values: any of them may be called from several
// threads at once.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "exact/m_method_rule.h"
#include "exact/plan.h"
#include "exact/rectifying.h"
#include "exact/two_limit_oc.h"

namespace yieldsim::core {

struct StageRule {
  exact::AcceptanceMethod method = exact::AcceptanceMethod::K;
  // With the M-method, the largest fractions of each stage, every M in
  // (0, 0.5); a stage the plan does not use carries those of the one before.
  std::array<exact::StageFractionLimits, 3> fractions{};
  // With the M-method and s, the check on s: the largest s, in the units of
  // the request that gave it (the process's standard deviations where the
  // request has no units of its own).
  std::optional<double> largestSd;

  bool isM() const { return method == exact::AcceptanceMethod::M; }
};

// A plan and the rule its stages judge by.
struct RuledPlan {
  exact::Plan plan;  // the stage sizes; with the k-method also the K's
  StageRule rule;
};

// The plan as the exact engine takes it, judged with s or the known sigma;
// the largest s in process standard deviations, `sdUnit` being the process's
// standard deviation in the units the rule gives it in.
exact::TwoLimitPlan twoLimitPlan(const RuledPlan& plan, exact::Sigma sigma, double sdUnit = 1.0);

// The standardised limits a test's z stands for: -z and z for the variance
// test (a process centred between two limits), z alone for the centering
// test (one upper limit).
exact::StandardLimits testLimits(exact::LimitTest test, double z);

// The operating characteristic of `plan` under `test` at the limit of the
// rate p (limitForRate's), judged with s or the known sigma: exactOcAtRate's
// for the k-method, the M-method's from its engine (its curves built for the
// one evaluation). An error for a plan or rate out of range.
exact::OcResult ocAtRate(const RuledPlan& plan, exact::LimitTest test, double p,
                         exact::Sigma sigma, exact::OcPrecision precision);

// The AOQL of `plan` under `test` for lots of `lotSize`: the engine's own for
// the k-method, the same scan and maximisation for the M-method.
exact::AoqlResult aoqlOf(const RuledPlan& plan, int lotSize, exact::LimitTest test,
                         exact::Sigma sigma);

// An M as the options write it: to six significant digits, or with
// `decimals` decimals at most and trailing zeros dropped ("0.0215").
std::string mAsText(double m);
std::string mAsText(double m, int decimals);

// The plan as the options that give it: planAsOptions's for the k-method
// ("--n 10,10 --k 2.5,2"); for the M-method "--n 10,10 --method m --m
// 0.03,0.05", or "--m-lower ... --m-upper ..." for the separate form, and
// "--max-sd S" with a check on s. Every K and M to six significant digits,
// or to `decimals` decimals at most.
std::string ruledPlanAsOptions(const RuledPlan& plan);
std::string ruledPlanAsOptions(const RuledPlan& plan, int decimals);

// The plan with its rule in words for a reader who types no command:
// planInWords's for the k-method; for the M-method "stages 10, 10 with M
// 3 %, 5 %" (each M in percent, of `decimals` - 2 decimals at most), "...
// with lower M ... and upper M ..." for the separate form, and ", s at most
// S" with a check on s. REQUIRES: 0 <= decimals <= 17.
std::string ruledPlanInWords(const RuledPlan& plan, int decimals);

// One line that says how a stage of the M-method accepts, without its line
// end; "" for the k-method.
std::string mMethodLine(const StageRule& rule);

// The name of the method in a heading: "k-method" or "M-method".
const char* methodName(exact::AcceptanceMethod method);

}  // namespace yieldsim::core
