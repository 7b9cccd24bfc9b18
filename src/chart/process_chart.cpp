/*
 * Turns a table of acceptance probabilities, simulated under a given process, into one SVG
 * document with a panel for each test found in the table. The rows are first grouped by test and
 * sorted by rate, then the legend's lines are composed, because their text can widen the picture
 * and the canvas takes its size when it is built. Each panel is then drawn from its group, back to
 * front: band, exact normal curve, simulated curve, rate marks. The legend comes last, below the
 * panels. The groups hold pointers into the request's table, so the table must stay unchanged
 * while the drawing runs.
 */
#include "chart/process_chart.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "chart/label_layout.h"
#include "common/format.h"
#include "core/plan_text.h"

namespace yieldsim::chart {
namespace {

using exact::LimitTest;

constexpr double COLUMN = 500.0;  // the width each test's panel takes
constexpr double MIN_WIDTH = 640.0;
constexpr double TOP = 56.0;
constexpr double PANEL_HEIGHT = 300.0;
// With the room on the right this leaves a frame 500 - 62 - 30 = 408 wide in each column.
constexpr double LEFT_ROOM = 62.0;
constexpr double RIGHT_ROOM = 30.0;
constexpr double LEGEND_GAP = 56.0;
constexpr double LEGEND_ROW = 17.0;
constexpr double LEGEND_LEFT = 16.0;  // where a line's sample starts
constexpr double LEGEND_TEXT = 48.0;  // and its text
constexpr const char* PROCESS_COLOUR = "#0072b2";
constexpr const char* NORMAL_COLOUR = "#555555";

// The texts of the picture.
constexpr const char* TITLE = "The plan %s under a %s process";
constexpr const char* VARIANCE_TITLE = "Variance test (V)";
constexpr const char* CENTERING_TITLE = "Centering test (C)";
constexpr const char* RATE_AXIS = "nonconforming rate p of the process";
constexpr const char* PA_AXIS = "probability of acceptance Pa";
constexpr const char* NORMAL_KEY = "normal process, exact";
constexpr const char* NO_NORMAL_KEY = "normal process, exact (not computed for every rate)";
constexpr const char* PROCESS_KEY =
    "%s process, simulated (%ld replications, seed %llu), "
    "its 95 %% band";
constexpr const char* GAUGE_KEY =
    "each observation with a gauge's error of deviation %g and bias %g process sigmas";
// The last %s takes RISK_NORMAL filled in, or an empty text when the risk has no normal figure.
constexpr const char* RISK_KEY = "%s: %s risk at the %s %s: %.4f (%.4f .. %.4f)%s";
constexpr const char* RISK_NORMAL = ", %.4f normal";

// Four significant digits without trailing zeros: 0.01 gives "1 %", 0.0125 gives "1.25 %".
std::string percent(double p) {
  return formatText("%.4g %%", 100.0 * p);
}

struct Column {
  LimitTest test;
  std::vector<const core::ProcessOcRow*> rows;  // ascending in p
};

// Tick positions are in the axis's own units: powers of ten as exponents on a log axis, plain
// rates on a linear one.
PanelTicks ticksOf(const Axes& axes, bool logarithmic) {
  PanelTicks t;
  if (logarithmic) {
    // The 1e-9 keeps the tick of an end that log10 left a hair off a whole number. With an axis
    // from -3 to log10(0.35) = -0.456 the decades are -3, -2 and -1, and the last one gets minor
    // ticks at 0.2 and 0.3 only, as 0.4 lies past the end.
    for (int d = static_cast<int>(std::ceil(axes.xLow - 1e-9));
         d <= static_cast<int>(std::floor(axes.xHigh + 1e-9)); ++d) {
      t.x.push_back({static_cast<double>(d), decadeLabel(d)});
      for (int m = 2; m <= 9 && d + std::log10(m) < axes.xHigh; ++m) {
        t.xMinor.push_back(d + std::log10(static_cast<double>(m)));
      }
    }
  } else {
    // Round steps are sought in percent, as the labels show them, and the positions scaled back:
    // the tick at 5 percent stands at 0.05.
    for (const Tick& tick :
         roundTicks(100.0 * axes.xLow, 100.0 * axes.xHigh, axes.box.right - axes.box.left, 8)) {
      t.x.push_back({tick.position / 100.0, tick.label + " %"});
    }
  }
  for (int i = 0; i <= 5; ++i) t.y.push_back({0.2 * i, formatText("%.1f", 0.2 * i)});
  return t;
}

// Passes the rate itself to axes.x on both scales, unlike the ticks, which are given as exponents
// on a log axis. The figure is a plain function pointer, so the lambdas given here cannot capture.
std::vector<std::pair<double, double>> curve(const Axes& axes,
                                             const std::vector<const core::ProcessOcRow*>& rows,
                                             double (*figure)(const core::ProcessOcRow&)) {
  std::vector<std::pair<double, double>> points;
  for (const core::ProcessOcRow* r : rows) points.emplace_back(axes.x(r->p), axes.y(figure(*r)));
  return points;
}

// Needs at least one row, in ascending order of p: the first and last give the ends of the axis,
// and the lines join the points in the order of the rows.
void drawColumn(Canvas& canvas, const core::ProcessOcTable& t, const Column& c, double left,
                bool logarithmic) {
  SvgWriter& svg = canvas.svg();
  const double lowest = c.rows.front()->p;
  const double highest = c.rows.back()->p;
  // A log axis starts at the whole decade at or below the lowest rate (0.002 gives -3) and needs
  // that rate above 0. The 1e-9 stops a rate such as 0.001 from dropping a whole decade through
  // rounding.
  Axes axes{{left + LEFT_ROOM, TOP, left + COLUMN - RIGHT_ROOM, TOP + PANEL_HEIGHT},
            logarithmic ? std::floor(std::log10(lowest) + 1e-9) : 0.0,
            logarithmic ? std::log10(highest) : highest,
            logarithmic,
            0.0,
            1.0};
  // A span of at least one decade always holds a power of ten to label, and is not zero when the
  // table has a single rate. Rates from 0.02 to 0.05 give -2.301 to -1.301, with the tick at -2.
  if (logarithmic && axes.xHigh - axes.xLow < 1.0) axes.xLow = axes.xHigh - 1.0;
  const std::string name = c.test == LimitTest::Variance ? "variance" : "centering";
  canvas.openPanel(name + "-process-panel",
                   c.test == LimitTest::Variance ? VARIANCE_TITLE : CENTERING_TITLE, axes,
                   ticksOf(axes, logarithmic), PA_AXIS, RATE_AXIS);
  // The band first, under both curves.
  std::vector<std::pair<double, double>> band =
      curve(axes, c.rows, [](const core::ProcessOcRow& r) { return r.paHigh; });
  const auto lows = curve(axes, c.rows, [](const core::ProcessOcRow& r) { return r.paLow; });
  // The lower limits run backwards so that the outline goes round the band: three rates give high
  // 1, 2, 3, then low 3, 2, 1. In forward order the outline would cross itself.
  band.insert(band.end(), lows.rbegin(), lows.rend());
  svg.empty("polygon", {{"id", name + "-process-band"},
                        {"points", svgPoints(band)},
                        {"fill", PROCESS_COLOUR},
                        {"fill-opacity", "0.18"},
                        {"stroke", "none"}});
  // Rates without an exact figure are left out, so the dashed line runs straight between their
  // neighbours; with none at all there is no line.
  std::vector<const core::ProcessOcRow*> exact;
  for (const core::ProcessOcRow* r : c.rows) {
    if (r->normalPa) exact.push_back(r);
  }
  if (!exact.empty()) {
    svg.empty(
        "polyline",
        {{"id", name + "-normal-curve"},
         {"points",
          svgPoints(curve(axes, exact, [](const core::ProcessOcRow& r) { return *r.normalPa; }))},
         {"fill", "none"},
         {"stroke", NORMAL_COLOUR},
         {"stroke-width", "1.5"},
         {"stroke-dasharray", DASHES}});
  }
  svg.empty(
      "polyline",
      {{"id", name + "-process-curve"},
       {"points", svgPoints(curve(axes, c.rows, [](const core::ProcessOcRow& r) { return r.pa; }))},
       {"fill", "none"},
       {"stroke", PROCESS_COLOUR},
       {"stroke-width", "2"}});
  // A level that is absent or off the axis gets no mark; one exactly at an end does. The limits
  // are compared as rates, so the log axis's exponent is raised first: -3 becomes 0.001.
  const auto mark = [&](const std::optional<double>& level, const char* cls, const char* tag,
                        bool low) {
    if (!level || *level < (logarithmic ? std::pow(10.0, axes.xLow) : 0.0) || *level > highest) {
      return;
    }
    canvas.openRateMark(axes, *level, cls, tag, low);
    // Closes the group that openRateMark left open; otherwise what follows would be nested in the
    // mark.
    svg.close();
  };
  mark(t.aql, "aql", "AQL", true);
  mark(t.rql, "rql", "RQL", false);
  svg.close();  // the panel
}

}  // namespace

ProcessChart drawProcessChart(const ProcessChartRequest& request) {
  ProcessChart chart;
  const core::ProcessOcTable& t = request.table;
  if (t.rows.empty()) {
    chart.error = {"table", "the table has no rows to draw"};
    return chart;
  }
  try {
    std::vector<Column> columns;
    for (const core::ProcessOcRow& r : t.rows) {
      auto it = std::find_if(columns.begin(), columns.end(),
                             [&](const Column& c) { return c.test == r.test; });
      if (it == columns.end()) {
        // The panels stand in the order in which their tests first appear in the table. Adding a
        // column may move the others, so the iterator is taken afresh.
        columns.push_back({r.test, {}});
        it = columns.end() - 1;
      }
      it->rows.push_back(&r);
    }
    for (Column& c : columns) {
      std::sort(
          c.rows.begin(), c.rows.end(),
          [](const core::ProcessOcRow* a, const core::ProcessOcRow* b) { return a->p < b->p; });
    }
    // The legend's lines: the curves, the gauge, the risks.
    struct Line {
      std::string text;
      const char* sample;  // the colour of its curve's sample, or none
      bool dashed;
    };
    std::vector<Line> lines;
    // One rate without an exact figure, in whichever test, changes the wording for the whole
    // picture, since the panels share one legend.
    const bool uneven = std::any_of(t.rows.begin(), t.rows.end(),
                                    [](const core::ProcessOcRow& r) { return !r.normalPa; });
    lines.push_back({uneven ? NO_NORMAL_KEY : NORMAL_KEY, NORMAL_COLOUR, true});
    lines.push_back({formatText(PROCESS_KEY, core::processName(t.process).c_str(), t.replications,
                                static_cast<unsigned long long>(t.seed)),
                     PROCESS_COLOUR, false});
    if (t.gauge.deviation != 0.0 || t.gauge.bias != 0.0) {
      lines.push_back({formatText(GAUGE_KEY, t.gauge.deviation, t.gauge.bias), nullptr, false});
    }
    // A line reads, for example, "C: producer's risk at the AQL 1 %: 0.0480 (0.0440 .. 0.0520),
    // 0.0500 normal".
    for (const core::ProcessRisk& r : t.risks) {
      const std::string normal = r.normalRisk ? formatText(RISK_NORMAL, *r.normalRisk) : "";
      lines.push_back(
          {formatText(RISK_KEY, core::testLetter(r.test), r.producers ? "producer's" : "consumer's",
                      r.producers ? "AQL" : "RQL", percent(r.p).c_str(), r.risk, r.low, r.high,
                      normal.c_str()),
           nullptr, false});
    }
    // As wide as the panels, or the widest line of the legend.
    double width = std::max(MIN_WIDTH, COLUMN * static_cast<double>(columns.size()) + 20.0);
    for (const Line& line : lines) {
      width = std::max(width, LEGEND_TEXT + textWidth(line.text, 11.0) + LEGEND_LEFT);
    }
    width = std::ceil(width);
    // Centres the panels: one in a width of 640 starts at 70.
    const double offset = 0.5 * (width - COLUMN * static_cast<double>(columns.size()));
    const double legendTop = TOP + PANEL_HEIGHT + LEGEND_GAP;
    const double height = legendTop + LEGEND_ROW * static_cast<double>(lines.size()) + 10.0;

    Canvas canvas(width, height,
                  formatText(TITLE, core::planAsOptions(t.plan).c_str(),
                             core::processName(t.process).c_str()),
                  "Pa against the process's nonconforming rate: the exact curve under a normal "
                  "process and the simulated one under the process with its 95 % band");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      drawColumn(canvas, t, columns[i], offset + COLUMN * static_cast<double>(i),
                 request.logarithmic);
    }
    SvgWriter& svg = canvas.svg();
    svg.open("g", {{"id", "legend"}, {"font-size", "11"}, {"fill", "#222222"}});
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The baseline of the text; the sample is drawn 4 above it, beside the letters and not under
      // them.
      const double y = legendTop + LEGEND_ROW * static_cast<double>(i);
      const double x = LEGEND_LEFT;
      if (lines[i].sample) {
        SvgAttributes style = {{"class", "legend-line"}, {"x1", x},
                               {"y1", y - 4.0},          {"x2", x + 24.0},
                               {"y2", y - 4.0},          {"stroke", lines[i].sample},
                               {"stroke-width", "2"}};
        if (lines[i].dashed) style.emplace_back("stroke-dasharray", DASHES);
        svg.empty("line", style);
      }
      canvas.label(LEGEND_TEXT, y, "start", lines[i].text);
    }
    svg.close();
    chart.svg = canvas.finish();
  } catch (const std::bad_alloc&) {
    // Replaces the whole result, so no picture goes with the error; the field is empty because no
    // part of the request is at fault. Other exceptions pass to the caller.
    chart = ProcessChart{{"", "out of memory"}, ""};
  }
  return chart;
}

}  // namespace yieldsim::chart
