// Plans for the tests of the exact engine and for its accuracy tools:
// written as their three stage sizes and their K's (a lower and an upper K
// for each stage, or one K for both sides of every stage), or drawn at
// random from a seed. A PlanDraws is one generator, for one thread.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::exact {

inline Plan makePlan(std::array<int, 3> n, std::array<double, 3> kl, std::array<double, 3> ku) {
  Plan plan;
  plan.stageSize = n;
  plan.lowerK = kl;
  plan.upperK = ku;
  return plan;
}

inline Plan makePlan(std::array<int, 3> n, double k) {
  return makePlan(n, {k, k, k}, {k, k, k});
}

// The second and third passes of the sample report (docs/sample.out), whose
// figures at the reference limits of p = 0.01 the tests pin (from
// tools/exact_pins.cpp).
inline Plan sampleSecondPass() {
  return makePlan({10, 10, 0}, {2.5, 2.0, 2.0}, {2.5, 2.0, 2.0});
}

inline Plan sampleThirdPass() {
  return makePlan({8, 8, 8}, {2.6, 2.2, 1.9}, {2.9, 2.4, 2.1});
}

// A plan, a test and a rate at which to evaluate it.
struct OcCase {
  Plan plan;
  LimitTest test = LimitTest::Variance;
  double rate = 0.01;
};

// Random draws from a seed, the same with every standard library: the output
// of std::mt19937_64 is fixed by the standard, and the mapping of it to
// ranges is this class's own (the standard distributions' is not). Only
// std::pow, within an ulp or so in every C library, could move a rate by its
// last bit or, a draw on the boundary, a size by one.
class PlanDraws {
 public:
  explicit PlanDraws(std::uint64_t seed) : engine_(seed) {}

  // Uniform over [low, high).
  double uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(engine_() >> 11) * 0x1.0p-53);
  }

  // Uniform over low..high (with a bias below 1e-17).
  int integer(int low, int high) {
    return low + static_cast<int>(engine_() % static_cast<std::uint64_t>(high - low + 1));
  }

  // A plan of `stages` (1..3) stages: each stage size floor(100^u) for u
  // uniform over [0, 1), so 1..99 with a single observation 15 % of the
  // time; each stage's lower K uniform over 1.0..3.5, and its upper K the
  // same one time in four (the symmetric variance test) or else drawn alike.
  Plan plan(int stages) {
    Plan plan;
    plan.stageSize = {0, 0, 0};
    for (int k = 0; k < stages; ++k) {
      plan.stageSize[k] = static_cast<int>(std::floor(std::pow(100.0, uniform(0.0, 1.0))));
      plan.lowerK[k] = uniform(1.0, 3.5);
      plan.upperK[k] = integer(0, 3) == 0 ? plan.lowerK[k] : uniform(1.0, 3.5);
    }
    return plan;
  }

  // Either test, alike.
  LimitTest test() { return integer(0, 1) == 0 ? LimitTest::Variance : LimitTest::Centering; }

  // A rate log-uniform over 1e-4..0.5.
  double rate() { return 1e-4 * std::pow(5000.0, uniform(0.0, 1.0)); }

  // A plan of `stages` stages, a test and a rate, drawn in that order.
  OcCase ocCase(int stages) {
    OcCase c;
    c.plan = plan(stages);
    c.test = test();
    c.rate = rate();
    return c;
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace yieldsim::exact
