// The plan and rate options shared by the subcommands of yieldsim-plan, as
// typed, and their settling into an exact::Plan with one-line errors that
// name the option; and the settling of the other options typed as text.
//
// Each value is checked as the simulator's dialog would settle it, except
// that a value out of range is refused rather than replaced: stage sizes
// 1..500 for stage 1 and 0.. for later ones, a third stage only with a
// second, the total 1..500, every K of a stage in use 1.0..10.0.
#pragma once

#include <string>
#include <vector>

#include "core/oc_table.h"
#include "exact/known_sigma.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::plan {

// A plan as its options were typed: comma-separated lists, "" when absent.
struct PlanText {
  std::string sizes;   // --n: one to three stage sizes
  std::string bothK;   // --k: one K per stage, lower and upper alike
  std::string lowerK;  // --kl: lower K per stage (with --ku)
  std::string upperK;  // --ku: upper K per stage (with --kl)
};

// Settles `text` into `plan`. Returns "" on success, else one line that
// starts with the option at fault ("--n: ...").
std::string settlePlan(const PlanText& text, exact::Plan& plan);

// Settles a --test value: "V", "C" or "both" (any case) into the tests it
// names, variance first. Returns "" or a one-line error naming `option`.
std::string settleTests(const std::string& text, const std::string& option,
                        std::vector<exact::LimitTest>& tests);

// Settles a comma-separated list of rates in (0, 0.5]. Returns "" or a
// one-line error naming `option`.
std::string settleRates(const std::string& text, const std::string& option,
                        std::vector<double>& rates);

// Settles a --sigma value: "known" or "unknown" (any case). Returns "" or a
// one-line error naming `option`.
std::string settleSigma(const std::string& text, const std::string& option, exact::Sigma& sigma);

// Settles a lot size: a whole number from the plan's largest total up to
// MAX_LOT_SIZE. REQUIRES: a valid plan. Returns "" or a one-line error
// naming `option`.
std::string settleLotSize(const std::string& text, const std::string& option,
                          const exact::Plan& plan, int& lotSize);

// Settles a standard deviation: a finite number above 0. Returns "" or a
// one-line error naming `option`.
std::string settleStandardDeviation(const std::string& text, const std::string& option, double& sd);

// Every value of an option is read without the blanks around it
// (core::trimBlanks): " 9" and "9 " are 9, "1 0" is refused.

// The option that sets a field of the core's requests ("aql" is --aql),
// with ": ", as the command's errors begin; "" for a field of none.
std::string optionOfField(const std::string& field);

// Settles a finite number (a specification limit, say). Returns "" or a
// one-line error naming `option`.
std::string settleNumber(const std::string& text, const std::string& option, double& value);

// Settles a share: a finite number, or a number with a percent sign after
// it ("1%" is 0.01). Returns "" or a one-line error naming `option`.
std::string settleShare(const std::string& text, const std::string& option, double& value);

// Settles a whole number that fits an int. Returns "" or a one-line error
// naming `option`.
std::string settleWholeNumber(const std::string& text, const std::string& option, int& value);

// Settles a column of a table: a whole number from 1 picks it by its
// position (into `number`, `name` ""), any other text by its name in the
// header (`number` 0). Returns "" or a one-line error naming `option`.
std::string settleColumn(const std::string& text, const std::string& option, std::string& name,
                         long& number);

// Settles a number of lines: a whole number from 0. Returns "" or a one-line
// error naming `option`.
std::string settleLineCount(const std::string& text, const std::string& option, long& count);

}  // namespace yieldsim::plan
