#include "random/normal_generator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace yieldsim {
namespace {

TEST(NormalGenerator, FirstDeviatesOfTheSeedOneStream) {
  UniformGenerator uniform;
  NormalGenerator normal;
  std::int16_t cell = -1;
  const double expected[] = {-0.000135, 0.000835, 0.808, -0.465};
  const double tolerance[] = {5e-7, 5e-7, 5e-4, 5e-4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(nextNormal(normal, uniform, cell), expected[i], tolerance[i]) << "deviate " << i;
  }
}

TEST(NormalGenerator, SineDeviateFirstThenTheHeldCosineDeviate) {
  UniformGenerator uniform;
  NormalGenerator normal;
  std::int16_t cell = -1;
  UniformGenerator shadow;
  std::int16_t shadowCell = -1;
  const double u1 = nextUniform(shadow, shadowCell);
  const double u2 = nextUniform(shadow, shadowCell);
  const double r = std::sqrt(std::log(u1) * -2.0);
  const double t = u2 * 6.2831853072;

  EXPECT_EQ(nextNormal(normal, uniform, cell), r * std::sin(t));
  EXPECT_TRUE(normal.hasCached);
  EXPECT_EQ(nextNormal(normal, uniform, cell), r * std::cos(t));
  EXPECT_FALSE(normal.hasCached);
  EXPECT_EQ(uniform.s1, shadow.s1) << "the held deviate must not draw";
}

TEST(NormalGenerator, TheHeldDeviateSurvivesReseeding) {
  UniformGenerator uniform;
  NormalGenerator normal;
  std::int16_t cell = -9;
  nextNormal(normal, uniform, cell);
  const double held = normal.cachedValue;
  cell = -9;
  EXPECT_EQ(nextNormal(normal, uniform, cell), held);
  EXPECT_EQ(cell, -9) << "returning the held deviate draws nothing, so nothing reseeds";
  // The next pair comes from the freshly seeded stream.
  UniformGenerator fresh;
  NormalGenerator freshNormal;
  std::int16_t freshCell = -9;
  EXPECT_EQ(nextNormal(normal, uniform, cell), nextNormal(freshNormal, fresh, freshCell));
}

TEST(NormalGenerator, AUniformOfOneGivesAZeroRadiusPair) {
  // States whose next steps are 2147483562 and 1: the combination 2147483561
  // rounds to a deviate of exactly 1.0, whose logarithm times -2 is -0.0.
  UniformGenerator uniform;
  uniform.s1 = 65421664;
  uniform.s2 = 1481316021;
  uniform.initialised = true;
  UniformGenerator probe = uniform;
  std::int16_t probeCell = 1;
  ASSERT_EQ(nextUniform(probe, probeCell), 1.0f);
  ASSERT_EQ(probe.s1, 2147483562);
  ASSERT_EQ(probe.s2, 1);

  NormalGenerator normal;
  std::int16_t cell = 1;
  EXPECT_EQ(nextNormal(normal, uniform, cell), 0.0);
  EXPECT_EQ(nextNormal(normal, uniform, cell), 0.0);
  EXPECT_FALSE(std::isnan(normal.cachedValue));
}

TEST(NormalGenerator, NoDeviateExceedsTheRadiusOfTheSmallestUniform) {
  UniformGenerator uniform;
  NormalGenerator normal;
  std::int16_t cell = -77;
  const double bound = std::sqrt(std::log(static_cast<double>(combineComponents(2, 1))) * -2.0);
  EXPECT_NEAR(bound, 6.5555, 1e-4);
  for (int i = 0; i < 200000; ++i) {
    ASSERT_LE(std::fabs(nextNormal(normal, uniform, cell)), bound);
  }
}

}  // namespace
}  // namespace yieldsim
