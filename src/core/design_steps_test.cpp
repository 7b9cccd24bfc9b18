#include "core/design_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "threads/thread_pool.h"

namespace yieldsim::core {
namespace {

DesignJob job(const DesignText& text) {
  const DesignJob j = settleDesign(text, [](const std::string& field) { return field; });
  EXPECT_FALSE(j.error.failed()) << j.error.message;
  return j;
}

DesignText text(const char* aql, const char* rql, const char* test, const char* stages) {
  DesignText t;
  t.aql = aql;
  t.rql = rql;
  t.test = test;
  t.stages = stages;
  return t;
}

// A page's way: every work and result through its numbers, as its workers
// get and give them, the works of a batch shared among threads.
std::vector<DesignWorkResult> solveAsAPage(const std::vector<DesignWork>& batch,
                                           Executor& executor) {
  std::vector<DesignWorkResult> results(batch.size());
  executor.forEach(batch.size(), [&](std::size_t i) {
    const std::optional<DesignWork> work = workFromNumbers(workNumbers(batch[i]));
    ASSERT_TRUE(work.has_value());
    const std::optional<DesignWorkResult> back =
        resultFromNumbers(resultNumbers(solveDesignWork(*work, nullptr)));
    ASSERT_TRUE(back.has_value());
    results[i] = *back;
  });
  return results;
}

struct Stepped {
  DesignRun run;
  int steps = 0;
};

Stepped stepToTheEnd(const DesignJob& j, Executor& executor) {
  std::vector<std::vector<DesignWorkResult>> solved;
  double progress = 0.0;
  for (int steps = 1;; ++steps) {
    const DesignStep step = designStep(j, solved);
    EXPECT_GE(step.progress, progress);
    progress = step.progress;
    if (step.run) {
      EXPECT_TRUE(step.batch.empty());
      return {*step.run, steps};
    }
    EXPECT_FALSE(step.batch.empty());
    solved.push_back(solveAsAPage(step.batch, executor));
  }
}

// The design stepped, its works solved elsewhere, ends in the text and the
// figures of the design run at once, to the last bit: with s and with the
// known sigma, two and three stages, a coarse grid of K, rectifying figures,
// risks no plan meets, and the M-method.
TEST(DesignStepsTest, SteppedTheDesignGivesTheCommandsPlans) {
  DesignText known = text("0.01", "0.1", "V", "3");
  known.sigma = "known";
  DesignText coarse = text("0.01", "0.1", "C", "2");
  coarse.decimals = "1";
  DesignText lot = text("0.01", "0.1", "C", "2");
  lot.lotSize = "500";
  lot.sigma = "known";
  // The M-method, its M's carried by the works and their results.
  DesignText m = text("0.02", "0.15", "C", "3");
  m.method = "m";
  m.decimals = "3";
  DesignText mLot = text("0.01", "0.1", "V", "3");
  mLot.method = "m";
  mLot.sigma = "known";
  mLot.lotSize = "500";
  const DesignText cases[] = {text("0.01", "0.1", "C", "2"),       known, coarse, lot,
                              text("0.0001", "0.00011", "C", "2"), m,     mLot};
  ThreadPool pool(4);
  for (const DesignText& c : cases) {
    SCOPED_TRACE(c.aql + " " + c.rql + " " + c.test + " " + c.stages + " " + c.sigma + " " +
                 c.method);
    const DesignJob j = job(c);
    const DesignRun direct = runDesign(j, pool);
    const Stepped stepped = stepToTheEnd(j, pool);
    EXPECT_GT(stepped.steps, 1);
    EXPECT_EQ(stepped.run.error.message, direct.error.message);
    EXPECT_EQ(stepped.run.noPlan, direct.noPlan);
    EXPECT_EQ(stepped.run.text, direct.text);
    ASSERT_EQ(stepped.run.result.outcome.has_value(), direct.result.outcome.has_value());
    if (!direct.result.outcome) continue;
    const DesignOutcome& a = *stepped.run.result.outcome;
    const DesignOutcome& b = *direct.result.outcome;
    ASSERT_EQ(a.rows.size(), b.rows.size());
    EXPECT_EQ(a.chosenRow, b.chosenRow);
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
      ASSERT_EQ(a.rows[i].plan.has_value(), b.rows[i].plan.has_value());
      if (!a.rows[i].plan) continue;
      EXPECT_EQ(a.rows[i].plan->plan.stageSize, b.rows[i].plan->plan.stageSize);
      EXPECT_EQ(a.rows[i].plan->plan.lowerK, b.rows[i].plan->plan.lowerK);
      EXPECT_EQ(a.rows[i].plan->plan.upperK, b.rows[i].plan->plan.upperK);
      EXPECT_EQ(a.rows[i].plan->rule.method, b.rows[i].plan->rule.method);
      for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(a.rows[i].plan->rule.fractions[j].total, b.rows[i].plan->rule.fractions[j].total);
      }
      EXPECT_EQ(a.rows[i].plan->paAql, b.rows[i].plan->paAql);
      EXPECT_EQ(a.rows[i].plan->asnAql, b.rows[i].plan->asnAql);
      ASSERT_EQ(a.rows[i].lot.has_value(), b.rows[i].lot.has_value());
      if (a.rows[i].lot) {
        EXPECT_EQ(a.rows[i].lot->aoql, b.rows[i].lot->aoql);
      }
    }
    EXPECT_EQ(stepped.run.result.statistics.coarseEvaluations,
              direct.result.statistics.coarseEvaluations);
    EXPECT_EQ(stepped.run.result.statistics.fullEvaluations,
              direct.result.statistics.fullEvaluations);
  }
}

// Results that are not those of the batch end the design with an error of
// the core, whatever is wrong with them.
TEST(DesignStepsTest, ResultsThatDoNotFitTheBatchEndTheDesign) {
  const DesignJob j = job(text("0.01", "0.1", "C", "2"));
  SerialExecutor serial;
  std::vector<std::vector<DesignWorkResult>> solved;
  // The single stage first, then the first batch of cells.
  for (int i = 0; i < 2; ++i) {
    const DesignStep step = designStep(j, solved);
    ASSERT_FALSE(step.run.has_value());
    solved.push_back(solveAsAPage(step.batch, serial));
  }
  const auto broken = [&](auto change) {
    std::vector<std::vector<DesignWorkResult>> wrong = solved;
    change(wrong.back());
    const DesignStep step = designStep(j, wrong);
    EXPECT_TRUE(step.batch.empty());
    ASSERT_TRUE(step.run.has_value());
    EXPECT_TRUE(step.run->error.failed());
    EXPECT_EQ(step.run->error.field, "");
    EXPECT_NE(step.run->error.message.find("internal error"), std::string::npos)
        << step.run->error.message;
  };
  ASSERT_GT(solved.back().size(), 1u);
  ASSERT_FALSE(solved.back().front().cells.empty());
  broken([](std::vector<DesignWorkResult>& batch) { batch.pop_back(); });
  broken([](std::vector<DesignWorkResult>& batch) { batch.push_back(batch.front()); });
  broken([](std::vector<DesignWorkResult>& batch) { batch.front().cells.clear(); });
  broken([](std::vector<DesignWorkResult>& batch) { batch.front().cells.push_back({}); });
}

}  // namespace
}  // namespace yieldsim::core
