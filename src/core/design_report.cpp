#include "core/design_report.h"

#include <algorithm>
#include <cstdlib>

#include "common/format.h"
#include "core/plan_text.h"

namespace yieldsim::core {

const char* const DESIGN_CSV_HEADER =
    "stages,n1,n2,n3,k1,k2,k3,pa_aql,pa_rql,asn_aql,asn_rql,largest_total,chosen\n";
const char* const DESIGN_M_CSV_HEADER =
    "stages,n1,n2,n3,m1,m2,m3,pa_aql,pa_rql,asn_aql,asn_rql,largest_total,chosen\n";

namespace {

constexpr const char* STAGE_NAMES[] = {"", "one stage", "two stages", "three stages"};
// The header; the sizes and K columns at least SIZES_WIDTH and K_WIDTH wide,
// wider for a plan whose lists need more.
constexpr const char* TEXT_HEADER =
    "plan          %-*s  %-*s  Pa(AQL)   Pa(RQL)  ASN(AQL)  ASN(RQL)  largest";
constexpr int SIZES_WIDTH = 12;
constexpr int K_WIDTH = 24;
constexpr const char* TEXT_RECTIFYING_HEADER = "       AOQL   ATI(AQL)";
constexpr const char* TEXT_ROW = "%-12s  %-*s  %-*s  %8.6f  %8.6f  %8.2f  %8.2f  %7d";
constexpr const char* TEXT_RECTIFYING_ROW = "  %9.7f  %9.2f";
constexpr const char* TEXT_RECTIFYING_NONE = "          -          -";
constexpr const char* TEXT_LARGER_THAN_LOT =
    "A plan that may draw more than the lot of %d has no AOQL or ATI (-).\n";
constexpr const char* TEXT_NONE = "%-12s  the search found none better than one stage\n";
// What was searched, by the most stages asked for.
constexpr const char* TEXT_SEARCHED[] = {
    "", "Searched: one stage of every n, K of %d decimal%s\n",
    "Searched: one stage of every n; two stages of any sizes, each stage its own K; K of %d "
    "decimal%s\n",
    "Searched: one stage of every n; two and three stages of any sizes, each stage its own K; K "
    "of %d decimal%s\n"};
constexpr const char* TEXT_M_SEARCHED[] = {
    "", "Searched: one stage of every n, M of %d decimal%s\n",
    "Searched: one stage of every n; two stages of any sizes, each stage its own M; M of %d "
    "decimal%s\n",
    "Searched: one stage of every n; two and three stages of any sizes, each stage its own M; M "
    "of %d decimal%s\n"};
constexpr const char* CSV_ROW = "%d,%d,%d,%d,%.10f,%.10f,%.10f,%.10f,%.10f,%.6f,%.6f,%d,%d";
constexpr const char* CSV_RECTIFYING_COLUMNS = ",aoql,aoql_p,ati_aql";
constexpr const char* CSV_RECTIFYING_ROW = ",%.10f,%.10f,%.6f";
constexpr const char* CSV_RECTIFYING_NONE = ",,,";
// The base name of the simulator's files.
constexpr const char* ANSWER_BASE_NAME = "yplan";

// The shortest of 15 or 17 significant digits that reads back as k itself.
std::string exactText(double k) {
  const std::string shorter = formatText("%.15g", k);
  if (std::strtod(shorter.c_str(), nullptr) == k) return shorter;
  return formatText("%.17g", k);
}

// The K of a stage, or its M.
double parameter(const DesignedPlan& d, int k) {
  return d.rule.isM() ? d.rule.fractions[k].total : d.plan.upperK[k];
}

std::string list(const DesignedPlan& d, bool sizes, int decimals) {
  std::string text;
  for (int k = 0; k < exact::stagesInPlan(d.plan); ++k) {
    if (k > 0) text += ", ";
    text += sizes ? formatText("%d", d.plan.stageSize[k])
                  : formatText("%.*f", decimals, parameter(d, k));
  }
  return text;
}

}  // namespace

const char* stageCountName(int stages) {
  return STAGE_NAMES[stages];
}

std::string designText(const DesignOutcome& o) {
  const DesignRisks& r = o.risks;
  const bool known = r.sigma == exact::Sigma::Known;
  const int decimals = r.kDecimals;
  const bool m = r.method == exact::AcceptanceMethod::M;
  std::string text = formatText(
      "Plans with Pa >= %.6g at AQL %.6g and Pa <= %.6g at RQL %.6g, %s test (%s)%s%s\n",
      1.0 - r.alpha, r.aql, r.beta, r.rql,
      r.test == exact::LimitTest::Variance ? "variance" : "centering", testLetter(r.test),
      known ? ", known sigma" : "",
      m ? ", M-method (the sum of the estimated fractions beyond the limits at most M)" : "");
  if (o.lotSize > 0) {
    text += formatText("Lots of %d, every rejected lot inspected in full\n", o.lotSize);
  }
  const int searched = o.rows.empty() ? 1 : o.rows.back().stages;
  text += formatText((m ? TEXT_M_SEARCHED : TEXT_SEARCHED)[searched], decimals,
                     decimals == 1 ? "" : "s");
  text += '\n';
  int sizesWidth = SIZES_WIDTH;
  int kWidth = K_WIDTH;
  for (const DesignRow& row : o.rows) {
    if (!row.plan) continue;
    sizesWidth = std::max(sizesWidth, static_cast<int>(list(*row.plan, true, decimals).size()));
    kWidth = std::max(kWidth, static_cast<int>(list(*row.plan, false, decimals).size()));
  }
  text += formatText(TEXT_HEADER, sizesWidth, "sizes", kWidth, m ? "M" : "K");
  if (o.lotSize > 0) text += TEXT_RECTIFYING_HEADER;
  text += '\n';
  const DesignedPlan& chosen = o.chosen();
  bool largerThanLot = false;
  for (std::size_t i = 0; i < o.rows.size(); ++i) {
    const DesignRow& row = o.rows[i];
    if (!row.plan) {
      text += formatText(TEXT_NONE, STAGE_NAMES[row.stages]);
      continue;
    }
    const DesignedPlan& d = *row.plan;
    text += formatText(TEXT_ROW, STAGE_NAMES[row.stages], sizesWidth,
                       list(d, true, decimals).c_str(), kWidth, list(d, false, decimals).c_str(),
                       d.paAql, d.paRql, d.asnAql, d.asnRql, largestTotal(d.plan));
    if (row.lot) {
      text += formatText(TEXT_RECTIFYING_ROW, row.lot->aoql, row.lot->atiAql);
    } else if (o.lotSize > 0) {
      text += TEXT_RECTIFYING_NONE;
      largerThanLot = true;
    }
    text += i == o.chosenRow ? "  <- chosen\n" : "\n";
  }
  if (largerThanLot) text += formatText(TEXT_LARGER_THAN_LOT, o.lotSize);
  const std::string k = formatText("%.*f", decimals, o.single.lowestK);
  text +=
      formatText("\nThe single stage meets both risks with %s from %s to %s (n = %d).\n",
                 m ? "M" : "k", k.c_str(), formatText("%.*f", decimals, o.single.highestK).c_str(),
                 o.single.design.plan.stageSize[0]);
  if (exact::stagesInPlan(chosen.plan) > 1) {
    text += formatText(
        "The chosen plan needs %.1f%% fewer observations at the AQL than the single stage.\n",
        100.0 * (1.0 - chosen.asnAql / o.single.design.asnAql));
  }
  text +=
      formatText("Its operating characteristic: yieldsim-plan oc %s --test %s%s --p %.9g,%.9g\n",
                 ruledPlanAsOptions(ruledPlan(chosen), decimals).c_str(), testLetter(r.test),
                 known ? " --sigma known" : "", r.aql, r.rql);
  return text;
}

std::string designCsv(const DesignOutcome& o) {
  std::string text =
      o.risks.method == exact::AcceptanceMethod::M ? DESIGN_M_CSV_HEADER : DESIGN_CSV_HEADER;
  if (o.lotSize > 0) text.insert(text.size() - 1, CSV_RECTIFYING_COLUMNS);
  for (std::size_t i = 0; i < o.rows.size(); ++i) {
    const DesignRow& row = o.rows[i];
    if (!row.plan) continue;
    const DesignedPlan& d = *row.plan;
    const auto& n = d.plan.stageSize;
    const int stages = exact::stagesInPlan(d.plan);
    text +=
        formatText(CSV_ROW, stages, n[0], n[1], n[2], parameter(d, 0),
                   stages > 1 ? parameter(d, 1) : 0.0, stages > 2 ? parameter(d, 2) : 0.0, d.paAql,
                   d.paRql, d.asnAql, d.asnRql, largestTotal(d.plan), i == o.chosenRow ? 1 : 0);
    // Every line has the header's fields: empty where the plan may draw
    // more than the lot.
    if (row.lot) {
      text += formatText(CSV_RECTIFYING_ROW, row.lot->aoql, row.lot->aoqlRate, row.lot->atiAql);
    } else if (o.lotSize > 0) {
      text += CSV_RECTIFYING_NONE;
    }
    text += '\n';
  }
  return text;
}

std::string noPlanText(const DesignRisks& risks, const SingleStageShortfall& s) {
  if (risks.method == exact::AcceptanceMethod::M) {
    return formatText(
        "no plan within the limits (total 500, M of %d decimals between 0 and 0.5) meets these "
        "risks; widen alpha or beta or move the AQL and RQL apart",
        risks.kDecimals);
  }
  // The 500 observations with K free meet both risks: the grid of K is what
  // stands in the way, not the sizes.
  const bool grid = s.kAtLargestN > 0.0 && s.paRqlAtLargestN <= risks.beta;
  std::string how;
  if (s.neededN > 0 && !grid)
    how = formatText("a single stage would need about %d observations; ", s.neededN);
  if (s.kAtLargestN > 0.0) {
    how += formatText("500 observations with k %.4f (Pa %.6g at the AQL) accept %.6g at the RQL",
                      s.kAtLargestN, s.paAqlAtLargestN, s.paRqlAtLargestN);
    if (grid) {
      how += formatText(", but no single stage with K of %d decimal%s meets both", risks.kDecimals,
                        risks.kDecimals == 1 ? "" : "s");
    }
  } else {
    how += formatText("500 observations with k 1.0 accept less than %.6g at the AQL",
                      1.0 - risks.alpha);
  }
  return "no plan within the limits (total 500, K 1.0 to 10.0) meets these risks (" + how + "); " +
         (grid ? "give K more decimals, " : "") +
         "widen alpha or beta or move the AQL and RQL apart";
}

std::string simulatorAnswers(const exact::Plan& plan) {
  const auto& n = plan.stageSize;
  std::string text = std::string(ANSWER_BASE_NAME) + "\n";
  text += "\n";  // the first quit question: go on
  text += formatText("%d\n%d\n", n[0], n[1]);
  if (n[1] > 0) text += formatText("%d\n", n[2]);
  // Every K in full, so the simulator runs the very plan designed.
  for (int k = 0; k < exact::stagesInPlan(plan); ++k) {
    text += exactText(plan.lowerK[k]) + "\n" + exactText(plan.upperK[k]) + "\n";
  }
  text += formatText("%d\n%d\n", ANSWER_REPLICATIONS, ANSWER_SEED);
  text += "\n";   // the pause after the average stages
  text += "Q\n";  // the closing quit question
  return text;
}

}  // namespace yieldsim::core
