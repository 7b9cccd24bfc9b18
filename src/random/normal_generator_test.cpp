#include "random/normal_generator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "random/uniform_components.h"

namespace yieldsim {
namespace {

TEST(NormalGenerator, FirstDeviatesOfTheSeedOneStream) {
  // The deviates this generator gives with this maths library, to the last
  // bit; checked against the worked example's rounded figures -0.000135,
  // 0.000835, 0.808 and -0.465.
  UniformGenerator uniform;
  NormalGenerator normal;
  std::int16_t cell = -1;
  const double expected[] = {-0x1.1abdd94f8dff2p-13, 0x1.b5bc10f32e4b2p-11, 0x1.9dca6a4b2553ap-1,
                             -0x1.dc16993dae145p-2};
  for (int i = 0; i < 4; ++i) {
    const double x = nextNormal(normal, uniform, cell);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(expected[i]))
        << "deviate " << i << ": " << std::hexfloat << x;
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

TEST(NormalGenerator, FillNormalsGivesTheDeviatesAndHoldOfSuccessiveDraws) {
  // Odd and even counts around the batch of pairs, with and without a deviate
  // held at the start, and with a reseeding cell after the held deviate.
  const struct {
    int count;
    bool heldAtStart;
    std::int16_t cell;
  } cases[] = {
      {0, true, 1},    {1, true, -3},   {1, false, 1},   {2, true, 1},
      {3, false, -3},  {4, false, 1},   {511, true, 1},  {512, false, 1},
      {513, true, -3}, {514, false, 1}, {1001, true, 1}, {1002, true, -3},
  };
  for (const auto& c : cases) {
    UniformGenerator serialUniform;
    NormalGenerator serial;
    std::int16_t serialCell = -11;
    nextNormal(serial, serialUniform, serialCell);
    if (!c.heldAtStart) nextNormal(serial, serialUniform, serialCell);
    UniformGenerator batchUniform = serialUniform;
    NormalGenerator batch = serial;
    // The placed form, writing the k-th deviate to the mirrored position.
    UniformGenerator placedUniform = serialUniform;
    NormalGenerator placed = serial;
    serialCell = c.cell;
    std::int16_t batchCell = c.cell;
    std::int16_t placedCell = c.cell;
    std::vector<double> out(c.count);
    fillNormals(batch, batchUniform, batchCell, out.data(), c.count);
    std::vector<std::uint16_t> mirror(c.count);
    for (int k = 0; k < c.count; ++k) mirror[k] = static_cast<std::uint16_t>(c.count - 1 - k);
    std::vector<double> mirrored(c.count);
    fillNormals(placed, placedUniform, placedCell, mirrored.data(), mirror.data(), c.count);
    int mismatches = 0;
    for (int i = 0; i < c.count; ++i) {
      const std::uint64_t expected =
          std::bit_cast<std::uint64_t>(nextNormal(serial, serialUniform, serialCell));
      mismatches += std::bit_cast<std::uint64_t>(out[i]) != expected;
      mismatches += std::bit_cast<std::uint64_t>(mirrored[c.count - 1 - i]) != expected;
    }
    const auto label = ::testing::Message() << "count " << c.count << " held " << c.heldAtStart;
    EXPECT_EQ(mismatches, 0) << label;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(placed.cachedValue),
              std::bit_cast<std::uint64_t>(serial.cachedValue))
        << label;
    EXPECT_EQ(placedUniform.s1, serialUniform.s1) << label;
    EXPECT_EQ(batch.hasCached, serial.hasCached) << label;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(batch.cachedValue),
              std::bit_cast<std::uint64_t>(serial.cachedValue))
        << label;
    EXPECT_EQ(batchUniform.s1, serialUniform.s1) << label;
    EXPECT_EQ(batchUniform.s2, serialUniform.s2) << label;
    EXPECT_EQ(batchCell, serialCell) << label;
  }
}

}  // namespace
}  // namespace yieldsim
