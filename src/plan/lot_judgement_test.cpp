/*
 * Checks how a lot comes to be accepted, rejected or sent back for more values. The first tests
 * run the judge command on fixture files and look for pieces of the printed text, while the later
 * ones call readMeasurements and judgeLot directly, so that a break in the parsing or in the rule
 * shows apart from the printing. The expected figures come from mean - K s and mean + K s held
 * against the limits, stage by stage over the values gathered so far.
 */
#include "plan/lot_judgement.h"

#include <gtest/gtest.h>

#include <sstream>

#include "plan/plan_test_support.h"

namespace yieldsim::plan {
namespace {

// The plan and limits are fixed here, so the expected lines of the callers hold only for stages of
// 5 and 5, K of 2 then 1.5, and limits 9.5 to 10.5.
Outcome judgeFixture(const std::string& name) {
  const std::string path = std::string(YIELDSIM_SOURCE_DIR) + "/src/plan/testdata/judge/" + name;
  return runPlan(
      {"judge", "--n", "5,5", "--k", "2,1.5", "--lower", "9.5", "--upper", "10.5", path});
}

// One committed lot per outcome, judged by the command as a user runs it.
TEST(LotJudgementTest, FixturesGiveEachDecision) {
  // At stage 1 the lower end is 10 - 2 * 0.0790569 = 9.84189, inside 9.5. Stage 2 pools all 10
  // values and uses K = 1.5, so the rejected lot ends at 10 - 1.5 * 0.382971 = 9.42554, below 9.5.
  // Taking 3 more means that the file holds 7 values: stage 1 has failed and stage 2 cannot be
  // judged yet.
  const struct {
    const char* file;
    const char* decision;
    const char* lastStage;  // the last stage line printed, as far as it is pinned
  } cases[] = {
      {"accept_at_1.txt", "Decision: accept at stage 1\n",
       "    1       5            10     0.0790569  9.84189 .. 10.1581           accept\n"},
      {"accept_at_2.txt", "Decision: accept at stage 2\n",
       "    2      10            10      0.236878  9.64468 .. 10.3553           accept\n"},
      {"reject.txt", "Decision: reject\n",
       "    2      10            10      0.382971  9.42554 .. 10.5745           not accepted\n"},
      {"take_more.txt", "Decision: take 3 more values (stage 2 needs 10 in all)\n",
       "    1       5            10      0.353553  9.29289 .. 10.7071           not accepted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome o = judgeFixture(c.file);
    EXPECT_EQ(o.status, PLAN_SUCCESS);
    EXPECT_EQ(o.errors, "");
    EXPECT_NE(o.output.find(c.decision), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(c.lastStage), std::string::npos) << o.output;
  }
}

// The lot that s accepts only at stage 2 (stage 1 too spread), judged with a
// known sigma instead: the interval is mean -/+ K sigma whatever the spread.
TEST(LotJudgementTest, AKnownSigmaTakesThePlaceOfS) {
  const std::string path =
      std::string(YIELDSIM_SOURCE_DIR) + "/src/plan/testdata/judge/accept_at_2.txt";
  // Sigma 0.2 gives 10 -/+ 0.4 at stage 1, inside both limits. Sigma 0.4 still gives 10 -/+ 0.6 at
  // stage 2, outside them. With 0.3 and the upper limit alone, stage 1 ends at 10.6 and fails,
  // then stage 2 ends at 10.45 and passes.
  const struct {
    std::vector<std::string> limits;
    const char* sigma;
    const char* decision;
    const char* lastStage;
  } cases[] = {
      {{"--lower", "9.5", "--upper", "10.5"},
       "0.2",
       "Decision: accept at stage 1\n",
       "    1       5            10           0.2  9.6 .. 10.4                  accept\n"},
      {{"--lower", "9.5", "--upper", "10.5"},
       "0.4",
       "Decision: reject\n",
       "    2      10            10           0.4  9.4 .. 10.6                  not accepted\n"},
      {{"--upper", "10.5"},
       "0.3",
       "Decision: accept at stage 2\n",
       "    2      10            10           0.3  9.55 .. 10.45                accept\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sigma);
    std::vector<std::string> arguments{"judge",   "--n",   "5,5",           "--k",   "2,1.5",
                                       "--sigma", "known", "--sigma-value", c.sigma, path};
    // Position 5 is just after the value of --k, so the limits go in as whole pairs and part no
    // option from its value.
    arguments.insert(arguments.begin() + 5, c.limits.begin(), c.limits.end());
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream errors;
    EXPECT_EQ(runPlanCommand(arguments, input, output, errors), PLAN_SUCCESS) << errors.str();
    const std::string text = output.str();
    EXPECT_NE(text.find(std::string("Known standard deviation ") + c.sigma +
                        ": the interval is mean -/+ K * " + c.sigma + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("stage  values          mean         sigma  interval"), std::string::npos);
    EXPECT_NE(text.find(c.decision), std::string::npos) << text;
    EXPECT_NE(text.find(c.lastStage), std::string::npos) << text;
  }
}

TEST(LotJudgementTest, ABadTokenIsNamedByLineAndColumnAndNothingIsDecided) {
  const Outcome o = judgeFixture("bad_token.txt");
  EXPECT_EQ(o.status, PLAN_BAD_USAGE);
  // The file is refused as a whole: not even a heading is printed before the error.
  EXPECT_EQ(o.output, "");
  EXPECT_NE(o.errors.find("bad_token.txt, line 3, column 10: 'o5' is not a finite number\n"),
            std::string::npos)
      << o.errors;
  // The first newline is also the last character, so the error is a single line.
  EXPECT_EQ(o.errors.find('\n'), o.errors.size() - 1);
}

TEST(LotJudgementTest, OnlyFiniteNumbersAreMeasurements) {
  // Blanks, tabs, commas and line ends all separate values, and # drops the rest of its line.
  // Columns count from 1 and include leading blanks, hence column 3 for the token after two
  // spaces. A number too large for a double, such as 1e999, is refused like inf.
  const struct {
    const char* text;
    std::vector<double> values;
    const char* error;
  } cases[] = {
      {"1 2\n\n# all of this is a comment 7\n3,4\t5 # 6\n", {1, 2, 3, 4, 5}, ""},
      {"1\r\n2\r\n", {1, 2}, ""},
      {"", {}, ""},
      {"1e3 -2.5e-1", {1000, -0.25}, ""},
      {"1\nnan\n", {}, "line 2, column 1: 'nan' is not a finite number"},
      {"inf", {}, "line 1, column 1: 'inf' is not a finite number"},
      {"1e999", {}, "line 1, column 1: '1e999' is not a finite number"},
      {"  1.5x", {}, "line 1, column 3: '1.5x' is not a finite number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The leftover 99 shows that the vector is replaced, not appended to. On an error it must come
    // back empty, even when good values such as the 1 before nan were already read.
    std::vector<double> values{99.0};
    const std::string error = readMeasurements(c.text, values);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(values, c.values);
  }
}

// Which end of the interval each set of limits looks at: the same lot passes
// an upper limit alone and fails both limits together.
TEST(LotJudgementTest, TheLimitsGivenChooseTheRule) {
  exact::Plan plan;
  plan.stageSize = {4, 0, 0};
  // The two K's differ so that a mix-up shows: the lower end is 2.5 - 1 * 1.29099 = 1.209 and the
  // upper end 2.5 + 2 * 1.29099 = 5.082.
  plan.lowerK = {1.0, 1.0, 1.0};
  plan.upperK = {2.0, 2.0, 2.0};
  const std::vector<double> values{1, 2, 3, 4};  // mean 2.5, s 1.29099
  const struct {
    SpecificationLimits limits;
    bool accepted;
  } cases[] = {
      {{std::nullopt, 5.1}, true},                                 // upper end 5.082
      {{std::nullopt, 5.0}, false}, {{1.3, std::nullopt}, false},  // lower end 1.209
      {{1.2, std::nullopt}, true},  {{1.2, 5.1}, true},
      {{1.3, 5.1}, false},          {{1.2, 5.0}, false},
  };
  for (const auto& c : cases) {
    const LotJudgement j = judgeLot(plan, c.limits, values);
    ASSERT_EQ(j.stages.size(), 1u);
    EXPECT_EQ(j.stages[0].accepted, c.accepted)
        << c.limits.lower.value_or(-1) << " " << c.limits.upper.value_or(-1);
    EXPECT_EQ(j.decision, c.accepted ? LotDecision::Accept : LotDecision::Reject);
  }
}

TEST(LotJudgementTest, ValuesBeyondTheDecisionAreCountedAndAFirstStageOfOneHasNoSpread) {
  exact::Plan plan;
  // Stage 1 takes only the 0.5, whose spread counts as 0, so the interval shrinks to that point
  // and lies within 0 to 1 whatever K is. Stage 2 is never reached, which leaves 7, 8 and 9 unused
  // although it would have taken two of them.
  plan.stageSize = {1, 2, 0};
  plan.lowerK = plan.upperK = {3.0, 3.0, 3.0};
  const LotJudgement j = judgeLot(plan, {0.0, 1.0}, {0.5, 7.0, 8.0, 9.0});
  ASSERT_EQ(j.stages.size(), 1u);
  EXPECT_EQ(j.stages[0].s, 0.0);
  EXPECT_EQ(j.decision, LotDecision::Accept);
  EXPECT_EQ(j.valuesUnused, 3);
}

}  // namespace
}  // namespace yieldsim::plan
