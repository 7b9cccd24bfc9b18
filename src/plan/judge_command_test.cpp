// The judge subcommand: its decisions, messages and output as a user meets
// them, and the judgement of the core beneath it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/lot_judgement.h"
#include "core/lot_report.h"
#include "core/normality.h"
#include "plan_runner.h"
#include "test_support.h"

namespace yieldsim::plan {
namespace {

using core::judgeLot;
using core::LotDecision;
using core::LotJudgement;
using core::SpecificationLimits;

Outcome judgeFixture(const std::string& name) {
  const std::string path = std::string(YIELDSIM_SOURCE_DIR) + "/src/plan/testdata/judge/" + name;
  return runPlan(
      {"judge", "--n", "5,5", "--k", "2,1.5", "--lower", "9.5", "--upper", "10.5", path});
}

// One committed lot per outcome, judged by the command as a user runs it.
TEST(LotJudgementTest, FixturesGiveEachDecision) {
  const struct {
    const char* file;
    int status;
    const char* decision;
    const char* lastStage;  // the last stage line printed, as far as it is pinned
  } cases[] = {
      {"accept_at_1.txt", PLAN_LOT_ACCEPTED, "Decision: accept at stage 1\n",
       "    1       5            10     0.0790569  9.84189 .. 10.1581           accept\n"},
      {"accept_at_2.txt", PLAN_LOT_ACCEPTED, "Decision: accept at stage 2\n",
       "    2      10            10      0.236878  9.64468 .. 10.3553           accept\n"},
      {"reject.txt", PLAN_LOT_REJECTED, "Decision: reject\n",
       "    2      10            10      0.382971  9.42554 .. 10.5745           not accepted: "
       "below 9.5 and above 10.5\n"},
      {"take_more.txt", PLAN_MORE_VALUES_NEEDED,
       "Decision: take 3 more values (stage 2 needs 10 in all)\n",
       "    1       5            10      0.353553  9.29289 .. 10.7071           not accepted: "
       "below 9.5 and above 10.5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome o = judgeFixture(c.file);
    EXPECT_EQ(o.status, c.status);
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
  const struct {
    std::vector<std::string> limits;
    const char* sigma;
    int status;
    const char* decision;
    const char* lastStage;
  } cases[] = {
      {{"--lower", "9.5", "--upper", "10.5"},
       "0.2",
       PLAN_LOT_ACCEPTED,
       "Decision: accept at stage 1\n",
       "    1       5            10           0.2  9.6 .. 10.4                  accept\n"},
      {{"--lower", "9.5", "--upper", "10.5"},
       "0.4",
       PLAN_LOT_REJECTED,
       "Decision: reject\n",
       "    2      10            10           0.4  9.4 .. 10.6                  not accepted: "
       "below 9.5 and above 10.5\n"},
      {{"--upper", "10.5"},
       "0.3",
       PLAN_LOT_ACCEPTED,
       "Decision: accept at stage 2\n",
       "    2      10            10           0.3  9.55 .. 10.45                accept\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sigma);
    std::vector<std::string> arguments{"judge",   "--n",   "5,5",           "--k",   "2,1.5",
                                       "--sigma", "known", "--sigma-value", c.sigma, path};
    arguments.insert(arguments.begin() + 5, c.limits.begin(), c.limits.end());
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream errors;
    EXPECT_EQ(runPlanCommand(arguments, input, output, errors), c.status) << errors.str();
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
  EXPECT_EQ(o.output, "");
  EXPECT_NE(o.errors.find("bad_token.txt, line 3, column 10: 'o5' is not a finite number\n"),
            std::string::npos)
      << o.errors;
  EXPECT_EQ(o.errors.find('\n'), o.errors.size() - 1);
}

// Part numbers beside values: read as one list they made a lot of all the
// numbers (mean 63.28) and rejected it with confidence.
TEST(LotJudgementTest, ATwoColumnLotIsRefusedUntilItsColumnIsPicked) {
  const std::string path =
      std::string(YIELDSIM_SOURCE_DIR) + "/src/plan/testdata/judge/two_columns.txt";
  const auto judge = [&path](std::vector<std::string> reading) {
    std::vector<std::string> arguments{"judge",   "--n", "5,5",     "--k", "1.5,1.2",
                                       "--lower", "4",   "--upper", "6"};
    arguments.insert(arguments.end(), reading.begin(), reading.end());
    arguments.push_back(path);
    return runPlan(arguments);
  };
  const Outcome refused = judge({});
  EXPECT_EQ(refused.status, PLAN_BAD_USAGE);
  EXPECT_EQ(refused.output, "");
  EXPECT_NE(refused.errors.find("two_columns.txt: every line holds 2 numbers, as the rows of a "
                                "table do: pick the column of the values with --column NUMBER"),
            std::string::npos)
      << refused.errors;
  const Outcome column = judge({"--column", "2"});
  EXPECT_EQ(column.status, PLAN_LOT_ACCEPTED) << column.errors;
  EXPECT_NE(column.output.find("Decision: accept at stage 1\n"), std::string::npos);
  // Said to be one list, it is one.
  const Outcome list = judge({"--one-list"});
  EXPECT_EQ(list.status, PLAN_LOT_REJECTED) << list.errors;
  EXPECT_NE(list.output.find("63.28"), std::string::npos) << list.output;
  EXPECT_EQ(judge({"--one-list", "--column", "2"}).status, PLAN_BAD_USAGE);
}

// Which end of the interval each set of limits looks at: the same lot passes
// an upper limit alone and fails both limits together; a stage not accepted
// says which limits its interval crossed.
TEST(LotJudgementTest, TheLimitsGivenChooseTheRule) {
  exact::Plan plan;
  plan.stageSize = {4, 0, 0};
  plan.lowerK = {1.0, 1.0, 1.0};
  plan.upperK = {2.0, 2.0, 2.0};
  const std::vector<double> values{1, 2, 3, 4};  // mean 2.5, s 1.29099
  const struct {
    SpecificationLimits limits;
    bool below;
    bool above;
    const char* verdict;
  } cases[] = {
      {{std::nullopt, 5.1}, false, false, "accept"},  // upper end 5.082
      {{std::nullopt, 5.0}, false, true, "not accepted: above 5"},
      {{1.3, std::nullopt}, true, false, "not accepted: below 1.3"},  // lower end 1.209
      {{1.2, std::nullopt}, false, false, "accept"},
      {{1.2, 5.1}, false, false, "accept"},
      {{1.3, 5.1}, true, false, "not accepted: below 1.3"},
      {{1.2, 5.0}, false, true, "not accepted: above 5"},
      {{1.3, 5.0}, true, true, "not accepted: below 1.3 and above 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    const LotJudgement j = judgeLot(plan, c.limits, values, 4);
    ASSERT_EQ(j.stages.size(), 1u);
    EXPECT_EQ(j.stages[0].belowLower, c.below);
    EXPECT_EQ(j.stages[0].aboveUpper, c.above);
    EXPECT_EQ(j.stages[0].accepted, !c.below && !c.above);
    EXPECT_EQ(j.decision, j.stages[0].accepted ? LotDecision::Accept : LotDecision::Reject);
    const std::string text = judgementText(plan, c.limits, j);
    EXPECT_NE(text.find("  " + std::string(c.verdict) + "\n"), std::string::npos) << text;
  }
}

// The lot that s accepts at stage 2, scaled by powers of ten from 1e-300 to
// 1e307 with its limits: the same mean and s, scaled, and the same decision,
// where plain sums of the values or of their squares overflow or underflow.
TEST(LotJudgementTest, MeanAndSAreRightAtAnyScale) {
  exact::Plan plan;
  plan.stageSize = {5, 5, 0};
  plan.lowerK = {2.0, 1.5, 1.5};
  plan.upperK = plan.lowerK;
  const std::vector<double> lot{9.6, 10.4, 9.7, 10.3, 10.0, 10.0, 10.05, 9.95, 10.0, 10.0};
  for (const double scale : {1e-300, 1e-170, 1e-160, 1.0, 1e160, 1e170, 1e300, 1e307}) {
    SCOPED_TRACE(scale);
    std::vector<double> values;
    for (double v : lot) values.push_back(v * scale);
    const LotJudgement j = judgeLot(plan, {9.5 * scale, 10.5 * scale}, values, 10);
    ASSERT_EQ(j.stages.size(), 2u);
    EXPECT_EQ(j.decision, LotDecision::Accept);
    EXPECT_NEAR(j.stages[0].mean / scale, 10.0, 1e-12);
    EXPECT_NEAR(j.stages[0].s / scale, 0.353553390593274, 1e-12);
    EXPECT_NEAR(j.stages[1].mean / scale, 10.0, 1e-12);
    EXPECT_NEAR(j.stages[1].s / scale, 0.236877840059198, 1e-12);
  }
  // The largest values a double holds, and the smallest normal ones: a, b,
  // a, b, a with b = a / 2 have the mean 0.8 a and s sqrt(0.3) b.
  const std::vector<double> edges{DBL_MAX, DBL_MAX / 2.0, 2.0 * DBL_MIN, DBL_MIN};
  for (std::size_t k = 0; k < edges.size(); k += 2) {
    const LotJudgement j = judgeLot(plan, {0.0, std::nullopt},
                                    {edges[k], edges[k + 1], edges[k], edges[k + 1], edges[k]}, 5);
    ASSERT_EQ(j.stages.size(), 1u);
    EXPECT_DOUBLE_EQ(j.stages[0].mean, 0.8 * edges[k]);
    EXPECT_DOUBLE_EQ(j.stages[0].s, std::sqrt(0.3) * edges[k + 1]);
  }
}

TEST(LotJudgementTest, ValuesBeyondTheDecisionAreCountedAndAFirstStageOfOneHasNoSpread) {
  exact::Plan plan;
  plan.stageSize = {1, 2, 0};
  plan.lowerK = plan.upperK = {3.0, 3.0, 3.0};
  const LotJudgement j = judgeLot(plan, {0.0, 1.0}, {0.5, 7.0, 8.0, 9.0}, 4);
  ASSERT_EQ(j.stages.size(), 1u);
  EXPECT_EQ(j.stages[0].s, 0.0);
  EXPECT_EQ(j.decision, LotDecision::Accept);
  EXPECT_EQ(j.valuesUnused, 3);

  // Only the plan's values are kept of a long lot; the others are counted.
  std::string lot;
  for (int i = 0; i < 2000; ++i) lot += i % 2 == 0 ? "9.9 " : "10.1\n";
  lot += "10.0\n";  // a last line shorter than the others: a list, no table
  const Outcome o = runPlan({"judge", "--n", "5", "--k", "2", "--upper", "10.5"}, lot);
  EXPECT_EQ(o.status, PLAN_LOT_ACCEPTED) << o.errors;
  EXPECT_NE(o.output.find("Decision: accept at stage 1\n"
                          "(1996 values after those the decision used were ignored)\n"),
            std::string::npos)
      << o.output;
}

// The CSV for a program: a row per stage and the decision's, as they were
// before anything followed them, then after a blank line each the normality
// check's block and the estimate's.
TEST(LotJudgementTest, TheCsvHasARowPerStageAndOneForTheDecision) {
  const std::string path = std::string(YIELDSIM_SOURCE_DIR) + "/src/plan/testdata/judge/";
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* csv;
  } cases[] = {
      {{"--lower", "9.5", "--upper", "10.5", path + "accept_at_2.txt"},
       PLAN_LOT_ACCEPTED,
       "stage,values,mean,s,lower_end,upper_end,verdict\n"
       "1,5,10,0.3535533906,9.292893219,10.70710678,below_and_above\n"
       "2,10,10,0.2368778401,9.64468324,10.35531676,accept\n"
       "decision,10,,,,,accept\n"},
      {{"--upper", "10.5", path + "reject.txt"},
       PLAN_LOT_REJECTED,
       "stage,values,mean,s,lower_end,upper_end,verdict\n"
       "1,5,10,0.3535533906,9.292893219,10.70710678,above\n"
       "2,10,10,0.3829708431,9.425543735,10.57445626,above\n"
       "decision,10,,,,,reject\n"},
      {{"--lower", "9.5", path + "take_more.txt"},
       PLAN_MORE_VALUES_NEEDED,
       "stage,values,mean,s,lower_end,upper_end,verdict\n"
       "1,5,10,0.3535533906,9.292893219,10.70710678,below\n"
       "decision,7,,,,,take_more\n"},
      {{"--lower", "9.5", "--upper", "10.5", "--sigma", "known", "--sigma-value", "0.2",
        path + "accept_at_2.txt"},
       PLAN_LOT_ACCEPTED,
       "stage,values,mean,sigma,lower_end,upper_end,verdict\n"
       "1,5,10,0.2,9.6,10.4,accept\n"
       "decision,10,,,,,accept\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    std::vector<std::string> arguments{"judge", "--n", "5,5", "--k", "2,1.5", "--csv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome o = runPlan(arguments);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.errors, "");
    const std::string judged = std::string(c.csv) + "\n" + core::NORMALITY_CSV_HEADER;
    EXPECT_EQ(o.output.substr(0, judged.size()), judged);
    const std::size_t fraction = o.output.find(std::string("\n\n") + core::FRACTION_CSV_HEADER);
    ASSERT_NE(fraction, std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("\n\n", judged.size()), fraction);
  }
  // One whole, its figures those of the text's report.
  const Outcome whole = runPlan(
      {"judge", "--n", "5,5", "--k", "2,1.5", "--csv", "--upper", "10.5", path + "reject.txt"});
  EXPECT_EQ(whole.output,
            "stage,values,mean,s,lower_end,upper_end,verdict\n"
            "1,5,10,0.3535533906,9.292893219,10.70710678,above\n"
            "2,10,10,0.3829708431,9.425543735,10.57445626,above\n"
            "decision,10,,,,,reject\n"
            "\n"
            "values,w,p,skewness,excess_kurtosis,tail,verdict\n"
            "10,0.8869848023,0.1567820091,-1.729502325e-14,-1.867694805,none,normal\n"
            "\n"
            "limit,value,estimate,upper_bound_95\n"
            "upper,10.5,0.0911804782,0.2877714825\n");
}

// Beneath the plan's decision, as the plan's own words leave it, the report:
// the normality of the values the decision used and the estimate beyond
// each limit (their figures checked against an independent computation in
// lot_report_test.cpp).
TEST(LotJudgementTest, TheReportStandsBeneathTheDecision) {
  const Outcome o = judgeFixture("accept_at_2.txt");
  EXPECT_EQ(o.status, PLAN_LOT_ACCEPTED);
  EXPECT_EQ(o.output,
            "Plan --n 5,5 --k 2,1.5\n"
            "Limits 9.5 and 10.5: the interval must lie within both\n"
            "\n"
            "stage  values          mean             s  interval                     verdict\n"
            "    1       5            10      0.353553  9.29289 .. 10.7071           not accepted: "
            "below 9.5 and above 10.5\n"
            "    2      10            10      0.236878  9.64468 .. 10.3553           accept\n"
            "\n"
            "Decision: accept at stage 2\n"
            "\n"
            "Normality of the 10 values judged: Shapiro-Wilk W 0.9097, p 0.2789; skewness 0.000, "
            "excess kurtosis 0.334\n"
            "Fraction nonconforming below 9.5: estimate 0.007036, at most 0.131542 (95 % upper "
            "bound)\n"
            "Fraction nonconforming above 10.5: estimate 0.007036, at most 0.131542 (95 % upper "
            "bound)\n");
}

// A lot with a long upper tail, which the plan accepts: the warning stands
// for an upper limit, alone or with a lower one; for a lower limit alone the
// departure is only noted. The decision and its status stay the plan's.
TEST(LotJudgementTest, ASkewedLotWarnsForTheUpperLimitOnly) {
  const std::string path = std::string(YIELDSIM_SOURCE_DIR) + "/src/plan/testdata/judge/skewed.txt";
  const std::string warning = std::string("\nWarning: ") + core::NOT_NORMAL_WARNING + "\n";
  const struct {
    std::vector<std::string> limits;
    bool warned;
  } cases[] = {
      {{"--upper", "2"}, true},
      {{"--lower", "0.1", "--upper", "2"}, true},
      {{"--lower", "0.1"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limits.size());
    std::vector<std::string> arguments{"judge", "--n", "20", "--k", "1.5", path};
    arguments.insert(arguments.end(), c.limits.begin(), c.limits.end());
    const Outcome o = runPlan(arguments);
    EXPECT_EQ(o.status, PLAN_LOT_ACCEPTED);
    EXPECT_NE(o.output.find("Decision: accept at stage 1\n\nNormality of the 20 values judged: "
                            "Shapiro-Wilk W 0.7855, p 0.0005; skewness 1.991"),
              std::string::npos)
        << o.output;
    EXPECT_EQ(o.output.find(warning) != std::string::npos, c.warned) << o.output;
    EXPECT_EQ(o.output.find(std::string("\nNote: ") + core::NOT_NORMAL_NOTE) != std::string::npos,
              !c.warned)
        << o.output;
  }
}

// --svg FILE draws the lot beside the text, "-" instead of it; the status is
// the decision's either way. A picture that cannot be drawn or written, or
// whose file is the values', is one line and status 2, the values' file
// untouched.
TEST(LotJudgementTest, ThePictureOfTheLot) {
  testing::TempDirectory dir;
  const std::string lot = (dir.path() / "lot.txt").string();
  const std::string values =
      testing::readFile(std::string(YIELDSIM_SOURCE_DIR) + "/src/plan/testdata/judge/reject.txt");
  { std::ofstream(lot) << values; }
  const std::vector<std::string> judge{"judge", "--n", "5,5", "--k", "2,1.5", "--upper", "10.5"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = judge;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runPlan(arguments);
  };
  const Outcome text = with({lot});
  ASSERT_EQ(text.status, PLAN_LOT_REJECTED);
  const std::string file = (dir.path() / "lot.svg").string();
  const Outcome drawn = with({"--svg", file, lot});
  EXPECT_EQ(drawn.status, PLAN_LOT_REJECTED);
  EXPECT_EQ(drawn.output, text.output);
  const std::string svg = testing::readFile(file);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<title>The lot judged: " + lot + "</title>"), std::string::npos);
  const Outcome out = with({"--svg", "-", lot});
  EXPECT_EQ(out.status, PLAN_LOT_REJECTED);
  EXPECT_EQ(out.output, svg);
  // From standard input the lot has no name.
  const Outcome typed =
      runPlan({"judge", "--n", "5,5", "--k", "2,1.5", "--upper", "10.5", "--svg", "-"}, values);
  EXPECT_EQ(typed.status, PLAN_LOT_REJECTED);
  EXPECT_NE(typed.output.find("<title>The lot judged</title>"), std::string::npos);

  const struct {
    std::vector<std::string> extra;
    std::string error;
  } refused[] = {
      {{"--svg", lot, lot}, lot + ": cannot write: it is the file of the values judged"},
      {{"--svg", "-", "--csv", lot},
       "--svg: the picture on standard output takes the place of the text; not with --csv"},
      {{"--svg", (dir.path() / "none" / "lot.svg").string(), lot},
       (dir.path() / "none" / "lot.svg").string() + ": cannot write: "},
      {{"--svg", file}, "--svg: the lot cannot be drawn: the report holds no values to draw"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    const Outcome o = with(c.extra);
    EXPECT_EQ(o.status, PLAN_BAD_USAGE);
    EXPECT_EQ(o.output, "");
    EXPECT_EQ(o.errors.rfind("yieldsim-plan: " + c.error, 0), 0u) << o.errors;
    EXPECT_EQ(o.errors.find('\n'), o.errors.size() - 1);
  }
  EXPECT_EQ(testing::readFile(lot), values);
  EXPECT_EQ(testing::readFile(file), svg);
}

}  // namespace
}  // namespace yieldsim::plan

namespace yieldsim::plan {
namespace {

// The fields of the first CSV row of the M-method's judgement whose first
// field is `stage`.
std::vector<std::string> mRow(const std::string& csv, const std::string& stage) {
  std::istringstream lines(csv);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (!fields.empty() && fields[0] == stage) return fields;
  }
  return {};
}

// A hand-made lot judged by the M-method at both limits. The four values
// 9.5, 9.5, 10.5, 10.5 have mean 10 and s = sqrt(1/3); with the limits 9.25
// and 10.75 both quality indices are 0.75 sqrt(3). With four observations
// and s the estimator is I_x(1, 1) = x = (1 - Q sqrt(4)/3)/2, so each
// estimate is (1 - sqrt(3)/2)/2 = 0.0669873 and their sum 1 - sqrt(3)/2 =
// 0.1339746; with the upper limit at 11 its index is sqrt(3), x < 0, its
// estimate 0. With the known sigma 0.5 each estimate is
// Phi(-1.5 sqrt(4/3)) = 0.0416323. Each decision follows by hand from these.
TEST(LotJudgementTest, TheMMethodJudgesAHandMadeLotAtBothLimits) {
  const std::string lot = "9.5 9.5 10.5 10.5\n";
  const double each = (1.0 - std::sqrt(3.0) / 2.0) / 2.0;
  const double known = 0.5 * std::erfc(1.5 * std::sqrt(4.0 / 3.0) / std::sqrt(2.0));
  const struct {
    std::vector<std::string> rule;
    const char* upper;
    std::vector<std::string> sigma;
    double pLower, pUpper;
    int status;
    const char* verdict;  // the stage's in the CSV
  } cases[] = {
      {{"--n", "4", "--m", "0.14"}, "10.75", {}, each, each, PLAN_LOT_ACCEPTED, "accept"},
      {{"--n", "4", "--m", "13%"}, "10.75", {}, each, each, PLAN_LOT_REJECTED, "sum_above_m"},
      // Off centre: only the lower limit's estimate counts.
      {{"--n", "4", "--m", "0.07"}, "11", {}, each, 0.0, PLAN_LOT_ACCEPTED, "accept"},
      {{"--n", "4", "--m", "0.06"}, "11", {}, each, 0.0, PLAN_LOT_REJECTED, "sum_above_m"},
      // Separate M's: each within its own, the sum held to the larger.
      {{"--n", "4", "--m-lower", "0.07", "--m-upper", "0.07"},
       "10.75",
       {},
       each,
       each,
       PLAN_LOT_REJECTED,
       nullptr},
      {{"--n", "4", "--m-lower", "0.07", "--m-upper", "0.14"},
       "10.75",
       {},
       each,
       each,
       PLAN_LOT_ACCEPTED,
       "accept"},
      {{"--n", "4", "--m-lower", "0.06", "--m-upper", "0.14"},
       "10.75",
       {},
       each,
       each,
       PLAN_LOT_REJECTED,
       nullptr},
      // The check on s rejects a lot the fractions accept.
      {{"--n", "4", "--m", "0.14", "--max-sd", "0.5"},
       "10.75",
       {},
       each,
       each,
       PLAN_LOT_REJECTED,
       nullptr},
      {{"--n", "4", "--m", "0.14", "--max-sd", "0.6"},
       "10.75",
       {},
       each,
       each,
       PLAN_LOT_ACCEPTED,
       "accept"},
      // Two stages: stage 1 goes on with only its four values given.
      {{"--n", "4,4", "--m", "0.10,0.14"},
       "10.75",
       {},
       each,
       each,
       PLAN_MORE_VALUES_NEEDED,
       "sum_above_m"},
      {{"--n", "4", "--m", "0.09"},
       "10.75",
       {"--sigma", "known", "--sigma-value", "0.5"},
       known,
       known,
       PLAN_LOT_ACCEPTED,
       "accept"},
      {{"--n", "4", "--m", "0.08"},
       "10.75",
       {"--sigma", "known", "--sigma-value", "0.5"},
       known,
       known,
       PLAN_LOT_REJECTED,
       "sum_above_m"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"judge", "--method", "m"};
    arguments.insert(arguments.end(), c.rule.begin(), c.rule.end());
    arguments.insert(arguments.end(), c.sigma.begin(), c.sigma.end());
    for (const char* a : {"--lower", "9.25", "--upper"}) arguments.push_back(a);
    arguments.push_back(c.upper);
    std::string trace;
    for (const std::string& a : arguments) trace += a + " ";
    SCOPED_TRACE(trace);
    const Outcome text = runPlan(arguments, lot);
    EXPECT_EQ(text.status, c.status) << text.errors << text.output;
    arguments.push_back("--csv");
    const Outcome csv = runPlan(arguments, lot);
    EXPECT_EQ(csv.status, c.status) << csv.errors;
    const std::vector<std::string> stage = mRow(csv.output, "1");
    ASSERT_EQ(stage.size(), 13u) << csv.output;
    EXPECT_NEAR(std::stod(stage[6]), c.pLower, 1e-9);
    EXPECT_NEAR(std::stod(stage[7]), c.pUpper, 1e-9);
    EXPECT_NEAR(std::stod(stage[8]), c.pLower + c.pUpper, 1e-9);
    if (c.verdict != nullptr) {
      EXPECT_EQ(stage[12], c.verdict);
    }
  }
}

// Against one limit the M-method and the k-method with the k convert gives
// for each M (and back) judge every lot alike: lots drawn about the limit so
// that many fall near the boundary of either rule, two stages, with s and
// with the known sigma.
TEST(LotJudgementTest, ConvertedPlansJudgeEveryLotAlike) {
  for (const bool knownSigma : {false, true}) {
    SCOPED_TRACE(knownSigma ? "known sigma" : "s");
    std::vector<std::string> sigma;
    if (knownSigma) sigma = {"--sigma", "known"};
    std::vector<std::string> convert{"convert", "--n", "5,5",       "--method",
                                     "m",       "--m", "0.04,0.08", "--csv"};
    convert.insert(convert.end(), sigma.begin(), sigma.end());
    const Outcome converted = runPlan(convert);
    ASSERT_EQ(converted.status, PLAN_SUCCESS) << converted.errors;
    const std::vector<std::string> first = mRow(converted.output, "1");
    const std::vector<std::string> second = mRow(converted.output, "2");
    ASSERT_EQ(first.size(), 6u) << converted.output;
    ASSERT_EQ(second.size(), 6u);
    const std::string ks = first[3] + "," + second[3];
    // And back: the M of each k is the M given, to the digits printed.
    std::vector<std::string> back{"convert", "--n", "5,5", "--k", ks, "--csv"};
    back.insert(back.end(), sigma.begin(), sigma.end());
    const Outcome returned = runPlan(back);
    ASSERT_EQ(returned.status, PLAN_SUCCESS) << returned.errors;
    EXPECT_NEAR(std::stod(mRow(returned.output, "1")[5]), 0.04, 1e-9);
    EXPECT_NEAR(std::stod(mRow(returned.output, "2")[5]), 0.08, 1e-9);

    std::mt19937_64 random(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    int accepted = 0;
    int rejected = 0;
    for (int lot = 0; lot < 150; ++lot) {
      const double mean = 8.3 + 0.01 * lot;
      std::string values;
      for (int i = 0; i < 10; ++i) values += std::to_string(mean + normal(random)) + "\n";
      std::vector<std::string> common{"--upper", "10"};
      if (knownSigma) common = {"--upper", "10", "--sigma", "known", "--sigma-value", "1"};
      std::vector<std::string> byM{"judge", "--n", "5,5", "--method", "m", "--m", "0.04,0.08"};
      std::vector<std::string> byK{"judge", "--n", "5,5", "--k", ks};
      byM.insert(byM.end(), common.begin(), common.end());
      byK.insert(byK.end(), common.begin(), common.end());
      const Outcome m = runPlan(byM, values);
      const Outcome k = runPlan(byK, values);
      EXPECT_EQ(m.status, k.status) << values << m.output << k.output;
      accepted += m.status == PLAN_LOT_ACCEPTED;
      rejected += m.status == PLAN_LOT_REJECTED;
    }
    // Both decisions are taken often enough to matter.
    EXPECT_GT(accepted, 20);
    EXPECT_GT(rejected, 20);
  }
}

}  // namespace
}  // namespace yieldsim::plan
