// The simulation pass written plainly, one replication and one deviate at a
// time: the definition that the replication engine's fast path is held to.
//
// Each replication draws its observations with nextNormal, forms every
// stage's statistics afresh with sampleMeanAndVariance over the observations
// of that stage and the ones before it, and judges each reference row stage
// by stage (sim/acceptance.h).
#pragma once

#include "params/run_parameters.h"
#include "random/normal_generator.h"
#include "random/uniform_generator.h"
#include "sim/outcome_tally.h"
#include "sim/progress.h"
#include "sim/reference_table.h"

namespace yieldsim {

// The contract of runReplications (sim/replication_engine.h): clears `tally`,
// runs parameters.replications replications with parameters.seed as the
// seed cell and reports every tenth replication to `progress`.
// REQUIRES: the parameters satisfy the invariants the run parameter dialog
// leaves.
void runPlainPass(RunParameters& parameters, const ReferenceTable& table, OutcomeTally& tally,
                  NormalGenerator& normal, UniformGenerator& uniform, ProgressSink& progress);

}  // namespace yieldsim
