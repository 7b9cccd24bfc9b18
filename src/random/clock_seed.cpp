#include "random/clock_seed.h"

namespace yieldsim {
namespace {
constexpr const char* USING_CLOCK = "\n\tUsing Clock to get Seed...\n";
}  // namespace

std::int16_t clockSeed(std::ostream& console, std::int64_t clockSeconds) {
  const auto a = static_cast<std::int16_t>(static_cast<std::uint16_t>(clockSeconds & 0xFFFF));
  console << USING_CLOCK;
  if (a > 0) return static_cast<std::int16_t>(-a);
  if (a == 0) return -13;
  return a;
}

}  // namespace yieldsim
