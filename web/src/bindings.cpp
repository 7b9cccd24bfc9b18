// The page's one door into the C++, declared once with embind: each function
// takes the request as the page typed it (an object whose keys are the
// core's fields: "n", "k", "lot_size", ...) and returns a plain object that
// a Web Worker hands to the page as it is. The worker calls them by name;
// there is no other list of them.
//
// Every value is settled by the core, which names a field at fault as the
// page labels it (the labels come with each request), so the page refuses
// what yieldsim-plan refuses with the same words. The long calls take a
// control object from the worker: progress(done) to follow them and
// cancelled() to read the flag that stops them (a shared buffer the page
// sets, read every 64th check).
//
// A module instance serves one worker: nothing here is shared.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "chart/lot_chart.h"
#include "chart/plan_chart.h"
#include "chart/process_chart.h"
#include "chart/watched_lot_chart.h"
#include "control/answers.h"
#include "control/simulation_pass.h"
#include "core/design_report.h"
#include "core/design_request.h"
#include "core/design_risks.h"
#include "core/design_steps.h"
#include "core/design_work.h"
#include "core/judge_request.h"
#include "core/lot_judgement.h"
#include "core/oc_table.h"
#include "core/picture_figures.h"
#include "core/plan_text.h"
#include "core/process_oc.h"
#include "core/risk_verdict.h"
#include "core/robust_request.h"
#include "core/table_request.h"
#include "core/wilson_interval.h"
#include "exact/known_sigma.h"
#include "random/clock_seed.h"
#include "random/normal_generator.h"
#include "random/uniform_generator.h"
#include "sim/reference_table.h"

namespace {

using emscripten::val;
using namespace yieldsim;

// ------------------------------------------------------------ marshalling

// A field of the request as typed: absent unless it is a string.
std::optional<std::string> given(const val& args, const char* key) {
  const val value = args[key];
  if (!value.isString()) return std::nullopt;
  return value.as<std::string>();
}

std::string typed(const val& args, const char* key, const std::string& otherwise = "") {
  return given(args, key).value_or(otherwise);
}

bool flag(const val& args, const char* key) {
  return args[key].isTrue();
}

int number(const val& args, const char* key, int otherwise) {
  const val value = args[key];
  return value.isNumber() ? value.as<int>() : otherwise;
}

// The page's labels of the fields, as the core names them in its messages.
core::FieldNamer labelsOf(const val& args) {
  const val labels = args["labels"];
  return [labels](const std::string& field) {
    if (labels.isUndefined() || labels.isNull()) return field;
    const val label = labels[field];
    return label.isString() ? label.as<std::string>() : field;
  };
}

core::CallControl controlOf(const val& control) {
  core::CallControl c;
  if (control.isUndefined() || control.isNull()) return c;
  c.progress = [control](double done) { control.call<void>("progress", done); };
  // The flag is asked before every evaluation, some of them a microsecond.
  auto checks = std::make_shared<unsigned>(0);
  c.cancelAsked = [control, checks] {
    return ++*checks % 64 == 0 && control.call<bool>("cancelled");
  };
  return c;
}

val errorOf(const core::FieldError& error) {
  val e = val::object();
  e.set("field", error.field);
  e.set("item", error.item);
  e.set("message", error.message);
  val answer = val::object();
  answer.set("error", e);
  return answer;
}

val cancelled() {
  val answer = val::object();
  answer.set("cancelled", true);
  return answer;
}

template <class T>
val list(const std::vector<T>& values) {
  val array = val::array();
  for (const T& v : values) array.call<void>("push", v);
  return array;
}

// A list of strings typed ("plans": the plans beside the first, each as
// "21/1.7607"); nothing when absent.
std::vector<std::string> strings(const val& args, const char* key) {
  std::vector<std::string> out;
  const val list = args[key];
  if (!list.isArray()) return out;
  const auto length = list["length"].as<std::size_t>();
  for (std::size_t i = 0; i < length; ++i) {
    if (list[i].isString()) out.push_back(list[i].as<std::string>());
  }
  return out;
}

core::PlanText planOf(const val& args) {
  return {typed(args, "n"), typed(args, "k"), typed(args, "kl"), typed(args, "ku")};
}

val planObject(const exact::Plan& plan, int decimals) {
  val p = val::object();
  std::vector<int> sizes;
  std::vector<std::string> lower;
  std::vector<std::string> upper;
  for (int k = 0; k < exact::stagesInPlan(plan); ++k) {
    sizes.push_back(plan.stageSize[k]);
    lower.push_back(core::kAsText(plan.lowerK[k], decimals));
    upper.push_back(core::kAsText(plan.upperK[k], decimals));
  }
  p.set("n", list(sizes));
  p.set("kl", list(lower));
  p.set("ku", list(upper));
  return p;
}

// The table and the picture of the page's plan: the table's text as CSV.
core::TableText tableTextOf(const val& args) {
  core::TableText text;
  text.plan = planOf(args);
  text.morePlans = strings(args, "plans");
  text.test = typed(args, "test", text.test);
  text.rates = given(args, "p");
  text.sigma = typed(args, "sigma", text.sigma);
  text.lotSize = given(args, "lot_size");
  text.csv = true;
  text.picture.wanted = flag(args, "svg");
  text.picture.logarithmic = flag(args, "log");
  text.aql = given(args, "aql");
  text.rql = given(args, "rql");
  text.alpha = given(args, "alpha");
  text.beta = given(args, "beta");
  text.method.method = typed(args, "method");
  text.method.m = typed(args, "m");
  text.pLower = given(args, "p_lower");
  text.pUpper = given(args, "p_upper");
  text.band = flag(args, "band");
  return text;
}

// Runs only the tasks i with i % shards == shard, so that the workers of the
// page can share one batch, each computing its part.
class ShardExecutor final : public core::Executor {
 public:
  ShardExecutor(int shard, int shards) : shard_(shard), shards_(shards) {}
  int concurrency() const override { return 1; }
  void forEach(std::size_t count, const std::function<void(std::size_t)>& task) override {
    for (std::size_t i = static_cast<std::size_t>(shard_); i < count;
         i += static_cast<std::size_t>(shards_)) {
      task(i);
    }
  }
  bool mine(std::size_t i) const { return static_cast<int>(i % shards_) == shard_; }

 private:
  int shard_;
  int shards_;
};

ShardExecutor shardOf(const val& args) {
  const int shards = std::max(1, number(args, "shards", 1));
  return {std::clamp(number(args, "shard", 0), 0, shards - 1), shards};
}

// The engine's tables of the plans of this worker's latest picture, kept
// for its next tasks: built again only for a plan of other sizes.
core::PictureTables& keptTables(const core::PictureRequest& request) {
  static core::PictureTables tables;
  tables.prepare(request);
  return tables;
}

// The settled picture of the page's plan, or the error.
std::optional<core::PictureRequest> pictureOf(const val& args, core::FieldError& error) {
  core::TableText text = tableTextOf(args);
  text.rates.reset();
  text.picture.wanted = true;
  const core::TableJob job = core::settleTable(text, labelsOf(args));
  error = job.error;
  if (error.failed()) return std::nullopt;
  core::PictureRequest picture = *job.picture;
  picture.samples = number(args, "samples", picture.samples);
  picture.readersWords = flag(args, "readers");
  error = core::pictureError(picture);
  if (error.failed()) return std::nullopt;
  return picture;
}

// The risks a picture marks, settled: a blank risk the core's default.
core::SettledRisks risksOf(const core::PictureRequest& r) {
  return core::settledRisks(r.aql, r.rql, r.alpha, r.beta);
}

val riskObject(const std::optional<core::RiskVerdict>& v) {
  if (!v) return val::null();
  val r = val::object();
  r.set("rate", v->rate);
  r.set("pa", v->pa);
  r.set("goal", v->goal);
  r.set("meets", v->meets);
  r.set("shortfall", v->shortfall);
  return r;
}

// The verdict of the risks, per test: [{test, meets, producer, consumer}],
// each risk {rate, pa, goal, meets, shortfall} or null; none without an AQL
// or an RQL. `paAt(t, aql)` is the first plan's Pa at a rate of test t.
val verdictOf(const std::vector<exact::LimitTest>& tests, const core::SettledRisks& risks,
              const std::function<std::optional<double>(std::size_t, bool)>& paAt) {
  val verdict = val::array();
  if (!risks.aql && !risks.rql) return verdict;
  for (std::size_t t = 0; t < tests.size(); ++t) {
    const core::TestVerdict v = core::testVerdict(tests[t], risks, paAt(t, true), paAt(t, false));
    val r = val::object();
    r.set("test", std::string(core::testLetter(v.test)));
    r.set("meets", v.meets());
    r.set("producer", riskObject(v.producer));
    r.set("consumer", riskObject(v.consumer));
    verdict.call<void>("push", r);
  }
  return verdict;
}

val risksObject(const core::SettledRisks& risks) {
  val r = val::object();
  r.set("aql", risks.aql ? val(*risks.aql) : val::null());
  r.set("rql", risks.rql ? val(*risks.rql) : val::null());
  r.set("alpha", risks.alpha);
  r.set("beta", risks.beta);
  return r;
}

// ---------------------------------------------------------------- bindings

// The core's defaults for the page's fields left blank.
val defaults(val, val) {
  const core::DesignText design;
  const core::TableText table;
  val d = val::object();
  d.set("alpha", design.alpha);
  d.set("beta", design.beta);
  d.set("design_test", design.test);
  d.set("stages", design.stages);
  d.set("decimals", core::DesignRisks{}.kDecimals);
  d.set("test", table.test);
  d.set("sigma", table.sigma);
  val names = val::array();
  for (int stages = 1; stages <= 3; ++stages)
    names.call<void>("push", std::string(core::stageCountName(stages)));
  d.set("stage_names", names);
  val rates = val::array();
  for (const ReferenceRow& row : referenceTable()) rates.call<void>("push", row.p);
  d.set("reference_rates", rates);
  return d;
}

// The table of `yieldsim-plan oc --csv`, only the rows of this shard
// computed: {header, lines: [line or null per row]}.
val table(val args, val control) {
  core::TableText text = tableTextOf(args);
  text.picture = {};
  text.aql = text.rql = text.alpha = text.beta = std::nullopt;
  const core::TableJob job = core::settleTable(text, labelsOf(args));
  if (job.error.failed()) return errorOf(job.error);
  ShardExecutor shard = shardOf(args);
  const core::TableOutcome outcome = core::runTable(job, shard, controlOf(control));
  if (outcome.cancelled) return cancelled();
  if (outcome.error.failed()) return errorOf(outcome.error);
  std::istringstream csv(outcome.text);
  std::string header;
  std::getline(csv, header);
  val lines = val::array();
  std::string line;
  for (std::size_t i = 0; std::getline(csv, line); ++i) {
    lines.call<void>("push", shard.mine(i) ? val(line) : val::null());
  }
  val answer = val::object();
  answer.set("header", header);
  answer.set("lines", lines);
  return answer;
}

// The end of the picture's linear rate axis from the acceptances "known"
// ([log10 p, Pa] pairs): {rate_end}, or {wanted: [log10 p...]}, every rate
// the next "levels" steps of its bisection may need.
val pictureAxis(val args, val) {
  core::FieldError error;
  const auto request = pictureOf(args, error);
  if (!request) return errorOf(error);
  std::map<double, double> known;
  const val pairs = args["known"];
  for (std::size_t i = 0; pairs.isArray() && i < pairs["length"].as<std::size_t>(); ++i) {
    const std::vector<double> pair = emscripten::vecFromJSArray<double>(pairs[i]);
    if (pair.size() == 2) known[pair[0]] = pair[1];
  }
  double missing = 0.0;
  const auto lookup = [&known](double logP) -> std::optional<double> {
    const auto it = known.find(logP);
    return it == known.end() ? std::nullopt : std::optional(it->second);
  };
  val answer = val::object();
  if (const std::optional<double> end = core::walkRateEnd(*request, lookup, missing)) {
    answer.set("rate_end", *end);
  } else {
    answer.set("wanted",
               list(core::rateEndWanted(*request, known, std::max(1, number(args, "levels", 1)))));
  }
  return answer;
}

// The acceptances the axis's bisection wants ("log_p"), this shard's:
// {values: [[log10 p, Pa]...]}.
val axisAcceptance(val args, val control) {
  core::FieldError error;
  const auto request = pictureOf(args, error);
  if (!request) return errorOf(error);
  const std::vector<double> wanted = emscripten::vecFromJSArray<double>(args["log_p"]);
  const core::CallControl c = controlOf(control);
  const core::CallTracker tracker(c);
  ShardExecutor shard = shardOf(args);
  const core::PictureTables& tables = keptTables(*request);
  val values = val::array();
  try {
    shard.forEach(wanted.size(), [&](std::size_t i) {
      values.call<void>(
          "push", list(std::vector<double>{
                      wanted[i], core::rateEndAcceptance(*request, wanted[i], tracker, &tables)}));
    });
  } catch (const core::CallTracker::Cancelled&) {
    return cancelled();
  }
  val answer = val::object();
  answer.set("values", values);
  return answer;
}

// The figures of a point of the picture, as a task's values give them.
constexpr std::size_t POINT_VALUES = 8;

void appendPoint(const core::PicturePoint& p, std::vector<double>& values) {
  values.insert(values.end(), {p.oc.acceptance, p.oc.atStage[0], p.oc.atStage[1], p.oc.atStage[2],
                               p.oc.expectedStages, p.oc.expectedSampleSize, p.lot.aoq, p.lot.ati});
}

core::PicturePoint pointFrom(const double* v) {
  core::PicturePoint p;
  p.oc.acceptance = v[0];
  p.oc.atStage = {v[1], v[2], v[3]};
  p.oc.expectedStages = v[4];
  p.oc.expectedSampleSize = v[5];
  p.lot = {v[6], v[7]};
  return p;
}

// The values of task `i` of a part of the figures: [i, figures...]; a
// point's are its sample's figures, then the position, the rate and the
// figures of each point that follows it.
std::vector<double> taskValues(const std::string& part, const core::PictureFigures& f,
                               std::size_t i) {
  if (part == "aoql") return {static_cast<double>(i), f.aoql[i]->aoql, f.aoql[i]->rate};
  if (part == "marks") {
    const core::PictureMarks& m = f.marks[i / 2];
    return {static_cast<double>(i), (i % 2 == 0 ? m.aql : m.rql).value_or(-1.0)};
  }
  std::vector<double> values{static_cast<double>(i)};
  appendPoint(f.points[i], values);
  for (const core::PicturePoint& p : f.between[i]) {
    values.insert(values.end(), {p.position, p.p});
    appendPoint(p, values);
  }
  return values;
}

// The figures the workers computed, as taskValues gave them, put back into
// the shape of the request's; false when they are not all there.
bool figuresFrom(const val& f, const core::PictureRequest& request, core::PictureFigures& figures) {
  const core::PictureWork work = core::pictureWork(request);
  const val points = f["points"];
  if (!points.isArray() || points["length"].as<std::size_t>() != work.points) return false;
  for (std::size_t i = 0; i < work.points; ++i) {
    const std::vector<double> v = emscripten::vecFromJSArray<double>(points[i]);
    if (v.size() < 1 + POINT_VALUES || (v.size() - 1 - POINT_VALUES) % (2 + POINT_VALUES) != 0) {
      return false;
    }
    core::PicturePoint& p = figures.points[i];
    const core::PicturePoint sample = pointFrom(&v[1]);
    p.oc = sample.oc;
    p.lot = sample.lot;
    figures.between[i].clear();
    for (std::size_t at = 1 + POINT_VALUES; at < v.size(); at += 2 + POINT_VALUES) {
      core::PicturePoint next = pointFrom(&v[at + 2]);
      next.position = v[at];
      next.p = v[at + 1];
      figures.between[i].push_back(next);
    }
  }
  const auto present = [&f](const char* part, std::size_t i) {
    const val values = f[part];
    return values.isArray() && values[i].isArray() ? emscripten::vecFromJSArray<double>(values[i])
                                                   : std::vector<double>{};
  };
  for (std::size_t t = 0; t < request.tests.size(); ++t) {
    if (const auto v = present("aoql", t); v.size() == 3)
      figures.aoql[t] = core::PictureAoql{v[1], v[2]};
    if (const auto v = present("marks", 2 * t); v.size() == 2) figures.marks[t].aql = v[1];
    if (const auto v = present("marks", 2 * t + 1); v.size() == 2) figures.marks[t].rql = v[1];
  }
  return true;
}

// The pass to draw on the picture ("pass": per test of the request, [p,
// share, low, high] per rate; "pass_label"), or nothing.
std::optional<chart::SimulatedPass> passFrom(const val& args, std::size_t tests) {
  const val typedPass = args["pass"];
  if (!typedPass.isArray()) return std::nullopt;
  chart::SimulatedPass pass;
  pass.label = typed(args, "pass_label");
  for (std::size_t t = 0; t < tests && t < typedPass["length"].as<std::size_t>(); ++t) {
    pass.byTest.emplace_back();
    for (std::size_t i = 0; i < typedPass[t]["length"].as<std::size_t>(); ++i) {
      const std::vector<double> v = emscripten::vecFromJSArray<double>(typedPass[t][i]);
      if (v.size() == 4) pass.byTest.back().push_back({v[0], v[1], v[2], v[3]});
    }
  }
  return pass;
}

// One part ("aoql", "marks" or "points", the points at "coarse" or "full"
// precision) of the picture's figures on the axis that rate_end ends: the
// tasks of the part listed in "tasks" (rising: a run of consecutive samples
// takes each sample's point once), or else this shard's: {values:
// [taskValues...]}.
val pictureFigures(val args, val control) {
  core::FieldError error;
  const auto request = pictureOf(args, error);
  if (!request) return errorOf(error);
  core::PictureFigures figures = core::pictureShape(*request, args["rate_end"].as<double>());
  const core::PictureWork work = core::pictureWork(*request);
  const std::string part = typed(args, "part");
  const std::size_t first = part == "aoql"    ? 0
                            : part == "marks" ? work.aoqls
                                              : work.aoqls + work.marks;
  const std::size_t count = part == "aoql"    ? work.aoqls
                            : part == "marks" ? work.marks
                                              : work.points;
  const auto precision =
      typed(args, "precision") == "full" ? exact::OcPrecision::Full : exact::OcPrecision::Coarse;
  std::vector<std::size_t> tasks;
  if (args["tasks"].isArray()) {
    for (const double i : emscripten::vecFromJSArray<double>(args["tasks"])) {
      if (!(i >= 0.0 && i < static_cast<double>(count)) || i != std::floor(i) ||
          (!tasks.empty() && first + static_cast<std::size_t>(i) <= tasks.back())) {
        return errorOf({"", "the tasks of the picture must be rising numbers of its part"});
      }
      tasks.push_back(first + static_cast<std::size_t>(i));
    }
  } else {
    shardOf(args).forEach(count, [&](std::size_t i) { tasks.push_back(first + i); });
  }
  const core::CallControl c = controlOf(control);
  core::CallTracker tracker(c);
  const core::PictureTables& tables = keptTables(*request);
  val values = val::array();
  try {
    core::computePictureTasks(
        *request, tasks, precision, tracker, figures, &tables, [&](std::size_t done) {
          values.call<void>("push", list(taskValues(part, figures, tasks[done - 1] - first)));
          tracker.report(static_cast<double>(done) / static_cast<double>(tasks.size()));
        });
  } catch (const core::CallTracker::Cancelled&) {
    return cancelled();
  }
  val answer = val::object();
  answer.set("values", values);
  return answer;
}

// The picture of src/chart from the figures the workers computed (with a
// simulated pass on it when given): {svg, aoql_lines, rates, verdict:
// verdictOf's at the marks}.
val drawPicture(val args, val) {
  core::FieldError error;
  const auto request = pictureOf(args, error);
  if (!request) return errorOf(error);
  const val f = args["figures"];
  core::PictureFigures figures = core::pictureShape(*request, f["rate_end"].as<double>());
  if (!figuresFrom(f, *request, figures)) return errorOf({"", "the figures are incomplete"});
  const std::optional<chart::SimulatedPass> pass = passFrom(args, request->tests.size());
  const chart::PlanChart drawn = chart::drawPlanChart(*request, figures, pass ? &*pass : nullptr);
  if (drawn.error.failed()) return errorOf(drawn.error);
  std::string lines;
  for (std::size_t t = 0; t < request->tests.size(); ++t) {
    const auto& a = figures.aoql[t];
    if (a)
      lines += (lines.empty() ? "" : "\n") + core::aoqlLine(request->tests[t], a->aoql, a->rate);
  }
  std::vector<double> rates;
  for (int i = 0; i <= request->samples; ++i)
    rates.push_back(figures.points[static_cast<std::size_t>(i)].p);
  val answer = val::object();
  answer.set("svg", drawn.svg);
  answer.set("aoql_lines", lines);
  answer.set("rates", list(rates));
  answer.set("verdict", verdictOf(request->tests, risksOf(*request), [&](std::size_t t, bool aql) {
               return aql ? figures.marks[t].aql : figures.marks[t].rql;
             }));
  return answer;
}

// The picture of the band of Pa over the split of p between two limits,
// computed whole in this worker: {svg}.
val bandPicture(val args, val control) {
  core::FieldError error;
  const auto request = pictureOf(args, error);
  if (!request) return errorOf(error);
  core::SerialExecutor executor;
  const core::PictureResult result = core::computePicture(*request, executor, controlOf(control));
  if (result.cancelled) return cancelled();
  if (result.error.failed()) return errorOf(result.error);
  const chart::PlanChart drawn = chart::drawPlanChart(*request, result.figures, nullptr);
  if (drawn.error.failed()) return errorOf(drawn.error);
  val answer = val::object();
  answer.set("svg", drawn.svg);
  return answer;
}

// A plan of a design: planObject's, or with the M-method {n, method: "m",
// m: [M per stage]}.
val designedPlanObject(const core::DesignedPlan& d, int decimals) {
  if (!d.rule.isM()) return planObject(d.plan, decimals);
  val p = val::object();
  std::vector<int> sizes;
  std::vector<std::string> ms;
  for (int k = 0; k < exact::stagesInPlan(d.plan); ++k) {
    sizes.push_back(d.plan.stageSize[k]);
    ms.push_back(core::mAsText(d.rule.fractions[k].total, decimals));
  }
  p.set("n", list(sizes));
  p.set("method", std::string("m"));
  p.set("m", list(ms));
  return p;
}

// A row of the design: {name, plan|null, pa_aql, pa_rql, asn_aql, asn_rql,
// largest}.
val designRow(const core::DesignRow& row, int decimals) {
  val r = val::object();
  r.set("name", std::string(core::stageCountName(row.stages)));
  r.set("plan", row.plan ? designedPlanObject(*row.plan, decimals) : val::null());
  if (row.plan) {
    r.set("pa_aql", row.plan->paAql);
    r.set("pa_rql", row.plan->paRql);
    r.set("asn_aql", row.plan->asnAql);
    r.set("asn_rql", row.plan->asnRql);
    r.set("largest", core::largestTotal(row.plan->plan));
  }
  return r;
}

// Every error of the page's plan at once, as quick as settling it: the
// table's request (the plan, the plans pinned beside it, the test, sigma,
// the rates, the lot size), the picture's (its marks), and with both an AQL
// and an RQL the design's rules of the risks. {errors: [{source, field,
// item, message}]}: the first error of each, none when all is well.
val check(val args, val) {
  val errors = val::array();
  const core::FieldNamer names = labelsOf(args);
  const auto add = [&errors](const char* source, const core::FieldError& e) {
    if (!e.failed()) return;
    val error = errorOf(e)["error"];
    error.set("source", std::string(source));
    errors.call<void>("push", error);
  };
  core::TableText text = tableTextOf(args);
  core::TableText table = text;
  table.picture = {};
  table.aql = table.rql = table.alpha = table.beta = std::nullopt;
  const core::FieldError tableError = core::settleTable(table, names).error;
  add("table", tableError);
  core::FieldError pictureError;
  if (!tableError.failed()) {
    pictureOf(args, pictureError);
    // Only the picture's own fields: a rate of the table is not its error.
    add("curve", pictureError);
  }
  if (!tableError.failed() && !pictureError.failed() && text.aql && text.rql) {
    core::DesignText design;
    design.aql = *text.aql;
    design.rql = *text.rql;
    design.alpha = text.alpha.value_or(design.alpha);
    design.beta = text.beta.value_or(design.beta);
    const core::DesignJob job = core::settleDesign(design, names);
    const core::FieldError e = job.error.failed() ? job.error : core::risksError(job.request.risks);
    if (e.field == "aql" || e.field == "rql" || e.field == "alpha" || e.field == "beta") {
      add("risks", e);
    }
  }
  val answer = val::object();
  answer.set("errors", errors);
  return answer;
}

// The figures of a plan at the AQL and the RQL for the table of plans side
// by side: {rows: [{test, p, pa, asn}], aoql: [{test, aoql, p}], largest,
// risks: {aql, rql, alpha, beta}, verdict: verdictOf's} ("aql" and "rql"
// the rates, either absent; the AOQL with a lot size).
val summary(val args, val control) {
  core::TableText text = tableTextOf(args);
  text.picture = {};
  text.morePlans.clear();
  text.csv = false;
  std::string rates;
  for (const char* key : {"aql", "rql"}) {
    if (const auto rate = given(args, key)) rates += (rates.empty() ? "" : ",") + *rate;
  }
  text.rates = rates.empty() ? std::nullopt : std::optional(rates);
  text.aql = text.rql = text.alpha = text.beta = std::nullopt;
  const bool noRates = rates.empty();
  const core::TableJob job = core::settleTable(text, labelsOf(args));
  if (job.error.failed()) return errorOf(job.error);
  // The rates and risks as the picture settles them, for the verdict.
  core::TableText marks = tableTextOf(args);
  marks.morePlans.clear();
  marks.rates.reset();
  marks.picture.wanted = true;
  const core::TableJob marked = core::settleTable(marks, labelsOf(args));
  if (marked.error.failed()) return errorOf(marked.error);
  const core::SettledRisks risks = risksOf(*marked.picture);
  core::SerialExecutor serial;
  const core::TableOutcome outcome = core::runTable(job, serial, controlOf(control));
  if (outcome.cancelled) return cancelled();
  if (outcome.error.failed()) return errorOf(outcome.error);
  val rows = val::array();
  for (const core::OcRow& row : noRates ? std::vector<core::OcRow>{} : outcome.table.rows) {
    val r = val::object();
    r.set("test", std::string(core::testLetter(row.test)));
    r.set("p", row.p);
    r.set("pa", row.figures.acceptance);
    r.set("asn", row.figures.expectedSampleSize);
    rows.call<void>("push", r);
  }
  val aoql = val::array();
  for (const core::AoqlRow& a : outcome.table.aoql) {
    val r = val::object();
    r.set("test", std::string(core::testLetter(a.test)));
    r.set("aoql", a.aoql);
    r.set("p", a.rate);
    aoql.call<void>("push", r);
  }
  val answer = val::object();
  answer.set("rows", rows);
  answer.set("aoql", aoql);
  answer.set("largest", core::largestTotal(job.table.plan));
  answer.set("risks", risksObject(risks));
  // Each test's rows are the AQL's, then the RQL's, of those given.
  const std::vector<core::OcRow>& table = outcome.table.rows;
  answer.set("verdict", verdictOf(job.table.tests, risks, [&](std::size_t t, bool aql) {
               std::vector<double> pa;
               for (const core::OcRow& row : noRates ? std::vector<core::OcRow>{} : table) {
                 if (row.test == job.table.tests[t]) pa.push_back(row.figures.acceptance);
               }
               const std::size_t at = aql ? 0 : (risks.aql ? 1 : 0);
               return (aql ? risks.aql : risks.rql) && at < pa.size() ? std::optional(pa[at])
                                                                      : std::nullopt;
             }));
  return answer;
}

// The pictures of a lot watched: one per count of its stages shown, from
// the first stage alone to every stage judged (null where one cannot be
// drawn).
val watchedPictures(const std::vector<double>& values, const core::LotJudgement& judged,
                    const core::SpecificationLimits& limits, bool knownSigma) {
  val pictures = val::array();
  for (std::size_t shown = 1; shown <= judged.stages.size(); ++shown) {
    const chart::WatchedLotChart drawn = chart::drawWatchedLot(
        {values,
         {judged.stages.begin(), judged.stages.begin() + static_cast<std::ptrdiff_t>(shown)},
         limits,
         knownSigma});
    pictures.call<void>("push", drawn.error.failed() ? val::null() : val(drawn.svg));
  }
  return pictures;
}

// Lots drawn one after the other by the simulator's own generators, as the
// replications of a yieldsim pass with that seed draw them (every lot its
// plan's whole sample, standard normal), each judged stage by stage at the
// limits of one rate: the reference rates with the simulator's limits, any
// other at its normal quantile; with sigma known, judged with sigma 1.
// {lots: [{values, stages: [{count, mean, s, low, high, below, above,
// accepted}], decision, stage}], pictures, z, pa, seed}: lots 1 to "count",
// and watchedPictures' of the last.
val watchLots(val args, val) {
  const core::FieldNamer names = labelsOf(args);
  exact::Plan plan;
  core::FieldError e = core::settlePlan(planOf(args), names, plan);
  std::vector<exact::LimitTest> tests;
  if (!e.failed()) e = core::settleTests(typed(args, "test", "C"), "test", tests);
  if (!e.failed() && tests.size() != 1) e = {"test", "watch one test at a time, V or C"};
  exact::Sigma sigma = exact::Sigma::Unknown;
  if (!e.failed()) e = core::settleSigma(typed(args, "sigma", "unknown"), "sigma", sigma);
  std::vector<double> rates;
  if (!e.failed()) e = core::settleRates(typed(args, "p"), "watch_p", names, rates);
  if (!e.failed() && rates.size() != 1) e = {"watch_p", "give one rate"};
  if (e.failed()) return errorOf(e);
  const exact::LimitTest test = tests.front();
  const double p = rates.front();
  double z = exact::limitForRate(test, p);
  for (const ReferenceRow& row : referenceTable()) {
    if (row.p == p) z = test == exact::LimitTest::Variance ? row.ZV : row.ZC;
  }
  // The seed as the simulator's dialog settles it: modulo 65536, a positive
  // one made negative, 0 from the clock.
  std::istringstream in(typed(args, "seed") + "\n");
  std::ostringstream out;
  Console console(in, out);
  std::int16_t seed = 0;
  readIntegerAnswer(console, seed);
  if (seed > 0) seed = static_cast<std::int16_t>(-seed);
  if (seed == 0) seed = clockSeed(out, static_cast<std::int64_t>(args["clock"].as<double>()));
  const core::SpecificationLimits limits{
      test == exact::LimitTest::Variance ? std::optional<double>(-z) : std::nullopt, z};
  const std::optional<double> known =
      sigma == exact::Sigma::Known ? std::optional<double>(1.0) : std::nullopt;
  const int total = exact::cumulativeSize(plan, exact::stagesInPlan(plan));
  const int count = std::clamp(number(args, "count", 1), 1, 1000);
  UniformGenerator uniform;
  NormalGenerator normal;
  std::int16_t cell = seed;
  val lots = val::array();
  val pictures = val::array();
  for (int lot = 0; lot < count; ++lot) {
    std::vector<double> values(static_cast<std::size_t>(total));
    for (double& v : values) v = nextNormal(normal, uniform, cell);
    const core::LotJudgement j = core::judgeLot(plan, limits, values, total, known);
    if (lot + 1 == count) pictures = watchedPictures(values, j, limits, known.has_value());
    val stages = val::array();
    for (const core::StageVerdict& v : j.stages) {
      val stage = val::object();
      stage.set("count", v.count);
      stage.set("mean", v.mean);
      stage.set("s", v.spread);
      stage.set("low", v.low);
      stage.set("high", v.high);
      stage.set("below", v.belowLower);
      stage.set("above", v.aboveUpper);
      stage.set("accepted", v.accepted);
      stages.call<void>("push", stage);
    }
    val l = val::object();
    l.set("values", list(values));
    l.set("stages", stages);
    l.set("decision", std::string(j.decision == core::LotDecision::Accept ? "accept" : "reject"));
    l.set("stage", j.acceptedAt);
    lots.call<void>("push", l);
  }
  const exact::OcResult exactPa = sigma == exact::Sigma::Known
                                      ? exact::exactOcKnownSigma(plan, test, z)
                                      : exact::exactOc(plan, test, z);
  val answer = val::object();
  answer.set("lots", lots);
  answer.set("pictures", pictures);
  answer.set("z", z);
  answer.set("p", p);
  answer.set("pa", exactPa.figures.acceptance);
  answer.set("seed", seed);
  return answer;
}

// The design's request as typed.
core::DesignJob designJobOf(const val& args) {
  core::DesignText text;
  text.aql = typed(args, "aql");
  text.alpha = typed(args, "alpha", text.alpha);
  text.rql = typed(args, "rql");
  text.beta = typed(args, "beta", text.beta);
  text.test = typed(args, "test", text.test);
  text.stages = typed(args, "stages", text.stages);
  text.decimals = given(args, "decimals");
  text.sigma = typed(args, "sigma", text.sigma);
  text.method = typed(args, "method", text.method);
  return core::settleDesign(text, labelsOf(args));
}

// A design's answer: {text, rows: [{name, plan|null, pa_aql, pa_rql,
// asn_aql, asn_rql, largest}], chosen, decimals, test, sigma}; no plan is an
// error without a field, with no_plan.
val designAnswer(const core::DesignRun& run) {
  if (run.cancelled) return cancelled();
  if (run.error.failed()) {
    val answer = errorOf(run.error);
    answer.set("no_plan", run.noPlan);
    return answer;
  }
  const core::DesignOutcome& outcome = *run.result.outcome;
  const int decimals = outcome.risks.kDecimals;
  val rows = val::array();
  for (const core::DesignRow& row : outcome.rows) rows.call<void>("push", designRow(row, decimals));
  val answer = val::object();
  answer.set("text", run.text);
  answer.set("rows", rows);
  answer.set("chosen", outcome.chosenRow);
  answer.set("decimals", decimals);
  answer.set("method", std::string(outcome.risks.method == exact::AcceptanceMethod::M ? "m" : "k"));
  answer.set("test", std::string(core::testLetter(outcome.risks.test)));
  answer.set("sigma",
             std::string(outcome.risks.sigma == exact::Sigma::Known ? "known" : "unknown"));
  return answer;
}

// The plans of `yieldsim-plan design` in one call, every work in this
// worker: designAnswer's answer.
val design(val args, val control) {
  const core::DesignJob job = designJobOf(args);
  if (job.error.failed()) return errorOf(job.error);
  core::SerialExecutor executor;
  return designAnswer(core::runDesign(job, executor, controlOf(control)));
}

// A typed array of numbers, copied out of the module's memory.
val numbersOut(const std::vector<double>& numbers) {
  return val(emscripten::typed_memory_view(numbers.size(), numbers.data())).call<val>("slice");
}

// The lists of numbers of `packed`: each its count, then its numbers;
// nothing when the counts do not add up.
std::optional<std::vector<std::vector<double>>> unpacked(const std::vector<double>& packed) {
  std::vector<std::vector<double>> lists;
  for (std::size_t at = 0; at < packed.size();) {
    const double count = packed[at++];
    if (!(count >= 0.0 && count <= static_cast<double>(packed.size() - at)) ||
        count != static_cast<double>(static_cast<std::size_t>(count))) {
      return std::nullopt;
    }
    const auto end =
        packed.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(count));
    lists.emplace_back(packed.begin() + static_cast<std::ptrdiff_t>(at), end);
    at += static_cast<std::size_t>(count);
  }
  return lists;
}

void pack(const std::vector<double>& numbers, std::vector<double>& packed) {
  packed.push_back(static_cast<double>(numbers.size()));
  packed.insert(packed.end(), numbers.begin(), numbers.end());
}

// One step of the design of `yieldsim-plan design` (core/design_steps.h),
// its works solved by the page's workers (designWorks): "solved" holds, per
// batch solved so far, designWorks' results of its works in order, as one
// typed array. {works: [numbers of each work], progress} for the next batch,
// or at the end designAnswer's answer.
val designStep(val args, val) {
  const core::DesignJob job = designJobOf(args);
  if (job.error.failed()) return errorOf(job.error);
  std::vector<std::vector<core::DesignWorkResult>> solved;
  const val batches = args["solved"];
  const std::size_t count = batches.isArray() ? batches["length"].as<std::size_t>() : 0;
  for (std::size_t b = 0; b < count; ++b) {
    const auto lists = unpacked(emscripten::convertJSArrayToNumberVector<double>(batches[b]));
    if (!lists) return errorOf({"", "the design's results are damaged"});
    solved.emplace_back();
    for (const std::vector<double>& numbers : *lists) {
      std::optional<core::DesignWorkResult> result = core::resultFromNumbers(numbers);
      if (!result) return errorOf({"", "the design's results are damaged"});
      solved.back().push_back(std::move(*result));
    }
  }
  const core::DesignStep step = core::designStep(job, solved);
  if (step.run) return designAnswer(*step.run);
  val works = val::array();
  for (const core::DesignWork& work : step.batch) {
    works.call<void>("push", numbersOut(core::workNumbers(work)));
  }
  val answer = val::object();
  answer.set("works", works);
  answer.set("progress", step.progress);
  return answer;
}

// The works of a design's batch ("works": the numbers of each, as
// designStep gives them), solved one after another: {results: one typed
// array of each result's count of numbers and its numbers, in order}.
val designWorks(val args, val control) {
  const val works = args["works"];
  if (!works.isArray()) return errorOf({"", "no works of a design were given"});
  const core::CallControl c = controlOf(control);
  const core::CallTracker tracker(c);
  std::vector<double> packed;
  try {
    for (std::size_t i = 0; i < works["length"].as<std::size_t>(); ++i) {
      const std::optional<core::DesignWork> work =
          core::workFromNumbers(emscripten::convertJSArrayToNumberVector<double>(works[i]));
      if (!work) return errorOf({"", "a work of the design is damaged"});
      pack(core::resultNumbers(core::solveDesignWork(*work, &tracker)), packed);
    }
  } catch (const core::CallTracker::Cancelled&) {
    return cancelled();
  } catch (const std::bad_alloc&) {
    return errorOf({"", "out of memory"});
  } catch (const std::exception& e) {
    return errorOf({"", std::string("internal error: ") + e.what()});
  }
  val answer = val::object();
  answer.set("results", numbersOut(packed));
  return answer;
}

// The judgement of `yieldsim-plan judge` of the measurements typed in
// "values", named "name" in errors: {text, decision, stage, values}.
val judge(val args, val) {
  core::JudgeText text;
  text.plan = planOf(args);
  text.method.method = typed(args, "method");
  text.method.m = typed(args, "m");
  text.lower = given(args, "lower");
  text.upper = given(args, "upper");
  text.sigma = typed(args, "sigma", text.sigma);
  text.sigmaValue = given(args, "sigma_value");
  text.column = given(args, "column");
  text.skipLines = given(args, "skip_lines");
  text.decimalComma = flag(args, "decimal_comma");
  text.oneList = flag(args, "one_list");
  const core::JudgeJob job = core::settleJudge(text, labelsOf(args));
  if (job.error.failed()) return errorOf(job.error);
  std::istringstream values(typed(args, "values"));
  const core::JudgeOutcome judged =
      core::runJudge(job, core::streamSource(values), typed(args, "name"));
  if (judged.error.failed()) return errorOf(judged.error);
  const core::LotJudgement& j = judged.judgement;
  val answer = val::object();
  answer.set("text", judged.text);
  answer.set("decision", std::string(j.decision == core::LotDecision::Accept   ? "accept"
                                     : j.decision == core::LotDecision::Reject ? "reject"
                                                                               : "more"));
  answer.set("stage", j.acceptedAt);
  answer.set("values", static_cast<double>(j.valuesRead));
  // The lot's picture as judge --svg draws it, or null for a lot with no
  // value to draw.
  const chart::LotChart lot =
      chart::drawLotChart({judged.report, job.limits, job.sigma.has_value(), ""});
  answer.set("lot_svg", lot.error.failed() ? val::null() : val(lot.svg));
  return answer;
}

// ------------------------------------------------- other processes (robust)

// The request of `yieldsim-plan robust` as the page types it.
core::RobustJob robustJobOf(const val& args) {
  core::RobustText text;
  text.plan = planOf(args);
  text.test = typed(args, "test", text.test);
  text.sigma = typed(args, "sigma", text.sigma);
  text.process = typed(args, "process", text.process);
  text.shape = given(args, "shape");
  text.lambda = given(args, "lambda");
  text.gaugeSd = typed(args, "gauge_sd", text.gaugeSd);
  text.gaugeBias = typed(args, "gauge_bias", text.gaugeBias);
  text.lowerShare = given(args, "lower_share");
  text.rates = given(args, "p");
  text.aql = given(args, "aql");
  text.rql = given(args, "rql");
  text.replications = typed(args, "replications", text.replications);
  text.seed = typed(args, "seed", text.seed);
  text.csv = true;
  return core::settleRobust(text, labelsOf(args));
}

// Runs no task: the table's rows and limits without a replication.
class NoTasks final : public core::Executor {
 public:
  int concurrency() const override { return 1; }
  void forEach(std::size_t, const std::function<void(std::size_t)>&) override {}
};

// This shard's part of the simulation under another process (its blocks of
// replications and exact figures): {rows: [[accepted at stage 1, 2, 3,
// normal Pa or null]...]}, a row per rate and test as the table has them.
val processPart(val args, val control) {
  const core::RobustJob job = robustJobOf(args);
  if (job.error.failed()) return errorOf(job.error);
  ShardExecutor shard = shardOf(args);
  // A shard runs a share of the tasks: its progress is of that share.
  const double shards = std::max(1, number(args, "shards", 1));
  core::CallControl c = controlOf(control);
  if (c.progress) {
    c.progress = [progress = c.progress, shards](double done) {
      progress(std::min(1.0, done * shards));
    };
  }
  const core::ProcessOcResult result = core::processOc(job.request, shard, c);
  if (result.cancelled) return cancelled();
  if (result.error.failed()) return errorOf(result.error);
  val rows = val::array();
  for (const core::ProcessOcRow& row : result.table.rows) {
    val r = val::array();
    for (long accepted : row.atStage) r.call<void>("push", static_cast<double>(accepted));
    r.call<void>("push", row.normalPa ? val(*row.normalPa) : val::null());
    rows.call<void>("push", r);
  }
  val answer = val::object();
  answer.set("rows", rows);
  return answer;
}

// The whole simulation from every shard's part ("parts": processPart's
// answers), as robust prints and draws it: {text, csv, svg, rows: [{p, test,
// pa, pa_low, pa_high, normal_pa|null}], risks: [line...]}.
val processWhole(val args, val) {
  const core::RobustJob job = robustJobOf(args);
  if (job.error.failed()) return errorOf(job.error);
  NoTasks none;
  core::ProcessOcResult skeleton = core::processOc(job.request, none);
  if (skeleton.error.failed()) return errorOf(skeleton.error);
  const val given = args["parts"];
  if (!given.isArray() || given["length"].as<std::size_t>() == 0) {
    return errorOf({"", "the parts of the simulation are missing"});
  }
  std::vector<core::ProcessOcTable> parts;
  for (std::size_t i = 0; i < given["length"].as<std::size_t>(); ++i) {
    const val rows = given[i]["rows"];
    core::ProcessOcTable part = skeleton.table;
    if (!rows.isArray() || rows["length"].as<std::size_t>() != part.rows.size()) {
      return errorOf({"", "a part of the simulation is incomplete"});
    }
    for (std::size_t r = 0; r < part.rows.size(); ++r) {
      const val row = rows[r];
      for (int k = 0; k < 3; ++k) part.rows[r].atStage[k] = static_cast<long>(row[k].as<double>());
      if (row[3].isNumber()) part.rows[r].normalPa = row[3].as<double>();
    }
    parts.push_back(std::move(part));
  }
  const core::ProcessOcTable table = core::mergeProcessOc(parts);
  const chart::ProcessChart drawn = chart::drawProcessChart({table, flag(args, "log")});
  if (drawn.error.failed()) return errorOf(drawn.error);
  val rows = val::array();
  for (const core::ProcessOcRow& row : table.rows) {
    val r = val::object();
    r.set("p", row.p);
    r.set("test", std::string(core::testLetter(row.test)));
    r.set("pa", row.pa);
    r.set("pa_low", row.paLow);
    r.set("pa_high", row.paHigh);
    r.set("normal_pa", row.normalPa ? val(*row.normalPa) : val::null());
    rows.call<void>("push", r);
  }
  // The risks as the text gives them: its lines after the table's.
  const std::string text = core::processOcText(table);
  val risks = val::array();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Producer's", 0) == 0 || line.rfind("Consumer's", 0) == 0) {
      risks.call<void>("push", line);
    }
  }
  val answer = val::object();
  answer.set("text", text);
  answer.set("csv", core::processOcCsv(table) + "\n" + core::processRiskCsv(table));
  answer.set("svg", drawn.svg);
  answer.set("rows", rows);
  answer.set("risks", risks);
  answer.set("name", core::processName(table.process));
  return answer;
}

// A reference row of a pass: {p, zv, zc, v, c, v_share, c_share,
// v_interval, c_interval, v_stages, c_stages}, the intervals those
// yieldsim-plot draws.
val passRow(const ReferenceRow& reference, const OutcomeEntry& t, double trials) {
  val r = val::object();
  r.set("p", reference.p);
  r.set("zv", reference.ZV);
  r.set("zc", reference.ZC);
  for (const auto& [key, accepts, stages] :
       {std::tuple{"v", t.varianceAccepts, t.varianceStageSum},
        std::tuple{"c", t.centeringAccepts, t.centeringStageSum}}) {
    const double share = accepts / trials;
    const core::ProportionInterval interval = core::wilsonInterval95(share, trials);
    r.set(key, accepts);
    r.set(std::string(key) + "_share", share);
    r.set(std::string(key) + "_interval",
          list(std::vector<double>{interval.lower, interval.upper}));
    r.set(std::string(key) + "_stages", stages / trials);
  }
  return r;
}

// One pass of the simulator, as the first pass of a yieldsim run on the
// answers typed: {section, csv, seed, replications, label, rows: [{p, zv,
// zc, v, c, v_share, c_share, v_interval, c_interval, v_stages, c_stages}]}.
val simulate(val args, val) {
  const PassAnswers answers{typed(args, "n"), typed(args, "kl"), typed(args, "ku"),
                            typed(args, "replications"), typed(args, "seed")};
  const PassOutcome pass =
      simulateOnePass(answers, static_cast<std::int64_t>(args["clock"].as<double>()));
  const ReferenceTable& table = referenceTable();
  val rows = val::array();
  for (std::size_t i = 0; i < table.size(); ++i) {
    rows.call<void>("push", passRow(table[i], pass.tally[i], pass.parameters.replications));
  }
  val answer = val::object();
  answer.set("section", pass.section);
  answer.set("csv", pass.csv);
  answer.set("seed", pass.seed);
  answer.set("replications", pass.parameters.replications);
  answer.set("label", "simulated: " + std::to_string(pass.parameters.replications) +
                          " replications, seed " + std::to_string(pass.seed) +
                          ", with their 95 % intervals");
  answer.set("rows", rows);
  return answer;
}

}  // namespace

EMSCRIPTEN_BINDINGS(yieldsim) {
  emscripten::function("defaults", &defaults);
  emscripten::function("check", &check);
  emscripten::function("table", &table);
  emscripten::function("summary", &summary);
  emscripten::function("watchLots", &watchLots);
  emscripten::function("pictureAxis", &pictureAxis);
  emscripten::function("axisAcceptance", &axisAcceptance);
  emscripten::function("pictureFigures", &pictureFigures);
  emscripten::function("drawPicture", &drawPicture);
  emscripten::function("bandPicture", &bandPicture);
  emscripten::function("design", &design);
  emscripten::function("designStep", &designStep);
  emscripten::function("designWorks", &designWorks);
  emscripten::function("judge", &judge);
  emscripten::function("simulate", &simulate);
  emscripten::function("processPart", &processPart);
  emscripten::function("processWhole", &processWhole);
}
