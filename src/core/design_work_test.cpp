#include "core/design_work.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace yieldsim::core {
namespace {

using exact::LimitTest;

constexpr DesignRisks RISKS{LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known, 3};

// The same doubles, bit for bit (an infinity and -0.0 among them).
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

CellEntry entry(bool jacobian) {
  CellEntry e;
  e.cell.solved = true;
  e.cell.k = {2.0 / 3.0, -0.0, 1e-300};
  e.cell.asnAql = cell::INFINITE;
  e.cell.aqlBinds = false;
  e.cell.shape.offset = 0.1;
  e.cell.shape.pinned = 1.959963984540054;
  if (jacobian) e.jacobian = cell::Jacobian{{{1.5, -2.25}, {3e-17, 4.0}}};
  return e;
}

// Every kind of work, and a result of every field, read back from its
// numbers gives the very numbers again.
TEST(DesignWorkTest, WorksAndResultsReadBackFromTheirNumbersToTheBit) {
  exact::Plan plan;
  plan.stageSize = {8, 8, 8};
  plan.lowerK = {2.6, 2.2, 1.9};
  plan.upperK = {2.9, 2.4, 2.1};
  const GridPoint grid{{3, 4, 5}, {1.1, 1.2, 1.3}, true, 7.25};
  cell::Shape pinned;
  pinned.pinned = 2.5;
  StageRule mRule;
  mRule.method = exact::AcceptanceMethod::M;
  mRule.fractions[0].total = 0.0123;
  mRule.fractions[1].total = 1.0 / 30.0;
  mRule.fractions[2].total = 0.049;
  const WorkItem items[] = {
      work::SingleStage{},
      work::WholeCell{{1, 2, 3}, pinned},
      work::WholeCell{{4, 5, 0}, {}},
      work::BindCell{{2, 2, 2}, entry(true), true},
      work::BindCell{{2, 2, 0}, entry(false), false},
      work::BindRow{{{1, 1, 0}, {1, 2, 0}, {1, 3, 0}}, 2.0 / 7.0},
      work::ChainRow{{{5, 5, 1}, {5, 5, 2}}},
      work::ChainRow{{}},
      work::RefineShape{{3, 3, 3}, entry(true)},
      work::StageOneMiss{499},
      work::LeastLastSize{grid, exact::OcPrecision::Full},
      work::Confirm{{6, 7, 8}, entry(true), 11},
      work::ConfirmOnGrid{grid},
      work::Rectifying{{plan, {}}, 1000},
      work::Rectifying{{plan, mRule}, 1000},
  };
  DesignRisks mRisks = RISKS;
  mRisks.method = exact::AcceptanceMethod::M;
  for (const DesignRisks& risks : {RISKS, mRisks}) {
    for (const WorkItem& item : items) {
      SCOPED_TRACE(item.index());
      const DesignWork work{risks, item};
      const std::vector<double> numbers = workNumbers(work);
      const std::optional<DesignWork> back = workFromNumbers(numbers);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->item.index(), item.index());
      EXPECT_EQ(back->risks.method, risks.method);
      EXPECT_TRUE(sameBits(workNumbers(*back), numbers));
    }
  }

  DesignWorkResult r;
  r.single = SingleStageDesign{{plan, 0.95, 0.1, 21.0, 21.0, {}}, 1.75, 1.7607};
  r.cells = {entry(true), entry(false)};
  r.miss = 0.125;
  r.grid = grid;
  r.plan = DesignedPlan{plan, 0.9500001, 0.0999999, 15.81, 24.09, {}};
  r.lot = {0.004, 0.02, 37.5};
  r.cellsSolved = 2;
  r.coarseEvaluations = 1234;
  r.fullEvaluations = 56;
  DesignWorkResult m = r;
  m.plan->rule = mRule;
  m.single->design.rule = mRule;
  for (const DesignWorkResult& result : {r, m, DesignWorkResult{}}) {
    const std::vector<double> numbers = resultNumbers(result);
    const std::optional<DesignWorkResult> back = resultFromNumbers(numbers);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(sameBits(resultNumbers(*back), numbers));
    EXPECT_EQ(back->single.has_value(), result.single.has_value());
    EXPECT_EQ(back->plan.has_value(), result.plan.has_value());
    if (result.plan) {
      EXPECT_EQ(back->plan->rule.method, result.plan->rule.method);
      EXPECT_EQ(back->plan->rule.fractions[1].total, result.plan->rule.fractions[1].total);
    }
  }
}

// Numbers that are not a work or a result are refused, never read as one.
TEST(DesignWorkTest, NumbersThatAreNoWorkAreRefused) {
  const std::vector<double> cell = workNumbers({RISKS, work::WholeCell{{1, 2, 3}, {}}});
  const auto changed = [&cell](std::size_t at, double to) {
    std::vector<double> numbers = cell;
    numbers[at] = to;
    return numbers;
  };
  std::vector<double> mWithoutDecimals = changed(8, 1.0);
  mWithoutDecimals[7] = 0.0;
  std::vector<double> longer = cell;
  longer.push_back(0.0);
  const std::vector<double> shorter(cell.begin(), cell.end() - 1);
  // [kind, risks (test, aql, alpha, rql, beta, sigma, decimals, method), sizes, ...]
  const struct {
    const char* what;
    std::vector<double> numbers;
  } cases[] = {
      {"nothing", {}},
      {"cut short", shorter},
      {"one number more", longer},
      {"a kind past the last", changed(0, 99.0)},
      {"a kind of no whole number", changed(0, 1.5)},
      {"a test flag of 2", changed(1, 2.0)},
      {"an AQL above the RQL", changed(2, 0.2)},
      {"decimals of 7", changed(7, 7.0)},
      {"a method flag of 2", changed(8, 2.0)},
      {"the M-method with decimals of 0", mWithoutDecimals},
      {"a size of no whole number", changed(9, 1.5)},
      {"a size of 0", changed(9, 0.0)},
      {"sizes above the engine's limit", changed(10, 600.0)},
      {"a size that is no number", changed(9, NAN)},
  };
  ASSERT_TRUE(workFromNumbers(cell).has_value());
  ASSERT_TRUE(workFromNumbers(changed(8, 1.0)).has_value());
  for (const auto& c : cases) EXPECT_FALSE(workFromNumbers(c.numbers).has_value()) << c.what;

  const std::vector<double> result = resultNumbers({});
  ASSERT_TRUE(resultFromNumbers(result).has_value());
  EXPECT_FALSE(resultFromNumbers(std::vector<double>(result.begin(), result.end() - 1)));
  std::vector<double> negative = result;
  negative.back() = -1.0;
  EXPECT_FALSE(resultFromNumbers(negative).has_value());
}

// A result fits its work when it holds a cell for each cell the work names.
TEST(DesignWorkTest, AResultFitsItsWorkByItsCells) {
  DesignWorkResult one;
  one.cells.resize(1);
  DesignWorkResult three;
  three.cells.resize(3);
  const DesignWorkResult none;
  const DesignWork whole{RISKS, work::WholeCell{{1, 2, 3}, {}}};
  const DesignWork row{RISKS, work::ChainRow{{{1, 1, 1}, {1, 1, 2}, {1, 1, 3}}}};
  const DesignWork miss{RISKS, work::StageOneMiss{5}};
  EXPECT_TRUE(resultFits(whole, one));
  EXPECT_FALSE(resultFits(whole, none));
  EXPECT_FALSE(resultFits(whole, three));
  EXPECT_TRUE(resultFits(row, three));
  EXPECT_FALSE(resultFits(row, one));
  EXPECT_TRUE(resultFits(miss, none));
  EXPECT_FALSE(resultFits(miss, one));
}

}  // namespace
}  // namespace yieldsim::core
