#include "core/multi_stage_design_cell.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "core/m_method_design.h"
#include "core/single_stage_design.h"

namespace yieldsim::core::cell {
namespace {

using exact::MAX_K;
using exact::MIN_K;
using exact::Plan;

constexpr double GOLDEN = 0.6180339887498949;

// A root of the decreasing f on [low, high], fLow = f(low) > 0 >= fHigh =
// f(high), to within `tolerance`: the end of the final bracket where f <= 0
// (upper) or where f >= 0 (lower).
template <class F>
double rootOfDecreasing(const F& f, double low, double high, double fLow, double fHigh,
                        double tolerance, bool upper) {
  std::uintmax_t iterations = 40;
  const auto close = [tolerance](double x, double y) { return std::fabs(x - y) <= tolerance; };
  const auto [a, b] =
      boost::math::tools::toms748_solve(f, low, high, fLow, fHigh, close, iterations);
  return upper ? b : a;
}

// The least x in [least, most] with rql(x) <= 0 for the decreasing rql, to
// within `tolerance` on its high side, or nothing when none is. The root is
// sought first in [low, high] when that brackets it.
template <class F>
std::optional<double> leastMeeting(const F& rql, double low, double high, double tolerance,
                                   double least, double most) {
  low = std::max(low, least);
  high = std::min(high, most);
  double rHigh = rql(high);
  if (rHigh > 0.0 && high < most) {
    low = high;
    high = most;
    rHigh = rql(high);
  }
  if (rHigh > 0.0) return std::nullopt;
  if (high == least) return high;
  double rLow = rql(low);
  if (rLow <= 0.0 && low > least) {
    high = low;
    rHigh = rLow;
    low = least;
    rLow = rql(low);
  }
  if (rLow <= 0.0) return low;
  return rootOfDecreasing(rql, low, high, rLow, rHigh, tolerance, true);
}

// The plans of a cell along one shape, as functions of a and b.
class Shaped {
 public:
  Shaped(const CellProblem& problem, const Shape& shape) : problem_(problem), shape_(shape) {}

  int stages() const { return problem_.stages(); }
  const Shape& shape() const { return shape_; }
  double lowest() const { return problem_.lowest(); }
  double highest() const { return problem_.highest(); }
  Ks ks(double a, double b) const {
    return shape_.of(a, b, problem_.stages(), problem_.lowest(), problem_.highest());
  }
  double rql(double a, double b) const { return problem_.rql(ks(a, b)); }
  CellProblem::Slack aql(double a, double b) const { return problem_.aql(ks(a, b)); }

  // The least b meeting the RQL risk with stage-1 K a, or nothing.
  std::optional<double> leastB(double a, double low, double high, double tolerance) const {
    return leastMeeting([&](double b) { return rql(a, b); }, low, high, tolerance, lowest(),
                        highest());
  }

 private:
  const CellProblem& problem_;
  Shape shape_;
};

// The search of one cell over its continuous K's along a shape. For a given
// a the best b is b_R(a); a is feasible when (a, b_R(a)) meets the AQL risk
// too. The a that matter run from aR, the least at which any b meets the RQL
// risk, to aTop, the largest at which any b meets the AQL risk; they are
// scanned from aR up, the feasible stretches found, and the best point
// refined: for two stages the least feasible a, for three the a of least
// expected sample size, inside a stretch or at one of its ends.
class ContinuousSearch {
 public:
  ContinuousSearch(const Shaped& problem, int scanPoints, double tolerance)
      : problem_(problem), scanPoints_(scanPoints), tolerance_(tolerance) {}

  CellSolution solve() const {
    const auto range = aRange();
    if (!range) return {};
    const auto [aR, aTop] = *range;
    // The scan, its points closer together near aR, where the expected
    // sample size is least. For two stages the first feasible point ends it.
    std::vector<Point> points;
    double hint = problem_.highest();
    for (int i = 0; i < scanPoints_; ++i) {
      const double t = static_cast<double>(i) / (scanPoints_ - 1);
      const double a = i == scanPoints_ - 1 ? aTop : aR + (aTop - aR) * t * t;
      points.push_back(at(a, hint));
      if (points.back().hasB) hint = points.back().b;
      if (problem_.stages() == 2 && points.back().feasible) break;
      if (aR == aTop) break;
    }
    auto firstFeasible =
        std::find_if(points.begin(), points.end(), [](const Point& p) { return p.feasible; });
    if (firstFeasible == points.end()) {
      const std::optional<Point> found = closestMiss(points);
      if (!found) return {};
      const auto place = std::find_if(points.begin(), points.end(),
                                      [&found](const Point& p) { return p.a > found->a; });
      firstFeasible = points.insert(place, *found);
    }
    if (problem_.stages() == 2) {
      // The least feasible a, between the last point that failed and the
      // first that did not.
      if (firstFeasible == points.begin()) return solution(*firstFeasible);
      return solution(boundary(*(firstFeasible - 1), *firstFeasible));
    }
    return solution(leastAlong(points, *firstFeasible));
  }

 private:
  // One point of the search over a: b_R(a) and what it gives at the AQL.
  struct Point {
    double a = 0.0;
    bool hasB = false;  // some b meets the RQL risk
    double b = 0.0;
    bool feasible = false;
    double slack = -2.0;  // the AQL slack, -2 without b
    double asn = INFINITE;
    // What the three-stage search minimises: infeasible points count worst.
    double value() const { return feasible ? asn : INFINITE; }
  };

  // [aR, aTop], or nothing when no a meets both risks with some b.
  std::optional<std::pair<double, double>> aRange() const {
    const double least = problem_.lowest();
    const double most = problem_.highest();
    const double rLow = problem_.rql(least, most);
    double aR = least;
    if (rLow > 0.0) {
      const double rHigh = problem_.rql(most, most);
      if (rHigh > 0.0) return std::nullopt;
      const auto f = [&](double a) { return problem_.rql(a, most); };
      aR = rootOfDecreasing(f, least, most, rLow, rHigh, tolerance_, true);
    }
    const double topHigh = problem_.aql(most, least).slack;
    double aTop = most;
    if (topHigh < 0.0) {
      const double topLow = problem_.aql(aR, least).slack;
      if (topLow < 0.0) return std::nullopt;
      const auto f = [&](double a) { return problem_.aql(a, least).slack; };
      aTop = rootOfDecreasing(f, aR, most, topLow, topHigh, tolerance_, false);
    }
    if (aR > aTop) return std::nullopt;
    return std::pair{aR, aTop};
  }

  // Three stages: each end of a feasible stretch between two points of the
  // scan by bisection, each least point inside one by golden sections.
  Point leastAlong(const std::vector<Point>& points, const Point& first) const {
    Point top = first;
    const auto consider = [&top](const Point& p) {
      if (p.value() < top.value()) top = p;
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point& p = points[i];
      if (i > 0 && p.feasible != points[i - 1].feasible) {
        consider(p.feasible ? boundary(points[i - 1], p) : boundary(p, points[i - 1]));
      }
      if (!p.feasible) continue;
      consider(p);
      // A least point strictly below one neighbour at least: a flat stretch
      // (every stage drawn, say) is no minimum to refine.
      const bool inside = i > 0 && i + 1 < points.size() && points[i - 1].feasible &&
                          points[i + 1].feasible && points[i - 1].value() >= p.value() &&
                          points[i + 1].value() >= p.value() &&
                          (points[i - 1].value() > p.value() || points[i + 1].value() > p.value());
      if (inside) consider(goldenMinimum(points[i - 1].a, points[i + 1].a));
    }
    return top;
  }

  // b_R falls as a grows, so the b of a smaller a bounds the root.
  Point at(double a, double hint) const {
    Point p;
    p.a = a;
    const auto b = problem_.leastB(a, problem_.lowest(), hint, tolerance_);
    if (!b) return p;
    p.hasB = true;
    p.b = *b;
    const CellProblem::Slack s = problem_.aql(a, p.b);
    p.slack = s.slack;
    p.asn = s.asn;
    p.feasible = s.slack >= 0.0;
    return p;
  }

  CellSolution solution(const Point& p) const {
    CellSolution s;
    s.solved = true;
    s.k = problem_.ks(p.a, p.b);
    s.asnAql = p.asn;
    s.aqlBinds = p.slack < 1e-3;
    s.shape = problem_.shape();
    return s;
  }

  // The feasible end of the stretch between an infeasible and a feasible
  // point, by bisection on a.
  Point boundary(Point infeasible, Point feasible) const {
    while (std::fabs(feasible.a - infeasible.a) > tolerance_) {
      const double a = 0.5 * (infeasible.a + feasible.a);
      const Point& lower = infeasible.a < feasible.a ? infeasible : feasible;
      const Point middle = at(a, lower.hasB ? lower.b : problem_.highest());
      (middle.feasible ? feasible : infeasible) = middle;
    }
    return feasible;
  }

  // Golden sections on (left, right) towards the greatest of `score`, until
  // `done` holds for a point or the stretch is narrow.
  template <class Score, class Done>
  Point golden(double left, double right, const Score& score, const Done& done) const {
    double x1 = right - GOLDEN * (right - left);
    double x2 = left + GOLDEN * (right - left);
    Point p1 = at(x1, problem_.highest());
    Point p2 = at(x2, problem_.highest());
    while (right - left > tolerance_) {
      if (done(p1)) return p1;
      if (done(p2)) return p2;
      if (score(p1) >= score(p2)) {
        right = x2;
        x2 = x1;
        p2 = p1;
        x1 = right - GOLDEN * (right - left);
        p1 = at(x1, problem_.highest());
      } else {
        left = x1;
        x1 = x2;
        p1 = p2;
        x2 = left + GOLDEN * (right - left);
        p2 = at(x2, problem_.highest());
      }
    }
    return score(p1) >= score(p2) ? p1 : p2;
  }

  // When no point of the scan is feasible: the point of the largest AQL
  // slack, if it is feasible, where the feasible stretch is narrower than
  // the scan's spacing.
  std::optional<Point> closestMiss(const std::vector<Point>& points) const {
    if (points.size() < 3) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
      if (points[i].slack > points[best].slack) best = i;
    }
    if (points[best].slack <= -1.0) return std::nullopt;
    const double left = points[best == 0 ? 0 : best - 1].a;
    const double right = points[std::min(best + 1, points.size() - 1)].a;
    const Point p = golden(
        left, right, [](const Point& q) { return q.slack; },
        [](const Point& q) { return q.feasible; });
    if (!p.feasible) return std::nullopt;
    return p;
  }

  // The least of the expected sample size on (left, right), feasible points
  // only.
  Point goldenMinimum(double left, double right) const {
    const Point p = golden(
        left, right, [](const Point& q) { return -q.value(); }, [](const Point&) { return false; });
    return p;
  }

  const Shaped& problem_;
  int scanPoints_;
  double tolerance_;
};

// Newton's iteration for the point where both risks bind, with Broyden's
// update of the Jacobian after each step.
class BindingSolver {
 public:
  BindingSolver(const Shaped& problem, double tolerance)
      : problem_(problem), tolerance_(tolerance) {}

  Binding solve(double a, double b, const Jacobian* jacobian) const {
    constexpr int MAX_ITERATIONS = 10;
    Binding out;
    const double least = problem_.lowest();
    const double most = problem_.highest();
    std::array<double, 2> x{std::clamp(a, least, most), std::clamp(b, least, most)};
    double asn = 0.0;
    std::array<double, 2> f = residual(x, &asn);
    Jacobian J = jacobian != nullptr ? *jacobian : differences(x, f);
    for (int iteration = 0; iteration <= MAX_ITERATIONS; ++iteration) {
      if (std::max(std::fabs(f[0]), std::fabs(f[1])) < tolerance_) {
        out.cell.solved = true;
        out.cell.k = problem_.ks(x[0], x[1]);
        out.cell.asnAql = asn;
        out.cell.shape = problem_.shape();
        out.jacobian = J;
        return out;
      }
      if (iteration == MAX_ITERATIONS) break;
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
      std::array<double, 2> y{std::clamp(x[0] + da, least, most),
                              std::clamp(x[1] + db, least, most)};
      // The binding K's lie outside the limits.
      if (y == x) break;
      const double sa = y[0] - x[0];
      const double sb = y[1] - x[1];
      const auto g = residual(y, &asn);
      // Broyden's update: J absorbs what the step taught it.
      const double norm = sa * sa + sb * sb;
      const double ra = g[0] - f[0] - (J[0][0] * sa + J[0][1] * sb);
      const double rb = g[1] - f[1] - (J[1][0] * sa + J[1][1] * sb);
      J[0][0] += ra * sa / norm;
      J[0][1] += ra * sb / norm;
      J[1][0] += rb * sa / norm;
      J[1][1] += rb * sb / norm;
      x = y;
      f = g;
    }
    return out;
  }

 private:
  std::array<double, 2> residual(const std::array<double, 2>& x, double* asnAql) const {
    const CellProblem::Slack atAql = problem_.aql(x[0], x[1]);
    if (asnAql != nullptr) *asnAql = atAql.asn;
    return {atAql.slack, problem_.rql(x[0], x[1])};
  }

  Jacobian differences(const std::array<double, 2>& x, const std::array<double, 2>& f) const {
    Jacobian J{};
    const double h = 0.02;
    for (int j = 0; j < 2; ++j) {
      std::array<double, 2> y = x;
      const double step = y[j] + h > problem_.highest() ? -h : h;
      y[j] += step;
      const auto g = residual(y, nullptr);
      J[0][j] = (g[0] - f[0]) / step;
      J[1][j] = (g[1] - f[1]) / step;
    }
    return J;
  }

  const Shaped& problem_;
  double tolerance_;
};

// The K's of the precision, K = i * step for whole i; or the M's, the
// parameter of M = -i * step for whole i (the index still grows with the
// parameter, as M falls).
class Grid {
 public:
  Grid(const CellProblem& problem, int decimals)
      : m_(problem.risks().method == exact::AcceptanceMethod::M),
        decimals_(decimals),
        step_(std::pow(10.0, -decimals)) {
    first_ = m_ ? 1 - std::lround(0.5 / step_) : std::lround(MIN_K / step_);
    last_ = m_ ? -1 : std::lround(MAX_K / step_);
  }
  // The index of the value nearest x.
  long index(double x) const {
    return m_ ? -std::lround(mOfParameter(x) / step_) : std::lround(x / step_);
  }
  // The least index whose value is at least x (within the limits or not).
  long ceilIndex(double x) const {
    if (!m_) return std::lround(ceilToDecimals(x, decimals_) / step_);
    long i = std::clamp(-static_cast<long>(std::floor(mOfParameter(x) / step_)), first_, last_);
    while (i < last_ && value(i) < x) ++i;
    while (i > first_ && value(i - 1) >= x) --i;
    return value(i) >= x ? i : i + 1;
  }
  // REQUIRES: inLimits(i) for the M-method.
  double value(long i) const {
    const double v = nearestToDecimals(static_cast<double>(m_ ? -i : i) * step_, decimals_);
    return m_ ? parameterOfM(v) : v;
  }
  long first() const { return first_; }
  long last() const { return last_; }
  bool inLimits(long i) const { return i >= first_ && i <= last_; }
  // The steps of the grid about x that span `reach`, at least one.
  long steps(double reach, double x) const {
    // dx/dM = 1/phi(x) for the M-method.
    const double local = m_ ? step_ * std::sqrt(2.0 * M_PI) * std::exp(0.5 * x * x) : step_;
    return std::max(1L, std::lround(reach / local));
  }
  // The least distance between two values.
  double leastStep() const { return m_ ? step_ * std::sqrt(2.0 * M_PI) : step_; }

 private:
  bool m_;
  int decimals_;
  double step_;
  long first_ = 0;
  long last_ = 0;
};

// The least last-stage K of the precision meeting the RQL risk with the
// other K's given, walked from `guess`, or nothing when none within the
// limits does.
std::optional<double> leastGridLast(const CellProblem& problem, const Grid& grid, Ks k,
                                    double guess) {
  constexpr int WALK = 4;
  const int last = problem.stages() - 1;
  const auto with = [&](double b) {
    k[last] = b;
    if (problem.stages() == 2) k[2] = b;
    return k;
  };
  const auto meets = [&](long i) { return problem.rql(with(grid.value(i))) <= 0.0; };
  long b = std::clamp(grid.ceilIndex(guess), grid.first(), grid.last());
  if (meets(b)) {
    for (int w = 0; w < WALK; ++w) {
      if (b - 1 < grid.first() || !meets(b - 1)) return grid.value(b);
      --b;
    }
  } else {
    for (int w = 0; w < WALK; ++w) {
      if (++b > grid.last()) return std::nullopt;
      if (meets(b)) return grid.value(b);
    }
  }
  // Far from the guess: the continuous root, then the precision's step above.
  const auto root =
      leastMeeting([&](double x) { return problem.rql(with(x)); }, problem.lowest(),
                   problem.highest(), 0.25 * grid.leastStep(), problem.lowest(), problem.highest());
  if (!root) return std::nullopt;
  b = std::max(grid.ceilIndex(*root), grid.first());
  // The root lies within a quarter step below the one found, so the step
  // below it may meet the risk too.
  if (b - 1 >= grid.first() && meets(b - 1)) return grid.value(b - 1);
  for (int w = 0; w < WALK && b <= grid.last(); ++w) {
    if (meets(b)) return grid.value(b);
    ++b;
  }
  return std::nullopt;
}

// A plan of the precision: its K's and whether it meets both risks.
struct Candidate {
  long i = 0;         // the stage-1 K's index
  long j = 0;         // three stages: the stage-2 K's index
  bool hasB = false;  // some last-stage K meets the RQL risk
  bool feasible = false;
  Ks k{};
  double asn = INFINITE;
};

void keep(std::optional<Candidate>& found, const Candidate& c) {
  if (c.feasible && (!found || c.asn < found->asn)) found = c;
}

// The plan of K's `k` but the last, which is the least of the grid that
// meets the RQL risk (walked from `bGuess`), with its figures at the AQL.
Candidate candidateAt(const CellProblem& problem, const Grid& grid, long i, long j, Ks k,
                      double bGuess) {
  Candidate c;
  c.i = i;
  c.j = j;
  const auto b = leastGridLast(problem, grid, k, bGuess);
  if (!b) return c;
  c.hasB = true;
  k[problem.stages() - 1] = *b;
  k[2] = *b;
  c.k = k;
  const CellProblem::Slack s = problem.aql(c.k);
  c.feasible = s.slack >= 0.0;
  c.asn = s.asn;
  return c;
}

// Two stages on the grid: the least feasible a of the precision, where the
// expected sample size, which grows with a alone, is least.
class TwoStageGrid {
 public:
  TwoStageGrid(const CellProblem& problem, int decimals)
      : problem_(problem), grid_(problem, decimals) {}

  std::optional<RuledPlan> best(const CellSolution& near, double reach) const {
    const long centre = grid_.index(near.k[0]);
    const long span = grid_.steps(reach, near.k[0]);
    const double bGuess = near.k[1];
    Candidate high = at(centre, bGuess);
    for (long r = span; !high.feasible; r *= 2) {
      if (centre + r > grid_.last() + 1) return std::nullopt;
      high = at(centre + r, bGuess);
    }
    Candidate low = at(high.i - span, high.k[1]);
    for (long r = 2 * span; low.feasible; r *= 2) {
      high = low;
      if (high.i <= grid_.first()) return problem_.plan(high.k);
      low = at(std::max(grid_.first(), high.i - r), high.k[1]);
    }
    while (high.i - low.i > 1) {
      const Candidate middle = at((high.i + low.i) / 2, high.k[1]);
      (middle.feasible ? high : low) = middle;
    }
    return problem_.plan(high.k);
  }

 private:
  Candidate at(long i, double bGuess) const {
    if (!grid_.inLimits(i)) {
      Candidate c;
      c.i = i;
      return c;
    }
    const double a = grid_.value(i);
    return candidateAt(problem_, grid_, i, 0, {a, bGuess, bGuess}, bGuess);
  }

  const CellProblem& problem_;
  Grid grid_;
};

// Three stages on the grid: for each stage-1 K near the continuous one the
// least feasible stage-2 K near the boundary, walked from the neighbour's;
// the expected sample size grows with both, so these are the candidates.
class ThreeStageGrid {
 public:
  ThreeStageGrid(const CellProblem& problem, int decimals)
      : problem_(problem), grid_(problem, decimals) {}

  std::optional<RuledPlan> best(const CellSolution& near, double reach) const {
    const long c1 = grid_.index(near.k[0]);
    const long span = grid_.steps(reach, near.k[0]);
    const int walk = static_cast<int>(std::min<long>(2 * span + 2, 12));
    std::optional<Candidate> found;
    // Outward from the centre, each side starting from the stage-2 K its
    // inner neighbour needed.
    const std::optional<Candidate> centre =
        leastSecond(c1, grid_.index(near.k[1]), near.k[2], walk, found);
    for (int side : {-1, 1}) {
      long j = centre ? centre->j : grid_.index(near.k[1]);
      double b = centre ? centre->k[2] : near.k[2];
      for (long d = 1; d <= span; ++d) {
        const auto c = leastSecond(c1 + side * d, j, b, walk, found);
        if (!c) continue;
        j = c->j;
        b = c->k[2];
      }
    }
    if (!found) return std::nullopt;
    return problem_.plan(found->k);
  }

 private:
  // The least feasible stage-2 K from index `guess` within `walk` steps, or
  // nothing; every feasible plan seen is kept in `found`. The walk up stops
  // where the expected sample size reaches the best found.
  std::optional<Candidate> leastSecond(long i, long guess, double bGuess, int walk,
                                       std::optional<Candidate>& found) const {
    if (!grid_.inLimits(i)) return std::nullopt;
    Candidate c = at(i, guess, bGuess, found);
    if (c.feasible) {
      // The last-stage K moves in steps of the grid too, so that a stage-2 K
      // a step lower may fail where the next one down meets the risks: the
      // walk ends after two that fail.
      Candidate lower = c;
      for (int w = 0, misses = 0; w < walk && misses < 2; ++w) {
        lower = at(i, lower.j - 1, lower.hasB ? lower.k[2] : c.k[2], found);
        if (lower.feasible) {
          c = lower;
          misses = 0;
        } else {
          ++misses;
        }
      }
      return c;
    }
    for (int w = 0; w < walk; ++w) {
      // Past the best found the expected sample size only grows.
      if (found && c.hasB && c.asn >= found->asn) break;
      c = at(i, c.j + 1, c.k[2] > 0.0 ? c.k[2] : bGuess, found);
      if (c.feasible) return c;
    }
    return std::nullopt;
  }

  Candidate at(long i, long j, double bGuess, std::optional<Candidate>& found) const {
    if (!grid_.inLimits(i) || !grid_.inLimits(j)) {
      Candidate c;
      c.i = i;
      c.j = j;
      return c;
    }
    const Candidate c =
        candidateAt(problem_, grid_, i, j, {grid_.value(i), grid_.value(j), bGuess}, bGuess);
    keep(found, c);
    return c;
  }

  const CellProblem& problem_;
  Grid grid_;
};

// The offset of the stage-2 K from halfway, searched along the plans where
// both risks bind: a bracket of the least by steps doubled downhill, then
// golden sections, each offset solved from the one solved nearest to it.
class OffsetSearch {
 public:
  OffsetSearch(const CellProblem& problem, const CellSolution& from, double tolerance)
      : problem_(problem), from_(from), tolerance_(tolerance) {
    probes_.push_back({from.shape.offset, from, std::nullopt});
  }

  Binding best() {
    const auto [low, high] = bracket();
    golden(low, high);
    Binding least{from_, {}};
    for (const Probe& p : probes_) {
      if (p.cell.asnAql < least.cell.asnAql) least = {p.cell, *p.jacobian};
    }
    return least;
  }

 private:
  struct Probe {
    double offset;
    CellSolution cell;
    std::optional<Jacobian> jacobian;
  };

  // The expected sample size where both risks bind at `offset`, infinite
  // where the iteration finds no such point.
  double value(double offset) {
    const Probe& nearest =
        *std::min_element(probes_.begin(), probes_.end(), [offset](const Probe& x, const Probe& y) {
          return std::fabs(x.offset - offset) < std::fabs(y.offset - offset);
        });
    Shape shape;
    shape.offset = offset;
    const Binding b = solveBinding(problem_, shape, nearest.cell.k[0], nearest.cell.k[2],
                                   tolerance_, nearest.jacobian ? &*nearest.jacobian : nullptr);
    if (!b.cell.solved) return INFINITE;
    probes_.push_back({offset, b.cell, b.jacobian});
    return b.cell.asnAql;
  }

  // Steps of 0.1 either side of the start, doubled downhill up to five times.
  std::pair<double, double> bracket() {
    const double start = from_.shape.offset;
    double step = 0.1;
    const double left = value(start - step);
    const double right = value(start + step);
    std::pair<double, double> range{start - step, start + step};
    if (!(std::min(left, right) < from_.asnAql)) return range;
    const double side = left < right ? -1.0 : 1.0;
    double inner = start;
    double middle = start + side * step;
    double atMiddle = std::min(left, right);
    for (int i = 0; i < 5; ++i) {
      step *= 2.0;
      const double outer = middle + side * step;
      const double atOuter = value(outer);
      range = {std::min(inner, outer), std::max(inner, outer)};
      if (!(atOuter < atMiddle)) break;
      inner = middle;
      middle = outer;
      atMiddle = atOuter;
    }
    return range;
  }

  // Golden sections of [low, high] down to a thousandth of K.
  void golden(double low, double high) {
    double x1 = high - GOLDEN * (high - low);
    double x2 = low + GOLDEN * (high - low);
    double f1 = value(x1);
    double f2 = value(x2);
    while (high - low > 1e-3) {
      if (f1 <= f2) {
        high = x2;
        x2 = x1;
        f2 = f1;
        x1 = high - GOLDEN * (high - low);
        f1 = value(x1);
      } else {
        low = x1;
        x1 = x2;
        f1 = f2;
        x2 = low + GOLDEN * (high - low);
        f2 = value(x2);
      }
    }
  }

  const CellProblem& problem_;
  CellSolution from_;
  double tolerance_;
  std::vector<Probe> probes_;
};

}  // namespace

bool sizesFit(const Sizes& s) {
  return s.n1 >= 1 && s.n2 >= 1 && s.n3 >= 0 && s.total() <= exact::MAX_TOTAL_SIZE;
}

Ks Shape::of(double a, double b, int stages, double lowest, double highest) const {
  if (stages == 2) return {a, b, b};
  const double middle = pinned ? *pinned : std::clamp(0.5 * (a + b) + offset, lowest, highest);
  return {a, middle, b};
}

double mOfParameter(double x) {
  return 0.5 * std::erfc(x * M_SQRT1_2);
}

double parameterOfM(double m) {
  return boost::math::quantile(boost::math::complement(boost::math::normal(), m));
}

double gridStep(const DesignRisks& risks, double x) {
  const double step = std::pow(10.0, -risks.kDecimals);
  if (risks.method == exact::AcceptanceMethod::K) return step;
  return step * std::sqrt(2.0 * M_PI) * std::exp(0.5 * x * x);
}

std::pair<double, double> parameterRange(const DesignRisks& risks) {
  if (risks.method == exact::AcceptanceMethod::K) return {MIN_K, MAX_K};
  const double step = std::pow(10.0, -risks.kDecimals);
  return {parameterOfM(nearestToDecimals(0.5 - step, risks.kDecimals)), parameterOfM(step)};
}

RuledPlan ruledOfParameters(const DesignRisks& risks, Sizes sizes, const Ks& k) {
  RuledPlan p;
  p.plan.stageSize = {sizes.n1, sizes.n2, sizes.n3};
  Ks stage = k;
  if (sizes.stages() == 2) stage[2] = k[1];
  if (risks.method == exact::AcceptanceMethod::K) {
    p.plan.lowerK = stage;
    p.plan.upperK = stage;
    return p;
  }
  p.rule.method = exact::AcceptanceMethod::M;
  for (std::size_t j = 0; j < 3; ++j) {
    double m = mOfParameter(stage[j]);
    const double decimal = nearestToDecimals(m, risks.kDecimals);
    if (std::fabs(m - decimal) <= 1e-12 * decimal) m = decimal;
    p.rule.fractions[j].total = m;
  }
  return p;
}

double singleStageAcceptance(const DesignRisks& risks, int n, double x, double p) {
  RuledPlan plan = ruledOfParameters(risks, {n, 0, 0}, {x, x, x});
  return figuresAtRate(plan, risks.test, p, risks.sigma, exact::OcPrecision::Full).acceptance;
}

double singleStageStart(const DesignRisks& risks, int n) {
  DesignRisks free = risks;
  if (risks.method == exact::AcceptanceMethod::K) {
    free.kDecimals = MAX_K_DECIMALS;
    const auto range = singleStageKRange(n, free);
    return range ? range->highest : 2.0;
  }
  const auto range = singleStageMRange(n, MDesignRisks{risks, MAX_M_DECIMALS});
  return parameterOfM(range ? range->first : 0.05);
}

CellProblem::CellProblem(const DesignRisks& risks, Sizes sizes, exact::OcPrecision precision,
                         std::atomic<int>& evaluations, const CallTracker* tracker)
    : risks_(risks),
      sizes_(sizes),
      precision_(precision),
      evaluations_(evaluations),
      tracker_(tracker) {
  std::tie(lowest_, highest_) = parameterRange(risks);
  const RuledPlan sized = plan({1.0, 1.0, 1.0});
  margin_ = precision == exact::OcPrecision::Full ? riskMargin(sized.plan, risks.sigma) : 0.0;
  if (!sized.rule.isM() && risks.sigma == exact::Sigma::Unknown && sizesFit(sizes)) {
    tables_ = exact::OcTables(sized.plan);
  }
}

RuledPlan CellProblem::plan(const Ks& k) const {
  return ruledOfParameters(risks_, sizes_, k);
}

double CellProblem::rql(const Ks& k) const {
  return figures(k, risks_.rql).acceptance - (risks_.beta - margin_);
}

CellProblem::Slack CellProblem::aql(const Ks& k) const {
  const exact::OcFigures f = figures(k, risks_.aql);
  return {f.acceptance - (1.0 - risks_.alpha + margin_), f.expectedSampleSize};
}

exact::OcFigures CellProblem::figures(const Ks& k, double rate) const {
  if (tracker_ != nullptr) tracker_->checkpoint();
  ++evaluations_;
  const RuledPlan p = plan(k);
  if (p.rule.isM() || !tables_.fits(p.plan)) {
    return figuresAtRate(p, risks_.test, rate, risks_.sigma, precision_);
  }
  return figuresAtRate(tables_, p.plan, risks_.test, rate, risks_.sigma, precision_);
}

CellSolution searchWhole(const CellProblem& problem, const Shape& shape, int scanPoints,
                         double tolerance) {
  const Shaped shaped(problem, shape);
  return ContinuousSearch(shaped, scanPoints, tolerance).solve();
}

Binding solveBinding(const CellProblem& problem, const Shape& shape, double a, double b,
                     double tolerance, const Jacobian* jacobian) {
  const Shaped shaped(problem, shape);
  return BindingSolver(shaped, tolerance).solve(a, b, jacobian);
}

Binding bestOffset(const CellProblem& problem, const CellSolution& from, double tolerance) {
  if (problem.stages() != 3 || !from.solved || from.shape.pinned || !from.aqlBinds) {
    return {from, {}};
  }
  return OffsetSearch(problem, from, tolerance).best();
}

std::optional<double> leastLastOnGrid(const CellProblem& problem, int decimals, Ks k,
                                      double guess) {
  return leastGridLast(problem, Grid(problem, decimals), k, guess);
}

std::optional<RuledPlan> bestOnGrid(const CellProblem& problem, const CellSolution& near,
                                    int decimals, double reach) {
  if (problem.stages() == 2) return TwoStageGrid(problem, decimals).best(near, reach);
  return ThreeStageGrid(problem, decimals).best(near, reach);
}

}  // namespace yieldsim::core::cell
