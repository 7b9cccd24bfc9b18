// Marks a function whose loops work on several lanes at once.
//
// On x86-64 such a function is compiled twice, for AVX2 and for the base
// instruction set, and the loader picks the one the processor runs. Both
// perform the same IEEE operations on each lane in the same order (there is
// no contraction into fused multiply-adds), so they give the same doubles.
#pragma once

#if defined(__x86_64__)
#define YIELDSIM_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define YIELDSIM_LANE_CLONES
#endif
