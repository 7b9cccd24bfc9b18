// The replication engine: one simulation pass of a one-, two- or three-stage
// acceptance plan, judged at once for every reference row by the variance
// test and the centering test.
//
// This is the fast path: it draws the deviates in batches and forms the
// statistics of several replications side by side. It gives the same tallies,
// and leaves the generators and the seed cell in the same state, bit for bit,
// as runPlainPass (sim/plain_pass.h), the same pass written one replication
// and one deviate at a time; fast_path_test holds it to that.
#pragma once

#include <cstdint>

#include "params/run_parameters.h"
#include "random/normal_generator.h"
#include "random/uniform_generator.h"
#include "sim/outcome_tally.h"
#include "sim/progress.h"
#include "sim/reference_table.h"

namespace yieldsim {

// Clears `tally` and runs parameters.replications replications, each drawing
// totalSize observations from `normal` with parameters.seed as the seed cell
// (so the first uniform draw reseeds and leaves 1 in it). Reports every tenth
// replication to `progress`.
// REQUIRES: the parameters satisfy the invariants the run parameter dialog
// leaves (sizes summing to 1..MAX_SAMPLES, multipliers in 1..10, 100..25000
// replications).
void runReplications(RunParameters& parameters, const ReferenceTable& table, OutcomeTally& tally,
                     NormalGenerator& normal, UniformGenerator& uniform, ProgressSink& progress);

}  // namespace yieldsim
