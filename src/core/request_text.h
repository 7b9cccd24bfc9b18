// The values of a request as a person types them, settled into the core's
// records: every settle function reads one field's text and returns a
// FieldError naming that field, so that the commands and the page refuse
// the same values with the same words, each naming the field its own way.
//
// Each value is checked as the simulator's dialog would settle it, except
// that a value out of range is refused rather than replaced: stage sizes
// 1..500 for stage 1 and 0.. for later ones, a third stage only with a
// second, the total 1..500, every K of a stage in use 1.0..10.0. Every value
// is read without the blanks around it (trimBlanks): " 9" and "9 " are 9,
// "1 0" is refused.
//
// Pure functions of their arguments: any of them may be called from several
// threads at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/field_error.h"
#include "core/stage_rule.h"
#include "exact/known_sigma.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::core {

// How a front end names a field in its messages: the command by its option
// ("--lot-size"), a page by its label ("Lot size"). A message that points to
// another field (give --kl and --ku) names it so, and gives an example of a
// value as the name and the value ("--n 10,10").
using FieldNamer = std::function<std::string(const std::string& field)>;

// A plan as typed: comma-separated lists, "" when absent.
struct PlanText {
  std::string sizes;   // "n": one to three stage sizes
  std::string bothK;   // "k": one K per stage, lower and upper alike
  std::string lowerK;  // "kl": lower K per stage (with "ku")
  std::string upperK;  // "ku": upper K per stage (with "kl")
};

// The rule of a plan's stages as typed, "" when absent.
struct MethodText {
  std::string method;  // "method": k (today's rule, also when "") or m, any case
  std::string m;       // "m": the M-method's M per stage, fractions or percent
  std::string mLower;  // "m_lower": its separate form, the lower M per stage (with "m_upper")
  std::string mUpper;  // "m_upper": the upper M per stage (with "m_lower")
};

// The method typed (the field "method"): k, also when "", or m, any case.
FieldError readMethod(const std::string& text, exact::AcceptanceMethod& method);

// Settles `text` into `plan`, a plan of the k-method: an unused stage
// carries the K's of the stage before, as in the simulator. On an error
// (field "n", "k", "kl" or "ku", with the stage at fault as its item)
// `plan` is left as it was.
FieldError settlePlan(const PlanText& text, const FieldNamer& names, exact::Plan& plan);

// Settles `text` into `plan` with the rule `method` says its stages judge
// by: the k-method as settlePlan settles it, or with method m the sizes and one M
// per stage in (0, 0.5), an unused stage carrying the M's of the one
// before. The K's are refused with the M-method and the M's with the
// k-method. On an error (also "method", "m", "m_lower" or "m_upper") `plan` is left
// as it was; its rule's largest s is left as it was too.
FieldError settleRuledPlan(const PlanText& text, const MethodText& method, const FieldNamer& names,
                           RuledPlan& plan);

// The check on s of the M-method: a finite number above 0, refused with the
// k-method and with the known sigma (the field "max_sd").
FieldError settleLargestSd(const std::string& text, const FieldNamer& names, exact::Sigma sigma,
                           StageRule& rule);

// A plan as one text, the stage sizes and the K's apart by slashes:
// "10,10/2.5,2" (one K per stage) or "10,10/2.6,2.2/2.9,2.4" (the lower K's,
// then the upper ones), settled as settlePlan settles it. An error names
// `field` and says what is wrong after the text typed ("21/0.5: 0.5 is
// outside the range of K, 1.0 to 10.0"); `plan` is then left as it was.
FieldError settlePlanText(const std::string& text, const std::string& field, exact::Plan& plan);

// "V", "C" or "both" (any case) into the tests it names, variance first.
FieldError settleTests(const std::string& text, const std::string& field,
                       std::vector<exact::LimitTest>& tests);

// A comma-separated list of rates in (0, 0.5].
FieldError settleRates(const std::string& text, const std::string& field, const FieldNamer& names,
                       std::vector<double>& rates);

// A comma-separated list of fractions of a process, each in [0, 1), as
// fractions or in percent.
FieldError settleFractions(const std::string& text, const std::string& field,
                           const FieldNamer& names, std::vector<double>& fractions);

// A comma-separated list of finite numbers.
FieldError settleNumbers(const std::string& text, const std::string& field, const FieldNamer& names,
                         std::vector<double>& values);

// "known" or "unknown" (any case).
FieldError settleSigma(const std::string& text, const std::string& field, exact::Sigma& sigma);

// A lot size: a whole number from the plan's largest total up to
// MAX_LOT_SIZE. REQUIRES: a valid plan.
FieldError settleLotSize(const std::string& text, const std::string& field, const exact::Plan& plan,
                         int& lotSize);

// A standard deviation: a finite number above 0.
FieldError settleStandardDeviation(const std::string& text, const std::string& field, double& sd);

// A finite number (a specification limit, say).
FieldError settleNumber(const std::string& text, const std::string& field, double& value);

// A share: a finite number, or a number with a percent sign after it ("1%"
// is 0.01).
FieldError settleShare(const std::string& text, const std::string& field, double& value);

// A whole number that fits an int.
FieldError settleWholeNumber(const std::string& text, const std::string& field, int& value);

// A column of a table: a whole number from 1 picks it by its position (into
// `number`, `name` ""), any other text by its name in the header (`number` 0).
FieldError settleColumn(const std::string& text, const std::string& field, std::string& name,
                        long& number);

// A number of lines: a whole number from 0.
FieldError settleLineCount(const std::string& text, const std::string& field, long& count);

}  // namespace yieldsim::core
