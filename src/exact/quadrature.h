// Integration of a function over a range cut into pieces at the points where
// it is not smooth (a kink, a step, the edge of a region), each piece by
// Boost's 15-point Gauss-Kronrod rule, halved where its error estimate asks.
// A rule that ignores such points converges slowly; cut there, every piece is
// smooth and few nodes suffice.
//
// The error asked for is absolute: the integrands are probabilities times
// densities, and a piece that holds almost no mass needs no relative accuracy.
//
// Each piece is mapped onto 0..1 by x = a + (b - a) t^2 (3 - 2t)
// (docs/exact_oc.md, eq. (25)), which crowds the nodes at both ends: at the
// edge of a region an integrand often starts like a power of the distance (a
// chi-square distribution function with one degree of freedom, like its
// square root), and in t that is smooth.
//
// Everything here is a pure function of its arguments (Boost's node tables
// are function-local statics, initialised once under the language's
// guarantee): safe to call from several threads at once, provided the
// integrand is.
#pragma once

#include <algorithm>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace yieldsim::exact {

// How one integral is taken: the error asked of it, the halvings allowed in
// each piece, and a scale on the widest piece that its caller allows.
struct QuadratureRule {
  double tolerance = 1e-9;  // absolute error asked of the whole integral
  unsigned maxDepth = 1;    // halvings allowed in each piece
  double widthScale = 2.0;  // scales the widest piece that the caller allows
};

// One level of the engine's nested integrals: the halvings allowed in each
// piece and the scale of the widest piece that its caller allows.
struct Level {
  unsigned depth;
  double widthScale;
};

// The levels of the engine's nested integrals and the tolerance they share.
// The innermost, evaluated most often, afford fewer halvings than the outer
// ones. Each caller allows pieces of so many deviations of the variable's
// law; the widest piece is that times the level's widthScale, as given
// below for the full levels (the coarse ones take 4 everywhere).
struct QuadratureLevels {
  double tolerance = 1e-9;  // absolute error asked of each figure's integral
  // Two stages, over the stage-1 mean: 1.5 deviations allowed, so pieces of
  // 3 deviations of the mean.
  Level outer{1, 2.0};
  // Over the new mean (two stages with one observation at stage 1): 2.5
  // deviations allowed, pieces of 5.
  Level inner{1, 2.0};
  // Two stages: the integral over the root of the sum of squares, evaluated
  // at every node of the outer one, holds its accuracy in pieces of 1 in r
  // (where the chi density's deviation is about 0.7) without halving.
  Level twoStageRoot{0, 1.0};
  // Three stages: the outer integral over the stage-2 mean, cut at the kinks
  // that show in it, is taken in narrower pieces (2.25 deviations) without
  // halving, which holds FULL_ACCURACY_THREE_STAGES but not always the
  // tighter FULL_ACCURACY (on two of 200 random plans it is 6e-8 and 8.5e-8
  // off, within 1e-9 when halved twice); the middle one over r2 (pieces of
  // 2) is not halved;
  // the stage-3 factor's integral over the new mean (a normal density times
  // a chi-square distribution function, cut at its kinks) is taken in wider
  // pieces (7.5 deviations).
  Level threeStageOuter{0, 1.5};
  Level threeStageMiddle{0, 2.0};
  Level threeStageInner{1, 3.0};
  // The stage-1 factor of three stages (an integral over an angle, smooth
  // between its cuts and evaluated at every node of the middle level) holds
  // its accuracy in narrower pieces (3.75 deviations of the angle) without
  // halving.
  Level factor{0, 1.5};
  // Whether the three-stage outer integral is also cut where the stage-1
  // factor's tangent kinks enter (they matter at the full levels' accuracy,
  // not at the coarse ones').
  bool threeStageTangentCuts = true;
  // A one-dimensional integral (stage 1 over its mean) is cheap enough to be
  // held tighter, to a tenth of the tolerance, in pieces of 9 deviations.
  Level single{1, 6.0};

  // The rule of the integral at `level`.
  QuadratureRule at(Level level) const { return {tolerance, level.depth, level.widthScale}; }
};

// The levels of OcPrecision::Full.
inline QuadratureLevels fullLevels() {
  return {};
}

// The levels of OcPrecision::Coarse, for ranking candidates whose best is
// then computed again at full precision: no halving, wider pieces (4 times
// what each caller allows, 10 deviations at the inner levels), no tangent
// cuts. Two to five times less work (the benchmark's plans).
inline QuadratureLevels coarseLevels() {
  QuadratureLevels levels;
  levels.tolerance = 1e-6;
  for (Level* level :
       {&levels.outer, &levels.inner, &levels.twoStageRoot, &levels.threeStageOuter,
        &levels.threeStageMiddle, &levels.threeStageInner, &levels.factor, &levels.single}) {
    *level = {0, 4.0};
  }
  levels.threeStageTangentCuts = false;
  return levels;
}

namespace detail {

// Boost's 15-point Kronrod rule on a..b alone, for a piece that is not to be
// halved: its sum taken as Boost takes it (the nodes of the embedded Gauss
// rule first), without the error estimate that Boost's integrate adds.
template <class F>
double kronrodSum(const F& f, double a, double b) {
  using Rule = boost::math::quadrature::gauss_kronrod<double, 15>;
  const auto& abscissa = Rule::abscissa();
  const auto& weights = Rule::weights();
  const double mean = (b + a) / 2;
  const double scale = (b - a) / 2;
  const auto at = [&](double x) { return f(scale * x + mean); };
  double sum = at(0.0) * weights[0];
  for (std::size_t i = 2; i < abscissa.size(); i += 2) {
    sum += (at(abscissa[i]) + at(-abscissa[i])) * weights[i];
  }
  for (std::size_t i = 1; i < abscissa.size(); i += 2) {
    sum += (at(abscissa[i]) + at(-abscissa[i])) * weights[i];
  }
  return scale * sum;
}

template <class F>
double adaptiveKronrod(const F& f, double a, double b, double tolerance, unsigned depth) {
  if (depth == 0) return kronrodSum(f, a, b);
  double difference = 0.0;
  const double estimate =
      boost::math::quadrature::gauss_kronrod<double, 15>::integrate(f, a, b, 0, 0.0, &difference);
  // The difference from the embedded Gauss rule is the error of that rule,
  // far above the Kronrod rule's own on a smooth integrand; the usual
  // correction (200 d)^1.5 estimates the latter once d is small.
  const double scaled = 200.0 * difference;
  const double error = std::min(difference, scaled * std::sqrt(scaled));
  if (!(error > tolerance)) return estimate;
  const double middle = 0.5 * (a + b);
  return adaptiveKronrod(f, a, middle, 0.5 * tolerance, depth - 1) +
         adaptiveKronrod(f, middle, b, 0.5 * tolerance, depth - 1);
}

// Calls piece(a, b, count) for each piece of low..high, cut at every point of
// `cuts` strictly inside and further into pieces no wider than `widest`;
// count is the number of pieces in all. Cuts are sorted in place.
template <class Piece>
void forEachPiece(double low, double high, std::vector<double>& cuts, double widest,
                  const Piece& piece) {
  cuts.erase(
      std::remove_if(cuts.begin(), cuts.end(), [&](double c) { return !(c > low && c < high); }),
      cuts.end());
  cuts.push_back(low);
  cuts.push_back(high);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  const auto partsOf = [&](std::size_t i) {
    return std::max(1, static_cast<int>(std::ceil((cuts[i + 1] - cuts[i]) / widest)));
  };
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) count += partsOf(i);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = cuts[i];
    const double b = cuts[i + 1];
    const int parts = partsOf(i);
    const double step = (b - a) / parts;
    for (int j = 0; j < parts; ++j) {
      piece(a + j * step, j + 1 == parts ? b : a + (j + 1) * step, count);
    }
  }
}

}  // namespace detail

// The integral of f over [low, high], cut at every point of `cuts` that lies
// strictly inside, and further into pieces no wider than `widest` times
// rule.widthScale; each piece is asked its share of rule.tolerance. Returns
// 0 for an empty range.
template <class F>
double integratePieces(const F& f, double low, double high, std::vector<double> cuts, double widest,
                       const QuadratureRule& rule) {
  if (!(high > low)) return 0.0;
  double sum = 0.0;
  detail::forEachPiece(
      low, high, cuts, widest * rule.widthScale, [&](double a, double b, std::size_t count) {
        const double width = b - a;
        const auto mapped = [&](double t) {
          return f(a + width * (t * t * (3.0 - 2.0 * t))) * (6.0 * width) * (t * (1.0 - t));
        };
        const double share = rule.tolerance / static_cast<double>(count);
        sum += detail::adaptiveKronrod(mapped, 0.0, 1.0, share, rule.maxDepth);
      });
  return sum;
}

}  // namespace yieldsim::exact
