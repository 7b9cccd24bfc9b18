/*
 * Checks how the passes of a report are reduced to different plans, and at which amount of work a
 * picture or a table of them is refused. The passes come from one sample report that is parsed
 * once; helpers copy its passes and change a K to make as many different plans as a case needs, or
 * repeat them to raise the pass count without adding plans. Those lists go to the counting
 * function in the first test and to the refusal function in the second, where an empty string
 * means the work is accepted.
 */
#include "plot/exact_work.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plot/report_reader.h"
#include "test_reports.h"

namespace yieldsim::plot {
namespace {

// The pass at index k must have k + 1 stages, since the helpers below pick a sample by its stage
// count. Callers get a const reference to shared data and copy a pass before changing it.
const std::vector<PassRecord>& threePasses() {
  // Being static, the report is read on the first call only, which matters because the plan
  // builder calls this once for every pass it makes.
  static const std::vector<PassRecord> passes = readReport(testing::threePassReport()).passes;
  return passes;
}

// `count` different plans of `stages` stages, the sample pass of that many
// stages with the K of its last stage moved, each plan in `copies` passes.
std::vector<PassRecord> plansOfStages(int stages, int count, int copies = 1) {
  std::vector<PassRecord> passes;
  const auto last = static_cast<std::size_t>(stages - 1);
  for (int copy = 0; copy < copies; ++copy) {
    for (int i = 0; i < count; ++i) {
      PassRecord pass = threePasses()[last];
      // The two K together number the plans: upperK runs through 900 steps, then lowerK moves up
      // one and upperK starts again. For i = 1250 they are 1.0 + 3.50 = 4.50 and 1.0 + 0.01 =
      // 1.01, so no two values of i share a pair. Only the last stage is touched because the stage
      // is sure to be used by the pass.
      pass.upperK[last] = 1.0 + 0.01 * (i % 900);
      pass.lowerK[last] = 1.0 + 0.01 * (i / 900);
      passes.push_back(pass);
    }
  }
  return passes;
}

// Plans of different stage counts cannot coincide, so the result holds one + two + three different
// plans in copies times as many passes. A count of zero adds nothing.
std::vector<PassRecord> mix(int one, int two, int three, int copies = 1) {
  std::vector<PassRecord> passes;
  for (const auto& [stages, count] : {std::pair{1, one}, {2, two}, {3, three}}) {
    const std::vector<PassRecord> some = plansOfStages(stages, count, copies);
    passes.insert(passes.end(), some.begin(), some.end());
  }
  return passes;
}

// Plans are told apart as the engine tells them: by the sizes and by the K
// of the stages used, and by nothing else of a pass.
TEST(ExactWorkTest, DifferentPlansAreThoseTheEngineTellsApart) {
  // Appends one altered copy to the three samples: if the change matters to the plan, the count
  // for its number of stages rises by one, otherwise the copy is a duplicate and the counts stay
  // {1, 1, 1}. The index is zero-based, so 2 is the three-stage pass.
  const auto with = [](std::size_t pass, auto change) {
    std::vector<PassRecord> passes = threePasses();
    PassRecord changed = threePasses()[pass];
    change(changed);
    passes.push_back(changed);
    return passes;
  };
  const struct {
    const char* what;
    std::vector<PassRecord> passes;
    std::array<std::size_t, 3> plans;
  } cases[] = {
      {"the three sample passes", threePasses(), {1, 1, 1}},
      {"and again with other seeds",
       with(2,
            [](PassRecord& p) {
              p.seed = -1;
              p.rows[0].varianceYield = 50.0;
            }),
       {1, 1, 1}},
      {"a second stage K that a one-stage pass does not use",
       with(0, [](PassRecord& p) { p.upperK[1] = 7.0; }),
       {1, 1, 1}},
      {"a third stage K that a two-stage pass does not use",
       with(1, [](PassRecord& p) { p.lowerK[2] = 1.5; }),
       {1, 1, 1}},
      {"a third stage K that a three-stage pass uses",
       with(2, [](PassRecord& p) { p.lowerK[2] = 1.5; }),
       {1, 1, 2}},
      {"a stage size", with(1, [](PassRecord& p) { p.stageSize[1] = 11; }), {1, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(differentPlans(c.passes), c.plans);
  }
}

// Each limit the refusal names holds exactly: at it the work is done, one
// plan or pass beyond it is refused, and a mix counts each plan's share.
TEST(ExactWorkTest, RefusesExactlyBeyondTheLimitsItNames) {
  const std::string slow = " are more work than two cores do in a minute (a ";
  // These limits are the budget divided by the cost of one plan: 100000 / 1250 = 80 and 100000 /
  // 125 = 800. They are written out here, so a change to the costs or the budget must be carried
  // over by hand.
  const std::string pictureLimits =
      "picture takes at most 80 different plans of three stages or 800 of two, or a mix)";
  const std::string tableLimits =
      "table takes at most 125 different plans of three stages or 1250 of two, or a mix)";
  // Expected when the same plans fit a table: 81 three-stage plans cost a table 81 * 800 = 64800
  // of 100000. With 200 such plans it is 160000, so only splitting is suggested.
  const std::string tableInstead =
      "; --table writes the table of them all, or split the report into smaller files";
  const std::string split = "; split the report into smaller files";
  // The mixes land exactly on the budget: 79 * 1250 + 10 * 125 = 100000 for a picture and 124 *
  // 800 + 10 * 80 = 100000 for a table, where a single one-stage plan, costing 1, tips it over.
  // The pass limit binds pictures alone, so 30000 passes of three plans still make a table.
  const struct {
    const char* what;
    ExactOutput output;
    std::vector<PassRecord> passes;
    std::string refusal;
  } cases[] = {
      {"80 three-stage plans", ExactOutput::Picture, mix(0, 0, 80), ""},
      {"81 three-stage plans", ExactOutput::Picture, mix(0, 0, 81),
       "the exact curves of 81 different plans (81 of three stages)" + slow + pictureLimits +
           tableInstead},
      {"800 two-stage plans", ExactOutput::Picture, mix(0, 800, 0), ""},
      {"801 two-stage plans", ExactOutput::Picture, mix(0, 801, 0),
       "the exact curves of 801 different plans (801 of two stages)" + slow + pictureLimits +
           tableInstead},
      {"a mix at the limit", ExactOutput::Picture, mix(0, 10, 79), ""},
      {"a mix beyond it", ExactOutput::Picture, mix(0, 11, 79),
       "the exact curves of 90 different plans (79 of three stages, 11 of two stages)" + slow +
           pictureLimits + tableInstead},
      {"1000 passes of one plan", ExactOutput::Picture, mix(0, 0, 1, 1000), ""},
      {"1001 passes of one plan", ExactOutput::Picture, mix(0, 0, 1, 1001),
       "1001 passes are more than one picture draws (at most 1000)" + tableInstead},
      {"1200 passes of more plans than a table takes", ExactOutput::Picture, mix(0, 0, 200, 6),
       "1200 passes are more than one picture draws (at most 1000)" + split},
      {"125 three-stage plans", ExactOutput::Table, mix(0, 0, 125), ""},
      {"126 three-stage plans", ExactOutput::Table, mix(0, 0, 126),
       "the exact figures of 126 different plans (126 of three stages)" + slow + tableLimits +
           split},
      {"1250 two-stage plans", ExactOutput::Table, mix(0, 1250, 0), ""},
      {"1251 two-stage plans", ExactOutput::Table, mix(0, 1251, 0),
       "the exact figures of 1251 different plans (1251 of two stages)" + slow + tableLimits +
           split},
      {"a mix at the limit", ExactOutput::Table, mix(0, 10, 124), ""},
      {"one one-stage plan beyond it", ExactOutput::Table, mix(1, 10, 124),
       "the exact figures of 135 different plans (124 of three stages, 10 of two stages, 1 of one "
       "stage)" +
           slow + tableLimits + split},
      {"thousands of passes of a few plans", ExactOutput::Table, mix(1, 1, 1, 10000), ""},
  };
  for (const auto& c : cases) {
    // The output kind goes into the trace because both kinds have a case called "a mix at the
    // limit".
    SCOPED_TRACE(std::string(c.output == ExactOutput::Picture ? "picture: " : "table: ") + c.what);
    EXPECT_EQ(exactWorkRefusal(c.output, c.passes), c.refusal);
  }
}

}  // namespace
}  // namespace yieldsim::plot
