// The judgement of `yieldsim-plan judge` and of the page as one request
// typed: the plan, the limits, sigma and its known value, how the
// measurements are written, and the picture of the lot. settleJudge checks
// every field and every rule between fields once; runJudge reads the
// measurements, judges the lot and reports on it (core/lot_report.h): the
// normality of the values judged and the fraction beyond each limit.
//
// Pure functions of their arguments: any of them may be called from several
// threads at once, each with its own source.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/lot_judgement.h"
#include "core/lot_report.h"
#include "core/measurement_reader.h"
#include "core/request_text.h"

namespace yieldsim::core {

struct JudgeText {
  PlanText plan;
  MethodText method;                      // the rule of the stages, the k-method unless given
  std::optional<std::string> maxSd;       // "max_sd": the M-method's largest s, in the values' units
  std::optional<std::string> lower;       // "lower": a finite number
  std::optional<std::string> upper;       // "upper": a finite number above the lower
  std::string sigma = "unknown";          // "sigma"
  std::optional<std::string> sigmaValue;  // "sigma_value": with sigma known only
  std::optional<std::string> column;      // "column": a name or a number from 1
  std::optional<std::string> skipLines;   // "skip_lines": a whole number from 0
  bool decimalComma = false;              // the comma is the decimal mark
  bool oneList = false;  // "one_list": lines of as many numbers are one list, not a table
  bool csv = false;      // "csv": the judgement as CSV
  // "svg": the lot's picture is the whole output (on standard output), the
  // text left out; a picture drawn into a file leaves the text as it is.
  bool svgReplacesOutput = false;
};

struct JudgeJob {
  FieldError error;  // the first field at fault, in the order above; nothing else is set then
  exact::Plan plan;
  StageRule rule;  // the k-method, or the M-method with its largest s in the values' units
  SpecificationLimits limits;
  std::optional<double> sigma;  // the known sigma, or nothing to judge with s
  MeasurementFormat format;
  std::size_t keep = 0;  // the values the plan can use; the others are only counted
  bool csv = false;
};

JudgeJob settleJudge(const JudgeText& text, const FieldNamer& names);

struct JudgeOutcome {
  // The measurements refused (field "values", the message naming the input
  // and where in it); nothing else is set then.
  FieldError error;
  LotJudgement judgement;
  // The report of the lot: the same judgement, the normality check, the
  // fraction nonconforming and the picture's figures.
  LotReport report;
  // What the command prints: the report as text (lotReportText) or as CSV
  // (lotReportCsv).
  std::string text;
};

// Reads the measurements of `source`, named `name` in errors, and judges
// and reports on the lot by a settled job. REQUIRES: !job.error.failed().
JudgeOutcome runJudge(const JudgeJob& job, const ByteSource& source, const std::string& name);

}  // namespace yieldsim::core
