/*
 * Solves one piece of the search for an acceptance sampling design, and turns such pieces and
 * their results into flat lists of doubles and back. A Solver is built per piece; its solve picks
 * the run overload for the item's kind, and that overload fills only its own part of the result.
 * Some kinds compare cells of stage sizes by their expected sample size at the AQL, mostly at the
 * coarse precision, while the confirming kinds work at full precision and give a plan only when
 * its evaluated figures meet the risks. Writer and Reader hold no field names or tags, so both
 * sides must keep the same order of numbers.
 */
#include "core/design_work.h"

#include <algorithm>
#include <atomic>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "core/m_method_design.h"
#include "core/oc_table.h"
#include "exact/rectifying.h"

namespace yieldsim::core {
namespace {

using cell::CellProblem;
using cell::CellSolution;
using cell::Jacobian;
using cell::Ks;
using cell::Shape;
using cell::Sizes;
using exact::OcPrecision;
using exact::Plan;

// The Newton iteration's tolerance on Pa at the coarse and at full precision.
constexpr double COARSE_TOLERANCE = 1e-5;
constexpr double FULL_TOLERANCE = 1e-9;
// With s, of the candidates confirmed, the best searched whole before: the
// binding point need not be the best.
constexpr int SEARCHED_WHOLE = 2;

bool isM(const DesignRisks& risks) {
  return risks.method == exact::AcceptanceMethod::M;
}

// Gives the n3 of three stages, or n2 where n3 is zero: for sizes 20, 15, 0 it is the 15. The
// reference lets callers change the size in place, but an n3 brought down to 0 would turn the next
// call to n2, so leastLastSize keeps the last size at 1 or more.
int& lastSize(Sizes& s) {
  return s.n3 > 0 ? s.n3 : s.n2;
}

// One work's view of the design: the risks, what follows from them, and its
// own counts of evaluations.
class Solver {
 public:
  // The known sigma affords a finer whole search, 40 scan points and a tolerance of 1e-5, against
  // 8 points and 1e-4 for the unknown one.
  Solver(const DesignRisks& risks, const CallTracker* tracker)
      : risks_(risks),
        tracker_(tracker),
        known_(risks.sigma == exact::Sigma::Known),
        scanPoints_(known_ ? 40 : 8),
        tolerance_(known_ ? 1e-5 : 1e-4) {}

  // The counts are copied after the visit because the run overloads are what raise them. Parts of
  // the result that the chosen overload does not fill keep their defaults.
  DesignWorkResult solve(const WorkItem& item) {
    DesignWorkResult r;
    std::visit([&](const auto& w) { run(w, r); }, item);
    r.coarseEvaluations = coarse_;
    r.fullEvaluations = full_;
    return r;
  }

 private:
  // The known-sigma engine has one precision, and is cheap; with s the cells
  // are ranked at the coarse precision.
  std::atomic<int>& ranking() { return known_ ? full_ : coarse_; }

  // Asks for the coarse precision but counts through ranking(), so with the known sigma these
  // evaluations appear in fullEvaluations.
  CellProblem coarseProblem(Sizes s) {
    return CellProblem(risks_, s, OcPrecision::Coarse, ranking(), tracker_);
  }

  CellSolution whole(Sizes s, const Shape& shape = {}) {
    return cell::searchWhole(coarseProblem(s), shape, scanPoints_, tolerance_);
  }

  // Solves a cell's binding point starting from the K's, shape and, if there is one, Jacobian of
  // another cell. The tries run from cheap to dear: with the Jacobian, without it, then a whole
  // search if fallBack is set.
  CellEntry bindFrom(Sizes s, const CellEntry& from, bool fallBack) {
    const CellProblem problem = coarseProblem(s);
    const Ks& k = from.cell.k;
    const Jacobian* J = from.jacobian ? &*from.jacobian : nullptr;
    cell::Binding b = cell::solveBinding(problem, from.cell.shape, k[0], k[2], COARSE_TOLERANCE, J);
    // The Jacobian belongs to another cell and may be a poor start here, so a failed solve is
    // tried once more without it. With no Jacobian the second try would repeat the first.
    if (!b.cell.solved && J != nullptr) {
      b = cell::solveBinding(problem, from.cell.shape, k[0], k[2], COARSE_TOLERANCE);
    }
    if (b.cell.solved) return {b.cell, b.jacobian};
    // A whole search gives no Jacobian, so a later solve that starts from this entry goes without
    // one.
    if (fallBack) return {cell::searchWhole(problem, from.cell.shape, scanPoints_, tolerance_), {}};
    return {};
  }

  void run(const work::SingleStage&, DesignWorkResult& r) {
    if (!isM(risks_)) {
      r.single = designSingleStage(risks_, tracker_);
      return;
    }
    // The M method has its own designer, whose result is rebuilt below as a RuledPlan so that
    // callers get one type for both methods. When it finds no design, r.single stays empty.
    const auto m = designSingleStageM(MDesignRisks{risks_, risks_.kDecimals}, tracker_);
    if (!m) return;
    SingleStageDesign single;
    RuledPlan plan;
    plan.plan.stageSize = {m->design.plan.plan.stageSize[0], 0, 0};
    plan.rule.method = exact::AcceptanceMethod::M;
    // The one M is copied to the fractions of all stages, though only the first stage has a size.
    for (auto& f : plan.rule.fractions) f.total = m->design.plan.fractions[0].total;
    // Evaluates the rebuilt plan under its M rule, so the figures belong to the plan that is
    // returned.
    single.design = evaluateDesign(plan, risks_);
    // Under the M method these two fields carry the lowest and highest M, not K's.
    single.lowestK = m->lowestM;
    single.highestK = m->highestM;
    r.single = single;
  }

  void run(const work::WholeCell& w, DesignWorkResult& r) {
    r.cells = {{whole(w.sizes, w.shape), {}}};
    r.cellsSolved = 1;
  }

  void run(const work::BindCell& w, DesignWorkResult& r) {
    r.cells = {bindFrom(w.sizes, w.from, w.fallBack)};
    r.cellsSolved = 1;
  }

  // Solves a row of cells in order, starting from the last cell that was solved. A cell that fails
  // is still pushed, unsolved, so r.cells lines up with w.cells index by index. Unlike the chained
  // row there is no whole search to fall back on.
  void run(const work::BindRow& w, DesignWorkResult& r) {
    std::optional<CellEntry> previous;
    for (const Sizes& s : w.cells) {
      const CellProblem problem = coarseProblem(s);
      cell::Binding c;
      if (previous) {
        const Ks& k = previous->cell.k;
        // The Jacobian can be dereferenced without a check because previous is set only below,
        // after a solved binding has filled it.
        c = cell::solveBinding(problem, {}, k[0], k[2], COARSE_TOLERANCE, &*previous->jacobian);
      }
      if (!c.cell.solved) {
        // Used for the first cells until one is solved, and again when the start from the previous
        // cell fails. The first-stage K starts 0.3 above the guess for the last: a guessB of 1.7
        // gives 2.0 and 1.7.
        c = cell::solveBinding(problem, {}, w.guessB + 0.3, w.guessB, COARSE_TOLERANCE);
      }
      CellEntry e{c.cell, {}};
      if (c.cell.solved) {
        e.jacobian = c.jacobian;
        previous = e;
      }
      r.cells.push_back(e);
    }
    r.cellsSolved = static_cast<int>(w.cells.size());
  }

  // Searches cells whole until one is solved, then starts the next ones from the latest solved
  // cell, with a whole search as the fallback. The order of w.cells therefore affects both the
  // cost and the starting points.
  void run(const work::ChainRow& w, DesignWorkResult& r) {
    std::optional<CellEntry> previous;
    for (const Sizes& s : w.cells) {
      const CellEntry e = previous ? bindFrom(s, *previous, true) : CellEntry{whole(s), {}};
      if (e.cell.solved) previous = e;
      r.cells.push_back(e);
    }
    r.cellsSolved = static_cast<int>(w.cells.size());
  }

  // Tries other shapes for a cell already found and keeps the one with the least expected sample
  // size at the AQL. The comparisons are strict, so on a tie the earlier entry stays, along with
  // its Jacobian.
  void run(const work::RefineShape& w, DesignWorkResult& r) {
    const CellProblem problem = coarseProblem(w.sizes);
    CellEntry found = w.entry;
    const cell::Binding shaped = cell::bestOffset(problem, w.entry.cell, COARSE_TOLERANCE);
    if (shaped.cell.asnAql < found.cell.asnAql) found = {shaped.cell, shaped.jacobian};
    // With the known sigma and the variance limit on K's, one more shape is tried: a K pinned at
    // the limit that belongs to the RQL. It counts only strictly inside the range of K, since a
    // pin at either end is left out.
    if (known_ && risks_.test == exact::LimitTest::Variance && !isM(risks_)) {
      Shape atLimit;
      atLimit.pinned = exact::limitForRate(risks_.test, risks_.rql);
      if (*atLimit.pinned > exact::MIN_K && *atLimit.pinned < exact::MAX_K) {
        const CellSolution pinned = whole(w.sizes, atLimit);
        if (pinned.asnAql < found.cell.asnAql) found = {pinned, {}};
      }
    }
    r.cells = {found};
  }

  // Finds how often a single stage of n would reject at the AQL once its parameter is set to hold
  // Pa at the RQL to beta. An n whose Pa at the AQL comes to 0.93 gives a miss of 0.07.
  void run(const work::StageOneMiss& w, DesignWorkResult& r) {
    const auto pa = [&](double k, double rate) {
      if (tracker_ != nullptr) tracker_->checkpoint();
      ++ranking();
      return cell::singleStageAcceptance(risks_, w.n, k, rate);
    };
    const auto [least, most] = cell::parameterRange(risks_);
    const auto f = [&](double k) { return pa(k, risks_.rql) - risks_.beta; };
    const double high = f(most);
    // Even the far end of the range accepts too often at the RQL, so no parameter keeps beta. With
    // a beta of 0.10 and a Pa of 0.15 there, high is 0.05 and the miss is the greatest possible,
    // 1.
    if (high > 0.0) {
      r.miss = 1.0;
      return;
    }
    double k = least;
    const double low = f(least);
    // If the near end already keeps beta, k stays there and no root is sought; the solver needs a
    // sign change between its two ends.
    if (low > 0.0) {
      std::uintmax_t iterations = 40;
      const auto close = [](double x, double y) { return std::fabs(x - y) <= 1e-6; };
      // The second of the pair is the upper end of the final bracket, where f is zero or below, so
      // the k taken still keeps beta. The first could lie just on the wrong side. At most 40
      // further evaluations are spent.
      k = boost::math::tools::toms748_solve(f, least, most, low, high, close, iterations).second;
    }
    r.miss = 1.0 - pa(k, risks_.aql);
  }

  // Evaluates one choice of sizes with K's on the grid: the earlier K's are taken as given, the
  // last is found by leastLastOnGrid, and the slack at the AQL decides whether the point is
  // feasible.
  GridPoint gridPoint(Sizes s, Ks k, OcPrecision precision) {
    GridPoint g;
    g.s = s;
    // The sizes are stored before this return because leastLastSize reads the last size of
    // infeasible points too.
    if (!cell::sizesFit(s) || lastSize(s) < 1) return g;
    std::atomic<int>& counter = precision == OcPrecision::Full ? full_ : ranking();
    const CellProblem problem(risks_, s, precision, counter, tracker_);
    const int last = s.stages() - 1;
    const auto b = cell::leastLastOnGrid(problem, risks_.kDecimals, k, k[last]);
    if (!b) return g;
    k[last] = *b;
    // With two stages the last K stands in k[1], but the binding solves read the last K from k[2],
    // so both places must agree.
    if (s.stages() == 2) k[2] = *b;
    g.k = k;
    const CellProblem::Slack a = problem.aql(k);
    g.feasible = a.slack >= 0.0;
    g.asn = a.asn;
    return g;
  }

  // More observations at the last stage lower Pa at the RQL (its K solved
  // again) and raise it at the AQL, so the sizes that meet the risks run up
  // from the least; found by doubling steps, then bisection.
  GridPoint leastLastSize(const GridPoint& from, OcPrecision precision) {
    // The loop keeps good as the latest feasible point and bad as the latest infeasible one, and
    // ends as soon as both are known.
    GridPoint good;
    GridPoint bad;
    GridPoint at = gridPoint(from.s, from.k, precision);
    // An infeasible point may hold no K's of its own, so the start then comes from the point first
    // given. The floor of 1 keeps the last stage in being.
    const auto moved = [&](const GridPoint& p, int by) {
      Sizes s = p.s;
      lastSize(s) = std::max(1, lastSize(s) + by);
      return gridPoint(s, p.feasible ? p.k : from.k, precision);
    };
    // The first point sets the direction, and a change of feasibility ends the run. From a
    // feasible 20 the steps 1, 2 and 4 try 19, 17 and 13; if 13 fails, the least size lies above
    // 13 and at most at 17.
    for (int step = 1;; step *= 2) {
      if (at.feasible) {
        good = at;
        // One is the least size there is. Without this return the floor in moved would give 1
        // again and again, and the loop would not end.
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
        // Upwards there is no floor but the engine's limit: when the next size no longer fits, the
        // empty point is returned.
        if (!cell::sizesFit(s) || step > exact::MAX_TOTAL_SIZE) return {};
        at = moved(bad, step);
        if (at.feasible) {
          good = at;
          break;
        }
      }
    }
    // Halves the gap until good and bad are neighbours. Between 13 and 17 it tries 15; if that is
    // feasible, then 14; if 14 fails, 15 is the answer.
    while (lastSize(good.s) - lastSize(bad.s) > 1) {
      Sizes s = good.s;
      lastSize(s) = (lastSize(good.s) + lastSize(bad.s)) / 2;
      const GridPoint middle = gridPoint(s, good.k, precision);
      (middle.feasible ? good : bad) = middle;
    }
    return good;
  }

  void run(const work::LeastLastSize& w, DesignWorkResult& r) {
    r.grid = leastLastSize(w.from, w.precision);
  }

  // With s the first cells searched whole at the coarse precision (the
  // binding point need not be the best) and the binding point solved again
  // at full precision; with the known sigma and three stages the offset of
  // the stage-2 K searched again. Then the best plan near it on the K's of
  // the precision.
  void run(const work::Confirm& w, DesignWorkResult& r) {
    const Sizes s = w.sizes;
    const CellEntry& e = w.entry;
    const int stages = s.stages();
    const bool coarse = onCoarseGrid(risks_);
    // Ranks count from 0, so two stages search ranks 0 and 1 whole, three stages only rank 0, and
    // three stages on a coarse grid none, since there the wider reach below does the looking
    // around.
    const int searchedWhole = coarse && stages == 3 ? 0 : stages == 3 ? 1 : SEARCHED_WHOLE;
    CellSolution near = e.cell;
    if (!known_ && w.rank < searchedWhole) {
      const CellSolution found = whole(s, near.shape);
      // The whole search must be solved to count, and it wins a tie.
      if (found.solved && found.asnAql <= near.asnAql) near = found;
    }
    const CellProblem problem(risks_, s, OcPrecision::Full, full_, tracker_);
    // How far the continuous K's may lie from those at full precision: the
    // coarse precision's error over the slope of Pa in K, and some; far less
    // once a binding point is solved again at full precision, from the coarse
    // one in a few steps.
    double reach = known_ ? 1e-4 : 1e-3;
    // Solving the binding point again makes sense only where the AQL risk binds; elsewhere the K's
    // of the cell stand and the wider reach is kept.
    if (!known_ && near.aqlBinds) {
      const Jacobian* J = e.jacobian ? &*e.jacobian : nullptr;
      const cell::Binding fine =
          cell::solveBinding(problem, near.shape, near.k[0], near.k[2], FULL_TOLERANCE, J);
      if (fine.cell.solved) {
        // Only the K's are replaced. The shape and the expected sample size stay those of the
        // ranking, and the offset search below compares against the latter.
        near.k = fine.cell.k;
        reach = 1e-5;
      }
    }
    const double step = cell::gridStep(risks_, near.k[0]);
    if (known_ && stages == 3) {
      const cell::Binding shaped = cell::bestOffset(problem, near, FULL_TOLERANCE);
      if (shaped.cell.asnAql < near.asnAql) near = shaped.cell;
      // The engine is cheap: a few steps either side, for the expected
      // sample size along the boundary is flat.
      reach = std::max(reach, 5.0 * step);
    }
    // Three stages on a grid of two decimals or fewer: a few steps either
    // side, for the best plan on the grid can lie far from the continuous one
    // in a cell of few observations.
    if (stages == 3 && risks_.kDecimals <= 2) reach = (coarse ? 3.0 : 2.0) * step;
    const std::optional<RuledPlan> plan = cell::bestOnGrid(problem, near, risks_.kDecimals, reach);
    if (!plan) return;
    // evaluateDesign is not handed the counter, so its evaluations are added by hand.
    full_ += 2;
    const DesignedPlan d = evaluateDesign(*plan, risks_);
    // The last word belongs to the evaluated plan: if its figures miss a risk, r.plan stays empty,
    // just as when no grid plan was found.
    if (meetsRisks(d, risks_)) r.plan = d;
  }

  // Runs the search for the least last size again at full precision, for a point found feasible at
  // the coarse one may fail here and its neighbour may pass. Starting from the found point keeps
  // the doubling steps few when the two precisions agree.
  void run(const work::ConfirmOnGrid& w, DesignWorkResult& r) {
    const GridPoint g = leastLastSize(w.found, OcPrecision::Full);
    if (!g.feasible) return;
    const CellProblem problem(risks_, g.s, OcPrecision::Full, full_, tracker_);
    const DesignedPlan d = evaluateDesign(problem.plan(g.k), risks_);
    if (meetsRisks(d, risks_)) r.plan = d;
  }

  // Works out the average total inspection at the AQL, from the plan's figures at that rate, and
  // separately the AOQL with the rate at which it occurs.
  void run(const work::Rectifying& w, DesignWorkResult& r) {
    if (tracker_ != nullptr) tracker_->checkpoint();
    const exact::OcFigures atAql =
        figuresAtRate(w.plan, risks_.test, risks_.aql, risks_.sigma, OcPrecision::Full);
    const exact::RectifyingResult ati =
        exact::rectifyingAt(w.plan.plan, w.lotSize, risks_.aql, atAql);
    const exact::AoqlResult aoql = aoqlOf(w.plan, w.lotSize, risks_.test, risks_.sigma);
    // workFromNumbers has already turned away plans and lot sizes that do not fit, so an error
    // here means a caller broke that rule, and it is thrown rather than returned.
    if (!ati.error.empty() || !aoql.error.empty()) {
      throw std::logic_error("rectifying: " + ati.error + aoql.error);
    }
    r.lot = DesignRectifying{aoql.aoql, aoql.rate, ati.figures.ati};
  }

  DesignRisks risks_;
  const CallTracker* tracker_;
  // Stands before scanPoints_ and tolerance_, because members are initialized in the order
  // declared and both are chosen from it.
  bool known_;
  int scanPoints_;
  double tolerance_;
  std::atomic<int> coarse_{0};
  std::atomic<int> full_{0};
};

// ------------------------------------------------------------ as numbers

class Writer {
 public:
  void put(double x) { out_.push_back(x); }
  void put(bool b) { out_.push_back(b ? 1.0 : 0.0); }
  void put(int i) { out_.push_back(static_cast<double>(i)); }
  void put(const Sizes& s) {
    put(s.n1);
    put(s.n2);
    put(s.n3);
  }
  void put(const Ks& k) {
    for (double x : k) put(x);
  }
  // Has the same length whatever the entry holds: an absent pin or Jacobian is written as a flag
  // of 0 followed by zeros, so the reader can take the same number of values without branching.
  void put(const CellEntry& e) {
    put(e.cell.solved);
    put(e.cell.k);
    put(e.cell.asnAql);
    put(e.cell.aqlBinds);
    put(e.cell.shape.offset);
    put(e.cell.shape.pinned.has_value());
    put(e.cell.shape.pinned.value_or(0.0));
    put(e.jacobian.has_value());
    const Jacobian J = e.jacobian.value_or(Jacobian{});
    for (const auto& row : J) {
      for (double x : row) put(x);
    }
  }
  void put(const GridPoint& g) {
    put(g.s);
    put(g.k);
    put(g.feasible);
    put(g.asn);
  }
  void put(const Plan& p) {
    for (int n : p.stageSize) put(n);
    for (double k : p.lowerK) put(k);
    for (double k : p.upperK) put(k);
  }
  // A design's rule: the method and each stage's M (a design's M-method
  // holds the sum alone, with no check on s).
  void put(const StageRule& rule) {
    put(rule.isM());
    for (const exact::StageFractionLimits& f : rule.fractions) put(f.total);
  }
  void put(const RuledPlan& p) {
    put(p.plan);
    put(p.rule);
  }
  void put(const DesignedPlan& d) {
    put(d.plan);
    put(d.rule);
    put(d.paAql);
    put(d.paRql);
    put(d.asnAql);
    put(d.asnRql);
  }
  void put(const std::vector<Sizes>& cells) {
    // The cast picks the int overload. A size_t converts equally well to double, bool and int, and
    // the call would not compile.
    put(static_cast<int>(cells.size()));
    for (const Sizes& s : cells) put(s);
  }
  // Moves the list out, so it must be the last call on a Writer.
  std::vector<double> take() { return std::move(out_); }

 private:
  std::vector<double> out_;
};

// Reads what Writer wrote; a list that is not such a one sets `failed`, and
// every read after it gives zeros.
class Reader {
 public:
  // Keeps a reference, so the list must outlive the Reader.
  explicit Reader(const std::vector<double>& in) : in_(in) {}

  bool failed() const { return failed_; }
  bool atEnd() const { return at_ == in_.size(); }

  // Takes any double, NaN and infinity included; range checks on real values are left to the
  // callers.
  double real() {
    if (at_ >= in_.size()) {
      failed_ = true;
      return 0.0;
    }
    return in_[at_++];
  }
  // The negated range test also refuses NaN, which fails both comparisons, and it runs before the
  // cast, since converting a double outside int's range is undefined. With a range of 0 to 6, both
  // 2.5 and 7 set the failure and give 0.
  int whole(int low, int high) {
    const double x = real();
    if (!(x >= low && x <= high) || x != std::floor(x)) {
      failed_ = true;
      return low;
    }
    return static_cast<int>(x);
  }
  bool flag() { return whole(0, 1) == 1; }
  Sizes sizes() {
    Sizes s;
    s.n1 = whole(0, exact::MAX_TOTAL_SIZE);
    s.n2 = whole(0, exact::MAX_TOTAL_SIZE);
    s.n3 = whole(0, exact::MAX_TOTAL_SIZE);
    return s;
  }
  // The braces matter: a braced list is evaluated from left to right, so the three K's come out in
  // the order written.
  Ks ks() { return {real(), real(), real()}; }
  CellEntry entry() {
    CellEntry e;
    e.cell.solved = flag();
    e.cell.k = ks();
    e.cell.asnAql = real();
    e.cell.aqlBinds = flag();
    e.cell.shape.offset = real();
    const bool pinned = flag();
    // Read even when the flag is 0, to step over the zero that Writer put in its place; the
    // Jacobian below is treated likewise.
    const double value = real();
    if (pinned) e.cell.shape.pinned = value;
    const bool hasJacobian = flag();
    Jacobian J{};
    for (auto& row : J) {
      for (double& x : row) x = real();
    }
    if (hasJacobian) e.jacobian = J;
    return e;
  }
  GridPoint grid() {
    GridPoint g;
    g.s = sizes();
    g.k = ks();
    g.feasible = flag();
    g.asn = real();
    return g;
  }
  Plan plan() {
    Plan p;
    for (int& n : p.stageSize) n = whole(0, exact::MAX_TOTAL_SIZE);
    for (double& k : p.lowerK) k = real();
    for (double& k : p.upperK) k = real();
    return p;
  }
  StageRule rule() {
    StageRule rule;
    if (flag()) rule.method = exact::AcceptanceMethod::M;
    for (exact::StageFractionLimits& f : rule.fractions) f.total = real();
    return rule;
  }
  RuledPlan ruled() {
    RuledPlan p;
    p.plan = plan();
    p.rule = rule();
    return p;
  }
  DesignedPlan designed() {
    DesignedPlan d;
    d.plan = plan();
    d.rule = rule();
    d.paAql = real();
    d.paRql = real();
    d.asnAql = real();
    d.asnRql = real();
    return d;
  }
  // The count is bounded, and the loop stops at the first failed read, so a count larger than the
  // numbers that follow ends early instead of filling the vector with zeros.
  std::vector<Sizes> cells() {
    const int count = whole(0, exact::MAX_TOTAL_SIZE);
    std::vector<Sizes> cells;
    for (int i = 0; i < count && !failed_; ++i) cells.push_back(sizes());
    return cells;
  }

 private:
  const std::vector<double>& in_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

constexpr int MOST_DECIMALS = MAX_K_DECIMALS;

// risksOf reads these back in the same order; a field added here must be added there at the same
// place.
void putRisks(Writer& w, const DesignRisks& r) {
  w.put(r.test == exact::LimitTest::Variance);
  w.put(r.aql);
  w.put(r.alpha);
  w.put(r.rql);
  w.put(r.beta);
  w.put(r.sigma == exact::Sigma::Known);
  w.put(r.kDecimals);
  w.put(isM(r));
}

DesignRisks risksOf(Reader& in) {
  DesignRisks r;
  r.test = in.flag() ? exact::LimitTest::Variance : exact::LimitTest::Centering;
  r.aql = in.real();
  r.alpha = in.real();
  r.rql = in.real();
  r.beta = in.real();
  r.sigma = in.flag() ? exact::Sigma::Known : exact::Sigma::Unknown;
  r.kDecimals = in.whole(0, MOST_DECIMALS);
  // Without the flag the method keeps the default of DesignRisks.
  if (in.flag()) r.method = exact::AcceptanceMethod::M;
  return r;
}

// Writes the fields of an item but not its kind, which workNumbers puts first. A SingleStage adds
// nothing, for the risks say it all. itemOf must read the fields in the order given here.
struct PutItem {
  Writer& w;
  void operator()(const work::SingleStage&) const {}
  void operator()(const work::WholeCell& x) const {
    w.put(x.sizes);
    w.put(x.shape.offset);
    w.put(x.shape.pinned.has_value());
    w.put(x.shape.pinned.value_or(0.0));
  }
  void operator()(const work::BindCell& x) const {
    w.put(x.sizes);
    w.put(x.from);
    w.put(x.fallBack);
  }
  void operator()(const work::BindRow& x) const {
    w.put(x.cells);
    w.put(x.guessB);
  }
  void operator()(const work::ChainRow& x) const { w.put(x.cells); }
  void operator()(const work::RefineShape& x) const {
    w.put(x.sizes);
    w.put(x.entry);
  }
  void operator()(const work::StageOneMiss& x) const { w.put(x.n); }
  void operator()(const work::LeastLastSize& x) const {
    w.put(x.from);
    w.put(x.precision == OcPrecision::Full);
  }
  void operator()(const work::Confirm& x) const {
    w.put(x.sizes);
    w.put(x.entry);
    w.put(x.rank);
  }
  void operator()(const work::ConfirmOnGrid& x) const { w.put(x.found); }
  void operator()(const work::Rectifying& x) const {
    w.put(x.plan);
    w.put(x.lotSize);
  }
};

// The kind is the index of the alternative within WorkItem, so reordering that variant changes the
// meaning of these numbers. The caller has already limited the kind to the variant's size, which
// leaves only the last alternative for the default.
WorkItem itemOf(int kind, Reader& in) {
  switch (kind) {
    case 0:
      return work::SingleStage{};
    case 1: {
      work::WholeCell x;
      x.sizes = in.sizes();
      x.shape.offset = in.real();
      const bool pinned = in.flag();
      const double value = in.real();
      if (pinned) x.shape.pinned = value;
      return x;
    }
    case 2: {
      work::BindCell x;
      x.sizes = in.sizes();
      x.from = in.entry();
      x.fallBack = in.flag();
      return x;
    }
    case 3: {
      work::BindRow x;
      x.cells = in.cells();
      x.guessB = in.real();
      return x;
    }
    case 4:
      return work::ChainRow{in.cells()};
    case 5: {
      work::RefineShape x;
      x.sizes = in.sizes();
      x.entry = in.entry();
      return x;
    }
    case 6:
      return work::StageOneMiss{in.whole(1, exact::MAX_TOTAL_SIZE)};
    case 7: {
      work::LeastLastSize x;
      x.from = in.grid();
      x.precision = in.flag() ? OcPrecision::Full : OcPrecision::Coarse;
      return x;
    }
    case 8: {
      work::Confirm x;
      x.sizes = in.sizes();
      x.entry = in.entry();
      x.rank = in.whole(0, std::numeric_limits<int>::max());
      return x;
    }
    case 9:
      return work::ConfirmOnGrid{in.grid()};
    default: {
      work::Rectifying x;
      x.plan = in.ruled();
      x.lotSize = in.whole(1, static_cast<int>(MAX_LOT_SIZE));
      return x;
    }
  }
}

// Every cell a work names lies within the engine's limits.
bool cellsFit(const WorkItem& item) {
  return std::visit(
      [](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, work::WholeCell> || std::is_same_v<T, work::BindCell> ||
                      std::is_same_v<T, work::RefineShape> || std::is_same_v<T, work::Confirm>) {
          return cell::sizesFit(x.sizes);
        } else if constexpr (std::is_same_v<T, work::BindRow> ||
                             std::is_same_v<T, work::ChainRow>) {
          return std::all_of(x.cells.begin(), x.cells.end(), cell::sizesFit);
        } else if constexpr (std::is_same_v<T, work::Rectifying>) {
          return exact::planError(x.plan.plan).empty() &&
                 exact::lotSizeError(x.plan.plan, x.lotSize).empty();
        } else {
          // These need no check here: gridPoint tests the sizes of grid points itself, itemOf
          // bounds the n of StageOneMiss, and SingleStage names no cell.
          return true;
        }
      },
      item);
}

}  // namespace

// The M method is never on the coarse grid, whatever its decimals. Confirm uses this to skip the
// whole search and widen the reach for three stages.
bool onCoarseGrid(const DesignRisks& risks) {
  return !isM(risks) && risks.kDecimals <= COARSE_GRID_DECIMALS;
}

// A fresh Solver per call starts both counts at zero, so a result reports its own evaluations
// alone.
DesignWorkResult solveDesignWork(const DesignWork& work, const CallTracker* tracker) {
  return Solver(work.risks, tracker).solve(work.item);
}

std::vector<DesignWorkResult> ExecutorWorkRunner::solve(const std::vector<DesignWork>& batch,
                                                        const CallTracker* tracker,
                                                        const Done& done) {
  // Sized before the tasks start, so that tasks write to separate elements and nothing is
  // reallocated. Since the lambda captures locals by reference, forEach must not return before its
  // tasks have ended.
  std::vector<DesignWorkResult> results(batch.size());
  executor_.forEach(batch.size(), [&](std::size_t i) {
    results[i] = solveDesignWork(batch[i], tracker);
    // Called within the task as soon as its result is stored, not after the whole batch, so done
    // must allow for whatever order and threads the executor uses.
    if (done) done(results[i]);
  });
  return results;
}

// Checks the number of cells against the work asked for, which resultFromNumbers cannot do as it
// does not see the work. A row of 5 cells needs 5 entries, solved or not; kinds that return no
// cells need exactly 0.
bool resultFits(const DesignWork& work, const DesignWorkResult& result) {
  const std::size_t cells = std::visit(
      [](const auto& x) -> std::size_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, work::WholeCell> || std::is_same_v<T, work::BindCell> ||
                      std::is_same_v<T, work::RefineShape>) {
          return 1;
        } else if constexpr (std::is_same_v<T, work::BindRow> ||
                             std::is_same_v<T, work::ChainRow>) {
          return x.cells.size();
        } else {
          return 0;
        }
      },
      work.item);
  return result.cells.size() == cells;
}

std::vector<double> workNumbers(const DesignWork& work) {
  Writer w;
  w.put(static_cast<int>(work.item.index()));
  putRisks(w, work.risks);
  std::visit(PutItem{w}, work.item);
  return w.take();
}

std::optional<DesignWork> workFromNumbers(const std::vector<double>& numbers) {
  Reader in(numbers);
  const int kind = in.whole(0, static_cast<int>(std::variant_size_v<WorkItem>) - 1);
  DesignWork work;
  work.risks = risksOf(in);
  // Stops before an item is read from a list already known to be wrong.
  if (in.failed()) return std::nullopt;
  work.item = itemOf(kind, in);
  // Numbers left over are refused as well as missing ones. The risks and sizes are then checked as
  // a whole, because reading tests only single values: three sizes may each be in range and still
  // not fit together.
  if (in.failed() || !in.atEnd() || risksError(work.risks).failed() || !cellsFit(work.item)) {
    return std::nullopt;
  }
  return work;
}

// Writes all parts whatever the kind of work, with defaults for those not set, so only the list of
// cells varies in length.
std::vector<double> resultNumbers(const DesignWorkResult& r) {
  Writer w;
  w.put(r.single.has_value());
  w.put(r.single ? r.single->design : DesignedPlan{});
  w.put(r.single ? r.single->lowestK : 0.0);
  w.put(r.single ? r.single->highestK : 0.0);
  w.put(static_cast<int>(r.cells.size()));
  for (const CellEntry& e : r.cells) w.put(e);
  w.put(r.miss);
  w.put(r.grid);
  w.put(r.plan.has_value());
  w.put(r.plan.value_or(DesignedPlan{}));
  w.put(r.lot.aoql);
  w.put(r.lot.aoqlRate);
  w.put(r.lot.atiAql);
  w.put(r.cellsSolved);
  w.put(r.coarseEvaluations);
  w.put(r.fullEvaluations);
  return w.take();
}

std::optional<DesignWorkResult> resultFromNumbers(const std::vector<double>& numbers) {
  Reader in(numbers);
  DesignWorkResult r;
  const bool single = in.flag();
  SingleStageDesign s;
  s.design = in.designed();
  s.lowestK = in.real();
  s.highestK = in.real();
  if (single) r.single = s;
  const int cells = in.whole(0, exact::MAX_TOTAL_SIZE);
  // Ends at the first failed read, as in Reader::cells, so an overlong count does not add empty
  // entries.
  for (int i = 0; i < cells && !in.failed(); ++i) r.cells.push_back(in.entry());
  r.miss = in.real();
  r.grid = in.grid();
  const bool plan = in.flag();
  // Read before the flag is acted on, for the numbers of a default plan are there even when no
  // plan was found.
  const DesignedPlan d = in.designed();
  if (plan) r.plan = d;
  r.lot.aoql = in.real();
  r.lot.aoqlRate = in.real();
  r.lot.atiAql = in.real();
  const int most = std::numeric_limits<int>::max();
  r.cellsSolved = in.whole(0, most);
  r.coarseEvaluations = in.whole(0, most);
  r.fullEvaluations = in.whole(0, most);
  if (in.failed() || !in.atEnd()) return std::nullopt;
  return r;
}

}  // namespace yieldsim::core
