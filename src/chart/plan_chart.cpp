#include "chart/plan_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "chart/canvas.h"
#include "common/format.h"
#include "core/plan_text.h"
#include "exact/rectifying.h"

namespace yieldsim::chart {
namespace {

using core::PictureFigures;
using core::PicturePoint;
using core::PictureRequest;
using exact::LimitTest;

constexpr double WIDTH = 800.0;
constexpr double PANEL_TOP = 72.0;
constexpr double OC_HEIGHT = 220.0;
constexpr double ROW_HEIGHT = 110.0;
constexpr double ROW_GAP = 56.0;  // room for the rate labels and the next panel's title
constexpr double LEGEND_GAP = 55.0;
constexpr double LEGEND_ROW = 17.0;
constexpr double LEGEND_LEFT = 37.0;
// The heading's size, and its room from each side.
constexpr double TITLE_SIZE = 15.0;
constexpr double TITLE_MARGIN = 10.0;
// The size of the marks' tags and of the AOQL's label.
constexpr double MARK_SIZE = 10.0;
constexpr double BOTTOM_MARGIN = 10.0;
// Columns: one panel across, or two side by side as in the report's picture.
constexpr double ONE_LEFT = 70.0;
constexpr double ONE_WIDTH = 708.0;
constexpr double TWO_LEFT[] = {70.0, 470.0};
constexpr double TWO_WIDTH = 308.0;

// The room of the labels: between two of the rate axis, right of the last
// one's tick, and the widest of a figure axis that leaves its turned title
// within the picture (the column on the left is the tightest).
constexpr double LABEL_GAP = 8.0;
constexpr double RIGHT_MARGIN = WIDTH - TWO_LEFT[1] - TWO_WIDTH;
constexpr double FIGURE_LABEL_WIDTH =
    TWO_LEFT[0] - 9.0 - 3.0 - (TEXT_ASCENT + TEXT_DESCENT) * LABEL_SIZE - 1.0;
static_assert(ONE_LEFT == TWO_LEFT[0] && ONE_LEFT + ONE_WIDTH == TWO_LEFT[1] + TWO_WIDTH);

// The decades of the log scale's ticks.
constexpr int FIRST_DECADE = -6;
constexpr int LAST_DECADE = -1;

// The fills of the shares accepted at stages 1, 2 and 3 under the first
// plan's curve.
constexpr const char* SHARE_OPACITY[] = {"0.30", "0.18", "0.09"};

// The simulated points of a pass.
constexpr const char* PASS_COLOUR = "#222222";

namespace text {
constexpr const char* ONE_PLAN = "Exact operating characteristic of the plan %s";
constexpr const char* PLANS = "Exact operating characteristic of %zu plans";
constexpr const char* ONE_PLAN_WORDS = "Exact operating characteristic: %s";
constexpr const char* KNOWN_WORDS = ", sigma known";
constexpr const char* ONE_PLAN_BELOW = "Exact operating characteristic of the plan in the legend";
constexpr const char* SUBTITLE_S = "From the exact engine, the stages judging with s";
constexpr const char* SUBTITLE_KNOWN =
    "From the exact engine, the stages judging with the known sigma";
constexpr const char* SUBTITLE_LOTS = "; lots of %d, every rejected lot inspected in full";
const std::string RATE_AXIS = "nonconformance rate p";
constexpr const char* PPM = " (ppm)";
constexpr const char* PA_AXIS = "Pa";
constexpr const char* ASN_AXIS = "observations";
constexpr const char* AOQ_AXIS = "AOQ";
constexpr const char* ATI_AXIS = "items";
constexpr const char* SHARES_KEY =
    "shaded under the first plan's curve: the share it accepts at stage 1, 2 and 3";
constexpr const char* BAND_KEY =
    "shaded about the curve of the process centred: Pa over every split of p between the limits";
constexpr const char* BAND_TITLE = "Two limits, p split between them every way";
constexpr const char* PROCESS_KEY = "dots: the processes tabulated, at their total fraction p";
constexpr const char* AQL_MARK = "AQL %s: Pa %.4f";
constexpr const char* RQL_MARK = "RQL %s: Pa %.4f";
constexpr const char* AOQL_MARK = "AOQL %s at p = %s";
constexpr const char* NO_AOQ = "AOQL 0: the AOQ is 0 at every p";
constexpr const char* OFF_AXIS = ", off this axis";
}  // namespace text

struct TestColumn {
  LimitTest test;
  const char* name;   // the start of every id in its panels
  const char* title;  // of its OC panel
};

const TestColumn& columnOf(LimitTest test) {
  static const TestColumn VARIANCE{LimitTest::Variance, "variance",
                                   "Variance test (limits \u00b1z)"};
  static const TestColumn CENTERING{LimitTest::Centering, "centering",
                                    "Centering test (upper limit z)"};
  return test == LimitTest::Variance ? VARIANCE : CENTERING;
}

// A rate in percent with as few digits as show it.
std::string percent(double p) {
  std::string t = formatText("%.4g %%", 100.0 * p);
  return t;
}

// The decimals that show every multiple of `step` exactly.
int decimalsOf(double step) {
  for (int d = 0; d < 8; ++d) {
    const double scaled = step * std::pow(10.0, d);
    if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled)) return d;
  }
  return 8;
}

// A figure axis from 0: a round step, four or five of them to a top at or
// above `largest`.
struct FigureScale {
  double top;
  double step;
};

FigureScale figureScale(double largest) {
  if (!(largest > 0.0)) return {1.0, 0.25};
  const double step = core::roundUp(largest / 5.0);
  return {step * std::ceil(largest / step * (1.0 - 1e-12)), step};
}

// The ticks of a panel, and what the titles of its axes add: " (ppm)" to
// the rate's, " (×10⁻⁶)" to the figure's.
struct PanelLabels {
  PanelTicks ticks;
  std::string rateUnit;
  std::string figureFactor;
};

class Picture {
 public:
  Picture(const PictureRequest& request, const PictureFigures& figures, const SimulatedPass* pass)
      : request_(request), figures_(figures), pass_(pass) {}

  std::string draw() {
    marksLines_ = marksLines();
    const std::size_t columns = request_.tests.size();
    const bool lots = request_.lotSize > 0;
    const int rows = lots ? 4 : 2;
    std::vector<double> tops{PANEL_TOP};
    std::vector<double> bottoms{PANEL_TOP + OC_HEIGHT};
    for (int r = 1; r < rows; ++r) {
      tops.push_back(bottoms.back() + ROW_GAP);
      bottoms.push_back(tops.back() + ROW_HEIGHT);
    }
    const double legendTop = bottoms.back() + LEGEND_GAP;
    const double legendRows = static_cast<double>(request_.plans.size()) +
                              static_cast<double>(marksLines_.size()) +
                              (pass_ != nullptr ? 1.0 : 0.0) +
                              (request_.processes.empty() ? 0.0 : 1.0);
    const double height = legendTop + LEGEND_ROW * legendRows + BOTTOM_MARGIN;

    const std::string title =
        request_.plans.size() == 1
            ? formatText(request_.readersWords ? text::ONE_PLAN_WORDS : text::ONE_PLAN,
                         options(0).c_str())
            : formatText(text::PLANS, request_.plans.size());
    // A plan too long for the heading is named by the legend alone.
    const std::string heading = textWidth(title, TITLE_SIZE, true) <= WIDTH - 2.0 * TITLE_MARGIN
                                    ? title
                                    : text::ONE_PLAN_BELOW;
    std::string subtitle =
        request_.sigma == exact::Sigma::Known ? text::SUBTITLE_KNOWN : text::SUBTITLE_S;
    if (lots) subtitle += formatText(text::SUBTITLE_LOTS, request_.lotSize);
    canvas_.emplace(WIDTH, height, title, subtitle);
    canvas_->label(WIDTH / 2.0, 22.0, "middle", heading,
                   {{"font-size", "15"}, {"font-weight", "bold"}});
    canvas_->label(WIDTH / 2.0, 40.0, "middle", subtitle,
                   {{"font-size", "11"}, {"fill", "#555555"}});

    for (std::size_t c = 0; c < columns; ++c) {
      const double left = columns == 1 ? ONE_LEFT : TWO_LEFT[c];
      const double right = left + (columns == 1 ? ONE_WIDTH : TWO_WIDTH);
      const TestColumn& column = columnOf(request_.tests[c]);
      for (int r = 0; r < rows; ++r) {
        panel(c, column, r, Box{left, tops[r], right, bottoms[r]}, r == rows - 1);
      }
    }
    legend(legendTop);
    return canvas_->finish();
  }

 private:
  // The k-th plan with its rule as the command's options, or in a reader's words.
  std::string options(std::size_t k) const {
    const core::StageRule rule = k < request_.rules.size() ? request_.rules[k] : core::StageRule{};
    const core::RuledPlan plan{request_.plans[k], rule};
    const bool known = request_.sigma == exact::Sigma::Known;
    if (request_.readersWords) {
      return core::ruledPlanInWords(plan, request_.kDecimals) + (known ? text::KNOWN_WORDS : "");
    }
    return core::ruledPlanAsOptions(plan, request_.kDecimals) + (known ? " --sigma known" : "");
  }

  std::size_t perCurve() const { return static_cast<std::size_t>(request_.samples) + 1; }
  double axisLow() const { return figures_.axisLow; }
  double axisHigh() const { return figures_.axisHigh; }

  // The points of plan `plan` under the test of column `column`: each
  // sample and those that follow it, p rising.
  std::vector<PicturePoint> curve(std::size_t plan, std::size_t column) const {
    const std::size_t first = (plan * request_.tests.size() + column) * perCurve();
    std::vector<PicturePoint> points;
    for (std::size_t i = first; i < first + perCurve(); ++i) {
      points.push_back(figures_.points[i]);
      points.insert(points.end(), figures_.between[i].begin(), figures_.between[i].end());
    }
    return points;
  }

  // The ticks of a panel of `row` whose largest value is `largestValue`,
  // `width` across, and what the titles of its axes add.
  PanelLabels ticks(int row, double largestValue, double width) const {
    PanelLabels labels;
    PanelTicks& t = labels.ticks;
    if (request_.logarithmic) {
      for (int d = FIRST_DECADE; d <= LAST_DECADE; ++d) {
        t.x.push_back({static_cast<double>(d),
                       request_.readersWords ? percent(std::pow(10.0, d)) : decadeLabel(d)});
      }
      for (int d = FIRST_DECADE - 1; d <= LAST_DECADE; ++d) {
        for (int m = 2; m <= 9; ++m) {
          const double logP = std::log10(m * std::pow(10.0, d));
          if (logP > axisLow() && logP < axisHigh()) t.xMinor.push_back(logP);
        }
      }
    } else {
      // Five steps to the end of the axis, each a round rate: in percent
      // while the labels fit between their ticks and the last within the
      // picture, else in parts per million.
      const double step = axisHigh() / 5.0;
      for (int i = 0; i <= 5; ++i) t.x.push_back({step * i, percent(step * i)});
      if (!rateLabelsFit(t.x, width)) {
        const int decimals = decimalsOf(step * 1e6);
        for (int i = 0; i <= 5; ++i) t.x[i].label = formatText("%.*f", decimals, step * i * 1e6);
        labels.rateUnit = text::PPM;
      }
    }
    const FigureScale scale = figureScaleOf(row, largestValue);
    const int steps = static_cast<int>(std::lround(scale.top / scale.step));
    const int decimals = decimalsOf(row == 2 ? 100.0 * scale.step : scale.step);
    for (int i = 0; i <= steps; ++i) {
      const double v = scale.step * i;
      t.y.push_back({v, row == 2 ? formatText("%.*f %%", decimals, 100.0 * v)
                                 : formatText("%.*f", decimals, v)});
    }
    if (!figureLabelsFit(t.y)) {
      // In a power of ten of thousands that leaves the top from 1 to 999.
      const int exponent = 3 * static_cast<int>(std::floor(std::log10(scale.top) / 3.0));
      const double unit = std::pow(10.0, exponent);
      const int digits = decimalsOf(scale.step / unit);
      for (Tick& tick : t.y) tick.label = formatText("%.*f", digits, tick.position / unit);
      labels.figureFactor = " (\u00d7" + decadeLabel(exponent) + ")";
    }
    return labels;
  }

  // Whether labels of the rate axis, `width` across, stand apart and the
  // last within the picture, none in an exponent's notation.
  static bool rateLabelsFit(const std::vector<Tick>& x, double width) {
    const double spacing = width / static_cast<double>(x.size() - 1);
    double widest = 0.0;
    for (const Tick& tick : x) {
      if (tick.label.find('e') != std::string::npos) return false;
      widest = std::max(widest, textWidth(tick.label, LABEL_SIZE));
    }
    return widest + LABEL_GAP <= spacing &&
           textWidth(x.back().label, LABEL_SIZE) / 2.0 <= RIGHT_MARGIN - 1.0;
  }

  // Whether labels of a figure axis leave its title room and tell their
  // values apart.
  static bool figureLabelsFit(const std::vector<Tick>& y) {
    for (std::size_t i = 0; i < y.size(); ++i) {
      if (textWidth(y[i].label, LABEL_SIZE) > FIGURE_LABEL_WIDTH) return false;
      if (i > 0 && y[i].label == y[i - 1].label) return false;
    }
    return true;
  }

  // The largest value of a row over every plan, 1 for Pa and the lot size
  // for the ATI.
  double largest(int row, std::size_t column) const {
    if (row == 0) return 1.0;
    if (row == 3) return request_.lotSize;
    double top = 0.0;
    for (std::size_t k = 0; k < request_.plans.size(); ++k) {
      for (const PicturePoint& p : curve(k, column)) top = std::max(top, value(row, p));
    }
    return top;
  }

  static FigureScale figureScaleOf(int row, double largest) {
    if (row == 0) return {1.0, 0.2};
    return figureScale(largest);
  }

  static double value(int row, const PicturePoint& p) {
    switch (row) {
      case 0:
        return p.oc.acceptance;
      case 1:
        return p.oc.expectedSampleSize;
      case 2:
        return p.lot.aoq;
      default:
        return p.lot.ati;
    }
  }

  std::vector<std::pair<double, double>> polyline(
      const Axes& axes, const std::vector<PicturePoint>& points,
      const std::function<double(const PicturePoint&)>& v) {
    std::vector<std::pair<double, double>> xy;
    for (const PicturePoint& point : points) {
      xy.emplace_back(axes.xAt(point.position), axes.y(v(point)));
    }
    return xy;
  }

  void panel(std::size_t c, const TestColumn& column, int row, const Box& box, bool rateTitle) {
    static constexpr const char* IDS[] = {"oc", "asn", "aoq", "ati"};
    static constexpr const char* TITLES[] = {"", "Expected observations (ASN)",
                                             "Average outgoing quality (AOQ)",
                                             "Average total inspection (ATI)"};
    static const std::string AXES[] = {text::PA_AXIS, text::ASN_AXIS, text::AOQ_AXIS,
                                       text::ATI_AXIS};
    const double most = largest(row, c);
    const double top = figureScaleOf(row, most).top;
    const Axes axes{box, axisLow(), axisHigh(), request_.logarithmic, 0.0, top};
    const std::string id = std::string(column.name) + "-" + IDS[row] + "-panel";
    const std::string title =
        row == 0 ? std::string(request_.band ? text::BAND_TITLE : column.title)
                 : std::string(TITLES[row]) + ", " + (request_.band ? "centred" : column.name);
    const PanelLabels labels = ticks(row, most, box.right - box.left);
    canvas_->openPanel(id, title, axes, labels.ticks, AXES[row] + labels.figureFactor,
                       rateTitle ? text::RATE_AXIS + labels.rateUnit : "");
    SvgWriter& svg = canvas_->svg();
    if (row == 0 && request_.band) band(axes);
    if (row == 0 && !request_.band) shares(axes, curve(0, c));
    for (std::size_t k = 0; k < request_.plans.size(); ++k) {
      const auto xy =
          polyline(axes, curve(k, c), [row](const PicturePoint& p) { return value(row, p); });
      svg.empty("polyline", {{"class", "curve"},
                             {"id", formatText("%s-%s-plan-%zu", column.name, IDS[row], k + 1)},
                             {"fill", "none"},
                             {"stroke", planColour(k)},
                             {"stroke-width", "1.6"},
                             {"points", svgPoints(xy)}});
    }
    if (row == 0) marks(axes, c);
    if (row == 0) processes(axes);
    if (row == 0 && pass_ != nullptr && c < pass_->byTest.size()) simulated(axes, pass_->byTest[c]);
    if (row == 2 && figures_.aoql[c]) aoqlMark(axes, *figures_.aoql[c]);
    svg.close();
  }

  // The shares of the first plan's acceptance by stage, stacked from 0.
  void shares(const Axes& axes, const std::vector<PicturePoint>& points) {
    SvgWriter& svg = canvas_->svg();
    const int stages = exact::stagesInPlan(request_.plans.front());
    svg.open("g", {{"class", "shares"}, {"fill", planColour(0)}, {"stroke", "none"}});
    for (int stage = 0; stage < stages; ++stage) {
      const auto upto = [stage](const PicturePoint& p) {
        double sum = 0.0;
        for (int k = 0; k <= stage; ++k) sum += p.oc.atStage[static_cast<std::size_t>(k)];
        return sum;
      };
      const auto below = [stage, &upto](const PicturePoint& p) {
        return stage == 0 ? 0.0 : upto(p) - p.oc.atStage[static_cast<std::size_t>(stage)];
      };
      auto outline = polyline(axes, points, upto);
      auto lower = polyline(axes, points, below);
      outline.insert(outline.end(), lower.rbegin(), lower.rend());
      svg.empty("polygon", {{"class", formatText("share-stage-%d", stage + 1)},
                            {"fill-opacity", SHARE_OPACITY[stage]},
                            {"points", svgPoints(outline)}});
    }
    svg.close();
  }

  // The first plan's band of Pa over the split of p, through its samples.
  void band(const Axes& axes) {
    std::vector<std::pair<double, double>> outline;
    for (std::size_t i = 0; i < perCurve(); ++i) {
      const PicturePoint& p = figures_.points[i];
      outline.emplace_back(axes.xAt(p.position), axes.y(p.bandHigh));
    }
    for (std::size_t i = perCurve(); i-- > 0;) {
      const PicturePoint& p = figures_.points[i];
      outline.emplace_back(axes.xAt(p.position), axes.y(p.bandLow));
    }
    canvas_->svg().empty("polygon", {{"class", "band"},
                                     {"fill", planColour(0)},
                                     {"fill-opacity", SHARE_OPACITY[1]},
                                     {"stroke", "none"},
                                     {"points", svgPoints(outline)}});
  }

  // The processes tabulated: each a dot at its total fraction and Pa, those
  // off the axis left out.
  void processes(const Axes& axes) {
    if (request_.processes.empty()) return;
    SvgWriter& svg = canvas_->svg();
    svg.open("g", {{"class", "processes"}, {"fill", PASS_COLOUR}, {"stroke", "none"}});
    for (const core::PictureProcess& process : request_.processes) {
      const double position = request_.logarithmic ? std::log10(process.p) : process.p;
      if (!(position >= axisLow() && position <= axisHigh())) continue;
      svg.open("circle", {{"class", "process"},
                          {"cx", axes.xAt(position)},
                          {"cy", axes.y(process.pa)},
                          {"r", 3.0}});
      svg.text("title", {}, process.label);
      svg.close();
    }
    svg.close();
  }

  // The AQL and RQL: a dashed line up from the rate, the first plan's Pa
  // there as a dot and a label, and the risk asked for as a cross.
  void marks(const Axes& axes, std::size_t column) {
    SvgWriter& svg = canvas_->svg();
    const struct {
      std::optional<double> rate;
      std::optional<double> pa;    // the first plan's there
      std::optional<double> risk;  // the Pa the risk allows there
      const char* format;
      const char* cls;
    } marks[] = {
        {request_.aql, figures_.marks[column].aql,
         request_.alpha ? std::optional(1.0 - *request_.alpha) : std::nullopt, text::AQL_MARK,
         "aql"},
        {request_.rql, figures_.marks[column].rql, request_.beta, text::RQL_MARK, "rql"},
    };
    for (const auto& m : marks) {
      if (!m.rate) continue;
      const double p = *m.rate;
      // A rate off the axis is given in the legend only.
      const double position = request_.logarithmic ? std::log10(p) : p;
      if (position < axisLow() || position > axisHigh()) continue;
      const double pa = m.pa.value_or(0.0);
      const double x = axes.x(p);
      // The AQL's Pa is high, so its tag stands low, and the RQL's high.
      const bool aql = std::string(m.cls) == "aql";
      canvas_->openRateMark(axes, p, m.cls, aql ? "AQL" : "RQL", aql);
      if (m.risk) {
        const double y = axes.y(*m.risk);
        const std::string cross = formatText(
            "M%s,%s L%s,%s M%s,%s L%s,%s", svgNumber(x - 4.0).c_str(), svgNumber(y - 4.0).c_str(),
            svgNumber(x + 4.0).c_str(), svgNumber(y + 4.0).c_str(), svgNumber(x - 4.0).c_str(),
            svgNumber(y + 4.0).c_str(), svgNumber(x + 4.0).c_str(), svgNumber(y - 4.0).c_str());
        svg.empty("path",
                  {{"class", "risk"}, {"d", cross}, {"stroke-width", "1.5"}, {"fill", "none"}});
      }
      svg.open("circle", {{"class", "pa"}, {"cx", x}, {"cy", axes.y(pa)}, {"r", 3.0}});
      svg.text("title", {}, formatText(m.format, percent(p).c_str(), pa));
      svg.close();
      svg.close();
    }
  }

  // The first plan's acceptance at the marked rates under each test, with
  // the risks asked for: lines of the legend as wide as the picture takes,
  // none without marks.
  std::vector<std::string> marksLines() const {
    // Each part with the separator before it, where a line may break.
    std::vector<std::pair<std::string, std::string>> parts;
    for (std::size_t c = 0; c < request_.tests.size(); ++c) {
      const LimitTest test = request_.tests[c];
      const std::string prefix =
          request_.tests.size() > 1 ? std::string(core::testLetter(test)) + ": " : "";
      bool first = true;
      const auto add = [&](const std::optional<double>& rate, const std::optional<double>& figure,
                           const char* name, const std::string& asked) {
        if (!rate) return;
        const double pa = figure.value_or(0.0);
        const std::string part =
            formatText("%s %s Pa %.4f", name, percent(*rate).c_str(), pa) + asked;
        parts.emplace_back(parts.empty() ? "" : first ? "; " : ", ", first ? prefix + part : part);
        first = false;
      };
      add(request_.aql, figures_.marks[c].aql, "AQL",
          request_.alpha ? formatText(" (at least %.6g asked)", 1.0 - *request_.alpha) : "");
      add(request_.rql, figures_.marks[c].rql, "RQL",
          request_.beta ? formatText(" (at most %.6g asked)", *request_.beta) : "");
    }
    std::vector<std::string> lines;
    for (const auto& [separator, part] : parts) {
      const std::string joined =
          lines.empty() ? "the first plan at " + part : lines.back() + separator + part;
      if (lines.empty() || textWidth(joined, LABEL_SIZE) <= WIDTH - LEGEND_LEFT - 1.0) {
        if (lines.empty()) lines.emplace_back();
        lines.back() = joined;
      } else {
        // The line ends with the separator's mark, the next starts with the part.
        lines.back() += separator.substr(0, 1);
        lines.push_back(part);
      }
    }
    return lines;
  }

  // A simulated pass: each point with its interval, under the test's curves.
  void simulated(const Axes& axes, const std::vector<SimulatedPoint>& points) {
    SvgWriter& svg = canvas_->svg();
    svg.open("g", {{"class", "pass"}, {"stroke", PASS_COLOUR}, {"fill", PASS_COLOUR}});
    for (const SimulatedPoint& point : points) {
      if (!request_.logarithmic && point.p > axisHigh()) continue;
      const double x = axes.x(point.p);
      svg.empty("line", {{"x1", x},
                         {"y1", axes.y(point.low)},
                         {"x2", x},
                         {"y2", axes.y(point.high)},
                         {"stroke-width", "1.2"}});
      svg.empty("circle", {{"cx", x}, {"cy", axes.y(point.share)}, {"r", 2.5}});
    }
    svg.close();
  }

  // The first plan's AOQL: a dashed line across the panel with its label
  // inside the frame, above the line where there is room, else below it,
  // at the end away from the curve's top. An AOQ of 0 everywhere has no
  // line and says so; an AOQL at a rate off the axis, above the curves
  // drawn, has none either and says where it is.
  void aoqlMark(const Axes& axes, const core::PictureAoql& aoql) {
    SvgWriter& svg = canvas_->svg();
    const Box& b = axes.box;
    const double peak = request_.logarithmic ? std::log10(aoql.rate) : aoql.rate;
    const bool none = !(aoql.aoql > 0.0);
    const bool off = !none && (peak < axisLow() || peak > axisHigh());
    const bool line = !none && aoql.aoql <= axes.high;
    const double y = line ? axes.y(aoql.aoql) : none ? b.bottom : b.top;
    svg.open("g", {{"class", "aoql"}, {"stroke", KEY_COLOUR}, {"fill", KEY_COLOUR}});
    if (line) {
      svg.empty("line", {{"x1", b.left},
                         {"y1", y},
                         {"x2", b.right},
                         {"y2", y},
                         {"stroke-dasharray", "3,3"},
                         {"stroke-width", "1"}});
    }
    const double above = y - 4.0;
    const double baseline =
        above - TEXT_ASCENT * MARK_SIZE >= b.top + 2.0 ? above : y + 4.0 + TEXT_ASCENT * MARK_SIZE;
    const bool left = !none && !off && axes.xAt(peak) > 0.5 * (b.left + b.right);
    std::string label =
        none ? text::NO_AOQ
             : formatText(text::AOQL_MARK, percent(aoql.aoql).c_str(), percent(aoql.rate).c_str());
    if (off) label += text::OFF_AXIS;
    canvas_->label(left ? b.left + 4.0 : b.right - 4.0, baseline, left ? "start" : "end", label,
                   {{"font-size", "10"}, {"stroke", "none"}});
    svg.close();
  }

  void legend(double top) {
    SvgWriter& svg = canvas_->svg();
    svg.open("g", {{"id", "legend"}, {"font-size", "11"}, {"fill", "#222222"}});
    canvas_->label(LEGEND_LEFT, top, "start", request_.band ? text::BAND_KEY : text::SHARES_KEY,
                   {{"fill", KEY_COLOUR}});
    if (!request_.processes.empty()) {
      top += LEGEND_ROW;
      canvas_->label(LEGEND_LEFT, top, "start", text::PROCESS_KEY,
                     {{"class", "processes-key"}, {"fill", KEY_COLOUR}});
    }
    for (const std::string& line : marksLines_) {
      top += LEGEND_ROW;
      canvas_->label(LEGEND_LEFT, top, "start", line, {{"class", "marks"}, {"fill", KEY_COLOUR}});
    }
    if (pass_ != nullptr) {
      top += LEGEND_ROW;
      svg.empty("circle", {{"class", "legend-pass"},
                           {"cx", 53.0},
                           {"cy", top - 4.0},
                           {"r", 3.0},
                           {"fill", PASS_COLOUR}});
      canvas_->label(77.0, top, "start", pass_->label, {{"class", "pass"}});
    }
    for (std::size_t k = 0; k < request_.plans.size(); ++k) {
      const double y = top + LEGEND_ROW * static_cast<double>(k + 1);
      svg.empty("line", {{"class", "legend-line"},
                         {"x1", 37.0},
                         {"y1", y - 4.0},
                         {"x2", 69.0},
                         {"y2", y - 4.0},
                         {"stroke", planColour(k)},
                         {"stroke-width", "1.6"}});
      const std::string name = k < request_.names.size() ? request_.names[k] : "";
      canvas_->label(77.0, y, "start",
                     (name.empty() ? "" : name + ": ") + options(k));
    }
    svg.close();
  }

  const PictureRequest& request_;
  const PictureFigures& figures_;
  const SimulatedPass* pass_;
  std::vector<std::string> marksLines_;
  std::optional<Canvas> canvas_;
};

}  // namespace

PlanChart drawPlanChart(const PictureRequest& request, const PictureFigures& figures,
                        const SimulatedPass* pass) {
  PlanChart chart;
  chart.error = core::pictureError(request);
  if (chart.error.failed()) return chart;
  const std::size_t tests = request.tests.size();
  if (figures.points.size() != core::pictureWork(request).points ||
      figures.between.size() != figures.points.size() || figures.aoql.size() != tests ||
      figures.marks.size() != tests || (pass != nullptr && pass->byTest.size() > tests)) {
    chart.error = {"", "the figures are not those of the picture asked for"};
    return chart;
  }
  try {
    chart.svg = Picture(request, figures, pass).draw();
  } catch (const std::bad_alloc&) {
    return PlanChart{{"", "out of memory"}, {}};
  }
  return chart;
}

}  // namespace yieldsim::chart
