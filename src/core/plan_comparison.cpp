#include "core/plan_comparison.h"

#include <algorithm>

#include "common/format.h"
#include "core/design_risks.h"
#include "core/plan_text.h"

namespace yieldsim::core {
namespace {

constexpr const char* TITLE = "Exact operating characteristic of %zu plans%s\n";
constexpr const char* PLAN_LINE = "%s: %s (%d stage%s, at most %d observation%s)\n";
constexpr const char* LOTS_LINE = "Lots of %d, every rejected lot inspected in full\n";
constexpr const char* TEXT_HEADER =
    "  test  limit  plan        Pa   stage 1   stage 2   stage 3  stages  observations";
constexpr const char* TEXT_RECTIFYING_HEADER = "        AOQ           ATI";
constexpr const char* TEXT_ROW =
    "%*s  %-4s  %5.3f  %4zu  %8.6f  %8.6f  %8.6f  %8.6f  %6.3f  %12.3f";
constexpr const char* TEXT_RECTIFYING_ROW = "  %9.7f  %12.3f";
constexpr const char* TEXT_AOQL = "AOQL, %s test, %s: %.7f at p = %.7f\n";
constexpr const char* CSV_PLAN_COLUMN = "plan,";
constexpr const char* CSV_ROW = "%zu,%.9g,%s,%.10f,%.10f,%.10f,%.10f,%.8f,%.6f,%.6f";
constexpr const char* CSV_RECTIFYING_ROW = ",%.10f,%.6f";
constexpr const char* CSV_AOQL_HEADER = "plan,test,aoql,p,lot_size\n";
constexpr const char* CSV_AOQL_ROW = "%zu,%s,%.10f,%.10f,%d\n";

}  // namespace

std::string comparedPlanName(std::size_t index) {
  return "plan " + std::to_string(index + 1);
}

std::string comparisonText(const std::vector<OcTable>& tables) {
  const OcTable& first = tables.front();
  std::string text =
      formatText(TITLE, tables.size(), first.sigma == exact::Sigma::Known ? ", known sigma" : "");
  for (std::size_t k = 0; k < tables.size(); ++k) {
    const exact::Plan& plan = tables[k].plan;
    const int stages = exact::stagesInPlan(plan);
    const int total = largestTotal(plan);
    text += formatText(PLAN_LINE, comparedPlanName(k).c_str(), planAsOptions(plan).c_str(), stages,
                       stages == 1 ? "" : "s", total, total == 1 ? "" : "s");
  }
  const bool rectifying = first.lotSize > 0;
  if (rectifying) text += formatText(LOTS_LINE, first.lotSize);
  int width = 9;
  for (const OcRow& r : first.rows) width = std::max(width, static_cast<int>(rateText(r.p).size()));
  text += formatText("\n%*s", width, "p");
  text += TEXT_HEADER;
  if (rectifying) text += TEXT_RECTIFYING_HEADER;
  text += '\n';
  for (std::size_t i = 0; i < first.rows.size(); ++i) {
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const OcRow& r = tables[k].rows[i];
      const auto& f = r.figures;
      text += formatText(TEXT_ROW, width, rateText(r.p).c_str(), testLetter(r.test), r.z, k + 1,
                         f.acceptance, f.atStage[0], f.atStage[1], f.atStage[2], f.expectedStages,
                         f.expectedSampleSize);
      if (rectifying) text += formatText(TEXT_RECTIFYING_ROW, r.rectifying.aoq, r.rectifying.ati);
      text += '\n';
    }
  }
  if (!first.aoql.empty()) {
    text += '\n';
    text += comparisonAoqlText(tables);
  }
  return text;
}

std::string comparisonCsv(const std::vector<OcTable>& tables) {
  const OcTable& first = tables.front();
  std::string text = CSV_PLAN_COLUMN;
  text += ocCsv(OcTable{first.plan, first.rule, first.sigma, first.lotSize, {}, {}});
  for (std::size_t i = 0; i < first.rows.size(); ++i) {
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const OcRow& r = tables[k].rows[i];
      const auto& f = r.figures;
      text += formatText(CSV_ROW, k + 1, r.p, testLetter(r.test), f.acceptance, f.atStage[0],
                         f.atStage[1], f.atStage[2], f.expectedStages, f.expectedSampleSize, r.z);
      if (first.lotSize > 0) {
        text += formatText(CSV_RECTIFYING_ROW, r.rectifying.aoq, r.rectifying.ati);
      }
      text += '\n';
    }
  }
  return text;
}

std::string comparisonAoqlText(const std::vector<OcTable>& tables) {
  std::string text;
  for (std::size_t t = 0; t < tables.front().aoql.size(); ++t) {
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const AoqlRow& a = tables[k].aoql[t];
      text +=
          formatText(TEXT_AOQL, testLetter(a.test), comparedPlanName(k).c_str(), a.aoql, a.rate);
    }
  }
  return text;
}

std::string comparisonAoqlCsv(const std::vector<OcTable>& tables) {
  std::string text = CSV_AOQL_HEADER;
  for (std::size_t t = 0; t < tables.front().aoql.size(); ++t) {
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const AoqlRow& a = tables[k].aoql[t];
      text +=
          formatText(CSV_AOQL_ROW, k + 1, testLetter(a.test), a.aoql, a.rate, tables[k].lotSize);
    }
  }
  return text;
}

}  // namespace yieldsim::core
