// The k-method and the M-method of one limit, each from the other, stage by
// stage: what `yieldsim-plan convert` prints. Against one specification
// limit a stage of n observations (its cumulative count) that accepts when
// the quality index Q of the limit is at least k judges every lot as the
// stage that accepts when the estimated fraction beyond it is at most M,
// for the M and k of exact/fraction_estimate.h (kForM, mForK): so a plan of
// either method converts into the other, stage by stage, with its sizes,
// for one limit (the lower K's to the lower M's, the upper to the upper).
// With two limits the methods differ: the M-method holds the sum of the two
// estimates.
//
// Pure functions of their arguments: any of them may be called from several
// threads at once.
#pragma once

#include <string>

#include "core/request_text.h"

namespace yieldsim::core {

struct ConvertText {
  PlanText plan;                  // the k-method's plan, or with method m only its sizes
  MethodText method;              // the method converted from
  std::string sigma = "unknown";  // "sigma"
  bool csv = false;               // "csv"
};

struct ConvertJob {
  FieldError error;  // the first field at fault; nothing else is set then
  RuledPlan from;    // the plan given
  RuledPlan to;      // the same plan by the other method
  exact::Sigma sigma = exact::Sigma::Unknown;
  bool csv = false;
};

// Settles and converts: an error names the field of the stage that has no
// counterpart ("k", "kl", "ku" with the stage as its item: a k too large for
// any M, or one with too few observations for M to matter; "m", "m_lower",
// "m_upper": the k of an M outside the K's a plan may have, 1.0 to 10.0).
ConvertJob convertPlan(const ConvertText& text, const FieldNamer& names);

// The header line of the CSV form, with its line end.
inline constexpr const char* CONVERT_CSV_HEADER = "stage,values,k_lower,k_upper,m_lower,m_upper\n";

// The stages side by side as text for a person (ending with the plan by the
// other method as options), or as CSV; the M's and K's to ten significant
// digits.
std::string conversionText(const ConvertJob& job);
std::string conversionCsv(const ConvertJob& job);

}  // namespace yieldsim::core
