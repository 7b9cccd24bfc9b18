// Detailed output files made by running the real program in-process, for the
// tests of the plot command: they show what the program writes today, so a
// change of its report format shows up here at once.
#pragma once

#include <string>

namespace yieldsim::plot::testing {

// The detailed output of a whole run of yieldsim answering `dialog` after the
// base name "plot" and the first quit question.
std::string reportOfRun(const std::string& dialog);

// Three passes: 15 observations alone, K 3 (2000 replications, seed -101);
// 10 + 10 with K 2.50 then 2.00 (1000, -4242: the same figures as the example
// pass); 8 + 8 + 8 with lower K 2.60, 2.20, 1.90 and upper K 2.90, 2.40, 2.10
// (2000, -777).
const std::string& threePassReport();

// A report of `passes` copies of the three-stage pass of threePassReport(),
// each of the first `plans` copies a plan of its own (its third stage's K
// moved in steps of 0.01), the rest repeating them in turn: the costliest
// kind of report the plot command can be given. About 1.96 kB per pass.
// REQUIRES: 1 <= plans <= 810,000.
std::string manyPlansReport(int passes, int plans);

}  // namespace yieldsim::plot::testing
