#include "core/design.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "common/format.h"
#include "threads/thread_pool.h"

namespace yieldsim::core {
namespace {

using exact::LimitTest;

DesignRequest request(int stages, exact::Sigma sigma = exact::Sigma::Unknown) {
  DesignRequest r;
  r.risks = {LimitTest::Centering, 0.01, 0.05, 0.10, 0.10, sigma};
  r.stages = stages;
  return r;
}

// The whole design in one call: a row per stage count, the choice, and on
// the serial executor the very figures of the pool's.
TEST(DesignTest, OneCallGivesEveryRowAndTheChoiceWhateverTheExecutor) {
  SerialExecutor serial;
  ThreadPool pool(4);
  for (exact::Sigma sigma : {exact::Sigma::Unknown, exact::Sigma::Known}) {
    const DesignResult one = designPlans(request(2, sigma), serial);
    const DesignResult many = designPlans(request(2, sigma), pool);
    ASSERT_FALSE(one.error.failed()) << one.error.message;
    ASSERT_TRUE(one.outcome.has_value());
    ASSERT_TRUE(many.outcome.has_value());
    ASSERT_EQ(one.outcome->rows.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(one.outcome->rows[i].plan.has_value());
      EXPECT_EQ(one.outcome->rows[i].plan->plan.stageSize,
                many.outcome->rows[i].plan->plan.stageSize);
      EXPECT_EQ(one.outcome->rows[i].plan->plan.lowerK, many.outcome->rows[i].plan->plan.lowerK);
      EXPECT_EQ(one.outcome->rows[i].plan->paAql, many.outcome->rows[i].plan->paAql);
    }
    EXPECT_EQ(exact::stagesInPlan(one.outcome->chosen().plan), 2);
  }
}

// A request out of range names its field and nothing is designed; risks no
// plan meets give no outcome and say how close a single stage comes.
TEST(DesignTest, ErrorsByFieldAndRisksNoPlanMeets) {
  SerialExecutor serial;
  const struct {
    DesignRequest request;
    const char* field;
  } cases[] = {
      {{{LimitTest::Centering, 0.0, 0.05, 0.1, 0.1}, 2, 0}, "aql"},
      {{{LimitTest::Centering, 0.01, 1.0, 0.1, 0.1}, 2, 0}, "alpha"},
      {{{LimitTest::Centering, 0.1, 0.05, 0.1, 0.1}, 2, 0}, "rql"},
      {{{LimitTest::Centering, 0.01, 0.05, 0.1, 0.96}, 2, 0}, "beta"},
      {{{LimitTest::Centering, 0.01, 0.05, 0.1, 0.1, exact::Sigma::Unknown, 7}, 2, 0}, "decimals"},
      {{{LimitTest::Centering, 0.01, 0.05, 0.1, 0.1}, 4, 0}, "stages"},
      {{{LimitTest::Centering, 0.01, 0.05, 0.1, 0.1}, 1, -5}, "lot_size"},
  };
  for (const auto& c : cases) {
    const DesignResult r = designPlans(c.request, serial);
    EXPECT_TRUE(r.error.failed()) << c.field;
    EXPECT_EQ(r.error.field, c.field);
    EXPECT_EQ(r.error.message.find("--"), std::string::npos) << r.error.message;
    EXPECT_FALSE(r.outcome.has_value());
  }
  DesignRequest none = request(2);
  none.risks.rql = 0.011;
  none.risks.alpha = none.risks.beta = 0.01;
  const DesignResult r = designPlans(none, serial);
  EXPECT_FALSE(r.error.failed());
  EXPECT_FALSE(r.outcome.has_value());
  EXPECT_GT(r.shortfall.neededN, 500);
}

// A risk below ten times the engine's error for the stages asked for is
// refused, its message naming the least taken; at that least the design
// runs and its plans meet the risks.
TEST(DesignTest, RisksTheEngineCannotCertifyAreRefusedFromTheLeastTaken) {
  SerialExecutor serial;
  const exact::Sigma known = exact::Sigma::Known;
  const struct {
    int stages;
    exact::Sigma sigma;
    const char* field;
    double least;
  } cases[] = {
      {1, exact::Sigma::Unknown, "beta", 1e-6},
      {2, exact::Sigma::Unknown, "alpha", 1e-6},
      {3, exact::Sigma::Unknown, "beta", 1e-5},
      {3, known, "alpha", 1e-8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.stages));
    DesignRequest r = request(c.stages, c.sigma);
    r.risks.rql = 0.5;
    double& risk = std::string(c.field) == "beta" ? r.risks.beta : r.risks.alpha;
    risk = 0.99 * c.least;
    const DesignResult refused = designPlans(r, serial);
    EXPECT_EQ(refused.error.field, c.field);
    EXPECT_NE(refused.error.message.find(formatText("below %.6g, the least risk", c.least)),
              std::string::npos)
        << refused.error.message;
    EXPECT_FALSE(refused.outcome.has_value());
    // The other end, where designing is cheap.
    if (c.sigma == exact::Sigma::Unknown && c.stages == 3) continue;
    risk = c.least;
    const DesignResult designed = designPlans(r, serial);
    ASSERT_FALSE(designed.error.failed()) << designed.error.message;
    ASSERT_TRUE(designed.outcome.has_value());
    for (const DesignRow& row : designed.outcome->rows) {
      ASSERT_TRUE(row.plan.has_value());
      EXPECT_TRUE(meetsRisks(evaluateDesign(row.plan->plan, r.risks), r.risks));
    }
  }
}

// On a grid of whole K's, where the single stage needs 75 observations, two
// and three stages still find plans, each needing no more at the AQL than
// one known to meet the risks, and meeting them when evaluated again.
TEST(DesignTest, WholeNumberKFindPlansOfEveryStageCount) {
  ThreadPool pool(0);
  DesignRequest r = request(3);
  r.risks.kDecimals = 0;
  const DesignResult d = designPlans(r, pool);
  ASSERT_TRUE(d.outcome.has_value());
  const auto plan = [](std::array<int, 3> n, double k) {
    exact::Plan p;
    p.stageSize = n;
    p.lowerK = p.upperK = {k, k, k};
    return p;
  };
  const exact::Plan known[] = {plan({75, 0, 0}, 2.0), plan({20, 40, 0}, 2.0),
                               plan({15, 20, 20}, 2.0)};
  ASSERT_EQ(d.outcome->rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    const DesignRow& row = d.outcome->rows[i];
    ASSERT_TRUE(row.plan.has_value());
    EXPECT_EQ(exact::stagesInPlan(row.plan->plan), static_cast<int>(i + 1));
    for (double k : row.plan->plan.lowerK) EXPECT_EQ(k, std::round(k));
    EXPECT_TRUE(meetsRisks(evaluateDesign(row.plan->plan, r.risks), r.risks));
    const DesignedPlan other = evaluateDesign(known[i], r.risks);
    ASSERT_TRUE(meetsRisks(other, r.risks));
    EXPECT_LE(row.plan->asnAql, other.asnAql);
  }
}

// Where the three-stage search itself finds no plan (here every plan of the
// search near 500 observations), the row still has one, no worse at the AQL
// than the two-stage plan (which that plan with a stage of one value of K
// 10.0 between its stages matches), that meets the risks when evaluated
// again; and the choice stays the least.
TEST(DesignTest, ThreeStagesNeedNoMoreThanTwo) {
  ThreadPool pool(0);
  DesignRequest r;
  r.risks = {LimitTest::Variance, 0.00229, 0.1, 0.00688, 0.01};
  r.stages = 3;
  const DesignResult d = designPlans(r, pool);
  ASSERT_TRUE(d.outcome.has_value());
  ASSERT_EQ(d.outcome->rows.size(), 3u);
  const std::optional<DesignedPlan>& two = d.outcome->rows[1].plan;
  const std::optional<DesignedPlan>& three = d.outcome->rows[2].plan;
  ASSERT_TRUE(two.has_value());
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(exact::stagesInPlan(three->plan), 3);
  EXPECT_TRUE(meetsRisks(evaluateDesign(three->plan, r.risks), r.risks));
  EXPECT_LE(three->asnAql, two->asnAql + 1e-6);
  for (const DesignRow& row : d.outcome->rows) {
    EXPECT_LE(d.outcome->chosen().asnAql, row.plan->asnAql);
  }
}

// Progress rises to 1 and never falls; a cancel stops the call between
// evaluations, from any thread, with nothing delivered.
TEST(DesignTest, ProgressAndCancel) {
  ThreadPool pool(3);
  std::vector<double> seen;
  std::mutex mutex;
  CallControl control;
  control.progress = [&](double done) {
    const std::lock_guard lock(mutex);
    seen.push_back(done);
  };
  const DesignResult whole = designPlans(request(3, exact::Sigma::Known), pool, control);
  ASSERT_TRUE(whole.outcome.has_value());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);

  std::atomic<bool> cancel{false};
  int reports = 0;
  control.cancel = &cancel;
  control.progress = [&](double) {
    ++reports;
    cancel = true;
  };
  const DesignResult stopped = designPlans(request(3), pool, control);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_FALSE(stopped.outcome.has_value());
  EXPECT_FALSE(stopped.error.failed());
  EXPECT_GE(reports, 1);

  // A flag read through a function, as a page reads one it shares with the
  // thread that cancels: asked before every evaluation.
  std::atomic<int> asked{0};
  CallControl polled;
  polled.cancelAsked = [&] { return ++asked > 50; };
  const DesignResult read = designPlans(request(3), pool, polled);
  EXPECT_TRUE(read.cancelled);
  EXPECT_FALSE(read.outcome.has_value());
  EXPECT_GT(asked.load(), 50);
}

}  // namespace
}  // namespace yieldsim::core
