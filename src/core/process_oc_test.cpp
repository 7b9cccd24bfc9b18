#include "core/process_oc.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "exact/two_limit_oc.h"
#include "exact/two_limit_process.h"
#include "threads/thread_pool.h"

namespace yieldsim::core {
namespace {

using exact::LimitTest;
using exact::Sigma;

exact::Plan plan(std::array<int, 3> sizes, std::array<double, 3> lower,
                 std::array<double, 3> upper) {
  exact::Plan p;
  p.stageSize = sizes;
  p.lowerK = lower;
  p.upperK = upper;
  return p;
}

exact::Plan plan(std::array<int, 3> sizes, std::array<double, 3> k) {
  return plan(sizes, k, k);
}

ProcessOcRequest request(const exact::Plan& p, ProcessModel process = {}) {
  ProcessOcRequest r;
  r.plan = p;
  r.tests = {LimitTest::Variance, LimitTest::Centering};
  r.rates = {0.005, 0.02, 0.06};
  r.process = process;
  r.replications = 20000;
  r.seed = 2024;
  return r;
}

ProcessOcTable run(const ProcessOcRequest& r) {
  SerialExecutor serial;
  const ProcessOcResult result = processOc(r, serial);
  EXPECT_FALSE(result.error.failed()) << result.error.field << ": " << result.error.message;
  return result.table;
}

// Under the normal process the simulation is the exact engine's figure
// within 4.5 standard errors, for plans of one to three stages, both tests,
// unequal K, with s and with the known sigma, the variance test's rate split
// evenly and not.
TEST(ProcessOcTest, TheNormalProcessMatchesTheExactEngine) {
  const struct {
    exact::Plan plan;
    double share;
  } cases[] = {
      {plan({15, 0, 0}, {2.0, 2.0, 2.0}), 0.5},
      {plan({10, 10, 0}, {2.5, 2.0, 2.0}), 0.5},
      {plan({6, 8, 0}, {2.0, 1.7, 1.7}, {2.6, 2.2, 2.2}), 0.5},
      {plan({8, 8, 8}, {2.4, 2.1, 1.9}), 0.5},
      {plan({15, 0, 0}, {2.0, 2.0, 2.0}, {1.6, 1.6, 1.6}), 0.2},
      {plan({6, 8, 0}, {2.0, 1.7, 1.7}, {2.6, 2.2, 2.2}), 0.7},
  };
  for (const auto& [p, share] : cases) {
    for (Sigma sigma : {Sigma::Unknown, Sigma::Known}) {
      ProcessOcRequest r = request(p);
      r.sigma = sigma;
      r.lowerShare = share;
      const ProcessOcTable t = run(r);
      ASSERT_EQ(t.rows.size(), 6u);
      for (const ProcessOcRow& row : t.rows) {
        SCOPED_TRACE(::testing::Message()
                     << "--n " << p.stageSize[0] << "," << p.stageSize[1] << "," << p.stageSize[2]
                     << " p " << row.p << " " << (row.test == LimitTest::Variance ? "V" : "C")
                     << (sigma == Sigma::Known ? " known" : "") << " share " << share);
        ASSERT_TRUE(row.normalPa.has_value());
        const double se = std::sqrt(*row.normalPa * (1.0 - *row.normalPa) / r.replications);
        EXPECT_NEAR(row.pa, *row.normalPa, 4.5 * se + 1e-6);
        EXPECT_LE(row.paLow, row.pa);
        EXPECT_GE(row.paHigh, row.pa);
        EXPECT_EQ(row.accepted, row.atStage[0] + row.atStage[1] + row.atStage[2]);
      }
    }
  }
}

// One value, known sigma: a lot is accepted when its value lies K inside the
// limits, so Pa is the process's probability of that, from its distribution
// function: every process, a gauge, an uneven split of the variance test.
TEST(ProcessOcTest, OneValueWithKnownSigmaIsTheProcesssOwnProbability) {
  const struct {
    ProcessModel process;
    Gauge gauge;
    double share;
  } cases[] = {
      {{ProcessKind::StudentT, 4.0, 1.0}, {}, 0.5},
      {{ProcessKind::Lognormal, 0.8, 1.0}, {}, 0.5},
      {{ProcessKind::SkewNormal, -3.0, 1.0}, {}, 0.2},
      {{ProcessKind::Contaminated, 0.1, 4.0}, {}, 0.5},
      {{ProcessKind::Uniform, 0.0, 1.0}, {}, 0.7},
      {{ProcessKind::Normal, 0.0, 1.0}, {0.6, 0.25}, 0.5},
  };
  const boost::math::normal standard;
  for (const auto& c : cases) {
    SCOPED_TRACE(processName(c.process));
    ProcessOcRequest r = request(plan({1, 0, 0}, {1.2, 1.2, 1.2}, {1.5, 1.5, 1.5}), c.process);
    r.sigma = Sigma::Known;
    r.gauge = c.gauge;
    r.lowerShare = c.share;
    r.replications = 40000;
    const ProcessMoments m = processMoments(c.process);
    for (const ProcessOcRow& row : run(r).rows) {
      // Accepted when lower + 1.2 <= value + error <= upper - 1.5.
      double pa = 0.0;
      const bool twoSided = row.test == LimitTest::Variance;
      if (c.gauge.deviation > 0.0) {
        const double spread = std::hypot(1.0, c.gauge.deviation);
        pa = cdf(standard, (row.limits.upper - 1.5 - c.gauge.bias) / spread) -
             (twoSided ? cdf(standard, (row.limits.lower + 1.2 - c.gauge.bias) / spread) : 0.0);
      } else {
        const auto F = [&](double z) { return processCdf(c.process, m.mean + m.sd * z); };
        pa = F(row.limits.upper - 1.5) - (twoSided ? F(row.limits.lower + 1.2) : 0.0);
      }
      const double se = std::sqrt(pa * (1.0 - pa) / r.replications);
      EXPECT_NEAR(row.pa, pa, 4.5 * se + 1e-9) << row.p << (twoSided ? " V" : " C");
      EXPECT_TRUE(row.normalPa.has_value());
    }
  }
}

// A gauge's error makes good lots look worse: the producer's risk at the
// AQL rises, on every plan of a sign test over six (one-sided, 1/64).
TEST(ProcessOcTest, AGaugeRaisesTheProducersRiskAtTheAql) {
  const exact::Plan plans[] = {
      plan({10, 0, 0}, {1.8, 1.8, 1.8}), plan({25, 0, 0}, {2.0, 2.0, 2.0}),
      plan({8, 8, 0}, {2.2, 1.9, 1.9}),  plan({12, 13, 0}, {2.0936, 1.8301, 1.8301}),
      plan({5, 5, 5}, {2.3, 2.0, 1.8}),  plan({30, 0, 0}, {2.1, 2.1, 2.1}),
  };
  int raised = 0;
  for (const exact::Plan& p : plans) {
    ProcessOcRequest r = request(p);
    r.tests = {LimitTest::Centering};
    r.rates.clear();
    r.rates = {0.02};
    r.aql = 0.01;
    r.rql = 0.1;
    r.replications = 8000;
    const ProcessOcTable clean = run(r);
    r.gauge = {0.5, 0.0};
    const ProcessOcTable gauged = run(r);
    ASSERT_EQ(clean.risks.size(), 2u);
    EXPECT_TRUE(clean.risks[0].producers);
    raised += gauged.risks[0].risk > clean.risks[0].risk;
  }
  const int choose[] = {1, 6, 15, 20, 15, 6, 1};  // 6 over k
  double pValue = 0.0;                            // P(at least `raised` of 6 by chance)
  for (int k = raised; k <= 6; ++k) pValue += choose[k] / 64.0;
  EXPECT_LT(pValue, 0.05) << raised << " of 6 raised";
}

// The same figures on one thread and on four, and again for the same seed;
// another seed gives others.
TEST(ProcessOcTest, TheSameFiguresWhateverTheThreads) {
  ProcessOcRequest r =
      request(plan({6, 6, 6}, {2.2, 2.0, 1.8}), {ProcessKind::Contaminated, 0.05, 3.0});
  r.gauge = {0.2, 0.1};
  r.replications = 30000;  // eight blocks, the last one short
  r.aql = 0.01;
  const ProcessOcTable serial = run(r);
  ThreadPool pool(4);
  const ProcessOcResult pooled = processOc(r, pool);
  ASSERT_FALSE(pooled.error.failed());
  EXPECT_EQ(processOcCsv(pooled.table), processOcCsv(serial));
  EXPECT_EQ(processRiskCsv(pooled.table), processRiskCsv(serial));
  EXPECT_EQ(processOcCsv(run(r)), processOcCsv(serial));
  r.seed = 2025;
  EXPECT_NE(processOcCsv(run(r)), processOcCsv(serial));
  // Without the exact figures, the simulated ones stay as they were.
  r.seed = 2024;
  r.withNormal = false;
  const ProcessOcTable alone = run(r);
  ASSERT_EQ(alone.rows.size(), serial.rows.size());
  for (std::size_t i = 0; i < alone.rows.size(); ++i) {
    EXPECT_FALSE(alone.rows[i].normalPa.has_value());
    EXPECT_EQ(alone.rows[i].atStage, serial.rows[i].atStage);
  }
  EXPECT_EQ(serial.observations, 30000LL * 18);
}

// Runs only the tasks i with i % shards == shard, as each of the page's
// workers runs its share of one request.
class ShardExecutor final : public Executor {
 public:
  ShardExecutor(std::size_t shard, std::size_t shards) : shard_(shard), shards_(shards) {}
  int concurrency() const override { return 1; }
  void forEach(std::size_t count, const std::function<void(std::size_t)>& task) override {
    for (std::size_t i = shard_; i < count; i += shards_) task(i);
  }

 private:
  std::size_t shard_;
  std::size_t shards_;
};

// A table computed in three parts, each on an executor that ran a third of
// its tasks (blocks and exact figures), merges into the very table of one
// executor that ran them all; a single part is not it.
TEST(ProcessOcTest, PartsMergeIntoTheWholeTable) {
  ProcessOcRequest r = request(plan({8, 8, 0}, {2.2, 1.9, 1.9}), {ProcessKind::StudentT, 6.0});
  r.replications = 20000;  // five blocks
  r.aql = 0.005;
  r.rql = 0.06;
  const ProcessOcTable whole = run(r);
  std::vector<ProcessOcTable> parts;
  for (std::size_t shard = 0; shard < 3; ++shard) {
    ShardExecutor executor(shard, 3);
    const ProcessOcResult part = processOc(r, executor);
    ASSERT_FALSE(part.error.failed()) << part.error.message;
    parts.push_back(part.table);
  }
  EXPECT_NE(processOcCsv(parts[0]), processOcCsv(whole));
  const ProcessOcTable merged = mergeProcessOc(parts);
  EXPECT_EQ(processOcCsv(merged), processOcCsv(whole));
  EXPECT_EQ(processRiskCsv(merged), processRiskCsv(whole));
  EXPECT_EQ(processOcText(merged), processOcText(whole));
  EXPECT_EQ(merged.observations, whole.observations);
}

// The grid when no rates are given runs past the RQL and past where the
// normal Pa has fallen to 1 %, in even steps to a round rate.
TEST(ProcessOcTest, TheGridOfRates) {
  const exact::Plan p = plan({10, 10, 0}, {2.5, 2.0, 2.0});
  const std::vector<double> grid = processRateGrid(p, {LimitTest::Centering}, Sigma::Unknown, 0.1);
  ASSERT_EQ(grid.size(), static_cast<std::size_t>(PROCESS_GRID_RATES));
  const double end = grid.back();
  EXPECT_GE(end, 0.105);
  EXPECT_LE(exact::exactOcAtRate(p, LimitTest::Centering, end).figures.acceptance, 0.01);
  const double mantissa = end / std::pow(10.0, std::floor(std::log10(end)));
  EXPECT_TRUE(std::fabs(mantissa - 1.0) < 1e-12 || std::fabs(mantissa - 2.0) < 1e-12 ||
              std::fabs(mantissa - 2.5) < 1e-12 || std::fabs(mantissa - 5.0) < 1e-12)
      << end;
  for (int i = 0; i < PROCESS_GRID_RATES; ++i) {
    EXPECT_NEAR(grid[i], end * (i + 1) / PROCESS_GRID_RATES, 1e-12 * grid[i]);
  }
  // The step that reaches the RQL is the RQL itself, so the two make one row.
  EXPECT_NE(std::find(grid.begin(), grid.end(), 0.1), grid.end());
  // A plan that still accepts at 50 %: the grid runs to 0.5.
  EXPECT_EQ(processRateGrid(plan({1, 0, 0}, {1.0, 1.0, 1.0}), {LimitTest::Centering}, Sigma::Known,
                            std::nullopt)
                .back(),
            0.5);
}

// The text and the CSV say what was run and give the table's own figures.
TEST(ProcessOcTest, TextAndCsv) {
  ProcessOcRequest r =
      request(plan({10, 10, 0}, {2.5, 2.0, 2.0}), {ProcessKind::Lognormal, 0.5, 1.0});
  r.rates = {0.01, 0.1};
  r.gauge = {0.2, 0.1};
  r.lowerShare = 0.3;
  r.aql = 0.01;
  r.replications = 5000;
  const ProcessOcTable t = run(r);
  const std::string text = processOcText(t);
  EXPECT_EQ(text.substr(0, text.find("\n\n")),
            "Simulated operating characteristic of the plan --n 10,10 --k 2.5,2 under a lognormal "
            "(sigma 0.5) process\n"
            "(2 stages, at most 20 observations; 5000 replications, seed 2024)\n"
            "Gauge: an error of deviation 0.2 and a bias of 0.1 process standard deviations added "
            "to every observation\n"
            "The limits at the process's quantiles of each rate, in its standard deviations; for V "
            "a share 0.3 of the rate below the lower limit");
  // The uneven split's exact normal figure for V is the two-limit engine's
  // at the normal quantiles of the same split.
  std::istringstream lines(text.substr(text.find("\n\n") + 2));
  std::string header;
  std::string v;
  std::string c;
  std::getline(lines, header);
  std::getline(lines, v);
  std::getline(lines, c);
  EXPECT_EQ(v.substr(0, 17), "0.0100000  V     ");
  exact::TwoLimitPlan two;
  two.plan = r.plan;
  const double normalV =
      exact::twoLimitOc(two, exact::limitsFromFractions({0.003, 0.007})).figures.acceptance;
  EXPECT_EQ(v.substr(v.size() - 21), formatText("%9.6f  %+10.6f", normalV, t.rows[0].pa - normalV));
  EXPECT_EQ(c.substr(0, 24), "0.0100000  C           -");
  EXPECT_NE(text.find(formatText("Producer's risk at the AQL 0.01, C test: %.6f (%.6f .. %.6f) "
                                 "under this process, %.6f under a normal one\n",
                                 t.risks[1].risk, t.risks[1].low, t.risks[1].high,
                                 *t.risks[1].normalRisk)),
            std::string::npos);

  const std::string csv = processOcCsv(t);
  ASSERT_EQ(csv.substr(0, csv.find('\n') + 1), PROCESS_OC_CSV_HEADER);
  std::istringstream rows(csv.substr(csv.find('\n') + 1));
  for (const ProcessOcRow& row : t.rows) {
    std::string line;
    ASSERT_TRUE(std::getline(rows, line));
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    if (line.back() == ',') fields.push_back("");
    ASSERT_EQ(fields.size(), 12u) << line;
    EXPECT_EQ(std::stod(fields[0]), row.p);
    EXPECT_EQ(fields[2].empty(), row.test == LimitTest::Centering);
    EXPECT_NEAR(std::stod(fields[4]), row.pa, 1e-10);
    EXPECT_NEAR(std::stod(fields[8]) + std::stod(fields[9]) + std::stod(fields[10]), row.pa, 1e-9);
    EXPECT_EQ(fields[7].empty(), !row.normalPa.has_value());
  }
  EXPECT_EQ(processRiskCsv(t).substr(0, std::string(PROCESS_RISK_CSV_HEADER).size()),
            PROCESS_RISK_CSV_HEADER);

  // At p = 0.5 the C limit is a symmetric process's median: 0.000, unsigned.
  ProcessOcRequest median =
      request(plan({10, 0, 0}, {2.0, 2.0, 2.0}), {ProcessKind::StudentT, 1.0, 1.0});
  median.rates = {0.5};
  median.tests = {LimitTest::Centering};
  median.replications = 100;
  const std::string medianText = processOcText(run(median));
  EXPECT_NE(medianText.find("\n0.5000000  C           -    0.000  "), std::string::npos)
      << medianText;
}

TEST(ProcessOcTest, ErrorsByFieldAndCancel) {
  const struct {
    void (*spoil)(ProcessOcRequest&);
    const char* field;
  } cases[] = {
      {[](ProcessOcRequest& r) { r.plan.lowerK[0] = 0.5; }, "plan"},
      {[](ProcessOcRequest& r) { r.tests.clear(); }, "tests"},
      {[](ProcessOcRequest& r) { r.rates = {0.0}; }, "rates"},
      {[](ProcessOcRequest& r) { r.rates = {1e-10}; }, "rates"},
      {[](ProcessOcRequest& r) { r.rates.assign(201, 0.01); }, "rates"},
      {[](ProcessOcRequest& r) {
         r.process = {ProcessKind::Lognormal, 5.0, 1.0};
       },
       "process"},
      {[](ProcessOcRequest& r) {
         r.gauge = {11.0, 0.0};
       },
       "gauge"},
      {[](ProcessOcRequest& r) {
         r.process = {ProcessKind::StudentT, 2.0, 1.0};
         r.sigma = Sigma::Known;
       },
       "sigma"},
      {[](ProcessOcRequest& r) {
         r.process = {ProcessKind::StudentT, 1.5, 1.0};
         r.gauge = {0.0, 0.1};
       },
       "gauge"},
      {[](ProcessOcRequest& r) { r.lowerShare = 0.9995; }, "lowerShare"},
      {[](ProcessOcRequest& r) { r.lowerShare = NAN; }, "lowerShare"},
      {[](ProcessOcRequest& r) { r.aql = 0.6; }, "aql"},
      {[](ProcessOcRequest& r) {
         r.aql = 0.1;
         r.rql = 0.05;
       },
       "rql"},
      {[](ProcessOcRequest& r) { r.replications = 99; }, "replications"},
  };
  SerialExecutor serial;
  for (const auto& c : cases) {
    ProcessOcRequest r = request(plan({10, 0, 0}, {2.0, 2.0, 2.0}));
    c.spoil(r);
    const ProcessOcResult result = processOc(r, serial);
    EXPECT_EQ(result.error.field, c.field) << result.error.message;
    EXPECT_TRUE(result.table.rows.empty());
  }
  // A Student t without a standard deviation is fine with s and no gauge.
  ProcessOcRequest heavy =
      request(plan({10, 0, 0}, {2.0, 2.0, 2.0}), {ProcessKind::StudentT, 1.0, 1.0});
  heavy.replications = 200;
  EXPECT_FALSE(processOc(heavy, serial).error.failed());

  std::atomic<bool> cancel{true};
  CallControl control;
  control.cancel = &cancel;
  const ProcessOcResult stopped =
      processOc(request(plan({10, 0, 0}, {2.0, 2.0, 2.0})), serial, control);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_TRUE(stopped.table.rows.empty());
}

}  // namespace
}  // namespace yieldsim::core
