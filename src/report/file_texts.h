// The texts of the two output files, one table per writer: every line of a
// detailed output section (run_report.cpp) and of a CSV block (csv_export.cpp)
// as a printf format, without its line end. The writers print with them and
// the picture command's reader matches against them, so each text stands here
// once. (The checker of the tests and the fuzzer keeps its own account of the
// formats on purpose, so that it catches a change made here.)
//
// The writers start every line but a block's first with its line end, the
// program's own way; where the empty lines fall is said at each table.
#pragma once

namespace yieldsim {

// A section of the detailed output: an empty line, TITLE through
// ACTUAL_REPLICATIONS, per reference row RATE alone on its line then
// AVG_CENTERING and AVG_VARIANCE, an empty line, YIELDS_TITLE, per reference
// row RATE followed on the same line by V_YIELD and again by C_YIELD, and a
// closing empty line.
namespace detailed_output_text {
inline constexpr const char* TITLE =
    "Simulated Acceptance Probability for Mean+/-K*Std.Err. Intervals...";
inline constexpr const char* SIZES = "1-, 2- & 3-Stage Sample Sizes will be %d, %d & %d.";
inline constexpr const char* UPPER_K =
    "Corresponding Numerical Values of Upper K = %5.2lf, %5.2lf & %5.2lf.";
inline constexpr const char* LOWER_K =
    "Corresponding Numerical Values of Lower K = %5.2lf, %5.2lf & %5.2lf.";
inline constexpr const char* MAX_REPLICATIONS =
    "Maximum Number of Simulation Replications will be %d.";
inline constexpr const char* SEED = "Random Number Seed  = %d";
inline constexpr const char* ACTUAL_REPLICATIONS = "Actual Number of Simulation Replications = %d.";
inline constexpr const char* RATE = "When True Nonconformance Rate = %9.7lf, ";
inline constexpr const char* AVG_CENTERING = "   Avg. Stages (Centering) = %4.2lf";
inline constexpr const char* AVG_VARIANCE = " & Avg. Stages (Variance)  = %4.2lf";
inline constexpr const char* YIELDS_TITLE = "Simulated Acceptance/Yield Percentages:";
inline constexpr const char* V_YIELD = "V-Yield =%6.2lf%% at +/-%5.3lf";
inline constexpr const char* C_YIELD = "C-Yield =%6.2lf%% below %5.3lf";
}  // namespace detailed_output_text

// A block of the CSV file: SIZES, UPPER_K, LOWER_K, an empty line, HEADER,
// one ROW per reference rate and a closing empty line.
namespace csv_text {
inline constexpr const char* SIZES = "1-, 2-, 3-Stage Sample Sizes will be, %d, %d, %d.";
inline constexpr const char* UPPER_K =
    "Corresponding, Numerical Values, of Upper K =, %5.2lf, %5.2lf, %5.2lf.";
inline constexpr const char* LOWER_K =
    "Corresponding, Numerical Values, of Lower K =, %5.2lf, %5.2lf, %5.2lf.";
inline constexpr const char* HEADER = "p,PaC,PaV,ZC,ZVlower,ZVupper";
inline constexpr const char* ROW = "%9.7lf,%6.2lf,%6.2lf,%5.3lf,%5.3lf,%5.3lf";
}  // namespace csv_text

}  // namespace yieldsim
