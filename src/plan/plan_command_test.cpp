#include "plan/plan_command.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <memory>
#include <sstream>

#include "common/format.h"
#include "core/design_report.h"
#include "core/oc_table.h"
#include "core/plan_text.h"
#include "core/process_oc.h"
#include "core/single_stage_design.h"
#include "core/stage_rule.h"
#include "exact/fraction_estimate.h"
#include "exact/operating_characteristic.h"
#include "plan_runner.h"
#include "process_runner.h"
#include "sim/reference_table.h"

namespace yieldsim::plan {
namespace {

using core::ANSWER_REPLICATIONS;
using core::AOQL_CSV_HEADER;
using core::DESIGN_CSV_HEADER;
using core::DesignRisks;
using core::designSingleStage;
using core::OC_CSV_HEADER;
using core::planAsOptions;
using core::simulatorAnswers;

Outcome run(const std::vector<std::string>& arguments, const std::string& input = "") {
  return runPlan(arguments, input);
}

std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

const std::vector<std::string> CHEAP_RISKS = {"--aql", "0.01", "--alpha", "0.05",
                                              "--rql", "0.1",  "--beta",  "0.1"};

std::vector<std::string> design(std::vector<std::string> extra) {
  std::vector<std::string> arguments{"design"};
  arguments.insert(arguments.end(), CHEAP_RISKS.begin(), CHEAP_RISKS.end());
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

TEST(PlanCommandTest, HelpOnTheCommandAndEverySubcommandAndTheVersion) {
  const struct {
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {{"--help"}, "Usage: yieldsim-plan [OPTIONS] SUBCOMMAND"},
      {{"oc", "--help"}, "Usage: yieldsim-plan oc [OPTIONS]"},
      {{"design", "--help"}, "What is searched."},
      {{"judge", "-h"}, "Usage: yieldsim-plan judge [OPTIONS] [FILE]"},
      {{"robust", "--help"}, "The processes and their --shape:"},
      {{"--version"}, "yieldsim-plan 1.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, PLAN_SUCCESS);
    EXPECT_NE(o.output.find(c.expected), std::string::npos) << o.output;
    EXPECT_EQ(o.errors, "");
  }
}

TEST(PlanCommandTest, BadValuesGetOneLineNamingTheOptionAndStatusTwo) {
  const struct {
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {{}, "subcommand"},
      {{"plot"}, "plot"},
      {{"oc", "--k", "2"}, "--n"},
      {{"oc", "--n", "600", "--k", "2"}, "--n: stage 1 size 600 is outside 1 to 500"},
      {{"oc", "--n", "10,10", "--k", "2,0.5"}, "--k: 0.5 is outside the range of K"},
      {{"oc", "--n", "10", "--k", "2", "--test", "X"}, "--test: 'X' is not a test"},
      {{"oc", "--n", "10", "--k", "2", "--p", "0.01,0.6"}, "--p: the rate 0.6 is outside"},
      {{"oc", "--n", "10", "--k", "2", "--bogus"}, "--bogus"},
      {design({"--stages", "4"}), "--stages: 4 is outside 1 to 3"},
      {design({"--test", "both"}), "--test: a design is for one test, V or C"},
      {design({"--csv", "--answers"}), "--csv"},
      {design({"--method", "q"}), "--method: 'q' is not a method; give k or m"},
      {design({"--method", "m", "--decimals", "0"}), "--decimals: 0 is outside 1 to 6"},
      {design({"--method", "m", "--answers"}), "--answers: the simulator judges by K only"},
      {{"design", "--aql", "0", "--alpha", "0.05", "--rql", "0.1", "--beta", "0.1"},
       "--aql: the rate must lie in (0, 0.5]"},
      {{"design", "--aql", "0.1", "--alpha", "0.05", "--rql", "0.1", "--beta", "0.1"},
       "--rql: the RQL must be greater than the AQL"},
      {{"design", "--aql", "0.01", "--alpha", "1", "--rql", "0.1", "--beta", "0.1"},
       "--alpha: the risk must lie in (0, 1)"},
      {{"design", "--aql", "0.01", "--alpha", "0.05", "--rql", "0.1", "--beta", "0"},
       "--beta: the risk must lie in (0, 1)"},
      {{"design", "--aql", "0.01", "--alpha", "0.05", "--rql", "0.6", "--beta", "0.1"},
       "--rql: the rate must lie in (0, 0.5]"},
      {{"design", "--aql", "abc", "--alpha", "0.05", "--rql", "0.1", "--beta", "0.1"}, "--aql"},
      {{"design", "--alpha", "0.05", "--rql", "0.1"}, "--aql"},
      {design({"--decimals", "7"}), "--decimals: 7 is outside 0 to 6"},
      {design({"--decimals", "3", "--answers"}), "--answers: the simulator's report keeps K"},
      {design({"--lot-size", "0"}), "--lot-size: the lot size must be at least"},
      {design({"--lot-size", "500", "--answers"}), "--lot-size: the answers"},
      {{"design", "--aql", "1%%", "--rql", "10%"}, "--aql: '1%%' is not a number (0.01 or 1%)"},
      {{"oc", "--n", "10", "--k", "2", "--sigma", "maybe"},
       "--sigma: 'maybe' is neither known nor unknown"},
      {{"oc", "--n", "10,10", "--k", "2,2", "--lot-size", "19"},
       "--lot-size: the lot size must be at least the plan's largest total, 20"},
      {{"oc", "--n", "10,10", "--k", "2,2", "--lot-size", "0"},
       "--lot-size: the lot size must be at least the plan's largest total, 20"},
      {{"oc", "--n", "10", "--k", "2", "--lot-size", "-50"},
       "--lot-size: the lot size must be at least the plan's largest total, 10"},
      {{"oc", "--n", "10", "--k", "2", "--lot-size", "-99999999999999999999"},
       "--lot-size: the lot size must be at least the plan's largest total, 10"},
      {{"oc", "--n", "10", "--k", "2", "--lot-size", "12-3"},
       "--lot-size: '12-3' is not a whole number"},
      {{"oc", "--n", "10", "--k", "2", "--lot-size", "100.5"},
       "--lot-size: '100.5' is not a whole number"},
      {{"oc", "--n", "10", "--k", "2", "--lot-size", "1e3"},
       "--lot-size: '1e3' is not a whole number"},
      {{"oc", "--n", "10", "--k", "2", "--lot-size", ""}, "--lot-size: '' is not a whole number"},
      {{"oc", "--n", "10", "--k", "2", "--lot-size", "1000000001"},
       "--lot-size: 1000000001 exceeds the largest lot size, 1000000000"},
      {{"oc", "--n", "10", "--k", "2", "--lot-size", "99999999999999999999"},
       "--lot-size: 99999999999999999999 exceeds the largest lot size, 1000000000"},
      {{"oc", "--n", "10", "--k", "2", "--aoql"}, "--aoql: needs --lot-size"},
      {{"oc", "--n", "10", "--k", "2", "--lot-size", "100", "--aoql", "--p", "0.01"},
       "--aoql: the AOQL is the largest AOQ over every p in (0, 0.5]; it takes no --p"},
      // A blank inside a value is not dropped, nor an empty list taken as none.
      {{"oc", "--n", "1 0", "--k", "2"}, "--n: '1 0' is not a whole number"},
      {{"oc", "--n", "10", "--k", "2 .5"}, "--k: '2 .5' is not a number"},
      {{"oc", "--n", "10", "--k", "2", "--p", ""}, "--p: give one or more rates"},
      {{"oc", "--n", "10", "--k", "2", "--p", " "}, "--p: give one or more rates"},
      {{"oc", "--n", "10", "--k", "2", "--p", "0.0 1"},
       "--p: '0.0 1' is not a number (0.01 or 1%)"},
      // The risks marked are risks, as the design's are.
      {{"oc", "--n", "5", "--k", "2", "--svg", "-", "--aql", "1%", "--alpha", "1.5"},
       "--alpha: the risk must lie in (0, 1)"},
      {{"oc", "--n", "5", "--k", "2", "--svg", "-", "--aql", "1%", "--alpha", "0"},
       "--alpha: the risk must lie in (0, 1)"},
      {{"oc", "--n", "5", "--k", "2", "--svg", "-", "--rql", "5%", "--beta", "-1"},
       "--beta: the risk must lie in (0, 1)"},
      {{"oc", "--n", "5", "--k", "2", "--svg", "-", "--rql", "5%", "--beta", "1e308"},
       "--beta: the risk must lie in (0, 1)"},
      {{"oc", "--n", "5", "--k", "2", "--svg", "-", "--aql", "10%", "--rql", "1%"},
       "--rql: the RQL must be greater than the AQL"},
      {{"oc", "--n", "5", "--k", "2", "--svg", "-", "--aql", "5%", "--rql", "5%"},
       "--rql: the RQL must be greater than the AQL"},
      {{"oc", "--n", "5", "--k", "2", "--test", "V", "--test", "C"},
       "--test: given twice; give it once"},
      // A whole number too long for any count is still a whole number.
      {{"oc", "--n", "99999999999999999999", "--k", "2"},
       "--n: stage 1 size 99999999999999999999 is outside 1 to 500"},
      {design({"--threads", "99999999999"}), "--threads: 99999999999 is too large"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--skip-lines", "-99999999999999999999"},
       "--skip-lines: -99999999999999999999 is too small"},
      // Decimal numbers only: hexadecimal ones were read as their value.
      {{"oc", "--n", "10", "--k", "0xA"}, "--k: '0xA' is not a number"},
      {{"oc", "--n", "10", "--k", "2", "--p", "0x1p-4"}, "--p: '0x1p-4' is not a number"},
      {{"design", "--aql", "0x1p-7", "--rql", "0.1"},
       "--aql: '0x1p-7' is not a number (0.01 or 1%)"},
      // Rates below the least taken, whose limits came out of no normal double.
      {{"oc", "--n", "10", "--k", "2", "--test", "V", "--p", "5e-324"},
       "--p: the rate 5e-324 is below 1e-300, the least taken"},
      {{"design", "--aql", "5e-324", "--rql", "0.1", "--test", "V"},
       "--aql: the rate is below 1e-300, the least taken"},
      {{"oc", "--n", "10", "--k", "2", "--p", "1%%"}, "--p: '1%%' is not a number (0.01 or 1%)"},
      {{"judge", "--n", "5", "--k", "2", "--lower", "0x10"},
       "--lower: '0x10' is not a finite number"},
      {design({"--stages", "2 3"}), "--stages: '2 3' is not a whole number"},
      {{"design", "--aql", "0.01 0.02", "--alpha", "0.05", "--rql", "0.1", "--beta", "0.1"},
       "--aql: '0.01 0.02' is not a number"},
      {design({"--sigma", "Known", "--answers"}),
       "--answers: the simulator judges with s only; not with --sigma known"},
      {design({"--sigma", ""}), "--sigma: '' is neither known nor unknown"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--sigma", "known"},
       "--sigma-value: --sigma known needs the standard deviation"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--sigma-value", "0.2"},
       "--sigma-value: only with --sigma known"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--sigma", "known", "--sigma-value", "0"},
       "--sigma-value: the standard deviation 0 is not above 0"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--sigma", "known", "--sigma-value",
        "-0.3"},
       "--sigma-value: the standard deviation -0.3 is not above 0"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--sigma", "known", "--sigma-value",
        "inf"},
       "--sigma-value: 'inf' is not a finite number"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--sigma", "known", "--sigma-value",
        "0.2x"},
       "--sigma-value: '0.2x' is not a finite number"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--sigma", "unknwn"},
       "--sigma: 'unknwn' is neither known nor unknown"},
      {{"judge", "--n", "5", "--k", "2"}, "--upper: give --lower, --upper or both"},
      {{"judge", "--n", "5", "--k", "2", "--lower", "2", "--upper", "1"},
       "--upper: the upper limit must be greater than the lower"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "/nonexistent/lot.txt"},
       "/nonexistent/lot.txt: cannot be read: No such file or directory"},
      {{"judge", "--n", "5", "--k", "2", "--lower", "nan"},
       "--lower: 'nan' is not a finite number"},
      {{"judge", "--n", "5", "--k", "2", "--lower", "-inf"},
       "--lower: '-inf' is not a finite number"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1e400"},
       "--upper: '1e400' is not a finite number"},
      {{"judge", "--n", "5", "--k", "2", "--lower", "1", "--upper", "inf"},
       "--upper: 'inf' is not a finite number"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--column", ""},
       "--column: give a column's name or its number from 1"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--column", "0"},
       "--column: 0 is no column; they are numbered from 1"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--skip-lines", "-1"},
       "--skip-lines: -1 is negative"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "--skip-lines", "1.5"},
       "--skip-lines: '1.5' is not a whole number"},
      // The simulation under another process names its options as typed.
      {{"robust", "--k", "2"}, "--n"},
      {{"robust", "--n", "10", "--k", "2", "--process", "gamma"},
       "--process: 'gamma' is not a process; give normal, t, lognormal"},
      {{"robust", "--n", "10", "--k", "2", "--process", "lognormal"},
       "--shape: a lognormal needs its shape sigma, e.g. --shape 0.5"},
      {{"robust", "--n", "10", "--k", "2", "--process", "contaminated", "--shape", "0.1"},
       "--lambda: a contaminated normal needs lambda"},
      {{"robust", "--n", "10", "--k", "2", "--gauge-sd", "20"},
       "--gauge-sd: the gauge's deviation must be from 0 to 10"},
      {{"robust", "--n", "10", "--k", "2", "--test", "C", "--lower-share", "0.2"},
       "--lower-share: splits the rate between the variance test's two limits"},
      {{"robust", "--n", "10", "--k", "2", "--replications", "50"},
       "--replications: 50 is outside 100 to 100000000"},
      {{"robust", "--n", "10", "--k", "2", "--seed", "-3"}, "--seed: -3 is negative"},
      {{"robust", "--n", "10", "--k", "2", "--svg", "-", "--csv"},
       "--svg: the picture on standard"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, PLAN_BAD_USAGE);
    EXPECT_EQ(o.output, "");
    EXPECT_EQ(o.errors.rfind("yieldsim-plan: ", 0), 0u) << o.errors;
    EXPECT_NE(o.errors.find(c.expected), std::string::npos) << o.errors;
    EXPECT_EQ(o.errors.find('\n'), o.errors.size() - 1) << o.errors;
  }
}

// A value an error quotes may hold anything an argument can: the error stays
// one line of text, control characters and bytes that are no UTF-8 escaped.
TEST(PlanCommandTest, AValueQuotedInAnErrorIsShownOnOneLine) {
  const struct {
    std::vector<std::string> arguments;
    const char* errors;
  } cases[] = {
      {{"oc", "--n", "1\n0", "--k", "2"}, "yieldsim-plan: --n: '1\\x0a0' is not a whole number\n"},
      {{"oc", "--n", "10", "--k", "2", "--test", "\x1b[2JV"},
       "yieldsim-plan: --test: '\\x1b[2JV' is not a test; give V, C or both\n"},
      {{"oc", "--n", "10", "--k", "2", "--sigma",
        "\xc2\x9b"
        "1m\xff\x7f"},
       "yieldsim-plan: --sigma: '\\xc2\\x9b1m\\xff\\x7f' is neither known nor unknown\n"},
      {{"judge", "--n", "5", "--k", "2", "--upper", "1", "no\rsuch lot"},
       "yieldsim-plan: no\\x0dsuch lot: cannot be read: No such file or directory\n"},
      // Text beyond ASCII shows as itself.
      {{"oc", "--n", "10", "--k", "2", "--test", "\xc2\xb5"},
       "yieldsim-plan: --test: '\xc2\xb5' is not a test; give V, C or both\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errors);
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, PLAN_BAD_USAGE);
    EXPECT_EQ(o.errors, c.errors);
  }
}

// The one-stage figures against the picture command's own integral, at the
// reference table's limits.
TEST(PlanCommandTest, OcCsvOfOneStageAtTheReferenceRates) {
  const Outcome o = run({"oc", "--n", "12", "--kl", "1.8", "--ku", "2.2", "--csv"});
  ASSERT_EQ(o.status, PLAN_SUCCESS) << o.errors;
  const auto rows = csvRows(o.output);
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(o.output.substr(0, o.output.find('\n') + 1), OC_CSV_HEADER);
  for (std::size_t i = 0; i < 12; ++i) {
    const ReferenceRow& ref = referenceTable()[i / 2];
    const auto& r = rows[i + 1];
    ASSERT_EQ(r.size(), 9u);
    SCOPED_TRACE(r[0] + " " + r[1]);
    EXPECT_EQ(std::stod(r[0]), ref.p);
    const bool variance = i % 2 == 0;
    EXPECT_EQ(r[1], variance ? "V" : "C");
    exact::Plan plan;
    plan.stageSize = {12, 0, 0};
    plan.lowerK = {1.8, 1.8, 1.8};
    plan.upperK = {2.2, 2.2, 2.2};
    const double expected =
        variance ? exact::exactOc(plan, exact::LimitTest::Variance, ref.ZV).figures.acceptance
                 : exact::exactOc(plan, exact::LimitTest::Centering, ref.ZC).figures.acceptance;
    EXPECT_NEAR(std::stod(r[2]), expected, 1e-8);
    EXPECT_EQ(r[2], r[3]);
    EXPECT_EQ(std::stod(r[7]), 12.0);
    EXPECT_EQ(std::stod(r[8]), variance ? ref.ZV : ref.ZC);
  }
}

TEST(PlanCommandTest, OcOfTwoStagesAddsUpAtTheRatesGiven) {
  const Outcome o =
      run({"oc", "--n", "6,6", "--k", "2,1.6", "--test", "C", "--p", "0.02,0.2", "--csv"});
  ASSERT_EQ(o.status, PLAN_SUCCESS) << o.errors;
  const auto rows = csvRows(o.output);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const double p = std::stod(r[0]);
    EXPECT_NEAR(std::stod(r[8]), exact::limitForRate(exact::LimitTest::Centering, p), 1e-6);
    const double pa1 = std::stod(r[3]);
    const double pa2 = std::stod(r[4]);
    EXPECT_NEAR(std::stod(r[2]), pa1 + pa2, 2e-10);
    EXPECT_EQ(std::stod(r[5]), 0.0);
    EXPECT_NEAR(std::stod(r[6]), 2.0 - pa1, 1e-8);
    EXPECT_NEAR(std::stod(r[7]), 6.0 + 6.0 * (1.0 - pa1), 1e-6);
  }
  // The higher rate is accepted less.
  EXPECT_GT(std::stod(rows[1][2]), std::stod(rows[2][2]));

  const Outcome text = run({"oc", "--n", "6,6", "--k", "2,1.6", "--test", "C", "--p", "0.02"});
  ASSERT_EQ(text.status, PLAN_SUCCESS);
  EXPECT_NE(text.output.find("the plan --n 6,6 --k 2,1.6\n(2 stages, at most 12 "
                             "observations)\n"),
            std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("0.0200000  C     2.054  "), std::string::npos) << text.output;
  const Outcome single = run({"oc", "--n", "1", "--k", "2", "--test", "V"});
  EXPECT_NE(single.output.find("(1 stage, at most 1 observation)\n"), std::string::npos)
      << single.output;
}

double normalCdf(double x) {
  return boost::math::cdf(boost::math::normal(), x);
}
double upperQuantile(double p) {
  return boost::math::quantile(boost::math::complement(boost::math::normal(), p));
}

// With the known sigma one stage accepts when the mean, N(0, 1/n), lies in
// kl - z .. z - ku (V) or below z - ku (C): the figures at the row's own
// limit, for the reference rates and for rates given.
TEST(PlanCommandTest, OcWithKnownSigmaIsTheNormalProbabilityOfTheMean) {
  const std::vector<std::string> plan = {"oc",   "--n", "9",       "--kl",  "1.5",
                                         "--ku", "2.1", "--sigma", "known", "--csv"};
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--p", "0.01,0.05,0.3"}}) {
    std::vector<std::string> arguments = plan;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const Outcome o = run(arguments);
    ASSERT_EQ(o.status, PLAN_SUCCESS) << o.errors;
    const auto rows = csvRows(o.output);
    ASSERT_EQ(rows.size(), extra.empty() ? 13u : 7u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const auto& r = rows[i];
      SCOPED_TRACE(r[0] + " " + r[1]);
      // The CSV's z is rounded; the limit in full.
      const bool variance = r[1] == "V";
      const double p = std::stod(r[0]);
      const ReferenceRow& ref = referenceTable()[(i - 1) / 2];
      const double z =
          extra.empty() ? (variance ? ref.ZV : ref.ZC) : upperQuantile(variance ? p / 2.0 : p);
      const double high = 3.0 * (z - 2.1);
      const double low = 3.0 * (1.5 - z);
      const double expected =
          !variance ? normalCdf(high) : (low < high ? normalCdf(high) - normalCdf(low) : 0.0);
      EXPECT_NEAR(std::stod(r[2]), expected, 1e-10);
      EXPECT_EQ(std::stod(r[7]), 9.0);
    }
  }
}

// The largest of p Pa(p) (N - n) / N over p, by a grid in log p refined by
// golden sections, with Pa the closed form of one stage and a known sigma
// under the centering test.
struct Maximum {
  double value;
  double rate;
};
Maximum hardAoql(int n, double k, int lotSize) {
  const double share = double(lotSize - n) / lotSize;
  const auto aoq = [&](double logP) {
    const double p = std::exp(logP);
    return p * normalCdf(std::sqrt(double(n)) * (upperQuantile(p) - k)) * share;
  };
  const int steps = 4000;
  const double from = std::log(1e-6);
  const double to = std::log(0.5);
  int best = 0;
  for (int i = 1; i <= steps; ++i) {
    if (aoq(from + (to - from) * i / steps) > aoq(from + (to - from) * best / steps)) best = i;
  }
  double a = from + (to - from) * std::max(0, best - 1) / steps;
  double b = from + (to - from) * std::min(steps, best + 1) / steps;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int i = 0; i < 200; ++i) {
    const double c = b - g * (b - a);
    const double d = a + g * (b - a);
    (aoq(c) > aoq(d) ? b : a) = aoq(c) > aoq(d) ? d : c;
  }
  return {aoq(0.5 * (a + b)), std::exp(0.5 * (a + b))};
}

// AOQ = p Pa (N - n) / N and ATI = n Pa + (1 - Pa) N for one stage, by hand:
// with the known sigma from the closed form of Pa, with s from the row's own.
TEST(PlanCommandTest, RectifyingFiguresOfOneStageByHand) {
  const struct {
    std::vector<std::string> arguments;
    bool known;
  } cases[] = {
      {{"oc", "--n", "10", "--k", "2", "--sigma", "known", "--test", "C", "--p", "0.005,0.02,0.05",
        "--lot-size", "200", "--csv"},
       true},
      {{"oc", "--n", "12", "--kl", "1.8", "--ku", "2.2", "--p", "0.03", "--lot-size", "50",
        "--csv"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.known ? "known" : "unknown");
    const Outcome o = run(c.arguments);
    ASSERT_EQ(o.status, PLAN_SUCCESS) << o.errors;
    std::string header = OC_CSV_HEADER;
    header.insert(header.size() - 1, ",aoq,ati");
    EXPECT_EQ(o.output.substr(0, o.output.find('\n') + 1), header);
    const auto rows = csvRows(o.output);
    const double n = c.known ? 10.0 : 12.0;
    const double lot = c.known ? 200.0 : 50.0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const auto& r = rows[i];
      SCOPED_TRACE(r[0] + " " + r[1]);
      ASSERT_EQ(r.size(), 11u);
      const double p = std::stod(r[0]);
      const double pa =
          c.known ? normalCdf(std::sqrt(n) * (upperQuantile(p) - 2.0)) : std::stod(r[2]);
      EXPECT_NEAR(std::stod(r[2]), pa, 1e-10);
      EXPECT_NEAR(std::stod(r[9]), p * pa * (lot - n) / lot, 1e-10);
      EXPECT_NEAR(std::stod(r[10]), n * pa + (1.0 - pa) * lot, 1e-6);
    }
  }

  // The AOQL: one CSV row per test with --aoql, a line of its own in text.
  const Maximum hand = hardAoql(10, 2.0, 200);
  const Outcome aoql = run({"oc", "--n", "10", "--k", "2", "--sigma", "known", "--test", "C",
                            "--lot-size", "200", "--aoql", "--csv"});
  ASSERT_EQ(aoql.status, PLAN_SUCCESS) << aoql.errors;
  const auto rows = csvRows(aoql.output);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(aoql.output.substr(0, aoql.output.find('\n') + 1), AOQL_CSV_HEADER);
  EXPECT_EQ(rows[1][0], "C");
  EXPECT_NEAR(std::stod(rows[1][1]), hand.value, 1e-10);
  EXPECT_NEAR(std::stod(rows[1][2]), hand.rate, 1e-6 * hand.rate);
  EXPECT_EQ(rows[1][3], "200");

  const Outcome text = run({"oc", "--n", "10", "--k", "2", "--sigma", "known", "--test", "C", "--p",
                            "0.02", "--lot-size", "200"});
  ASSERT_EQ(text.status, PLAN_SUCCESS) << text.errors;
  const double z = exact::limitForRate(exact::LimitTest::Centering, 0.02);
  const double pa = normalCdf(std::sqrt(10.0) * (z - 2.0));
  char row[64];
  std::snprintf(row, sizeof row, "  %9.7f  %12.3f\n", 0.02 * pa * 190.0 / 200.0,
                10.0 * pa + (1.0 - pa) * 200.0);
  char line[64];
  std::snprintf(line, sizeof line, "\nAOQL, C test: %.7f at p = ", hand.value);
  EXPECT_NE(text.output.find("(1 stage, at most 10 observations, known sigma)\n"
                             "Lots of 200, every rejected lot inspected in full\n"),
            std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find(std::string("0.0200000  C     2.054  ")), std::string::npos);
  EXPECT_NE(text.output.find(row), std::string::npos) << row << text.output;
  EXPECT_NE(text.output.find(line), std::string::npos) << line << text.output;
}

// Two stages: AOQ and ATI from the row's own stage probabilities, and the
// AOQL where the AOQ by those probabilities peaks.
TEST(PlanCommandTest, RectifyingFiguresOfTwoStagesFollowTheirStageProbabilities) {
  const auto aoqOfRow = [](const std::vector<std::string>& r) {
    return std::stod(r[0]) * (std::stod(r[3]) * 94.0 + std::stod(r[4]) * 88.0) / 100.0;
  };
  const Outcome o = run({"oc", "--n", "6,6", "--k", "2,1.6", "--test", "C", "--p", "0.02,0.2",
                         "--lot-size", "100", "--csv"});
  ASSERT_EQ(o.status, PLAN_SUCCESS) << o.errors;
  const auto rows = csvRows(o.output);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE(r[0]);
    EXPECT_NEAR(std::stod(r[9]), aoqOfRow(r), 1e-9);
    const double ati =
        6.0 * std::stod(r[3]) + 12.0 * std::stod(r[4]) + (1.0 - std::stod(r[2])) * 100.0;
    EXPECT_NEAR(std::stod(r[10]), ati, 1e-6);
  }

  const std::vector<std::string> plan = {"oc", "--n",     "6,6",   "--k",        "2,1.6", "--test",
                                         "C",  "--sigma", "known", "--lot-size", "100",   "--csv"};
  std::vector<std::string> arguments = plan;
  arguments.push_back("--aoql");
  const Outcome aoql = run(arguments);
  ASSERT_EQ(aoql.status, PLAN_SUCCESS) << aoql.errors;
  const auto limit = csvRows(aoql.output);
  ASSERT_EQ(limit.size(), 2u);
  const double rate = std::stod(limit[1][2]);
  arguments = plan;
  arguments.insert(arguments.end(), {"--p", limit[1][2] + "," + std::to_string(rate * 0.98) + "," +
                                                std::to_string(rate * 1.02)});
  const Outcome around = run(arguments);
  ASSERT_EQ(around.status, PLAN_SUCCESS) << around.errors;
  const auto at = csvRows(around.output);
  ASSERT_EQ(at.size(), 4u);
  EXPECT_NEAR(aoqOfRow(at[1]), std::stod(limit[1][1]), 1e-9);
  EXPECT_LT(aoqOfRow(at[2]), aoqOfRow(at[1]));
  EXPECT_LT(aoqOfRow(at[3]), aoqOfRow(at[1]));
}

TEST(PlanCommandTest, KnownSigmaDesignThroughTheCommand) {
  DesignRisks risks{exact::LimitTest::Centering, 0.01, 0.05, 0.1, 0.1, exact::Sigma::Known};
  const auto single = designSingleStage(risks);
  ASSERT_TRUE(single.has_value());
  const Outcome o = run(design({"--stages", "1", "--sigma", "known"}));
  ASSERT_EQ(o.status, PLAN_SUCCESS) << o.errors;
  EXPECT_NE(o.output.find("centering test (C), known sigma\n"), std::string::npos) << o.output;
  EXPECT_NE(
      o.output.find("one stage     " + std::to_string(single->design.plan.stageSize[0]) + " "),
      std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find(planAsOptions(single->design.plan, 4) +
                          " --test C --sigma known --p 0.01,0.1\n"),
            std::string::npos)
      << o.output;
}

TEST(PlanCommandTest, SingleStageDesignAsTextCsvAndAnswers) {
  const auto single = designSingleStage({exact::LimitTest::Centering, 0.01, 0.05, 0.1, 0.1});
  ASSERT_TRUE(single.has_value());
  const int n = single->design.plan.stageSize[0];
  const double k = single->design.plan.upperK[0];

  const Outcome text = run(design({"--stages", "1"}));
  ASSERT_EQ(text.status, PLAN_SUCCESS) << text.errors;
  EXPECT_NE(text.output.find("one stage     " + std::to_string(n) + " "), std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("<- chosen"), std::string::npos);
  EXPECT_NE(text.output.find("meets both risks with k from"), std::string::npos);

  const Outcome csv = run(design({"--stages", "1", "--csv"}));
  const auto rows = csvRows(csv.output);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(csv.output.substr(0, csv.output.find('\n') + 1), DESIGN_CSV_HEADER);
  EXPECT_EQ(rows[1][0], "1");
  EXPECT_EQ(std::stoi(rows[1][1]), n);
  EXPECT_NEAR(std::stod(rows[1][4]), k, 1e-9);
  EXPECT_GE(std::stod(rows[1][7]), 0.95 + 1e-7);
  EXPECT_NEAR(std::stod(rows[1][7]), 0.95, 1e-4);
  EXPECT_LE(std::stod(rows[1][8]), 0.1);
  EXPECT_EQ(rows[1].back(), "1");

  // The answers of one stage: no third size is asked after a second of 0,
  // and no stage-2 K's; the K of two decimals that the simulator's report
  // prints, the largest that meets the AQL risk.
  DesignRisks twoDecimals{exact::LimitTest::Centering, 0.01, 0.05, 0.1, 0.1};
  twoDecimals.kDecimals = 2;
  const auto simulated = designSingleStage(twoDecimals);
  ASSERT_TRUE(simulated.has_value());
  EXPECT_EQ(simulated->design.plan.upperK[0], 1.76);
  const Outcome answers = run(design({"--stages", "1", "--answers"}));
  EXPECT_EQ(answers.output, "yplan\n\n" + std::to_string(simulated->design.plan.stageSize[0]) +
                                "\n0\n1.76\n1.76\n25000\n-4242\n\nQ\n");
}

// The M-method's design of one to three stages against one limit: every
// plan has M's of the decimals asked, its figures are those the engine
// gives the plan typed back, it meets both risks, more stages need fewer
// observations at the AQL, and with one limit each stage's M judges as the
// K of the same stage (kForM of its observations so far), so the k-method's
// engine gives the plan the same figures. The chosen plan's line of options
// runs as printed, with the table's figures.
TEST(PlanCommandTest, DesignByTheMMethodMeetsTheRisksTypedBack) {
  const std::vector<std::string> risks{"design", "--aql",      "2%", "--rql",    "15%", "--stages",
                                       "3",      "--decimals", "3",  "--method", "m"};
  std::vector<std::string> csvArguments = risks;
  csvArguments.push_back("--csv");
  const Outcome csv = run(csvArguments);
  ASSERT_EQ(csv.status, PLAN_SUCCESS) << csv.errors;
  EXPECT_EQ(csv.output.substr(0, csv.output.find('\n') + 1), core::DESIGN_M_CSV_HEADER);
  const auto rows = csvRows(csv.output);
  ASSERT_EQ(rows.size(), 4u);
  double previousAsn = INFINITY;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    const int stages = std::stoi(rows[r][0]);
    EXPECT_EQ(stages, static_cast<int>(r));
    core::RuledPlan plan;
    plan.rule.method = exact::AcceptanceMethod::M;
    exact::Plan asK;
    int seen = 0;
    for (int j = 0; j < 3; ++j) {
      plan.plan.stageSize[j] = std::stoi(rows[r][1 + j]);
      asK.stageSize[j] = plan.plan.stageSize[j];
      const double m = std::stod(rows[r][4 + std::min(j, stages - 1)]);
      EXPECT_EQ(m, core::nearestToDecimals(m, 3));
      plan.rule.fractions[j].total = m;
      seen += j < stages ? plan.plan.stageSize[j] : 0;
      const exact::RuleConversion k = exact::kForM(m, seen, exact::Sigma::Unknown);
      ASSERT_EQ(k.error, "");
      asK.lowerK[j] = asK.upperK[j] = k.value;
    }
    for (const auto& [rate, column] : {std::pair{0.02, 7}, std::pair{0.15, 8}}) {
      const exact::OcResult m = core::ocAtRate(plan, exact::LimitTest::Centering, rate,
                                               exact::Sigma::Unknown, exact::OcPrecision::Full);
      ASSERT_EQ(m.error, "");
      EXPECT_NEAR(m.figures.acceptance, std::stod(rows[r][column]), 1e-9);
      const exact::OcResult k =
          exact::exactOcAtRate(asK, exact::LimitTest::Centering, rate, exact::Sigma::Unknown);
      ASSERT_EQ(k.error, "");
      EXPECT_NEAR(m.figures.acceptance, k.figures.acceptance, 2e-7);
    }
    EXPECT_GE(std::stod(rows[r][7]), 0.95 + 1e-7);
    EXPECT_LE(std::stod(rows[r][8]), 0.10 - 1e-7);
    const double asn = std::stod(rows[r][9]);
    EXPECT_LT(asn, previousAsn);
    previousAsn = asn;
  }

  const Outcome text = run(risks);
  ASSERT_EQ(text.status, PLAN_SUCCESS) << text.errors;
  EXPECT_NE(text.output.find("centering test (C), M-method"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("each stage its own M; M of 3 decimals"), std::string::npos);
  EXPECT_NE(text.output.find("meets both risks with M from"), std::string::npos);
  const std::string lead = "Its operating characteristic: yieldsim-plan ";
  const std::size_t at = text.output.find(lead);
  ASSERT_NE(at, std::string::npos) << text.output;
  std::istringstream line(text.output.substr(at + lead.size()));
  std::vector<std::string> oc;
  for (std::string word; line >> word;) oc.push_back(word);
  EXPECT_NE(std::find(oc.begin(), oc.end(), "--method"), oc.end());
  const Outcome typedBack = run(oc);
  ASSERT_EQ(typedBack.status, PLAN_SUCCESS) << typedBack.errors;
  for (const int column : {7, 8}) {
    char pa[32];
    std::snprintf(pa, sizeof pa, "%.6f", std::stod(rows[3][column]));
    EXPECT_NE(typedBack.output.find(pa), std::string::npos) << pa << "\n" << typedBack.output;
  }
}

// The figure of column `column` of CSV row `row` of an oc run.
double ocFigure(const std::vector<std::string>& arguments, std::size_t row, std::size_t column) {
  std::vector<std::string> withCsv = arguments;
  withCsv.push_back("--csv");
  const Outcome o = run(withCsv);
  EXPECT_EQ(o.status, PLAN_SUCCESS) << o.errors;
  const auto rows = csvRows(o.output);
  if (rows.size() <= row || rows[row].size() <= column) {
    ADD_FAILURE() << o.output;
    return NAN;
  }
  return std::stod(rows[row][column]);
}

// The process off centre and the M-method through oc, each figure against
// another way to the same case: a split of p in halves is the variance
// test's centred process, a process in units is the one of its fractions,
// Pa lies within the band over the split and the band's ends are the Pa of
// the splits it names; against one limit the M-method is the k-method with
// the k of each M (convert's), for either method of judging two limits.
TEST(PlanCommandTest, TheProcessOffCentreAndTheMMethodAgreeWithTheirOtherForms) {
  for (const std::vector<std::string>& rule :
       {std::vector<std::string>{"--n", "11,11", "--method", "m", "--m", "0.025,0.055"},
        std::vector<std::string>{"--n", "11,11", "--kl", "1.9,1.6", "--ku", "2.1,1.7"}}) {
    SCOPED_TRACE(rule[3]);
    const auto oc = [&rule](std::vector<std::string> more) {
      std::vector<std::string> a{"oc"};
      a.insert(a.end(), rule.begin(), rule.end());
      a.insert(a.end(), more.begin(), more.end());
      return a;
    };
    const double centred = ocFigure(oc({"--test", "V", "--p", "0.15"}), 1, 2);
    EXPECT_NEAR(ocFigure(oc({"--p-lower", "0.075", "--p-upper", "0.075"}), 1, 5), centred, 1e-9);
    const double fraction = 0.5 * std::erfc(2.0 / std::sqrt(2.0));
    const double third = 0.5 * std::erfc(3.0 / std::sqrt(2.0));
    const double rest = 0.5 * std::erfc(1.0 / std::sqrt(2.0));
    const auto text = [](double x) { return formatText("%.17g", x); };
    EXPECT_NEAR(
        ocFigure(oc({"--lower", "9", "--upper", "11", "--mean", "10.5", "--sd", "0.5"}), 1, 5),
        ocFigure(oc({"--p-lower", text(third), "--p-upper", text(rest)}), 1, 5), 1e-9);
    EXPECT_NEAR(
        ocFigure(oc({"--lower", "9", "--upper", "11", "--mean", "10", "--sd", "0.5"}), 1, 5),
        ocFigure(oc({"--p-lower", text(fraction), "--p-upper", text(fraction)}), 1, 5), 1e-9);
    const auto band = oc({"--p", "0.15", "--band"});
    const double lowest = ocFigure(band, 1, 1);
    const double lowShare = ocFigure(band, 1, 2);
    const double highest = ocFigure(band, 1, 3);
    EXPECT_NEAR(ocFigure(band, 1, 5), centred, 1e-9);
    EXPECT_LE(lowest, centred);
    EXPECT_GE(highest, centred);
    EXPECT_LT(lowest, highest);
    // The band's least is at most the Pa of the split it names (the scan
    // refines it between its splits).
    const double atShare = ocFigure(
        oc({"--p-lower", text(lowShare * 0.15), "--p-upper", text((1.0 - lowShare) * 0.15)}), 1, 5);
    EXPECT_LE(lowest, atShare + 1e-9);
    EXPECT_NEAR(lowest, atShare, 1e-3);
    for (const double share : {0.0, 0.2, 0.7, 1.0}) {
      const double pa = ocFigure(
          oc({"--p-lower", text(share * 0.15), "--p-upper", text((1.0 - share) * 0.15)}), 1, 5);
      EXPECT_GE(pa, lowest - 1e-9) << share;
      EXPECT_LE(pa, highest + 1e-9) << share;
    }
  }
  // One limit: the M-method's plan and the k-method's of convert's k's.
  for (const char* sigma : {"unknown", "known"}) {
    SCOPED_TRACE(sigma);
    const Outcome converted = run({"convert", "--n", "6,6,6", "--method", "m", "--m",
                                   "0.01,0.03,0.06", "--sigma", sigma, "--csv"});
    ASSERT_EQ(converted.status, PLAN_SUCCESS) << converted.errors;
    const auto rows = csvRows(converted.output);
    ASSERT_EQ(rows.size(), 4u);
    const std::string ks = rows[1][3] + "," + rows[2][3] + "," + rows[3][3];
    for (const char* p : {"0.005", "0.03", "0.1"}) {
      const double byM = ocFigure({"oc", "--n", "6,6,6", "--method", "m", "--m", "0.01,0.03,0.06",
                                   "--test", "C", "--p", p, "--sigma", sigma},
                                  1, 2);
      const double byK = ocFigure(
          {"oc", "--n", "6,6,6", "--k", ks, "--test", "C", "--p", p, "--sigma", sigma}, 1, 2);
      EXPECT_NEAR(byM, byK, 2e-6) << p;
    }
  }
}

// No plan: one line that says how close a single stage comes, status 1.
TEST(PlanCommandTest, RisksNoPlanMeetsEndWithStatusOne) {
  const struct {
    std::vector<std::string> arguments;
    const char* howClose;
  } cases[] = {
      {{"design", "--aql", "0.01", "--alpha", "0.01", "--rql", "0.011", "--beta", "0.01"},
       "(a single stage would need about 61274 observations; 500 observations with k 2.1377 (Pa "
       "0.99 at the AQL) accept 0.970504 at the RQL)"},
      {{"design", "--aql", "0.3", "--rql", "0.5"},
       "(500 observations with k 1.0 accept less than 0.95 at the AQL)"},
      // K at its largest accepts more than 1 - alpha at the AQL: what it
      // accepts is said, not 1 - alpha.
      {{"design", "--aql", "1e-300", "--rql", "1e-299", "--stages", "1"},
       "500 observations with k 10.0000 (Pa 1 at the AQL) accept 1 at the RQL)"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, PLAN_NO_PLAN);
    EXPECT_EQ(o.output, "");
    EXPECT_EQ(o.errors.rfind("yieldsim-plan: no plan within the limits", 0), 0u) << o.errors;
    EXPECT_NE(o.errors.find(c.howClose), std::string::npos) << o.errors;
    EXPECT_EQ(o.errors.find('\n'), o.errors.size() - 1);
  }
}

// Every K the design prints is a plan that meets both risks when typed back
// into oc: the chosen plan of the suggested command, and the ends of the
// single stage's range. The last case once printed a plan 6.8e-9 above beta.
TEST(PlanCommandTest, ThePrintedPlanMeetsTheRisksWhenTypedBack) {
  const std::vector<std::vector<std::string>> cases = {
      {"--aql", "0.01", "--rql", "0.1"},
      {"--aql", "0.01", "--rql", "0.1", "--test", "V", "--sigma", "known", "--stages", "3"},
      {"--aql", "0.002", "--alpha", "0.10", "--rql", "0.03", "--beta", "0.05", "--test", "V"},
      {"--aql", "0.01", "--rql", "0.1", "--decimals", "2"},
      {"--aql", "0.001", "--alpha", "0.05", "--rql", "0.01", "--beta", "0.1", "--stages", "3"},
  };
  const auto check = [](const std::string& command, double aql, double rql, double alpha,
                        double beta) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments;
    std::istringstream words(command);
    for (std::string w; words >> w;) arguments.push_back(w);
    arguments.push_back("--csv");
    const Outcome oc = run(arguments);
    ASSERT_EQ(oc.status, PLAN_SUCCESS) << oc.errors;
    const auto rows = csvRows(oc.output);
    ASSERT_EQ(rows.size(), 3u) << oc.output;
    ASSERT_EQ(std::stod(rows[1][0]), aql);
    ASSERT_EQ(std::stod(rows[2][0]), rql);
    // By more than the engine's error: 1e-6 at three stages, 1e-7 else.
    const std::string sizes =
        arguments[std::find(arguments.begin(), arguments.end(), "--n") - arguments.begin() + 1];
    const double margin = std::count(sizes.begin(), sizes.end(), ',') == 2 ? 1e-6 : 1e-7;
    EXPECT_GE(std::stod(rows[1][2]), 1.0 - alpha + margin);
    EXPECT_LE(std::stod(rows[2][2]), beta - margin);
  };
  for (const auto& risks : cases) {
    std::vector<std::string> arguments{"design"};
    arguments.insert(arguments.end(), risks.begin(), risks.end());
    const Outcome o = run(arguments);
    ASSERT_EQ(o.status, PLAN_SUCCESS) << o.errors;
    const double aql = std::stod(risks[1]);
    const double rql = std::stod(risks[risks[2] == "--rql" ? 3 : 5]);
    const double alpha = risks[2] == "--alpha" ? std::stod(risks[3]) : 0.05;
    const double beta = risks.size() > 7 && risks[6] == "--beta" ? std::stod(risks[7]) : 0.1;
    const std::string suggested = "Its operating characteristic: yieldsim-plan ";
    const std::size_t at = o.output.find(suggested);
    ASSERT_NE(at, std::string::npos) << o.output;
    const std::string command =
        o.output.substr(at + suggested.size(), o.output.find('\n', at) - at - suggested.size());
    check(command, aql, rql, alpha, beta);
    // The range: "with k from LOW to HIGH (n = N)".
    const std::size_t from = o.output.find("with k from ");
    ASSERT_NE(from, std::string::npos);
    std::istringstream range(o.output.substr(from + 12));
    std::string low, to, high, n;
    range >> low >> to >> high >> n >> n >> n;
    n.pop_back();
    n.pop_back();
    const std::size_t test = command.find(" --test");
    for (const std::string& k : {low, high}) {
      check("oc --n " + n + " --k " + k + command.substr(test), aql, rql, alpha, beta);
    }
  }
}

// What a designer expects: the usual risks by default, rates in percent,
// and the figures of rectifying inspection with a lot size.
TEST(PlanCommandTest, DesignDefaultsPercentRowsAndLots) {
  EXPECT_EQ(run({"design", "--aql", "1%", "--rql", " 10 %", "--stages", "1"}).output,
            run(design({"--stages", "1"})).output);

  // A lot smaller than every plan's largest total: each line keeps the
  // header's fields, the rectifying ones empty.
  const Outcome small =
      run({"design", "--aql", "2%", "--rql", "4%", "--csv", "--lot-size", "100", "--stages", "1"});
  ASSERT_EQ(small.status, PLAN_SUCCESS) << small.errors;
  std::istringstream smallLines(small.output);
  int count = 0;
  for (std::string line; std::getline(smallLines, line); ++count) {
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 15) << line;
    if (count > 0) {
      EXPECT_EQ(line.substr(line.size() - 5), ",1,,,") << line;
    }
  }
  EXPECT_EQ(count, 2) << small.output;

  const Outcome lots = run(design({"--stages", "2", "--lot-size", "500", "--csv"}));
  ASSERT_EQ(lots.status, PLAN_SUCCESS) << lots.errors;
  const auto rows = csvRows(lots.output);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].back(), "ati_aql");
  const auto& chosen = rows[2];
  const Outcome aoql =
      run({"oc", "--n", chosen[1] + "," + chosen[2], "--k", chosen[4] + "," + chosen[5], "--test",
           "C", "--lot-size", "500", "--aoql", "--csv"});
  ASSERT_EQ(aoql.status, PLAN_SUCCESS) << aoql.errors;
  EXPECT_EQ(csvRows(aoql.output)[1][1], chosen[13]);
  const Outcome ati =
      run({"oc", "--n", chosen[1] + "," + chosen[2], "--k", chosen[4] + "," + chosen[5], "--test",
           "C", "--lot-size", "500", "--p", "0.01", "--csv"});
  EXPECT_EQ(csvRows(ati.output)[1][10], chosen[15]);
}

// Blanks around a value, or around the items of a list, are read alike:
// neither taken on one side and refused on the other.
TEST(PlanCommandTest, BlanksAroundValuesAreTakenAlike) {
  const struct {
    std::vector<std::string> padded;
    std::vector<std::string> plain;
  } cases[] = {
      {{"oc", "--n", " 10 , 10 ", "--k", "2.5, 2 ", "--p", " 0.01,\t0.1 ", "--test", " c",
        "--lot-size", " 100 ", "--sigma", "known "},
       {"oc", "--n", "10,10", "--k", "2.5,2", "--p", "0.01,0.1", "--test", "c", "--lot-size", "100",
        "--sigma", "known"}},
      {{"design", "--aql", " 0.01", "--alpha", "0.05 ", "--rql", "\t0.1", "--beta", " 0.1 ",
        "--stages", "1 ", "--csv"},
       {"design", "--aql", "0.01", "--alpha", "0.05", "--rql", "0.1", "--beta", "0.1", "--stages",
        "1", "--csv"}},
      // Every rate option takes percent as the AQL does.
      {{"oc", "--n", "10", "--k", "2", "--p", "1%, 10 %", "--csv"},
       {"oc", "--n", "10", "--k", "2", "--p", "0.01,0.1", "--csv"}},
      {{"judge", "--n", "5", "--k", "2", "--lower", " 9", "--upper", "11 ", "--skip-lines", " 1"},
       {"judge", "--n", "5", "--k", "2", "--lower", "9", "--upper", "11", "--skip-lines", "1"}},
  };
  for (const auto& c : cases) {
    const Outcome padded = run(c.padded, "values\n10 10 10 10 10\n");
    const Outcome plain = run(c.plain, "values\n10 10 10 10 10\n");
    EXPECT_EQ(plain.status, PLAN_SUCCESS) << plain.errors;
    EXPECT_EQ(padded.status, plain.status) << padded.errors;
    EXPECT_EQ(padded.output, plain.output);
  }
}

// Every rate the command takes is shown as itself in the text table, the
// column as wide as its widest rate; the reference rates keep seven decimals.
TEST(PlanCommandTest, EveryRateIsVisibleInTheTextTable) {
  const Outcome o =
      run({"oc", "--n", "10", "--k", "2", "--test", "C", "--p", "1e-8,0.00123456789,0.25"});
  ASSERT_EQ(o.status, PLAN_SUCCESS) << o.errors;
  const std::size_t header = o.output.find("\n\n") + 2;
  std::istringstream table(o.output.substr(header));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(table, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << o.output;
  EXPECT_EQ(lines[0].substr(0, 20), "            p  test ");
  EXPECT_EQ(lines[1].substr(0, 20), "        1e-08  C    ");
  EXPECT_EQ(lines[2].substr(0, 20), "0.00123456789  C    ");
  EXPECT_EQ(lines[3].substr(0, 20), "    0.2500000  C    ");
}

// Output that cannot be written is an error, never a silent success: the
// whole output is written at once and checked, for every subcommand.
TEST(PlanCommandTest, OutputThatCannotBeWrittenFailsWithStatusTwo) {
  // Takes nothing: every write fails.
  struct FullBuffer : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  };
  const std::vector<std::vector<std::string>> cases = {
      {"oc", "--n", "10", "--k", "2"},
      design({"--stages", "1"}),
      {"judge", "--n", "3", "--k", "2", "--upper", "5"},
      {"--help"},
      {"oc", "--help"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    FullBuffer full;
    std::ostream output(&full);
    std::istringstream input("1 2 3\n");
    std::ostringstream errors;
    EXPECT_EQ(runPlanCommand(arguments, input, output, errors), PLAN_BAD_USAGE);
    EXPECT_EQ(errors.str().rfind("yieldsim-plan: cannot write to standard output: ", 0), 0u)
        << errors.str();
  }
}

// --svg draws the picture beside the table, or instead of it on standard
// output; the options that only mark the picture need it.
TEST(PlanCommandTest, PicturesOfAPlanAndOfADesign) {
  testing::TempDirectory dir;
  const std::string file = (dir.path() / "plan.svg").string();
  const Outcome table = run({"oc", "--n", "12,13", "--k", "2.0936,1.8301", "--test", "C"});
  const Outcome both = run({"oc", "--n", "12,13", "--k", "2.0936,1.8301", "--test", "C", "--svg",
                            file, "--aql", "1%", "--rql", "0.1"});
  ASSERT_EQ(both.status, PLAN_SUCCESS) << both.errors;
  EXPECT_EQ(both.output, table.output);
  const std::string svg = testing::readFile(file);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("AQL 1 % Pa 0.9500"), std::string::npos);
  const Outcome out = run({"oc", "--n", "12,13", "--k", "2.0936,1.8301", "--test", "C", "--svg",
                           "-", "--aql", "1%", "--rql", "0.1"});
  EXPECT_EQ(out.output, svg);

  const Outcome designed = run({"design", "--aql", "1%", "--rql", "10%", "--svg", "-"});
  ASSERT_EQ(designed.status, PLAN_SUCCESS) << designed.errors;
  EXPECT_NE(designed.output.find(">chosen, two stages: --n 12,13 --k 2.0936,1.8301</text>"),
            std::string::npos);
  EXPECT_NE(designed.output.find(">one stage: --n 21 --k 1.7607</text>"), std::string::npos);

  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } refused[] = {
      {{"oc", "--n", "10", "--k", "2", "--aql", "0.01"},
       "--aql: marks the picture; give --svg FILE"},
      {{"oc", "--n", "10", "--k", "2", "--log"}, "--log: sets the picture's scale"},
      {{"oc", "--n", "10", "--k", "2", "--svg", "-", "--csv"}, "--svg: the picture on standard"},
      {{"oc", "--n", "10", "--k", "2", "--svg", "-", "--alpha", "0.05"}, "--alpha: needs --aql"},
      {{"oc", "--n", "10", "--k", "2", "--svg", "/nonexistent/dir/p.svg"},
       "/nonexistent/dir/p.svg: cannot write: "},
      {design({"--log"}), "--log: sets the picture's scale"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, PLAN_BAD_USAGE);
    EXPECT_EQ(o.output, "");
    EXPECT_NE(o.errors.find(c.error), std::string::npos) << o.errors;
  }
}

// robust as a user runs it: the same figures on one thread and on four, the
// CSV's two blocks, and the picture into a file or instead of the text.
TEST(PlanCommandTest, RobustThroughTheCommand) {
  const std::vector<std::string> robust{
      "robust", "--n",   "6,6", "--k",   "2.2,1.9", "--process", "t",         "--shape",
      "4",      "--aql", "1%",  "--rql", "8%",      "--p",       "0.02,0.05", "--replications",
      "9000"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = robust;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return run(arguments);
  };
  const Outcome one = with({"--threads", "1"});
  ASSERT_EQ(one.status, PLAN_SUCCESS) << one.errors;
  EXPECT_EQ(one.output.rfind("Simulated operating characteristic of the plan --n 6,6 --k 2.2,1.9 "
                             "under a Student t (nu 4) process\n",
                             0),
            0u)
      << one.output;
  EXPECT_NE(one.output.find("\nConsumer's risk at the RQL 0.08, C test: "), std::string::npos);
  EXPECT_EQ(with({"--threads", "4"}).output, one.output);

  const Outcome csv = with({"--csv"});
  ASSERT_EQ(csv.status, PLAN_SUCCESS) << csv.errors;
  const std::vector<std::vector<std::string>> rows = csvRows(csv.output);
  // The header and 2 tests at 4 rates (the AQL and RQL among them), a blank
  // line, the risks' header and 2 tests at 2 levels.
  ASSERT_EQ(rows.size(), 1u + 8 + 1 + 1 + 4) << csv.output;
  EXPECT_EQ(csv.output.rfind(core::PROCESS_OC_CSV_HEADER, 0), 0u);
  EXPECT_TRUE(rows[9].empty());
  EXPECT_EQ(rows[10][0], "test");
  EXPECT_EQ(rows[14][1], "rql");

  testing::TempDirectory dir;
  const std::string file = (dir.path() / "robust.svg").string();
  const Outcome drawn = with({"--svg", file});
  EXPECT_EQ(drawn.output, one.output);
  const std::string svg = testing::readFile(file);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("Student t (nu 4)"), std::string::npos);
  EXPECT_EQ(with({"--svg", "-", "--log"}).output.rfind("<?xml", 0), 0u);
}

// --plan sets plans beside the first, in the order given: one table, one
// picture naming each, its error naming the option and the text typed.
TEST(PlanCommandTest, SeveralPlansInOneTableAndOnePicture) {
  const std::vector<std::string> plans{"oc",
                                       "--n",
                                       "12,13",
                                       "--k",
                                       "2.0936,1.8301",
                                       "--plan",
                                       "21/1.7607",
                                       "--plan",
                                       "8,8/2.6,2.2/2.9,2.4",
                                       "--test",
                                       "C"};
  const Outcome table = run(plans);
  ASSERT_EQ(table.status, PLAN_SUCCESS) << table.errors;
  EXPECT_EQ(table.output.rfind("Exact operating characteristic of 3 plans\n"
                               "plan 1: --n 12,13 --k 2.0936,1.8301 (2 stages, at most 25 "
                               "observations)\n"
                               "plan 2: --n 21 --k 1.7607 (1 stage, at most 21 observations)\n"
                               "plan 3: --n 8,8 --kl 2.6,2.2 --ku 2.9,2.4 (2 stages, at most 16 "
                               "observations)\n",
                               0),
            0u)
      << table.output;
  std::vector<std::string> csv = plans;
  csv.push_back("--csv");
  const auto rows = csvRows(run(csv).output);
  ASSERT_EQ(rows.size(), 1u + 6 * 3);
  EXPECT_EQ(rows[1][0], "1");
  EXPECT_EQ(rows[3][0], "3");
  // Plan 2 alone gives its row of the table to the digit.
  const auto alone =
      csvRows(run({"oc", "--n", "21", "--k", "1.7607", "--test", "C", "--csv"}).output);
  EXPECT_EQ(std::vector<std::string>(rows[5].begin() + 1, rows[5].end()), alone[2]);

  std::vector<std::string> picture = plans;
  picture.insert(picture.end(), {"--svg", "-"});
  const Outcome drawn = run(picture);
  ASSERT_EQ(drawn.status, PLAN_SUCCESS) << drawn.errors;
  EXPECT_NE(drawn.output.find(">Exact operating characteristic of 3 plans</text>"),
            std::string::npos);
  EXPECT_NE(drawn.output.find(">plan 3: --n 8,8 --kl 2.6,2.2 --ku 2.9,2.4</text>"),
            std::string::npos);

  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } refused[] = {
      {{"oc", "--n", "10", "--k", "2", "--plan", "21"},
       "yieldsim-plan: --plan: '21' is not a plan"},
      {{"oc", "--n", "10", "--k", "2", "--plan", "21/2", "--plan", "21/11"},
       "yieldsim-plan: --plan: 21/11: 11 is outside the range of K, 1.0 to 10.0\n"},
      {{"oc", "--n", "10", "--k", "2", "--plan", "30/2", "--lot-size", "20"},
       "yieldsim-plan: --lot-size: plan 2: the lot size must be at least the plan's largest "
       "total, 30\n"},
      {{"oc", "--n", "10", "--k", "2", "--plan"}, "--plan"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, PLAN_BAD_USAGE);
    EXPECT_EQ(o.output, "");
    EXPECT_NE(o.errors.find(c.error), std::string::npos) << o.errors;
  }
}

// The picture in docs/ is what the command draws today.
TEST(PlanCommandTest, CommittedPlanPictureIsCurrent) {
  const Outcome o =
      run({"design", "--aql", "1%", "--rql", "10%", "--lot-size", "500", "--svg", "-"});
  ASSERT_EQ(o.status, PLAN_SUCCESS) << o.errors;
  EXPECT_TRUE(o.output == testing::readFile(std::string(YIELDSIM_SOURCE_DIR) + "/docs/plan.svg"))
      << "redraw it: build/yieldsim-plan design --aql 1% --rql 10% --lot-size 500 --svg "
         "docs/plan.svg";
}

TEST(PlanCommandTest, JudgeReadsStandardInputWithoutAFile) {
  const Outcome o =
      run({"judge", "--n", "5", "--k", "2", "--upper", "10.2"}, "9.9 10.0 10.1\n10.05 9.95\n");
  EXPECT_EQ(o.status, PLAN_SUCCESS);
  EXPECT_NE(o.output.find("Decision: accept at stage 1\n"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Upper limit 10.2: "), std::string::npos);
}

// An input judge cannot read, or cannot read right: one line naming the
// input, status 2, and nothing decided.
TEST(PlanCommandTest, JudgeDecidesNothingFromAnInputItCannotReadRight) {
  testing::TempDirectory dir;
  const std::string directory = dir.path().string();
  const struct {
    std::vector<std::string> extra;
    std::string input;
    std::string error;
  } cases[] = {
      {{directory}, "", directory + ": cannot be read: Is a directory"},
      {{"/proc/self/mem"}, "", "/proc/self/mem: cannot be read: Input/output error"},
      // A bad token after the values the plan uses.
      {{},
       "10 10 10 10 10\n10 x\n",
       "standard input, line 2, column 4: 'x' is not a finite number"},
      {{},
       std::string("10 10\0 10 10 10", 15),
       "standard input, line 1, column 4: '10\\x00' is not a finite number"},
      {{},
       "10,002\n",
       "standard input, line 1, column 1: '10,002' may be 10.002 with a decimal comma or 10002 "
       "with a thousands separator: write it without the comma, or give --decimal-comma if the "
       "comma is the decimal mark; separate values by a blank or by a comma and a blank"},
      {{},
       "10\t1,010.1\t10",
       "standard input, line 1, column 4: '1,010.1' may be 1010.1 with thousands separators: "
       "write numbers without them, and separate values by a blank or by a comma and a blank"},
      {{},
       "Part;Diameter\nA1;10,1\n",
       "standard input, line 1, column 1: 'Part' is not a finite number (a header? skip it with "
       "--skip-lines 1, or read one column of a table with --column NAME)"},
      {{},
       "\x1b]0;owned\x07 10\n",
       "standard input, line 1, column 1: '\\x1b]0' is not a finite number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> arguments{"judge", "--n", "5", "--k", "2", "--lower", "9"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const Outcome o = run(arguments, c.input);
    EXPECT_EQ(o.status, PLAN_BAD_USAGE);
    EXPECT_EQ(o.output, "");
    EXPECT_EQ(o.errors, "yieldsim-plan: " + c.error + "\n");
  }

  // A standard input that has gone bad is no empty lot.
  std::istringstream input("10 10 10 10 10\n");
  input.setstate(std::ios::badbit);
  std::ostringstream output;
  std::ostringstream errors;
  EXPECT_EQ(
      runPlanCommand({"judge", "--n", "5", "--k", "2", "--lower", "9"}, input, output, errors),
      PLAN_BAD_USAGE);
  EXPECT_EQ(output.str(), "");
  EXPECT_EQ(errors.str(), "yieldsim-plan: standard input: cannot be read: read error\n");
}

// A spreadsheet's export (a UTF-8 mark, CR LF, semicolons and decimal
// commas), refused as it comes and read as the options say: the lot of
// accept_at_1.txt each time.
TEST(PlanCommandTest, JudgeReadsAColumnOfAnExport) {
  const std::string export_ =
      std::string(YIELDSIM_SOURCE_DIR) + "/src/plan/testdata/judge/export_decimal_comma.csv";
  const std::vector<std::string> judge{"judge", "--n", "5", "--k", "2", "--upper", "10.5"};
  std::vector<std::string> arguments = judge;
  arguments.push_back(export_);
  const Outcome first = run(arguments);
  EXPECT_EQ(first.status, PLAN_BAD_USAGE);
  EXPECT_EQ(first.errors, "yieldsim-plan: " + export_ +
                              ", line 1, column 1: 'Teil' is not a finite number (a header? "
                              "skip it with --skip-lines 1, or read one column of a table with "
                              "--column NAME)\n");
  const struct {
    std::vector<std::string> options;
    std::string input;  // standard input, when no file is given
  } cases[] = {
      {{"--column", "Durchmesser", "--decimal-comma", export_}, ""},
      {{"--column", "2", "--skip-lines", "1", "--decimal-comma", export_}, ""},
      {{"--decimal-comma", "--skip-lines", "1"}, "Lot 12\n9,9\n10,0\n10,1\n10,05\n9,95\n"},
      {{"--column", "Diameter"}, "Part,Diameter\nA,9.9\nB,10.0\nC,10.1\nD,10.05\nE,9.95\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options[1]);
    arguments = judge;
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome o = run(arguments, c.input);
    EXPECT_EQ(o.status, PLAN_LOT_ACCEPTED);
    EXPECT_EQ(o.errors, "");
    EXPECT_NE(o.output.find("    1       5            10     0.0790569  9.84189 .. 10.1581    "
                            "       accept\n\nDecision: accept at stage 1\n"),
              std::string::npos)
        << o.output;
  }
}

// The real binary: its exit statuses and streams as a shell sees them.
TEST(PlanCommandEndToEnd, TheBinaryRunsAsTheLibraryDoes) {
  testing::TempDirectory dir;
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();

  options.arguments = {"--version"};
  testing::ProcessResult r = testing::runProcess(YIELDSIM_PLAN_BINARY, "", options);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "yieldsim-plan 1.0\n");

  options.arguments = {"oc", "--n", "10", "--k", "0.5"};
  r = testing::runProcess(YIELDSIM_PLAN_BINARY, "", options);
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.output, "");

  options.arguments = {"judge", "--n", "3,3", "--k", "2,2", "--lower", "0.5"};
  r = testing::runProcess(YIELDSIM_PLAN_BINARY, "1 2 # three\n3\n4\n", options);
  EXPECT_EQ(r.exitStatus, PLAN_MORE_VALUES_NEEDED);
  EXPECT_NE(r.output.find("Decision: take 2 more values (stage 2 needs 6 in all)\n"),
            std::string::npos)
      << r.output;
}

// judge as a script runs it: the decision by the exit status, and one line
// with status 2 for a standard input that cannot be read or does not end.
TEST(PlanCommandEndToEnd, JudgeTellsItsDecisionByItsStatusAndReadsWithinBounds) {
  testing::TempDirectory dir;
  const std::vector<std::string> judge{
      YIELDSIM_PLAN_BINARY, "judge", "--n", "5", "--k", "2", "--lower", "9"};
  const auto shell = [&](const std::string& script) {
    std::vector<std::string> arguments{"-c", script, "sh"};
    arguments.insert(arguments.end(), judge.begin(), judge.end());
    return arguments;
  };
  const struct {
    std::vector<std::string> arguments;  // of /bin/sh, or of the binary when inputKind is Closed
    testing::StandardInput inputKind;
    std::string input;
    int status;
    std::string output;  // its start: standard output and standard error
  } cases[] = {
      {shell("exec \"$@\""), testing::StandardInput::Script, "10 10 10 10 10\n", PLAN_LOT_ACCEPTED,
       "Plan --n 5 --k 2\n"},
      {shell("exec \"$@\""), testing::StandardInput::Script, "1 10 10 10 10\n", PLAN_LOT_REJECTED,
       "Plan --n 5 --k 2\n"},
      {shell("exec \"$@\""), testing::StandardInput::Script, "10 10\n", PLAN_MORE_VALUES_NEEDED,
       "Plan --n 5 --k 2\n"},
      {shell("exec \"$@\" < " + dir.path().string()), testing::StandardInput::Script, "",
       PLAN_BAD_USAGE, "yieldsim-plan: standard input: cannot be read: Is a directory\n"},
      {std::vector<std::string>(judge.begin() + 1, judge.end()), testing::StandardInput::Closed, "",
       PLAN_BAD_USAGE, "yieldsim-plan: standard input: cannot be read: Bad file descriptor\n"},
      {shell("yes 10 2>/dev/null | \"$@\""), testing::StandardInput::DevNull, "", PLAN_BAD_USAGE,
       "yieldsim-plan: standard input: longer than 64 MiB, more than any lot's values; nothing "
       "is judged from part of an input\n"},
      {shell("exec \"$@\" /dev/zero"), testing::StandardInput::DevNull, "", PLAN_BAD_USAGE,
       "yieldsim-plan: /dev/zero, line 1: longer than 1 MiB, more than any line of a lot's "
       "values\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[c.inputKind == testing::StandardInput::Closed ? 0 : 1]);
    testing::ProcessOptions options;
    options.workingDirectory = dir.path();
    options.captureErrors = true;
    options.inputKind = c.inputKind;
    options.arguments = c.arguments;
    options.deadline = std::chrono::seconds(120);
    const bool closed = c.inputKind == testing::StandardInput::Closed;
    const testing::ProcessResult r =
        testing::runProcess(closed ? YIELDSIM_PLAN_BINARY : "/bin/sh", c.input, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.output.substr(0, c.output.size()), c.output);
    if (c.status == PLAN_BAD_USAGE) {
      EXPECT_EQ(r.output, c.output);
    }
  }
}

// The real binary on a full device and on a closed standard output: the
// system's reason on standard error, status 2.
TEST(PlanCommandEndToEnd, AnOutputThatFailsIsReported) {
  testing::TempDirectory dir;
  const struct {
    testing::StandardOutput kind;
    const char* reason;
  } outputs[] = {
      {testing::StandardOutput::DevFull, "No space left on device"},
      {testing::StandardOutput::Closed, "Bad file descriptor"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"oc", "--n", "10", "--k", "2", "--csv"},
      {"--help"},
      {"judge", "--n", "2", "--k", "2", "--upper", "5"},
  };
  for (const auto& out : outputs) {
    for (const auto& arguments : commands) {
      SCOPED_TRACE(arguments.front() + " " + out.reason);
      testing::ProcessOptions options;
      options.workingDirectory = dir.path();
      options.outputKind = out.kind;
      options.captureErrors = true;
      options.arguments = arguments;
      const testing::ProcessResult r = testing::runProcess(YIELDSIM_PLAN_BINARY, "1 2\n", options);
      EXPECT_EQ(r.exitStatus, 2);
      EXPECT_EQ(r.output, std::string("yieldsim-plan: cannot write to standard output: ") +
                              out.reason + "\n");
    }
  }
}

// Hundreds of rates under an address-space limit that has room for a few
// threads' stacks, not one per row: the table is whole all the same.
TEST(PlanCommandEndToEnd, ManyRatesUnderAnAddressSpaceLimit) {
  if (testing::UNDER_SANITIZER) {
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
  }
  std::string rates;
  for (int i = 1; i <= 400; ++i) {
    if (i > 1) rates += ',';
    rates += std::to_string(i / 1000.0);
  }
  testing::TempDirectory dir;
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.arguments = {"oc", "--n", "10", "--k", "2", "--p", rates, "--csv"};
  options.addressSpaceLimit = 1ul << 30;
  const testing::ProcessResult r = testing::runProcess(YIELDSIM_PLAN_BINARY, "", options);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(testing::occurrences(r.output, "\n"), 1u + 2 * 400);
}

// The single-stage answers piped into the simulator: one pass of the plan,
// whose acceptance at the AQL is the design's 95% within four standard errors.
TEST(PlanCommandEndToEnd, SingleStageAnswersRunInTheSimulator) {
  const Outcome answers = run(design({"--stages", "1", "--answers"}));
  ASSERT_EQ(answers.status, PLAN_SUCCESS);
  testing::TempDirectory dir;
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  const testing::ProcessResult r =
      testing::runProcess(testing::yieldsimBinary(), answers.output, options);
  ASSERT_EQ(r.exitStatus, 0);
  const std::string line = "Rate = 0.0100000, C-Yield = ";
  const std::size_t at = r.output.find(line);
  ASSERT_NE(at, std::string::npos) << r.output;
  const double yield = std::stod(r.output.substr(at + line.size())) / 100.0;
  EXPECT_NEAR(yield, 0.95, 4.0 * std::sqrt(0.95 * 0.05 / ANSWER_REPLICATIONS) + 0.00005);
  EXPECT_TRUE(dir.exists("yplan.out"));
}

// The answers of three stages with a lower and an upper K of their own: the
// simulator's dialog takes each value where it belongs.
TEST(PlanCommandEndToEnd, ThreeStageAnswersReachTheSimulatorInOrder) {
  exact::Plan plan;
  plan.stageSize = {8, 6, 4};
  plan.lowerK = {2.1, 1.9, 1.7};
  plan.upperK = {2.2, 2.0, 1.8};
  testing::TempDirectory dir;
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  const testing::ProcessResult r =
      testing::runProcess(testing::yieldsimBinary(), simulatorAnswers(plan), options);
  ASSERT_EQ(r.exitStatus, 0);
  const std::string header = dir.read("yplan.out");
  EXPECT_NE(header.find("\n1-, 2- & 3-Stage Sample Sizes will be 8, 6 & 4.\n"
                        "Corresponding Numerical Values of Upper K =  2.20,  2.00 &  1.80.\n"
                        "Corresponding Numerical Values of Lower K =  2.10,  1.90 &  1.70.\n"
                        "Maximum Number of Simulation Replications will be 25000.\n"
                        "Random Number Seed  = -4242\n"),
            std::string::npos)
      << header;
  // One pass and no other: the closing Q was read at its question.
  EXPECT_EQ(header.find("Simulated Acceptance Probability"),
            header.rfind("Simulated Acceptance Probability"));
}

}  // namespace
}  // namespace yieldsim::plan

namespace yieldsim::plan {
namespace {

// A clock that moves on 400 ms each time it is read, so that every call
// lasts "more than a second" after a few progress reports.
PlanTerminal slowTerminal(bool isTerminal) {
  PlanTerminal terminal;
  terminal.errorsAreTerminal = isTerminal;
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  terminal.clock = [now] { return *now += std::chrono::milliseconds(400); };
  return terminal;
}

// On a terminal a long design and a long table with its picture show their
// progress on standard error and wipe it; elsewhere standard error stays
// empty; the output is the same either way.
TEST(PlanCommandTest, ProgressOfLongCallsOnATerminalOnly) {
  const std::vector<std::vector<std::string>> commands = {
      design({"--stages", "2", "--sigma", "known"}),
      {"oc", "--n", "10,10", "--k", "2.5,2", "--svg", "-"},
      {"robust", "--n", "10,10", "--k", "2.5,2", "--replications", "20000"},
  };
  const std::vector<std::string> names = {"yieldsim-plan: the design, ",
                                          "yieldsim-plan: the picture, ",
                                          "yieldsim-plan: the simulation, "};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::istringstream input;
    std::ostringstream plainOut, plainErr, shownOut, shownErr;
    ASSERT_EQ(runPlanCommand(commands[i], input, plainOut, plainErr, slowTerminal(false)), 0);
    ASSERT_EQ(runPlanCommand(commands[i], input, shownOut, shownErr, slowTerminal(true)), 0);
    EXPECT_EQ(plainErr.str(), "");
    EXPECT_EQ(shownOut.str(), plainOut.str());
    const std::string shown = shownErr.str();
    ASSERT_NE(shown.find("\r" + names[i]), std::string::npos) << shown;
    EXPECT_NE(shown.find("100 %"), std::string::npos) << shown;
    // Wiped: the last thing written is blanks between two returns.
    const std::size_t last = shown.rfind('\r', shown.size() - 2);
    EXPECT_EQ(shown.back(), '\r');
    EXPECT_EQ(shown.find_first_not_of(' ', last + 1), shown.size() - 1) << shown;
  }
}

}  // namespace
}  // namespace yieldsim::plan
