#include "chart/label_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/format.h"

namespace yieldsim::chart {
namespace {

constexpr double ASCENT = 0.8;
constexpr double DESCENT = 0.25;
constexpr double TICK_FONT = 11.0;
// The gap between a tick label's end and its tick, and between the widest
// label and the figure title.
constexpr double TICK_GAP = 9.0;
constexpr double TITLE_GAP = 6.0;

double widestLabel(const std::vector<Tick>& ticks) {
  double widest = 0.0;
  for (const Tick& t : ticks) widest = std::max(widest, textWidth(t.label, TICK_FONT));
  return widest;
}

}  // namespace

Box textBox(double x, double y, const char* anchor, std::string_view content, double fontSize) {
  const double width = textWidth(content, fontSize);
  double left = x;
  if (std::strcmp(anchor, "middle") == 0) left = x - width / 2.0;
  if (std::strcmp(anchor, "end") == 0) left = x - width;
  return {left, y - ASCENT * fontSize, left + width, y + DESCENT * fontSize};
}

bool overlap(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

std::optional<Spot> LabelPlacer::place(std::string_view content, double fontSize,
                                       std::span<const Spot> spots) {
  for (const Spot& spot : spots) {
    const Box box = textBox(spot.x, spot.y, spot.anchor, content, fontSize);
    if (!inside(box, area_)) continue;
    const Box padded{box.left - gap_, box.top - gap_, box.right + gap_, box.bottom + gap_};
    if (std::none_of(placed_.begin(), placed_.end(),
                     [&](const Box& other) { return overlap(padded, other); })) {
      placed_.push_back(box);
      return spot;
    }
  }
  return std::nullopt;
}

std::vector<Tick> roundTicks(double low, double high, double pixels, int most, bool whole) {
  // Halves, so that the span of values far apart stays finite.
  const double halfSpan = high / 2.0 - low / 2.0;
  std::vector<Tick> ticks;
  for (int wanted = std::max(most, 2); wanted >= 2; --wanted) {
    const double raw = halfSpan / wanted * 2.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10.0 * power;
    for (double m : {1.0, 2.0, 5.0}) {
      if (m * power >= raw * (1.0 - 1e-9)) {
        step = m * power;
        break;
      }
    }
    if (whole) step = std::max(step, 1.0);
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    ticks.clear();
    for (double k = first; k <= last; ++k) {
      const double position = k * step + 0.0;  // + 0.0: no tick "-0"
      ticks.push_back({position, formatText("%.*f", decimals, position)});
    }
    const double spacing = step / (halfSpan * 2.0) * pixels;
    if (spacing >= widestLabel(ticks) + 10.0) break;
  }
  return ticks;
}

double leftRoom(const std::vector<Tick>& yTicks) {
  return TICK_GAP + widestLabel(yTicks) + TITLE_GAP + (ASCENT + DESCENT) * TICK_FONT + 4.0;
}

void openLinearPanel(Canvas& canvas, const std::string& id, const std::string& title,
                     const Axes& axes, const std::vector<Tick>& xTicks,
                     const std::vector<Tick>& yTicks, const std::string& yTitle,
                     const std::string& xTitle) {
  SvgWriter& svg = canvas.svg();
  const Box& b = axes.box;
  svg.open("g", {{"id", id}});
  canvas.label(0.5 * (b.left + b.right), b.top - 9.0, "middle", title,
               {{"font-size", "13"}, {"font-weight", "bold"}});
  svg.open("g", {{"stroke", "#e3e3e3"}, {"stroke-width", "1"}});
  for (const Tick& t : xTicks) {
    canvas.line("grid", axes.xAt(t.position), b.top, axes.xAt(t.position), b.bottom);
  }
  for (const Tick& t : yTicks)
    canvas.line("grid", b.left, axes.y(t.position), b.right, axes.y(t.position));
  svg.close();
  svg.open("g", {{"stroke", "#444444"}, {"stroke-width", "1"}});
  for (const Tick& t : xTicks) {
    canvas.line("xtick", axes.xAt(t.position), b.bottom, axes.xAt(t.position), b.bottom + 6.0);
  }
  for (const Tick& t : yTicks) {
    canvas.line("ytick", b.left - 6.0, axes.y(t.position), b.left, axes.y(t.position));
  }
  svg.close();
  svg.empty("rect", {{"class", "frame"},
                     {"x", b.left},
                     {"y", b.top},
                     {"width", b.right - b.left},
                     {"height", b.bottom - b.top},
                     {"fill", "none"},
                     {"stroke", "#444444"},
                     {"stroke-width", "1"}});
  svg.open("g", {{"font-size", "11"}, {"fill", "#222222"}});
  for (const Tick& t : xTicks) {
    canvas.label(axes.xAt(t.position), b.bottom + 19.0, "middle", t.label);
  }
  for (const Tick& t : yTicks) {
    canvas.label(b.left - TICK_GAP, axes.y(t.position) + 4.0, "end", t.label);
  }
  if (!xTitle.empty()) canvas.label(0.5 * (b.left + b.right), b.bottom + 35.0, "middle", xTitle);
  if (!yTitle.empty()) {
    // Turned a quarter left, the title's glyphs stand left of its baseline.
    const double x = b.left - TICK_GAP - widestLabel(yTicks) - TITLE_GAP - DESCENT * TICK_FONT;
    svg.text("text",
             {{"transform", "translate(" + svgNumber(x) + "," +
                                svgNumber(0.5 * (b.top + b.bottom)) + ") rotate(-90)"},
              {"text-anchor", "middle"}},
             yTitle);
  }
  svg.close();
}

ValueRange paddedRange(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double pad = *high > *low  ? 0.06 * (*high - *low)
                     : *low != 0.0 ? 0.05 * std::fabs(*low)
                                   : 1.0;
  return {*low - pad, *high + pad};
}

bool drawable(const ValueRange& r) {
  return std::isfinite(r.low) && std::isfinite(r.high) && std::isfinite(r.high - r.low) &&
         r.high > r.low;
}

void placeTag(Canvas& canvas, LabelPlacer& placer, const std::string& text, double fontSize,
              const std::vector<Spot>& spots, const char* cls, const char* colour) {
  if (const std::optional<Spot> spot = placer.place(text, fontSize, spots)) {
    canvas.label(spot->x, spot->y, spot->anchor, text,
                 {{"class", cls}, {"font-size", svgNumber(fontSize)}, {"fill", colour}});
  }
}

}  // namespace yieldsim::chart
