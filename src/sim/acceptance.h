// How one replication is judged, given the interval of each stage: the
// variance test and the centering test of one interval against one
// reference row, and the stages a test used. The plain pass and the engine
// both judge by these.
#pragma once

#include "params/run_parameters.h"

namespace yieldsim {

constexpr int STAGES = 3;

// The interval lower..upper lies within -zv..zv. Equality is inside: only a
// strict excess at either end rejects.
inline bool varianceAccepts(double lower, double upper, double zv) {
  return (upper <= zv) & (lower + zv >= 0.0);
}

// The interval's upper end is not above zc; its lower end plays no part.
inline bool centeringAccepts(double upper, double zc) {
  return upper <= zc;
}

// The stages a test used in one replication, where `acceptedAt` is the first
// stage (1..3) whose interval it accepted, or 0 when none did: 1 when it
// accepted at stage 1 or the plan has no second stage; else 2 when it
// accepted at stage 2 or the plan has no third stage; else 3. A test that no
// stage accepts thus counts the stages of the plan.
inline int stagesUsed(const RunParameters& plan, int acceptedAt) {
  if (acceptedAt == 1 || plan.stageSize[1] == 0) return 1;
  if (acceptedAt == 2 || plan.stageSize[2] == 0) return 2;
  return 3;
}

}  // namespace yieldsim
