// What a design asks for and what it delivers: the two risks at two rates,
// and a plan together with its exact figures at both.
//
// A plan meets the risks when its acceptance probability is at least
// 1 - alpha at the AQL and at most beta at the RQL, both by the exact engine
// at full precision, with s or with the known sigma as the risks say.
#pragma once

#include <string>

#include "exact/known_sigma.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::plan {

struct DesignRisks {
  exact::LimitTest test = exact::LimitTest::Centering;
  double aql = 0.01;    // acceptable quality level, a rate in (0, 0.5]
  double alpha = 0.05;  // producer's risk: at most this is rejected at the AQL, in (0, 1)
  double rql = 0.1;     // rejectable quality level, a rate in (aql, 0.5]
  double beta = 0.1;    // consumer's risk: at most this is accepted at the RQL, in (0, 1)
  exact::Sigma sigma = exact::Sigma::Unknown;  // the stages judge with s or the known sigma
};

struct DesignedPlan {
  exact::Plan plan;
  double paAql = 0.0;   // acceptance probability at the AQL
  double paRql = 0.0;   // acceptance probability at the RQL
  double asnAql = 0.0;  // expected number of observations at the AQL
  double asnRql = 0.0;  // expected number of observations at the RQL
};

// Returns "" when the risks can be designed for, else one line naming the
// value that is out of range (the option names of the command: --aql, ...).
std::string risksError(const DesignRisks& risks);

// The plan with its figures at both rates, at full precision.
// REQUIRES: planError(plan) is "" and risksError(risks) is "".
DesignedPlan evaluateDesign(const exact::Plan& plan, const DesignRisks& risks);

// True when the figures meet both risks.
bool meetsRisks(const DesignedPlan& design, const DesignRisks& risks);

// The largest number of observations the plan can draw.
int largestTotal(const exact::Plan& plan);

// The acceptance figures of `plan` at rate p by the rule of `sigma`
// (`precision` matters only for unknown sigma). REQUIRES: a valid plan, 0 < p <= 0.5.
exact::OcFigures figuresAtRate(const exact::Plan& plan, exact::LimitTest test, double p,
                               exact::Sigma sigma, exact::OcPrecision precision);

}  // namespace yieldsim::plan
