#include "exact/stage_integrals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "exact/sampling_laws.h"

namespace yieldsim::exact {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// A part of an outer integral that can contribute less than this share of
// the tolerance is left out.
constexpr double NEGLIGIBLE = 1e-3;

// The real roots of a x^2 + b x + c = 0, computed without cancellation.
template <class List>
void appendRoots(double a, double b, double c, List& roots) {
  if (a == 0.0) {
    if (b != 0.0) roots.push_back(-c / b);
    return;
  }
  const double discriminant = b * b - 4.0 * a * c;
  if (discriminant < 0.0) return;
  const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
  roots.push_back(q / a);
  if (q != 0.0) roots.push_back(c / q);
}

// The two lines of a stage rule's spread as functions of a variable x on
// which the stage's mean depends linearly, mean = m0 + slope * x: each line
// is spread = c0 + c1 x. The centering test has only the upper line.
struct SpreadLine {
  double c0;
  double c1;
};

struct SpreadLines {
  std::array<SpreadLine, 2> lines;
  std::size_t count;
  const SpreadLine* begin() const { return lines.data(); }
  const SpreadLine* end() const { return lines.data() + count; }
  const SpreadLine& operator[](std::size_t i) const { return lines[i]; }
};

SpreadLines spreadLines(const StageRule& rule, double m0, double slope) {
  const SpreadLine upper{(rule.z - m0) / rule.upperK, -slope / rule.upperK};
  if (rule.test != LimitTest::Variance) return {{upper, upper}, 1};
  return {{upper, {(m0 + rule.z) / rule.lowerK, slope / rule.lowerK}}, 2};
}

// The x at which the stage's mean, m0 + slope x, reaches a breakpoint of its
// rule (a kink of the spread, or an end of the accepted means).
template <class List>
void appendMeanCrossings(const StageRule& rule, double m0, double slope, List& out) {
  if (slope == 0.0) return;
  out.push_back((rule.z - m0) / slope);
  if (rule.test == LimitTest::Variance) {
    out.push_back((-rule.z - m0) / slope);
    out.push_back((rule.apexMean() - m0) / slope);
  }
}

// The integral of meanDensity(x, n) g(x) over from..to, cut at the kinks of
// g, in pieces of at most 2.5 standard deviations of the mean (the range
// itself is at most meanRange(n), and the rule halves where it must).
template <class G>
double integrateAgainstMean(const G& g, int n, double from, double to, std::vector<double> kinks,
                            const QuadratureRule& rule) {
  const double root = std::sqrt(static_cast<double>(n));
  const auto integrand = [&](double d) { return meanDensity(d, n) * g(d); };
  return integratePieces(integrand, from, to, std::move(kinks), 2.5 / root, rule);
}

// The states (m, S) of `count` observations from which the next stage's
// accepted new means end exactly at the apex of its rule lie on the parabola
// S = bound(apex) - count * total / n * (m - apex)^2 (there the room at the
// apex is zero). Across it an end of the accepted interval passes from one
// line of the spread to the other, and nextStageAcceptance has a kink: the
// outer integrals cut there. Returns the S of the parabola at m, negative
// where it has none (always for the centering test, which has no apex).
double apexCrossingSumOfSquares(int count, double m, const StageRule& next) {
  if (next.test != LimitTest::Variance) return -1.0;
  const int total = next.count;
  const double apex = next.apexMean();
  const double weight = static_cast<double>(count) * total / (total - count);
  return next.sumOfSquaresBound(apex) - weight * ((m - apex) * (m - apex));
}

// The means at which that parabola meets S = 0: where, with S = 0 (a single
// observation so far), the kink appears in the mean.
void appendApexCrossingMeans(int count, const StageRule& next, std::vector<double>& out) {
  if (next.test != LimitTest::Variance) return;
  const int total = next.count;
  const double bound = next.sumOfSquaresBound(next.apexMean());
  if (!(bound > 0.0)) return;
  const double half = std::sqrt(bound * (total - count) / (static_cast<double>(count) * total));
  out.push_back(next.apexMean() - half);
  out.push_back(next.apexMean() + half);
}

// With equal multipliers on both sides at every stage the variance test is
// symmetric in the mean (its rules are even in m, and so is the law of the
// mean): an outer integral over the whole range of means is twice the one
// over m >= 0, the apex of every rule at 0 being one of its cuts.
bool evenInMean(std::initializer_list<const StageRule*> stages) {
  return std::all_of(stages.begin(), stages.end(), [](const StageRule* stage) {
    return stage->test == LimitTest::Variance && stage->lowerK == stage->upperK;
  });
}

// The integral of an even or general outer integrand over low..high
// (= -high..high when even): over 0..high with half the tolerance, doubled.
template <class F>
double integrateOuter(const F& f, bool even, double low, double high, std::vector<double> cuts,
                      double widest, QuadratureRule rule) {
  if (!even) return integratePieces(f, low, high, std::move(cuts), widest, rule);
  rule.tolerance *= 0.5;
  return 2.0 * integratePieces(f, 0.0, high, std::move(cuts), widest, rule);
}

}  // namespace

double firstStageAcceptance(const StageRule& first, const QuadratureLevels& levels) {
  const int n = first.count;
  if (n == 1) {
    // s = 0: the single observation itself must lie within the limits.
    const double above = normalCdf(first.z);
    return first.test == LimitTest::Centering ? above : above - normalCdf(-first.z);
  }
  QuadratureRule tight = levels.at(levels.single);
  tight.tolerance = 0.1 * levels.tolerance;
  const double low = std::max(meanRange(n).first, first.lowestMean());
  const double high = std::min(meanRange(n).second, first.highestMean());
  const auto integrand = [&](double m) {
    return meanDensity(m, n) * chiSquareCdf(n - 1, first.sumOfSquaresBound(m));
  };
  return integratePieces(integrand, low, high, first.meanBreakpoints(),
                         1.5 / std::sqrt(static_cast<double>(n)), tight);
}

namespace {

// The room at new mean d, bound - lambda (m - d)^2 with S = 0; below zero
// also where the bound is.
double roomWithoutSpread(int count, double m, double d, const StageRule& next) {
  const int total = next.count;
  const int n = total - count;
  const double lambda = static_cast<double>(count) * n / total;
  const double bound = next.sumOfSquaresBound((count * m + n * d) / total);
  if (bound < 0.0) return -1.0;
  return bound - lambda * ((m - d) * (m - d));
}

// The new means that the next stage accepts from a state (count, m, S) when
// its new observations add no sum of squares of their own: the interval of d
// where the room is not negative, within meanRange(n).
struct AcceptedNewMeans {
  double from = 0.0;
  double to = 0.0;
  bool empty() const { return !(to > from); }
};

// The new means d at which one line of the next stage's spread, c0 + c1 d,
// is at least the s that the new mean gives the state, sqrt((S + lambda
// (m - d)^2) / k): a line above a convex curve, so an interval, perhaps
// unbounded or empty (lo > hi). Its ends are roots of the quadratic
// k (c0 + c1 d)^2 - S - lambda (m - d)^2; the line is positive on the
// interval, which tells which roots.
std::pair<double, double> lineInterval(const SpreadLine& line, double k, double lambda, double m,
                                       double S) {
  constexpr std::pair<double, double> NONE{INFINITE, -INFINITE};
  const double a = k * line.c1 * line.c1 - lambda;
  const double b = 2.0 * k * line.c0 * line.c1 + 2.0 * lambda * m;
  const double c = k * line.c0 * line.c0 - S - lambda * m * m;
  if (a == 0.0) {
    // A single root: the half-line beyond it on the side where the line rises.
    if (b == 0.0) return NONE;
    const double root = -c / b;
    return line.c1 > 0.0 ? std::pair{root, INFINITE} : std::pair{-INFINITE, root};
  }
  const double discriminant = b * b - 4.0 * a * c;
  if (discriminant < 0.0) return NONE;  // a < 0 here: the line never reaches the curve
  const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
  double r1 = q / a;
  double r2 = q != 0.0 ? c / q : r1;
  if (r1 > r2) std::swap(r1, r2);
  if (a < 0.0) {
    // The quadratic is not negative between the roots, where the line is
    // either above the curve or below its mirror image: the sign tells.
    return line.c0 + line.c1 * (0.5 * (r1 + r2)) > 0.0 ? std::pair{r1, r2} : NONE;
  }
  // a > 0: outside the roots; the line is positive on the side it rises to.
  return line.c1 > 0.0 ? std::pair{r2, INFINITE} : std::pair{-INFINITE, r1};
}

AcceptedNewMeans acceptedNewMeans(int count, double m, double S, const StageRule& next) {
  const int total = next.count;
  const int n = total - count;
  const double lambda = static_cast<double>(count) * n / total;
  const double m0 = count * m / total;
  const double slope = static_cast<double>(n) / total;
  AcceptedNewMeans means;
  // The stage accepts where its spread, the smaller line, is at least the
  // state's s: where every line is.
  const std::pair<double, double> meanLimits = meanRange(n);
  means.from = meanLimits.first;
  means.to = meanLimits.second;
  for (const SpreadLine& line : spreadLines(next, m0, slope)) {
    const std::pair<double, double> interval = lineInterval(line, total - 1, lambda, m, S);
    means.from = std::max(means.from, interval.first);
    means.to = std::min(means.to, interval.second);
  }
  return means;
}

}  // namespace

double nextStageAcceptance(int count, double m, double S, const StageRule& next,
                           const QuadratureRule& rule, const ChiSquareCdfTable* cdf) {
  const AcceptedNewMeans means = acceptedNewMeans(count, m, S, next);
  if (means.empty()) return 0.0;
  const int n = next.count - count;
  const double root = std::sqrt(static_cast<double>(n));
  // One new observation adds no sum of squares of its own: the stage accepts
  // exactly where the room is not negative.
  if (n == 1) return normalCdf(root * means.to) - normalCdf(root * means.from);
  const auto accepted = [&](double d) {
    const double room = roomWithoutSpread(count, m, d, next) - S;
    return cdf != nullptr ? (*cdf)(room) : chiSquareCdf(n - 1, room);
  };
  // The room has a kink where the stage's mean crosses a breakpoint of its rule.
  std::vector<double> kinks;
  kinks.reserve(3);
  appendMeanCrossings(next, count * m / next.count, static_cast<double>(n) / next.count, kinks);
  return integrateAgainstMean(accepted, n, means.from, means.to, std::move(kinks), rule);
}

namespace {

// The new means d at which the room left by a state (count, m) can be
// largest: the breakpoints of the next stage's rule and the top of each
// line's parabola. Empty when the room is unbounded (the centering test with
// a line whose room grows without end).
std::vector<double> roomMaximumCandidates(int count, double m, const StageRule& next) {
  const int total = next.count;
  const int n = total - count;
  const double lambda = static_cast<double>(count) * n / total;
  const double m0 = count * m / total;
  const double slope = static_cast<double>(n) / total;
  const double k = total - 1;
  std::vector<double> candidates;
  appendMeanCrossings(next, m0, slope, candidates);
  for (const SpreadLine& line : spreadLines(next, m0, slope)) {
    const double a = k * line.c1 * line.c1 - lambda;
    const double b = 2.0 * k * line.c0 * line.c1 + 2.0 * lambda * m;
    if (a < 0.0) {
      candidates.push_back(-b / (2.0 * a));
    } else if (next.test == LimitTest::Centering) {
      return {};
    }
  }
  return candidates;
}

// A quadratic a m^2 + b m + c, fitted through three values.
struct Quadratic {
  double a, b, c;
  double operator()(double m) const { return (a * m + b) * m + c; }
};

template <class F>
Quadratic fitQuadratic(const F& f) {
  const double below = f(-1.0);
  const double middle = f(0.0);
  const double above = f(1.0);
  return {0.5 * (above + below) - middle, 0.5 * (above - below), middle};
}

}  // namespace

double largestPassableSumOfSquares(int count, double m, const StageRule& next) {
  const std::vector<double> candidates = roomMaximumCandidates(count, m, next);
  if (candidates.empty()) return INFINITE;
  double largest = -1.0;
  for (double d : candidates) largest = std::max(largest, roomWithoutSpread(count, m, d, next));
  return largest;
}

namespace {

// The means of a state of current.count >= 2 observations at which the
// middle integral over S (from current's bound up to the largest S from
// which `next` can still accept) changes form, so that its value has a kink
// in m: where the range closes, where the top passes from one candidate to
// another, and where one of `curves` (S as a quadratic in m, along which the
// integrand has a kink) enters or leaves the range. Some of them may be no
// kinks after all; a cut there costs one piece.
std::vector<double> middleRangeKinks(const StageRule& current, const StageRule& next,
                                     std::vector<Quadratic> curves) {
  const std::size_t inner = curves.size();
  const int count = current.count;
  const int total = next.count;
  const double lambda = static_cast<double>(count) * (total - count) / total;
  const double slope = static_cast<double>(total - count) / total;
  const double k = total - 1;
  const bool variance = next.test == LimitTest::Variance;
  // The lower end of the range: the current stage's S-bound, on the line of
  // its spread that holds at m.
  const double nu = count - 1;
  const double upper = nu / (current.upperK * current.upperK);
  const double lower = nu / (current.lowerK * current.lowerK);
  struct End {
    Quadratic s;
    bool aboveApex;
  };
  std::vector<End> ends{{{upper, -2.0 * upper * current.z, upper * current.z * current.z}, true}};
  if (current.test == LimitTest::Variance) {
    ends.push_back({{lower, 2.0 * lower * current.z, lower * current.z * current.z}, false});
  }
  const double currentApex = current.apexMean();
  const auto holds = [&](const End& end, double m) {
    return current.test == LimitTest::Centering ||
           (end.aboveApex ? m >= currentApex : m <= currentApex);
  };
  const auto isTop = [&](const Quadratic& top, double m) {
    const double largest = largestPassableSumOfSquares(count, m, next);
    return std::fabs(top(m) - largest) <= 1e-9 * (1.0 + std::fabs(largest));
  };
  std::vector<double> kinks;
  const auto meet = [&](const Quadratic& p, const Quadratic& q, const auto& keep) {
    std::vector<double> roots;
    appendRoots(p.a - q.a, p.b - q.b, p.c - q.c, roots);
    for (double m : roots) {
      if (keep(m)) kinks.push_back(m);
    }
  };
  // The room at the apex is a curve of its own: along it an end of the
  // accepted new means passes the apex.
  double apex = 0.0;
  if (variance) {
    apex = next.apexMean();
    curves.push_back(
        fitQuadratic([&](double m) { return apexCrossingSumOfSquares(count, m, next); }));
  }
  // The top of each line's parabola of room, at a new mean linear in m, is a
  // quadratic in m; the top of the range is the largest of them and the
  // room at the apex.
  std::vector<Quadratic> tops;
  if (variance) tops.push_back(curves.back());
  const std::size_t lines = variance ? 2 : 1;
  for (std::size_t i = 0; i < lines; ++i) {
    const SpreadLine line = spreadLines(next, 0.0, slope)[i];
    const double a = k * line.c1 * line.c1 - lambda;
    if (!(a < 0.0)) continue;
    const auto topMean = [&](double m) {
      const SpreadLine at = spreadLines(next, count * m / total, slope)[i];
      return -(2.0 * k * at.c0 * at.c1 + 2.0 * lambda * m) / (2.0 * a);
    };
    tops.push_back(fitQuadratic([&](double m) {
      const SpreadLine at = spreadLines(next, count * m / total, slope)[i];
      const double d = topMean(m);
      const double spread = at.c0 + at.c1 * d;
      return k * (spread * spread) - lambda * ((m - d) * (m - d));
    }));
    if (variance) {
      // Where the top's new mean passes the apex's, (total apex - count m) / n,
      // the largest room passes between the two (both are linear in m).
      const double n = total - count;
      const double atZero = topMean(0.0) - total * apex / n;
      const double rate = (topMean(1.0) - total * apex / n + count / n) - atZero;
      if (rate != 0.0) kinks.push_back(-atZero / rate);
    }
  }
  for (const End& end : ends) {
    for (const Quadratic& top : tops) {
      meet(top, end.s, [&](double m) { return holds(end, m) && isTop(top, m); });
    }
    for (const Quadratic& curve : curves) {
      meet(curve, end.s, [&](double m) { return holds(end, m); });
    }
  }
  // The curves of the inner integrand leave at the top (the room at the apex
  // only touches the tops of the lines, where the apex passes as above).
  for (std::size_t i = 0; i < inner; ++i) {
    for (const Quadratic& top : tops) {
      meet(curves[i], top, [&](double m) { return isTop(top, m); });
    }
  }
  return kinks;
}

// The range of r = sqrt(S) of the middle integrals at a state of
// current.count observations with mean m (of density `density`): from the
// bound that the current stage rejects above up to the largest S from which
// the next stage can still accept, within chiLimits, the range of the chi
// law of S with nu degrees of freedom. Empty where there is none, and where
// all it can hold is far below the tolerance.
struct RootRange {
  double from = 0.0;
  double to = 0.0;
  bool empty() const { return !(to > from); }
};

RootRange middleRange(const StageRule& current, const StageRule& next, double m, int nu,
                      std::pair<double, double> chiLimits, double density, double tolerance) {
  const double passable = largestPassableSumOfSquares(current.count, m, next);
  if (passable < 0.0) return {};
  const RootRange range{std::max(chiLimits.first, current.rootBound(m)),
                        std::min(chiLimits.second, std::sqrt(passable))};
  if (range.empty()) return {};
  const double mass =
      chiSquareCdf(nu, range.to * range.to) - chiSquareCdf(nu, range.from * range.from);
  if (density * mass < NEGLIGIBLE * tolerance) return {};
  return range;
}

// The curves S2(m2) of the stage-2 state along which the stage-1 factor
// firstStageRejectionGiven has a kink, with the stage-1 mean at m2 +- alpha
// r2. Where the ellipse of that reach touches a line of stage 1's spread, the
// states that stage 1 surely accepts appear, and the factor starts like a
// power 1/2 + b of the distance, b = (n2 - 1)/2: a kink that shows even with
// many observations at each stage. Where the reach meets a breakpoint of
// stage 1's rule or the ellipse passes its apex, the kink enters at the edge
// of the angle's law (or at a corner of the rule) and is smoothed by it,
// unless a single observation at stage 1 or 2 leaves the factor a step.
struct FactorKinkCurves {
  std::vector<Quadratic> tangents;
  std::vector<Quadratic> others;
  std::vector<Quadratic> all() const {
    std::vector<Quadratic> curves = tangents;
    curves.insert(curves.end(), others.begin(), others.end());
    return curves;
  }
};

FactorKinkCurves firstStageFactorCurves(const StageRule& first, double alpha) {
  const double across = 1.0 / (alpha * alpha);
  FactorKinkCurves curves;
  for (double t : first.meanBreakpoints())
    curves.others.push_back({across, -2.0 * across * t, across * t * t});
  if (first.count > 1) {
    const double nu1 = first.count - 1;
    const double z = first.z;
    const double upper = nu1 / (first.upperK * first.upperK + nu1 * alpha * alpha);
    curves.tangents.push_back({upper, -2.0 * upper * z, upper * z * z});
    if (first.test == LimitTest::Variance) {
      const double lower = nu1 / (first.lowerK * first.lowerK + nu1 * alpha * alpha);
      curves.tangents.push_back({lower, 2.0 * lower * z, lower * z * z});
      const double apex = first.apexMean();
      const double height = first.rootBound(apex);
      curves.others.push_back(
          {across, -2.0 * across * apex, across * apex * apex + height * height});
    }
  }
  return curves;
}

}  // namespace

StageOneSplit::StageOneSplit(int stage1, int stage2)
    : n1(stage1),
      n2(stage2),
      alpha(std::sqrt(static_cast<double>(stage2) /
                      (static_cast<double>(stage1) * (stage1 + stage2)))),
      norm(1.0),
      reachU(1.0) {
  // One observation at each stage leaves no angle: v is -1 or 1.
  if (stage1 + stage2 > 2) {
    norm = betaFunction(0.5, 0.5 * (stage1 + stage2 - 2));
    const double v = projectionReach(0.5 * (stage1 + stage2 - 2));
    reachU = v / (1.0 + std::sqrt((1.0 - v) * (1.0 + v)));
  }
  if (stage1 > 1 && stage2 > 1) {
    tail = std::make_unique<BetaUpperTailTable>(0.5 * (stage1 - 1), 0.5 * (stage2 - 1));
  }
}

double firstStageRejectionGiven(const StageRule& first, const StageOneSplit& split, double m2,
                                double r2, const QuadratureRule& rule) {
  const int n1 = split.n1;
  const int n2 = split.n2;
  const int c2 = n1 + n2;
  const double reach = split.alpha * r2;
  // The stage-1 mean lies within m2 +- reach; none of it accepted: certain.
  if (m2 + reach < first.lowestMean() || m2 - reach > first.highestMean()) return 1.0;
  if (c2 == 2) {
    // One observation at each stage: the stage-1 mean is m2 +- reach, with
    // s = 0, each with probability one half.
    return 0.5 * ((first.spread(m2 + reach) < 0.0 ? 1.0 : 0.0) +
                  (first.spread(m2 - reach) < 0.0 ? 1.0 : 0.0));
  }
  const double S2 = r2 * r2;
  const BetaUpperTailTable* tail = split.tail.get();
  // P(stage 1 rejects | v), v the position of the stage-1 mean in m2 +- reach.
  const auto rejects = [&](double v) {
    const double bound = first.sumOfSquaresBound(m2 + reach * v);
    if (bound < 0.0) return 1.0;
    if (n1 == 1) return 0.0;
    const double remaining = S2 * (1.0 - v * v);
    if (n2 == 1) return remaining > bound ? 1.0 : 0.0;
    return (*tail)(bound / remaining);
  };
  // Breakpoints in v: the stage-1 mean at a breakpoint of its rule, and the
  // remaining sum of squares equal to the bound (where the beta tail reaches
  // 0): nu1 (c0 + c1 v)^2 = S2 (1 - v^2) on each line of the spread.
  std::vector<double> vCuts;
  appendMeanCrossings(first, m2, reach, vCuts);
  const double nu1 = n1 - 1;
  for (const SpreadLine& line : spreadLines(first, m2, reach)) {
    appendRoots(nu1 * line.c1 * line.c1 + S2, 2.0 * nu1 * line.c0 * line.c1,
                nu1 * line.c0 * line.c0 - S2, vCuts);
  }
  // The integral over theta is taken in u = tan(theta / 2), where sin and
  // cos are rational, (2u, 1 - u^2) / (1 + u^2), and dtheta = 2 du / (1 + u^2).
  const int power = c2 - 3;
  std::vector<double> cuts;
  for (double v : vCuts) {
    if (v > -1.0 && v < 1.0) cuts.push_back(v / (1.0 + std::sqrt((1.0 - v) * (1.0 + v))));
  }
  const double reachU = split.reachU;
  const auto integrand = [&](double u) {
    const double scale = 1.0 / (1.0 + u * u);
    const double cosine = (1.0 - u * u) * scale;
    double weight = 2.0 * scale;  // times cosine^power, by squaring: a small whole number
    double factor = cosine;
    for (int k = power; k > 0; k >>= 1) {
      if (k & 1) weight *= factor;
      factor *= factor;
    }
    return weight * rejects(2.0 * u * scale);
  };
  // Near u = 0, where the mass is, theta = 2u: pieces of at most 2.5 /
  // sqrt(power) in theta.
  const double widest = (power > 0 ? 1.25 / std::sqrt(static_cast<double>(power)) : 0.5);
  return integratePieces(integrand, -reachU, reachU, std::move(cuts), widest, rule) / split.norm;
}

double secondStageAcceptance(const StageRule& first, const StageRule& second,
                             const QuadratureLevels& levels) {
  const QuadratureRule outerRule = levels.at(levels.outer);
  const QuadratureRule innerRule = levels.at(levels.inner);
  const int n1 = first.count;
  const std::pair<double, double> meanLimits = meanRange(n1);
  const double low = meanLimits.first;
  const double high = meanLimits.second;
  if (n1 == 1) {
    // The inner integrals ask the chi-square law of the new observations'
    // sum of squares at every node.
    std::unique_ptr<ChiSquareCdfTable> cdf;
    if (second.count > 2) cdf = std::make_unique<ChiSquareCdfTable>(second.count - 2);
    // The stage-1 state is the one observation, s = 0: stage 1 rejects it
    // exactly outside the accepted means.
    const auto passes = [&](double m1) {
      if (first.spread(m1) >= 0.0) return 0.0;
      return meanDensity(m1, 1) * nextStageAcceptance(1, m1, 0.0, second, innerRule, cdf.get());
    };
    std::vector<double> cuts = first.meanBreakpoints();
    appendApexCrossingMeans(1, second, cuts);
    return integrateOuter(passes, evenInMean({&first, &second}), low, high, cuts, 1.5, outerRule);
  }
  // Stage 2 accepts when S1 + S, the stage-1 sum of squares and the new
  // observations' own, is at most the room that the new mean d leaves;
  // stage 1 rejects when S1 exceeds its bound B1. With T = S1 + S (chi-square
  // with c2 - 2 degrees of freedom) and U = S1 / T (beta((n1 - 1)/2,
  // (n2 - 1)/2), independent of T), the inner integral over d becomes a normal
  // probability (of the new means that leave room for T), and at each
  // stage-1 mean one integral over r = sqrt(T) remains, of P(U > B1 / T).
  const int n2 = second.count - n1;
  const int nuT = second.count - 2;
  const QuadratureRule rootRule = levels.at(levels.twoStageRoot);
  const std::pair<double, double> chiLimits = chiRange(nuT);
  std::unique_ptr<BetaUpperTailTable> tail;
  if (n2 > 1) tail = std::make_unique<BetaUpperTailTable>(0.5 * (n1 - 1), 0.5 * (n2 - 1));
  const double root2 = std::sqrt(static_cast<double>(n2));
  const ChiDensity chiDensityT(nuT);
  const auto outer = [&](double m1) {
    const double density = meanDensity(m1, n1);
    const RootRange range =
        middleRange(first, second, m1, nuT, chiLimits, density, levels.tolerance);
    if (range.empty()) return 0.0;
    const double bound = first.sumOfSquaresBound(m1);
    const auto inner = [&](double r) {
      const double chi = chiDensityT(r);
      if (density * chi * (range.to - range.from) < NEGLIGIBLE * levels.tolerance) return 0.0;
      const double T = r * r;
      const AcceptedNewMeans means = acceptedNewMeans(n1, m1, T, second);
      if (means.empty()) return 0.0;
      // With one new observation S = 0 and S1 = T, above B1 throughout.
      const double rejected = bound <= 0.0 || tail == nullptr ? 1.0 : (*tail)(bound / T);
      return chi * rejected * (normalCdf(root2 * means.to) - normalCdf(root2 * means.from));
    };
    std::vector<double> cuts;
    const double crossing = apexCrossingSumOfSquares(n1, m1, second);
    if (crossing > 0.0) cuts.push_back(std::sqrt(crossing));
    return density * integratePieces(inner, range.from, range.to, std::move(cuts), 1.0, rootRule);
  };
  std::vector<double> meanCuts = first.meanBreakpoints();
  for (double m : middleRangeKinks(first, second, {})) meanCuts.push_back(m);
  return integrateOuter(outer, evenInMean({&first, &second}), low, high, meanCuts,
                        1.5 / std::sqrt(n1 * 1.0), outerRule);
}

double thirdStageAcceptance(const StageRule& first, const StageRule& second, const StageRule& third,
                            const QuadratureLevels& levels) {
  const QuadratureRule outerRule = levels.at(levels.threeStageOuter);
  const QuadratureRule middleRule = levels.at(levels.threeStageMiddle);
  const QuadratureRule innerRule = levels.at(levels.threeStageInner);
  const QuadratureRule factorRule = levels.at(levels.factor);
  const int n1 = first.count;
  const int c2 = second.count;
  const int n2 = c2 - n1;
  const int nu2 = c2 - 1;
  const std::pair<double, double> meanLimits = meanRange(c2);
  const double low = meanLimits.first;
  const double high = meanLimits.second;
  const std::pair<double, double> chiLimits = chiRange(nu2);
  const ChiDensity chiDensity2(nu2);
  // The stage-1 factor asks the same law of the split at every node.
  const StageOneSplit split(n1, n2);
  std::vector<double> meanCuts = second.meanBreakpoints();
  for (double t : first.meanBreakpoints()) meanCuts.push_back(t);
  // The kinks of the stage-1 factor in r2 show in m2 where they enter the
  // range of r2: all of them where the factor steps, otherwise the tangents
  // where the rule asks for them.
  const FactorKinkCurves factorKinks = firstStageFactorCurves(first, split.alpha);
  const std::vector<Quadratic> factorCurves = factorKinks.all();
  const bool stepped = n1 == 1 || n2 == 1;
  const std::vector<Quadratic> outerCurves =
      stepped ? factorCurves
              : (levels.threeStageTangentCuts ? factorKinks.tangents : std::vector<Quadratic>{});
  for (double m : middleRangeKinks(second, third, outerCurves)) meanCuts.push_back(m);
  std::unique_ptr<ChiSquareCdfTable> cdf;
  if (third.count - c2 > 1) cdf = std::make_unique<ChiSquareCdfTable>(third.count - c2 - 1);

  const auto outer = [&](double m2) {
    const double density = meanDensity(m2, c2);
    const RootRange range =
        middleRange(second, third, m2, nu2, chiLimits, density, levels.tolerance);
    if (range.empty()) return 0.0;
    const double from = range.from;
    const double to = range.to;
    std::vector<double> cuts;
    for (const Quadratic& curve : factorCurves) {
      if (curve(m2) > 0.0) cuts.push_back(std::sqrt(curve(m2)));
    }
    const double crossing = apexCrossingSumOfSquares(c2, m2, third);
    if (crossing > 0.0) cuts.push_back(std::sqrt(crossing));
    const auto inner = [&](double r2) {
      const double chi = chiDensity2(r2);
      if (density * chi * (to - from) < NEGLIGIBLE * levels.tolerance) return 0.0;
      const double passes = nextStageAcceptance(c2, m2, r2 * r2, third, innerRule, cdf.get());
      // The stage-1 factor is at most 1: not worth computing where the rest
      // is already negligible.
      if (density * chi * passes * (to - from) < NEGLIGIBLE * levels.tolerance) return 0.0;
      return chi * passes * firstStageRejectionGiven(first, split, m2, r2, factorRule);
    };
    return density * integratePieces(inner, from, to, std::move(cuts), 1.0, middleRule);
  };
  return integrateOuter(outer, evenInMean({&first, &second, &third}), low, high, meanCuts,
                        1.5 / std::sqrt(c2 * 1.0), outerRule);
}

}  // namespace yieldsim::exact
