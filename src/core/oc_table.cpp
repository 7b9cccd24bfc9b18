#include "core/oc_table.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <optional>
#include <new>
#include <stdexcept>

#include "common/format.h"
#include "core/design_risks.h"
#include "core/plan_text.h"
#include "sim/reference_table.h"

namespace yieldsim::core {

const char* const OC_CSV_HEADER =
    "p,test,pa,pa_stage1,pa_stage2,pa_stage3,avg_stages,avg_sample_size,z\n";
const char* const AOQL_CSV_HEADER = "test,aoql,p,lot_size\n";

namespace {

// The column of p is as wide as its widest rate (9 for the reference rates).
constexpr const char* TEXT_HEADER =
    "  test  limit        Pa   stage 1   stage 2   stage 3  stages  observations";
constexpr const char* TEXT_RECTIFYING_HEADER = "        AOQ           ATI";
constexpr const char* TEXT_ROW = "%*s  %-4s  %5.3f  %8.6f  %8.6f  %8.6f  %8.6f  %6.3f  %12.3f";
constexpr const char* TEXT_RECTIFYING_ROW = "  %9.7f  %12.3f";
constexpr const char* TEXT_AOQL = "AOQL, %s test: %.7f at p = %.7f";
constexpr const char* CSV_ROW = "%.9g,%s,%.10f,%.10f,%.10f,%.10f,%.8f,%.6f,%.6f";
constexpr const char* CSV_RECTIFYING_COLUMNS = ",aoq,ati";
constexpr const char* CSV_RECTIFYING_ROW = ",%.10f,%.6f";
constexpr const char* CSV_AOQL_ROW = "%s,%.10f,%.10f,%d\n";

// The figures of one row: the k-method from today's engine with the tables
// of the plan, the M-method from its own (`mOc`, set for it alone).
exact::OcFigures figuresAtLimit(const exact::OcTables& tables, const exact::Plan& plan,
                                exact::LimitTest test, double z, exact::Sigma sigma,
                                const exact::TwoLimitOc* mOc) {
  const exact::OcResult result = mOc != nullptr ? mOc->at(testLimits(test, z))
                                 : sigma == exact::Sigma::Known
                                     ? exact::exactOcKnownSigma(plan, test, z)
                                     : exact::exactOc(tables, plan, test, z);
  // Only checked plans and limits reach here; anything else is a bug.
  if (!result.error.empty()) throw std::logic_error("exact OC: " + result.error);
  return result.figures;
}

std::string planLines(const OcTable& t) {
  const int stages = exact::stagesInPlan(t.plan);
  std::string text =
      "Exact operating characteristic of the plan " + ruledPlanAsOptions({t.plan, t.rule}) + "\n";
  const int total = largestTotal(t.plan);
  text += formatText("(%d stage%s, at most %d observation%s%s)\n", stages, stages == 1 ? "" : "s",
                     total, total == 1 ? "" : "s",
                     t.sigma == exact::Sigma::Known ? ", known sigma" : "");
  if (t.rule.isM()) text += mMethodLine(t.rule) + "\n";
  if (t.lotSize > 0) {
    text += formatText("Lots of %d, every rejected lot inspected in full\n", t.lotSize);
  }
  return text;
}

OcTable tableOf(const OcRequest& request, Executor& executor, CallTracker& tracker) {
  const exact::Plan& plan = request.plan;
  const std::vector<exact::LimitTest>& tests = request.tests;
  const std::vector<double>& rates = request.rates;
  const exact::Sigma sigma = request.sigma;
  const int lotSize = request.lotSize;
  const bool withAoql = request.withAoql;
  OcTable table;
  table.plan = plan;
  table.rule = request.rule;
  table.sigma = sigma;
  table.lotSize = lotSize;
  std::vector<OcRow>& rows = table.rows;
  const auto add = [&](double p, exact::LimitTest test, double z) {
    rows.push_back({p, z, test, {}, {}});
  };
  if (rates.empty()) {
    for (const ReferenceRow& row : referenceTable()) {
      for (exact::LimitTest test : tests) {
        add(row.p, test, test == exact::LimitTest::Variance ? row.ZV : row.ZC);
      }
    }
  } else {
    for (double p : rates) {
      for (exact::LimitTest test : tests) add(p, test, exact::limitForRate(test, p));
    }
  }
  if (lotSize > 0 && withAoql) {
    for (exact::LimitTest test : tests) table.aoql.push_back({test, 0.0, 0.0});
  }
  // The rows and the AOQLs are independent, and a three-stage row or an
  // AOQL with s takes a while: one task each, the AOQLs first as the longest.
  // The rows share the engine's tables of the plan, built once here.
  const bool m = request.rule.isM();
  const exact::OcTables tables =
      sigma == exact::Sigma::Unknown && !m ? exact::OcTables(plan) : exact::OcTables();
  // The M-method's boundary curves are built once, for every row.
  const std::optional<exact::TwoLimitOc> mOc =
      m ? std::optional<exact::TwoLimitOc>(twoLimitPlan({plan, request.rule}, sigma))
        : std::nullopt;
  const exact::TwoLimitOc* mMethod = mOc ? &*mOc : nullptr;
  const std::size_t aoqls = table.aoql.size();
  const std::size_t tasks = aoqls + rows.size();
  std::atomic<std::size_t> done{0};
  executor.forEach(tasks, [&](std::size_t i) {
    tracker.checkpoint();
    const auto finished = [&] { tracker.report(static_cast<double>(++done) / tasks); };
    if (i < aoqls) {
      AoqlRow& a = table.aoql[i];
      const exact::AoqlResult r = aoqlOf({plan, request.rule}, lotSize, a.test, sigma);
      if (!r.error.empty()) throw std::logic_error("AOQL: " + r.error);
      a.aoql = r.aoql;
      a.rate = r.rate;
      finished();
      return;
    }
    OcRow& row = rows[i - aoqls];
    row.figures = figuresAtLimit(tables, plan, row.test, row.z, sigma, mMethod);
    if (lotSize == 0) return finished();
    const exact::RectifyingResult r = exact::rectifyingAt(plan, lotSize, row.p, row.figures);
    if (!r.error.empty()) throw std::logic_error("rectifying: " + r.error);
    row.rectifying = r.figures;
    finished();
  });
  return table;
}

FieldError requestError(const OcRequest& r) {
  const std::string plan = r.rule.isM()
                               ? exact::twoLimitPlanError(twoLimitPlan({r.plan, r.rule}, r.sigma))
                               : exact::planError(r.plan);
  if (!plan.empty()) return {r.rule.isM() ? "m" : "n", plan};
  if (r.tests.empty()) return {"test", "give one test or both"};
  for (double p : r.rates) {
    const std::string rate = exact::rateError(p);
    if (!rate.empty()) return {"p", rate};
  }
  if (r.lotSize != 0) {
    if (r.lotSize > MAX_LOT_SIZE) {
      return {"lot_size", "the lot size exceeds the largest, " + std::to_string(MAX_LOT_SIZE)};
    }
    const std::string lot = exact::lotSizeError(r.plan, r.lotSize);
    if (!lot.empty()) return {"lot_size", lot};
  }
  return {};
}

}  // namespace

OcTableResult ocTable(const OcRequest& request, Executor& executor, const CallControl& control) {
  OcTableResult result;
  result.error = requestError(request);
  if (result.error.failed()) return result;
  CallTracker tracker(control);
  try {
    result.table = tableOf(request, executor, tracker);
  } catch (const CallTracker::Cancelled&) {
    return OcTableResult{{}, true, {}};
  } catch (const std::bad_alloc&) {
    return OcTableResult{{"", "out of memory"}, false, {}};
  } catch (const std::exception& e) {
    return OcTableResult{{"", std::string("internal error: ") + e.what()}, false, {}};
  }
  return result;
}

std::string rateText(double p) {
  const std::string fixed = formatText("%.7f", p);
  if (std::strtod(fixed.c_str(), nullptr) == p) return fixed;
  return formatText("%.9g", p);
}

std::string aoqlLine(exact::LimitTest test, double aoql, double rate) {
  return formatText(TEXT_AOQL, testLetter(test), aoql, rate);
}

std::string aoqlText(const OcTable& t) {
  std::string text;
  for (const AoqlRow& a : t.aoql) text += aoqlLine(a.test, a.aoql, a.rate) + "\n";
  return text;
}

std::string ocText(const OcTable& t) {
  const bool rectifying = t.lotSize > 0;
  std::vector<std::string> rates;
  int width = 9;
  for (const OcRow& r : t.rows) {
    rates.push_back(rateText(r.p));
    width = std::max(width, static_cast<int>(rates.back().size()));
  }
  std::string text = planLines(t);
  text += formatText("\n%*s", width, "p");
  text += TEXT_HEADER;
  if (rectifying) text += TEXT_RECTIFYING_HEADER;
  text += '\n';
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const OcRow& r = t.rows[i];
    const auto& f = r.figures;
    text += formatText(TEXT_ROW, width, rates[i].c_str(), testLetter(r.test), r.z, f.acceptance,
                       f.atStage[0], f.atStage[1], f.atStage[2], f.expectedStages,
                       f.expectedSampleSize);
    text += rectifying ? formatText(TEXT_RECTIFYING_ROW, r.rectifying.aoq, r.rectifying.ati) + "\n"
                       : "\n";
  }
  if (!t.aoql.empty()) {
    text += '\n';
    text += aoqlText(t);
  }
  return text;
}

std::string ocCsv(const OcTable& t) {
  const bool rectifying = t.lotSize > 0;
  std::string text = OC_CSV_HEADER;
  if (rectifying) text.insert(text.size() - 1, CSV_RECTIFYING_COLUMNS);
  for (const OcRow& r : t.rows) {
    const auto& f = r.figures;
    text += formatText(CSV_ROW, r.p, testLetter(r.test), f.acceptance, f.atStage[0], f.atStage[1],
                       f.atStage[2], f.expectedStages, f.expectedSampleSize, r.z);
    text += rectifying ? formatText(CSV_RECTIFYING_ROW, r.rectifying.aoq, r.rectifying.ati) + "\n"
                       : "\n";
  }
  return text;
}

std::string aoqlCsv(const OcTable& t) {
  std::string text = AOQL_CSV_HEADER;
  for (const AoqlRow& a : t.aoql) {
    text += formatText(CSV_AOQL_ROW, testLetter(a.test), a.aoql, a.rate, t.lotSize);
  }
  return text;
}

}  // namespace yieldsim::core
