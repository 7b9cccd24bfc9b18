/*
 * Reads measured values from text, applies a plan to them stage by stage and words the result.
 * judgeLot takes values such as readMeasurements delivers and records one verdict per stage
 * judged, stopping at the first that accepts or at one it lacks values for. judgementText numbers
 * the stages from that list, so it must be given the same plan, limits and sigma as judgeLot.
 */
#include "plan/lot_judgement.h"

#include <cmath>

#include "common/format.h"
#include "plan/plan_options.h"

namespace yieldsim::plan {
namespace {

// The carriage return counts as a separator so that lines ending in CR LF leave nothing stuck to
// their last number.
bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\r';
}

}  // namespace

std::string readMeasurements(const std::string& text, std::vector<double>& values) {
  values.clear();
  std::size_t lineStart = 0;
  // Without a final newline lineEnd is the text's size, so lineStart ends one past it and the loop
  // stops. Empty text takes one empty pass and yields no values and no error.
  for (int line = 1; lineStart < text.size() || line == 1; ++line) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string content = text.substr(lineStart, lineEnd - lineStart);
    const std::size_t comment = content.find('#');
    if (comment != std::string::npos) content.resize(comment);
    std::size_t i = 0;
    while (i < content.size()) {
      if (isSeparator(content[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < content.size() && !isSeparator(content[j])) ++j;
      const std::string token = content.substr(i, j - i);
      double v = 0.0;
      if (!parseFiniteNumber(token, v)) {
        // Values already read are dropped, so a failed read never leaves a partial lot behind.
        values.clear();
        // The offset i counts from 0 and the column from 1: in "9.9 10.1 o5" the bad token starts
        // at offset 9 and is reported at column 10.
        return formatText("line %d, column %zu: '%s' is not a finite number", line, i + 1,
                          token.c_str());
      }
      values.push_back(v);
      i = j;
    }
    lineStart = lineEnd + 1;
  }
  return "";
}

LotJudgement judgeLot(const exact::Plan& plan, const SpecificationLimits& limits,
                      const std::vector<double>& values, std::optional<double> sigma) {
  LotJudgement j;
  const int stages = exact::stagesInPlan(plan);
  double sum = 0.0;
  int used = 0;
  for (int k = 0; k < stages; ++k) {
    const int count = exact::cumulativeSize(plan, k + 1);
    // Reached only if no earlier stage accepted. With sizes 5, 5 and 7 values, stage 1 is judged,
    // then stage 2 needs 10 and valuesNeeded becomes 3; the verdict of stage 1 stays in the list.
    if (static_cast<int>(values.size()) < count) {
      j.decision = LotDecision::TakeMore;
      j.valuesNeeded = count - static_cast<int>(values.size());
      return j;
    }
    // The sum carries over from stage to stage, so each value is added once; the squares below
    // start afresh because the mean moves.
    for (; used < count; ++used) sum += values[used];
    StageVerdict v;
    v.count = count;
    v.mean = sum / count;
    // Squared deviations from the mean itself, not sums of squares less a
    // square: measurements far from zero would lose their digits.
    double squares = 0.0;
    for (int i = 0; i < count; ++i) squares += (values[i] - v.mean) * (values[i] - v.mean);
    // One value would divide by zero; its s is set to 0, which shrinks the interval to the mean
    // unless sigma is given.
    v.s = count > 1 ? std::sqrt(squares / (count - 1)) : 0.0;
    v.spread = sigma ? *sigma : v.s;
    v.low = v.mean - plan.lowerK[k] * v.spread;
    v.high = v.mean + plan.upperK[k] * v.spread;
    // A limit not given passes. Mean 10, s 0.2369 and K 1.5 give 9.645 .. 10.355, which limits 9.5
    // and 10.5 accept.
    v.accepted =
        (!limits.lower || *limits.lower <= v.low) && (!limits.upper || v.high <= *limits.upper);
    j.stages.push_back(v);
    if (v.accepted) {
      j.decision = LotDecision::Accept;
      j.acceptedAt = k + 1;
      j.valuesUnused = static_cast<int>(values.size()) - count;
      return j;
    }
  }
  j.decision = LotDecision::Reject;
  j.valuesUnused = static_cast<int>(values.size()) - exact::cumulativeSize(plan, stages);
  return j;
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
    // Reads the lower limit untested, relying on the rule that at least one limit is given.
    text += formatText("Lower limit %.10g: the interval's lower end must not fall below it\n",
                       *limits.lower);
  }
  // The list is empty when the values do not fill even the first stage; the table is then left
  // out.
  if (!j.stages.empty()) {
    text +=
        sigma
            ? "\nstage  values          mean         sigma  interval                     verdict\n"
            : "\nstage  values          mean             s  interval                     verdict\n";
    for (std::size_t k = 0; k < j.stages.size(); ++k) {
      const StageVerdict& v = j.stages[k];
      const std::string interval = formatText("%.6g .. %.6g", v.low, v.high);
      text += formatText("%5zu  %6d  %12.6g  %12.6g  %-27s  %s\n", k + 1, v.count, v.mean, v.spread,
                         interval.c_str(), v.accepted ? "accept" : "not accepted");
    }
  }
  text += "\nDecision: ";
  switch (j.decision) {
    case LotDecision::Accept:
      text += formatText("accept at stage %d\n", j.acceptedAt);
      break;
    case LotDecision::Reject:
      text += "reject\n";
      break;
    case LotDecision::TakeMore:
      // The stage waited for is the one after those judged, hence the size plus 1.
      text += formatText("take %d more value%s (stage %zu needs %d in all)\n", j.valuesNeeded,
                         j.valuesNeeded == 1 ? "" : "s", j.stages.size() + 1,
                         exact::cumulativeSize(plan, static_cast<int>(j.stages.size()) + 1));
      break;
  }
  // Stays 0 for TakeMore, where judgeLot does not set it.
  if (j.valuesUnused > 0) {
    text += formatText("(%d value%s after those the decision used %s ignored)\n", j.valuesUnused,
                       j.valuesUnused == 1 ? "" : "s", j.valuesUnused == 1 ? "was" : "were");
  }
  return text;
}

}  // namespace yieldsim::plan
