// The geometry the general engine needs of a stage's spread
// (stage_spread.h): one function of its mean, in two roles
// (docs/two_limits_oc.md, section 2),
//
//   E(x) = nu spread(x)^2 + sign kappa (x - mu)^2,   nu = N - 1,
//
// over the stage's accepted means.
//
// - The room (sign -1): from a state of c observations with mean m, the next
//   stage of N' observations at its own mean x accepts when S + T <= E(x),
//   kappa = c N' / (N' - c), mu = m; its new observations' mean is
//   d = (N' x - c m) / (N' - c).
// - The reach of stage 1 (sign +1): given the stage-2 state (m2, S2), the
//   stage-1 mean x = m2 + alpha r2 v leaves S2 - (x - m2)^2 / alpha^2 to
//   share, and stage 1 can reject only where E(x) <= S2, kappa = 1/alpha^2,
//   mu = m2.
//
// The profile splits the domain at the spread's joints and at every extreme
// of E inside a piece, so that E is monotone on each segment: a level is then
// crossed at most once in a segment, in closed form on a line (E is a
// quadratic there) and by bracketed root finding on the curve. The values at
// the joints and at the extremes are the profile's events: where a level
// crosses one, the set of x above (or below) the level changes form, and an
// integral over the level has a kink.
//
// A profile is a value: its members may be called from several threads at
// once.
#pragma once

#include <cstddef>
#include <vector>

#include "exact/stage_spread.h"

namespace yieldsim::exact {

// The means from..to; empty unless to > from.
struct Span {
  double from = 0.0;
  double to = 0.0;
  bool empty() const { return !(to > from); }
};

class SpreadProfile {
 public:
  // REQUIRES: sign is 1 or -1, kappa > 0.
  SpreadProfile(const StageSpread& spread, double sign, double kappa, double mu);

  // E at x, within the spread's accepted means.
  double operator()(double x) const;

  // A joint or an end of the spread (finite), or an extreme of E inside a
  // piece, with E there. The label names it in a way that stays the same as
  // mu and kappa move, until the event itself appears or goes.
  struct Event {
    int label;
    double x;
    double value;
  };
  // In order of x.
  const std::vector<Event>& events() const { return events_; }

  // The largest and smallest value of E (infinite where E is unbounded, on
  // a rule with one limit), and the label of the event at the largest (-1
  // where it is unbounded).
  double largest() const { return largest_; }
  double smallest() const { return smallest_; }
  int largestLabel() const { return largestLabel_; }

  // The x where E >= level (atLeast) or E <= level (atMost), in order, as
  // few spans as they make, into `spans` (cleared first: a caller that asks
  // many times keeps one vector).
  void atLeast(double level, std::vector<Span>& spans) const;
  void atMost(double level, std::vector<Span>& spans) const;

 private:
  struct Segment {
    double from, to;
    double atFrom, atTo;  // E at the ends (limits where an end is infinite)
    std::size_t piece;
    double tFrom = 0.0;  // on the curve, the ends in its own variable
    double tTo = 0.0;
    // On the curve, the samples of E inside the segment: samples_[first,
    // last), where a crossing's search starts.
    std::size_t first = 0;
    std::size_t last = 0;
    // On the curve, d E / dt at the ends.
    double slopeFrom = 0.0;
    double slopeTo = 0.0;
  };
  struct Sample {
    double t;  // in the curve's own variable
    double x;
    double value;
    double slope;  // d E / dt
  };
  // E and d E / dt on a curve piece at t in its own variable.
  double onCurve(const SpreadPiece& piece, double t, double& slope) const;
  double crossing(const Segment& segment, double level) const;
  void where(double level, bool above, std::vector<Span>& spans) const;

  const StageSpread* spread_;
  double nu_;
  double sign_;
  double kappa_;
  double mu_;
  std::vector<Segment> segments_;
  std::vector<Sample> samples_;  // E along the curve, in order of x
  std::vector<Event> events_;
  double largest_;
  double smallest_;
  int largestLabel_;
};

}  // namespace yieldsim::exact
