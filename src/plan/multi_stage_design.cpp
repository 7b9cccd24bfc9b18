#include "plan/multi_stage_design.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "plan/single_stage_design.h"

namespace yieldsim::plan {
namespace {

using exact::OcPrecision;
using exact::Plan;

// Rows and columns of the lattice of stage sizes.
constexpr int LATTICE_SIDE = 8;

// Stage sizes of a candidate: n1 at stage 1 and m at each later stage.
using Sizes = std::pair<int, int>;

struct Point {
  double a = 0.0;  // stage-1 K
  double b = 0.0;  // last-stage K
};

using Jacobian = std::array<std::array<double, 2>, 2>;

struct CellSolution {
  bool solved = false;
  Point k;
  Jacobian jacobian{};
  double asnAql = 0.0;
};

Plan candidatePlan(int stages, Sizes sizes, Point k) {
  Plan plan;
  const auto [n1, m] = sizes;
  plan.stageSize = {n1, m, stages == 3 ? m : 0};
  const double middle = stages == 3 ? 0.5 * (k.a + k.b) : k.b;
  plan.lowerK = {k.a, middle, k.b};
  plan.upperK = plan.lowerK;
  return plan;
}

bool sizesFit(int stages, Sizes s) {
  return s.first >= 1 && s.second >= 1 &&
         s.first + (stages - 1) * s.second <= exact::MAX_TOTAL_SIZE;
}

class BindingSolver {
 public:
  // With `ratesApart` the two rates of every step are evaluated as two tasks
  // of `executor`: the search has fewer candidates at a time than the
  // executor has threads.
  BindingSolver(const DesignRisks& risks, int stages, core::Executor& executor, bool ratesApart)
      : risks_(risks), stages_(stages), executor_(executor), ratesApart_(ratesApart) {}

  // Solves Pa(AQL) = 1 - alpha, Pa(RQL) = beta for the two K's of `sizes`,
  // starting from `start`; `jacobian` when given spares the finite
  // differences. Precision Full aims a hair inside both risks, so the plan
  // found meets them by the very figures it reports.
  CellSolution solve(Sizes sizes, Point start, OcPrecision precision,
                     const Jacobian* jacobian = nullptr) const {
    const bool full = precision == OcPrecision::Full;
    const double margin = full ? 2e-9 : 0.0;
    const double tolerance = full ? 1e-9 : 1e-5;
    const int maxIterations = full ? 12 : 10;
    CellSolution out;
    Point x{std::clamp(start.a, exact::MIN_K, exact::MAX_K),
            std::clamp(start.b, exact::MIN_K, exact::MAX_K)};
    double asn = 0.0;
    std::array<double, 2> f = residual(sizes, x, precision, margin, &asn);
    Jacobian J{};
    if (jacobian != nullptr) {
      J = *jacobian;
    } else {
      const double h = 0.02;
      for (int j = 0; j < 2; ++j) {
        Point y = x;
        double& moved = j == 0 ? y.a : y.b;
        const double step = moved + h > exact::MAX_K ? -h : h;
        moved += step;
        const auto g = residual(sizes, y, precision, margin, nullptr);
        J[0][j] = (g[0] - f[0]) / step;
        J[1][j] = (g[1] - f[1]) / step;
      }
    }
    for (int iteration = 0; iteration <= maxIterations; ++iteration) {
      if (std::max(std::fabs(f[0]), std::fabs(f[1])) < tolerance) {
        out.solved = true;
        out.k = x;
        out.jacobian = J;
        out.asnAql = asn;
        return out;
      }
      if (iteration == maxIterations) break;
      const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
      if (!(std::fabs(det) > 1e-12)) break;
      double da = -(J[1][1] * f[0] - J[0][1] * f[1]) / det;
      double db = -(-J[1][0] * f[0] + J[0][0] * f[1]) / det;
      // A step longer than one unit of K is damped: far from the root the
      // linear model is no guide.
      const double longest = std::max(std::fabs(da), std::fabs(db));
      if (longest > 1.0) {
        da /= longest;
        db /= longest;
      }
      Point y{x.a + da, x.b + db};
      if (y.a < exact::MIN_K || y.a > exact::MAX_K || y.b < exact::MIN_K || y.b > exact::MAX_K) {
        // The binding K's lie outside the limits: not a plan the simulator runs.
        if (x.a == std::clamp(y.a, exact::MIN_K, exact::MAX_K) &&
            x.b == std::clamp(y.b, exact::MIN_K, exact::MAX_K)) {
          break;
        }
        y = {std::clamp(y.a, exact::MIN_K, exact::MAX_K),
             std::clamp(y.b, exact::MIN_K, exact::MAX_K)};
      }
      const double sa = y.a - x.a;
      const double sb = y.b - x.b;
      const auto g = residual(sizes, y, precision, margin, &asn);
      // Broyden's update: J absorbs what the step taught it.
      const double norm = sa * sa + sb * sb;
      if (norm > 0.0) {
        const double ra = g[0] - f[0] - (J[0][0] * sa + J[0][1] * sb);
        const double rb = g[1] - f[1] - (J[1][0] * sa + J[1][1] * sb);
        J[0][0] += ra * sa / norm;
        J[0][1] += ra * sb / norm;
        J[1][0] += rb * sa / norm;
        J[1][1] += rb * sb / norm;
      }
      x = y;
      f = g;
    }
    return out;
  }

  int coarseEvaluations() const { return coarse_; }
  int fullEvaluations() const { return full_; }

 private:
  // (Pa(AQL) - target, Pa(RQL) - target), the targets moved `margin` inside.
  std::array<double, 2> residual(Sizes sizes, Point k, OcPrecision precision, double margin,
                                 double* asnAql) const {
    const Plan plan = candidatePlan(stages_, sizes, k);
    std::array<exact::OcFigures, 2> at;
    const std::array<double, 2> rates{risks_.aql, risks_.rql};
    const auto evaluate = [&](std::size_t i) {
      at[i] = figuresAtRate(plan, risks_.test, rates[i], risks_.sigma, precision);
    };
    if (ratesApart_) {
      executor_.forEach(2, evaluate);
    } else {
      evaluate(0);
      evaluate(1);
    }
    const exact::OcFigures& atAql = at[0];
    const exact::OcFigures& atRql = at[1];
    (precision == OcPrecision::Full ? full_ : coarse_) += 2;
    if (asnAql != nullptr) *asnAql = atAql.expectedSampleSize;
    return {atAql.acceptance - (1.0 - risks_.alpha + margin),
            atRql.acceptance - (risks_.beta - margin)};
  }

  DesignRisks risks_;
  int stages_;
  core::Executor& executor_;
  bool ratesApart_;
  mutable std::atomic<int> coarse_{0};
  mutable std::atomic<int> full_{0};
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

}  // namespace

std::optional<DesignedPlan> designMultiStage(const DesignRisks& risks, int singleStageN,
                                             const SearchOptions& options, core::Executor& executor,
                                             SearchStatistics* statistics) {
  const int stages = options.stages;
  // The lattice rows, the neighbours of the pattern search and the
  // candidates confirmed number LATTICE_SIDE or fewer at a time.
  const BindingSolver solver(risks, stages, executor, executor.concurrency() > LATTICE_SIDE);
  std::mutex mutex;
  std::map<Sizes, CellSolution> solved;  // every candidate tried, guarded by mutex
  std::atomic<int> cells{0};

  const auto record = [&](Sizes s, const CellSolution& c) {
    ++cells;
    const std::lock_guard lock(mutex);
    solved.emplace(s, c);
  };
  const auto known = [&](Sizes s) {
    const std::lock_guard lock(mutex);
    return solved.count(s) > 0;
  };

  // A start for the K's of a first cell: the stage-1 K a little above the
  // K of the single-stage design, the last stage's at it.
  const auto singleRange = singleStageKRange(singleStageN, risks);
  const double singleK = singleRange ? singleRange->highest : 2.0;
  const Point guess{singleK + 0.3, singleK};

  // The lattice: rows of stage-1 sizes below the single-stage n, columns of
  // later-stage sizes; each row warm-starts from its previous column.
  const std::vector<int> rows = latticeValues(singleStageN, 0.3, 0.95, LATTICE_SIDE);
  const std::vector<int> columns = stages == 2
                                       ? latticeValues(singleStageN, 0.15, 1.5, LATTICE_SIDE)
                                       : latticeValues(singleStageN, 0.1, 0.8, LATTICE_SIDE);
  executor.forEach(rows.size(), [&](std::size_t r) {
    std::optional<CellSolution> previous;
    for (int m : columns) {
      const Sizes s{rows[r], m};
      if (!sizesFit(stages, s)) break;
      const Point start = previous ? previous->k : guess;
      CellSolution c =
          solver.solve(s, start, OcPrecision::Coarse, previous ? &previous->jacobian : nullptr);
      if (!c.solved && previous) c = solver.solve(s, guess, OcPrecision::Coarse);
      record(s, c);
      if (c.solved) previous = c;
    }
  });

  const auto best = [&]() -> std::optional<std::pair<Sizes, CellSolution>> {
    const std::lock_guard lock(mutex);
    std::optional<std::pair<Sizes, CellSolution>> b;
    for (const auto& [s, c] : solved) {
      if (c.solved && (!b || c.asnAql < b->second.asnAql)) b = std::make_pair(s, c);
    }
    return b;
  };

  auto centre = best();
  if (centre) {
    // Pattern search around the best lattice point, the step halving to 1.
    int step1 = std::max(1, (rows.size() > 1 ? rows[1] - rows[0] : 1) / 2);
    int step2 = std::max(1, (columns.size() > 1 ? columns[1] - columns[0] : 1) / 2);
    for (;;) {
      std::vector<Sizes> around;
      for (int d1 : {-step1, 0, step1}) {
        for (int d2 : {-step2, 0, step2}) {
          const Sizes s{centre->first.first + d1, centre->first.second + d2};
          if ((d1 != 0 || d2 != 0) && sizesFit(stages, s) && !known(s)) around.push_back(s);
        }
      }
      const CellSolution from = centre->second;
      executor.forEach(around.size(), [&](std::size_t i) {
        CellSolution c = solver.solve(around[i], from.k, OcPrecision::Coarse, &from.jacobian);
        if (!c.solved) c = solver.solve(around[i], from.k, OcPrecision::Coarse);
        record(around[i], c);
      });
      const auto next = best();
      if (next->first != centre->first) {
        centre = next;
      } else if (step1 > 1 || step2 > 1) {
        step1 = std::max(1, step1 / 2);
        step2 = std::max(1, step2 / 2);
      } else {
        break;
      }
    }
  }

  // The best few by the coarse ranking, confirmed at full precision.
  std::vector<std::pair<Sizes, CellSolution>> ranked;
  for (const auto& [s, c] : solved) {
    if (c.solved) ranked.emplace_back(s, c);
  }
  std::sort(ranked.begin(), ranked.end(),
            [](const auto& x, const auto& y) { return x.second.asnAql < y.second.asnAql; });
  ranked.resize(std::min<std::size_t>(ranked.size(), 2));
  std::vector<std::optional<DesignedPlan>> confirmed(ranked.size());
  executor.forEach(ranked.size(), [&](std::size_t i) {
    const auto& [s, c] = ranked[i];
    const CellSolution fine = solver.solve(s, c.k, OcPrecision::Full, &c.jacobian);
    if (!fine.solved) return;
    DesignedPlan d = evaluateDesign(candidatePlan(stages, s, fine.k), risks);
    if (meetsRisks(d, risks)) confirmed[i] = d;
  });

  if (statistics != nullptr) {
    statistics->cellsSolved = cells;
    statistics->coarseEvaluations = solver.coarseEvaluations();
    statistics->fullEvaluations = solver.fullEvaluations() + 2 * static_cast<int>(ranked.size());
  }
  std::optional<DesignedPlan> winner;
  for (const auto& d : confirmed) {
    if (d && (!winner || d->asnAql < winner->asnAql)) winner = d;
  }
  return winner;
}

}  // namespace yieldsim::plan
