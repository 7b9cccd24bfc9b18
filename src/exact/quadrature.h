// Integration of a function over a range cut into pieces at the points where
// it is not smooth (a kink, a step, the edge of a region), each piece by
// Boost's 15-point Gauss-Kronrod rule, halved where its error estimate asks.
// A rule that ignores such points converges slowly; cut there, every piece is
// smooth and few nodes suffice.
//
// The error asked for is absolute: the integrands are probabilities times
// densities, and a piece that holds almost no mass needs no relative accuracy.
#pragma once

#include <algorithm>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <cmath>
#include <vector>

namespace yieldsim::exact {

struct QuadratureRule {
  double tolerance = 1e-11;  // absolute error asked of the whole integral
  unsigned maxDepth = 10;    // halvings allowed in each piece
};

namespace detail {

template <class F>
double adaptiveKronrod(const F& f, double a, double b, double tolerance, unsigned depth) {
  double error = 0.0;
  const double estimate =
      boost::math::quadrature::gauss_kronrod<double, 15>::integrate(f, a, b, 0, 0.0, &error);
  if (depth == 0 || !(error > tolerance)) return estimate;
  const double middle = 0.5 * (a + b);
  return adaptiveKronrod(f, a, middle, 0.5 * tolerance, depth - 1) +
         adaptiveKronrod(f, middle, b, 0.5 * tolerance, depth - 1);
}

}  // namespace detail

// The integral of f over [low, high], cut at every point of `cuts` that lies
// strictly inside, and further into pieces no wider than `widest`. Returns 0
// for an empty range.
template <class F>
double integratePieces(const F& f, double low, double high, std::vector<double> cuts,
                       double widest, const QuadratureRule& rule = {}) {
  if (!(high > low)) return 0.0;
  cuts.erase(std::remove_if(cuts.begin(), cuts.end(),
                            [&](double c) { return !(c > low && c < high); }),
             cuts.end());
  cuts.push_back(low);
  cuts.push_back(high);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<std::pair<double, double>> pieces;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = cuts[i];
    const double b = cuts[i + 1];
    const int parts = std::max(1, static_cast<int>(std::ceil((b - a) / widest)));
    const double step = (b - a) / parts;
    for (int j = 0; j < parts; ++j) {
      pieces.emplace_back(a + j * step, j + 1 == parts ? b : a + (j + 1) * step);
    }
  }
  const double share = rule.tolerance / static_cast<double>(pieces.size());
  double sum = 0.0;
  for (const auto& [a, b] : pieces) sum += detail::adaptiveKronrod(f, a, b, share, rule.maxDepth);
  return sum;
}

}  // namespace yieldsim::exact
