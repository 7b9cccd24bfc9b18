#include "exact/accepted_means.h"

#include <cmath>

#include "exact/sampling_laws.h"

namespace yieldsim::exact {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

double cdf(double x) {
  if (x == -INFINITE) return 0.0;
  if (x == INFINITE) return 1.0;
  return normalCdf(x);
}

}  // namespace

double probabilityWithin(const AcceptedMeans& means, double centre, double sd) {
  if (means.empty()) return 0.0;
  const double a = (means.lower - centre) / sd;
  const double b = (means.upper - centre) / sd;
  if (a > 0.0) return cdf(-a) - cdf(-b);
  return cdf(b) - cdf(a);
}

double probabilityOutside(const AcceptedMeans& means, double centre, double sd) {
  if (means.empty()) return 1.0;
  return cdf((means.lower - centre) / sd) + cdf((centre - means.upper) / sd);
}

void addStepCuts(std::vector<double>& cuts, const AcceptedMeans& means, double scale,
                 double width) {
  if (means.empty()) return;
  for (double end : {means.lower, means.upper}) {
    if (!std::isfinite(end)) continue;
    for (double offset : {-4.0, -1.5, 0.0, 1.5, 4.0}) cuts.push_back(scale * end + offset * width);
  }
}

}  // namespace yieldsim::exact
