// The boundary of what a stage of the M-method's sum form accepts, with s,
// between its two straight parts: for limits -1 and 1 (any other pair is the
// same figure moved and scaled, since the rule depends on (mean - limit)/s
// alone), N >= 3 observations and the largest sum M.
//
// At mean m in (-1, 1) the stage accepts s up to the spread, the largest s
// with p_L + p_U <= M (fraction_estimate.h), and both estimates grow with s
// there. Near a limit the estimate beyond the other one is 0 at the spread:
// the spread is the line (1 - m)/k, or (m + 1)/k, k = kForM(M, N), as for
// one limit. In between, on from()..to(), both are positive and the spread
// is a curve through the points where the lines stop: from() = -to(),
// to() = (c - k)/(c + k), c = (N - 1)/sqrt(N). It joins the lines at a
// corner, and where an estimate leaves 0 it starts like a power N/2 - 1 of
// the distance; for N = 3 it dips between its ends (the region is not
// convex there), for N >= 4 it is concave.
//
// The curve is held in its own variable t on 0..1, with the mean
// m(t) = from + (to - from)(3t^2 - 2t^3): the map crowds the nodes at both
// ends, where the estimate's power of the distance becomes a power of t^2,
// and makes the curve smooth in t. It is even about t = 1/2, and its half is
// held as Chebyshev series of 17 terms on pieces of t, each halved until its
// last coefficients fall below 1e-14 of the curve's largest value; each
// node is the exact spread, a root of p_L + p_U = M in s. From them a
// quintic Hermite table in t (values, slopes and curvatures at 2,049 evenly
// spaced nodes) answers each call in a few operations, as the inner
// integrals ask it hundreds of thousands of times.
//
// A curve is a value, read-only once built: one may serve several threads.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace yieldsim::exact {

class SumBoundaryCurve {
 public:
  // REQUIRES: count >= 3, 0 < m < 0.5.
  SumBoundaryCurve(int count, double m);

  int count() const { return count_; }
  double m() const { return m_; }
  // The k of the straight parts, kForM(m, count) with s.
  double k() const { return k_; }
  // The means at which the curve meets the lines: -to() and to().
  double from() const { return -to_; }
  double to() const { return to_; }

  // The spread at mean, for mean in from()..to().
  double value(double mean) const;

  // The curve in its own variable t in 0..1.
  double meanAt(double t) const { return -to_ + 2.0 * to_ * (t * t * (3.0 - 2.0 * t)); }
  double tAt(double mean) const;
  double valueAt(double t) const;
  double slopeAt(double t) const;  // d value / dt
  // Both at once, for Newton's method (inline: the engine's innermost call).
  void valueAndSlopeAt(double t, double& value, double& slope) const {
    const bool near = t <= 0.5;
    double u = 0.0;
    const std::array<double, 6>& c = cellAt(near ? t : 1.0 - t, u);
    value = quinticAt(c, u);
    const double d =
        cellsPerT_ *
        (c[1] + u * (2.0 * c[2] + u * (3.0 * c[3] + u * (4.0 * c[4] + u * 5.0 * c[5]))));
    slope = near ? d : -d;
  }

  // The number of Chebyshev coefficients held, over all pieces.
  std::size_t terms() const { return pieces_.size() * TERMS; }

  // The terms of each piece's series.
  static constexpr std::size_t TERMS = 17;

 private:
  // The quintic Hermite table's cells over 0..1/2 in t, each as its
  // polynomial in the cell's own variable u in 0..1 (coefficients of u^0 to
  // u^5), so that a value and its slope take one Horner sum each.
  std::vector<std::array<double, 6>> cells_;
  double cellsPerT_ = 0.0;
  // The cell holding t in 0..1/2 and t's place u in it (t >= 0: the
  // conversion is the floor).
  const std::array<double, 6>& cellAt(double t, double& u) const {
    const double place = t * cellsPerT_;
    const std::size_t i = std::min(static_cast<std::size_t>(place), cells_.size() - 1);
    u = place - static_cast<double>(i);
    return cells_[i];
  }
  // A cell's quintic at u.
  static double quinticAt(const std::array<double, 6>& c, double u) {
    return c[0] + u * (c[1] + u * (c[2] + u * (c[3] + u * (c[4] + u * c[5]))));
  }
  // The same curve as a function of the mean, for value(): in w, the root of
  // the mean's share y = (mean - from) / (to - from) of the way from its
  // nearer end (y <= 1/2), in which it is as smooth as in t (t^2 (3 - 2t) =
  // y, so that t is an analytic function of w = sqrt(y) there) and which
  // costs a root in place of the arcsine and sine of tAt.
  std::vector<std::array<double, 6>> meanCells_;
  double cellsPerW_ = 0.0;

  struct Piece {
    double from;  // the piece's t, within 0..1/2
    double to;
    std::array<double, TERMS> value;  // series in x = (2t - from - to) / (to - from)
    std::array<double, TERMS> slope;  // of d value / dx
  };
  const Piece& pieceAt(double t) const;

  int count_;
  double m_;
  double k_;
  double to_;
  std::vector<Piece> pieces_;  // in order of t, covering 0..1/2
};

// The exact spread of the sum form at `mean` in (-1, 1) for limits -1 and 1,
// by root finding on the estimates themselves: the largest s with
// p_L + p_U <= m. For the tests and the curve's nodes. REQUIRES: count >= 3,
// 0 < m < 0.5.
double exactSumSpread(int count, double m, double mean);

}  // namespace yieldsim::exact
