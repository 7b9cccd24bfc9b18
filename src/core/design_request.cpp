/*
 * Turns the typed fields of a design into a job and runs that job to the text and picture its
 * caller shows. settleDesign hands back either a job holding just its error or one ready to run,
 * and runDesign expects the second kind. Both runDesign overloads end in the one taking a work
 * runner, which builds text and picture from the same outcome.
 */
#include "core/design_request.h"

#include "core/design_report.h"

namespace yieldsim::core {

// Works through the fields in order and keeps the first fault, since each later step is skipped
// once e has failed. Messages spell other fields through `names`, in the caller's own notation.
DesignJob settleDesign(const DesignText& text, const FieldNamer& names) {
  DesignJob job;
  DesignRisks& risks = job.request.risks;
  std::vector<exact::LimitTest> tests;
  const auto settled = [&]() -> FieldError {
    FieldError e = settleShare(text.aql, "aql", risks.aql);
    if (!e.failed()) e = settleShare(text.alpha, "alpha", risks.alpha);
    if (!e.failed()) e = settleShare(text.rql, "rql", risks.rql);
    if (!e.failed()) e = settleShare(text.beta, "beta", risks.beta);
    if (!e.failed()) e = settleTests(text.test, "test", tests);
    // Exactly one test must remain, which is what makes tests.front() valid further down.
    if (!e.failed() && tests.size() != 1) e = {"test", "a design is for one test, V or C"};
    if (!e.failed()) e = settleWholeNumber(text.stages, "stages", job.request.stages);
    if (!e.failed()) e = settleWholeNumber(text.threads, "threads", job.threads);
    if (!e.failed() && job.threads < 0) e = {"threads", "must not be negative"};
    if (!e.failed()) e = settleSigma(text.sigma, "sigma", risks.sigma);
    if (!e.failed()) e = readMethod(text.method, risks.method);
    if (e.failed()) return e;
    // The rules between fields start here because they need the method and sigma already read.
    const bool m = risks.method == exact::AcceptanceMethod::M;
    if (text.answers && m) {
      return {"answers", "the simulator judges by K only; not with " + names("method") + " m"};
    }
    if (text.answers && risks.sigma == exact::Sigma::Known) {
      return {"answers", "the simulator judges with s only; not with " + names("sigma") + " known"};
    }
    if (text.decimals) {
      e = settleWholeNumber(*text.decimals, "decimals", risks.kDecimals);
      if (e.failed()) return e;
      // Just the range of M is checked here; that of K, 0 to 6, is checked by risksError.
      if (m && (risks.kDecimals < MIN_M_DECIMALS || risks.kDecimals > MAX_M_DECIMALS)) {
        return {"decimals", std::to_string(risks.kDecimals) + " is outside 1 to " +
                                std::to_string(MAX_M_DECIMALS) + ", the decimals of M"};
      }
      // A typed 2 passes and a typed 4 is refused rather than silently changed. With the field
      // absent, the default of 4 is replaced by 2 below.
      if (text.answers && risks.kDecimals != REPORT_K_DECIMALS) {
        return {"answers",
                "the simulator's report keeps K to two decimals, so the plan simulated has two; "
                "leave " +
                    names("decimals") + " out"};
      }
    }
    // The plan simulated is the plan its report prints and its picture draws.
    if (text.answers) risks.kDecimals = REPORT_K_DECIMALS;
    if (text.lotSize) {
      // Reading the size before refusing the combination lets a malformed size be reported as
      // such.
      e = settleLotSize(*text.lotSize, "lot_size", exact::Plan{}, job.request.lotSize);
      if (e.failed()) return e;
      if (text.answers) return {"lot_size", "the answers for the simulator have no lot size"};
    }
    if (text.picture.logarithmic && !text.picture.wanted) {
      return {"log", "sets the picture's scale; give " + names("svg") + " FILE"};
    }
    if (text.picture.replacesOutput && (text.csv || text.answers)) {
      return {"svg", "the picture on standard output takes the place of the table; not with " +
                         names("csv") + " or " + names("answers")};
    }
    return {};
  };
  const FieldError error = settled();
  if (error.failed()) {
    // A fresh job, because the one being filled may already hold fields settled before the fault.
    DesignJob failed;
    failed.error = error;
    return failed;
  }
  risks.test = tests.front();
  job.csv = text.csv;
  job.answers = text.answers;
  job.picture = text.picture;
  return job;
}

namespace {

// The chosen plan first, then the others found, with the risks marked.
PictureRequest pictureOf(const DesignOutcome& o, const DesignJob& job) {
  const DesignRisks& risks = o.risks;
  PictureRequest picture;
  const DesignedPlan& chosen = o.chosen();
  picture.plans = {chosen.plan};
  picture.rules = {chosen.rule};
  picture.names = {std::string("chosen, ") + stageCountName(exact::stagesInPlan(chosen.plan))};
  for (std::size_t i = 0; i < o.rows.size(); ++i) {
    // The chosen plan is already in front: with plans in three rows and chosenRow 1, the order
    // drawn is 1, 0, 2. Plans, rules and names must grow together, as they match by index.
    if (!o.rows[i].plan || i == o.chosenRow) continue;
    picture.plans.push_back(o.rows[i].plan->plan);
    picture.rules.push_back(o.rows[i].plan->rule);
    picture.names.push_back(stageCountName(o.rows[i].stages));
  }
  picture.tests = {risks.test};
  picture.sigma = risks.sigma;
  picture.lotSize = job.request.lotSize;
  picture.aql = risks.aql;
  picture.rql = risks.rql;
  picture.alpha = risks.alpha;
  picture.beta = risks.beta;
  picture.logarithmic = job.picture.logarithmic;
  picture.kDecimals = risks.kDecimals;
  return picture;
}

}  // namespace

DesignRun runDesign(const DesignJob& job, Executor& executor, const CallControl& control) {
  ExecutorWorkRunner runner(executor);
  return runDesign(job, runner, control);
}

DesignRun runDesign(const DesignJob& job, DesignWorkRunner& runner, const CallControl& control) {
  DesignRun run;
  run.result = designPlans(job.request, runner, control);
  run.cancelled = run.result.cancelled;
  run.error = run.result.error;
  // This must come before the test for an outcome: a cancelled design has none either, and would
  // otherwise be reported as risks no plan meets.
  if (run.error.failed() || run.cancelled) return run;
  if (!run.result.outcome) {
    run.noPlan = true;
    // The empty field marks a result of the whole request, not a fault in one input; noPlan tells
    // it from an error of the core.
    run.error = {"", noPlanText(job.request.risks, run.result.shortfall)};
    return run;
  }
  const DesignOutcome& outcome = *run.result.outcome;
  if (job.picture.wanted) run.picture = pictureOf(outcome, job);
  // The answers win over CSV when both are set.
  if (job.answers) {
    run.text = simulatorAnswers(outcome.chosen().plan);
  } else {
    run.text = job.csv ? designCsv(outcome) : designText(outcome);
  }
  return run;
}

}  // namespace yieldsim::core
