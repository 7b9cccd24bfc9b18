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

}  // namespace yieldsim::plot::testing
