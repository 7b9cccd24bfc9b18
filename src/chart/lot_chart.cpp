#include "chart/lot_chart.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "chart/label_layout.h"
#include "common/format.h"

namespace yieldsim::chart {
namespace {

constexpr double WIDTH = 940.0;
constexpr double HEIGHT = 430.0;
constexpr double SPLIT = 540.0;  // where the probability plot's column begins
constexpr double TOP = 44.0;
constexpr double BOTTOM = 372.0;
constexpr double TAG_FONT = 11.0;
constexpr double STAGE_FONT = 10.0;
constexpr double STAGE_ROW = 24.0;  // a stage's tag above its interval
constexpr double DOT_RADIUS = 4.0;
constexpr const char* LIMIT_COLOUR = "#d55e00";
constexpr const char* ACCEPT_COLOUR = "#009e73";

// The texts of the picture.
constexpr const char* VALUES_TITLE = "The %d values judged";
constexpr const char* PROBABILITY_TITLE = "Normal probability plot";
constexpr const char* VALUES_AXIS =
    "value; beneath, each stage's mean and interval mean \u00b1 K\u00b7%s";
constexpr const char* COUNT_AXIS = "values in the bin";
constexpr const char* SCORE_AXIS = "normal score";
constexpr const char* VALUE_AXIS = "value";
constexpr const char* LOWER_TAG = "LSL %.6g";
constexpr const char* UPPER_TAG = "USL %.6g";
constexpr const char* STAGE_ACCEPTED = "stage %zu: accept";
constexpr const char* STAGE_NOT_ACCEPTED = "stage %zu: not accepted";
constexpr const char* CHECK_FIGURES = "Shapiro-Wilk W %.4f, p %s";
constexpr const char* CHECK_NORMAL = "no departure from normal at 5 %";
constexpr const char* CHECK_TAIL = "not normal: a long tail faces a limit";
constexpr const char* CHECK_ELSE = "not normal, but no long tail faces a limit";
constexpr const char* CHECK_TOO_FEW = "too few values to check normality";
constexpr const char* CHECK_ALL_EQUAL = "the values are all equal";

// The ticks whose labels lie within the picture's column [left, right].
std::vector<Tick> ticksWithin(std::vector<Tick> ticks, const Axes& axes, double left,
                              double right) {
  std::erase_if(ticks, [&](const Tick& t) {
    const Box box = textBox(axes.xAt(t.position), 0.0, "middle", t.label, 11.0);
    return box.left < left || box.right > right;
  });
  return ticks;
}

std::string limitTag(const char* format, double limit) {
  return formatText(format, limit);
}

// The dots of a dot plot: each value at its x, stacked up from `base` on
// the lowest level free of other dots there; the radius shrinks until the
// highest stack fits below `top`.
void drawDots(Canvas& canvas, const Axes& axes, const std::vector<double>& sorted, double base,
              double top) {
  double radius = DOT_RADIUS;
  std::vector<std::pair<double, double>> dots;
  for (int attempt = 0; attempt < 8; ++attempt) {
    dots.clear();
    std::vector<double> lastX;  // of each level, the latest dot's x
    for (double v : sorted) {
      const double x = axes.xAt(v);
      std::size_t level = 0;
      while (level < lastX.size() && x - lastX[level] < 2.0 * radius - 1e-9) ++level;
      if (level == lastX.size()) lastX.push_back(0.0);
      lastX[level] = x;
      dots.emplace_back(x, base - radius - 2.0 * radius * static_cast<double>(level));
    }
    const double highest = 2.0 * radius * static_cast<double>(lastX.size());
    if (highest <= base - top || radius <= 1.0) break;
    radius = std::max(1.0, radius * (base - top) / highest);
  }
  canvas.svg().open("g", {{"class", "values"}, {"fill", planColour(0)}, {"fill-opacity", "0.75"}});
  for (const auto& [x, y] : dots) {
    canvas.svg().empty("circle", {{"class", "value"}, {"cx", x}, {"cy", y}, {"r", radius}});
  }
  canvas.svg().close();
}

void drawBins(Canvas& canvas, const Axes& axes, const std::vector<core::HistogramBin>& bins) {
  canvas.svg().open("g", {{"class", "bins"},
                          {"fill", planColour(0)},
                          {"fill-opacity", "0.35"},
                          {"stroke", planColour(0)},
                          {"stroke-width", "1"}});
  for (const core::HistogramBin& b : bins) {
    const double left = axes.xAt(b.low);
    canvas.svg().empty("rect", {{"class", "bin"},
                                {"x", left},
                                {"y", axes.y(b.count)},
                                {"width", axes.xAt(b.high) - left},
                                {"height", axes.y(0.0) - axes.y(b.count)}});
  }
  canvas.svg().close();
}

void drawValuesPanel(Canvas& canvas, const LotChartRequest& r, const ValueRange& xRange) {
  const core::LotPicture& picture = r.report.picture;
  const std::vector<core::StageVerdict>& stages = r.report.judgement.stages;
  const bool histogram = !picture.bins.empty();
  const double rowsTop = BOTTOM - 6.0 - STAGE_ROW * static_cast<double>(stages.size());
  const double base = rowsTop - 4.0;
  const double dataTop = TOP + 48.0;  // below the rows of limit tags
  int most = 1;
  for (const core::HistogramBin& b : picture.bins) most = std::max(most, b.count);
  std::vector<Tick> yTicks;
  Axes axes{{0.0, TOP, SPLIT - 16.0, BOTTOM}, xRange.low, xRange.high, false, 0.0, 1.0};
  if (histogram) {
    yTicks = roundTicks(0.0, most, base - dataTop, 6, true);
    const double countTop = std::max<double>(most, yTicks.back().position);
    // Count 0 at the base, the highest tick at the top of the data.
    const double perCount = (base - dataTop) / countTop;
    axes.high = countTop + (dataTop - TOP) / perCount;
    axes.low = -(BOTTOM - base) / perCount;
  }
  axes.box.left = 12.0 + leftRoom(yTicks);
  const std::vector<Tick> xTicks = ticksWithin(
      roundTicks(xRange.low, xRange.high, axes.box.right - axes.box.left, 8), axes, 0.0, SPLIT);
  openLinearPanel(canvas, "lot-values-panel",
                  formatText(VALUES_TITLE, static_cast<int>(picture.sorted.size())), axes, xTicks,
                  yTicks, histogram ? COUNT_AXIS : "",
                  formatText(VALUES_AXIS, r.knownSigma ? "\u03c3" : "s"));
  if (histogram) {
    drawBins(canvas, axes, picture.bins);
  } else {
    drawDots(canvas, axes, picture.sorted, base, dataTop);
  }

  const Box& b = axes.box;
  LabelPlacer placer({b.left + 2.0, b.top + 2.0, b.right - 2.0, b.bottom - 2.0});
  canvas.svg().open("g", {{"class", "limits"}, {"stroke", LIMIT_COLOUR}, {"stroke-width", "1.5"}});
  const auto limitLine = [&](const char* cls, double limit) {
    const double x = axes.xAt(limit);
    canvas.svg().empty("line", {{"class", cls},
                                {"x1", x},
                                {"y1", b.top},
                                {"x2", x},
                                {"y2", b.bottom},
                                {"stroke-dasharray", DASHES}});
  };
  if (r.limits.lower) limitLine("lower-limit", *r.limits.lower);
  if (r.limits.upper) limitLine("upper-limit", *r.limits.upper);
  canvas.svg().close();
  // The tags in up to three rows at the top, each beside its line: the
  // lower limit's to its right first, the upper's to its left.
  const auto limitTagAt = [&](const char* format, double limit, bool rightFirst) {
    const double x = axes.xAt(limit);
    std::vector<Spot> spots;
    for (double row : {TOP + 14.0, TOP + 28.0, TOP + 42.0}) {
      spots.push_back({rightFirst ? x + 4.0 : x - 4.0, row, rightFirst ? "start" : "end"});
      spots.push_back({rightFirst ? x - 4.0 : x + 4.0, row, rightFirst ? "end" : "start"});
    }
    placeTag(canvas, placer, limitTag(format, limit), TAG_FONT, spots, "limit-tag", LIMIT_COLOUR);
  };
  if (r.limits.lower) limitTagAt(LOWER_TAG, *r.limits.lower, true);
  if (r.limits.upper) limitTagAt(UPPER_TAG, *r.limits.upper, false);

  canvas.svg().open("g", {{"class", "stages"}, {"stroke-width", "1.5"}});
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const core::StageVerdict& v = stages[k];
    const char* colour = v.accepted ? ACCEPT_COLOUR : KEY_COLOUR;
    const double baseline = rowsTop + STAGE_ROW * static_cast<double>(k) + 10.0;
    const double y = baseline + 8.5;
    const double low = axes.xAt(v.low);
    const double high = axes.xAt(v.high);
    const double mean = axes.xAt(v.mean);
    canvas.svg().open("g", {{"id", formatText("stage-%zu", k + 1)}, {"stroke", colour}});
    canvas.svg().empty("line",
                       {{"class", "interval"}, {"x1", low}, {"y1", y}, {"x2", high}, {"y2", y}});
    canvas.line("interval-end", low, y - 4.0, low, y + 4.0);
    canvas.line("interval-end", high, y - 4.0, high, y + 4.0);
    canvas.svg().empty("line", {{"class", "mean"},
                                {"x1", mean},
                                {"y1", y - 6.0},
                                {"x2", mean},
                                {"y2", y + 6.0},
                                {"stroke-width", "3"}});
    canvas.svg().close();
    const std::string text = formatText(v.accepted ? STAGE_ACCEPTED : STAGE_NOT_ACCEPTED, k + 1);
    const std::vector<Spot> spots = {{low, baseline, "start"},
                                     {high, baseline, "end"},
                                     {b.left + 4.0, baseline, "start"},
                                     {b.right - 4.0, baseline, "end"}};
    placeTag(canvas, placer, text, STAGE_FONT, spots, "stage-tag", colour);
  }
  canvas.svg().close();
  canvas.svg().close();  // the panel
}

void drawProbabilityPanel(Canvas& canvas, const LotChartRequest& r, const ValueRange& yRange) {
  const core::LotPicture& picture = r.report.picture;
  double zMost = 1.0;
  for (double z : picture.scores) zMost = std::max(zMost, 1.08 * std::fabs(z));
  std::vector<Tick> yTicks = roundTicks(yRange.low, yRange.high, BOTTOM - TOP, 8);
  Axes axes{{0.0, TOP, WIDTH - 16.0, BOTTOM}, -zMost, zMost, false, yRange.low, yRange.high};
  axes.box.left = SPLIT + 12.0 + leftRoom(yTicks);
  const std::vector<Tick> xTicks =
      ticksWithin(roundTicks(-zMost, zMost, axes.box.right - axes.box.left, 8), axes, SPLIT, WIDTH);
  openLinearPanel(canvas, "lot-probability-panel", PROBABILITY_TITLE, axes, xTicks, yTicks,
                  VALUE_AXIS, SCORE_AXIS);
  const Box& b = axes.box;
  LabelPlacer placer({b.left + 2.0, b.top + 2.0, b.right - 2.0, b.bottom - 2.0});

  // The check's figures and verdict, top left, else bottom right, where the
  // points of a normal probability plot seldom are; lower or higher when a
  // limit's line runs there.
  const core::NormalityCheck& check = r.report.normality;
  std::vector<std::pair<std::string, const char*>> lines;
  switch (check.verdict) {
    case core::NormalityVerdict::TooFew:
      lines.emplace_back(CHECK_TOO_FEW, KEY_COLOUR);
      break;
    case core::NormalityVerdict::AllEqual:
      lines.emplace_back(CHECK_ALL_EQUAL, KEY_COLOUR);
      break;
    default: {
      const std::string p = check.test.p < 0.0001 ? "< 0.0001" : formatText("%.4f", check.test.p);
      lines.emplace_back(formatText(CHECK_FIGURES, check.test.w, p.c_str()), KEY_COLOUR);
      if (check.verdict == core::NormalityVerdict::LooksNormal) {
        lines.emplace_back(CHECK_NORMAL, KEY_COLOUR);
      } else if (check.verdict == core::NormalityVerdict::TailAtLimit) {
        lines.emplace_back(CHECK_TAIL, LIMIT_COLOUR);
      } else {
        lines.emplace_back(CHECK_ELSE, KEY_COLOUR);
      }
    }
  }
  // The lines stay together, clear of the limits' lines too.
  std::vector<Box> limitLines;
  for (const std::optional<double>& limit : {r.limits.lower, r.limits.upper}) {
    if (limit) limitLines.push_back({b.left, axes.y(*limit) - 1.0, b.right, axes.y(*limit) + 1.0});
  }
  const double block = 15.0 * static_cast<double>(lines.size() - 1);
  std::vector<Spot> corners;
  for (int shift = 0; shift < 4; ++shift) {
    corners.push_back({b.left + 6.0, b.top + 16.0 + 15.0 * shift, "start"});
    corners.push_back({b.right - 6.0, b.bottom - 8.0 - block - 15.0 * shift, "end"});
  }
  corners.push_back({b.right - 6.0, b.top + 16.0, "end"});
  corners.push_back({b.left + 6.0, b.bottom - 8.0 - block, "start"});
  for (const Spot& corner : corners) {
    LabelPlacer trial = placer;
    for (const Box& line : limitLines) trial.reserve(line);
    bool fits = true;
    for (std::size_t i = 0; i < lines.size() && fits; ++i) {
      const Spot spot{corner.x, corner.y + 15.0 * static_cast<double>(i), corner.anchor};
      fits = trial.place(lines[i].first, TAG_FONT, std::span(&spot, 1)).has_value();
    }
    if (!fits) continue;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Spot spot{corner.x, corner.y + 15.0 * static_cast<double>(i), corner.anchor};
      placeTag(canvas, placer, lines[i].first, TAG_FONT, {spot}, "check", lines[i].second);
    }
    break;
  }

  canvas.svg().open("g", {{"class", "limits"}, {"stroke", LIMIT_COLOUR}, {"stroke-width", "1.5"}});
  const auto limitLine = [&](const char* cls, double limit) {
    const double y = axes.y(limit);
    canvas.svg().empty("line", {{"class", cls},
                                {"x1", b.left},
                                {"y1", y},
                                {"x2", b.right},
                                {"y2", y},
                                {"stroke-dasharray", DASHES}});
  };
  if (r.limits.lower) limitLine("lower-limit", *r.limits.lower);
  if (r.limits.upper) limitLine("upper-limit", *r.limits.upper);
  canvas.svg().close();
  const auto limitTagAt = [&](const char* format, double limit) {
    const double y = axes.y(limit);
    const std::vector<Spot> spots = {{b.right - 4.0, y - 4.0, "end"},
                                     {b.right - 4.0, y + 12.0, "end"},
                                     {b.left + 4.0, y - 4.0, "start"},
                                     {b.left + 4.0, y + 12.0, "start"},
                                     {0.5 * (b.left + b.right), y - 4.0, "middle"},
                                     {0.5 * (b.left + b.right), y + 12.0, "middle"}};
    placeTag(canvas, placer, limitTag(format, limit), TAG_FONT, spots, "limit-tag", LIMIT_COLOUR);
  };
  if (r.limits.upper) limitTagAt(UPPER_TAG, *r.limits.upper);
  if (r.limits.lower) limitTagAt(LOWER_TAG, *r.limits.lower);

  // The normal of the last stage's mean and standard deviation: value =
  // mean + spread * z, cut to the panel.
  const std::vector<core::StageVerdict>& stages = r.report.judgement.stages;
  if (!stages.empty()) {
    const double mean = stages.back().mean;
    const double spread = stages.back().spread;
    double z1 = -zMost;
    double z2 = zMost;
    if (spread > 0.0) {
      z1 = std::max(z1, (yRange.low - mean) / spread);
      z2 = std::min(z2, (yRange.high - mean) / spread);
    }
    if (z1 < z2) {
      canvas.svg().empty("line", {{"class", "normal-line"},
                                  {"x1", axes.xAt(z1)},
                                  {"y1", axes.y(mean + spread * z1)},
                                  {"x2", axes.xAt(z2)},
                                  {"y2", axes.y(mean + spread * z2)},
                                  {"stroke", KEY_COLOUR},
                                  {"stroke-width", "1.5"}});
    }
  }
  canvas.svg().open("g", {{"class", "scores"}, {"fill", planColour(0)}, {"fill-opacity", "0.75"}});
  for (std::size_t i = 0; i < picture.sorted.size(); ++i) {
    canvas.svg().empty("circle", {{"class", "score"},
                                  {"cx", axes.xAt(picture.scores[i])},
                                  {"cy", axes.y(picture.sorted[i])},
                                  {"r", 3.0}});
  }
  canvas.svg().close();
  canvas.svg().close();  // the panel
}

}  // namespace

LotChart drawLotChart(const LotChartRequest& r) {
  LotChart chart;
  const core::LotPicture& picture = r.report.picture;
  if (r.report.error.failed()) {
    chart.error = {"report", r.report.error.message};
    return chart;
  }
  if (picture.sorted.empty() || picture.scores.size() != picture.sorted.size()) {
    chart.error = {"report", "the report holds no values to draw"};
    return chart;
  }
  try {
    std::vector<double> across = {picture.sorted.front(), picture.sorted.back()};
    std::vector<double> up = across;
    for (const std::optional<double>& limit : {r.limits.lower, r.limits.upper}) {
      if (limit) {
        across.push_back(*limit);
        up.push_back(*limit);
      }
    }
    for (const core::StageVerdict& v : r.report.judgement.stages) {
      across.push_back(v.low);
      across.push_back(v.high);
    }
    for (const core::HistogramBin& b : picture.bins) {
      across.push_back(b.low);
      across.push_back(b.high);
    }
    const ValueRange xRange = paddedRange(across);
    const ValueRange yRange = paddedRange(up);
    if (!drawable(xRange) || !drawable(yRange)) {
      chart.error = {"report", "the values and limits span too wide a range to draw"};
      return chart;
    }
    const std::string title = r.name.empty() ? "The lot judged" : "The lot judged: " + r.name;
    Canvas canvas(WIDTH, HEIGHT, title,
                  "The values judged against the limits, each stage's mean and interval "
                  "mean -/+ K times the standard deviation, and a normal probability plot");
    drawValuesPanel(canvas, r, xRange);
    drawProbabilityPanel(canvas, r, yRange);
    chart.svg = canvas.finish();
  } catch (const std::bad_alloc&) {
    chart.svg.clear();
    chart.error = {"", "out of memory"};
  }
  return chart;
}

}  // namespace yieldsim::chart
