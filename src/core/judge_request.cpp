#include "core/judge_request.h"

namespace yieldsim::core {

JudgeJob settleJudge(const JudgeText& text, const FieldNamer& names) {
  JudgeJob job;
  exact::Sigma rule = exact::Sigma::Unknown;
  const auto settled = [&]() -> FieldError {
    RuledPlan ruled;
    FieldError e = settleRuledPlan(text.plan, text.method, names, ruled);
    job.plan = ruled.plan;
    job.rule = ruled.rule;
    if (!e.failed()) e = settleSigma(text.sigma, "sigma", rule);
    if (!e.failed() && text.maxSd) e = settleLargestSd(*text.maxSd, names, rule, job.rule);
    if (e.failed()) return e;
    if (rule == exact::Sigma::Known) {
      if (!text.sigmaValue) {
        return {"sigma_value", names("sigma") + " known needs the standard deviation, e.g. " +
                                   names("sigma_value") + " 0.2"};
      }
      double value = 0.0;
      e = settleStandardDeviation(*text.sigmaValue, "sigma_value", value);
      if (e.failed()) return e;
      job.sigma = value;
    } else if (text.sigmaValue) {
      return {"sigma_value", "only with " + names("sigma") + " known"};
    }
    SpecificationLimits& limits = job.limits;
    for (const auto& [typed, limit, field] : {std::tuple{&text.lower, &limits.lower, "lower"},
                                              std::tuple{&text.upper, &limits.upper, "upper"}}) {
      if (!*typed) continue;
      double value = 0.0;
      e = settleNumber(**typed, field, value);
      if (e.failed()) return e;
      *limit = value;
    }
    if (!limits.lower && !limits.upper) {
      return {"upper", "give " + names("lower") + ", " + names("upper") + " or both"};
    }
    if (limits.lower && limits.upper && !(*limits.lower < *limits.upper)) {
      return {"upper", "the upper limit must be greater than the lower"};
    }
    job.format.decimalComma = text.decimalComma;
    job.format.oneList = text.oneList;
    if (text.oneList && text.column) {
      return {"one_list", "a column of a table is no list of every number; give " +
                              names("one_list") + " or " + names("column") + ", not both"};
    }
    if (text.column) {
      e = settleColumn(*text.column, "column", job.format.columnName, job.format.columnNumber);
    }
    if (!e.failed() && text.skipLines) {
      e = settleLineCount(*text.skipLines, "skip_lines", job.format.skipLines);
    }
    if (!e.failed() && text.svgReplacesOutput && text.csv) {
      e = {"svg",
           "the picture on standard output takes the place of the text; not with " + names("csv")};
    }
    return e;
  };
  const FieldError error = settled();
  if (error.failed()) {
    JudgeJob failed;
    failed.error = error;
    return failed;
  }
  job.keep =
      static_cast<std::size_t>(exact::cumulativeSize(job.plan, exact::stagesInPlan(job.plan)));
  job.csv = text.csv;
  return job;
}

JudgeOutcome runJudge(const JudgeJob& job, const ByteSource& source, const std::string& name) {
  JudgeOutcome outcome;
  MeasurementReading reading = readMeasurements(source, name, job.format, job.keep);
  if (!reading.error.empty()) {
    outcome.error = {"values", reading.error};
    return outcome;
  }
  LotReportRequest request;
  request.plan = job.plan;
  request.rule = job.rule;
  request.limits = job.limits;
  request.values = std::move(reading.values);
  request.valuesRead = reading.count;
  request.sigma = job.sigma;
  outcome.report = reportLot(request);
  if (outcome.report.error.failed()) {
    // Only a settled job and values the reader took reach here: out of memory.
    outcome.error = outcome.report.error;
    return outcome;
  }
  outcome.judgement = outcome.report.judgement;
  outcome.text =
      job.csv ? lotReportCsv(request, outcome.report) : lotReportText(request, outcome.report);
  return outcome;
}

}  // namespace yieldsim::core
