#include "core/multi_stage_design_cell.h"

#include <gtest/gtest.h>

#include <cmath>

#include "exact/known_sigma.h"

namespace yieldsim::core::cell {
namespace {

using exact::LimitTest;

constexpr exact::Sigma KNOWN = exact::Sigma::Known;
constexpr exact::AcceptanceMethod M = exact::AcceptanceMethod::M;

// The parameter `i` steps of the grid of the risks' decimals from x, the
// parameter of a decimal: the K i steps up, or the M i steps down (the
// parameter grows as M falls); nothing beyond the grid.
std::optional<double> onGrid(const DesignRisks& risks, double x, int i) {
  const double step = std::pow(10.0, -risks.kDecimals);
  if (risks.method == exact::AcceptanceMethod::K) {
    const double k = nearestToDecimals(x + i * step, risks.kDecimals);
    if (k < exact::MIN_K || k > exact::MAX_K) return std::nullopt;
    return k;
  }
  const double m = nearestToDecimals(mOfParameter(x) - i * step, risks.kDecimals);
  if (!(m > 0.0 && m < 0.5)) return std::nullopt;
  return parameterOfM(m);
}

// The least expected sample size at the AQL over the plans of the cell whose
// stage-1 and stage-2 K (or M) lie within `steps` steps of the grid of those
// of `near` and meet both risks, each with the least last-stage K (largest
// M) of the grid that meets the RQL risk (checked to be the least).
double localBruteForce(const CellProblem& problem, const DesignRisks& risks, const Ks& near,
                       int steps) {
  double least = INFINITE;
  for (int i = -steps; i <= steps; ++i) {
    for (int j = -steps; j <= steps; ++j) {
      const auto a1 = onGrid(risks, near[0], i);
      const auto a2 = onGrid(risks, near[1], j);
      if (!a1 || !a2) continue;
      const auto b = leastLastOnGrid(problem, risks.kDecimals, {*a1, *a2, near[2]}, near[2]);
      if (!b) continue;
      EXPECT_LE(problem.rql({*a1, *a2, *b}), 0.0);
      if (const auto below = onGrid(risks, *b, -1)) {
        EXPECT_GT(problem.rql({*a1, *a2, *below}), 0.0);
      }
      const CellProblem::Slack s = problem.aql({*a1, *a2, *b});
      if (s.slack >= 0.0) least = std::min(least, s.asn);
    }
  }
  return least;
}

// For a cell (the centering test: with the variance test and the known
// sigma the best plans leave the AQL risk slack, below), the offset of the
// stage-2 K that gives the least expected
// sample size where both risks bind, and the best plan of the grid near it:
// no offset of a scan and no plan near it on the grid does better. In the
// first cell the least feasible stage-2 K of the grid is no step function of
// the stage-1 K (the last stage's K moves in steps too), which the grid's
// search once missed.
TEST(MultiStageDesignCellTest, TheOffsetAndThePlanOfTheGridAreTheLeastNearThem) {
  const struct {
    DesignRisks risks;
    Sizes sizes;
  } cases[] = {
      {{LimitTest::Centering, 0.02, 0.10, 0.20, 0.10, KNOWN, 4}, {2, 1, 2}},
      {{LimitTest::Centering, 0.01, 0.05, 0.10, 0.10, KNOWN, 2}, {3, 3, 4}},
      {{LimitTest::Centering, 0.001, 0.01, 0.005, 0.01, KNOWN, 3}, {27, 25, 46}},
      // The M-method: its grid of M's runs the other way in the parameter.
      {{LimitTest::Centering, 0.02, 0.10, 0.20, 0.10, KNOWN, 3, M}, {2, 1, 2}},
      {{LimitTest::Centering, 0.01, 0.05, 0.10, 0.10, KNOWN, 3, M}, {3, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sizes.n1) + "," + std::to_string(c.sizes.n2) + "," +
                 std::to_string(c.sizes.n3) + " with " + std::to_string(c.risks.kDecimals));
    std::atomic<int> evaluations{0};
    const CellProblem problem(c.risks, c.sizes, exact::OcPrecision::Full, evaluations, nullptr);
    const CellSolution halfway = searchWhole(problem, {}, 40, 1e-6);
    ASSERT_TRUE(halfway.solved);
    ASSERT_TRUE(halfway.aqlBinds);
    const Binding best = bestOffset(problem, halfway, 1e-10);
    ASSERT_TRUE(best.cell.solved);
    EXPECT_LE(best.cell.asnAql, halfway.asnAql);
    for (int i = -30; i <= 30; ++i) {
      Shape shape;
      shape.offset = best.cell.shape.offset + 0.01 * i;
      const Binding b =
          solveBinding(problem, shape, best.cell.k[0], best.cell.k[2], 1e-10, &best.jacobian);
      if (b.cell.solved) {
        EXPECT_GE(b.cell.asnAql, best.cell.asnAql - 1e-9) << shape.offset;
      }
    }
    const auto plan =
        bestOnGrid(problem, best.cell, c.risks.kDecimals, 5.0 * gridStep(c.risks, best.cell.k[0]));
    ASSERT_TRUE(plan.has_value());
    Ks k = plan->plan.lowerK;
    if (plan->rule.isM()) {
      for (std::size_t j = 0; j < 3; ++j) k[j] = parameterOfM(plan->rule.fractions[j].total);
    }
    const CellProblem::Slack atAql = problem.aql(k);
    EXPECT_GE(atAql.slack, 0.0);
    EXPECT_LE(problem.rql(k), 0.0);
    EXPECT_LE(atAql.asn, localBruteForce(problem, c.risks, best.cell.k, 4) + 1e-12);
  }
}

// With the known sigma and the variance test a stage whose K reaches the
// RQL's limit accepts nothing at the RQL: with the stage-2 K pinned there the
// whole search finds the plan where stage 1 alone meets the RQL risk, better
// than any with the stage-2 K halfway.
TEST(MultiStageDesignCellTest, AStageTwoKAtTheLimitOfTheRql) {
  const DesignRisks risks{LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, KNOWN, 4};
  std::atomic<int> evaluations{0};
  const CellProblem problem(risks, {1, 1, 1}, exact::OcPrecision::Full, evaluations, nullptr);
  Shape atLimit;
  atLimit.pinned = exact::limitForRate(risks.test, risks.rql);
  const CellSolution pinned = searchWhole(problem, atLimit, 40, 1e-6);
  ASSERT_TRUE(pinned.solved);
  EXPECT_EQ(pinned.k[1], *atLimit.pinned);
  EXPECT_GE(pinned.k[2], *atLimit.pinned - 1e-5);
  const CellSolution halfway = searchWhole(problem, {}, 40, 1e-6);
  EXPECT_LT(pinned.asnAql, halfway.asnAql);
  // 1, 1, 1 with K 1.5192, 1.6449, 1.6449 needs 1.40403 at the AQL.
  EXPECT_NEAR(pinned.asnAql, 1.40403, 1e-4);
}

}  // namespace
}  // namespace yieldsim::core::cell
