// What `yieldsim-plan design` prints: the plans found for the risks as text
// or CSV, and the answer lines that run the chosen plan in the simulator.
//
// Every K is printed with the design's decimals, exactly the K of the plan
// whose figures stand beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exact/rectifying.h"
#include "plan/plan_design.h"
#include "plan/single_stage_design.h"

namespace yieldsim::plan {

// With a lot size, a plan's figures of rectifying inspection.
struct DesignRectifying {
  double aoql = 0.0;      // the largest AOQ over (0, 0.5]
  double aoqlRate = 0.0;  // the p where it occurs
  double atiAql = 0.0;    // the average total inspection at the AQL
};

struct DesignRow {
  int stages = 1;                       // 1, 2 or 3
  std::optional<DesignedPlan> plan;     // nothing when no plan of so many stages was found
  std::optional<DesignRectifying> lot;  // with a lot size only
};

struct DesignOutcome {
  DesignRisks risks;
  SingleStageDesign single;     // the best single-stage plan, also rows.front()
  std::vector<DesignRow> rows;  // one per stage count searched, one stage first
  int lotSize = 0;              // 0 without rectifying figures
  // The plan of least expected sample size at the AQL among the rows.
  DesignedPlan chosen() const;
};

// The header line of the CSV form, with its line end; with a lot size the
// columns aoql,aoql_p,ati_aql follow.
extern const char* const DESIGN_CSV_HEADER;

std::string designText(const DesignOutcome& outcome);
std::string designCsv(const DesignOutcome& outcome);

// The one line that says how close a single stage comes when no plan meets
// the risks (without the program's name).
std::string noPlanText(const DesignRisks& risks, const SingleStageShortfall& shortfall);

// The replications and seed of the answers.
constexpr int ANSWER_REPLICATIONS = 25000;
constexpr int ANSWER_SEED = -4242;

// The answer lines of one simulator pass of `plan`: base name, the first
// quit question, the sizes (no third when the second is 0), lower and upper K
// of each stage in use, replications, seed, the pause after the average
// stages and Q at the closing question.
std::string simulatorAnswers(const exact::Plan& plan);

// The plan as the options that give it, every K with `decimals` decimals
// at most (trailing zeros dropped): "--n 12,13 --k 2.0936,1.8301".
std::string planAsOptions(const exact::Plan& plan, int decimals);

}  // namespace yieldsim::plan
