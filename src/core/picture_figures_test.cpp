#include "core/picture_figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <vector>

#include "threads/thread_pool.h"

namespace yieldsim::core {
namespace {

using exact::LimitTest;

PictureRequest twoStages() {
  PictureRequest r;
  exact::Plan plan;
  plan.stageSize = {12, 13, 0};
  plan.lowerK = plan.upperK = {2.0936, 1.8301, 1.8301};
  r.plans = {plan};
  r.tests = {LimitTest::Variance, LimitTest::Centering};
  r.lotSize = 500;
  r.aql = 0.01;
  r.rql = 0.1;
  return r;
}

bool samePoint(const PicturePoint& x, const PicturePoint& y) {
  return x.position == y.position && x.p == y.p && x.oc.acceptance == y.oc.acceptance &&
         x.oc.atStage == y.oc.atStage && x.oc.expectedSampleSize == y.oc.expectedSampleSize &&
         x.lot.aoq == y.lot.aoq && x.lot.ati == y.lot.ati;
}

bool sameFigures(const PictureFigures& a, const PictureFigures& b) {
  if (a.axisLow != b.axisLow || a.axisHigh != b.axisHigh || a.points.size() != b.points.size() ||
      a.between.size() != b.between.size())
    return false;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    if (!samePoint(a.points[i], b.points[i])) return false;
    if (a.between[i].size() != b.between[i].size()) return false;
    for (std::size_t j = 0; j < a.between[i].size(); ++j) {
      if (!samePoint(a.between[i][j], b.between[i][j])) return false;
    }
  }
  for (std::size_t t = 0; t < a.marks.size(); ++t) {
    if (a.marks[t].aql != b.marks[t].aql || a.marks[t].rql != b.marks[t].rql) return false;
    if (a.aoql[t].has_value() != b.aoql[t].has_value()) return false;
    if (a.aoql[t] && (a.aoql[t]->aoql != b.aoql[t]->aoql || a.aoql[t]->rate != b.aoql[t]->rate))
      return false;
  }
  return true;
}

// A page's workers each compute a share of the tasks, in their own order;
// put together, the figures are those of one call on a pool to the last bit.
TEST(PictureFiguresTest, TasksSharedOutInAnyOrderGiveTheFiguresOfOneCall) {
  const PictureRequest request = twoStages();
  ThreadPool pool(0);
  const PictureResult whole = computePicture(request, pool);
  ASSERT_FALSE(whole.error.failed());

  const CallControl none;
  const CallTracker tracker(none);
  PictureFigures parts = pictureShape(request, pictureRateEnd(request, tracker));
  const PictureWork work = pictureWork(request);
  EXPECT_EQ(work.aoqls, 2u);
  EXPECT_EQ(work.marks, 4u);
  EXPECT_EQ(work.points, 2u * (PICTURE_SAMPLES + 1));
  for (std::size_t shard : {2u, 0u, 1u}) {
    for (std::size_t task = work.total(); task-- > 0;) {
      if (task % 3 == shard) {
        computePictureTask(request, task, exact::OcPrecision::Coarse, tracker, parts);
      }
    }
  }
  EXPECT_TRUE(sameFigures(parts, whole.figures));
  // The linear axis ends past the RQL at a round rate, the curves start at
  // p = 0 with everything accepted at stage 1.
  EXPECT_EQ(whole.figures.axisLow, 0.0);
  EXPECT_GE(whole.figures.axisHigh, 1.25 * 0.1);
  EXPECT_EQ(whole.figures.axisHigh, roundUp(whole.figures.axisHigh));
  EXPECT_EQ(whole.figures.point(0, 1, 0).oc.atStage[0], 1.0);
  EXPECT_EQ(whole.figures.point(0, 1, PICTURE_SAMPLES).p, whole.figures.axisHigh);
  ASSERT_TRUE(whole.figures.marks[1].aql.has_value());
  EXPECT_GT(*whole.figures.marks[1].aql, 0.9);
}

// The axis's bisection in rounds, each asking for every rate the next three
// steps may need (as a page's workers compute them at once), ends where the
// bisection one step at a time ends, in far fewer rounds.
TEST(PictureFiguresTest, TheRateEndInRoundsIsTheRateEndStepByStep) {
  const CallControl none;
  const CallTracker tracker(none);
  for (const std::optional<double> rql : {std::optional<double>(), std::optional(0.4)}) {
    PictureRequest request = twoStages();
    request.rql = rql;
    std::map<double, double> known;
    int rounds = 0;
    double missing = 0.0;
    const auto lookup = [&known](double logP) -> std::optional<double> {
      const auto it = known.find(logP);
      return it == known.end() ? std::nullopt : std::optional(it->second);
    };
    std::optional<double> end;
    while (!(end = walkRateEnd(request, lookup, missing))) {
      const std::vector<double> wanted = rateEndWanted(request, known, 3);
      ASSERT_FALSE(wanted.empty());
      EXPECT_LE(wanted.size(), 7u);
      for (double logP : wanted) known[logP] = rateEndAcceptance(request, logP, tracker);
      ++rounds;
    }
    EXPECT_EQ(*end, pictureRateEnd(request, tracker));
    EXPECT_LE(rounds, 5);
  }
}

// The bisection of the axis as it ran before it stopped at a settled end:
// every step taken.
double everyStepEnd(const PictureRequest& request, const AcceptanceKnown& pa) {
  double low = std::log10(1e-6);
  double high = std::log10(0.5);
  double end = 0.5;
  if (*pa(high) <= 0.01) {
    for (int i = 0; i < 40 && high - low > 1e-3; ++i) {
      const double middle = 0.5 * (low + high);
      (*pa(middle) > 0.01 ? low : high) = middle;
    }
    end = std::pow(10.0, high);
  }
  if (request.rql) end = std::max(end, 1.25 * *request.rql);
  return std::min(0.5, roundUp(1.05 * end));
}

// The bisection stops once no outcome of its remaining steps could change
// the round rate it ends at, and ends where every step taken ends, to the
// bit: for curves that fall at every rate of a fine sweep (the edges of the
// round rates among them), with and without an RQL past the end; on most in
// fewer than its 13 steps.
TEST(PictureFiguresTest, TheRateEndStopsWhereItIsSettledAtTheEndOfEveryStep) {
  PictureRequest request = twoStages();
  int asked = 0;
  int curves = 0;
  std::vector<double> falls;
  for (int i = 0; i <= 1000; ++i) falls.push_back(-6.0 + 5.7 * i / 1000);
  for (double round : {1e-5, 2e-4, 2.5e-3, 5e-2, 0.1, 0.2, 0.25}) {
    for (double by : {-1e-9, 0.0, 1e-9}) falls.push_back(std::log10(round / 1.05) + by);
  }
  for (const std::optional<double> rql : {std::optional<double>(), std::optional(0.03)}) {
    request.rql = rql;
    for (double fall : falls) {
      int calls = 0;
      const AcceptanceKnown pa = [&](double logP) -> std::optional<double> {
        ++calls;
        return logP < fall ? 0.5 : 0.0;
      };
      const double expected = everyStepEnd(request, pa);
      calls = 0;
      double missing = 0.0;
      const std::optional<double> end = walkRateEnd(request, pa, missing);
      ASSERT_TRUE(end.has_value());
      ASSERT_EQ(*end, expected) << fall;
      asked += calls;
      ++curves;
    }
  }
  EXPECT_LT(asked, 10 * curves) << asked << " rates asked for " << curves << " curves";
}

// A draft of fewer steps has the picture's axis, and its figures at the
// rates the two share, without the points between.
TEST(PictureFiguresTest, ADraftOfFewerStepsSharesTheAxisAndItsRates) {
  SerialExecutor serial;
  PictureRequest draft = twoStages();
  draft.samples = 20;
  const PictureResult whole = computePicture(twoStages(), serial);
  const PictureResult quick = computePicture(draft, serial);
  ASSERT_FALSE(quick.error.failed());
  EXPECT_EQ(quick.figures.points.size(), 2u * 21);
  EXPECT_EQ(quick.figures.axisHigh, whole.figures.axisHigh);
  for (std::size_t test = 0; test < 2; ++test) {
    for (std::size_t j = 0; j <= 20; ++j) {
      EXPECT_NEAR(quick.figures.point(0, test, j).p, whole.figures.point(0, test, 4 * j).p, 1e-15);
      EXPECT_NEAR(quick.figures.point(0, test, j).oc.acceptance,
                  whole.figures.point(0, test, 4 * j).oc.acceptance, 1e-9);
    }
  }
  for (const auto& between : quick.figures.between) EXPECT_TRUE(between.empty());
  draft.samples = 0;
  EXPECT_TRUE(computePicture(draft, serial).error.failed());
}

// Between the samples the points follow the curve: one halfway where it
// runs straight, many where it falls within a step, none after a curve's
// last sample or from a readout's full precision; every point of a curve
// lies strictly between its neighbours.
TEST(PictureFiguresTest, ThePointsBetweenTheSamplesGatherWhereTheCurveBends) {
  SerialExecutor serial;
  PictureRequest steep;
  exact::Plan plan;
  plan.stageSize = {400, 0, 0};
  plan.lowerK = plan.upperK = {1.0, 1.0, 1.0};
  steep.plans = {plan};
  steep.tests = {LimitTest::Variance};
  steep.logarithmic = true;
  const PictureResult result = computePicture(steep, serial);
  ASSERT_FALSE(result.error.failed());
  const PictureFigures& f = result.figures;
  for (int i = 0; i <= PICTURE_SAMPLES; ++i) {
    const auto& between = f.between[static_cast<std::size_t>(i)];
    if (i == PICTURE_SAMPLES) {
      EXPECT_TRUE(between.empty());
      continue;
    }
    double last = f.points[static_cast<std::size_t>(i)].position;
    for (const PicturePoint& point : between) {
      EXPECT_GT(point.position, last) << i;
      EXPECT_DOUBLE_EQ(point.p, std::pow(10.0, point.position)) << i;
      last = point.position;
    }
    EXPECT_LT(last, f.points[static_cast<std::size_t>(i) + 1].position) << i;
  }
  // Flat steps (Pa 1 at both ends) need none; the fall, from Pa 0.98 to
  // 0.003 within two steps, several in each.
  for (std::size_t i = 0; i < PICTURE_SAMPLES; ++i) {
    const double from = f.points[i].oc.acceptance;
    const double to = f.points[i + 1].oc.acceptance;
    if (from > 1.0 - 1e-9 && to > 1.0 - 1e-9) {
      EXPECT_TRUE(f.between[i].empty()) << i;
    }
    if (from - to > 0.3) {
      EXPECT_GE(f.between[i].size(), 4u) << i;
    }
  }

  const CallControl none;
  const CallTracker tracker(none);
  PictureFigures readout = pictureShape(steep, 0.5);
  const PictureWork work = pictureWork(steep);
  for (std::size_t task = work.aoqls + work.marks; task < work.total(); ++task) {
    computePictureTask(steep, task, exact::OcPrecision::Full, tracker, readout);
  }
  for (const auto& between : readout.between) EXPECT_TRUE(between.empty());
}

// Runs of consecutive samples computed in turn, with the engine's tables
// kept, give the figures of a call task by task to the bit, at about two
// evaluations a sample where the tasks alone take three; tables kept for a
// request serve the next one's plans of the same sizes.
TEST(PictureFiguresTest, RunsOfSamplesGiveTheSameFiguresForFewerEvaluations) {
  PictureRequest request = twoStages();
  exact::Plan pinned = request.plans.front();
  pinned.stageSize = {6, 9, 0};
  pinned.lowerK = pinned.upperK = {2.5, 2.0, 2.0};
  request.plans.push_back(pinned);
  request.lotSize = 0;
  int evaluations = 0;
  CallControl counted;
  counted.cancelAsked = [&evaluations] {
    ++evaluations;
    return false;
  };
  const CallTracker tracker(counted);
  const double end = pictureRateEnd(request, tracker);
  const PictureWork work = pictureWork(request);
  PictureFigures alone = pictureShape(request, end);
  evaluations = 0;
  for (std::size_t task = 0; task < work.total(); ++task) {
    computePictureTask(request, task, exact::OcPrecision::Coarse, tracker, alone);
  }
  const int aloneEvaluations = evaluations;

  PictureTables tables;
  tables.prepare(request);
  ASSERT_NE(tables.of(pinned), nullptr);
  const exact::StageTables* built = tables.of(pinned)->stageTables();
  PictureFigures runs = pictureShape(request, end);
  evaluations = 0;
  std::size_t heard = 0;
  // Runs of 9, the last cut short, and in no order of their own.
  std::vector<std::vector<std::size_t>> split;
  for (std::size_t from = 0; from < work.total(); from += 9) {
    split.emplace_back();
    for (std::size_t task = from; task < std::min(work.total(), from + 9); ++task) {
      split.back().push_back(task);
    }
  }
  std::reverse(split.begin(), split.end());
  for (const auto& run : split) {
    computePictureTasks(request, run, exact::OcPrecision::Coarse, tracker, runs, &tables,
                        [&heard](std::size_t done) { heard = done; });
    EXPECT_EQ(heard, run.size());
  }
  EXPECT_TRUE(sameFigures(runs, alone));
  EXPECT_LT(evaluations, 0.8 * aloneEvaluations) << evaluations << " of " << aloneEvaluations;

  PictureRequest next = request;
  next.plans = {pinned, twoStages().plans.front()};
  next.plans[0].lowerK[0] = 2.6;
  tables.prepare(next);
  EXPECT_EQ(tables.of(next.plans[0])->stageTables(), built);
  next.sigma = exact::Sigma::Known;
  tables.prepare(next);
  EXPECT_EQ(tables.of(pinned), nullptr);
}

TEST(PictureFiguresTest, RequestsOutOfRangeByFieldAndACancel) {
  SerialExecutor serial;
  const struct {
    void (*spoil)(PictureRequest&);
    const char* field;
  } cases[] = {
      {[](PictureRequest& r) { r.plans.clear(); }, "n"},
      {[](PictureRequest& r) { r.plans[0].upperK[0] = 11.0; }, "n"},
      {[](PictureRequest& r) { r.tests.clear(); }, "test"},
      {[](PictureRequest& r) { r.lotSize = 24; }, "lot_size"},
      {[](PictureRequest& r) { r.aql = 0.0; }, "aql"},
      {[](PictureRequest& r) { r.rql = 0.7; }, "rql"},
  };
  for (const auto& c : cases) {
    PictureRequest r = twoStages();
    c.spoil(r);
    const PictureResult result = computePicture(r, serial);
    EXPECT_EQ(result.error.field, c.field);
    EXPECT_TRUE(result.figures.points.empty());
  }
  std::atomic<bool> cancel{true};
  CallControl control;
  control.cancel = &cancel;
  const PictureResult stopped = computePicture(twoStages(), serial, control);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_TRUE(stopped.figures.points.empty());
}

}  // namespace
}  // namespace yieldsim::core
