// Judging a real lot from its measured values by a plan: stage by stage on
// the cumulative values, the interval mean - lowerK*s .. mean + upperK*s
// (s with divisor N - 1, 0 for one value) against the limits given; or,
// when the process standard deviation sigma is known, mean - lowerK*sigma ..
// mean + upperK*sigma.
//
// With both limits the interval must lie within them (the variance test);
// with an upper limit only its upper end must not exceed it (the centering
// test), and with a lower limit only its lower end must not fall below it.
// Equality accepts, as in the simulator.
//
// By the M-method a stage instead estimates the lot's fraction beyond each
// limit given from the same cumulative values (exact/fraction_estimate.h)
// and accepts when they keep to the stage's M's (exact/m_method_rule.h),
// and with a largest s given, when s does not exceed it.
//
// Pure functions of their arguments: any of them may be called from several
// threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/stage_rule.h"
#include "exact/m_method_rule.h"
#include "exact/plan.h"

namespace yieldsim::core {

struct SpecificationLimits {
  std::optional<double> lower;
  std::optional<double> upper;  // at least one of the two is given
};

struct StageVerdict {
  int count = 0;  // cumulative number of values judged
  double mean = 0.0;
  double s = 0.0;       // the sample's s
  double spread = 0.0;  // the standard deviation the interval used: s, or the known sigma
  // The interval; with the M-method mean -/+ the standard deviation used,
  // for a picture.
  double low = 0.0;
  double high = 0.0;
  bool belowLower = false;  // its lower end falls below the lower limit (the M-method: p_L too high)
  bool aboveUpper = false;  // its upper end exceeds the upper limit (the M-method: p_U too high)
  bool accepted = false;    // neither; with the M-method, its whole rule holds
  // With the M-method, its figures and the M's it was held to.
  std::optional<exact::FractionVerdict> fractions;
  exact::StageFractionLimits mLimits;
};

enum class LotDecision { Accept, Reject, TakeMore };

struct LotJudgement {
  std::vector<StageVerdict> stages;  // one per stage judged, in order
  LotDecision decision = LotDecision::TakeMore;
  int acceptedAt = 0;     // the stage that accepted (Accept)
  long valuesNeeded = 0;  // more values the next stage needs (TakeMore)
  long valuesRead = 0;    // the lot's values in all
  long valuesUnused = 0;  // values beyond those the decision used
};

// The mean and s (divisor count - 1, 0 for one value) of the first `count`
// values. They are summed scaled by the power of two that brings the largest
// magnitude just below 1, so that neither the sum nor the squares overflow or
// underflow whatever the values' scale; a power of two scales exactly, so
// values of ordinary size give the very figures of the plain sums.
// REQUIRES: 1 <= count <= values.size(), the values finite.
void meanAndS(const std::vector<double>& values, int count, double& mean, double& s);

// Applies `plan` to a lot of `valuesRead` values whose first ones are
// `values`, with s or, when given, the known `sigma`. The mean and s are
// right for any finite values whose mean and s a double can hold.
// REQUIRES: planError(plan) is "", a limit given, sigma > 0 when given;
// values holds all the values or at least the plan's largest total of them.
LotJudgement judgeLot(const exact::Plan& plan, const SpecificationLimits& limits,
                      const std::vector<double>& values, long valuesRead,
                      std::optional<double> sigma = std::nullopt);

// The same by the rule of `plan`: the k-method's as above, or the
// M-method's with its largest s `maxSd`, if any, in the units of the values
// (with s only). REQUIRES as above, and the M's of the rule valid.
LotJudgement judgeLot(const RuledPlan& plan, const SpecificationLimits& limits,
                      const std::vector<double>& values, long valuesRead,
                      std::optional<double> sigma, std::optional<double> maxSd);

// The judgement as text for a person: the rule, each stage's line with the
// limit its interval crossed, the decision; `sigma` as given to judgeLot.
std::string judgementText(const exact::Plan& plan, const SpecificationLimits& limits,
                          const LotJudgement& judgement,
                          std::optional<double> sigma = std::nullopt);

// The same by the rule of `plan`: for the M-method each stage's line gives
// the quality indices, the estimated fractions, their sum and the M's, and
// why a stage did not accept.
std::string judgementText(const RuledPlan& plan, const SpecificationLimits& limits,
                          const LotJudgement& judgement, std::optional<double> sigma);

// The header of the judgement's CSV with s, and with a known sigma.
inline constexpr const char* JUDGEMENT_CSV_HEADER =
    "stage,values,mean,s,lower_end,upper_end,verdict\n";
inline constexpr const char* JUDGEMENT_CSV_HEADER_KNOWN_SIGMA =
    "stage,values,mean,sigma,lower_end,upper_end,verdict\n";

// The judgement as CSV for a program: the header, one row per stage judged
// (verdict accept, below, above or below_and_above: the limits its interval
// crossed), and the decision's row: "decision", the values read, four empty
// fields and accept, reject or take_more.
std::string judgementCsv(const LotJudgement& judgement, std::optional<double> sigma = std::nullopt);

// The header of the M-method's CSV with s (sigma in place of s with a known
// sigma): the indices and the fractions empty for a limit not given, m_lower
// and m_upper for the separate form only.
inline constexpr const char* M_JUDGEMENT_CSV_HEADER =
    "stage,values,mean,s,q_lower,q_upper,p_lower,p_upper,p_sum,m,m_lower,m_upper,verdict\n";
inline constexpr const char* M_JUDGEMENT_CSV_HEADER_KNOWN_SIGMA =
    "stage,values,mean,sigma,q_lower,q_upper,p_lower,p_upper,p_sum,m,m_lower,m_upper,verdict\n";

// The M-method's judgement as CSV: the header, one row per stage judged
// (verdict accept, or what did not hold, joined by "+": lower_above_m,
// upper_above_m, sum_above_m, s_above_max), and the decision's row:
// "decision", the values read, ten empty fields and the decision.
std::string mJudgementCsv(const LotJudgement& judgement, std::optional<double> sigma);

}  // namespace yieldsim::core
