#include "random/uniform_generator.h"

#include <gtest/gtest.h>

#include <vector>

#include "random/uniform_components.h"

namespace yieldsim {
namespace {

// The reference stream after a seeding with k = 1: component states and
// combination after each step.
struct Draw {
  std::int32_t s1, s2, z;
  float u;
};
constexpr Draw SEED_ONE_STREAM[] = {
    {40014, 40692, 2147482884, 0.99999964f},
    {1601120196, 1655838864, 2092764894, 0.97451961f},
    {1346387765, 2103410263, 1390461064, 0.64748389f},
    {439883729, 1872071452, 715295839, 0.33308560f},
};

void expectSeedOneStream(UniformGenerator& generator, std::int16_t seedCell, const char* label) {
  for (const Draw& d : SEED_ONE_STREAM) {
    const float u = nextUniform(generator, seedCell);
    EXPECT_EQ(generator.s1, d.s1) << label;
    EXPECT_EQ(generator.s2, d.s2) << label;
    EXPECT_EQ(u, static_cast<float>(d.z * UNIFORM_SCALE)) << label;
    EXPECT_NEAR(u, d.u, 5e-8) << label;
    EXPECT_EQ(seedCell, 1) << label;
  }
}

TEST(UniformGenerator, SeedsThatActLikeOneGiveTheWorkedExample) {
  const struct {
    std::int16_t seed;
    const char* label;
  } cases[] = {
      {-1, "-1"}, {-32768, "-32768"}, {0, "0 on the first draw"}, {1, "1 on the first draw"}};
  for (const auto& c : cases) {
    UniformGenerator generator;
    expectSeedOneStream(generator, c.seed, c.label);
  }
}

TEST(UniformGenerator, ANegativeCellReseedsAndANonNegativeOneContinues) {
  UniformGenerator generator;
  std::int16_t cell = -5;
  const float first = nextUniform(generator, cell);
  const float second = nextUniform(generator, cell);
  cell = 7;  // not negative: plays no part once initialised
  const float third = nextUniform(generator, cell);
  EXPECT_EQ(cell, 7);

  UniformGenerator again;
  std::int16_t sameSeed = -5;
  EXPECT_EQ(nextUniform(again, sameSeed), first);
  EXPECT_EQ(nextUniform(again, sameSeed), second);
  EXPECT_EQ(nextUniform(again, sameSeed), third);

  cell = -5;  // a second pass with the same seed restarts the stream
  EXPECT_EQ(nextUniform(generator, cell), first);
  EXPECT_EQ(cell, 1);
}

TEST(UniformGenerator, CombinationRoundsToSinglePrecisionWithinZeroAndOne) {
  // The 37 largest combinations all round to exactly 1.0; the one below them
  // gives the largest deviate under 1.
  EXPECT_EQ(combineComponents(2147483562, 0), 1.0f);  // z = 2147483562
  EXPECT_EQ(combineComponents(2147483526, 0), 1.0f);
  EXPECT_LT(combineComponents(2147483525, 0), 1.0f);
  EXPECT_EQ(combineComponents(2147483525, 0), 1.0f - 0x1p-24f);
  // z = 0 wraps to the top; z = 1 is the smallest deviate, never 0.
  EXPECT_EQ(combineComponents(5, 5), 1.0f);
  EXPECT_GT(combineComponents(2, 1), 0.0f);
  EXPECT_NEAR(combineComponents(2, 1), 4.6566129e-10f, 1e-16f);
}

TEST(UniformGenerator, SchrageStepsAreExactModularProducts) {
  const std::int32_t states[] = {1, 2, 53667, 53668, 123456789, 2147483398, 2147483562};
  for (std::int32_t s : states) {
    if (s < UNIFORM_M1) {
      EXPECT_EQ(stepComponent1(s), static_cast<std::int64_t>(s) * UNIFORM_A1 % UNIFORM_M1) << s;
    }
    if (s < UNIFORM_M2) {
      EXPECT_EQ(stepComponent2(s), static_cast<std::int64_t>(s) * UNIFORM_A2 % UNIFORM_M2) << s;
    }
  }
}

TEST(UniformGenerator, FillUniformsGivesTheStreamOfSuccessiveDraws) {
  // Counts around the widths in which the batch steps the stream side by
  // side, from a seeding cell, from a cell that only continues the stream and
  // from the largest states; the long count checks the batch arithmetic over
  // many states.
  const struct {
    int count;
    std::int16_t cell;
    std::int32_t s1, s2;  // state before the batch; 0 for the stream of seed -9
  } cases[] = {
      {0, -1234, 0, 0},
      {1, -1234, 0, 0},
      {7, 3, 0, 0},
      {8, -1234, 0, 0},
      {9, 3, 0, 0},
      {15, 3, 0, 0},
      {16, -1234, 0, 0},
      {17, 3, 0, 0},
      {511, 3, 0, 0},
      {512, -1234, 0, 0},
      {513, 3, 0, 0},
      {1000, -32768, 0, 0},
      {1537, 3, 0, 0},
      {300000, 3, 0, 0},
      {40, 3, UNIFORM_M1 - 1, UNIFORM_M2 - 1},
      {523, 3, 1, UNIFORM_M2 - 1},
  };
  for (const auto& c : cases) {
    UniformGenerator serial;
    std::int16_t serialCell = -9;
    nextUniform(serial, serialCell);
    if (c.s1 != 0) {
      serial.s1 = c.s1;
      serial.s2 = c.s2;
    }
    UniformGenerator batch = serial;
    serialCell = c.cell;
    std::int16_t batchCell = c.cell;
    std::vector<float> out(c.count);
    fillUniforms(batch, batchCell, out.data(), c.count);
    int mismatches = 0;
    for (int i = 0; i < c.count; ++i) mismatches += out[i] != nextUniform(serial, serialCell);
    EXPECT_EQ(mismatches, 0) << "count " << c.count << " cell " << c.cell;
    EXPECT_EQ(batch.s1, serial.s1) << "count " << c.count << " cell " << c.cell;
    EXPECT_EQ(batch.s2, serial.s2) << "count " << c.count << " cell " << c.cell;
    EXPECT_EQ(batchCell, serialCell) << "count " << c.count << " cell " << c.cell;
  }
}

}  // namespace
}  // namespace yieldsim
