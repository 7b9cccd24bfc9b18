/*
 * Turns the outcome of a plan search into a text report, a CSV table and the input lines of a
 * simulator pass. Both reports walk the same list, the single-stage plan first and the multi-stage
 * ones after it, and mark the row equal to the plan that chosen() picks by least expected sample
 * size at the AQL. simulatorAnswers works from a plan alone, and its lines must keep the order in
 * which the simulator asks.
 */
#include "plan/design_report.h"

#include "common/format.h"
#include "plan/plan_options.h"

namespace yieldsim::plan {

const char* const DESIGN_CSV_HEADER =
    "stages,n1,n2,n3,k1,k2,k3,pa_aql,pa_rql,asn_aql,asn_rql,largest_total,chosen\n";

namespace {

// Indexed by the stage count itself, so entry 0 is only a placeholder.
constexpr const char* STAGE_NAMES[] = {"", "one stage", "two stages", "three stages"};
constexpr const char* TEXT_HEADER =
    "plan          sizes         K                         Pa(AQL)   Pa(RQL)  ASN(AQL)  ASN(RQL)  "
    "largest\n";
constexpr const char* TEXT_ROW = "%-12s  %-12s  %-24s  %8.6f  %8.6f  %8.2f  %8.2f  %7d%s\n";
// The fields follow the order of DESIGN_CSV_HEADER; a column added to one must be added to the
// other.
constexpr const char* CSV_ROW = "%d,%d,%d,%d,%.10f,%.10f,%.10f,%.10f,%.10f,%.6f,%.6f,%d,%d\n";
// The base name of the simulator's files, and its marker of a chosen plan.
constexpr const char* ANSWER_BASE_NAME = "yplan";

bool samePlan(const exact::Plan& a, const exact::Plan& b) {
  // Exact equality of doubles is enough here, since the chosen plan is a copy of one of the rows
  // and not a recomputation.
  return a.stageSize == b.stageSize && a.lowerK == b.lowerK && a.upperK == b.upperK;
}

std::string list(const exact::Plan& plan, bool sizes) {
  std::string text;
  for (int k = 0; k < exact::stagesInPlan(plan); ++k) {
    if (k > 0) text += ", ";
    text += sizes ? formatText("%d", plan.stageSize[k]) : formatText("%.4f", plan.upperK[k]);
  }
  return text;
}

std::vector<DesignedPlan> reported(const DesignOutcome& o) {
  std::vector<DesignedPlan> plans{o.single.design};
  plans.insert(plans.end(), o.multiStage.begin(), o.multiStage.end());
  return plans;
}

}  // namespace

DesignedPlan DesignOutcome::chosen() const {
  DesignedPlan best = single.design;
  for (const DesignedPlan& d : multiStage) {
    // The strict comparison keeps the earlier plan on a tie: expected sizes 20, 18.5 and 18.5
    // choose the second, and a multi-stage plan that only equals the single stage loses to it.
    if (d.asnAql < best.asnAql) best = d;
  }
  return best;
}

std::string designText(const DesignOutcome& o) {
  const DesignRisks& r = o.risks;
  const bool known = r.sigma == exact::Sigma::Known;
  std::string text =
      formatText("Plans with Pa >= %.6g at AQL %.6g and Pa <= %.6g at RQL %.6g, %s test (%s)%s\n\n",
                 1.0 - r.alpha, r.aql, r.beta, r.rql,
                 r.test == exact::LimitTest::Variance ? "variance" : "centering",
                 testLetter(r.test), known ? ", known sigma" : "");
  text += TEXT_HEADER;
  const DesignedPlan chosen = o.chosen();
  for (const DesignedPlan& d : reported(o)) {
    const bool mark = samePlan(d.plan, chosen.plan);
    text += formatText(TEXT_ROW, STAGE_NAMES[exact::stagesInPlan(d.plan)],
                       list(d.plan, true).c_str(), list(d.plan, false).c_str(), d.paAql, d.paRql,
                       d.asnAql, d.asnRql, largestTotal(d.plan), mark ? "  <- chosen" : "");
  }
  text += formatText("\nThe single stage meets both risks with k from %.4f to %.4f (n = %d).\n",
                     o.single.lowestK, o.single.highestK, o.single.design.plan.stageSize[0]);
  // A multi-stage plan is chosen only on a smaller expected size, so the saving is not negative:
  // 15 against 20 gives 25.0%.
  if (exact::stagesInPlan(chosen.plan) > 1) {
    text += formatText(
        "The chosen plan needs %.1f%% fewer observations at the AQL than the single stage.\n",
        100.0 * (1.0 - chosen.asnAql / o.single.design.asnAql));
  }
  text += "Its operating characteristic: yieldsim-plan oc " + planAsOptions(chosen.plan) +
          (known ? " --sigma known" : "") + "\n";
  return text;
}

std::string designCsv(const DesignOutcome& o) {
  std::string text = DESIGN_CSV_HEADER;
  const DesignedPlan chosen = o.chosen();
  for (const DesignedPlan& d : reported(o)) {
    const auto& n = d.plan.stageSize;
    const auto& k = d.plan.upperK;
    const int stages = exact::stagesInPlan(d.plan);
    // Stages not in use get K 0, whatever multiplier the plan carries there.
    text += formatText(CSV_ROW, stages, n[0], n[1], n[2], k[0], stages > 1 ? k[1] : 0.0,
                       stages > 2 ? k[2] : 0.0, d.paAql, d.paRql, d.asnAql, d.asnRql,
                       largestTotal(d.plan), samePlan(d.plan, chosen.plan) ? 1 : 0);
  }
  return text;
}

std::string simulatorAnswers(const exact::Plan& plan) {
  const auto& n = plan.stageSize;
  std::string text = std::string(ANSWER_BASE_NAME) + "\n";
  text += "\n";  // the first quit question: go on
  text += formatText("%d\n%d\n", n[0], n[1]);
  // The third size is left out after a second of 0; an extra line would shift every later answer
  // to the wrong question.
  if (n[1] > 0) text += formatText("%d\n", n[2]);
  // Every K in full, so the simulator runs the very plan designed.
  for (int k = 0; k < exact::stagesInPlan(plan); ++k) {
    // Seventeen significant digits bring a double back unchanged.
    text += formatText("%.17g\n%.17g\n", plan.lowerK[k], plan.upperK[k]);
  }
  text += formatText("%d\n%d\n", ANSWER_REPLICATIONS, ANSWER_SEED);
  text += "\n";   // the pause after the average stages
  text += "Q\n";  // the closing quit question
  return text;
}

}  // namespace yieldsim::plan
