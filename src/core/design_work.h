// The units of work of a design: each a pure function of the risks and of
// what it names (the single stage, a cell of stage sizes to solve, a row of
// cells each solved from the one before, a candidate confirmed at full
// precision, ...), so that a design can hand its batches of work to the
// threads of a pool or to the workers of a page and take back the results
// in the batch's order. The design's own logic, between the batches, stays
// with its caller (multi_stage_design.h, design.h): where a work runs never
// changes a figure.
//
// A work and its result can also be written as a list of numbers and read
// back to the last bit, for a page's workers, which share no memory.
//
// Pure functions: any of them may be called from several threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "core/call_control.h"
#include "core/design_risks.h"
#include "core/executor.h"
#include "core/multi_stage_design_cell.h"
#include "core/single_stage_design.h"

namespace yieldsim::core {

// Grids of K of at most this many decimals are coarse: the step of K moves
// Pa by far more than the risks allow, so that the best cell for continuous
// K's is no guide to the best on the grid.
constexpr int COARSE_GRID_DECIMALS = 1;

// Whether the design of `risks` is on such a coarse grid: the k-method's
// alone, for the M's of one decimal are dense where the plans' M's lie
// (0.1 and 0.2 are K's 1.28 and 0.84 apart by their parameter: the grid of
// M's is searched as the fine grids are).
bool onCoarseGrid(const DesignRisks& risks);

// What a search knows of a cell: its best point and, where both risks bind
// there, the Jacobian of the iteration that found it.
struct CellEntry {
  cell::CellSolution cell;
  std::optional<cell::Jacobian> jacobian;
};

// A plan of K's of the grid, the last stage's the least that meets the RQL
// risk with the others, and whether it meets the AQL risk too.
struct GridPoint {
  cell::Sizes s;
  cell::Ks k{};
  bool feasible = false;
  double asn = cell::INFINITE;
};

// With a lot size, a plan's figures of rectifying inspection.
struct DesignRectifying {
  double aoql = 0.0;      // the largest AOQ over (0, 0.5]
  double aoqlRate = 0.0;  // the p where it occurs
  double atiAql = 0.0;    // the average total inspection at the AQL
};

namespace work {

// The single-stage design of the work's risks.
struct SingleStage {};

// A cell searched whole along `shape`, at the ranking precision.
struct WholeCell {
  cell::Sizes sizes;
  cell::Shape shape;
};

// The point where both risks bind in a cell, from the point of another
// cell; with `fallBack`, the cell searched whole where that fails.
struct BindCell {
  cell::Sizes sizes;
  CellEntry from;
  bool fallBack = false;
};

// A row of cells with s, each solved where both risks bind from the point
// of the cell before, the first (and any whose start fails) from the stage-1
// K `guessB` + 0.3 and the last stage's at `guessB`.
struct BindRow {
  std::vector<cell::Sizes> cells;
  double guessB = 2.0;
};

// A row of cells with the known sigma, the first searched whole, each other
// solved from the last one solved before it (searched whole where that
// fails).
struct ChainRow {
  std::vector<cell::Sizes> cells;
};

// Three stages: the offset of the stage-2 K of a cell's best point searched
// where both risks bind; with the known sigma and the variance test also
// the stage-2 K at the limit of the RQL.
struct RefineShape {
  cell::Sizes sizes;
  CellEntry entry;
};

// The least share of lots a single stage of n observations must leave to
// the later stages at the AQL (see multi_stage_design.cpp).
struct StageOneMiss {
  int n = 1;
};

// The least last-stage size that meets both risks with the other sizes and
// K's of `from`, at `precision`.
struct LeastLastSize {
  GridPoint from;
  exact::OcPrecision precision = exact::OcPrecision::Coarse;
};

// A cell, `rank`th of the ranking, solved at full precision and then on the
// K's of the precision: the plan near its best point that meets the risks.
struct Confirm {
  cell::Sizes sizes;
  CellEntry entry;
  int rank = 0;
};

// A plan of a coarse grid's own search, its last size and K solved again at
// full precision.
struct ConfirmOnGrid {
  GridPoint found;
};

// A plan's figures of rectifying inspection in lots of `lotSize`.
struct Rectifying {
  RuledPlan plan;
  int lotSize = 1;
};

}  // namespace work

using WorkItem =
    std::variant<work::SingleStage, work::WholeCell, work::BindCell, work::BindRow, work::ChainRow,
                 work::RefineShape, work::StageOneMiss, work::LeastLastSize, work::Confirm,
                 work::ConfirmOnGrid, work::Rectifying>;

struct DesignWork {
  DesignRisks risks;  // REQUIRES: !risksError(risks).failed()
  WorkItem item;
};

// What a work gives: the fields of its kind set, the others left as they are.
struct DesignWorkResult {
  std::optional<SingleStageDesign> single;  // SingleStage
  std::vector<CellEntry> cells;      // WholeCell, BindCell, RefineShape: one; rows: a cell each
  double miss = 1.0;                 // StageOneMiss
  GridPoint grid;                    // LeastLastSize
  std::optional<DesignedPlan> plan;  // Confirm, ConfirmOnGrid: nothing when none meets the risks
  DesignRectifying lot;              // Rectifying
  int cellsSolved = 0;        // the cells a search counts as solved by this work, for its progress
  int coarseEvaluations = 0;  // calls of the exact engine at coarse precision
  int fullEvaluations = 0;    // and at full precision
};

// Does the work, checked with `tracker` (when given) before every
// evaluation: a cancel throws CallTracker::Cancelled.
DesignWorkResult solveDesignWork(const DesignWork& work, const CallTracker* tracker);

// How a design's batches of work are solved.
class DesignWorkRunner {
 public:
  virtual ~DesignWorkRunner() = default;
  using Done = std::function<void(const DesignWorkResult&)>;
  // The results of every work of `batch`, in its order; `done` hears each
  // result as it comes, one at a time, from any thread. Throws what a work
  // throws (CallTracker::Cancelled, say) once the works running have ended.
  virtual std::vector<DesignWorkResult> solve(const std::vector<DesignWork>& batch,
                                              const CallTracker* tracker, const Done& done) = 0;
};

// Solves each work of a batch as a task of an executor.
class ExecutorWorkRunner final : public DesignWorkRunner {
 public:
  explicit ExecutorWorkRunner(Executor& executor) : executor_(executor) {}
  std::vector<DesignWorkResult> solve(const std::vector<DesignWork>& batch,
                                      const CallTracker* tracker, const Done& done) override;

 private:
  Executor& executor_;
};

// True when `result` has the shape a result of `work` has (a cell for each
// cell the work names, say), as a result handed back from elsewhere must.
bool resultFits(const DesignWork& work, const DesignWorkResult& result);

// A work and a result as numbers, and back: the reading gives the very
// doubles written, or nothing for numbers that are not such a list (cut
// short, a kind or a count out of range, a size or a flag that is not a
// whole number).
std::vector<double> workNumbers(const DesignWork& work);
std::optional<DesignWork> workFromNumbers(const std::vector<double>& numbers);
std::vector<double> resultNumbers(const DesignWorkResult& result);
std::optional<DesignWorkResult> resultFromNumbers(const std::vector<double>& numbers);

}  // namespace yieldsim::core
