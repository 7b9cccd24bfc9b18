// The run parameter dialog that opens every pass: stage sizes, K multipliers,
// replications and seed, each tested, replaced or clamped so that the pass
// can always run.
#pragma once

#include "control/answers.h"
#include "control/platform.h"
#include "files/report_files.h"
#include "params/run_parameters.h"

namespace yieldsim {

// Asks for the parameters of one pass, offering what `parameters` holds as the
// defaults, and updates it in place; echoes the settled parameters and seed
// through the run report. On return: sizes 1..500 / >= 0 / >= 0 summing to
// totalSize <= 500 (third 0 when second is), every multiplier in 1..10, an
// unused stage carrying the multipliers of the stage before, replications
// 100..25000, and a negative seed (from `clock` when 0 was answered).
void runParameterDialog(Console& console, RunParameters& parameters, const ReportFiles& files,
                        const CalendarClock& clock);

// Clamps a multiplier into MIN_K..MAX_K; anything that is not at least MIN_K,
// a NaN included, becomes MIN_K.
double clampMultiplier(double k);

}  // namespace yieldsim
