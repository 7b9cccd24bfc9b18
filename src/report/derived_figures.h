// The figures both report writers derive from a pass's counts, always in
// double precision with the division first, so the console, the detailed
// output and the CSV file print the very same values.
#pragma once

#include <cstdint>

namespace yieldsim {

// A count per replication: an average number of stages for a stage sum.
inline double perReplication(std::int32_t count, std::int16_t replications) {
  return static_cast<double>(count) / replications;
}

// An acceptance count as a percentage of the replications.
inline double percentOfReplications(std::int32_t count, std::int16_t replications) {
  return perReplication(count, replications) * 100.0;
}

}  // namespace yieldsim
