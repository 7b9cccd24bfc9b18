// What a design asks for and what it delivers: the two risks at two rates,
// and a plan together with its exact figures at both.
//
// A plan meets the risks when its acceptance probability is at least
// 1 - alpha at the AQL and at most beta at the RQL, both by the exact engine
// at full precision, with s or with the known sigma as the risks say, and
// both by more than the engine's stated error (riskMargin): the figures of a
// plan that meets them cannot be on the wrong side of a risk.
//
// Every K a design delivers is a number of `kDecimals` decimals, the very
// number printed, so that the plan a user types back is the plan designed;
// with the M-method every M is (its stages judge by the sum of the two
// estimated fractions, one M a stage).
//
// Pure functions of their arguments: any of them may be called from several
// threads at once.
#pragma once

#include <string>

#include "core/field_error.h"
#include "core/stage_rule.h"
#include "exact/known_sigma.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::core {

struct DesignRisks {
  exact::LimitTest test = exact::LimitTest::Centering;
  double aql = 0.01;    // acceptable quality level, a rate in (0, 0.5]
  double alpha = 0.05;  // producer's risk: at most this is rejected at the AQL, in (0, 1)
  double rql = 0.1;     // rejectable quality level, a rate in (aql, 0.5]
  double beta = 0.1;    // consumer's risk: at most this is accepted at the RQL, in (0, 1)
  exact::Sigma sigma = exact::Sigma::Unknown;  // the stages judge with s or the known sigma
  int kDecimals = 4;  // every K (or M) designed has this many decimals, 0..6 (M: 1..6)
  exact::AcceptanceMethod method = exact::AcceptanceMethod::K;
};

// The decimals of K in the simulator's report, so those of a plan designed
// to be simulated and drawn from its report.
constexpr int REPORT_K_DECIMALS = 2;
constexpr int MAX_K_DECIMALS = 6;
// The decimals of M: at least one, for M lies in (0, 0.5).
constexpr int MIN_M_DECIMALS = 1;
constexpr int MAX_M_DECIMALS = 6;

struct DesignedPlan {
  exact::Plan plan;     // the stage sizes; with the k-method also the K's
  double paAql = 0.0;   // acceptance probability at the AQL
  double paRql = 0.0;   // acceptance probability at the RQL
  double asnAql = 0.0;  // expected number of observations at the AQL
  double asnRql = 0.0;  // expected number of observations at the RQL
  StageRule rule;       // the method, and the M-method's M's
};

// No error when the risks can be designed for, else the field out of range
// ("aql", "alpha", "rql", "beta" or "decimals") and what is wrong with it.
FieldError risksError(const DesignRisks& risks);

// The plan with its figures at both rates, at full precision.
// REQUIRES: planError(plan) is "" and risksError(risks) is "".
DesignedPlan evaluateDesign(const exact::Plan& plan, const DesignRisks& risks);
DesignedPlan evaluateDesign(const RuledPlan& plan, const DesignRisks& risks);

// The designed plan with its rule.
RuledPlan ruledPlan(const DesignedPlan& design);

// How far inside each risk a plan's figures must lie: the exact engine's
// stated error at full precision for plans of its stages under `sigma`.
double riskMargin(const exact::Plan& plan, exact::Sigma sigma);

// The least alpha or beta a design of up to `stages` stages takes under
// `sigma`: ten times the largest margin of its plans, so that the margin
// takes at most a tenth of a risk and a plan that meets it does so by the
// engine's figures, not by their error. REQUIRES: 1 <= stages <= 3.
double leastRisk(int stages, exact::Sigma sigma);

// True when the figures meet both risks by the margin.
bool meetsRisks(const DesignedPlan& design, const DesignRisks& risks);

// The largest (floor) or smallest (ceil) number of `decimals` decimals not
// above or not below k, as the double nearest to that decimal, which is what
// reading the decimal back gives.
double floorToDecimals(double k, int decimals);
double ceilToDecimals(double k, int decimals);
double nearestToDecimals(double k, int decimals);

// The largest number of observations the plan can draw.
int largestTotal(const exact::Plan& plan);

// The acceptance figures of `plan` at rate p by the rule of `sigma`
// (`precision` matters only for unknown sigma). REQUIRES: a valid plan, 0 < p <= 0.5.
exact::OcFigures figuresAtRate(const exact::Plan& plan, exact::LimitTest test, double p,
                               exact::Sigma sigma, exact::OcPrecision precision);
// The same for a plan of either method.
exact::OcFigures figuresAtRate(const RuledPlan& plan, exact::LimitTest test, double p,
                               exact::Sigma sigma, exact::OcPrecision precision);
// The same with the tables of the plan's stage sizes (for s; the known sigma
// needs none), to the same bits. REQUIRES: tables.fits(plan) with s.
exact::OcFigures figuresAtRate(const exact::OcTables& tables, const exact::Plan& plan,
                               exact::LimitTest test, double p, exact::Sigma sigma,
                               exact::OcPrecision precision);

}  // namespace yieldsim::core
