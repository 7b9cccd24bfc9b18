// One cell of the two- and three-stage design: the stage sizes fixed, the
// K's of the plan of least expected sample size at the AQL that meets both
// risks, first as continuous numbers (at the engine's coarse precision or at
// full), then on the K's of the precision the risks ask for.
//
// Every K that grows lowers the acceptance probability at both rates. The
// expected sample size at the AQL grows with the stage-1 K and, with three
// stages, with the stage-2 K, and does not depend on the last stage's. So
// for the other K's given, the best last-stage K b is the least that meets
// the RQL risk, b_R, and they are feasible when the plan with b_R also meets
// the AQL risk.
//
// The continuous searches run over the stage-1 K a and the last-stage K b;
// with three stages the stage-2 K follows from them by a Shape (halfway
// between them plus an offset, or a value of its own), and the offset is
// searched in turn. The feasible a need not be an interval, and either risk
// may be slack at the best point (a K at its limit; with the known sigma and
// the variance test a stage whose K reaches the RQL's limit accepts nothing
// there), so the whole search scans a from its least value up before it
// refines; the binding search, far cheaper, solves the point where both
// risks bind by Newton's iteration.
//
// The search is the same for both methods of a stage (stage_rule.h): it
// runs over a parameter of each stage's rule whose growth lowers the
// acceptance at every rate, the K of the k-method, and for the M-method the
// normal quantile x = Phi^-1(1 - M), which grows as M falls (a smaller M
// accepts less) and keeps the scale of K (x is the k of one limit with the
// known sigma and many observations), so that the steps and tolerances of
// the search suit both. "K" below means that parameter; the grid is that of
// the K's of the precision, or of the M's, each M a decimal of the risks'
// decimals.
//
// Nothing here keeps state between calls; a CellProblem may be used from
// several threads at once (its counter is atomic).
#pragma once

#include <array>
#include <atomic>
#include <compare>
#include <limits>
#include <optional>

#include "core/call_control.h"
#include "core/design_risks.h"
#include "core/stage_rule.h"

namespace yieldsim::core::cell {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// The stage sizes of a cell: n3 is 0 for two stages.
struct Sizes {
  int n1 = 1;
  int n2 = 1;
  int n3 = 0;
  int stages() const { return n3 > 0 ? 3 : 2; }
  int total() const { return n1 + n2 + n3; }
  auto operator<=>(const Sizes&) const = default;
};

// Every size at least 1 and the total within the engine's limit.
bool sizesFit(const Sizes& s);

// The K of stages 1, 2 and 3 (the third a copy of the second for two stages).
using Ks = std::array<double, 3>;

// How the stage-2 K of three stages follows from a and b: halfway between
// them plus `offset` (clamped to lowest..highest, the limits of the
// parameter), or `pinned` when set.
struct Shape {
  double offset = 0.0;
  std::optional<double> pinned;
  Ks of(double a, double b, int stages, double lowest, double highest) const;
};

// The M of the M-method's parameter x, Phi(-x), and the x of an M.
double mOfParameter(double x);
double parameterOfM(double m);

// The step of the grid of the risks' decimals about the parameter x, in
// units of the parameter: that of K, or dx/dM times that of M.
double gridStep(const DesignRisks& risks, double x);

// The least and the largest parameter of the rule of `risks`: MIN_K and
// MAX_K, or the x of the largest and of the least M of the risks' decimals.
std::pair<double, double> parameterRange(const DesignRisks& risks);

// The plan of sizes `sizes` whose stages have the parameters `k` (with two
// stages the third is the second's): the K's, or the M's, where one lies
// within 1e-12 of a decimal of the risks' decimals that decimal itself, so
// that the plans of the grid are those typed back.
RuledPlan ruledOfParameters(const DesignRisks& risks, Sizes sizes, const Ks& k);

// The acceptance at the rate p of one stage of n observations whose rule
// has the parameter x, at full precision. REQUIRES: x within
// parameterRange(risks), 1 <= n <= 500, 0 < p <= 0.5.
double singleStageAcceptance(const DesignRisks& risks, int n, double x, double p);

// Where a search of the cells may start: the parameter of the single stage
// of n observations that just meets the AQL risk (its largest K, or its
// least M, at the finest decimals), or a middling one (K 2, M 0.05) where no
// single stage of n does.
double singleStageStart(const DesignRisks& risks, int n);

// The best point found in a cell.
struct CellSolution {
  bool solved = false;
  Ks k{};
  double asnAql = INFINITE;
  bool aqlBinds = true;  // the AQL risk binds there, not only the RQL risk
  Shape shape;           // three stages: the family it was found in
};

// The plans of one cell and their figures at one precision, the risks'
// bounds moved inside by the margin at full precision, so that what meets
// them here meets the risks by the engine's stated error.
class CellProblem {
 public:
  CellProblem(const DesignRisks& risks, Sizes sizes, exact::OcPrecision precision,
              std::atomic<int>& evaluations, const CallTracker* tracker);

  const DesignRisks& risks() const { return risks_; }
  Sizes sizes() const { return sizes_; }
  int stages() const { return sizes_.stages(); }
  exact::OcPrecision precision() const { return precision_; }

  // The limits of the parameter (parameterRange of the risks).
  double lowest() const { return lowest_; }
  double highest() const { return highest_; }

  // The plan of parameters `k` (ruledOfParameters).
  RuledPlan plan(const Ks& k) const;

  // Pa(RQL) less its bound: <= 0 meets the RQL risk.
  double rql(const Ks& k) const;

  struct Slack {
    double slack;  // Pa(AQL) less its bound: >= 0 meets the AQL risk
    double asn;    // the expected sample size at the AQL
  };
  Slack aql(const Ks& k) const;

 private:
  exact::OcFigures figures(const Ks& k, double rate) const;

  DesignRisks risks_;
  Sizes sizes_;
  exact::OcPrecision precision_;
  std::atomic<int>& evaluations_;
  const CallTracker* tracker_;
  double margin_ = 0.0;
  double lowest_ = 0.0;
  double highest_ = 0.0;
  // The engine's tables of the cell's sizes, built once for all its
  // evaluations (the k-method with s; the known sigma needs none).
  exact::OcTables tables_;
};

// The whole search of a cell over a (and b_R(a)) for one shape: with two
// stages the least feasible a, with three the a of least expected sample
// size, inside a feasible stretch of the scan's `scanPoints` or at its end,
// each to within `tolerance`. Unsolved when no a is feasible.
CellSolution searchWhole(const CellProblem& problem, const Shape& shape, int scanPoints,
                         double tolerance);

// The point where both risks bind, by Newton's iteration from (a, b), its
// residuals within `tolerance`; `jacobian`, when given, spares the finite
// differences, and the one the iteration ends with is returned.
using Jacobian = std::array<std::array<double, 2>, 2>;
struct Binding {
  CellSolution cell;  // unsolved when the iteration did not converge
  Jacobian jacobian{};
};
Binding solveBinding(const CellProblem& problem, const Shape& shape, double a, double b,
                     double tolerance, const Jacobian* jacobian = nullptr);

// Three stages: from a solution where both risks bind, the offset of the
// stage-2 K along the curve where they bind that gives the least expected
// sample size, by golden sections; each point solved from the nearest one
// solved before. Returns `from` itself (and no Jacobian) when nothing better
// binds.
Binding bestOffset(const CellProblem& problem, const CellSolution& from, double tolerance);

// The least last-stage K of `decimals` decimals that meets the RQL risk
// with the other K's of `k`, walked from `guess`, or nothing when none
// within the limits does.
std::optional<double> leastLastOnGrid(const CellProblem& problem, int decimals, Ks k, double guess);

// The best plan of the cell with K's of `decimals` decimals near the
// continuous solution `near`: with two stages the least feasible stage-1 K
// within `reach` of near's and beyond, with three, for each stage-1 K within
// `reach`, the least feasible stage-2 K, each with the least last-stage K
// that meets the RQL risk. Nothing when no plan there meets both risks.
std::optional<RuledPlan> bestOnGrid(const CellProblem& problem, const CellSolution& near,
                                    int decimals, double reach);

}  // namespace yieldsim::core::cell
