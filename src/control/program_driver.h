// The program driver: banner, output files, the quit questions, the loop of
// simulation passes and the closing reminder. It owns everything that lives
// for the whole run and is the only part that knows all the others.
#pragma once

#include "control/platform.h"

namespace yieldsim {

// Runs the whole interactive program on `platform` and returns its exit
// status, which is always 0. Ends at a Q typed to a quit question, or at the
// first quit question after the input has ended.
int runProgram(Platform& platform);

}  // namespace yieldsim
