// A smooth curve through samples that never overshoots them: the piecewise
// cubic Hermite interpolant whose slopes are chosen so that it is monotone
// wherever the samples are (Fritsch and Carlson; the weighted harmonic mean of
// the neighbouring secants inside, a shape-preserving three-point formula at
// the ends). Between two samples it stays within their values, so an
// acceptance probability stays within 0..1 and a falling curve never rises.
#pragma once

#include <vector>

namespace yieldsim::plot {

class MonotoneCubic {
 public:
  // Through the points (x[i], y[i]). REQUIRES: x.size() == y.size() >= 2,
  // x strictly increasing, all finite.
  MonotoneCubic(std::vector<double> x, std::vector<double> y);

  // The curve at `x`; outside the samples, the value of the nearest end.
  double operator()(double x) const;

 private:
  std::vector<double> x_;
  std::vector<double> y_;
  std::vector<double> slope_;
};

}  // namespace yieldsim::plot
