// The figures of the picture of one or more plans, computed by the exact
// engine for src/chart to draw: for each plan under each test the operating
// characteristic, the expected observations and with a lot size the AOQ and
// ATI at evenly spaced samples of the rate axis, and between the samples
// more points wherever a curve bends; the first plan's AOQL under each test;
// and its acceptance at the AQL and the RQL to mark.
//
// The rate axis runs linearly from 0 to a round rate past where the first
// plan's acceptance under the first test has fallen to 1 % (and past the
// RQL), found by bisection on the coarse curve; or on a log scale from
// 10^-6.25 to 0.5. The curves are at the engine's coarse precision (within
// exact::COARSE_ACCURACY, under a pixel), the AOQL and the marks at full.
//
// Between two samples the step is halved, and each half again, while the
// point halfway lies farther than PICTURE_TOLERANCE from the straight line
// through the step's ends, every curve measured on a panel of
// PICTURE_CURVE_WIDTH by PICTURE_CURVE_HEIGHT picture units (no panel drawn
// is larger), down to 1/2^PICTURE_DEPTH of a step: a steep fall and the top
// of the AOQ are drawn as they are, a straight stretch costs one point.
//
// The work is cut into tasks that each fill a slot of their own (the AOQLs,
// the marks, the points), so that a pool of threads or a page's workers can
// share it and the figures do not depend on who computed what. Pure
// functions: any of them may be called from several threads at once, each
// task of one PictureFigures by one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/call_control.h"
#include "core/executor.h"
#include "core/field_error.h"
#include "core/stage_rule.h"
#include "exact/known_sigma.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"
#include "exact/rectifying.h"

namespace yieldsim::core {

// The steps of each curve across the axis of a picture: samples + 1 points.
constexpr int PICTURE_SAMPLES = 80;

// The resolution the points between the samples are computed for: the
// largest panel (its rate axis across, its figure axis up, in picture
// units), the farthest a point halfway may lie from the line through its
// neighbours, and the halvings of a step at most.
constexpr double PICTURE_CURVE_WIDTH = 708.0;
constexpr double PICTURE_CURVE_HEIGHT = 220.0;
constexpr double PICTURE_TOLERANCE = 0.5;
constexpr int PICTURE_DEPTH = 6;

// A process judged beside the curves, drawn as a point: its total fraction
// beyond the limits and the first plan's acceptance there.
struct PictureProcess {
  double p = 0.0;
  double pa = 0.0;
  std::string label;  // what it is, as its title says: "p lower 0.001, p upper 0.01"
};

struct PictureRequest {
  std::vector<exact::Plan> plans;  // one or more; the first is drawn in full
  // How each plan's stages judge: one rule per plan, or none for the
  // k-method of every plan.
  std::vector<StageRule> rules;
  std::vector<std::string> names;       // a name before each plan's options, "" for none
  std::vector<exact::LimitTest> tests;  // one column of panels per test, in this order
  exact::Sigma sigma = exact::Sigma::Unknown;
  int lotSize = 0;  // with a lot size (at least every plan's largest total) the AOQ and ATI rows
  std::optional<double> aql;  // rates to mark, in (0, 0.5]
  std::optional<double> rql;
  std::optional<double> alpha;  // the risks at them, marked when given
  std::optional<double> beta;
  bool logarithmic = false;  // the rate on a log scale
  // Two limits with p split between them every way: the tests are then the
  // variance test alone, whose curve is the process centred, and the first
  // plan's band of Pa over the split is drawn about it (one plan only);
  // `processes` stand on it as points.
  bool band = false;
  std::vector<PictureProcess> processes;
  int kDecimals = 6;  // the K (and M) of the legend to so many decimals at most
  // A page's words for its reader in place of the command's: each plan as
  // its stages and K's or M's (core::ruledPlanInWords), the log axis in percent.
  bool readersWords = false;
  // Each curve in so many even steps across the axis: PICTURE_SAMPLES in
  // every picture the commands draw; fewer for a page's quick first draft,
  // which goes without the points between the samples.
  int samples = PICTURE_SAMPLES;
};

// What one plan gives at one rate under one test.
struct PicturePoint {
  double position = 0.0;  // on the rate axis, in its units (log10 p on a log scale, else p)
  double p = 0.0;
  exact::OcFigures oc;
  exact::RectifyingFigures lot;  // with a lot size only
  // With the band: the lowest and the highest Pa over the split of p, at
  // the samples (the points between them have none).
  double bandLow = 0.0;
  double bandHigh = 0.0;
};

struct PictureAoql {
  double aoql = 0.0;  // the largest AOQ over (0, 0.5]
  double rate = 0.0;  // the p where it occurs
};

// The first plan's acceptance at the marked rates, at full precision.
struct PictureMarks {
  std::optional<double> aql;
  std::optional<double> rql;
};

struct PictureFigures {
  // The rate axis in its own units: log10 p on a log scale, else p.
  double axisLow = 0.0;
  double axisHigh = 0.5;
  int samples = PICTURE_SAMPLES;  // the request's
  // Plan by plan, the tests of a plan together, samples + 1 each, p rising
  // (p = 0 first on the linear axis).
  std::vector<PicturePoint> points;
  // Beside each of the points, those of its curve that follow it up to the
  // next sample, p rising: none after the last sample of a curve, nor in a
  // draft, nor from a task at full precision.
  std::vector<std::vector<PicturePoint>> between;
  std::vector<std::optional<PictureAoql>> aoql;  // per test, with a lot size
  std::vector<PictureMarks> marks;               // per test

  const PicturePoint& point(std::size_t plan, std::size_t test, std::size_t sample) const {
    const std::size_t perCurve = static_cast<std::size_t>(samples) + 1;
    return points[(plan * aoql.size() + test) * perCurve + sample];
  }
};

// The band of Pa at the total fraction p of the picture's plan `plan` (a
// plan or its rule): the lowest and the highest acceptance over eleven
// splits of p (six for a plan that judges both limits alike, whose band is
// even in the split), refined by a parabola through the best and its
// neighbours; within a pixel of the band splitBand finds.
std::pair<double, double> pictureBand(const PictureRequest& request, double p,
                                      exact::OcPrecision precision, const CallTracker& tracker);

// The engine's tables of the stage sizes of a request's plans (with s; the
// known sigma needs none), built once for all the evaluations of those
// plans: the same figures to the last bit, sooner. One may be kept from one
// request to the next (a page's worker keeps one for all its tasks), and
// builds only what the new request's plans lack. Not to be prepared by two
// threads at once; once prepared it may serve several.
class PictureTables {
 public:
  // Tables for every plan of `request`: those kept that fit it, the others
  // built; tables no plan of it fits are dropped.
  void prepare(const PictureRequest& request);
  // The tables of the plan's sizes, or null when none were prepared.
  const exact::OcTables* of(const exact::Plan& plan) const;

 private:
  std::vector<exact::OcTables> tables_;
};

// No error for a request that can be drawn, else the field out of range
// ("n", "m", "test", "lot_size", "aql" or "rql"; none for the samples).
FieldError pictureError(const PictureRequest& request);

// The end of the linear rate axis (0.5 on a log scale), by a bisection of
// coarse evaluations of the first plan under the first test, checked with
// `tracker` before each; its last steps are not taken where no outcome of
// them could change the round rate it ends at. With `tables` (prepared for
// the request), their engine's tables. REQUIRES:
// !pictureError(request).failed().
double pictureRateEnd(const PictureRequest& request, const CallTracker& tracker,
                      const PictureTables* tables = nullptr);

// The same bisection in rounds a caller can share out: walkRateEnd walks it
// with the acceptances `pa` knows (by log10 p) and returns the end, or
// nothing with `missing` the first log10 p it needs; rateEndWanted gives
// every log10 p the next `levels` steps may need from what is `known`, both
// ways of each step taken, and rateEndAcceptance computes one of them. The
// end found so is pictureRateEnd's to the last bit.
using AcceptanceKnown = std::function<std::optional<double>(double logP)>;
std::optional<double> walkRateEnd(const PictureRequest& request, const AcceptanceKnown& pa,
                                  double& missing);
std::vector<double> rateEndWanted(const PictureRequest& request,
                                  const std::map<double, double>& known, int levels);
double rateEndAcceptance(const PictureRequest& request, double logP, const CallTracker& tracker,
                         const PictureTables* tables = nullptr);

// Figures of the right shape for the request on the axis that `rateEnd`
// ends, every rate in place and every figure still 0, for the tasks to fill.
PictureFigures pictureShape(const PictureRequest& request, double rateEnd);

// The tasks of a picture's figures, in this order: the AOQLs (each a fraction
// of a second with s), the marks, the points.
struct PictureWork {
  std::size_t aoqls = 0;
  std::size_t marks = 0;
  std::size_t points = 0;

  std::size_t total() const { return aoqls + marks + points; }
};
PictureWork pictureWork(const PictureRequest& request);

// Fills the slot of task `task` of `figures` (of pictureShape), the points at
// `precision`, checked with `tracker` before each evaluation. The picture's
// own precision is coarse: a point's task then also fills the points between
// its sample and the next (where the curves are not flat, at least the next
// sample again and the point halfway: about three evaluations a sample), but
// in a draft of fewer samples. Full is for a readout of the samples alone.
// With `tables` (prepared for the request), their engine's tables. Throws
// CallTracker::Cancelled when the call is to stop.
void computePictureTask(const PictureRequest& request, std::size_t task,
                        exact::OcPrecision precision, const CallTracker& tracker,
                        PictureFigures& figures, const PictureTables* tables = nullptr);

// computePictureTask for each of `tasks` in turn, to the same figures, but
// a point's sample that the task before computed as the next sample of its
// curve is taken from it, not computed again: a run of consecutive samples
// costs about two evaluations a sample instead of three. `after`, when
// given, hears how many tasks are done after each.
void computePictureTasks(const PictureRequest& request, const std::vector<std::size_t>& tasks,
                         exact::OcPrecision precision, const CallTracker& tracker,
                         PictureFigures& figures, const PictureTables* tables = nullptr,
                         const std::function<void(std::size_t done)>& after = {});

struct PictureResult {
  // The request out of range (see pictureError), or with no field a fault
  // of the core itself; no figures then.
  FieldError error;
  bool cancelled = false;
  PictureFigures figures;
};

// Every figure of the picture, the tasks run on `executor`; the progress
// counts them.
PictureResult computePicture(const PictureRequest& request, Executor& executor,
                             const CallControl& control = {});

// The round number (1, 2, 2.5 or 5 times a power of ten) at or above x > 0.
double roundUp(double x);

}  // namespace yieldsim::core
