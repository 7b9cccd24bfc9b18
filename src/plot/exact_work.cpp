#include "plot/exact_work.h"

#include <cstdint>
#include <set>

#include "common/format.h"
#include "plot/pass_plan.h"

namespace yieldsim::plot {
namespace {

// What one different plan costs, in milliseconds of one core, by its number
// of stages. Measured on the machine this command was tuned on (AMD EPYC,
// shared and busy at the time, so that repeated timings of one plan varied
// by up to half): over some 2,000 random plans and a search around the
// slowest, a picture's work took at most 5 ms, 0.10 s and about 1.2 s (once
// 1.36 s), a table's 0.6 ms, 73 ms and about 0.7 s (once 1.03 s); typical
// plans take a fifth of that. As a check, 80 and 125 variants of the slowest
// three-stage plans took 33 s for the picture and 34 s for the table on two
// of its cores.
constexpr std::array<std::int64_t, 3> PICTURE_MS = {10, 125, 1250};
constexpr std::array<std::int64_t, 3> TABLE_MS = {1, 80, 800};

// The work that fits: 50 seconds on each of two cores, the rest of the
// minute left for reading the report (a third of a second at the byte cap)
// and for writing the picture or table.
constexpr std::int64_t BUDGET_MS = 100000;

namespace text {
constexpr const char* TOO_MANY_PASSES = "%zu passes are more than one picture draws (at most %zu)";
constexpr const char* TOO_MUCH_WORK =
    "the %s of %zu different plans (%s) are more work than two cores do in a minute (a %s takes "
    "at most %lld different plans of three stages or %lld of two, or a mix)";
constexpr const char* PICTURE_WORK = "exact curves";
constexpr const char* TABLE_WORK = "exact figures";
constexpr const char* TABLE_INSTEAD =
    "; --table writes the table of them all, or split the report into smaller files";
constexpr const char* SPLIT = "; split the report into smaller files";
constexpr const char* PLANS_OF[] = {"%zu of one stage", "%zu of two stages", "%zu of three stages"};
}  // namespace text

const std::array<std::int64_t, 3>& costs(ExactOutput output) {
  return output == ExactOutput::Picture ? PICTURE_MS : TABLE_MS;
}

std::int64_t work(ExactOutput output, const std::array<std::size_t, 3>& plans) {
  std::int64_t total = 0;
  for (std::size_t k = 0; k < plans.size(); ++k) {
    total += static_cast<std::int64_t>(plans[k]) * costs(output)[k];
  }
  return total;
}

// "300 of three stages, 2 of one stage": the counts that are not zero, the
// costliest first.
std::string breakdown(const std::array<std::size_t, 3>& plans) {
  std::string text;
  for (std::size_t k = plans.size(); k-- > 0;) {
    if (plans[k] == 0) continue;
    if (!text.empty()) text += ", ";
    text += formatText(text::PLANS_OF[k], plans[k]);
  }
  return text;
}

std::string tooMuchWork(ExactOutput output, const std::array<std::size_t, 3>& plans) {
  const bool picture = output == ExactOutput::Picture;
  const auto most = [&](std::size_t k) {
    return static_cast<long long>(BUDGET_MS / costs(output)[k]);
  };
  return formatText(text::TOO_MUCH_WORK, picture ? text::PICTURE_WORK : text::TABLE_WORK,
                    plans[0] + plans[1] + plans[2], breakdown(plans).c_str(),
                    picture ? "picture" : "table", most(2), most(1));
}

}  // namespace

std::array<std::size_t, 3> differentPlans(const std::vector<PassRecord>& passes) {
  std::set<exact::Plan, PlanOrder> seen;
  std::array<std::size_t, 3> plans{};
  for (const PassRecord& pass : passes) {
    const exact::Plan plan = planOf(pass);
    if (seen.insert(plan).second) ++plans[static_cast<std::size_t>(exact::stagesInPlan(plan) - 1)];
  }
  return plans;
}

std::string exactWorkRefusal(ExactOutput output, const std::vector<PassRecord>& passes) {
  const bool picture = output == ExactOutput::Picture;
  const bool tooManyPasses = picture && passes.size() > MAX_PICTURE_PASSES;
  const std::array<std::size_t, 3> plans = differentPlans(passes);
  if (!tooManyPasses && work(output, plans) <= BUDGET_MS) return "";
  const std::string refusal =
      tooManyPasses ? formatText(text::TOO_MANY_PASSES, passes.size(), MAX_PICTURE_PASSES)
                    : tooMuchWork(output, plans);
  const bool tableFits = picture && work(ExactOutput::Table, plans) <= BUDGET_MS;
  return refusal + (tableFits ? text::TABLE_INSTEAD : text::SPLIT);
}

}  // namespace yieldsim::plot
