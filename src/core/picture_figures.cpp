#include "core/picture_figures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <new>
#include <stdexcept>

namespace yieldsim::core {
namespace {

using exact::LimitTest;

// The log scale: the decades 1e-6 .. 1e-1 and on to 0.5.
constexpr double LOG_P_LOW = -6.25;
constexpr double LOG_P_HIGH = -0.30103;  // log10 0.5

// The acceptance at which the linear axis ends.
constexpr double END_ACCEPTANCE = 0.01;

// Plan `k` of the request with its rule.
RuledPlan ruled(const PictureRequest& request, std::size_t k) {
  return {request.plans[k], k < request.rules.size() ? request.rules[k] : StageRule{}};
}

// `tables`, when given, are those of the plan's sizes (the k-method's).
exact::OcFigures at(const PictureRequest& request, std::size_t k, LimitTest test, double p,
                    exact::OcPrecision precision, const CallTracker& tracker,
                    const exact::OcTables* tables) {
  tracker.checkpoint();
  const RuledPlan plan = ruled(request, k);
  const exact::OcResult r =
      tables != nullptr && !plan.rule.isM()
          ? exact::exactOcAtRate(*tables, plan.plan, test, p, request.sigma, precision)
          : ocAtRate(plan, test, p, request.sigma, precision);
  if (!r.error.empty()) throw std::logic_error("exact OC: " + r.error);
  return r.figures;
}

// Whether the plan judges the two limits alike, so that its acceptance is
// the same for a split of p and for its mirror.
bool evenInTheSplit(const RuledPlan& p) {
  for (int k = 0; k < exact::stagesInPlan(p.plan); ++k) {
    const exact::StageFractionLimits& f = p.rule.fractions[k];
    const bool alike =
        p.rule.isM() ? !f.separate || f.lower == f.upper : p.plan.lowerK[k] == p.plan.upperK[k];
    if (!alike) return false;
  }
  return true;
}

// The figures at p = 0, the limit of every curve: every lot accepted at
// stage 1, nothing going out, the first stage inspected.
PicturePoint atZero(const exact::Plan& plan) {
  PicturePoint z;
  z.oc = exact::figuresFromStages(plan, {1.0, 0.0, 0.0});
  z.lot.aoq = 0.0;
  z.lot.ati = plan.stageSize[0];
  return z;
}

PicturePoint pointAt(const PictureRequest& request, std::size_t k, LimitTest test, double p,
                     exact::OcPrecision precision, const CallTracker& tracker,
                     const exact::OcTables* tables) {
  const exact::Plan& plan = request.plans[k];
  PicturePoint pt;
  pt.p = p;
  pt.oc = at(request, k, test, p, precision, tracker, tables);
  if (request.lotSize > 0) {
    const exact::RectifyingResult r = exact::rectifyingAt(plan, request.lotSize, p, pt.oc);
    if (!r.error.empty()) throw std::logic_error("rectifying: " + r.error);
    pt.lot = r.figures;
  }
  return pt;
}

double rateOf(const PictureRequest& request, double position) {
  return request.logarithmic ? std::pow(10.0, position) : position;
}

// The place of sample `sample` on the axis of `f`.
double samplePosition(const PictureFigures& f, int sample) {
  return f.axisLow + (f.axisHigh - f.axisLow) * sample / f.samples;
}

// The point of `plan` at `position` on the axis: at p = 0 the limit.
PicturePoint sampleAt(const PictureRequest& request, std::size_t k, LimitTest test, double position,
                      exact::OcPrecision precision, const CallTracker& tracker,
                      const exact::OcTables* tables) {
  const double p = rateOf(request, position);
  PicturePoint point = p == 0.0 ? atZero(request.plans[k])
                                : pointAt(request, k, test, p, precision, tracker, tables);
  point.position = position;
  point.p = p;
  return point;
}

// The curves a point lies on, each as the height it is drawn at on a panel
// of PICTURE_CURVE_HEIGHT: Pa and the shares accepted up to each stage but
// the last on a figure axis from 0 to 1, the ASN and the AOQ on one to the
// largest of the points measured around it (no axis drawn ends below that),
// the ATI on one to the lot size. All but the AOQ fall or rise with p: the
// share accepted by any stage falls, as each stage's interval has to lie
// within limits that close in; the AOQ is p times a share that falls.
constexpr std::size_t CURVES = 6;
constexpr std::size_t AOQ_CURVE = 4;

struct Heights {
  double asnTop = 0.0;
  double aoqTop = 0.0;

  std::array<double, CURVES> of(const PictureRequest& request, const PicturePoint& point) const {
    const auto scaled = [](double value, double top) {
      return top > 0.0 ? value / top * PICTURE_CURVE_HEIGHT : 0.0;
    };
    const exact::OcFigures& oc = point.oc;
    const bool lots = request.lotSize > 0;
    return {scaled(oc.acceptance, 1.0),
            scaled(oc.atStage[0], 1.0),
            scaled(oc.atStage[0] + oc.atStage[1], 1.0),
            scaled(oc.expectedSampleSize, asnTop),
            lots ? scaled(point.lot.aoq, aoqTop) : 0.0,
            lots ? scaled(point.lot.ati, request.lotSize) : 0.0};
  }
};

// The distance of (x, y) from the line through (0, 0) and (across, up).
double fromLine(double across, double up, double x, double y) {
  const double length = std::hypot(across, up);
  return length > 0.0 ? std::fabs(across * y - up * x) / length : std::hypot(x, y);
}

// How far any point of the curves between `a` and `b` can lie from the line
// through them, `across` picture units apart: a curve that falls or rises
// stays within the box its ends span, and the AOQ between p_a AOQ_b / p_b
// and p_b AOQ_a / p_a. Infinite from p = 0, where the AOQ has no such bound.
double farthestInBox(const PictureRequest& request, const PicturePoint& a, const PicturePoint& b,
                     double across) {
  if (a.p == 0.0) return INFINITY;
  const Heights scale{std::max(a.oc.expectedSampleSize, b.oc.expectedSampleSize),
                      std::max(a.lot.aoq, b.lot.aoq)};
  const auto ha = scale.of(request, a);
  const auto hb = scale.of(request, b);
  double farthest = 0.0;
  for (std::size_t c = 0; c < CURVES; ++c) {
    double low = std::min(ha[c], hb[c]);
    double high = std::max(ha[c], hb[c]);
    if (c == AOQ_CURVE) {
      low = std::min(low, a.p / b.p * hb[c]);
      high = std::max(high, b.p / a.p * ha[c]);
    }
    const double up = hb[c] - ha[c];
    for (const double x : {0.0, across}) {
      for (const double y : {low, high}) {
        farthest = std::max(farthest, fromLine(across, up, x, y - ha[c]));
      }
    }
  }
  return farthest;
}

// How far `middle` lies from the line through `a` and `b`, the farthest over
// the curves, in picture units: `across` apart, `middle` halfway.
double offLine(const PictureRequest& request, const PicturePoint& a, const PicturePoint& middle,
               const PicturePoint& b, double across) {
  const Heights scale{
      std::max({a.oc.expectedSampleSize, middle.oc.expectedSampleSize, b.oc.expectedSampleSize}),
      std::max({a.lot.aoq, middle.lot.aoq, b.lot.aoq})};
  const auto ha = scale.of(request, a);
  const auto hm = scale.of(request, middle);
  const auto hb = scale.of(request, b);
  double farthest = 0.0;
  for (std::size_t c = 0; c < CURVES; ++c) {
    farthest = std::max(farthest, fromLine(across, hb[c] - ha[c], 0.5 * across, hm[c] - ha[c]));
  }
  return farthest;
}

// The points strictly between `a` and `b` that follow the curves, p rising,
// appended to `out`: none where no curve can stray from the straight line
// between them; else the point halfway, and each half so again while that
// point lies off the line. `span` is the length of the rate axis in its units.
void refine(const PictureRequest& request, std::size_t plan, LimitTest test, const PicturePoint& a,
            const PicturePoint& b, int depth, double span, const CallTracker& tracker,
            const exact::OcTables* tables, std::vector<PicturePoint>& out) {
  const double across = (b.position - a.position) / span * PICTURE_CURVE_WIDTH;
  if (farthestInBox(request, a, b, across) <= PICTURE_TOLERANCE) return;
  const PicturePoint middle = sampleAt(request, plan, test, 0.5 * (a.position + b.position),
                                       exact::OcPrecision::Coarse, tracker, tables);
  const bool further =
      depth < PICTURE_DEPTH && offLine(request, a, middle, b, across) > PICTURE_TOLERANCE;
  if (further) refine(request, plan, test, a, middle, depth + 1, span, tracker, tables, out);
  out.push_back(middle);
  if (further) refine(request, plan, test, middle, b, depth + 1, span, tracker, tables, out);
}

// The end of the linear axis when the bisection's last bracket ends at
// `high` (log10 p).
double endFor(const PictureRequest& request, double high) {
  double end = std::pow(10.0, high);
  if (request.rql) end = std::max(end, 1.25 * *request.rql);
  return std::min(0.5, roundUp(1.05 * end));
}

// Whether every bracket the bisection may still end with, from [low, high]
// after `step` steps, gives the end `end`: then its remaining steps change
// nothing, and need no evaluation.
bool endSettled(const PictureRequest& request, double low, double high, int step, double end) {
  if (!(step < 40 && high - low > 1e-3)) return endFor(request, high) == end;
  const double middle = 0.5 * (low + high);
  return endSettled(request, middle, high, step + 1, end) &&
         endSettled(request, low, middle, step + 1, end);
}

// The same, first by the lowest end it may reach (every step taken
// downwards), which rules most brackets out at once.
bool endKnown(const PictureRequest& request, double low, double high, int step, double& end) {
  end = endFor(request, high);
  double lowest = high;
  for (int i = step; i < 40 && lowest - low > 1e-3; ++i) lowest = 0.5 * (low + lowest);
  return endFor(request, lowest) == end && endSettled(request, low, high, step, end);
}

}  // namespace

double roundUp(double x) {
  const double decade = std::pow(10.0, std::floor(std::log10(x)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * decade >= x * (1.0 - 1e-12)) return m * decade;
  }
  return 10.0 * decade;
}

std::pair<double, double> pictureBand(const PictureRequest& request, double p,
                                      exact::OcPrecision precision, const CallTracker& tracker) {
  const RuledPlan plan = ruled(request, 0);
  const exact::TwoLimitOc oc(twoLimitPlan(plan, request.sigma));
  constexpr int SPLITS = 10;
  const bool even = evenInTheSplit(plan);
  std::array<double, SPLITS + 1> pa{};
  for (int i = 0; i <= (even ? SPLITS / 2 : SPLITS); ++i) {
    tracker.checkpoint();
    // 0.5 at the centre, as limitForRate halves p.
    const double share = i == SPLITS / 2 ? 0.5 : static_cast<double>(i) / SPLITS;
    const exact::OcResult r =
        oc.at(exact::limitsFromFractions({share * p, (1.0 - share) * p}), precision);
    if (!r.error.empty()) throw std::logic_error("exact OC: " + r.error);
    pa[i] = r.figures.acceptance;
  }
  if (even) {
    for (int i = SPLITS / 2 + 1; i <= SPLITS; ++i) pa[i] = pa[SPLITS - i];
  }
  // The vertex of the parabola through the extreme and its neighbours, where
  // it bends the right way.
  const auto refined = [&pa](int i, double sign) {
    if (i == 0 || i == SPLITS) return pa[i];
    const double bend = pa[i + 1] - 2.0 * pa[i] + pa[i - 1];
    if (!(sign * bend > 0.0)) return pa[i];
    const double slope = pa[i + 1] - pa[i - 1];
    const double vertex = pa[i] - slope * slope / (8.0 * bend);
    return sign > 0.0 ? std::min(pa[i], vertex) : std::max(pa[i], vertex);
  };
  const int low = static_cast<int>(std::min_element(pa.begin(), pa.end()) - pa.begin());
  const int high = static_cast<int>(std::max_element(pa.begin(), pa.end()) - pa.begin());
  return {std::clamp(refined(low, 1.0), 0.0, 1.0), std::clamp(refined(high, -1.0), 0.0, 1.0)};
}

FieldError pictureError(const PictureRequest& r) {
  if (r.plans.empty()) return {"n", "give one plan or more"};
  if (!r.rules.empty() && r.rules.size() != r.plans.size()) {
    return {"", "give one rule per plan, or none"};
  }
  for (std::size_t k = 0; k < r.plans.size(); ++k) {
    const exact::Plan& plan = r.plans[k];
    const RuledPlan p = ruled(r, k);
    const std::string error =
        p.rule.isM() ? exact::twoLimitPlanError(twoLimitPlan(p, r.sigma)) : exact::planError(plan);
    if (!error.empty()) return {p.rule.isM() ? "m" : "n", error};
    if (r.lotSize != 0) {
      const std::string lot = exact::lotSizeError(plan, r.lotSize);
      if (!lot.empty()) return {"lot_size", lot};
    }
  }
  if (r.tests.empty()) return {"test", "give one test or both"};
  if (r.band &&
      (r.plans.size() != 1 || r.tests.size() != 1 || r.tests.front() != LimitTest::Variance)) {
    return {"", "the band is drawn for one plan about the centred process alone"};
  }
  if (r.samples < 1 || r.samples > PICTURE_SAMPLES) {
    return {"", "the curves' steps must be from 1 to " + std::to_string(PICTURE_SAMPLES)};
  }
  for (const auto& [rate, field] : {std::pair{r.aql, "aql"}, std::pair{r.rql, "rql"}}) {
    if (rate && !exact::rateError(*rate).empty()) return {field, exact::rateError(*rate)};
  }
  // The AQL marked right of the RQL would read as a plan that sorts good lots from bad the
  // wrong way round: refused, as the design refuses it.
  if (r.aql && r.rql && !(*r.aql < *r.rql)) return {"rql", "the RQL must be greater than the AQL"};
  for (const auto& [risk, field] : {std::pair{r.alpha, "alpha"}, std::pair{r.beta, "beta"}}) {
    if (risk && !(*risk > 0.0 && *risk < 1.0)) return {field, "the risk must lie in (0, 1)"};
  }
  return {};
}

std::optional<double> walkRateEnd(const PictureRequest& request, const AcceptanceKnown& pa,
                                  double& missing) {
  if (request.logarithmic) return 0.5;
  double low = std::log10(1e-6);
  double high = std::log10(0.5);
  double end = 0.5;
  const std::optional<double> atHigh = pa(high);
  if (!atHigh) {
    missing = high;
    return std::nullopt;
  }
  if (*atHigh <= END_ACCEPTANCE) {
    for (int i = 0; i < 40 && high - low > 1e-3; ++i) {
      if (double known = 0.0; endKnown(request, low, high, i, known)) return known;
      const double middle = 0.5 * (low + high);
      const std::optional<double> atMiddle = pa(middle);
      if (!atMiddle) {
        missing = middle;
        return std::nullopt;
      }
      (*atMiddle > END_ACCEPTANCE ? low : high) = middle;
    }
    return endFor(request, high);
  }
  if (request.rql) end = std::max(end, 1.25 * *request.rql);
  return std::min(0.5, roundUp(1.05 * end));
}

std::vector<double> rateEndWanted(const PictureRequest& request,
                                  const std::map<double, double>& known, int levels) {
  std::vector<double> wanted;
  // Every outcome the bisection may meet over the next levels: each rate it
  // asks for is taken once as accepting more than the end's acceptance, once
  // as less.
  std::vector<std::map<double, double>> outcomes{known};
  for (int level = 0; level < levels && !outcomes.empty(); ++level) {
    std::vector<std::map<double, double>> next;
    for (const auto& outcome : outcomes) {
      double missing = 0.0;
      const auto lookup = [&outcome](double logP) -> std::optional<double> {
        const auto it = outcome.find(logP);
        if (it == outcome.end()) return std::nullopt;
        return it->second;
      };
      if (walkRateEnd(request, lookup, missing)) continue;
      if (std::find(wanted.begin(), wanted.end(), missing) == wanted.end()) {
        wanted.push_back(missing);
      }
      for (const double pa : {0.0, 1.0}) {
        next.push_back(outcome);
        next.back()[missing] = pa;
      }
    }
    outcomes = std::move(next);
  }
  return wanted;
}

double rateEndAcceptance(const PictureRequest& request, double logP, const CallTracker& tracker,
                         const PictureTables* tables) {
  return at(request, 0, request.tests.front(), std::pow(10.0, logP), exact::OcPrecision::Coarse,
            tracker, tables != nullptr ? tables->of(request.plans.front()) : nullptr)
      .acceptance;
}

double pictureRateEnd(const PictureRequest& request, const CallTracker& tracker,
                      const PictureTables* tables) {
  std::map<double, double> known;
  const auto lookup = [&](double logP) -> std::optional<double> {
    auto it = known.find(logP);
    if (it == known.end())
      it = known.emplace(logP, rateEndAcceptance(request, logP, tracker, tables)).first;
    return it->second;
  };
  double missing = 0.0;
  return *walkRateEnd(request, lookup, missing);
}

PictureFigures pictureShape(const PictureRequest& request, double rateEnd) {
  PictureFigures f;
  f.axisLow = request.logarithmic ? LOG_P_LOW : 0.0;
  f.axisHigh = request.logarithmic ? LOG_P_HIGH : rateEnd;
  const std::size_t tests = request.tests.size();
  f.aoql.assign(tests, std::nullopt);
  f.marks.assign(tests, {});
  f.samples = request.samples;
  const std::size_t perCurve = static_cast<std::size_t>(request.samples) + 1;
  f.points.resize(request.plans.size() * tests * perCurve);
  f.between.resize(f.points.size());
  for (std::size_t i = 0; i < f.points.size(); ++i) {
    const int sample = static_cast<int>(i % perCurve);
    f.points[i].position = samplePosition(f, sample);
    f.points[i].p = rateOf(request, f.points[i].position);
  }
  return f;
}

PictureWork pictureWork(const PictureRequest& request) {
  const std::size_t tests = request.tests.size();
  PictureWork work;
  work.aoqls = request.lotSize > 0 ? tests : 0;
  work.marks = 2 * tests;
  work.points = request.plans.size() * tests * (static_cast<std::size_t>(request.samples) + 1);
  return work;
}

void PictureTables::prepare(const PictureRequest& request) {
  std::vector<exact::OcTables> kept;
  if (request.sigma == exact::Sigma::Unknown) {
    for (const exact::Plan& plan : request.plans) {
      if (std::any_of(kept.begin(), kept.end(),
                      [&plan](const exact::OcTables& t) { return t.fits(plan); })) {
        continue;
      }
      const auto old = std::find_if(tables_.begin(), tables_.end(),
                                    [&plan](const exact::OcTables& t) { return t.fits(plan); });
      kept.push_back(old != tables_.end() ? *old : exact::OcTables(plan));
    }
  }
  tables_ = std::move(kept);
}

const exact::OcTables* PictureTables::of(const exact::Plan& plan) const {
  for (const exact::OcTables& t : tables_) {
    if (t.fits(plan)) return &t;
  }
  return nullptr;
}

namespace {

// The point task `i` of `figures`: its sample, given as `known` when it was
// computed already, and with refinement the points up to the next sample,
// whose point goes to `next` (when given) for the task that follows.
void pointTask(const PictureRequest& request, std::size_t i, exact::OcPrecision precision,
               const CallTracker& tracker, const PictureTables* tables,
               const std::optional<PicturePoint>& known, std::optional<PicturePoint>* next,
               PictureFigures& figures) {
  const std::size_t tests = request.tests.size();
  const std::size_t perCurve = static_cast<std::size_t>(request.samples) + 1;
  const std::size_t curve = i / perCurve;
  const int sample = static_cast<int>(i % perCurve);
  const std::size_t plan = curve / tests;
  const LimitTest test = request.tests[curve % tests];
  const exact::OcTables* own = tables != nullptr ? tables->of(request.plans[plan]) : nullptr;
  PicturePoint point = known ? *known
                             : sampleAt(request, plan, test, samplePosition(figures, sample),
                                        precision, tracker, own);
  if (request.band) {
    const auto [low, high] =
        point.p == 0.0 ? std::pair{1.0, 1.0} : pictureBand(request, point.p, precision, tracker);
    point.bandLow = low;
    point.bandHigh = high;
  }
  std::vector<PicturePoint> between;
  if (next != nullptr) next->reset();
  // The band's points are its samples alone: the curve is drawn through
  // them too, so that it stays within the band.
  if (precision == exact::OcPrecision::Coarse && request.samples == PICTURE_SAMPLES &&
      sample < request.samples && !request.band) {
    // The next sample as its own task computes it, to the last bit.
    const PicturePoint after =
        sampleAt(request, plan, test, samplePosition(figures, sample + 1), precision, tracker, own);
    refine(request, plan, test, point, after, 1, figures.axisHigh - figures.axisLow, tracker, own,
           between);
    if (next != nullptr) *next = after;
  }
  figures.points[i] = point;
  figures.between[i] = std::move(between);
}

}  // namespace

void computePictureTask(const PictureRequest& request, std::size_t task,
                        exact::OcPrecision precision, const CallTracker& tracker,
                        PictureFigures& figures, const PictureTables* tables) {
  const PictureWork work = pictureWork(request);
  if (task < work.aoqls) {
    tracker.checkpoint();
    const exact::AoqlResult r =
        aoqlOf(ruled(request, 0), request.lotSize, request.tests[task], request.sigma);
    if (!r.error.empty()) throw std::logic_error("AOQL: " + r.error);
    figures.aoql[task] = PictureAoql{r.aoql, r.rate};
    return;
  }
  task -= work.aoqls;
  if (task < work.marks) {
    const std::size_t test = task / 2;
    const std::optional<double>& rate = task % 2 == 0 ? request.aql : request.rql;
    if (!rate) return;
    const double pa = at(request, 0, request.tests[test], *rate, exact::OcPrecision::Full, tracker,
                         tables != nullptr ? tables->of(request.plans.front()) : nullptr)
                          .acceptance;
    (task % 2 == 0 ? figures.marks[test].aql : figures.marks[test].rql) = pa;
    return;
  }
  pointTask(request, task - work.marks, precision, tracker, tables, std::nullopt, nullptr, figures);
}

void computePictureTasks(const PictureRequest& request, const std::vector<std::size_t>& tasks,
                         exact::OcPrecision precision, const CallTracker& tracker,
                         PictureFigures& figures, const PictureTables* tables,
                         const std::function<void(std::size_t done)>& after) {
  const PictureWork work = pictureWork(request);
  const std::size_t perCurve = static_cast<std::size_t>(request.samples) + 1;
  std::optional<PicturePoint> next;
  std::size_t nextTask = 0;
  for (std::size_t done = 0; done < tasks.size(); ++done) {
    const std::size_t task = tasks[done];
    if (task < work.aoqls + work.marks) {
      computePictureTask(request, task, precision, tracker, figures, tables);
      next.reset();
    } else {
      const std::size_t i = task - work.aoqls - work.marks;
      // The sample the task before computed as its next, when it is this one.
      const bool carried = next && nextTask == task && i % perCurve != 0;
      pointTask(request, i, precision, tracker, tables, carried ? next : std::nullopt, &next,
                figures);
      nextTask = task + 1;
    }
    if (after) after(done + 1);
  }
}

PictureResult computePicture(const PictureRequest& request, Executor& executor,
                             const CallControl& control) {
  PictureResult result;
  result.error = pictureError(request);
  if (result.error.failed()) return result;
  CallTracker tracker(control);
  try {
    PictureTables tables;
    tables.prepare(request);
    result.figures = pictureShape(request, pictureRateEnd(request, tracker, &tables));
    const PictureWork work = pictureWork(request);
    std::atomic<std::size_t> done{0};
    executor.forEach(work.total(), [&](std::size_t task) {
      computePictureTask(request, task, exact::OcPrecision::Coarse, tracker, result.figures,
                         &tables);
      tracker.report(static_cast<double>(++done) / static_cast<double>(work.total()));
    });
  } catch (const CallTracker::Cancelled&) {
    return PictureResult{{}, true, {}};
  } catch (const std::bad_alloc&) {
    return PictureResult{{"", "out of memory"}, false, {}};
  } catch (const std::exception& e) {
    return PictureResult{{"", std::string("internal error: ") + e.what()}, false, {}};
  }
  return result;
}

}  // namespace yieldsim::core
