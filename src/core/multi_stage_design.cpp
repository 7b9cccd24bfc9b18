#include "core/multi_stage_design.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/single_stage_design.h"

namespace yieldsim::core {
namespace {

using exact::OcPrecision;
using exact::Plan;

// Rows and columns of the lattice of stage sizes.
constexpr int LATTICE_SIDE = 8;
// The most cells the search over every size tries with the known sigma.
constexpr int EVERY_SIZE_LIMIT = 800;
// Candidates, best first by the continuous K's, solved on the K's of the
// precision at full precision: with the known sigma, whose engine is cheap,
// many more.
constexpr std::size_t CONFIRMED = 3;
constexpr std::size_t CONFIRMED_KNOWN_SIGMA = 12;
// With s, of those the best searched whole before: the binding point need not
// be the best.
constexpr std::size_t SEARCHED_WHOLE = 2;
constexpr double INFINITE = std::numeric_limits<double>::infinity();
constexpr double GOLDEN = 0.6180339887498949;
// The Newton iteration's tolerance on Pa at the coarse and at full precision.
constexpr double COARSE_TOLERANCE = 1e-5;
constexpr double FULL_TOLERANCE = 1e-9;

// Stage sizes of a candidate: n1 at stage 1 and m at each later stage.
using Sizes = std::pair<int, int>;

bool sizesFit(int stages, Sizes s) {
  return s.first >= 1 && s.second >= 1 &&
         s.first + (stages - 1) * s.second <= exact::MAX_TOTAL_SIZE;
}

// The best point found in one cell: the K's and the figures there.
struct CellSolution {
  bool solved = false;
  double a = 0.0;  // stage-1 K
  double b = 0.0;  // last-stage K
  double asnAql = INFINITE;
  bool aqlBinds = true;  // the AQL risk binds there, not only the RQL risk
};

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

// The plans of one cell and their figures at one precision: the risks'
// bounds moved inside by the margin at full precision, so that what meets
// them here meets the risks by the engine's stated error.
class CellProblem {
 public:
  CellProblem(const DesignRisks& risks, int stages, Sizes sizes, OcPrecision precision,
              std::atomic<int>& evaluations, const CallTracker* tracker)
      : risks_(risks),
        stages_(stages),
        sizes_(sizes),
        precision_(precision),
        evaluations_(evaluations),
        tracker_(tracker) {
    margin_ = precision == OcPrecision::Full ? riskMargin(plan(1.0, 1.0), risks.sigma) : 0.0;
  }

  int stages() const { return stages_; }

  // The plan of the K's a and b; with decimals >= 0 the stage-2 K of three
  // stages, halfway, is rounded to them.
  Plan plan(double a, double b, int decimals = -1) const {
    Plan p;
    const auto [n1, m] = sizes_;
    p.stageSize = {n1, m, stages_ == 3 ? m : 0};
    double middle = stages_ == 3 ? 0.5 * (a + b) : b;
    if (stages_ == 3 && decimals >= 0) middle = nearestToDecimals(middle, decimals);
    p.lowerK = {a, middle, b};
    p.upperK = p.lowerK;
    return p;
  }

  // Pa(RQL) less its bound: <= 0 meets the RQL risk.
  double rql(double a, double b, int decimals = -1) const {
    return figures(plan(a, b, decimals), risks_.rql).acceptance - (risks_.beta - margin_);
  }

  struct Slack {
    double slack;  // Pa(AQL) less its bound: >= 0 meets the AQL risk
    double asn;    // the expected sample size at the AQL
  };
  Slack aql(double a, double b, int decimals = -1) const {
    const exact::OcFigures f = figures(plan(a, b, decimals), risks_.aql);
    return {f.acceptance - (1.0 - risks_.alpha + margin_), f.expectedSampleSize};
  }

  // The least b in [1, 10] meeting the RQL risk with stage-1 K a, to within
  // `tolerance` (on its high side), or nothing when none does. The root is
  // sought first in [low, high] when that brackets it.
  std::optional<double> leastB(double a, double low, double high, double tolerance) const {
    low = std::max(low, exact::MIN_K);
    high = std::min(high, exact::MAX_K);
    double rHigh = rql(a, high);
    if (rHigh > 0.0 && high < exact::MAX_K) {
      low = high;
      high = exact::MAX_K;
      rHigh = rql(a, high);
    }
    if (rHigh > 0.0) return std::nullopt;
    if (high == exact::MIN_K) return high;
    double rLow = rql(a, low);
    if (rLow <= 0.0 && low > exact::MIN_K) {
      high = low;
      rHigh = rLow;
      low = exact::MIN_K;
      rLow = rql(a, low);
    }
    if (rLow <= 0.0) return low;
    const auto f = [&](double b) { return rql(a, b); };
    return rootOfDecreasing(f, low, high, rLow, rHigh, tolerance, true);
  }

 private:
  exact::OcFigures figures(const Plan& p, double rate) const {
    if (tracker_ != nullptr) tracker_->checkpoint();
    ++evaluations_;
    return figuresAtRate(p, risks_.test, rate, risks_.sigma, precision_);
  }

  DesignRisks risks_;
  int stages_;
  Sizes sizes_;
  OcPrecision precision_;
  std::atomic<int>& evaluations_;
  const CallTracker* tracker_;
  double margin_ = 0.0;
};

// The search of one cell over its continuous K's. For a given a the best b
// is b_R(a), the least meeting the RQL risk; a is feasible when (a, b_R(a))
// meets the AQL risk too. The a that matter run from aR, the least at which
// any b meets the RQL risk, to aTop, the largest at which any b meets the AQL
// risk; they are scanned from aR up, the feasible stretches found, and the
// best point refined: for two stages the least feasible a, for three the a of
// least expected sample size, inside a stretch or at one of its ends.
class ContinuousSearch {
 public:
  ContinuousSearch(const CellProblem& problem, int scanPoints, double tolerance)
      : problem_(problem), scanPoints_(scanPoints), tolerance_(tolerance) {}

  CellSolution solve() const {
    const double lowA = exact::MIN_K;
    const double highA = exact::MAX_K;
    const double rLow = problem_.rql(lowA, exact::MAX_K);
    double aR = lowA;
    if (rLow > 0.0) {
      const double rHigh = problem_.rql(highA, exact::MAX_K);
      if (rHigh > 0.0) return {};
      const auto f = [&](double a) { return problem_.rql(a, exact::MAX_K); };
      aR = rootOfDecreasing(f, lowA, highA, rLow, rHigh, tolerance_, true);
    }
    const double topHigh = problem_.aql(highA, exact::MIN_K).slack;
    double aTop = highA;
    if (topHigh < 0.0) {
      const double topLow = problem_.aql(aR, exact::MIN_K).slack;
      if (topLow < 0.0) return {};
      const auto f = [&](double a) { return problem_.aql(a, exact::MIN_K).slack; };
      aTop = rootOfDecreasing(f, aR, highA, topLow, topHigh, tolerance_, false);
    }
    if (aR > aTop) return {};

    // The scan, its points closer together near aR, where the expected
    // sample size is least. For two stages the first feasible point ends it.
    std::vector<Point> points;
    double hint = exact::MAX_K;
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
    // Three stages: each end of a feasible stretch between two points of the
    // scan by bisection, each least point inside one by golden sections.
    Point top = *firstFeasible;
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
    return solution(top);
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

  // b_R falls as a grows, so the b of a smaller a bounds the root.
  Point at(double a, double hint) const {
    Point p;
    p.a = a;
    const auto b = problem_.leastB(a, exact::MIN_K, hint, tolerance_);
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
    s.a = p.a;
    s.b = p.b;
    s.asnAql = p.asn;
    s.aqlBinds = p.slack < 1e-3;
    return s;
  }

  // The feasible end of the stretch between an infeasible and a feasible
  // point, by bisection on a.
  Point boundary(Point infeasible, Point feasible) const {
    while (std::fabs(feasible.a - infeasible.a) > tolerance_) {
      const double a = 0.5 * (infeasible.a + feasible.a);
      const Point& lower = infeasible.a < feasible.a ? infeasible : feasible;
      const Point middle = at(a, lower.hasB ? lower.b : exact::MAX_K);
      (middle.feasible ? feasible : infeasible) = middle;
    }
    return feasible;
  }

  // Golden sections on (left, right) towards the greatest of `score`, until
  // `done` holds for a point or the stretch is narrow.
  template <class Score, class Done>
  Point golden(double left, double right, const Score& score, const Done& done) const {
    Point x1 = at(right - GOLDEN * (right - left), exact::MAX_K);
    Point x2 = at(left + GOLDEN * (right - left), exact::MAX_K);
    while (right - left > 10.0 * tolerance_ && !done(x1) && !done(x2)) {
      if (score(x1) >= score(x2)) {
        right = x2.a;
        x2 = x1;
        x1 = at(right - GOLDEN * (right - left), exact::MAX_K);
      } else {
        left = x1.a;
        x1 = x2;
        x2 = at(left + GOLDEN * (right - left), exact::MAX_K);
      }
    }
    return done(x2) || (!done(x1) && score(x2) > score(x1)) ? x2 : x1;
  }

  // The least expected sample size over (left, right), an infeasible point
  // counting as worst.
  Point goldenMinimum(double left, double right) const {
    return golden(
        left, right, [](const Point& p) { return -p.value(); }, [](const Point&) { return false; });
  }

  // No point of the scan met the AQL risk: a feasible stretch narrower than
  // the scan's step is sought by golden sections on the AQL slack around the
  // point that came closest, when it came close.
  std::optional<Point> closestMiss(const std::vector<Point>& points) const {
    const auto closest =
        std::max_element(points.begin(), points.end(),
                         [](const Point& x, const Point& y) { return x.slack < y.slack; });
    if (closest->slack < -0.02 || points.size() < 2) return std::nullopt;
    const std::size_t i = static_cast<std::size_t>(closest - points.begin());
    const double left = i > 0 ? points[i - 1].a : closest->a;
    const double right = i + 1 < points.size() ? points[i + 1].a : closest->a;
    const Point found = golden(
        left, right, [](const Point& p) { return p.slack; },
        [](const Point& p) { return p.feasible; });
    if (!found.feasible) return std::nullopt;
    return found;
  }

  const CellProblem& problem_;
  int scanPoints_;
  double tolerance_;
};

// Newton's iteration on Pa(AQL) = 1 - alpha, Pa(RQL) = beta for the two K's
// of a cell, with a finite-difference Jacobian kept up to date by Broyden's
// rule: the point where both risks bind, in a few evaluations. It ranks the
// cells with s, whose engine is dear; the best few are then searched whole.
class BindingSolver {
 public:
  using Jacobian = std::array<std::array<double, 2>, 2>;

  struct Solution {
    CellSolution cell;
    Jacobian jacobian{};
  };

  // Solved when both residuals are within `tolerance`.
  BindingSolver(const CellProblem& problem, double tolerance)
      : problem_(problem), tolerance_(tolerance) {}

  // From (a, b); `jacobian` when given spares the finite differences.
  Solution solve(double a, double b, const Jacobian* jacobian = nullptr) const {
    constexpr int MAX_ITERATIONS = 10;
    Solution out;
    std::array<double, 2> x{std::clamp(a, exact::MIN_K, exact::MAX_K),
                            std::clamp(b, exact::MIN_K, exact::MAX_K)};
    double asn = 0.0;
    std::array<double, 2> f = residual(x, &asn);
    Jacobian J{};
    if (jacobian != nullptr) {
      J = *jacobian;
    } else {
      const double h = 0.02;
      for (int j = 0; j < 2; ++j) {
        std::array<double, 2> y = x;
        const double step = y[j] + h > exact::MAX_K ? -h : h;
        y[j] += step;
        const auto g = residual(y, nullptr);
        J[0][j] = (g[0] - f[0]) / step;
        J[1][j] = (g[1] - f[1]) / step;
      }
    }
    for (int iteration = 0; iteration <= MAX_ITERATIONS; ++iteration) {
      if (std::max(std::fabs(f[0]), std::fabs(f[1])) < tolerance_) {
        out.cell.solved = true;
        out.cell.a = x[0];
        out.cell.b = x[1];
        out.cell.asnAql = asn;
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
      std::array<double, 2> y{std::clamp(x[0] + da, exact::MIN_K, exact::MAX_K),
                              std::clamp(x[1] + db, exact::MIN_K, exact::MAX_K)};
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

  const CellProblem& problem_;
  double tolerance_;
};

// The best plan of a cell with K's of `decimals` decimals near the
// continuous solution `near`, found within `reach` of it in a, at the
// precision of `problem` (full, which decides); nothing when none meets the
// risks there.
class GridSearch {
 public:
  GridSearch(const CellProblem& problem, int decimals)
      : problem_(problem), decimals_(decimals), step_(std::pow(10.0, -decimals)) {}

  std::optional<Plan> best(const CellSolution& near, double reach) const {
    const long centre = index(near.a);
    const long span = std::max(1L, std::lround(reach / step_));
    if (problem_.stages() == 2) return least(centre, span, near.b);
    // Three stages. Inside a feasible stretch the expected sample size is
    // flat at its least, so the K's of the precision nearest the continuous
    // ones will do; at an end, where the AQL risk binds too, the end itself.
    std::optional<Candidate> found;
    const int around = decimals_ <= 2 ? 3 : 1;
    if (!near.aqlBinds) {
      for (long j = -around; j <= around; ++j) keep(found, at(centre + j, near.b));
      if (found) return found->plan;
    }
    // Which side of the end is feasible.
    const Candidate below = at(centre - span, near.b);
    const Candidate above = at(centre + span, near.b);
    const Candidate middle = at(centre, near.b);
    for (const Candidate* c : {&below, &middle, &above}) keep(found, *c);
    for (const auto& [inside, outside] : {std::pair{&below, &middle}, std::pair{&above, &middle}}) {
      if (inside->feasible && !outside->feasible) {
        const Candidate end = bisect(*outside, *inside, near.b);
        keep(found, end);
        const long inward = end.i > outside->i ? 1 : -1;
        for (long j = 1; j <= around; ++j) keep(found, at(end.i + inward * j, end.b));
      }
    }
    if (found) return found->plan;
    return std::nullopt;
  }

 private:
  struct Candidate {
    long i = 0;  // a = i * step
    bool feasible = false;
    double b = 0.0;
    double asn = INFINITE;
    Plan plan;
  };

  long index(double a) const { return std::lround(a / step_); }
  double value(long i) const {
    return nearestToDecimals(static_cast<double>(i) * step_, decimals_);
  }

  void keep(std::optional<Candidate>& found, const Candidate& c) const {
    if (c.feasible && (!found || c.asn < found->asn)) found = c;
  }

  // The candidate of a = value(i): the least b of the precision meeting the
  // RQL risk, walked from bGuess, and the AQL risk checked there.
  Candidate at(long i, double bGuess) const {
    Candidate c;
    c.i = i;
    const double a = value(i);
    if (a < exact::MIN_K || a > exact::MAX_K) return c;
    const auto b = leastGridB(a, bGuess);
    if (!b) return c;
    c.b = *b;
    const CellProblem::Slack s = problem_.aql(a, c.b, decimals_);
    c.feasible = s.slack >= 0.0;
    c.asn = s.asn;
    c.plan = problem_.plan(a, c.b, decimals_);
    return c;
  }

  std::optional<double> leastGridB(double a, double guess) const {
    constexpr int WALK = 4;
    const auto meets = [&](double b) { return problem_.rql(a, b, decimals_) <= 0.0; };
    double b = std::clamp(ceilToDecimals(guess, decimals_), exact::MIN_K, exact::MAX_K);
    if (meets(b)) {
      for (int w = 0; w < WALK; ++w) {
        const double lower = nearestToDecimals(b - step_, decimals_);
        if (lower < exact::MIN_K || !meets(lower)) return b;
        b = lower;
      }
    } else {
      for (int w = 0; w < WALK; ++w) {
        b = nearestToDecimals(b + step_, decimals_);
        if (b > exact::MAX_K) return std::nullopt;
        if (meets(b)) return b;
      }
    }
    // Far from the guess: the continuous root, then the precision's step above.
    const auto root = problem_.leastB(a, exact::MIN_K, exact::MAX_K, 0.25 * step_);
    if (!root) return std::nullopt;
    b = ceilToDecimals(*root, decimals_);
    for (int w = 0; w < WALK && b <= exact::MAX_K; ++w) {
      if (meets(b)) return b;
      b = nearestToDecimals(b + step_, decimals_);
    }
    return std::nullopt;
  }

  // Two stages: the least feasible a of the precision, where the expected
  // sample size, which grows with a alone, is least.
  std::optional<Plan> least(long centre, long span, double bGuess) const {
    Candidate high = at(centre, bGuess);
    for (long reach = span; !high.feasible; reach *= 2) {
      if (value(centre + reach) > exact::MAX_K + step_) return std::nullopt;
      high = at(centre + reach, bGuess);
    }
    Candidate low = at(high.i - span, high.b);
    for (long reach = 2 * span; low.feasible; reach *= 2) {
      high = low;
      if (value(high.i) <= exact::MIN_K) return high.plan;
      low = at(std::max(index(exact::MIN_K), high.i - reach), high.b);
    }
    return bisect(low, high, high.b).plan;
  }

  // The feasible end next to `outside` of the stretch from `outside`
  // (infeasible) to `inside` (feasible), on the indices.
  Candidate bisect(Candidate outside, Candidate inside, double bGuess) const {
    while (std::labs(inside.i - outside.i) > 1) {
      const Candidate middle = at((inside.i + outside.i) / 2, inside.feasible ? inside.b : bGuess);
      (middle.feasible ? inside : outside) = middle;
    }
    return inside;
  }

  const CellProblem& problem_;
  int decimals_;
  double step_;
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
  const bool known = risks.sigma == exact::Sigma::Known;
  CallTracker* const tracker = options.tracker;
  // Progress: the cells ranked count for most of the search, against the
  // lattice (or every size) as planned; the pattern search and the
  // confirmation for the rest.
  std::atomic<int> cellsDone{0};
  int cellsPlanned = 1;
  const auto reportAt = [&](double share) {
    if (tracker != nullptr) {
      tracker->report(options.progressFrom + (options.progressTo - options.progressFrom) * share);
    }
  };
  const auto cellDone = [&] {
    reportAt(0.8 * std::min(1.0, static_cast<double>(++cellsDone) / cellsPlanned));
  };
  std::atomic<int> coarse{0};
  std::atomic<int> full{0};
  // The known-sigma engine has one precision, and is cheap: its cells are
  // searched whole at once; with s they are ranked by the binding point at
  // the coarse precision and the best searched whole.
  std::atomic<int>& ranking = known ? full : coarse;
  const int scanPoints = known ? 40 : 8;
  const double tolerance = known ? 1e-5 : 1e-4;

  std::mutex mutex;
  std::map<Sizes, CellSolution> solved;  // every candidate tried, guarded by mutex
  std::map<Sizes, BindingSolver::Jacobian> jacobians;
  const auto searchWhole = [&](Sizes s) {
    const CellProblem problem(risks, stages, s, OcPrecision::Coarse, ranking, tracker);
    return ContinuousSearch(problem, scanPoints, tolerance).solve();
  };
  const auto solveCells = [&](const std::vector<Sizes>& cells) {
    executor.forEach(cells.size(), [&](std::size_t i) {
      const CellSolution c = searchWhole(cells[i]);
      {
        const std::lock_guard lock(mutex);
        solved.emplace(cells[i], c);
      }
      cellDone();
    });
  };
  const auto tried = [&](Sizes s) {
    const std::lock_guard lock(mutex);
    return solved.count(s) > 0;
  };
  const auto best = [&]() -> std::optional<std::pair<Sizes, CellSolution>> {
    const std::lock_guard lock(mutex);
    std::optional<std::pair<Sizes, CellSolution>> b;
    for (const auto& [s, c] : solved) {
      if (c.solved && (!b || c.asnAql < b->second.asnAql)) b = std::make_pair(s, c);
    }
    return b;
  };

  // With the known sigma every size when that is few enough: the stage-1
  // size below the single stage's (or it saves nothing), the later ones up
  // to twice it.
  const int laterLimit = std::min((exact::MAX_TOTAL_SIZE - 1) / (stages - 1), 2 * singleStageN);
  if (known && (singleStageN - 1) * laterLimit <= EVERY_SIZE_LIMIT) {
    std::vector<Sizes> every;
    for (int n1 = 1; n1 < singleStageN; ++n1) {
      for (int m = 1; m <= laterLimit; ++m) {
        if (sizesFit(stages, {n1, m})) every.emplace_back(n1, m);
      }
    }
    cellsPlanned = std::max<int>(1, every.size());
    solveCells(every);
  } else {
    // The lattice: rows of stage-1 sizes below the single-stage n, columns of
    // later-stage sizes. With s each row warm-starts from its previous column.
    const std::vector<int> rows = latticeValues(singleStageN, 0.3, 0.95, LATTICE_SIDE);
    const std::vector<int> columns = stages == 2
                                         ? latticeValues(singleStageN, 0.15, 1.5, LATTICE_SIDE)
                                         : latticeValues(singleStageN, 0.1, 0.8, LATTICE_SIDE);
    // A start for the K's of a first cell: the stage-1 K a little above the
    // K of the single-stage design, the last stage's at it.
    const auto singleRange = singleStageKRange(singleStageN, risks);
    const double guessB = singleRange ? singleRange->highest : 2.0;
    cellsPlanned = static_cast<int>(rows.size() * columns.size());
    if (known) {
      std::vector<Sizes> lattice;
      for (int n1 : rows) {
        for (int m : columns) {
          if (sizesFit(stages, {n1, m})) lattice.emplace_back(n1, m);
        }
      }
      solveCells(lattice);
    } else {
      executor.forEach(rows.size(), [&](std::size_t r) {
        std::optional<BindingSolver::Solution> previous;
        for (int m : columns) {
          const Sizes s{rows[r], m};
          if (!sizesFit(stages, s)) break;
          const CellProblem problem(risks, stages, s, OcPrecision::Coarse, ranking, tracker);
          const BindingSolver solver(problem, COARSE_TOLERANCE);
          BindingSolver::Solution c =
              previous ? solver.solve(previous->cell.a, previous->cell.b, &previous->jacobian)
                       : solver.solve(guessB + 0.3, guessB);
          if (!c.cell.solved && previous) c = solver.solve(guessB + 0.3, guessB);
          {
            const std::lock_guard lock(mutex);
            solved.emplace(s, c.cell);
            if (c.cell.solved) jacobians.emplace(s, c.jacobian);
          }
          if (c.cell.solved) previous = c;
          cellDone();
        }
      });
    }
    if (!known && !best()) {
      // Nowhere do both risks bind: the best plans, if any, leave one slack
      // (a K at its limit, say), so the lattice is searched whole instead.
      std::vector<Sizes> lattice;
      for (int n1 : rows) {
        for (int m : columns) {
          if (sizesFit(stages, {n1, m})) lattice.emplace_back(n1, m);
        }
      }
      solved.clear();
      solveCells(lattice);
    }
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
            if ((d1 != 0 || d2 != 0) && sizesFit(stages, s) && !tried(s)) around.push_back(s);
          }
        }
        const CellSolution from = centre->second;
        const auto fromJacobian = jacobians.find(centre->first);
        executor.forEach(around.size(), [&](std::size_t i) {
          CellSolution c;
          if (known) {
            c = searchWhole(around[i]);
          } else {
            const CellProblem problem(risks, stages, around[i], OcPrecision::Coarse, ranking,
                                      tracker);
            const BindingSolver solver(problem, COARSE_TOLERANCE);
            // The best point's Jacobian spares the finite differences; a cell
            // searched whole has none.
            BindingSolver::Solution b = solver.solve(
                from.a, from.b, fromJacobian == jacobians.end() ? nullptr : &fromJacobian->second);
            if (!b.cell.solved) b = solver.solve(from.a, from.b);
            if (b.cell.solved) {
              c = b.cell;
              const std::lock_guard lock(mutex);
              jacobians.emplace(around[i], b.jacobian);
            } else if (fromJacobian == jacobians.end()) {
              // Around a best point where only one risk binds, the same.
              c = searchWhole(around[i]);
            }
          }
          const std::lock_guard lock(mutex);
          solved.emplace(around[i], c);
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
  }

  reportAt(0.85);
  // The best few by the ranking: with s searched whole at the coarse
  // precision (the binding point need not be the best), then on the K's of
  // the precision at full precision, and confirmed.
  std::vector<std::pair<Sizes, CellSolution>> ranked;
  for (const auto& [s, c] : solved) {
    if (c.solved) ranked.emplace_back(s, c);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& x, const auto& y) { return x.second.asnAql < y.second.asnAql; });
  ranked.resize(std::min(ranked.size(), known ? CONFIRMED_KNOWN_SIGMA : CONFIRMED));
  std::vector<std::optional<DesignedPlan>> confirmed(ranked.size());
  executor.forEach(ranked.size(), [&](std::size_t i) {
    const auto& [s, c] = ranked[i];
    CellSolution near = c;
    if (!known && i < SEARCHED_WHOLE) {
      const CellSolution whole = searchWhole(s);
      if (whole.solved && whole.asnAql <= near.asnAql) near = whole;
    }
    const CellProblem problem(risks, stages, s, OcPrecision::Full, full, tracker);
    // How far the continuous K's may lie from those at full precision: the
    // coarse precision's error over the slope of Pa in K, and some; far less
    // once a binding point is solved again at full precision, from the coarse
    // one in a few steps.
    double reach = known ? 1e-4 : 1e-3;
    if (!known && near.aqlBinds) {
      const auto jacobian = jacobians.find(s);
      const BindingSolver::Solution fine =
          BindingSolver(problem, FULL_TOLERANCE)
              .solve(near.a, near.b, jacobian == jacobians.end() ? nullptr : &jacobian->second);
      if (fine.cell.solved) {
        near.a = fine.cell.a;
        near.b = fine.cell.b;
        reach = 1e-5;
      }
    }
    const std::optional<Plan> plan = GridSearch(problem, risks.kDecimals).best(near, reach);
    if (!plan) return;
    full += 2;
    DesignedPlan d = evaluateDesign(*plan, risks);
    if (meetsRisks(d, risks)) confirmed[i] = d;
  });

  reportAt(1.0);
  if (statistics != nullptr) {
    statistics->cellsSolved = static_cast<int>(solved.size());
    statistics->coarseEvaluations = coarse;
    statistics->fullEvaluations = full;
  }
  std::optional<DesignedPlan> winner;
  for (const auto& d : confirmed) {
    if (d && (!winner || d->asnAql < winner->asnAql)) winner = d;
  }
  return winner;
}

}  // namespace yieldsim::core
