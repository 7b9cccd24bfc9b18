// Everything said of one lot judged by a plan: the judgement itself, the
// check of whether the values judged look normal, the estimate of the
// lot's fraction nonconforming beyond each limit, and the figures of the
// lot's picture (the values ascending with their normal scores, and the
// bins of their histogram when there are too many values for a dot plot).
//
// The values judged are those the decision used: the last stage judged's
// cumulative count, or every value read when there were too few for the
// first stage.
//
// Pure functions of their arguments: any of them may be called from several
// threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/field_error.h"
#include "core/lot_judgement.h"
#include "core/normality.h"
#include "core/stage_rule.h"
#include "exact/plan.h"

namespace yieldsim::core {

// Up to this many values the picture shows each as a dot; beyond, a
// histogram.
constexpr int DOT_PLOT_MAX_VALUES = 60;

struct LotReportRequest {
  exact::Plan plan;
  // The k-method by the plan's K's, or the M-method (its largest s, if any,
  // in the units of the values).
  StageRule rule;
  SpecificationLimits limits;
  // The lot's values in order: all of them, or at least the plan's largest
  // total of them; `valuesRead` counts them all.
  std::vector<double> values;
  long valuesRead = 0;
  std::optional<double> sigma;  // the known process standard deviation, if any
};

// The confidence of the upper bound on the fraction nonconforming.
constexpr double FRACTION_CONFIDENCE = 0.95;

// The estimated share of the lot beyond one limit, as if its values were
// normal.
struct TailFraction {
  double estimate = 0.0;  // the minimum-variance unbiased estimate, in [0, 1]
  // Its one-sided FRACTION_CONFIDENCE upper confidence bound, in [0, 1]; none
  // from a single value judged with s (which has no spread), or where the
  // noncentral t cannot be inverted.
  std::optional<double> upperBound;
};

// The lot's fraction nonconforming beyond each limit in use, estimated from
// the values judged with the standard deviation the plan judged by: their s,
// or the known sigma (exact/fraction_estimate.h).
struct FractionNonconforming {
  int count = 0;                           // the values it is estimated from, 1 or more
  std::optional<TailFraction> belowLower;  // with a lower limit
  std::optional<TailFraction> aboveUpper;  // with an upper limit
};

struct HistogramBin {
  double low = 0.0;  // the bin holds the values from low up to, not including, high
  double high = 0.0;
  int count = 0;
};

// The figures the lot's picture draws; nothing there is computed by it.
struct LotPicture {
  std::vector<double> sorted;  // the values judged, ascending
  // The normal score of each: Blom's Phi^-1((i - 3/8) / (n + 1/4)), i from 1.
  std::vector<double> scores;
  // With more than DOT_PLOT_MAX_VALUES values the histogram, bins of one
  // round width covering them all, left to right; else empty.
  std::vector<HistogramBin> bins;
};

struct LotReport {
  // A request out of range ("plan", "limits", "sigma", "values"); nothing
  // else is then set.
  FieldError error;
  LotJudgement judgement;
  int valuesJudged = 0;
  NormalityCheck normality;  // of the values judged
  // The estimate of the fraction nonconforming of the values judged; none
  // when there are no values.
  std::optional<FractionNonconforming> fraction;
  LotPicture picture;
};

// Judges the lot, checks the values judged and estimates the fraction
// beyond each limit from them. Throws nothing.
LotReport reportLot(const LotReportRequest& request);

// The report as text for a person: the judgement as judgementText writes it
// (the decision the plan's), then beneath it the normality line and its
// warning, and the estimate of the fraction nonconforming when set.
std::string lotReportText(const LotReportRequest& request, const LotReport& report);

// The report as CSV for a program: the judgement's rows as judgementCsv
// writes them, unchanged and ending with the decision's row; then a blank
// line and the normality check's block (normalityCsv), a blank line and the
// estimate's block (fractionCsv). A program that reads up to the decision's
// row, or to the first empty line, reads the judgement alone.
std::string lotReportCsv(const LotReportRequest& request, const LotReport& report);

// The estimate's lines of text, "" when it is not set.
std::string fractionText(const SpecificationLimits& limits,
                         const std::optional<FractionNonconforming>& fraction);

// The header of the estimate's CSV, and the estimate as CSV: the header and
// one row per limit in use (limit lower or upper, its value, the estimate
// and the bound, empty when there is none); only the header when it is not
// set.
inline constexpr const char* FRACTION_CSV_HEADER = "limit,value,estimate,upper_bound_95\n";
std::string fractionCsv(const SpecificationLimits& limits,
                        const std::optional<FractionNonconforming>& fraction);

}  // namespace yieldsim::core
