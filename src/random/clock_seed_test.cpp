#include "random/clock_seed.h"

#include <gtest/gtest.h>

#include <sstream>

namespace yieldsim {
namespace {

TEST(ClockSeed, NegatesTheLowSixteenBitsOfTheClock) {
  const struct {
    std::int64_t seconds;
    std::int16_t expected;
  } cases[] = {
      {0x0001, -1},     {0xFFFF, -1},      {0x8000, -32768},    {0x0000, -13},
      {0x7FFF, -32767}, {0x12340000, -13}, {1766400000, -8192}, {0x1234ABCD, -21555},
  };
  for (const auto& c : cases) {
    std::ostringstream console;
    EXPECT_EQ(clockSeed(console, c.seconds), c.expected) << std::hex << c.seconds;
    EXPECT_EQ(console.str(), "\n\tUsing Clock to get Seed...\n");
  }
}

}  // namespace
}  // namespace yieldsim
