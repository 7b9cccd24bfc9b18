// What `yieldsim-plan design` prints: the plans found for the risks as text
// or CSV, and the answer lines that run the chosen plan in the simulator.
//
// Every K is printed with the design's decimals, exactly the K of the plan
// whose figures stand beside it.
//
// Pure functions of their arguments: any of them may be called from several
// threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/design.h"

namespace yieldsim::core {

// The header line of the CSV form, with its line end; with a lot size the
// columns aoql,aoql_p,ati_aql follow, empty for a plan that may draw more
// than the lot.
extern const char* const DESIGN_CSV_HEADER;
// The same for plans of the M-method, their M's in place of the K's.
extern const char* const DESIGN_M_CSV_HEADER;

// A plan's count of stages as every report names it: "one stage", "two
// stages", "three stages". REQUIRES: 1 <= stages <= 3.
const char* stageCountName(int stages);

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

}  // namespace yieldsim::core
