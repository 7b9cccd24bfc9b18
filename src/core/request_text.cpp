/*
 * Turns text typed by a person into plan sizes, K's or M's, rates, numbers and column choices, or
 * into an error that names the field, says what is wrong and, for a bad list item, gives its place
 * counted from 1. A default FieldError means success. Plans go through settleRuledPlan, which
 * reads sizes, then method, then the one multiplier list that method takes; settlePlan and
 * settlePlanText are narrower ways into it. Plan settling works on a copy and writes the caller's
 * plan only once everything has passed, whereas the list readers for tests, rates, fractions and
 * numbers clear their output first. No state is kept between calls.
 */
#include "core/request_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/oc_table.h"
#include "core/plan_text.h"
#include "exact/rectifying.h"

namespace yieldsim::core {
namespace {

// The items of a comma-separated list, each without its surrounding blanks;
// a blank inside an item stays, so that the item is refused.
std::vector<std::string> splitList(const std::string& text) {
  // There is at least one item: empty text gives one empty item, and "10," gives "10" and "". The
  // empty item is kept so that the reader of the items can refuse it.
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // At the last item comma is npos, so the count passed is far too large and substr cuts it at
    // the end of the text. A comma in last place makes start equal to the size, which substr still
    // allows.
    items.push_back(trimBlanks(text.substr(start, comma - start)));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

std::string lowerCase(const std::string& text) {
  std::string lower;
  // tolower is undefined for a negative char other than EOF, so the character passes through
  // unsigned char first.
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool parseWholeInt(const std::string& token, long& value) {
  // strtol reads nothing from an empty string and leaves end at the terminator, which the last
  // test would take for success.
  if (token.empty()) return false;
  // strtol sets errno when the value does not fit a long but does not clear it on success, so an
  // old error would otherwise count against this token.
  errno = 0;
  char* end = nullptr;
  value = std::strtol(token.c_str(), &end, 10);
  // The whole token must be used up: "10.5" stops at the point and is refused. After a refusal
  // value may still have been overwritten, for instance with the largest long.
  return errno == 0 && *end == '\0';
}

// A value as an error quotes it: '10.5'.
std::string quoted(const std::string& value) {
  std::string text = "'";
  text += value;
  text += '\'';
  return text;
}

// Whether `token` is a whole number as a person writes it, a sign and
// digits, however many.
bool isWholeNumberText(const std::string& token) {
  // The index of the first digit, 1 after a sign and 0 without one. A lone "+" has size 1, not
  // more than 1, and so is no number.
  const std::size_t digits = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  return token.size() > digits &&
         token.find_first_not_of("0123456789", digits) == std::string::npos;
}

// What is wrong with `item`, which parseWholeInt refused: too large (or too
// small) for any count, or no whole number at all.
std::string wholeNumberError(const std::string& item) {
  if (!isWholeNumberText(item)) return quoted(item) + " is not a whole number";
  // The text is well formed here, so it has a first character, and what made parseWholeInt refuse
  // it was the range of a long. The sign tells which end was passed.
  return item + (item[0] == '-' ? " is too small" : " is too large");
}

// Reads a list of one value per stage (`name` a K or an M), each by
// `value`, which gives what is wrong with an item or "".
template <class ReadValue>
FieldError readStageList(const std::string& text, const std::string& field, int stages,
                         const char* name, std::vector<double>& values, const ReadValue& value) {
  // The count is checked before values is cleared, so a wrong count leaves values alone. A bad
  // item stops the reading with the items before it already stored, which is why readKs and readMs
  // pass local vectors.
  const std::vector<std::string> items = splitList(text);
  if (static_cast<int>(items.size()) != stages) {
    return {field, std::string("give one ") + name + " per stage, " + std::to_string(stages) +
                       " in all (got " + std::to_string(items.size()) + ")"};
  }
  values.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    double v = 0.0;
    const std::string wrong = value(items[i], v);
    if (!wrong.empty()) return {field, wrong, static_cast<int>(i) + 1};
    values.push_back(v);
  }
  return {};
}

// Reads a list of one K per stage.
FieldError readStageValues(const std::string& text, const std::string& field, int stages,
                           std::vector<double>& values) {
  return readStageList(text, field, stages, "K", values,
                       [](const std::string& item, double& v) -> std::string {
                         if (!parseFiniteNumber(item, v)) return quoted(item) + " is not a number";
                         // Written as the negation of being inside, so that a NaN, for which every
                         // comparison is false, would be refused too. The same form guards the
                         // other ranges below.
                         if (!(v >= exact::MIN_K && v <= exact::MAX_K)) {
                           return item + " is outside the range of K, 1.0 to 10.0";
                         }
                         return "";
                       });
}

std::string example(const FieldNamer& names, const std::string& field, const std::string& value) {
  return names(field) + " " + value;
}

}  // namespace

namespace {

// The stage sizes of `text`, and the stages they make.
FieldError readSizes(const PlanText& text, const FieldNamer& names, std::array<int, 3>& sizes,
                     int& stages) {
  if (text.sizes.empty()) {
    return {"n", "the stage sizes are required, e.g. " + example(names, "n", "10,10")};
  }
  const std::vector<std::string> items = splitList(text.sizes);
  if (items.size() > 3) return {"n", "a plan has one to three stages"};
  // Stages not typed stay 0: "10,10" becomes 10, 10, 0.
  sizes = {0, 0, 0};
  long total = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int at = static_cast<int>(i) + 1;
    long v = 0;
    if (!parseWholeInt(items[i], v)) {
      if (!isWholeNumberText(items[i])) {
        return {"n", quoted(items[i]) + " is not a whole number", at};
      }
      // The text is a whole number that does not fit a long, so any value out of range will do.
      // The range test below then reports it with the text as typed, not with this substitute.
      v = items[i][0] == '-' ? -1 : exact::MAX_TOTAL_SIZE + 1;  // outside the range either way
    }
    // The first stage needs at least one observation; a later one may be typed as 0, so "10,0" is
    // accepted and makes a plan of one stage.
    if (v < (i == 0 ? 1 : 0) || v > exact::MAX_TOTAL_SIZE) {
      return {"n",
              "stage " + std::to_string(at) + " size " + items[i] + " is outside " +
                  (i == 0 ? "1" : "0") + " to 500",
              at};
    }
    sizes[i] = static_cast<int>(v);
    total += v;
  }
  // A gap is refused, as in "10,0,5". The stage count below relies on this, since it looks at the
  // third size only when the second is above 0.
  if (sizes[1] == 0 && sizes[2] > 0) return {"n", "a third stage needs a second stage", 3};
  // Sizes that pass one by one can still be too many together: 300,300 gives 600. With at most
  // three sizes, each already bounded, the sum cannot overflow.
  if (total > exact::MAX_TOTAL_SIZE) {
    return {"n", "the total sample size " + std::to_string(total) + " exceeds 500"};
  }
  // Trailing stages of size 0 are not stages of the plan.
  stages = 1;
  if (sizes[1] > 0) stages = sizes[2] > 0 ? 3 : 2;
  return {};
}

}  // namespace

// The method typed, "" being the k-method.
FieldError readMethod(const std::string& text, exact::AcceptanceMethod& method) {
  // Case and surrounding blanks do not matter. On an error method is left unset by this call, so
  // callers must look at the error first.
  const std::string lower = lowerCase(trimBlanks(text));
  if (lower.empty() || lower == "k") {
    method = exact::AcceptanceMethod::K;
  } else if (lower == "m") {
    method = exact::AcceptanceMethod::M;
  } else {
    return {"method", quoted(trimBlanks(text)) + " is not a method; give k or m"};
  }
  return {};
}

namespace {

// Reads a list of one M per stage, each a fraction or a percentage.
FieldError readStageMs(const std::string& text, const std::string& field, int stages,
                       std::vector<double>& values) {
  // Both ends are open: an M of exactly 0 or exactly 0.5 is refused.
  return readStageList(
      text, field, stages, "M", values, [](const std::string& item, double& v) -> std::string {
        if (!parseShare(item, v)) return quoted(item) + " is not a number (0.03 or 3%)";
        if (!(v > 0.0 && v < 0.5)) {
          return item + " is outside the range of M, above 0 and below 0.5 (or 50%)";
        }
        return "";
      });
}

// The K's of `text` into `plan`, whose sizes are set.
FieldError readKs(const PlanText& text, const FieldNamer& names, int stages, exact::Plan& plan) {
  // The K's are read into local lists and copied to the plan only when both lists are good. They
  // come in one of two forms, a single list for both limits or a lower and an upper list, and
  // mixing the forms is an error.
  std::vector<double> lower;
  std::vector<double> upper;
  const bool both = !text.bothK.empty();
  const bool separate = !text.lowerK.empty() || !text.upperK.empty();
  if (both && separate) {
    return {"k", "give either " + names("k") + " or " + names("kl") + " and " + names("ku") +
                     ", not both"};
  }
  if (!both && !separate) {
    return {"k", "the K multipliers are required, e.g. " + example(names, "k", "2.5,2.0")};
  }
  FieldError error;
  if (both) {
    error = readStageValues(text.bothK, "k", stages, lower);
    upper = lower;
  } else {
    // At least one of the two lists was typed, so an empty one means the other stands alone. The
    // error goes to the field still to be filled in.
    if (text.lowerK.empty()) return {"kl", names("ku") + " needs " + names("kl") + " beside it"};
    if (text.upperK.empty()) return {"ku", names("kl") + " needs " + names("ku") + " beside it"};
    error = readStageValues(text.lowerK, "kl", stages, lower);
    // The upper list is read only when the lower one passed, so the first error is not
    // overwritten.
    if (!error.failed()) error = readStageValues(text.upperK, "ku", stages, upper);
  }
  if (error.failed()) return error;
  for (int k = 0; k < 3; ++k) {
    // Places beyond the last stage repeat its K. With two stages, "2.5,2" fills 2.5, 2, 2, because
    // k = 2 is held to index 1.
    plan.lowerK[k] = lower[std::min(k, stages - 1)];
    plan.upperK[k] = upper[std::min(k, stages - 1)];
  }
  return {};
}

// The M's of `text` into `rule`.
FieldError readMs(const MethodText& text, const FieldNamer& names, int stages, StageRule& rule) {
  // Follows readKs: one list for the total, or a lower and an upper list together, and the rule is
  // written only after the lists have passed.
  const bool both = !text.m.empty();
  const bool separate = !text.mLower.empty() || !text.mUpper.empty();
  if (both && separate) {
    return {"m", "give either " + names("m") + " or " + names("m_lower") + " and " +
                     names("m_upper") + ", not both"};
  }
  if (!both && !separate) {
    return {"m", "the M-method needs one M per stage, e.g. " + example(names, "m", "0.03,0.05")};
  }
  std::vector<double> total;
  std::vector<double> lower;
  std::vector<double> upper;
  FieldError error;
  if (both) {
    error = readStageMs(text.m, "m", stages, total);
  } else {
    if (text.mLower.empty()) {
      return {"m_lower", names("m_upper") + " needs " + names("m_lower") + " beside it"};
    }
    if (text.mUpper.empty()) {
      return {"m_upper", names("m_lower") + " needs " + names("m_upper") + " beside it"};
    }
    error = readStageMs(text.mLower, "m_lower", stages, lower);
    if (!error.failed()) error = readStageMs(text.mUpper, "m_upper", stages, upper);
  }
  if (error.failed()) return error;
  for (int k = 0; k < 3; ++k) {
    // As with the K's, the last stage's M is repeated: "0.03,0.05" for two stages fills 0.03,
    // 0.05, 0.05.
    const std::size_t from = static_cast<std::size_t>(std::min(k, stages - 1));
    exact::StageFractionLimits& f = rule.fractions[k];
    f.separate = !both;
    if (both) {
      f.total = total[from];
    } else {
      f.lower = lower[from];
      f.upper = upper[from];
      // With separate limits the total is set to the larger of the two: 0.01 below and 0.03 above
      // give 0.03. In the joint form only total is set, and lower and upper keep what the rule
      // held.
      f.total = std::max(f.lower, f.upper);
    }
  }
  return {};
}

}  // namespace

FieldError settlePlan(const PlanText& text, const FieldNamer& names, exact::Plan& plan) {
  // Starts from the caller's plan with an empty method text, which reads as the k-method, so any M
  // rule plays no part here. The plan is replaced only on success.
  RuledPlan ruled{plan, {}};
  const FieldError error = settleRuledPlan(text, {}, names, ruled);
  if (error.failed()) return error;
  plan = ruled.plan;
  return {};
}

FieldError settleRuledPlan(const PlanText& text, const MethodText& typed, const FieldNamer& names,
                           RuledPlan& plan) {
  std::array<int, 3> sizes{};
  int stages = 1;
  // The sizes come first because the number of stages decides how many K's or M's must follow.
  FieldError e = readSizes(text, names, sizes, stages);
  exact::AcceptanceMethod method = exact::AcceptanceMethod::K;
  if (!e.failed()) e = readMethod(typed.method, method);
  if (e.failed()) return e;
  // The work is done on a copy, so a later error leaves the caller's plan whole. Whatever is not
  // typed here carries over from the plan passed in.
  RuledPlan settled = plan;
  settled.plan.stageSize = sizes;
  settled.rule.method = method;
  const bool ks = !text.bothK.empty() || !text.lowerK.empty() || !text.upperK.empty();
  const bool ms = !typed.m.empty() || !typed.mLower.empty() || !typed.mUpper.empty();
  if (method == exact::AcceptanceMethod::M) {
    if (ks) {
      // Multipliers of the method not chosen are refused, not ignored, so that nobody believes a
      // value counts when it does not.
      return {"k", "the K's are the k-method's; with " + names("method") + " m give " + names("m")};
    }
    e = readMs(typed, names, stages, settled.rule);
  } else {
    if (ms) {
      // The error is put on the first of the M fields that was filled in.
      const std::string field = !typed.m.empty()        ? "m"
                                : !typed.mLower.empty() ? "m_lower"
                                                        : "m_upper";
      return {field, "the M's are the M-method's; give " + names("method") + " m"};
    }
    e = readKs(text, names, stages, settled.plan);
  }
  if (e.failed()) return e;
  plan = settled;
  return {};
}

FieldError settleLargestSd(const std::string& typed, const FieldNamer& names, exact::Sigma sigma,
                           StageRule& rule) {
  // The rule's method is consulted here, so the plan must have been settled, by settleRuledPlan
  // for instance, before this call.
  if (!rule.isM()) {
    return {"max_sd", "the check on s is the M-method's; give " + names("method") + " m"};
  }
  if (sigma == exact::Sigma::Known) {
    return {"max_sd", "the check on s is for the stages that judge with s; not with " +
                          names("sigma") + " known"};
  }
  const std::string text = trimBlanks(typed);
  double v = 0.0;
  if (!parseFiniteNumber(text, v)) return {"max_sd", quoted(text) + " is not a finite number"};
  if (!(v > 0.0)) return {"max_sd", "the largest s " + text + " is not above 0"};
  rule.largestSd = v;
  return {};
}

// Reads a plan written as one text with slashes. "10,10/2.5,2" gives sizes and one K list for both
// limits; a third part makes the second the lower K's and the third the upper.
FieldError settlePlanText(const std::string& typed, const std::string& field, exact::Plan& plan) {
  const std::string text = trimBlanks(typed);
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    parts.push_back(trimBlanks(text.substr(start, slash - start)));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // An empty part, as in "10//2", is caught here so that the message explains the slash form and
  // not a missing list.
  const bool empty =
      std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p.empty(); });
  if (parts.size() < 2 || parts.size() > 3 || empty) {
    return {field,
            quoted(text) +
                " is not a plan; give the sizes and the K's apart by slashes, as 10,10/2.5,2 "
                "or 10,10/2.6,2.2/2.9,2.4 (lower K's, then upper)"};
  }
  // PlanText is filled by position, so a change in the order of its members would silently move
  // K's to the wrong limit.
  const PlanText planText = parts.size() == 2 ? PlanText{parts[0], parts[1], "", ""}
                                              : PlanText{parts[0], "", parts[1], parts[2]};
  // Every field of the plan is a part of this one text.
  const FieldNamer names = [&field](const std::string&) { return field; };
  const FieldError error = settlePlan(planText, names, plan);
  // The inner error's own field and item number are dropped, since they mean nothing to one
  // combined field; the whole plan text goes before the message instead.
  if (error.failed()) return {field, text + ": " + error.message};
  return {};
}

FieldError settleTests(const std::string& text, const std::string& field,
                       std::vector<exact::LimitTest>& tests) {
  const std::string lower = lowerCase(trimBlanks(text));
  tests.clear();
  // V is added before C, so "both" gives that order. Text that matches neither test leaves the
  // list empty, and that is what the error check looks at.
  if (lower == "v" || lower == "both") tests.push_back(exact::LimitTest::Variance);
  if (lower == "c" || lower == "both") tests.push_back(exact::LimitTest::Centering);
  if (tests.empty()) return {field, quoted(text) + " is not a test; give V, C or both"};
  return {};
}

FieldError settleRates(const std::string& text, const std::string& field, const FieldNamer& names,
                       std::vector<double>& rates) {
  // An error later in the list leaves the rates before it in place: "0.01,x" reports item 2 with
  // 0.01 already stored. Use the list only after checking the error.
  rates.clear();
  if (trimBlanks(text).empty()) {
    return {field, "give one or more rates, e.g. " + example(names, field, "0.001,0.01")};
  }
  const std::vector<std::string> items = splitList(text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    const int at = static_cast<int>(i) + 1;
    double p = 0.0;
    if (!parseShare(item, p)) return {field, quoted(item) + " is not a number (0.01 or 1%)", at};
    if (!(p > 0.0 && p <= 0.5)) return {field, "the rate " + item + " is outside (0, 0.5]", at};
    // Such a rate has passed the test above, being greater than 0, and so gets a message of its
    // own about the least rate taken.
    if (p < exact::MIN_RATE) {
      return {field, "the rate " + item + " is below 1e-300, the least taken", at};
    }
    rates.push_back(p);
  }
  return {};
}

FieldError settleFractions(const std::string& text, const std::string& field,
                           const FieldNamer& names, std::vector<double>& fractions) {
  fractions.clear();
  if (trimBlanks(text).empty()) {
    return {field, "give one or more fractions, e.g. " + example(names, field, "0.002,0.01")};
  }
  const std::vector<std::string> items = splitList(text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    const int at = static_cast<int>(i) + 1;
    double p = 0.0;
    if (!parseShare(item, p)) return {field, quoted(item) + " is not a number (0.01 or 1%)", at};
    // Unlike a rate, a fraction may be 0 and may exceed 0.5, but 1 itself is refused.
    if (!(p >= 0.0 && p < 1.0)) return {field, "the fraction " + item + " is outside [0, 1)", at};
    fractions.push_back(p);
  }
  return {};
}

FieldError settleNumbers(const std::string& text, const std::string& field, const FieldNamer& names,
                         std::vector<double>& values) {
  values.clear();
  if (trimBlanks(text).empty()) {
    return {field, "give one or more numbers, e.g. " + example(names, field, "10,10.1")};
  }
  const std::vector<std::string> items = splitList(text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    double v = 0.0;
    if (!parseFiniteNumber(items[i], v)) {
      return {field, quoted(items[i]) + " is not a finite number", static_cast<int>(i) + 1};
    }
    values.push_back(v);
  }
  return {};
}

FieldError settleSigma(const std::string& text, const std::string& field, exact::Sigma& sigma) {
  // There is no default: empty text is an error, where readMethod would take it for the k-method.
  const std::string lower = lowerCase(trimBlanks(text));
  if (lower == "known") {
    sigma = exact::Sigma::Known;
  } else if (lower == "unknown") {
    sigma = exact::Sigma::Unknown;
  } else {
    return {field, quoted(text) + " is neither known nor unknown"};
  }
  return {};
}

FieldError settleLotSize(const std::string& typed, const std::string& field,
                         const exact::Plan& plan, int& lotSize) {
  const std::string text = trimBlanks(typed);
  long v = 0;
  if (!parseWholeInt(text, v)) {
    // A whole number too long for a long is still a whole number.
    if (!isWholeNumberText(text)) return {field, quoted(text) + " is not a whole number"};
    // Too long for a long, so a value just past either end stands in. The largest one gives the
    // message below with the typed text; -1 goes on to the engine's check.
    v = text[0] == '-' ? -1 : MAX_LOT_SIZE + 1;
  }
  if (v > MAX_LOT_SIZE) {
    return {field, text + " exceeds the largest lot size, " + std::to_string(MAX_LOT_SIZE)};
  }
  // Below the plan's largest total (zero and negative sizes among them) the
  // engine's own words say what is wrong.
  const int size = static_cast<int>(std::max(v, -1L));
  const std::string error = exact::lotSizeError(plan, size);
  if (!error.empty()) return {field, error};
  lotSize = size;
  return {};
}

FieldError settleNumber(const std::string& text, const std::string& field, double& value) {
  const std::string item = trimBlanks(text);
  // The caller's value goes straight to the parser. A caller that has to keep its old value on an
  // error passes a local, as settleStandardDeviation does.
  if (!parseFiniteNumber(item, value)) return {field, quoted(item) + " is not a finite number"};
  return {};
}

FieldError settleStandardDeviation(const std::string& text, const std::string& field, double& sd) {
  double v = 0.0;
  const FieldError error = settleNumber(text, field, v);
  if (error.failed()) return error;
  if (!(v > 0.0)) return {field, "the standard deviation " + trimBlanks(text) + " is not above 0"};
  sd = v;
  return {};
}

FieldError settleShare(const std::string& text, const std::string& field, double& value) {
  // Only the form is checked here; the range is left to the caller.
  if (!parseShare(text, value)) {
    return {field, quoted(trimBlanks(text)) + " is not a number (0.01 or 1%)"};
  }
  return {};
}

FieldError settleWholeNumber(const std::string& text, const std::string& field, int& value) {
  const std::string item = trimBlanks(text);
  long v = 0;
  if (!parseWholeInt(item, v)) return {field, wholeNumberError(item)};
  // A long can be wider than an int: 3000000000 then passes parseWholeInt and is refused here,
  // where a bare cast would give another number.
  if (v < INT_MIN || v > INT_MAX)
    return {field, item + (v < 0 ? " is too small" : " is too large")};
  value = static_cast<int>(v);
  return {};
}

// Exactly one of the two results is meaningful on success: a name with number 0, or an empty name
// with a number from 1. Digits, signed or not, are read as a number, so a column headed "2024"
// cannot be chosen by that name.
FieldError settleColumn(const std::string& typed, const std::string& field, std::string& name,
                        long& number) {
  const std::string text = trimBlanks(typed);
  if (text.empty()) return {field, "give a column's name or its number from 1"};
  const std::size_t digits = text[0] == '+' || text[0] == '-' ? 1 : 0;
  // Text with anything but digits after the optional sign is a name, and so is a lone "+" or "-".
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) {
    name = text;
    number = 0;
    return {};
  }
  long v = 0;
  // Only digits are left by now, so a refusal means that the number does not fit a long.
  if (!parseWholeInt(text, v)) return {field, text + " is beyond the columns of any table"};
  if (v < 1) return {field, text + " is no column; they are numbered from 1"};
  name.clear();
  number = v;
  return {};
}

FieldError settleLineCount(const std::string& typed, const std::string& field, long& count) {
  const std::string text = trimBlanks(typed);
  long v = 0;
  if (!parseWholeInt(text, v)) return {field, wholeNumberError(text)};
  // Zero is a valid count. The caller's count is written only after this test.
  if (v < 0) return {field, text + " is negative"};
  count = v;
  return {};
}

}  // namespace yieldsim::core
