#include "core/multi_stage_design.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/multi_stage_design_cell.h"
#include "core/single_stage_design.h"

namespace yieldsim::core {
namespace {

using cell::CellProblem;
using cell::CellSolution;
using cell::Jacobian;
using cell::Shape;
using cell::Sizes;
using exact::OcPrecision;
using exact::Plan;

// Rows and columns of the lattice of two-stage sizes.
constexpr int LATTICE_SIDE = 8;
// The most cells the two-stage search over every size tries with the known
// sigma, and the most the three-stage search orders by their bound.
constexpr int EVERY_SIZE_LIMIT = 800;
constexpr int BOUNDED_CELL_LIMIT = 2000;
// Cells solved at once between two looks at the best: a fixed number, so
// that the plan found does not depend on the executor.
constexpr std::size_t BATCH = 16;
// Candidates, best first by the continuous K's, solved on the K's of the
// precision at full precision: with the known sigma, whose engine is cheap,
// many more.
constexpr std::size_t CONFIRMED = 3;
constexpr std::size_t CONFIRMED_KNOWN_SIGMA = 12;
// With s, of those the best searched whole before: the binding point need not
// be the best.
constexpr std::size_t SEARCHED_WHOLE = 2;
// The most centres a pattern search of three stages moves to, and a search
// of the sizes for fixed K's of a coarse grid: bounds on the work, far above
// the moves it takes.
constexpr int MAX_MOVES = 24;
// Three stages: the best cells whose stage-2 K is searched for its offset.
constexpr std::size_t SHAPED = 3;
// Grids of K of at most this many decimals are coarse: the step of K moves
// Pa by far more than the risks allow, so that the best cell for continuous
// K's is no guide to the best on the grid.
constexpr int COARSE_GRID_DECIMALS = 1;
// Coarse grids: the candidates solved again at full precision.
constexpr std::size_t CONFIRMED_ON_GRID = 4;
// The Newton iteration's tolerance on Pa at the coarse and at full precision.
constexpr double COARSE_TOLERANCE = 1e-5;
constexpr double FULL_TOLERANCE = 1e-9;

// What the search knows of a cell: its best point and, where both risks
// bind there, the Jacobian of the iteration that found it.
struct Entry {
  CellSolution cell;
  std::optional<Jacobian> jacobian;
};

// The lattice values v0 * (from + i (to - from) / (count - 1)), rounded,
// at least 1, without repeats.
std::vector<int> latticeValues(int scale, double from, double to, int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) {
    const double f = from + (to - from) * i / (count - 1);
    const int v = std::max(1, static_cast<int>(std::lround(scale * f)));
    if (values.empty() || values.back() != v) values.push_back(v);
  }
  return values;
}

// The search of one call, phase by phase. Each phase hands its cells to the
// executor as tasks that write only their own slot; what they found joins
// `solved_` between the phases, on the calling thread.
class MultiStageSearch {
 public:
  MultiStageSearch(const DesignRisks& risks, int singleStageN, const SearchOptions& options,
                   Executor& executor)
      : risks_(risks),
        n_(scaleOf(risks, singleStageN)),
        singleN_(singleStageN),
        stages_(options.stages),
        options_(options),
        executor_(executor),
        known_(risks.sigma == exact::Sigma::Known),
        scanPoints_(known_ ? 40 : 8),
        tolerance_(known_ ? 1e-5 : 1e-4) {}

  std::optional<DesignedPlan> run(SearchStatistics* statistics) {
    if (stages_ == 2) {
      twoStageSizes();
    } else {
      threeStageSizes();
    }
    if (risks_.kDecimals <= COARSE_GRID_DECIMALS) coarseGrid();
    reportAt(0.85);
    std::optional<DesignedPlan> winner = confirm();
    // On a finer grid the best continuous plans, moved to the grid, can all
    // fail where plans of the grid meet the risks (Pa at the RQL falls to 0
    // a step of K away, say): then the grid's own search, as on a coarse one.
    if (!winner && risks_.kDecimals > COARSE_GRID_DECIMALS) {
      coarseGrid();
      winner = confirmOnGrid();
    }
    reportAt(1.0);
    if (statistics != nullptr) {
      statistics->cellsSolved = static_cast<int>(solved_.size());
      statistics->coarseEvaluations = coarse_;
      statistics->fullEvaluations = full_;
    }
    return winner;
  }

 private:
  using Ks = cell::Ks;

  // On a coarse grid the single stage needs many more observations than
  // with K free, and the plans of several stages are of the sizes K free
  // would give.
  static int scaleOf(const DesignRisks& risks, int singleStageN) {
    if (risks.kDecimals > COARSE_GRID_DECIMALS) return singleStageN;
    DesignRisks free = risks;
    free.kDecimals = MAX_K_DECIMALS;
    const auto single = designSingleStage(free);
    return single ? std::min(singleStageN, single->design.plan.stageSize[0]) : singleStageN;
  }

  // ------------------------------------------------------------ the cells
  // The known-sigma engine has one precision, and is cheap; with s the cells
  // are ranked at the coarse precision.
  std::atomic<int>& ranking() { return known_ ? full_ : coarse_; }

  CellProblem coarseProblem(Sizes s) {
    return CellProblem(risks_, s, OcPrecision::Coarse, ranking(), options_.tracker);
  }

  CellSolution whole(Sizes s, const Shape& shape = {}) {
    return cell::searchWhole(coarseProblem(s), shape, scanPoints_, tolerance_);
  }

  // The point where both risks bind in cell s, from the point of another
  // cell; when `fallBack`, the cell searched whole where that fails.
  Entry bindFrom(Sizes s, const Entry& from, bool fallBack) {
    const CellProblem problem = coarseProblem(s);
    const Ks& k = from.cell.k;
    const Jacobian* J = from.jacobian ? &*from.jacobian : nullptr;
    cell::Binding b = cell::solveBinding(problem, from.cell.shape, k[0], k[2], COARSE_TOLERANCE, J);
    if (!b.cell.solved && J != nullptr) {
      b = cell::solveBinding(problem, from.cell.shape, k[0], k[2], COARSE_TOLERANCE);
    }
    if (b.cell.solved) return {b.cell, b.jacobian};
    if (fallBack) return {cell::searchWhole(problem, from.cell.shape, scanPoints_, tolerance_), {}};
    return {};
  }

  // Solves every cell by `solve`, each a task with a slot of its own; the
  // cells already solved keep what they had.
  template <class Solve>
  void solveEach(const std::vector<Sizes>& cells, const Solve& solve) {
    std::vector<Entry> slots(cells.size());
    executor_.forEach(cells.size(), [&](std::size_t i) {
      slots[i] = solve(cells[i]);
      cellDone();
    });
    for (std::size_t i = 0; i < cells.size(); ++i) solved_.emplace(cells[i], slots[i]);
  }

  bool tried(Sizes s) const { return solved_.count(s) > 0; }

  // The solved cell of least expected sample size (the first in the order
  // of the sizes among equals), or null; it stays valid as cells join.
  const std::pair<const Sizes, Entry>* best() const {
    const std::pair<const Sizes, Entry>* b = nullptr;
    for (const auto& entry : solved_) {
      if (entry.second.cell.solved &&
          (b == nullptr || entry.second.cell.asnAql < b->second.cell.asnAql)) {
        b = &entry;
      }
    }
    return b;
  }

  // The solved cells, least expected sample size first (ties in the order
  // of their sizes).
  std::vector<std::pair<Sizes, Entry>> ranked() const {
    std::vector<std::pair<Sizes, Entry>> r;
    for (const auto& [s, e] : solved_) {
      if (e.cell.solved) r.emplace_back(s, e);
    }
    std::stable_sort(r.begin(), r.end(), [](const auto& x, const auto& y) {
      return x.second.cell.asnAql < y.second.cell.asnAql;
    });
    return r;
  }

  // ------------------------------------------------------------ two stages
  void twoStageSizes() {
    // With the known sigma every size when that is few enough: the stage-1
    // size below the single stage's (or it saves nothing), the second up to
    // twice it.
    const int laterLimit = std::min(exact::MAX_TOTAL_SIZE - 1, 2 * n_);
    if (known_ && (n_ - 1) * laterLimit <= EVERY_SIZE_LIMIT) {
      std::vector<Sizes> every;
      for (int n1 = 1; n1 < n_; ++n1) {
        for (int m = 1; m <= laterLimit; ++m) {
          if (cell::sizesFit({n1, m, 0})) every.push_back({n1, m, 0});
        }
      }
      cellsPlanned_ = std::max<int>(1, every.size());
      solveEach(every, [this](Sizes s) { return Entry{whole(s), {}}; });
      return;
    }
    const std::vector<int> rows = latticeValues(n_, 0.3, 0.95, LATTICE_SIDE);
    const std::vector<int> columns = latticeValues(n_, 0.15, 1.5, LATTICE_SIDE);
    cellsPlanned_ = static_cast<int>(rows.size() * columns.size());
    std::vector<Sizes> lattice;
    for (int n1 : rows) {
      for (int m : columns) {
        if (cell::sizesFit({n1, m, 0})) lattice.push_back({n1, m, 0});
      }
    }
    if (known_) {
      solveEach(lattice, [this](Sizes s) { return Entry{whole(s), {}}; });
    } else {
      std::vector<std::vector<Sizes>> byRow(rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int m : columns) {
          if (!cell::sizesFit({rows[r], m, 0})) break;
          byRow[r].push_back({rows[r], m, 0});
        }
      }
      bindRows(byRow);
      // Nowhere do both risks bind: the best plans, if any, leave one slack
      // (a K at its limit, say), so the lattice is searched whole instead.
      if (best() == nullptr) {
        solved_.clear();
        solveEach(lattice, [this](Sizes s) { return Entry{whole(s), {}}; });
      }
    }
    twoStagePatternSearch(rows, columns);
  }

  // With s: each row of cells a task, its cells solved where both risks
  // bind, each from the point of the cell before, the first from a start
  // near the single stage's K: the stage-1 K a little above the largest K of
  // the single-stage design, the last stage's at it.
  void bindRows(const std::vector<std::vector<Sizes>>& rows) {
    DesignRisks free = risks_;
    free.kDecimals = MAX_K_DECIMALS;
    const auto singleRange = singleStageKRange(n_, free);
    const double guessB = singleRange ? singleRange->highest : 2.0;
    std::vector<std::vector<std::pair<Sizes, Entry>>> slots(rows.size());
    executor_.forEach(rows.size(), [&](std::size_t r) {
      std::optional<Entry> previous;
      for (const Sizes& s : rows[r]) {
        const CellProblem problem = coarseProblem(s);
        cell::Binding c;
        if (previous) {
          const Ks& k = previous->cell.k;
          c = cell::solveBinding(problem, {}, k[0], k[2], COARSE_TOLERANCE, &*previous->jacobian);
        }
        if (!c.cell.solved) {
          c = cell::solveBinding(problem, {}, guessB + 0.3, guessB, COARSE_TOLERANCE);
        }
        Entry e{c.cell, {}};
        if (c.cell.solved) {
          e.jacobian = c.jacobian;
          previous = e;
        }
        slots[r].emplace_back(s, e);
        cellDone();
      }
    });
    for (const auto& row : slots) {
      for (const auto& [s, e] : row) solved_.emplace(s, e);
    }
  }

  // Around the best lattice point, the step halving to 1.
  void twoStagePatternSearch(const std::vector<int>& rows, const std::vector<int>& columns) {
    if (best() == nullptr) return;
    Sizes centre = best()->first;
    int step1 = std::max(1, (rows.size() > 1 ? rows[1] - rows[0] : 1) / 2);
    int step2 = std::max(1, (columns.size() > 1 ? columns[1] - columns[0] : 1) / 2);
    for (;;) {
      std::vector<Sizes> around;
      for (int d1 : {-step1, 0, step1}) {
        for (int d2 : {-step2, 0, step2}) {
          const Sizes s{centre.n1 + d1, centre.n2 + d2, 0};
          if ((d1 != 0 || d2 != 0) && cell::sizesFit(s) && !tried(s)) around.push_back(s);
        }
      }
      const Entry from = solved_.at(centre);
      // Around a best point where only one risk binds, each cell whole; the
      // best point's Jacobian spares the finite differences.
      solveEach(around, [&](Sizes s) {
        if (known_) return Entry{whole(s), {}};
        return bindFrom(s, from, !from.jacobian);
      });
      const Sizes next = best()->first;
      if (next != centre) {
        centre = next;
      } else if (step1 > 1 || step2 > 1) {
        step1 = std::max(1, step1 / 2);
        step2 = std::max(1, step2 / 2);
      } else {
        break;
      }
    }
  }

  // ---------------------------------------------------------- three stages
  void threeStageSizes() {
    std::vector<std::pair<double, Sizes>> bounded;
    if (known_ && boundedCells(bounded)) {
      searchByBound(bounded);
      refineShapes();
      searchByBound(bounded);
    } else if (known_) {
      threeStageLattice();
    } else {
      bindingLattice();
    }
    refineShapes();
    threeStagePatternSearch(known_ ? 1 : 4);
  }

  // The least share of lots stage 1 alone, with n observations, must leave
  // to the later stages at the AQL: one less the largest Pa(AQL) of one
  // stage whose Pa(RQL) meets the RQL risk alone (Pa falls as K grows); 1
  // when no K within the limits does.
  double stageOneMiss(int n) {
    Plan p;
    p.stageSize = {n, 0, 0};
    const auto pa = [&](double k, double rate) {
      p.lowerK = p.upperK = {k, k, k};
      ++ranking();
      return figuresAtRate(p, risks_.test, rate, risks_.sigma, OcPrecision::Full).acceptance;
    };
    const auto f = [&](double k) { return pa(k, risks_.rql) - risks_.beta; };
    const double high = f(exact::MAX_K);
    if (high > 0.0) return 1.0;
    double k = exact::MIN_K;
    const double low = f(exact::MIN_K);
    if (low > 0.0) {
      std::uintmax_t iterations = 40;
      const auto close = [](double x, double y) { return std::fabs(x - y) <= 1e-6; };
      k = boost::math::tools::toms748_solve(f, exact::MIN_K, exact::MAX_K, low, high, close,
                                            iterations)
              .second;
    }
    return 1.0 - pa(k, risks_.aql);
  }

  // With the known sigma: every cell whose lower bound on the expected
  // sample size at the AQL lies below the single stage's n, least bound
  // first; false when there are too many. The bound: n1 + n2 q1 + n3 q2,
  // q1 the least share stage 1 leaves (stageOneMiss(n1)), q2 the least that
  // stages 1 and 2 leave, for the centering test at least that of one stage
  // of n1 + n2 (the mean is the most powerful test of a shift, so no plan
  // of as many observations does better), for the variance test half that.
  bool boundedCells(std::vector<std::pair<double, Sizes>>& cells) {
    const int laterLimit = std::min((exact::MAX_TOTAL_SIZE - 1) / 2, 2 * singleN_);
    std::vector<double> miss(std::min(exact::MAX_TOTAL_SIZE, singleN_ + 2 * laterLimit) + 1, 1.0);
    executor_.forEach(miss.size() - 1, [&](std::size_t i) { miss[i + 1] = stageOneMiss(i + 1); });
    const double share = risks_.test == exact::LimitTest::Centering ? 1.0 : 0.5;
    for (int n1 = 1; n1 < singleN_; ++n1) {
      for (int n2 = 1; n2 <= laterLimit; ++n2) {
        const double first = n1 + n2 * miss[n1];
        if (first >= singleN_) break;
        for (int n3 = 1; n3 <= laterLimit; ++n3) {
          const double bound = first + n3 * share * miss[n1 + n2];
          if (bound >= singleN_) break;
          cells.emplace_back(bound, Sizes{n1, n2, n3});
          if (cells.size() > static_cast<std::size_t>(BOUNDED_CELL_LIMIT)) return false;
        }
      }
    }
    std::stable_sort(cells.begin(), cells.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    return !cells.empty();
  }

  // The cells in the order of their bound, BATCH at a time, each solved from
  // the best point so far (searched whole when there is none or that fails),
  // until the bound reaches the best expected sample size found.
  void searchByBound(const std::vector<std::pair<double, Sizes>>& cells) {
    cellsPlanned_ = static_cast<int>(cells.size());
    std::size_t next = 0;
    while (next < cells.size()) {
      const auto* top = best();
      const std::optional<Entry> incumbent =
          top != nullptr ? std::optional(top->second) : std::nullopt;
      const double limit = incumbent ? incumbent->cell.asnAql : cell::INFINITE;
      std::vector<Sizes> batch;
      for (; next < cells.size() && batch.size() < BATCH; ++next) {
        if (cells[next].first >= limit) {
          next = cells.size();
          break;
        }
        batch.push_back(cells[next].second);
      }
      const auto solve = [&](Sizes s) {
        if (!incumbent) return Entry{whole(s), {}};
        Entry e = bindFrom(s, *incumbent, true);
        // A point solved before in this cell, with another shape, may be better.
        const auto before = solved_.find(s);
        if (before != solved_.end() && before->second.cell.asnAql < e.cell.asnAql) {
          return before->second;
        }
        return e;
      };
      std::vector<Entry> slots(batch.size());
      executor_.forEach(batch.size(), [&](std::size_t i) {
        slots[i] = solve(batch[i]);
        cellDone();
      });
      for (std::size_t i = 0; i < batch.size(); ++i) solved_[batch[i]] = slots[i];
    }
  }

  // With the known sigma where the bound leaves too many cells: a lattice of
  // stage sizes scaled by the single stage's n, each row of n3 a task whose
  // cells are solved each from the one before.
  void threeStageLattice() {
    const std::vector<int> first = latticeValues(n_, 0.3, 0.95, 6);
    const std::vector<int> later = latticeValues(n_, 0.1, 0.8, 5);
    std::vector<std::pair<int, int>> rows;
    for (int n1 : first) {
      for (int n2 : later) rows.emplace_back(n1, n2);
    }
    cellsPlanned_ = static_cast<int>(rows.size() * later.size());
    std::vector<std::vector<std::pair<Sizes, Entry>>> slots(rows.size());
    executor_.forEach(rows.size(), [&](std::size_t r) {
      std::optional<Entry> previous;
      for (int n3 : later) {
        const Sizes s{rows[r].first, rows[r].second, n3};
        if (!cell::sizesFit(s)) break;
        const Entry e = previous ? bindFrom(s, *previous, true) : Entry{whole(s), {}};
        if (e.cell.solved) previous = e;
        slots[r].emplace_back(s, e);
        cellDone();
      }
    });
    for (const auto& row : slots) {
      for (const auto& [s, e] : row) solved_.emplace(s, e);
    }
  }

  // With s: a lattice of plans whose stages 2 and 3 have one size and whose
  // stage-2 K lies halfway, scaled by the single stage's n, solved where
  // both risks bind; where they bind nowhere, a coarser lattice searched
  // whole.
  void bindingLattice() {
    const std::vector<int> first = latticeValues(n_, 0.3, 0.95, 6);
    const std::vector<int> later = latticeValues(n_, 0.15, 0.8, 6);
    cellsPlanned_ = static_cast<int>(first.size() * later.size());
    std::vector<std::vector<Sizes>> rows(first.size());
    for (std::size_t r = 0; r < first.size(); ++r) {
      for (int m : later) {
        if (!cell::sizesFit({first[r], m, m})) break;
        rows[r].push_back({first[r], m, m});
      }
    }
    bindRows(rows);
    if (best() != nullptr) return;
    std::vector<Sizes> coarse;
    for (int n1 : latticeValues(n_, 0.4, 0.9, 3)) {
      for (int m : latticeValues(n_, 0.2, 0.7, 3)) {
        if (cell::sizesFit({n1, m, m})) coarse.push_back({n1, m, m});
      }
    }
    solveEach(coarse, [this](Sizes s) { return Entry{whole(s), {}}; });
  }

  // The best few cells: the offset of the stage-2 K searched where both risks
  // bind; with the known sigma and the variance test also the stage-2 K at
  // the limit of the RQL, where that stage accepts nothing at the RQL.
  void refineShapes() {
    const auto top = ranked();
    const std::size_t count = std::min(top.size(), known_ ? SHAPED : std::size_t{1});
    std::vector<Entry> slots(count);
    executor_.forEach(count, [&](std::size_t i) {
      const auto& [s, e] = top[i];
      const CellProblem problem = coarseProblem(s);
      Entry found = e;
      const cell::Binding shaped = cell::bestOffset(problem, e.cell, COARSE_TOLERANCE);
      if (shaped.cell.asnAql < found.cell.asnAql) found = {shaped.cell, shaped.jacobian};
      if (known_ && risks_.test == exact::LimitTest::Variance) {
        Shape atLimit;
        atLimit.pinned = exact::limitForRate(risks_.test, risks_.rql);
        if (*atLimit.pinned > exact::MIN_K && *atLimit.pinned < exact::MAX_K) {
          const CellSolution pinned = whole(s, atLimit);
          if (pinned.asnAql < found.cell.asnAql) found = {pinned, {}};
        }
      }
      slots[i] = found;
    });
    for (std::size_t i = 0; i < count; ++i) solved_[top[i].first] = slots[i];
  }

  // Around the best cell, every neighbour at steps of `initial` sizes per
  // stage at most, halving to 1, each solved from the best point.
  void threeStagePatternSearch(int initial) {
    if (best() == nullptr) return;
    Sizes centre = best()->first;
    // On a coarse grid the continuous point only starts the grid's search.
    const int finest = risks_.kDecimals <= COARSE_GRID_DECIMALS && !known_ ? 2 : 1;
    std::array<int, 3> step{std::clamp(centre.n1 / 4, 1, initial),
                            std::clamp(centre.n2 / 4, 1, initial),
                            std::clamp(centre.n3 / 4, 1, initial)};
    for (int moves = 0; moves < MAX_MOVES;) {
      std::vector<Sizes> around;
      const Sizes at = centre;
      for (int d1 : {-step[0], 0, step[0]}) {
        for (int d2 : {-step[1], 0, step[1]}) {
          for (int d3 : {-step[2], 0, step[2]}) {
            const Sizes s{at.n1 + d1, at.n2 + d2, at.n3 + d3};
            // With s, whose engine is dear, the moves of one size and the
            // exchanges between two.
            const int moved = (d1 != 0) + (d2 != 0) + (d3 != 0);
            const bool exchange = moved == 2 && (d1 > 0) + (d2 > 0) + (d3 > 0) == 1;
            if (!known_ && moved > 1 && !exchange) continue;
            if (s.n3 >= 1 && cell::sizesFit(s) && !tried(s)) around.push_back(s);
          }
        }
      }
      const Entry from = solved_.at(centre);
      solveEach(around, [&](Sizes s) { return bindFrom(s, from, known_ || !from.cell.aqlBinds); });
      const Sizes next = best()->first;
      if (next != centre) {
        centre = next;
        ++moves;
      } else if (std::max({step[0], step[1], step[2]}) > finest) {
        for (int& s : step) s = std::max(1, s / 2);
      } else {
        break;
      }
    }
  }

  // ---------------------------------------------------------- coarse grids
  // A plan of K's of the grid, the last stage's the least that meets the
  // RQL risk with the others, and whether it meets the AQL risk too.
  struct GridPoint {
    Sizes s;
    Ks k{};
    bool feasible = false;
    double asn = cell::INFINITE;
  };

  static int& lastSize(Sizes& s) { return s.n3 > 0 ? s.n3 : s.n2; }

  GridPoint gridPoint(Sizes s, Ks k, OcPrecision precision) {
    GridPoint g;
    g.s = s;
    if (!cell::sizesFit(s) || lastSize(s) < 1) return g;
    std::atomic<int>& counter = precision == OcPrecision::Full ? full_ : ranking();
    const CellProblem problem(risks_, s, precision, counter, options_.tracker);
    const int last = stages_ - 1;
    const auto b = cell::leastLastOnGrid(problem, risks_.kDecimals, k, k[last]);
    if (!b) return g;
    k[last] = *b;
    if (stages_ == 2) k[2] = *b;
    g.k = k;
    const CellProblem::Slack a = problem.aql(k);
    g.feasible = a.slack >= 0.0;
    g.asn = a.asn;
    return g;
  }

  // The least last-stage size that meets both risks with the other sizes
  // and K's of `from`: more observations there lower Pa at the RQL (its K
  // solved again) and raise it at the AQL, so the sizes that meet the risks
  // run up from the least; found by doubling steps, then bisection.
  GridPoint leastLastSize(const GridPoint& from, OcPrecision precision) {
    GridPoint good;
    GridPoint bad;
    GridPoint at = gridPoint(from.s, from.k, precision);
    const auto moved = [&](const GridPoint& p, int by) {
      Sizes s = p.s;
      lastSize(s) = std::max(1, lastSize(s) + by);
      return gridPoint(s, p.feasible ? p.k : from.k, precision);
    };
    for (int step = 1;; step *= 2) {
      if (at.feasible) {
        good = at;
        if (lastSize(at.s) == 1) return good;
        at = moved(good, -step);
        if (!at.feasible) {
          bad = at;
          break;
        }
      } else {
        bad = at;
        Sizes s = at.s;
        lastSize(s) += step;
        if (!cell::sizesFit(s) || step > exact::MAX_TOTAL_SIZE) return {};
        at = moved(bad, step);
        if (at.feasible) {
          good = at;
          break;
        }
      }
    }
    while (lastSize(good.s) - lastSize(bad.s) > 1) {
      Sizes s = good.s;
      lastSize(s) = (lastSize(good.s) + lastSize(bad.s)) / 2;
      const GridPoint middle = gridPoint(s, good.k, precision);
      (middle.feasible ? good : bad) = middle;
    }
    return good;
  }

  // Each of `sizes` with its least last size for the K's `k`, each a task.
  std::vector<GridPoint> leastLastSizes(const std::vector<Sizes>& sizes, const Ks& k) {
    const OcPrecision precision = known_ ? OcPrecision::Full : OcPrecision::Coarse;
    std::vector<GridPoint> slots(sizes.size());
    executor_.forEach(sizes.size(), [&](std::size_t i) {
      slots[i] = leastLastSize({sizes[i], k, false, cell::INFINITE}, precision);
    });
    return slots;
  }

  static GridPoint leastOf(GridPoint from, const std::vector<GridPoint>& points) {
    for (const GridPoint& g : points) {
      if (g.feasible && g.asn < from.asn) from = g;
    }
    return from;
  }

  // The sizes of a coarse lattice scaled by `scale`, the last one `last`.
  std::vector<Sizes> startLattice(int scale, int last) const {
    std::vector<Sizes> starts;
    const auto times = [scale](double f) {
      return std::max(1, static_cast<int>(std::lround(f * scale)));
    };
    for (double f1 : {0.4, 0.7, 1.0}) {
      if (stages_ == 2) {
        starts.push_back({times(f1), last, 0});
        continue;
      }
      for (double f2 : {0.2, 0.45, 0.7}) starts.push_back({times(f1), times(f2), last});
    }
    return starts;
  }

  // Where the sizes for the K's `k` start: the best of `starts`, of the
  // solved cell whose continuous K's lie nearest to them, of a lattice scaled
  // by the single stage's n on the grid where that is far larger (the grid's
  // K's may need many more observations), and, with `lattice` or where none
  // of those meets the risks, of a coarse lattice scaled by the single
  // stage's n (the best sizes of K's far from the continuous ones lie
  // elsewhere).
  GridPoint fixedKsStart(const Ks& k, std::vector<Sizes> starts, bool lattice) {
    const int last = lastSize(starts.front());
    const std::pair<const Sizes, Entry>* nearest = nullptr;
    const auto distance = [&k](const Ks& x) {
      return std::fabs(x[0] - k[0]) + std::fabs(x[1] - k[1]);
    };
    for (const auto& entry : solved_) {
      if (entry.second.cell.solved &&
          (nearest == nullptr ||
           distance(entry.second.cell.k) < distance(nearest->second.cell.k))) {
        nearest = &entry;
      }
    }
    if (nearest != nullptr) starts.push_back(nearest->first);
    if (singleN_ > 2 * n_) {
      const std::vector<Sizes> more = startLattice(singleN_ / 2, last);
      starts.insert(starts.end(), more.begin(), more.end());
    }
    const GridPoint best = leastOf({}, leastLastSizes(starts, k));
    if (!lattice && best.feasible) return best;
    return leastOf(best, leastLastSizes(startLattice(n_, last), k));
  }

  // For K's of the grid fixed at all stages but the last: the sizes of least
  // expected sample size at the AQL, the last one the least feasible with the
  // others, those found by a pattern search of one size's moves and two
  // sizes' exchanges from fixedKsStart, its step halving from a quarter of
  // n1 (at most `initial`) to 1,
  // the neighbours of each centre as tasks. Nothing where it starts above
  // `giveUpAbove`.
  GridPoint fixedKsSearch(const Ks& k, const std::vector<Sizes>& starts, int initial,
                          double giveUpAbove) {
    GridPoint centre = fixedKsStart(k, starts, initial > 2);
    if (!centre.feasible || centre.asn > giveUpAbove) return {};
    std::map<Sizes, bool> seen;
    int step = std::clamp(centre.s.n1 / 4, 1, initial);
    for (int moves = 0; moves < MAX_MOVES;) {
      std::vector<Sizes> around;
      for (int d1 : {-step, 0, step}) {
        for (int d2 : stages_ == 3 ? std::vector<int>{-step, 0, step} : std::vector<int>{0}) {
          if ((d1 == 0 && d2 == 0) || (d1 != 0 && d1 == d2)) continue;
          Sizes s = centre.s;
          s.n1 += d1;
          s.n2 += d2;
          // The last size found for the centre, less what the others gained.
          lastSize(s) = std::max(1, lastSize(s) - (stages_ == 3 ? d1 + d2 : d1));
          Sizes key = s;
          lastSize(key) = 0;
          if (s.n1 >= 1 && s.n2 >= 1 && !seen[key]) around.push_back(s);
          seen[key] = true;
        }
      }
      const GridPoint next = leastOf(centre, leastLastSizes(around, centre.k));
      if (next.s != centre.s) {
        centre = next;
        ++moves;
      } else if (step > 1) {
        step /= 2;
      } else {
        break;
      }
    }
    return centre;
  }

  // Coarse grids: around the best continuous point, the K's of the grid
  // either side of its K's at all stages but the last (with the known sigma
  // one more each side), the nearest searched first from the best cell, the
  // others from the sizes it found.
  void coarseGrid() {
    const auto* top = best();
    if (top == nullptr) return;
    const Ks k = top->second.cell.k;
    const double step = std::pow(10.0, -risks_.kDecimals);
    const auto either = [&](double x) {
      std::vector<double> values;
      const double low = floorToDecimals(x, risks_.kDecimals);
      for (double v : {low - step, low, low + step, low + 2.0 * step}) {
        const bool near = v >= low && v <= low + step;
        v = nearestToDecimals(v, risks_.kDecimals);
        if ((near || known_) && v >= exact::MIN_K && v <= exact::MAX_K) values.push_back(v);
      }
      return values;
    };
    std::vector<Ks> fixed;
    for (double a : either(k[0])) {
      if (stages_ == 2) {
        fixed.push_back({a, k[1], k[1]});
        continue;
      }
      for (double b : either(k[1])) fixed.push_back({a, b, k[2]});
    }
    const auto distance = [&](const Ks& f) {
      return std::fabs(f[0] - k[0]) + (stages_ == 3 ? std::fabs(f[1] - k[1]) : 0.0);
    };
    std::stable_sort(fixed.begin(), fixed.end(),
                     [&](const Ks& x, const Ks& y) { return distance(x) < distance(y); });
    std::vector<Sizes> starts{top->first};
    double least = cell::INFINITE;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      // The others also from the sizes the first found, given up where they
      // start a fifth worse than the best.
      const GridPoint g =
          fixedKsSearch(fixed[i], starts, onGrid_.empty() ? exact::MAX_TOTAL_SIZE : 2, 1.2 * least);
      if (!g.feasible) continue;
      if (onGrid_.empty()) starts.push_back(g.s);
      least = std::min(least, g.asn);
      onGrid_.push_back(g);
    }
    std::stable_sort(onGrid_.begin(), onGrid_.end(),
                     [](const GridPoint& x, const GridPoint& y) { return x.asn < y.asn; });
    if (onGrid_.size() > CONFIRMED_ON_GRID) onGrid_.resize(CONFIRMED_ON_GRID);
  }

  // ---------------------------------------------------------- confirmation
  // The best few by the ranking on the K's of the precision at full
  // precision, and the plans of a coarse grid's own search; the least that
  // meets the risks when evaluated again.
  std::optional<DesignedPlan> confirm() {
    std::vector<std::pair<Sizes, Entry>> top = ranked();
    const bool coarse = risks_.kDecimals <= COARSE_GRID_DECIMALS && stages_ == 3;
    // On a coarse grid the plans of the grid's own search come first; with
    // s the continuous points are tried on the grid only where it found none.
    const std::size_t onCoarseGrid = onGrid_.empty() ? 1 : 0;
    const std::size_t count = known_ ? CONFIRMED_KNOWN_SIGMA : coarse ? onCoarseGrid : CONFIRMED;
    top.resize(std::min(top.size(), count));
    std::vector<std::optional<DesignedPlan>> confirmed(top.size() + onGrid_.size());
    executor_.forEach(confirmed.size(), [&](std::size_t i) {
      confirmed[i] = i < top.size() ? onTheGrid(top[i].first, top[i].second, i)
                                    : fromCoarseGrid(onGrid_[i - top.size()]);
    });
    return leastConfirmed(confirmed);
  }

  // The plan of least expected sample size at the AQL among those confirmed.
  static std::optional<DesignedPlan> leastConfirmed(
      const std::vector<std::optional<DesignedPlan>>& confirmed) {
    std::optional<DesignedPlan> winner;
    for (const auto& d : confirmed) {
      if (d && (!winner || d->asnAql < winner->asnAql)) winner = d;
    }
    return winner;
  }

  // The least of the grid's own search that meets the risks when evaluated
  // again.
  std::optional<DesignedPlan> confirmOnGrid() {
    std::vector<std::optional<DesignedPlan>> confirmed(onGrid_.size());
    executor_.forEach(confirmed.size(),
                      [&](std::size_t i) { confirmed[i] = fromCoarseGrid(onGrid_[i]); });
    return leastConfirmed(confirmed);
  }

  // The `rank`th cell at full precision: with s the first searched whole at
  // the coarse precision (the binding point need not be the best) and its
  // binding point solved again at full precision; with the known sigma and
  // three stages the offset of the stage-2 K searched again. Then the best
  // plan near it on the K's of the precision.
  std::optional<DesignedPlan> onTheGrid(Sizes s, const Entry& e, std::size_t rank) {
    const bool coarse = risks_.kDecimals <= COARSE_GRID_DECIMALS;
    const std::size_t searchedWhole = coarse && stages_ == 3 ? 0
                                      : stages_ == 3         ? 1
                                                             : SEARCHED_WHOLE;
    CellSolution near = e.cell;
    if (!known_ && rank < searchedWhole) {
      const CellSolution w = whole(s, near.shape);
      if (w.solved && w.asnAql <= near.asnAql) near = w;
    }
    const CellProblem problem(risks_, s, OcPrecision::Full, full_, options_.tracker);
    // How far the continuous K's may lie from those at full precision: the
    // coarse precision's error over the slope of Pa in K, and some; far less
    // once a binding point is solved again at full precision, from the coarse
    // one in a few steps.
    double reach = known_ ? 1e-4 : 1e-3;
    if (!known_ && near.aqlBinds) {
      const Jacobian* J = e.jacobian ? &*e.jacobian : nullptr;
      const cell::Binding fine =
          cell::solveBinding(problem, near.shape, near.k[0], near.k[2], FULL_TOLERANCE, J);
      if (fine.cell.solved) {
        near.k = fine.cell.k;
        reach = 1e-5;
      }
    }
    const double step = std::pow(10.0, -risks_.kDecimals);
    if (known_ && stages_ == 3) {
      const cell::Binding shaped = cell::bestOffset(problem, near, FULL_TOLERANCE);
      if (shaped.cell.asnAql < near.asnAql) near = shaped.cell;
      // The engine is cheap: a few steps either side, for the expected
      // sample size along the boundary is flat.
      reach = std::max(reach, 5.0 * step);
    }
    // Three stages on a grid of two decimals or fewer: a few steps either
    // side, for the best plan on the grid can lie far from the continuous one
    // in a cell of few observations.
    if (stages_ == 3 && risks_.kDecimals <= 2) reach = (coarse ? 3.0 : 2.0) * step;
    const std::optional<Plan> plan = cell::bestOnGrid(problem, near, risks_.kDecimals, reach);
    if (!plan) return std::nullopt;
    full_ += 2;
    DesignedPlan d = evaluateDesign(*plan, risks_);
    if (!meetsRisks(d, risks_)) return std::nullopt;
    return d;
  }

  // A plan of the coarse grid's search, its last size and K solved again at
  // full precision.
  std::optional<DesignedPlan> fromCoarseGrid(const GridPoint& found) {
    const GridPoint g = leastLastSize(found, OcPrecision::Full);
    if (!g.feasible) return std::nullopt;
    const CellProblem problem(risks_, g.s, OcPrecision::Full, full_, options_.tracker);
    DesignedPlan d = evaluateDesign(problem.plan(g.k), risks_);
    if (!meetsRisks(d, risks_)) return std::nullopt;
    return d;
  }

  // -------------------------------------------------------------- progress
  // The cells ranked count for most of the search, against those planned;
  // the confirmation for the rest.
  void reportAt(double share) {
    if (options_.tracker != nullptr) {
      options_.tracker->report(options_.progressFrom +
                               (options_.progressTo - options_.progressFrom) * share);
    }
  }
  void cellDone() {
    reportAt(0.8 * std::min(1.0, static_cast<double>(++cellsDone_) / cellsPlanned_));
  }

  DesignRisks risks_;
  int n_;        // scales the search: the single stage's n, with K free on a coarse grid
  int singleN_;  // the single stage's n, with K on the grid asked for
  int stages_;
  SearchOptions options_;
  Executor& executor_;
  bool known_;
  int scanPoints_;
  double tolerance_;
  std::atomic<int> coarse_{0};
  std::atomic<int> full_{0};
  std::atomic<int> cellsDone_{0};
  int cellsPlanned_ = 1;
  std::map<Sizes, Entry> solved_;  // changed between the phases' batches only
  std::vector<GridPoint> onGrid_;  // coarse grids: the best plans found on the grid
};

}  // namespace

std::optional<DesignedPlan> designMultiStage(const DesignRisks& risks, int singleStageN,
                                             const SearchOptions& options, core::Executor& executor,
                                             SearchStatistics* statistics) {
  MultiStageSearch search(risks, singleStageN, options, executor);
  return search.run(statistics);
}

}  // namespace yieldsim::core
