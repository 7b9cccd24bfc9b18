#include "core/multi_stage_design.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "core/design_work.h"
#include "core/multi_stage_design_cell.h"
#include "core/single_stage_design.h"

namespace yieldsim::core {
namespace {

using cell::Sizes;
using exact::OcPrecision;
using Entry = CellEntry;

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
// The most centres a pattern search of three stages moves to, and a search
// of the sizes for fixed K's of a coarse grid: bounds on the work, far above
// the moves it takes.
constexpr int MAX_MOVES = 24;
// Three stages: the best cells whose stage-2 K is searched for its offset.
constexpr std::size_t SHAPED = 3;
// Coarse grids: the candidates solved again at full precision.
constexpr std::size_t CONFIRMED_ON_GRID = 4;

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

// The search of one call, phase by phase. Each phase hands its batch of
// work (design_work.h) to the runner, and what the works found joins
// `solved_` between the phases, on the calling thread.
class MultiStageSearch {
 public:
  MultiStageSearch(const DesignRisks& risks, int singleStageN, const SearchOptions& options,
                   DesignWorkRunner& runner)
      : risks_(risks),
        n_(singleStageN),
        singleN_(singleStageN),
        stages_(options.stages),
        options_(options),
        runner_(runner),
        known_(risks.sigma == exact::Sigma::Known) {}

  std::optional<DesignedPlan> run(SearchStatistics* statistics) {
    n_ = scaleOf(singleN_);
    if (stages_ == 2) {
      twoStageSizes();
    } else {
      threeStageSizes();
    }
    if (onCoarseGrid(risks_)) coarseGrid();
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
  int scaleOf(int singleStageN) {
    if (risks_.kDecimals > COARSE_GRID_DECIMALS) return singleStageN;
    DesignRisks free = risks_;
    free.kDecimals = MAX_K_DECIMALS;
    const auto single = solve({DesignWork{free, work::SingleStage{}}}).front().single;
    return single ? std::min(singleStageN, single->design.plan.stageSize[0]) : singleStageN;
  }

  // ------------------------------------------------------------ the cells
  // The batch's results in its order, its cells counted as solved as each
  // ends and its evaluations as the whole ends.
  std::vector<DesignWorkResult> solve(const std::vector<DesignWork>& batch) {
    std::vector<DesignWorkResult> results =
        runner_.solve(batch, options_.tracker, [this](const DesignWorkResult& r) {
          if (r.cellsSolved > 0) cellsDone(r.cellsSolved);
        });
    for (const DesignWorkResult& r : results) {
      coarse_ += r.coarseEvaluations;
      full_ += r.fullEvaluations;
    }
    return results;
  }

  DesignWork workOf(WorkItem item) const { return {risks_, std::move(item)}; }

  // The cells of one work each, each result's first cell.
  std::vector<Entry> solveCells(const std::vector<DesignWork>& batch) {
    std::vector<Entry> entries;
    for (DesignWorkResult& r : solve(batch)) entries.push_back(r.cells.front());
    return entries;
  }

  std::vector<DesignWork> wholeCells(const std::vector<Sizes>& cells) const {
    std::vector<DesignWork> batch;
    for (const Sizes& s : cells) batch.push_back(workOf(work::WholeCell{s, {}}));
    return batch;
  }

  // Solves every cell by its work; the cells already solved keep what they
  // had.
  void solveEach(const std::vector<Sizes>& cells, const std::vector<DesignWork>& batch) {
    const std::vector<Entry> slots = solveCells(batch);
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
      solveEach(every, wholeCells(every));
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
      solveEach(lattice, wholeCells(lattice));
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
        solveEach(lattice, wholeCells(lattice));
      }
    }
    twoStagePatternSearch(rows, columns);
  }

  // With s: each row of cells a task, its cells solved where both risks
  // bind, each from the point of the cell before, the first from a start
  // near the single stage's K: the stage-1 K a little above the largest K of
  // the single-stage design, the last stage's at it.
  void bindRows(const std::vector<std::vector<Sizes>>& rows) {
    const double guessB = cell::singleStageStart(risks_, n_);
    std::vector<DesignWork> batch;
    for (const std::vector<Sizes>& row : rows) batch.push_back(workOf(work::BindRow{row, guessB}));
    const std::vector<DesignWorkResult> results = solve(batch);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t i = 0; i < rows[r].size(); ++i) {
        solved_.emplace(rows[r][i], results[r].cells[i]);
      }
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
      std::vector<DesignWork> batch;
      for (const Sizes& s : around) {
        batch.push_back(known_ ? workOf(work::WholeCell{s, {}})
                               : workOf(work::BindCell{s, from, !from.jacobian}));
      }
      solveEach(around, batch);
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
  // when no K within the limits does (design_work.h's StageOneMiss).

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
    std::vector<DesignWork> batch;
    for (std::size_t n = 1; n < miss.size(); ++n) {
      batch.push_back(workOf(work::StageOneMiss{static_cast<int>(n)}));
    }
    const std::vector<DesignWorkResult> misses = solve(batch);
    for (std::size_t i = 0; i < misses.size(); ++i) miss[i + 1] = misses[i].miss;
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
      std::vector<DesignWork> works;
      for (const Sizes& s : batch) {
        works.push_back(incumbent ? workOf(work::BindCell{s, *incumbent, true})
                                  : workOf(work::WholeCell{s, {}}));
      }
      const std::vector<Entry> slots = solveCells(works);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        // A point solved before in this cell, with another shape, may be better.
        const auto before = solved_.find(batch[i]);
        if (incumbent && before != solved_.end() &&
            before->second.cell.asnAql < slots[i].cell.asnAql) {
          continue;
        }
        solved_[batch[i]] = slots[i];
      }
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
    std::vector<std::vector<Sizes>> cells(rows.size());
    std::vector<DesignWork> batch;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (int n3 : later) {
        const Sizes s{rows[r].first, rows[r].second, n3};
        if (!cell::sizesFit(s)) break;
        cells[r].push_back(s);
      }
      batch.push_back(workOf(work::ChainRow{cells[r]}));
    }
    const std::vector<DesignWorkResult> results = solve(batch);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t i = 0; i < cells[r].size(); ++i) {
        solved_.emplace(cells[r][i], results[r].cells[i]);
      }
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
    solveEach(coarse, wholeCells(coarse));
  }

  // The best few cells: the offset of the stage-2 K searched where both risks
  // bind; with the known sigma and the variance test also the stage-2 K at
  // the limit of the RQL, where that stage accepts nothing at the RQL.
  void refineShapes() {
    const auto top = ranked();
    const std::size_t count = std::min(top.size(), known_ ? SHAPED : std::size_t{1});
    std::vector<DesignWork> batch;
    for (std::size_t i = 0; i < count; ++i) {
      batch.push_back(workOf(work::RefineShape{top[i].first, top[i].second}));
    }
    const std::vector<Entry> slots = solveCells(batch);
    for (std::size_t i = 0; i < count; ++i) solved_[top[i].first] = slots[i];
  }

  // Around the best cell, every neighbour at steps of `initial` sizes per
  // stage at most, halving to 1, each solved from the best point.
  void threeStagePatternSearch(int initial) {
    if (best() == nullptr) return;
    Sizes centre = best()->first;
    // On a coarse grid the continuous point only starts the grid's search.
    const int finest = onCoarseGrid(risks_) && !known_ ? 2 : 1;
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
      std::vector<DesignWork> batch;
      for (const Sizes& s : around) {
        batch.push_back(workOf(work::BindCell{s, from, known_ || !from.cell.aqlBinds}));
      }
      solveEach(around, batch);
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
  static int& lastSize(Sizes& s) { return s.n3 > 0 ? s.n3 : s.n2; }

  // Each of `sizes` with its least last size for the K's `k`, each a task.
  std::vector<GridPoint> leastLastSizes(const std::vector<Sizes>& sizes, const Ks& k) {
    const OcPrecision precision = known_ ? OcPrecision::Full : OcPrecision::Coarse;
    std::vector<DesignWork> batch;
    for (const Sizes& s : sizes) {
      batch.push_back(workOf(work::LeastLastSize{{s, k, false, cell::INFINITE}, precision}));
    }
    std::vector<GridPoint> slots;
    for (const DesignWorkResult& r : solve(batch)) slots.push_back(r.grid);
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
    const bool coarse = onCoarseGrid(risks_) && stages_ == 3;
    // On a coarse grid the plans of the grid's own search come first; with
    // s the continuous points are tried on the grid only where it found none.
    const std::size_t ownGrid = onGrid_.empty() ? 1 : 0;
    const std::size_t count = known_ ? CONFIRMED_KNOWN_SIGMA : coarse ? ownGrid : CONFIRMED;
    top.resize(std::min(top.size(), count));
    std::vector<DesignWork> batch;
    for (std::size_t i = 0; i < top.size(); ++i) {
      batch.push_back(workOf(work::Confirm{top[i].first, top[i].second, static_cast<int>(i)}));
    }
    for (const GridPoint& g : onGrid_) batch.push_back(workOf(work::ConfirmOnGrid{g}));
    std::optional<DesignedPlan> winner;
    for (const DesignWorkResult& r : solve(batch)) {
      if (r.plan && (!winner || r.plan->asnAql < winner->asnAql)) winner = r.plan;
    }
    return winner;
  }

  // The least of the grid's own search that meets the risks when evaluated
  // again.
  std::optional<DesignedPlan> confirmOnGrid() {
    std::vector<DesignWork> batch;
    for (const GridPoint& g : onGrid_) batch.push_back(workOf(work::ConfirmOnGrid{g}));
    std::optional<DesignedPlan> winner;
    for (const DesignWorkResult& r : solve(batch)) {
      if (r.plan && (!winner || r.plan->asnAql < winner->asnAql)) winner = r.plan;
    }
    return winner;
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
  void cellsDone(int cells) {
    reportAt(0.8 * std::min(1.0, static_cast<double>(cellsDone_ += cells) / cellsPlanned_));
  }

  DesignRisks risks_;
  int n_;        // scales the search: the single stage's n, with K free on a coarse grid
  int singleN_;  // the single stage's n, with K on the grid asked for
  int stages_;
  SearchOptions options_;
  DesignWorkRunner& runner_;
  bool known_;
  int coarse_ = 0;
  int full_ = 0;
  std::atomic<int> cellsDone_{0};
  int cellsPlanned_ = 1;
  std::map<Sizes, Entry> solved_;  // changed between the phases' batches only
  std::vector<GridPoint> onGrid_;  // coarse grids: the best plans found on the grid
};

}  // namespace

std::optional<DesignedPlan> designMultiStage(const DesignRisks& risks, int singleStageN,
                                             const SearchOptions& options, DesignWorkRunner& runner,
                                             SearchStatistics* statistics) {
  MultiStageSearch search(risks, singleStageN, options, runner);
  return search.run(statistics);
}

std::optional<DesignedPlan> designMultiStage(const DesignRisks& risks, int singleStageN,
                                             const SearchOptions& options, core::Executor& executor,
                                             SearchStatistics* statistics) {
  ExecutorWorkRunner runner(executor);
  return designMultiStage(risks, singleStageN, options, runner, statistics);
}

}  // namespace yieldsim::core
