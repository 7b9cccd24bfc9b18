// The exact acceptance probability of a one-stage plan judged by the interval
// mean - Kl*s .. mean + Ku*s over n standard normal observations.
//
// The simulation can only estimate its operating characteristic; for the first
// stage alone the same figure is a one-dimensional integral over the
// distribution of s, because the sample mean and s are independent and
// (n - 1)s^2 is chi-square with n - 1 degrees of freedom. Both functions take
// the limit z rather than the rate p, so no inverse normal is ever needed: the
// rate of the centering test is 1 - Phi(z), that of the variance test
// 2(1 - Phi(z)).
#pragma once

namespace yieldsim::plot {

// P(mean + upperK*s <= z): the centering test with the upper limit z.
// REQUIRES: n >= 1 (n = 1 has s = 0 and gives Phi(z)), upperK >= 0.
double exactCenteringAcceptance(int n, double upperK, double z);

// P(-z <= mean - lowerK*s and mean + upperK*s <= z): the variance test with
// the limits -z and z. REQUIRES: n >= 1 (n = 1 gives 2 Phi(z) - 1),
// lowerK >= 0, upperK >= 0, lowerK + upperK > 0.
double exactVarianceAcceptance(int n, double lowerK, double upperK, double z);

// The standard normal distribution function.
double standardNormalCdf(double x);

// The rate of nonconformance beyond the upper limit z alone (1 - Phi(z)) and
// beyond either of -z and z (2(1 - Phi(z))), computed without cancellation.
double oneSidedRate(double z);
double twoSidedRate(double z);

}  // namespace yieldsim::plot
