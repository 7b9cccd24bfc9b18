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
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exact/plan.h"

namespace yieldsim::plan {

// Reads the measured values of `text`: numbers separated by blanks, tabs or
// commas, one or more per line; blank lines and everything from a '#' to the
// line end are ignored. Returns "" or, for the first token that is not a
// finite number, "line L, column C: 'TOKEN' is not a finite number".
std::string readMeasurements(const std::string& text, std::vector<double>& values);

struct SpecificationLimits {
  std::optional<double> lower;
  std::optional<double> upper;  // at least one of the two is given
};

struct StageVerdict {
  int count = 0;  // cumulative number of values judged
  double mean = 0.0;
  double s = 0.0;       // the sample's s
  double spread = 0.0;  // the standard deviation the interval used: s, or the known sigma
  double low = 0.0;     // the interval
  double high = 0.0;
  bool accepted = false;
};

enum class LotDecision { Accept, Reject, TakeMore };

struct LotJudgement {
  std::vector<StageVerdict> stages;  // one per stage judged, in order
  LotDecision decision = LotDecision::TakeMore;
  int acceptedAt = 0;    // the stage that accepted (Accept)
  int valuesNeeded = 0;  // more values the next stage needs (TakeMore)
  int valuesUnused = 0;  // values beyond those the decision used
};

// Applies `plan` to `values`, with s or, when given, the known `sigma`.
// REQUIRES: planError(plan) is "", a limit given, sigma > 0 when given.
LotJudgement judgeLot(const exact::Plan& plan, const SpecificationLimits& limits,
                      const std::vector<double>& values,
                      std::optional<double> sigma = std::nullopt);

// The judgement as text for a person: the rule, each stage's line, the
// decision; `sigma` as given to judgeLot.
std::string judgementText(const exact::Plan& plan, const SpecificationLimits& limits,
                          const LotJudgement& judgement,
                          std::optional<double> sigma = std::nullopt);

}  // namespace yieldsim::plan
