#include "plot/exact_oc.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace yieldsim::plot {
namespace {

constexpr double SQRT_HALF = 0.70710678118654752440;

// The absolute error budget of one integral: four orders below the 1e-6 the
// curve is held to, and in practice it lands near 1e-12.
constexpr double TOLERANCE = 1e-10;

// The density of the sample standard deviation s of n = nu + 1 standard normal
// observations: nu*s^2 is chi-square with nu degrees of freedom.
class SdDensity {
 public:
  explicit SdDensity(int nu)
      : nu_(nu), logScale_(std::log(2.0) + 0.5 * nu * std::log(0.5 * nu) - std::lgamma(0.5 * nu)) {}

  double operator()(double s) const {
    if (s <= 0.0) return nu_ == 1 ? std::exp(logScale_) : 0.0;
    return std::exp(logScale_ + (nu_ - 1) * std::log(s) - 0.5 * nu_ * s * s);
  }

  // An interval outside which the density carries no mass that matters: its
  // spread is about 1/sqrt(2 nu) around 1, and twelve spreads on either side
  // leave far less than TOLERANCE (the chi-square tails are lighter than the
  // normal ones on the left and no heavier than e^(-s^2/2) on the right).
  double lowest() const { return std::max(0.0, 1.0 - 12.0 / std::sqrt(2.0 * nu_)); }
  double highest() const { return 1.0 + 12.0 / std::sqrt(2.0 * nu_); }

 private:
  int nu_;
  double logScale_;
};

using Integrand = std::function<double(double)>;

double adaptiveSimpson(const Integrand& f, double a, double fa, double m, double fm, double b,
                       double fb, double whole, double tolerance, int depth) {
  const double left = 0.5 * (a + m);
  const double right = 0.5 * (m + b);
  const double fLeft = f(left);
  const double fRight = f(right);
  const double leftArea = (m - a) / 6.0 * (fa + 4.0 * fLeft + fm);
  const double rightArea = (b - m) / 6.0 * (fm + 4.0 * fRight + fb);
  const double delta = leftArea + rightArea - whole;
  if (depth <= 0 || std::fabs(delta) <= 15.0 * tolerance) {
    return leftArea + rightArea + delta / 15.0;
  }
  return adaptiveSimpson(f, a, fa, left, fLeft, m, fm, leftArea, 0.5 * tolerance, depth - 1) +
         adaptiveSimpson(f, m, fm, right, fRight, b, fb, rightArea, 0.5 * tolerance, depth - 1);
}

// Integrates f over [a, b]. The range is first cut into even panels so that a
// narrow peak cannot slip between the first few samples of the adaptive rule.
double integrate(const Integrand& f, double a, double b) {
  if (!(b > a)) return 0.0;
  constexpr int PANELS = 32;
  const double width = (b - a) / PANELS;
  double sum = 0.0;
  for (int i = 0; i < PANELS; ++i) {
    const double lo = a + i * width;
    const double hi = i + 1 == PANELS ? b : a + (i + 1) * width;
    const double mid = 0.5 * (lo + hi);
    const double fLo = f(lo);
    const double fMid = f(mid);
    const double fHi = f(hi);
    const double whole = (hi - lo) / 6.0 * (fLo + 4.0 * fMid + fHi);
    sum += adaptiveSimpson(f, lo, fLo, mid, fMid, hi, fHi, whole, TOLERANCE / PANELS, 40);
  }
  return sum;
}

}  // namespace

double standardNormalCdf(double x) {
  return 0.5 * std::erfc(-x * SQRT_HALF);
}

double oneSidedRate(double z) {
  return 0.5 * std::erfc(z * SQRT_HALF);
}

double twoSidedRate(double z) {
  return std::erfc(z * SQRT_HALF);
}

double exactCenteringAcceptance(int n, double upperK, double z) {
  if (n <= 1) return standardNormalCdf(z);
  const SdDensity density(n - 1);
  const double rootN = std::sqrt(static_cast<double>(n));
  // Given s, the mean must lie at or below z - upperK*s; the mean has
  // standard deviation 1/sqrt(n).
  const Integrand integrand = [&](double s) {
    return standardNormalCdf(rootN * (z - upperK * s)) * density(s);
  };
  double highest = density.highest();
  // Beyond nine standard deviations of the mean past the limit, nothing is
  // accepted any more.
  if (upperK > 0.0) highest = std::min(highest, (z + 9.0 / rootN) / upperK);
  return std::clamp(integrate(integrand, density.lowest(), highest), 0.0, 1.0);
}

double exactVarianceAcceptance(int n, double lowerK, double upperK, double z) {
  if (n <= 1) return std::max(0.0, 2.0 * standardNormalCdf(z) - 1.0);
  const SdDensity density(n - 1);
  const double rootN = std::sqrt(static_cast<double>(n));
  // Given s, the mean must lie in [-z + lowerK*s, z - upperK*s], which is
  // empty once s exceeds 2z / (lowerK + upperK). Cutting the range there
  // keeps the integrand smooth on it.
  const double widest = 2.0 * z / (lowerK + upperK);
  const Integrand integrand = [&](double s) {
    const double inside =
        standardNormalCdf(rootN * (z - upperK * s)) - standardNormalCdf(rootN * (lowerK * s - z));
    return std::max(0.0, inside) * density(s);
  };
  const double highest = std::min(density.highest(), widest);
  return std::clamp(integrate(integrand, density.lowest(), highest), 0.0, 1.0);
}

}  // namespace yieldsim::plot
