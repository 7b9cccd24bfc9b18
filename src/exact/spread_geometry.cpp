#include "exact/spread_geometry.h"

#include <algorithm>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <cstdint>
#include <limits>

namespace yieldsim::exact {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// The scan of a curve piece for the extremes of E: the slope of E in the
// curve's variable at this many points, an extreme between two of opposite
// sign.
constexpr int CURVE_SCAN = 24;

// The label of the extreme `ordinal` inside piece `piece`; a joint j has 2j.
int extremeLabel(std::size_t piece, int ordinal) {
  return 1001 + 1000 * static_cast<int>(piece) + 2 * ordinal;
}

template <class F>
double bracketedRoot(const F& f, double a, double b, double fa, double fb) {
  std::uintmax_t iterations = 100;
  const auto bracket = boost::math::tools::toms748_solve(
      f, a, b, fa, fb, boost::math::tools::eps_tolerance<double>(50), iterations);
  return 0.5 * (bracket.first + bracket.second);
}

}  // namespace

SpreadProfile::SpreadProfile(const StageSpread& spread, double sign, double kappa, double mu)
    : spread_(&spread),
      nu_(spread.count() - 1),
      sign_(sign),
      kappa_(kappa),
      mu_(mu),
      largest_(-INFINITE),
      smallest_(INFINITE),
      largestLabel_(-1) {
  const std::vector<SpreadPiece>& pieces = spread.pieces();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const SpreadPiece& p = pieces[i];
    // The joint at the piece's start (the domain's end for the first).
    if (std::isfinite(p.from))
      events_.push_back({static_cast<int>(2 * i), p.from, (*this)(p.from)});
    std::vector<double> cuts{p.from};
    int ordinal = 0;
    if (p.isLine()) {
      // E = A x^2 + B x + C: its vertex, if inside.
      const double a = nu_ * p.c1 * p.c1 + sign_ * kappa_;
      const double b = 2.0 * nu_ * p.c0 * p.c1 - 2.0 * sign_ * kappa_ * mu_;
      if (a != 0.0) {
        const double vertex = -b / (2.0 * a);
        if (vertex > p.from && vertex < p.to) {
          cuts.push_back(vertex);
          events_.push_back({extremeLabel(i, ordinal++), vertex, (*this)(vertex)});
        }
      }
    } else {
      const double t0 = p.tAt(p.from);
      const double t1 = p.tAt(p.to);
      double value = 0.0;
      const auto slope = [&](double t) {
        double dE = 0.0;
        value = onCurve(p, t, dE);
        return dE;
      };
      double tBefore = t0 + (t1 - t0) * 0.5 / CURVE_SCAN;
      double before = slope(tBefore);
      samples_.push_back({tBefore, p.meanAt(tBefore), value, before});
      for (int k = 1; k < CURVE_SCAN; ++k) {
        const double t = t0 + (t1 - t0) * (k + 0.5) / CURVE_SCAN;
        const double now = slope(t);
        const Sample sample{t, p.meanAt(t), value, now};
        if ((before < 0.0 && now > 0.0) || (before > 0.0 && now < 0.0)) {
          const double root = bracketedRoot(slope, tBefore, t, before, now);
          const double x = p.meanAt(root);
          if (x > p.from && x < p.to) {
            cuts.push_back(x);
            events_.push_back({extremeLabel(i, ordinal++), x, (*this)(x)});
          }
        }
        samples_.push_back(sample);
        before = now;
        tBefore = t;
      }
    }
    cuts.push_back(p.to);
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      Segment segment{cuts[k], cuts[k + 1], 0.0, 0.0, i};
      if (!(segment.to > segment.from)) continue;
      if (!p.isLine()) {
        segment.tFrom = p.tAt(segment.from);
        segment.tTo = p.tAt(segment.to);
        segment.first = samples_.size();
        while (segment.first > 0 && samples_[segment.first - 1].x > segment.from) --segment.first;
        segment.last = segment.first;
        while (segment.last < samples_.size() && samples_[segment.last].x < segment.to) {
          ++segment.last;
        }
        onCurve(p, segment.tFrom, segment.slopeFrom);
        onCurve(p, segment.tTo, segment.slopeTo);
      }
      segment.atTo = (*this)(segment.to);
      if (std::isfinite(segment.from)) {
        segment.atFrom = (*this)(segment.from);
      } else {
        // A line down from minus infinity: E's limit there.
        const double a = nu_ * p.c1 * p.c1 + sign_ * kappa_;
        const double b = 2.0 * nu_ * p.c0 * p.c1 - 2.0 * sign_ * kappa_ * mu_;
        segment.atFrom = a > 0.0   ? INFINITE
                         : a < 0.0 ? -INFINITE
                                   : (b < 0.0 ? INFINITE : -INFINITE);
      }
      segments_.push_back(segment);
    }
  }
  const SpreadPiece& last = pieces.back();
  events_.push_back({static_cast<int>(2 * pieces.size()), last.to, (*this)(last.to)});
  std::sort(events_.begin(), events_.end(),
            [](const Event& x, const Event& y) { return x.x < y.x; });
  for (const Event& e : events_) {
    if (e.value > largest_) {
      largest_ = e.value;
      largestLabel_ = e.label;
    }
    smallest_ = std::min(smallest_, e.value);
  }
  if (!segments_.empty() && !std::isfinite(segments_.front().atFrom)) {
    if (segments_.front().atFrom > 0.0) {
      largest_ = INFINITE;
      largestLabel_ = -1;
    } else {
      smallest_ = -INFINITE;
    }
  }
}

double SpreadProfile::operator()(double x) const {
  const SpreadPiece& p = spread_->pieces()[spread_->pieceAt(x)];
  const double s = p(x);
  return nu_ * (s * s) + sign_ * kappa_ * ((x - mu_) * (x - mu_));
}

double SpreadProfile::onCurve(const SpreadPiece& p, double t, double& slope) const {
  double value = 0.0;
  double valueSlope = 0.0;
  p.curve->valueAndSlopeAt(t, value, valueSlope);
  const double s = p.scale * value;
  const double x = p.meanAt(t);
  // d mean / dt = 12 to scale t (1 - t).
  const double meanSlope = 12.0 * p.curve->to() * p.scale;
  slope = 2.0 * nu_ * s * p.scale * valueSlope +
          2.0 * sign_ * kappa_ * (x - mu_) * meanSlope * t * (1.0 - t);
  return nu_ * (s * s) + sign_ * kappa_ * ((x - mu_) * (x - mu_));
}

double SpreadProfile::crossing(const Segment& segment, double level) const {
  const SpreadPiece& p = spread_->pieces()[segment.piece];
  if (p.isLine()) {
    const double a = nu_ * p.c1 * p.c1 + sign_ * kappa_;
    const double b = 2.0 * nu_ * p.c0 * p.c1 - 2.0 * sign_ * kappa_ * mu_;
    const double c = nu_ * p.c0 * p.c0 + sign_ * kappa_ * mu_ * mu_ - level;
    double roots[2];
    int found = 0;
    if (a == 0.0) {
      if (b != 0.0) roots[found++] = -c / b;
    } else {
      const double discriminant = std::max(0.0, b * b - 4.0 * a * c);
      const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
      roots[found++] = q / a;
      if (q != 0.0) roots[found++] = c / q;
    }
    // The root inside the segment (a hair outside, by rounding, is clamped).
    const double slack = 1e-12 * (1.0 + std::fabs(segment.to));
    for (int i = 0; i < found; ++i) {
      if (roots[i] >= segment.from - slack && roots[i] <= segment.to + slack) {
        return std::clamp(roots[i], segment.from, segment.to);
      }
    }
    // Rounding left neither inside: bisection on E itself.
    double lo = std::isfinite(segment.from) ? segment.from : segment.to - 1e6;
    double hi = segment.to;
    const bool risingToHi = segment.atTo > segment.atFrom;
    for (int i = 0; i < 200 && hi - lo > 0.0; ++i) {
      const double middle = 0.5 * (lo + hi);
      if (middle == lo || middle == hi) break;
      (((*this)(middle) < level) == risingToHi ? lo : hi) = middle;
    }
    return 0.5 * (lo + hi);
  }
  // On the curve, in its own variable t: the samples inside the segment
  // (E monotone on it) narrow the bracket, by halving, to the step that holds
  // the crossing; the cubic through E and its slope at the step's ends places
  // the start; and Newton's method, kept within a bracket that shrinks with
  // every step (halving where a step would leave it), finds the crossing.
  const double atLo = segment.atFrom - level;
  const double atHi = segment.atTo - level;
  if (!((atLo <= 0.0 && atHi >= 0.0) || (atLo >= 0.0 && atHi <= 0.0))) {
    return std::fabs(atLo) < std::fabs(atHi) ? segment.from : segment.to;
  }
  if (atLo == 0.0) return segment.from;
  if (atHi == 0.0) return segment.to;
  const bool rising = atHi > 0.0;
  const Sample* const begin = samples_.data() + segment.first;
  const Sample* const end = samples_.data() + segment.last;
  const Sample* const past = std::partition_point(
      begin, end, [&](const Sample& s) { return (s.value - level > 0.0) != rising; });
  double lo = segment.tFrom;
  double fLo = atLo;
  double slopeLo = segment.slopeFrom;
  if (past != begin) {
    lo = past[-1].t;
    fLo = past[-1].value - level;
    slopeLo = past[-1].slope;
  }
  double hi = segment.tTo;
  double fHi = atHi;
  double slopeHi = segment.slopeTo;
  if (past != end) {
    hi = past->t;
    fHi = past->value - level;
    slopeHi = past->slope;
  }
  const SpreadPiece& piece = p;
  const auto excess = [&](double t, double& slope) { return onCurve(piece, t, slope) - level; };
  // The start: the cubic in the level through u = (t - lo) / (hi - lo) and
  // its slopes d u / d E at the step's ends, the inverse of E there; the
  // secant's where a slope is flat (an extreme of E at an end) or the cubic
  // leaves the step.
  const double width = hi - lo;
  const double w = fLo / (fLo - fHi);
  const double rise = fHi - fLo;
  const double dLo = slopeLo * width;
  const double dHi = slopeHi * width;
  double u = w;
  if (std::fabs(dLo) * 4.0 > std::fabs(rise) && std::fabs(dHi) * 4.0 > std::fabs(rise)) {
    const double m0 = rise / dLo;
    const double m1 = rise / dHi;
    const double cubic = w * w * (3.0 - 2.0 * w) + w * (1.0 - w) * ((1.0 - w) * m0 - w * m1);
    if (m0 > 0.0 && m1 > 0.0 && cubic > 0.0 && cubic < 1.0) u = cubic;
  }
  // E's curvature in t, for the error a step leaves: the larger at the
  // step's ends of the cubic's through E and its slopes there,
  // fLo + dLo u + c2 u^2 + c3 u^3.
  const double c2 = 3.0 * rise - 2.0 * dLo - dHi;
  const double c3 = dLo + dHi - 2.0 * rise;
  const double curvature =
      std::max(std::fabs(2.0 * c2), std::fabs(2.0 * c2 + 6.0 * c3)) / (width * width);
  double t = lo + width * u;
  if (!(t > lo && t < hi)) t = 0.5 * (lo + hi);
  double slope = 0.0;
  for (int i = 0; i < 80; ++i) {
    const double f = excess(t, slope);
    if (f == 0.0) break;
    ((f > 0.0) == rising ? hi : lo) = t;
    const double step = f / slope;
    // A step leaves an error of about half its square times the ratio of E's
    // curvature to its slope: when that is below 1e-12 in t, or the step
    // this small (the ratio grows like 1 / t towards an end of the curve,
    // where E is flat in t), take it, and done.
    if (std::fabs(step) <= 1e-8 * (t * (1.0 - t)) ||
        0.5 * step * step * curvature <= 1e-12 * std::fabs(slope)) {
      t = std::clamp(t - step, lo, hi);
      break;
    }
    t = t - step;
    if (!(t > lo && t < hi)) t = 0.5 * (lo + hi);
    if (hi - lo <= 1e-15) break;
  }
  return std::clamp(p.meanAt(t), segment.from, segment.to);
}

void SpreadProfile::where(double level, bool above, std::vector<Span>& spans) const {
  spans.clear();
  const auto add = [&](double from, double to) {
    if (!(to > from)) return;
    if (!spans.empty() && spans.back().to >= from) {
      spans.back().to = std::max(spans.back().to, to);
      return;
    }
    spans.push_back({from, to});
  };
  const auto inside = [&](double value) { return above ? value >= level : value <= level; };
  for (const Segment& s : segments_) {
    const bool atFrom = inside(s.atFrom);
    const bool atTo = inside(s.atTo);
    if (atFrom && atTo) {
      add(s.from, s.to);
    } else if (atFrom || atTo) {
      const double x = crossing(s, level);
      if (atFrom) {
        add(s.from, x);
      } else {
        add(x, s.to);
      }
    }
  }
}

void SpreadProfile::atLeast(double level, std::vector<Span>& spans) const {
  where(level, true, spans);
}

void SpreadProfile::atMost(double level, std::vector<Span>& spans) const {
  where(level, false, spans);
}

}  // namespace yieldsim::exact
