// The closed forms of acceptance_geometry against brute-force scans that use
// nothing but the stage rule as the lot sees it: the interval m - lowerK s ..
// m + upperK s within the limits.
#include "exact/acceptance_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "exact_plans.h"
#include "exact/sampling_laws.h"

namespace yieldsim::exact {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// The rule itself: a stage of `count` observations with mean m and sum of
// squares S accepts when its interval lies within the limits.
bool ruleAccepts(const StageRule& rule, double m, double S) {
  const double s = rule.count == 1 ? 0.0 : std::sqrt(S / (rule.count - 1));
  const bool below = m + rule.upperK * s <= rule.z;
  return rule.test == LimitTest::Centering ? below : below && m - rule.lowerK * s >= -rule.z;
}

// Where `accepts` holds on a grid of `points` over low..high: each run of
// grid points that it accepts, its ends refined by bisection to the last
// bits (an end at low or high stays there).
struct Span {
  double from, to;
};

template <class Accepts>
std::vector<Span> acceptedRuns(const Accepts& accepts, double low, double high, int points) {
  const auto edge = [&](double in, double out) {
    for (int i = 0; i < 200; ++i) {
      const double middle = 0.5 * (in + out);
      if (middle == in || middle == out) break;
      (accepts(middle) ? in : out) = middle;
    }
    return in;
  };
  std::vector<Span> runs;
  double previous = low;
  bool previousIn = accepts(low);
  if (previousIn) runs.push_back({low, high});
  for (int i = 1; i <= points; ++i) {
    const double x = i == points ? high : low + (high - low) * i / points;
    const bool in = accepts(x);
    if (in && !previousIn) runs.push_back({edge(x, previous), high});
    if (!in && previousIn) runs.back().to = edge(previous, x);
    previous = x;
    previousIn = in;
  }
  return runs;
}

// A rule of `count` observations under `test` and the limit z, its K's drawn.
StageRule drawnRule(PlanDraws& draws, LimitTest test, double z, int count) {
  StageRule rule;
  rule.test = test;
  rule.z = z;
  rule.lowerK = draws.uniform(1.0, 3.5);
  rule.upperK = draws.integer(0, 3) == 0 ? rule.lowerK : draws.uniform(1.0, 3.5);
  rule.count = count;
  return rule;
}

std::string describe(const StageRule& rule) {
  return std::string(rule.test == LimitTest::Variance ? "V" : "C") + " z " +
         std::to_string(rule.z) + " K " + std::to_string(rule.lowerK) + "/" +
         std::to_string(rule.upperK) + " N " + std::to_string(rule.count);
}

// The next stage's mean when the new observations have mean d.
double newMean(int count, double m, double d, const StageRule& next) {
  return (count * m + (next.count - count) * d) / next.count;
}

// Whether the next stage accepts from (count, m, S) at the new mean d, its new
// observations adding no sum of squares of their own.
bool acceptsNewMean(int count, double m, double S, double d, const StageRule& next) {
  const double lambda = static_cast<double>(count) * (next.count - count) / next.count;
  return ruleAccepts(next, newMean(count, m, d, next), S + lambda * (m - d) * (m - d));
}

// The largest room over the new means by brute force, and where it is: the
// room straight from the rule (the largest S' the next stage accepts at its
// mean m', less what the new mean adds), maximised by golden section about
// the best of `points` on a grid over the new means whose m' the variance
// test accepts; for the centering test, whose room is one parabola in the
// new mean below the limit, by golden section alone over a reach of 1e7
// (a room that grows without end there is infinite).
struct RoomTop {
  double value;
  double at;
};

RoomTop bruteLargestRoom(int count, double m, const StageRule& next, int points) {
  const int n = next.count - count;
  const double lambda = static_cast<double>(count) * n / next.count;
  const auto roomAt = [&](double d) {
    const double mean = newMean(count, m, d, next);
    // The largest s accepted at this mean, from the rule's two ends.
    double s = (next.z - mean) / next.upperK;
    if (next.test == LimitTest::Variance) s = std::min(s, (mean + next.z) / next.lowerK);
    if (s < 0.0) return -1.0;
    return (next.count - 1) * s * s - lambda * (m - d) * (m - d);
  };
  const auto goldenSection = [&](double a, double b) {
    for (int i = 0; i < 200 && b - a > 1e-15 * (1.0 + std::fabs(a)); ++i) {
      const double x1 = b - 0.618 * (b - a);
      const double x2 = a + 0.618 * (b - a);
      if (roomAt(x1) < roomAt(x2)) {
        a = x1;
      } else {
        b = x2;
      }
    }
    return RoomTop{roomAt(0.5 * (a + b)), 0.5 * (a + b)};
  };
  // The new means at which the next stage's mean is at the limits.
  const double atUpper = (next.count * next.z - count * m) / n;
  if (next.test == LimitTest::Centering) {
    const double far = roomAt(atUpper - 1e7);
    if (far > 1e6 && far > roomAt(atUpper - 1e6)) return {INF, -INF};
    return goldenSection(atUpper - 1e7, atUpper);
  }
  const double low = (next.count * -next.z - count * m) / n;
  RoomTop best{roomAt(low), low};
  for (int i = 1; i <= points; ++i) {
    const double d = low + (atUpper - low) * i / points;
    const double value = roomAt(d);
    if (value > best.value) best = {value, d};
  }
  const double step = (atUpper - low) / points;
  const RoomTop refined = goldenSection(best.at - step, best.at + step);
  return refined.value > best.value ? refined : best;
}

// Fails unless the one run (if any) ends at x, within `tolerance`; where the
// scan found none, the run may be the point x alone: then the state's S is
// the largest room, and the room is largest at x.
void expectAnEndAt(double x, const std::vector<Span>& runs, double S, const RoomTop& top,
                   double tolerance) {
  ASSERT_LE(runs.size(), 1u);
  if (runs.empty()) {
    EXPECT_NEAR(top.value, S, 1e-9 * (1.0 + S));
    EXPECT_NEAR(top.at, x, 1e-6);
    return;
  }
  EXPECT_NEAR(std::min(std::fabs(runs[0].from - x), std::fabs(runs[0].to - x)), 0.0, tolerance);
}

TEST(AcceptanceGeometryTest, AcceptedNewMeansAreTheOneRunThatTheRuleAccepts) {
  PlanDraws draws(101);
  int nonEmpty = 0;
  int apexChecks = 0;
  for (int i = 0; i < 300; ++i) {
    const LimitTest test = draws.test();
    const double z = draws.uniform(1.0, 4.0);
    const int count = draws.integer(1, 30);
    const StageRule next = drawnRule(draws, test, z, count + draws.integer(1, 30));
    const int n = next.count - count;
    const double m = draws.uniform(-1.5, 1.5) * z / std::sqrt(static_cast<double>(count));
    // A state whose sum of squares the next stage may or may not leave room for.
    const double S = count == 1 ? 0.0 : draws.uniform(0.0, 1.5) * next.sumOfSquaresBound(0.0);
    SCOPED_TRACE(describe(next) + " from N " + std::to_string(count) + " m " + std::to_string(m) +
                 " S " + std::to_string(S));
    const double low = meanRange(n).first;
    const double high = meanRange(n).second;
    const auto scan = [&](double S1) {
      return acceptedRuns([&](double d) { return acceptsNewMean(count, m, S1, d, next); }, low,
                          high, 4000);
    };
    const std::vector<Span> runs = scan(S);
    ASSERT_LE(runs.size(), 1u);
    const NewMeanInterval means = acceptedNewMeans(count, m, S, next);
    const double unit = 1.0 / std::sqrt(static_cast<double>(n));
    if (runs.empty()) {
      // Nothing on the grid: at most an interval narrower than its step.
      EXPECT_TRUE(means.empty() || means.to - means.from < 2.0 * (high - low) / 4000);
      continue;
    }
    ++nonEmpty;
    ASSERT_FALSE(means.empty());
    EXPECT_NEAR(means.from, runs[0].from, 1e-9 * unit);
    EXPECT_NEAR(means.to, runs[0].to, 1e-9 * unit);

    // The apex parabola: from a state on it the accepted new means end where
    // the next stage's mean is at its apex.
    if (test != LimitTest::Variance) continue;
    const double onParabola = apexCrossingSumOfSquares(count, m, next);
    const double apexNewMean = (next.count * next.apexMean() - count * m) / n;
    if (!(onParabola > 0.0) || !(apexNewMean > low && apexNewMean < high)) continue;
    expectAnEndAt(apexNewMean, scan(onParabola), onParabola,
                  bruteLargestRoom(count, m, next, 20000), 1e-7 * unit);
    ++apexChecks;
  }
  // The draws reach both kinds of state.
  EXPECT_GT(nonEmpty, 100);
  EXPECT_GT(apexChecks, 30);
}

TEST(AcceptanceGeometryTest,
     TheApexParabolaMeetsNoSumOfSquaresWhereTheOneObservationEndsAtTheApex) {
  PlanDraws draws(102);
  int checks = 0;
  for (int i = 0; i < 50; ++i) {
    const StageRule next =
        drawnRule(draws, LimitTest::Variance, draws.uniform(1.0, 4.0), 1 + draws.integer(1, 30));
    std::vector<double> means;
    appendApexCrossingMeans(1, next, means);
    for (double m : means) {
      const int n = next.count - 1;
      const double apexNewMean = (next.count * next.apexMean() - m) / n;
      const double low = meanRange(n).first;
      const double high = meanRange(n).second;
      const auto accepts = [&](double d) { return acceptsNewMean(1, m, 0.0, d, next); };
      SCOPED_TRACE(describe(next) + " m " + std::to_string(m));
      expectAnEndAt(apexNewMean, acceptedRuns(accepts, low, high, 4000), 0.0,
                    bruteLargestRoom(1, m, next, 20000), 1e-7);
      ++checks;
    }
  }
  EXPECT_GT(checks, 40);
}

TEST(AcceptanceGeometryTest, TheLargestPassableSumOfSquaresIsTheTopOfTheRoom) {
  PlanDraws draws(103);
  int unbounded = 0;
  int passable = 0;
  for (int i = 0; i < 300; ++i) {
    const LimitTest test = draws.test();
    const double z = draws.uniform(1.0, 4.0);
    const int count = draws.integer(1, 30);
    const StageRule next = drawnRule(draws, test, z, count + draws.integer(1, 30));
    const double m = draws.uniform(-1.5, 1.5) * z;
    SCOPED_TRACE(describe(next) + " from N " + std::to_string(count) + " m " + std::to_string(m));
    const RoomTop brute = bruteLargestRoom(count, m, next, 20000);
    const double got = largestPassableSumOfSquares(count, m, next);
    if (brute.value == INF) {
      EXPECT_EQ(got, INF);
      ++unbounded;
      continue;
    }
    // Where no state can pass, only the sign is promised.
    if (brute.value < 0.0) {
      EXPECT_LT(got, 0.0);
      continue;
    }
    EXPECT_NEAR(got, brute.value, 1e-9 * (1.0 + brute.value));
    ++passable;
  }
  EXPECT_GT(unbounded, 10);
  EXPECT_GT(passable, 100);
}

// ---- Kinks: a brute-force signature of each integrand's form ----

// The form of the middle integral over S at the mean m of a state of
// current.count observations: which side of current's breakpoints m lies
// on, whether the range from current's bound up to the largest passable S is
// empty, and if not, where its top is (at the next stage's apex, or at the
// top of one spread line's room) and where each curve lies against the
// range (below, inside, above), the apex parabola against its lower end.
std::string middleForm(const StageRule& current, const StageRule& next,
                       const std::vector<Quadratic>& curves, double m) {
  std::string form;
  for (double t : current.meanBreakpoints()) form += m < t ? '<' : '>';
  const double bound = current.spread(m) < 0.0 ? 0.0 : current.sumOfSquaresBound(m);
  const RoomTop top = bruteLargestRoom(current.count, m, next, 400);
  if (!(top.value > bound)) return form + " empty";
  form += " top ";
  if (top.value == INF) {
    form += "unbounded";
  } else if (next.test == LimitTest::Centering) {
    form += "line";
  } else {
    const double offset = newMean(current.count, m, top.at, next) - next.apexMean();
    form += std::fabs(offset) < 1e-6 ? "apex" : (offset > 0.0 ? "upper" : "lower");
  }
  for (const Quadratic& curve : curves) {
    const double S = curve(m);
    form += S < bound ? " below" : (S > top.value ? " above" : " inside");
  }
  if (next.test == LimitTest::Variance) {
    form += apexCrossingSumOfSquares(current.count, m, next) > bound ? " apex-in" : " apex-out";
  }
  return form;
}

// Fails unless every change of `form` on a grid of the range is next to one
// of `kinks` (within a step of the grid).
template <class Form>
void expectChangesAtKinks(const Form& form, double low, double high, int points,
                          const std::vector<double>& kinks, int& changes) {
  const double step = (high - low) / points;
  std::string before = form(low);
  for (int i = 1; i <= points; ++i) {
    const double x = low + step * i;
    const std::string now = form(x);
    if (now == before) continue;
    ++changes;
    const bool explained = std::any_of(
        kinks.begin(), kinks.end(), [&](double k) { return k > x - 2.0 * step && k < x + step; });
    EXPECT_TRUE(explained) << "at " << x << ": " << before << " -> " << now;
    before = now;
  }
}

TEST(AcceptanceGeometryTest, TheMiddleIntegralChangesFormOnlyAtItsKinks) {
  PlanDraws draws(104);
  int changes = 0;
  for (int i = 0; i < 24; ++i) {
    const LimitTest test = draws.test();
    const double z = draws.uniform(1.5, 3.5);
    // Two stages, from stage 1 (no curves), and the last two of three, from
    // stage 2 (with the stage-1 factor's tangents, as the three-stage
    // integral asks).
    const bool three = i % 2 == 1;
    const int n1 = draws.integer(three ? 1 : 2, 20);
    const StageRule first = drawnRule(draws, test, z, n1);
    const StageRule current = three ? drawnRule(draws, test, z, n1 + draws.integer(1, 20)) : first;
    const StageRule next = drawnRule(draws, test, z, current.count + draws.integer(1, 20));
    std::vector<Quadratic> curves;
    if (three) {
      const int n2 = current.count - n1;
      curves = firstStageFactorCurves(first, std::sqrt(n2 / (n1 * double(current.count)))).tangents;
    }
    SCOPED_TRACE(describe(current) + " then " + describe(next));
    std::vector<double> kinks = middleRangeKinks(current, next, curves);
    for (double t : current.meanBreakpoints()) kinks.push_back(t);
    const auto [low, high] = meanRange(current.count);
    expectChangesAtKinks([&](double m) { return middleForm(current, next, curves, m); }, low, high,
                         1000, kinks, changes);
  }
  EXPECT_GT(changes, 40);
}

// The form of P(stage 1 rejects | m2, S2) as the stage-2 state's S2 = r2^2
// grows: which breakpoints of stage 1's rule the reach m2 +- alpha r2 holds,
// and the runs of positions v in -1..1 from which stage 1 surely accepts
// (its rule accepts the stage-1 mean m2 + alpha r2 v with the whole rest of
// the sum of squares, r2^2 (1 - v^2)), with the side of stage 1's apex at
// each end of each run. The ends of the runs are returned in `ends`.
std::string factorForm(const StageRule& first, double alpha, double m2, double r2,
                       std::vector<double>* ends) {
  std::string form;
  for (double t : first.meanBreakpoints()) form += std::fabs(t - m2) < alpha * r2 ? '+' : '-';
  const auto surely = [&](double v) {
    return ruleAccepts(first, m2 + alpha * r2 * v, r2 * r2 * (1.0 - v * v));
  };
  // A grid even in the angle theta, v = sin(theta).
  const auto inAngle = [&](double theta) { return surely(std::sin(theta)); };
  for (const Span& run :
       acceptedRuns(inAngle, -0.5 * std::numbers::pi, 0.5 * std::numbers::pi, 1000)) {
    form += " [";
    for (double theta : {run.from, run.to}) {
      const double v = std::sin(theta);
      if (ends != nullptr && std::fabs(v) < 1.0 - 1e-9) ends->push_back(v);
      form += first.test == LimitTest::Centering
                  ? 'c'
                  : (m2 + alpha * r2 * v > first.apexMean() ? 'u' : 'l');
    }
    form += "]";
  }
  return form;
}

TEST(AcceptanceGeometryTest, TheStageOneFactorChangesFormOnlyOnItsCurvesAndBreaks) {
  PlanDraws draws(105);
  int changes = 0;
  for (int i = 0; i < 16; ++i) {
    const LimitTest test = draws.test();
    const double z = draws.uniform(1.5, 3.5);
    const int n1 = i % 4 == 0 ? 1 : draws.integer(2, 30);
    const int n2 = i % 4 == 1 ? 1 : draws.integer(1, 30);
    const StageRule first = drawnRule(draws, test, z, n1);
    const double alpha = std::sqrt(n2 / (n1 * static_cast<double>(n1 + n2)));
    SCOPED_TRACE(describe(first) + " n2 " + std::to_string(n2));
    const std::vector<Quadratic> curves = firstStageFactorCurves(first, alpha).all();
    for (double m2 : {-0.4 * z, -0.05 * z, 0.1 * z, 0.3 * z, 0.7 * z}) {
      std::vector<double> kinks;
      for (const Quadratic& curve : curves) {
        if (curve(m2) > 0.0) kinks.push_back(std::sqrt(curve(m2)));
      }
      const double top = chiRange(n1 + n2 - 1).second;
      expectChangesAtKinks([&](double r2) { return factorForm(first, alpha, m2, r2, nullptr); },
                           0.0, top, 600, kinks, changes);
      // Every end of a run inside -1..1 is one of the breaks in the reach.
      for (double r2 : {0.3 * top, 0.5 * top, 0.7 * top}) {
        std::vector<double> ends;
        factorForm(first, alpha, m2, r2, &ends);
        const std::vector<double> breaks = firstStageBreaksInReach(first, m2, alpha * r2, r2 * r2);
        for (double v : ends) {
          const bool found = std::any_of(breaks.begin(), breaks.end(),
                                         [&](double b) { return std::fabs(b - v) < 1e-7; });
          EXPECT_TRUE(found) << "m2 " << m2 << " r2 " << r2 << " v " << v;
        }
      }
    }
  }
  EXPECT_GT(changes, 60);
}

}  // namespace
}  // namespace yieldsim::exact
