#include "plot/oc_chart.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "common/format.h"
#include "plot/exact_curve.h"
#include "plot/pass_plan.h"
#include "plot/svg_writer.h"
#include "plot/wilson_interval.h"
#include "sim/reference_table.h"

namespace yieldsim::plot {
namespace {

using exact::LimitTest;

constexpr double WIDTH = 800.0;

// The rate axis: the decades 1e-6 .. 1e-1 with a quarter decade to spare on
// each side, so that no point of the first or last reference row sits on the
// frame.
constexpr double LOG_P_LOW = -6.25;
constexpr double LOG_P_HIGH = -0.75;
constexpr int FIRST_DECADE = -6;
constexpr int LAST_DECADE = -1;

// Segments of each drawn curve: a fortieth of a decade each, so that the
// polyline reads as the smooth curve it follows.
constexpr int CURVE_SEGMENTS = 220;

// The picture draws, the table reports: a coarse evaluation, within 1e-4 of
// the full one for the sample's plans (a fiftieth of a pixel here) and within
// 1e-3 for any, is several times faster.
constexpr exact::OcPrecision CURVE_PRECISION = exact::OcPrecision::Coarse;

// The vertical layout, top to bottom.
constexpr double PANEL_TOP = 72.0;
constexpr double ACCEPTANCE_HEIGHT_ALONE = 300.0;  // without a row of stage panels
constexpr double ACCEPTANCE_HEIGHT = 200.0;        // above one
constexpr double STAGES_GAP = 56.0;                // room for the decade labels and a title
constexpr double STAGES_HEIGHT = 80.0;
constexpr double LEGEND_GAP = 55.0;  // from a panel's frame to the first legend line
constexpr double LEGEND_ROW = 17.0;
constexpr double BOTTOM_MARGIN = 10.0;

// Colours told apart also by readers with a colour vision deficiency, then
// three more; passes beyond the tenth take them again in order.
constexpr const char* COLOURS[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00",
                                   "#56b4e9", "#000000", "#8c564b", "#7f7f7f", "#808000"};
constexpr std::size_t COLOUR_COUNT = sizeof COLOURS / sizeof COLOURS[0];
constexpr const char* KEY_COLOUR = "#555555";
constexpr const char* DASHES = "6,4";

namespace text {
constexpr const char* HEADING = "Operating characteristic: %s";
// The report prints K with two decimals: a pass simulated with K 1.9549 is
// drawn against the curve of 1.95, which the subtitle owns to.
constexpr const char* SUBTITLE =
    "dots: simulated; dashed: exact, each pass's whole plan with K as the report prints it. "
    "Bars: 95 % Wilson intervals.";
constexpr const char* LEGEND_KEY = "dots: simulated; dashed: exact";
constexpr const char* RATE_AXIS = "true nonconformance rate p";
constexpr const char* ACCEPTANCE_AXIS = "acceptance probability";
constexpr const char* STAGES_AXIS = "stages";
constexpr const char* YIELD_TIP =
    "Pass %d, p = %9.7lf: %s %6.2lf %% (95 %% interval %.2lf to %.2lf %%)";
constexpr const char* STAGES_TIP = "Pass %d, p = %9.7lf: %4.2lf stages";
}  // namespace text

// All that tells the two tests' panels apart; everything else they share.
struct TestPanels {
  LimitTest test;
  const char* name;         // the start of every id in its panels
  const char* title;        // of its acceptance panel
  const char* stagesTitle;  // of its stage panel
  const char* yieldName;    // the report's name of its figure
  double left;              // where its column starts
};
constexpr TestPanels TEST_PANELS[] = {
    {LimitTest::Variance, "variance", "Variance test (limits \u00b1ZV)",
     "Average stages, variance test", "V-Yield", 70.0},
    {LimitTest::Centering, "centering", "Centering test (upper limit ZC)",
     "Average stages, centering test", "C-Yield", 470.0},
};
constexpr double PANEL_WIDTH = 308.0;

struct Box {
  double left, top, right, bottom;
};

// Maps a rate and a value to the picture: log10 p across, `low`..`high` up.
struct Axes {
  Box box;
  double low;
  double high;

  double xLog(double log10P) const {
    return box.left + (log10P - LOG_P_LOW) / (LOG_P_HIGH - LOG_P_LOW) * (box.right - box.left);
  }
  double x(double p) const { return xLog(std::log10(p)); }
  double y(double value) const {
    return box.bottom - (value - low) / (high - low) * (box.bottom - box.top);
  }
};

struct Tick {
  double value;
  std::string label;
};

// Superscript digits and minus sign, so that 10^-3 reads as a power in plain
// text.
std::string decadeLabel(int exponent) {
  static constexpr const char* DIGITS[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                           "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string label = "10";
  if (exponent < 0) label += "\u207b";
  label += DIGITS[std::abs(exponent) % 10];
  return label;
}

const char* colour(std::size_t pass) {
  return COLOURS[pass % COLOUR_COUNT];
}

class Chart {
 public:
  Chart(const std::vector<PassRecord>& passes, std::vector<ExactCurve> curves)
      : passes_(passes), curves_(std::move(curves)) {
    for (const PassRecord& pass : passes) maxStages_ = std::max(maxStages_, stagesInPlan(pass));
  }

  std::string draw(const std::string& caption) {
    const bool stageRow = maxStages_ > 1;
    const double acceptanceBottom =
        PANEL_TOP + (stageRow ? ACCEPTANCE_HEIGHT : ACCEPTANCE_HEIGHT_ALONE);
    const double stagesTop = acceptanceBottom + STAGES_GAP;
    const double stagesBottom = stagesTop + STAGES_HEIGHT;
    const double legendTop = (stageRow ? stagesBottom : acceptanceBottom) + LEGEND_GAP;
    // The key line and one line per pass below it: the picture ends where
    // they do.
    const double height =
        legendTop + LEGEND_ROW * static_cast<double>(passes_.size()) + BOTTOM_MARGIN;

    svg_.open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                      {"version", "1.1"},
                      {"width", WIDTH},
                      {"height", height},
                      {"viewBox", "0 0 " + svgNumber(WIDTH) + " " + svgNumber(height)},
                      {"font-family", "sans-serif"}});
    const std::string heading = formatText(text::HEADING, caption.c_str());
    svg_.text("title", {}, heading);
    svg_.text("desc", {}, text::SUBTITLE);
    svg_.empty("rect",
               {{"x", 0.0}, {"y", 0.0}, {"width", WIDTH}, {"height", height}, {"fill", "#ffffff"}});
    label(WIDTH / 2.0, 22.0, "middle", heading, {{"font-size", "15"}, {"font-weight", "bold"}});
    label(WIDTH / 2.0, 40.0, "middle", text::SUBTITLE, {{"font-size", "11"}, {"fill", "#555555"}});

    const std::vector<Tick> percentTicks = {{0.0, "0 %"},   {20.0, "20 %"}, {40.0, "40 %"},
                                            {60.0, "60 %"}, {80.0, "80 %"}, {100.0, "100 %"}};
    std::vector<Tick> stageTicks;
    const double step = maxStages_ == 2 ? 0.5 : 1.0;
    for (double v = 1.0; v <= maxStages_ + 1e-9; v += step) {
      stageTicks.push_back({v, formatText(v == std::floor(v) ? "%.0f" : "%.1f", v)});
    }
    for (const TestPanels& panels : TEST_PANELS) {
      const double right = panels.left + PANEL_WIDTH;
      acceptancePanel(panels, {{panels.left, PANEL_TOP, right, acceptanceBottom}, 0.0, 100.0},
                      percentTicks, !stageRow);
      if (stageRow) {
        stagesPanel(
            panels,
            {{panels.left, stagesTop, right, stagesBottom}, 1.0, static_cast<double>(maxStages_)},
            stageTicks);
      }
    }
    legend(legendTop);
    return svg_.finish();
  }

 private:
  void label(double x, double y, const char* anchor, const std::string& content,
             const SvgAttributes& style = {}) {
    // The position first, then the caller's style.
    SvgAttributes attributes = {{"x", x}, {"y", y}, {"text-anchor", anchor}};
    attributes.insert(attributes.end(), style.begin(), style.end());
    svg_.text("text", attributes, content);
  }

  void line(const char* cls, double x1, double y1, double x2, double y2) {
    svg_.empty("line", {{"class", cls}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}});
  }

  // A dashed polyline of `value` (in the axes' units) over the whole rate axis.
  void dashedCurve(const Axes& axes, const std::function<double(double)>& value) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i <= CURVE_SEGMENTS; ++i) {
      const double logP = LOG_P_LOW + (LOG_P_HIGH - LOG_P_LOW) * i / CURVE_SEGMENTS;
      points.emplace_back(axes.xLog(logP), axes.y(value(logP)));
    }
    svg_.empty("polyline", {{"class", "exact"},
                            {"fill", "none"},
                            {"stroke-dasharray", DASHES},
                            {"points", svgPoints(points)}});
  }

  // The frame, grid, ticks and titles of one panel; leaves its group open for
  // the passes.
  void openPanel(const std::string& id, const char* title, const Axes& axes,
                 const std::vector<Tick>& yTicks, const char* yTitle, bool rateTitle) {
    const Box& b = axes.box;
    svg_.open("g", {{"id", id}});
    label(0.5 * (b.left + b.right), b.top - 9.0, "middle", title,
          {{"font-size", "13"}, {"font-weight", "bold"}});
    svg_.open("g", {{"stroke", "#e3e3e3"}, {"stroke-width", "1"}});
    for (int d = FIRST_DECADE; d <= LAST_DECADE; ++d)
      line("grid", axes.xLog(d), b.top, axes.xLog(d), b.bottom);
    for (const Tick& t : yTicks) line("grid", b.left, axes.y(t.value), b.right, axes.y(t.value));
    svg_.close();
    svg_.open("g", {{"stroke", "#444444"}, {"stroke-width", "1"}});
    for (int d = FIRST_DECADE - 1; d <= LAST_DECADE; ++d) {
      for (int m = 2; m <= 9; ++m) {
        const double p = m * std::pow(10.0, d);
        const double logP = std::log10(p);
        if (logP <= LOG_P_LOW || logP >= LOG_P_HIGH) continue;
        line("minor-xtick", axes.x(p), b.bottom, axes.x(p), b.bottom + 3.0);
      }
    }
    for (int d = FIRST_DECADE; d <= LAST_DECADE; ++d) {
      line("xtick", axes.xLog(d), b.bottom, axes.xLog(d), b.bottom + 6.0);
    }
    for (const Tick& t : yTicks)
      line("ytick", b.left - 6.0, axes.y(t.value), b.left, axes.y(t.value));
    svg_.close();
    svg_.empty("rect", {{"class", "frame"},
                        {"x", b.left},
                        {"y", b.top},
                        {"width", b.right - b.left},
                        {"height", b.bottom - b.top},
                        {"fill", "none"},
                        {"stroke", "#444444"},
                        {"stroke-width", "1"}});
    svg_.open("g", {{"font-size", "11"}, {"fill", "#222222"}});
    for (int d = FIRST_DECADE; d <= LAST_DECADE; ++d) {
      label(axes.xLog(d), b.bottom + 19.0, "middle", decadeLabel(d));
    }
    for (const Tick& t : yTicks) label(b.left - 9.0, axes.y(t.value) + 4.0, "end", t.label);
    if (rateTitle) label(0.5 * (b.left + b.right), b.bottom + 35.0, "middle", text::RATE_AXIS);
    svg_.text("text",
              {{"transform", "translate(" + svgNumber(b.left - 46.0) + "," +
                                 svgNumber(0.5 * (b.top + b.bottom)) + ") rotate(-90)"},
               {"text-anchor", "middle"}},
              yTitle);
    svg_.close();
  }

  void openPassGroup(const std::string& id, std::size_t pass) {
    svg_.open("g", {{"class", "pass"},
                    {"id", id},
                    {"stroke", colour(pass)},
                    {"fill", colour(pass)},
                    {"stroke-width", "1.2"}});
  }

  void dot(double x, double y, double radius, const std::string& tip) {
    svg_.open("circle", {{"class", "point"}, {"cx", x}, {"cy", y}, {"r", radius}});
    svg_.text("title", {}, tip);
    svg_.close();
  }

  void acceptancePanel(const TestPanels& panels, const Axes& axes, const std::vector<Tick>& ticks,
                       bool rateTitle) {
    openPanel(std::string(panels.name) + "-panel", panels.title, axes, ticks, text::ACCEPTANCE_AXIS,
              rateTitle);
    const auto& table = referenceTable();
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      const PassRecord& pass = passes_[i];
      const int passNumber = static_cast<int>(i) + 1;
      openPassGroup(formatText("%s-pass-%d", panels.name, passNumber), i);
      const ExactCurve& exact = curve(i, panels.test);
      dashedCurve(axes, [&](double logP) { return 100.0 * exact.acceptance(logP); });
      for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
        const double percent = simulatedPercent(pass, panels.test, r);
        const ProportionInterval interval = wilsonInterval95(percent / 100.0, pass.replications);
        const double x = axes.x(table[r].p);
        const double yLow = axes.y(100.0 * interval.lower);
        const double yHigh = axes.y(100.0 * interval.upper);
        line("errorbar", x, yLow, x, yHigh);
        line("cap", x - 3.0, yLow, x + 3.0, yLow);
        line("cap", x - 3.0, yHigh, x + 3.0, yHigh);
        dot(x, axes.y(percent), 3.2,
            formatText(text::YIELD_TIP, passNumber, table[r].p, panels.yieldName, percent,
                       100.0 * interval.lower, 100.0 * interval.upper));
      }
      svg_.close();
    }
    svg_.close();
  }

  void stagesPanel(const TestPanels& panels, const Axes& axes, const std::vector<Tick>& ticks) {
    openPanel(std::string(panels.name) + "-stages-panel", panels.stagesTitle, axes, ticks,
              text::STAGES_AXIS, true);
    const auto& table = referenceTable();
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      const PassRecord& pass = passes_[i];
      // A one-stage pass uses one stage at every rate: nothing to show.
      if (stagesInPlan(pass) < 2) continue;
      const int passNumber = static_cast<int>(i) + 1;
      openPassGroup(formatText("%s-stages-pass-%d", panels.name, passNumber), i);
      const ExactCurve& exact = curve(i, panels.test);
      dashedCurve(axes, [&](double logP) { return exact.expectedStages(logP); });
      for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
        const double average = simulatedStages(pass, panels.test, r);
        dot(axes.x(table[r].p), axes.y(average), 2.8,
            formatText(text::STAGES_TIP, passNumber, table[r].p, average));
      }
      svg_.close();
    }
    svg_.close();
  }

  // One line of key, then one line per pass: its dot and dash in its colour.
  void legend(double top) {
    svg_.open("g", {{"id", "legend"}, {"font-size", "11"}, {"fill", "#222222"}});
    const auto sample = [&](const char* stroke, double y) {
      svg_.empty("circle", {{"cx", 37.0}, {"cy", y - 4.0}, {"r", 3.2}, {"fill", stroke}});
      svg_.empty("line", {{"x1", 50.0},
                          {"y1", y - 4.0},
                          {"x2", 82.0},
                          {"y2", y - 4.0},
                          {"stroke", stroke},
                          {"stroke-width", "1.2"},
                          {"stroke-dasharray", DASHES}});
    };
    svg_.open("g", {{"class", "legend-key"}});
    sample(KEY_COLOUR, top);
    label(90.0, top, "start", text::LEGEND_KEY);
    svg_.close();
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      const double y = top + LEGEND_ROW * static_cast<double>(i + 1);
      svg_.open("g", {{"class", "legend-entry"}, {"stroke", colour(i)}, {"fill", colour(i)}});
      sample(colour(i), y);
      svg_.close();
      label(90.0, y, "start", passLegend(passes_[i], static_cast<int>(i) + 1));
    }
    svg_.close();
  }

  // Curves come two per pass, in the order of TESTS.
  const ExactCurve& curve(std::size_t pass, LimitTest test) const {
    return curves_[2 * pass + (test == TESTS[0] ? 0 : 1)];
  }

  const std::vector<PassRecord>& passes_;
  std::vector<ExactCurve> curves_;
  int maxStages_ = 1;
  SvgWriter svg_;
};

}  // namespace

std::string passLegend(const PassRecord& pass, int number) {
  const int stages = stagesInPlan(pass);
  std::string sizes;
  std::string upper;
  std::string lower;
  for (int k = 0; k < stages; ++k) {
    const auto s = static_cast<std::size_t>(k);
    sizes += formatText(k == 0 ? "%d" : " + %d", pass.stageSize[s]);
    upper += formatText(k == 0 ? "%.2f" : ", %.2f", pass.upperK[s]);
    lower += formatText(k == 0 ? "%.2f" : ", %.2f", pass.lowerK[s]);
  }
  return formatText("Pass %d: n = %s; upper K %s; lower K %s; %d replications; seed %d", number,
                    sizes.c_str(), upper.c_str(), lower.c_str(), pass.replications, pass.seed);
}

OcChart drawOcChart(const std::vector<PassRecord>& passes, const std::string& caption,
                    const OcEvaluator& evaluate) {
  const PassPlans plans = plansOf(passes);
  if (!plans.error.empty()) return {{}, plans.error};
  std::vector<CurveRequest> requests;
  for (const exact::Plan& plan : plans.plans) {
    for (const LimitTest test : TESTS) requests.push_back({plan, test});
  }
  CurveSet curves = exactCurves(requests, LOG_P_LOW, LOG_P_HIGH, CURVE_PRECISION, evaluate);
  if (!curves.error.empty()) return {{}, curves.error};
  return {Chart(passes, std::move(curves.curves)).draw(caption), {}};
}

}  // namespace yieldsim::plot
