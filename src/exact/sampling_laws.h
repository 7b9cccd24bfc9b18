// The laws of the sufficient statistics of standard normal observations, and
// the ranges outside which they carry no mass that matters. Boost.Math does
// the special functions; its errors become NaN rather than exceptions (and
// set errno, which is the calling thread's own).
//
// Safe to call from several threads at once: the functions are pure (Boost's
// constant tables are function-local statics, initialised once under the
// language's guarantee), and a table below is only read once built, so one
// table may serve several threads.
#pragma once

#include <memory>
#include <utility>

namespace yieldsim::exact {

// The standard normal distribution function.
double normalCdf(double x);

// The inverse of normalCdf: the x with normalCdf(x) = u, for 0 < u < 1.
double normalQuantile(double u);

// The density of the mean of n standard normal observations (variance 1/n).
double meanDensity(double m, int n);

// The density at r of sqrt(X) for X chi-square with nu >= 1 degrees of freedom.
double chiDensity(double r, int nu);

// The same density with its normalising constant computed once, for the
// integrals that ask it at every node.
class ChiDensity {
 public:
  explicit ChiDensity(int nu);
  double operator()(double r) const;

 private:
  int nu_;
  double logNorm_;  // log of 2^(nu/2 - 1) Gamma(nu/2)
};

// P(X <= x) for X chi-square with nu degrees of freedom; nu = 0 is X = 0.
double chiSquareCdf(int nu, double x);

// The beta function B(a, b), a, b > 0.
double betaFunction(double a, double b);

// P(B > x) for B beta with parameters a, b > 0.
double betaUpperTail(double a, double b, double x);

// The v in 0..1 that |V| exceeds with probability below 1e-12 when V^2 is
// beta(1/2, b), b > 0: the reach that matters of the projection V of a
// uniform point of a sphere on one of its axes.
double projectionReach(double b);

// P(B > x) for B beta(a, b), interpolated from a table built once: in
// phi = asin(sqrt(x)) the tail is analytic over 0..pi/2 (a power of sin phi
// at one end, of cos phi at the other), and so are its first two
// derivatives, products of whole powers of sin phi and cos phi for the a, b
// of a plan (whole or half); a quintic Hermite interpolant through values,
// slopes and curvatures at 513 evenly spaced nodes holds it within about
// 5e-11 and is built in a fraction of a millisecond. For the integrals that
// need the same law a hundred thousand times.
class BetaUpperTailTable {
 public:
  // REQUIRES: a >= 1/2, b >= 1/2, both whole or half.
  BetaUpperTailTable(double a, double b);
  ~BetaUpperTailTable();
  BetaUpperTailTable(const BetaUpperTailTable&) = delete;
  BetaUpperTailTable& operator=(const BetaUpperTailTable&) = delete;

  double operator()(double x) const;

 private:
  struct Interpolant;
  std::unique_ptr<Interpolant> interpolant_;
};

// P(X <= x) for X chi-square with nu degrees of freedom, interpolated from a
// table built once: in t = sqrt(x) the distribution function is that of the
// chi law, analytic with the chi density as its slope, so a cubic Hermite
// interpolant through values and slopes at evenly spaced t across chiRange
// holds it within about 1e-11. For the inner integrals, which ask the same
// law at every node.
class ChiSquareCdfTable {
 public:
  // REQUIRES: nu >= 1.
  explicit ChiSquareCdfTable(int nu);
  ~ChiSquareCdfTable();
  ChiSquareCdfTable(const ChiSquareCdfTable&) = delete;
  ChiSquareCdfTable& operator=(const ChiSquareCdfTable&) = delete;

  double operator()(double x) const;

 private:
  struct Interpolant;
  std::unique_ptr<Interpolant> interpolant_;
  double low_;   // sqrt(x) below which the table gives 0
  double high_;  // sqrt(x) above which it gives 1
};

// The range of the mean of n observations, and of sqrt(X) for X chi-square
// with nu degrees of freedom, outside which the mass is below 1e-12.
std::pair<double, double> meanRange(int n);
std::pair<double, double> chiRange(int nu);

}  // namespace yieldsim::exact
