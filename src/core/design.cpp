#include "core/design.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "common/format.h"

namespace yieldsim::core {
namespace {

constexpr const char* STAGE_COUNTS[] = {"", "one stage", "up to two stages", "up to three stages"};

// The rectifying figures of every row whose plan fits lots of the size
// asked for, each row a work of `runner`.
void addRectifying(DesignOutcome& outcome, DesignWorkRunner& runner, const CallTracker& tracker) {
  std::vector<DesignWork> batch;
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < outcome.rows.size(); ++i) {
    const DesignRow& row = outcome.rows[i];
    if (!row.plan || largestTotal(row.plan->plan) > outcome.lotSize) continue;
    batch.push_back({outcome.risks, work::Rectifying{ruledPlan(*row.plan), outcome.lotSize}});
    rows.push_back(i);
  }
  const std::vector<DesignWorkResult> results = runner.solve(batch, &tracker, {});
  for (std::size_t i = 0; i < rows.size(); ++i) outcome.rows[rows[i]].lot = results[i].lot;
}

FieldError requestError(const DesignRequest& request) {
  const FieldError risks = risksError(request.risks);
  if (risks.failed()) return risks;
  if (request.stages < 1 || request.stages > 3) {
    return {"stages", std::to_string(request.stages) + " is outside 1 to 3"};
  }
  if (request.lotSize < 0 || request.lotSize > MAX_LOT_SIZE) {
    return {"lot_size", "the lot size must be from 1 to " + std::to_string(MAX_LOT_SIZE)};
  }
  // A risk the engine's error would take a large share of is refused, for no
  // plan could be said to meet it.
  const double least = leastRisk(request.stages, request.risks.sigma);
  for (const auto& [field, risk] :
       {std::pair{"alpha", request.risks.alpha}, std::pair{"beta", request.risks.beta}}) {
    if (risk < least) {
      return {field,
              formatText("%.6g is below %.6g, the least risk the exact engine can certify for "
                         "%s%s (ten times its error)",
                         risk, least, STAGE_COUNTS[request.stages],
                         request.risks.sigma == exact::Sigma::Known ? " with a known sigma" : "")};
    }
  }
  return {};
}

// The two-stage plan as a three-stage one: a second stage of one value with
// the largest K, which accepts next to nothing, before the second stage's
// other values, so that its acceptance is the two-stage plan's and its
// expected observations that plan's and the share that reaches stage 2.
// None for a second stage of one value.
std::optional<DesignedPlan> threeStagesFromTwo(const DesignedPlan& two, const DesignRisks& risks) {
  const exact::Plan& p = two.plan;
  if (exact::stagesInPlan(p) != 2 || p.stageSize[1] < 2) return std::nullopt;
  exact::Plan three = p;
  three.stageSize = {p.stageSize[0], 1, p.stageSize[1] - 1};
  three.lowerK = {p.lowerK[0], exact::MAX_K, p.lowerK[1]};
  three.upperK = {p.upperK[0], exact::MAX_K, p.upperK[1]};
  DesignedPlan d = evaluateDesign(three, risks);
  if (!meetsRisks(d, risks)) return std::nullopt;
  return d;
}

}  // namespace

DesignResult designPlans(const DesignRequest& request, Executor& executor,
                         const CallControl& control) {
  ExecutorWorkRunner runner(executor);
  return designPlans(request, runner, control);
}

DesignResult designPlans(const DesignRequest& request, DesignWorkRunner& runner,
                         const CallControl& control) {
  DesignResult result;
  result.error = requestError(request);
  if (result.error.failed()) return result;
  CallTracker tracker(control);
  try {
    const DesignRisks& risks = request.risks;
    // The share of the call each part takes, roughly as it costs.
    const double single = 0.05;
    const double rectifying = request.lotSize > 0 ? 0.1 : 0.0;
    const double each = (1.0 - single - rectifying) / std::max(1, request.stages - 1);
    const std::optional<SingleStageDesign> first =
        runner.solve({DesignWork{risks, work::SingleStage{}}}, &tracker, {}).front().single;
    tracker.report(single);
    if (!first) {
      if (risks.method == exact::AcceptanceMethod::K)
        result.shortfall = singleStageShortfall(risks);
      tracker.report(1.0);
      return result;
    }
    DesignOutcome outcome;
    outcome.risks = risks;
    outcome.single = *first;
    outcome.lotSize = request.lotSize;
    outcome.rows.push_back({1, first->design, std::nullopt});
    for (int count = 2; count <= request.stages; ++count) {
      SearchOptions options;
      options.stages = count;
      options.tracker = &tracker;
      options.progressFrom = single + each * (count - 2);
      options.progressTo = single + each * (count - 1);
      SearchStatistics statistics;
      outcome.rows.push_back(
          {count,
           designMultiStage(risks, first->design.plan.stageSize[0], options, runner, &statistics),
           std::nullopt});
      result.statistics.cellsSolved += statistics.cellsSolved;
      result.statistics.coarseEvaluations += statistics.coarseEvaluations;
      result.statistics.fullEvaluations += statistics.fullEvaluations;
    }
    for (std::size_t i = 1; i < outcome.rows.size(); ++i) {
      const DesignRow& row = outcome.rows[i];
      if (row.plan && row.plan->asnAql < outcome.chosen().asnAql) outcome.chosenRow = i;
    }
    // Three stages never need more observations at the AQL than the two-stage
    // plan with a stage of one value put between its stages: that plan where
    // the search found none or a worse one, after the choice, for it is never
    // better than the two-stage plan itself.
    if (outcome.rows.size() == 3 && outcome.rows[1].plan &&
        (!outcome.rows[2].plan || outcome.rows[2].plan->asnAql > outcome.rows[1].plan->asnAql)) {
      DesignRow& row = outcome.rows[2];
      const std::optional<DesignedPlan> embedded = threeStagesFromTwo(*outcome.rows[1].plan, risks);
      if (embedded && embedded->asnAql < first->design.asnAql &&
          (!row.plan || embedded->asnAql < row.plan->asnAql)) {
        row.plan = embedded;
      }
    }
    if (request.lotSize > 0) addRectifying(outcome, runner, tracker);
    result.outcome = std::move(outcome);
    tracker.report(1.0);
  } catch (const CallTracker::Cancelled&) {
    return DesignResult{{}, true, std::nullopt, {}, {}};
  } catch (const std::bad_alloc&) {
    result = {};
    result.error = {"", "out of memory"};
  } catch (const std::exception& e) {
    result = {};
    result.error = {"", std::string("internal error: ") + e.what()};
  }
  return result;
}

}  // namespace yieldsim::core
