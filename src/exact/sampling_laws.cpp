#include "exact/sampling_laws.h"

#include <algorithm>
#include <boost/math/interpolators/cubic_hermite.hpp>
#include <boost/math/interpolators/quintic_hermite.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <vector>

namespace yieldsim::exact {
namespace {

namespace bm = boost::math;

// Errors come back as NaN (and are caught by the range checks of the entry
// points); internal promotion to long double buys nothing at these accuracies.
using Policy = bm::policies::policy<bm::policies::domain_error<bm::policies::errno_on_error>,
                                    bm::policies::pole_error<bm::policies::errno_on_error>,
                                    bm::policies::overflow_error<bm::policies::errno_on_error>,
                                    bm::policies::evaluation_error<bm::policies::errno_on_error>,
                                    bm::policies::promote_double<false>>;

constexpr double SQRT_HALF = 0.70710678118654752440;
constexpr double INV_SQRT_2PI = 0.39894228040143267794;

// Beyond this many standard deviations a normal tail holds less than 1e-12,
// three orders below the tolerance asked of any figure's integrals.
constexpr double TAIL = 7.04;
constexpr double TAIL_MASS = 1e-12;

}  // namespace

// The C library's erfc (within an ulp or so): Boost's takes exp(-x^2) apart
// in two exponentials for the last bits, twice the cost for the integrals
// that ask it at every node.
double normalCdf(double x) {
  return 0.5 * std::erfc(-x * SQRT_HALF);
}

double normalQuantile(double u) {
  return -bm::erfc_inv(2.0 * u, Policy()) / SQRT_HALF;
}

double meanDensity(double m, int n) {
  const double root = std::sqrt(static_cast<double>(n));
  const double x = root * m;
  return root * INV_SQRT_2PI * std::exp(-0.5 * x * x);
}

ChiDensity::ChiDensity(int nu)
    : nu_(nu), logNorm_((0.5 * nu - 1.0) * std::log(2.0) + bm::lgamma(0.5 * nu, Policy())) {}

double ChiDensity::operator()(double r) const {
  if (r <= 0.0) return nu_ == 1 ? 2.0 * INV_SQRT_2PI : 0.0;
  return std::exp((nu_ - 1) * std::log(r) - 0.5 * r * r - logNorm_);
}

double chiDensity(double r, int nu) {
  return ChiDensity(nu)(r);
}

double chiSquareCdf(int nu, double x) {
  if (nu == 0) return x >= 0.0 ? 1.0 : 0.0;
  if (!(x > 0.0)) return 0.0;
  return bm::gamma_p(0.5 * nu, 0.5 * x, Policy());
}

double betaFunction(double a, double b) {
  return bm::beta(a, b, Policy());
}

double betaUpperTail(double a, double b, double x) {
  if (!(x > 0.0)) return 1.0;
  if (x >= 1.0) return 0.0;
  return bm::ibetac(a, b, x, Policy());
}

double projectionReach(double b) {
  const double square = bm::ibetac_inv(0.5, b, TAIL_MASS, Policy());
  return square > 0.0 && square < 1.0 ? std::sqrt(square) : 1.0;
}

// Boost's cardinal interpolants, held directly and evaluated unchecked: the
// public classes check the range of every argument (with a division) and
// throw outside it, and the callers below have already kept each argument
// inside. One more node beyond the last, a copy of it, keeps an argument a
// rounding below the end, whose cell index may round up to the last node,
// within the table.
void padOneNode(std::vector<double>& values) {
  values.push_back(values.back());
}

struct BetaUpperTailTable::Interpolant {
  boost::math::interpolators::detail::cardinal_quintic_hermite_detail<std::vector<double>> spline;
};

namespace {

constexpr int TAIL_TABLE_STEPS = 512;
constexpr double QUARTER_TURN = 1.57079632679489661923;

// sin^p phi cos^q phi for whole p, q >= 0 (0^0 = 1).
double sinCosPower(double sine, double cosine, int p, int q) {
  return std::pow(sine, p) * std::pow(cosine, q);
}

}  // namespace

BetaUpperTailTable::BetaUpperTailTable(double a, double b) {
  const double step = QUARTER_TURN / TAIL_TABLE_STEPS;
  const double scale = -2.0 / betaFunction(a, b);
  // With a, b whole or half: the slope in phi is a product of whole powers.
  const int p = static_cast<int>(std::lround(2.0 * a - 1.0));
  const int q = static_cast<int>(std::lround(2.0 * b - 1.0));
  std::vector<double> value(TAIL_TABLE_STEPS + 1);
  std::vector<double> slope(TAIL_TABLE_STEPS + 1);
  std::vector<double> curvature(TAIL_TABLE_STEPS + 1);
  for (int i = 0; i <= TAIL_TABLE_STEPS; ++i) {
    const double phi = i == TAIL_TABLE_STEPS ? QUARTER_TURN : i * step;
    const double sine = std::sin(phi);
    const double cosine = i == TAIL_TABLE_STEPS ? 0.0 : std::cos(phi);
    value[i] = betaUpperTail(a, b, sine * sine);
    // d/dphi of P(B > sin^2 phi) = -2 sin^p cos^q / B(a, b), p = 2a - 1,
    // q = 2b - 1; and its derivative.
    slope[i] = scale * sinCosPower(sine, cosine, p, q);
    curvature[i] = scale * ((p > 0 ? p * sinCosPower(sine, cosine, p - 1, q + 1) : 0.0) -
                            (q > 0 ? q * sinCosPower(sine, cosine, p + 1, q - 1) : 0.0));
  }
  value[0] = 1.0;
  value[TAIL_TABLE_STEPS] = 0.0;
  for (auto* column : {&value, &slope, &curvature}) padOneNode(*column);
  interpolant_.reset(
      new Interpolant{{std::move(value), std::move(slope), std::move(curvature), 0.0, step}});
}

BetaUpperTailTable::~BetaUpperTailTable() = default;

double BetaUpperTailTable::operator()(double x) const {
  if (!(x > 0.0)) return 1.0;
  if (x >= 1.0) return 0.0;
  // 0 < x < 1: phi lies within 0..pi/2.
  return std::clamp(interpolant_->spline.unchecked_evaluation(std::asin(std::sqrt(x))), 0.0, 1.0);
}

struct ChiSquareCdfTable::Interpolant {
  boost::math::interpolators::detail::cardinal_cubic_hermite_detail<std::vector<double>> spline;
};

namespace {

constexpr int CHI_TABLE_STEPS = 2048;

}  // namespace

ChiSquareCdfTable::ChiSquareCdfTable(int nu) {
  const std::pair<double, double> range = chiRange(nu);
  low_ = range.first;
  high_ = range.second;
  const double step = (high_ - low_) / CHI_TABLE_STEPS;
  std::vector<double> value(CHI_TABLE_STEPS + 1);
  std::vector<double> slope(CHI_TABLE_STEPS + 1);
  for (int i = 0; i <= CHI_TABLE_STEPS; ++i) {
    const double t = i == CHI_TABLE_STEPS ? high_ : low_ + i * step;
    value[i] = chiSquareCdf(nu, t * t);
    slope[i] = chiDensity(t, nu);
  }
  padOneNode(value);
  padOneNode(slope);
  interpolant_.reset(new Interpolant{{std::move(value), std::move(slope), low_, step}});
}

ChiSquareCdfTable::~ChiSquareCdfTable() = default;

double ChiSquareCdfTable::operator()(double x) const {
  if (!(x > 0.0)) return 0.0;
  const double t = std::sqrt(x);
  if (t <= low_) return 0.0;
  if (t >= high_) return 1.0;
  return std::clamp(interpolant_->spline.unchecked_evaluation(t), 0.0, 1.0);
}

std::pair<double, double> meanRange(int n) {
  const double width = TAIL / std::sqrt(static_cast<double>(n));
  return {-width, width};
}

std::pair<double, double> chiRange(int nu) {
  // The quantiles of X at TAIL_MASS on either side; X <= nu + 2 sqrt(28 nu) +
  // 56 (Laurent-Massart) bounds them should the inversion ever fail.
  const double a = 0.5 * nu;
  double low = 2.0 * bm::gamma_p_inv(a, TAIL_MASS, Policy());
  double high = 2.0 * bm::gamma_q_inv(a, TAIL_MASS, Policy());
  if (!(low >= 0.0)) low = 0.0;
  if (!(high > low)) high = nu + 2.0 * std::sqrt(28.0 * nu) + 56.0;
  return {std::sqrt(low), std::sqrt(high)};
}

}  // namespace yieldsim::exact
