#include "exact/m_method_boundary.h"

#include <algorithm>
#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/chebyshev.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <cstdint>

#include "exact/fraction_estimate.h"

namespace yieldsim::exact {
namespace {

// A piece is halved until its series' last coefficients fall below this
// share of the curve's largest value, or it is this narrow in t.
constexpr double TAIL = 1e-14;
constexpr double NARROWEST = 1.0 / 4096.0;

// The Hermite table's steps over 0..1/2 in t: as narrow as the narrowest
// piece.
constexpr int TABLE_STEPS = 2048;

// The cells of a quintic Hermite table from its nodes' values, slopes and
// curvatures, `step` apart: each cell's quintic in u = (x - x_i) / step. With
// the slopes and half the curvatures scaled to u, d = y' step and
// a = y'' step^2 / 2, it is y0 + d0 u + a0 u^2 + c3 u^3 + c4 u^4 + c5 u^5,
// the last three matching the far end's value, slope and curvature.
std::vector<std::array<double, 6>> quinticCells(const std::vector<std::array<double, 3>>& nodes,
                                                double step) {
  std::vector<std::array<double, 6>> cells(nodes.size() - 1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const double y0 = nodes[i][0];
    const double d0 = nodes[i][1] * step;
    const double a0 = nodes[i][2] * (0.5 * step * step);
    const double y1 = nodes[i + 1][0];
    const double d1 = nodes[i + 1][1] * step;
    const double a1 = nodes[i + 1][2] * (0.5 * step * step);
    const double value = y1 - y0 - d0 - a0;
    const double slope = d1 - d0 - 2.0 * a0;
    const double curvature = a1 - a0;
    cells[i] = {y0,
                d0,
                a0,
                10.0 * value - 4.0 * slope + curvature,
                -15.0 * value + 7.0 * slope - 2.0 * curvature,
                6.0 * value - 3.0 * slope + curvature};
  }
  return cells;
}

}  // namespace

double exactSumSpread(int count, double m, double mean) {
  const double toUpper = 1.0 - mean;
  const double toLower = mean + 1.0;
  const double nearer = std::min(toUpper, toLower);
  const auto excess = [&](double s) {
    return estimatedFraction(toUpper / s, count, Sigma::Unknown) +
           estimatedFraction(toLower / s, count, Sigma::Unknown) - m;
  };
  // Below nearer / reach both estimates are 0; at nearer / k the nearer
  // one alone is m.
  const double reach = (count - 1) / std::sqrt(static_cast<double>(count));
  const double low = nearer / reach;
  const double high = nearer / kForM(m, count, Sigma::Unknown).value;
  const double atHigh = excess(high);
  if (!(atHigh > 0.0)) return high;
  std::uintmax_t iterations = 200;
  const auto bracket = boost::math::tools::toms748_solve(
      excess, low, high, -m, atHigh, boost::math::tools::eps_tolerance<double>(52), iterations);
  return 0.5 * (bracket.first + bracket.second);
}

SumBoundaryCurve::SumBoundaryCurve(int count, double m) : count_(count), m_(m) {
  k_ = kForM(m, count, Sigma::Unknown).value;
  const double reach = (count - 1) / std::sqrt(static_cast<double>(count));
  to_ = (reach - k_) / (reach + k_);
  // The largest value is the curve's at its ends or its middle (concave from
  // four observations, a dip for three).
  const double largest = std::max((1.0 - to_) / k_, exactSumSpread(count, m, 0.0));
  constexpr std::size_t INTERVALS = TERMS - 1;
  const double pi = boost::math::constants::pi<double>();
  // A piece's series from its Chebyshev-Lobatto nodes x_j = cos(pi j / N):
  // c_k = (2/N) sum'' f_j cos(pi j k / N), the ends of the sum halved, and
  // the last coefficient halved for Boost's sum c_0/2 + sum c_k T_k.
  const auto build = [&](double from, double to, Piece& piece) {
    std::array<double, TERMS> values;
    for (std::size_t j = 0; j < TERMS; ++j) {
      const double t = 0.5 * (from + to) + 0.5 * (to - from) * std::cos(pi * j / INTERVALS);
      // The curve ends on a line, where it starts.
      values[j] = t <= 0.0 ? (1.0 - to_) / k_ : exactSumSpread(count, m, meanAt(t));
    }
    piece.from = from;
    piece.to = to;
    for (std::size_t k = 0; k < TERMS; ++k) {
      double sum = 0.0;
      for (std::size_t j = 0; j < TERMS; ++j) {
        const double weight = (j == 0 || j == INTERVALS) ? 0.5 : 1.0;
        sum += weight * values[j] * std::cos(pi * ((j * k) % (2 * INTERVALS)) / INTERVALS);
      }
      piece.value[k] = 2.0 * sum / INTERVALS;
    }
    piece.value[INTERVALS] *= 0.5;
    // The derivative's: c'_{k-1} = c'_{k+1} + 2k c_k.
    piece.slope.fill(0.0);
    for (std::size_t k = INTERVALS; k >= 1; --k) {
      piece.slope[k - 1] = (k + 1 < TERMS ? piece.slope[k + 1] : 0.0) + 2.0 * k * piece.value[k];
    }
    return std::max({std::fabs(piece.value[INTERVALS]), std::fabs(piece.value[INTERVALS - 1]),
                     std::fabs(piece.value[INTERVALS - 2])}) <= TAIL * largest;
  };
  // Depth first, so that the pieces come out in order of t.
  const auto cover = [&](const auto& self, double from, double to) -> void {
    Piece piece;
    if (build(from, to, piece) || to - from <= NARROWEST) {
      pieces_.push_back(piece);
      return;
    }
    const double middle = 0.5 * (from + to);
    self(self, from, middle);
    self(self, middle, to);
  };
  cover(cover, 0.0, 0.5);
  // The curve's value, slope and curvature in t, from the series.
  const auto series = [&](double t) -> std::array<double, 3> {
    const Piece& p = pieceAt(t);
    const double x = (2.0 * t - p.from - p.to) / (p.to - p.from);
    const double scale = 2.0 / (p.to - p.from);
    std::array<double, TERMS> curvature{};
    for (std::size_t k = TERMS - 1; k >= 1; --k) {
      curvature[k - 1] = (k + 1 < TERMS ? curvature[k + 1] : 0.0) + 2.0 * k * p.slope[k];
    }
    return {boost::math::chebyshev_clenshaw_recurrence(p.value.data(), TERMS, x),
            scale * boost::math::chebyshev_clenshaw_recurrence(p.slope.data(), TERMS, x),
            scale * scale * boost::math::chebyshev_clenshaw_recurrence(curvature.data(), TERMS, x)};
  };
  const double step = 0.5 / TABLE_STEPS;
  std::vector<std::array<double, 3>> nodes(TABLE_STEPS + 1);
  for (int i = 0; i <= TABLE_STEPS; ++i) nodes[i] = series(i == TABLE_STEPS ? 0.5 : i * step);
  cells_ = quinticCells(nodes, step);
  cellsPerT_ = TABLE_STEPS / 0.5;
  // The table in w: at w, t(w) and by the chain rule, with w^2 = t^2 (3 - 2t),
  // dt/dw = w / (3 t (1 - t)) and d2t/dw2 = (1 - 3 (1 - 2t) t' t') / (3 t (1 - t))
  // (at w = 0 their limits 1/sqrt(3) and 2/9).
  const double widest = std::sqrt(0.5);
  const double stepW = widest / TABLE_STEPS;
  for (int i = 0; i <= TABLE_STEPS; ++i) {
    const double w = i == TABLE_STEPS ? widest : i * stepW;
    const double t = i == TABLE_STEPS ? 0.5 : 0.5 - std::sin(std::asin(1.0 - 2.0 * w * w) / 3.0);
    double dt = 1.0 / std::sqrt(3.0);
    double d2t = 2.0 / 9.0;
    if (i > 0) {
      const double q = 3.0 * t * (1.0 - t);
      dt = w / q;
      d2t = (1.0 - 3.0 * (1.0 - 2.0 * t) * dt * dt) / q;
    }
    const std::array<double, 3> v = series(t);
    nodes[i] = {v[0], v[1] * dt, v[2] * dt * dt + v[1] * d2t};
  }
  meanCells_ = quinticCells(nodes, stepW);
  cellsPerW_ = TABLE_STEPS / widest;
}

const SumBoundaryCurve::Piece& SumBoundaryCurve::pieceAt(double t) const {
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), t,
                                      [](double u, const Piece& p) { return u < p.to; });
  return after == pieces_.end() ? pieces_.back() : *after;
}

double SumBoundaryCurve::tAt(double mean) const {
  const double y = std::clamp((mean + to_) / (2.0 * to_), 0.0, 1.0);
  return 0.5 - std::sin(std::asin(1.0 - 2.0 * y) / 3.0);
}

double SumBoundaryCurve::valueAt(double t) const {
  double u = 0.0;
  const std::array<double, 6>& c = cellAt(t <= 0.5 ? t : 1.0 - t, u);
  return SumBoundaryCurve::quinticAt(c, u);
}

double SumBoundaryCurve::slopeAt(double t) const {
  double u = 0.0;
  const std::array<double, 6>& c = cellAt(t <= 0.5 ? t : 1.0 - t, u);
  const double slope =
      cellsPerT_ * (c[1] + u * (2.0 * c[2] + u * (3.0 * c[3] + u * (4.0 * c[4] + u * 5.0 * c[5]))));
  return t <= 0.5 ? slope : -slope;
}

double SumBoundaryCurve::value(double mean) const {
  // The share of the way from the nearer end, each measured from its own.
  const double y = std::clamp(std::min(mean + to_, to_ - mean) / (2.0 * to_), 0.0, 0.5);
  const double place = std::sqrt(y) * cellsPerW_;
  const std::size_t i = std::min(static_cast<std::size_t>(place), meanCells_.size() - 1);
  return SumBoundaryCurve::quinticAt(meanCells_[i], place - static_cast<double>(i));
}

}  // namespace yieldsim::exact
