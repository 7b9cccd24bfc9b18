// The cumulative means a stage accepts with the known sigma, an interval with
// either end infinite, and the normal probabilities of a mean falling inside
// or outside it, which the known-sigma engines integrate.
//
// Pure functions: safe to call from several threads at once.
#pragma once

#include <limits>
#include <vector>

namespace yieldsim::exact {

// The means a stage accepts: lower..upper, either end infinite, empty unless
// upper >= lower (the variance test with a limit below the mean of its K's).
struct AcceptedMeans {
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
  bool empty() const { return !(upper >= lower); }
};

// P(X within the means) for X normal with the given centre and sd > 0, from
// whichever tail keeps the difference small.
double probabilityWithin(const AcceptedMeans& means, double centre, double sd);

// P(X outside them), as the sum of the two tails rather than one minus the
// inside, so that a small rejection keeps its digits.
double probabilityOutside(const AcceptedMeans& means, double centre, double sd);

// Where a factor of an integrand over the stage-2 mean steps: at each finite
// end of the means (times `scale`, in stage-2 mean units) and a few widths
// either side.
void addStepCuts(std::vector<double>& cuts, const AcceptedMeans& means, double scale, double width);

}  // namespace yieldsim::exact
