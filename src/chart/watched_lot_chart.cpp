#include "chart/watched_lot_chart.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "chart/label_layout.h"
#include "common/format.h"

namespace yieldsim::chart {
namespace {

constexpr double WIDTH = 400.0;
constexpr double TOP = 30.0;       // the frame's top, below the title
constexpr double TAG_ROW = 13.0;   // the limits' tags, this far into the frame
constexpr double ROWS_TOP = 20.0;  // the first stage's row, this far into the frame
constexpr double ROW = 38.0;       // a stage's row: its dots, its tag, its interval
constexpr double DOTS_AT = 7.0;    // in a row, the dots' centre
constexpr double INTERVAL_AT = 30.0;
constexpr double STAGE_TAG_AT = 21.0;  // the baseline of the tag above the interval
constexpr double DOT_RADIUS = 3.5;
constexpr double TAG_FONT = 10.0;
constexpr const char* LIMIT_COLOUR = "#d55e00";
constexpr const char* ACCEPT_COLOUR = "#009e73";

// The texts of the picture.
constexpr const char* TITLE = "A lot watched stage by stage";
constexpr const char* DESCRIPTION =
    "The values of the lot by stage against the limits, with each stage's interval mean -/+ K "
    "times the standard deviation over every value so far";
constexpr const char* PANEL_TITLE = "The lot's values by stage";
constexpr const char* VALUE_AXIS =
    "value; under each stage's dots its interval mean \u00b1 K\u00b7%s";
constexpr const char* STAGE_LABEL = "stage %zu";
constexpr const char* LOWER_TAG = "lower limit %.4g";
constexpr const char* UPPER_TAG = "upper limit %.4g";
constexpr const char* ACCEPTED_TAG = "accepted";
constexpr const char* NOT_ACCEPTED_TAG = "not accepted";

// What the rows show: the values of the stages shown, their intervals and
// the limits, padded; none when they cannot be drawn.
std::optional<ValueRange> rangeOf(const WatchedLotRequest& r) {
  const int shown = r.stages.back().count;
  std::vector<double> all(r.values.begin(), r.values.begin() + shown);
  for (const core::StageVerdict& v : r.stages) {
    all.push_back(v.low);
    all.push_back(v.high);
  }
  for (const std::optional<double>& limit : {r.limits.lower, r.limits.upper}) {
    if (limit) all.push_back(*limit);
  }
  const ValueRange range = paddedRange(all);
  return drawable(range) ? std::optional(range) : std::nullopt;
}

void tag(Canvas& canvas, LabelPlacer& placer, const std::string& text,
         const std::vector<Spot>& spots, const char* cls, const char* colour) {
  placeTag(canvas, placer, text, TAG_FONT, spots, cls, colour);
}

void drawLimits(Canvas& canvas, LabelPlacer& placer, const Axes& axes,
                const core::SpecificationLimits& limits) {
  const Box& b = axes.box;
  canvas.svg().open("g", {{"class", "limits"}, {"stroke", LIMIT_COLOUR}, {"stroke-width", "1.5"}});
  for (const auto& [cls, limit] :
       {std::pair{"lower-limit", limits.lower}, std::pair{"upper-limit", limits.upper}}) {
    if (!limit) continue;
    const double x = axes.xAt(*limit);
    canvas.svg().empty("line", {{"class", cls},
                                {"x1", x},
                                {"y1", b.top},
                                {"x2", x},
                                {"y2", b.bottom},
                                {"stroke-dasharray", DASHES}});
  }
  canvas.svg().close();
  // Each tag outside its line first: the lower limit's left of it, the
  // upper's right of it.
  const double row = b.top + TAG_ROW;
  if (limits.lower) {
    const double x = axes.xAt(*limits.lower);
    tag(canvas, placer, formatText(LOWER_TAG, *limits.lower),
        {{x - 4.0, row, "end"}, {x + 4.0, row, "start"}}, "limit-tag", LIMIT_COLOUR);
  }
  if (limits.upper) {
    const double x = axes.xAt(*limits.upper);
    tag(canvas, placer, formatText(UPPER_TAG, *limits.upper),
        {{x + 4.0, row, "start"}, {x - 4.0, row, "end"}}, "limit-tag", LIMIT_COLOUR);
  }
}

void drawStage(Canvas& canvas, LabelPlacer& placer, const Axes& axes, const WatchedLotRequest& r,
               std::size_t k) {
  const core::StageVerdict& v = r.stages[k];
  const double top = axes.box.top + ROWS_TOP + ROW * static_cast<double>(k);
  const char* colour = v.accepted ? ACCEPT_COLOUR : KEY_COLOUR;
  canvas.svg().open("g", {{"id", formatText("stage-%zu", k + 1)}});
  canvas.label(
      axes.box.left - 6.0, top + INTERVAL_AT + 4.0, "end", formatText(STAGE_LABEL, k + 1),
      {{"class", "stage-label"}, {"font-size", svgNumber(LABEL_SIZE)}, {"fill", "#222222"}});
  const std::size_t first = k == 0 ? 0 : static_cast<std::size_t>(r.stages[k - 1].count);
  canvas.svg().open("g", {{"class", "values"}, {"fill", planColour(0)}, {"fill-opacity", "0.7"}});
  for (std::size_t i = first; i < static_cast<std::size_t>(v.count); ++i) {
    canvas.svg().empty("circle", {{"class", "value"},
                                  {"cx", axes.xAt(r.values[i])},
                                  {"cy", top + DOTS_AT},
                                  {"r", DOT_RADIUS}});
  }
  canvas.svg().close();
  const double low = axes.xAt(v.low);
  const double high = axes.xAt(v.high);
  const double mean = axes.xAt(v.mean);
  const double y = top + INTERVAL_AT;
  canvas.svg().open("g", {{"stroke", colour}});
  canvas.svg().empty("line", {{"class", "interval"},
                              {"x1", low},
                              {"y1", y},
                              {"x2", high},
                              {"y2", y},
                              {"stroke-width", "3"}});
  canvas.svg().empty("line", {{"class", "mean"},
                              {"x1", mean},
                              {"y1", y - 5.0},
                              {"x2", mean},
                              {"y2", y + 5.0},
                              {"stroke-width", "2"}});
  canvas.svg().close();
  // The tag above the interval: at its right end, its left end, or the
  // frame's.
  const double baseline = top + STAGE_TAG_AT;
  const Box& b = axes.box;
  tag(canvas, placer, v.accepted ? ACCEPTED_TAG : NOT_ACCEPTED_TAG,
      {{high, baseline, "end"},
       {low, baseline, "start"},
       {b.right - 4.0, baseline, "end"},
       {b.left + 4.0, baseline, "start"}},
      "stage-tag", colour);
  canvas.svg().close();
}

}  // namespace

WatchedLotChart drawWatchedLot(const WatchedLotRequest& r) {
  WatchedLotChart chart;
  if (r.stages.empty() || r.stages.back().count < 1 ||
      static_cast<std::size_t>(r.stages.back().count) > r.values.size()) {
    chart.error = {"stages", "no stage of the lot to show"};
    return chart;
  }
  const std::optional<ValueRange> range = rangeOf(r);
  if (!range) {
    chart.error = {"values", "the values and limits span too wide a range to draw"};
    return chart;
  }
  try {
    const double rows = static_cast<double>(r.stages.size());
    const double left = 14.0 + textWidth(formatText(STAGE_LABEL, r.stages.size()), LABEL_SIZE);
    const Axes axes{{left, TOP, WIDTH - 14.0, TOP + ROWS_TOP + ROW * rows + 4.0},
                    range->low,
                    range->high,
                    false,
                    0.0,
                    1.0};
    const Box& b = axes.box;
    std::vector<Tick> ticks = roundTicks(range->low, range->high, b.right - b.left, 6);
    // Only the ticks whose labels lie inside the picture.
    std::erase_if(ticks, [&](const Tick& t) {
      const Box box = textBox(axes.xAt(t.position), 0.0, "middle", t.label, LABEL_SIZE);
      return box.left < 0.0 || box.right > WIDTH;
    });
    Canvas canvas(WIDTH, b.bottom + 44.0, TITLE, DESCRIPTION);
    openLinearPanel(canvas, "watch-panel", PANEL_TITLE, axes, ticks, {}, "",
                    formatText(VALUE_AXIS, r.knownSigma ? "\u03c3" : "s"));
    LabelPlacer placer({b.left + 2.0, b.top + 2.0, b.right - 2.0, b.bottom - 2.0});
    // The dots of each row are kept clear of the tags.
    for (std::size_t k = 0; k < r.stages.size(); ++k) {
      const double dots = b.top + ROWS_TOP + ROW * static_cast<double>(k) + DOTS_AT;
      placer.reserve({b.left, dots - DOT_RADIUS, b.right, dots + DOT_RADIUS});
    }
    drawLimits(canvas, placer, axes, r.limits);
    for (std::size_t k = 0; k < r.stages.size(); ++k) drawStage(canvas, placer, axes, r, k);
    canvas.svg().close();  // the panel
    chart.svg = canvas.finish();
  } catch (const std::bad_alloc&) {
    chart.svg.clear();
    chart.error = {"", "out of memory"};
  }
  return chart;
}

}  // namespace yieldsim::chart
