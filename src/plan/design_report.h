// What `yieldsim-plan design` prints: the plans found for the risks as text
// or CSV, and the answer lines that run the chosen plan in the simulator.
#pragma once

#include <string>
#include <vector>

#include "plan/plan_design.h"
#include "plan/single_stage_design.h"

namespace yieldsim::plan {

struct DesignOutcome {
  DesignRisks risks;
  SingleStageDesign single;              // the best single-stage plan
  std::vector<DesignedPlan> multiStage;  // the best of two (and three) stages found
  // The plan of least expected sample size at the AQL among all of them.
  DesignedPlan chosen() const;
};

// The header line of the CSV form, with its line end.
extern const char* const DESIGN_CSV_HEADER;

std::string designText(const DesignOutcome& outcome);
std::string designCsv(const DesignOutcome& outcome);

// The replications and seed of the answers.
constexpr int ANSWER_REPLICATIONS = 25000;
constexpr int ANSWER_SEED = -4242;

// The answer lines of one simulator pass of `plan`: base name, the first
// quit question, the sizes (no third when the second is 0), lower and upper K
// of each stage in use, replications, seed, the pause after the average
// stages and Q at the closing question.
std::string simulatorAnswers(const exact::Plan& plan);

}  // namespace yieldsim::plan
