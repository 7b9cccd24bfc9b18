#include "plot/oc_chart.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/format.h"
#include "plot/exact_oc.h"
#include "plot/wilson_interval.h"
#include "sim/reference_table.h"

namespace yieldsim::plot {
namespace {

constexpr double WIDTH = 800.0;
constexpr double MIN_HEIGHT = 500.0;

// The rate axis: the decades 1e-6 .. 1e-1 with a quarter decade to spare on
// each side, so that no point of the first or last reference row sits on the
// frame.
constexpr double LOG_P_LOW = -6.25;
constexpr double LOG_P_HIGH = -0.75;
constexpr int FIRST_DECADE = -6;
constexpr int LAST_DECADE = -1;

// Samples of each exact curve; dense enough that the polyline reads as a
// smooth curve at the picture's size.
constexpr int CURVE_SAMPLES = 200;

// Colours told apart also by readers with a colour vision deficiency, then
// three more; passes beyond the tenth take them again in order.
constexpr const char* COLOURS[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00",
                                   "#56b4e9", "#000000", "#8c564b", "#7f7f7f", "#808000"};
constexpr std::size_t COLOUR_COUNT = sizeof COLOURS / sizeof COLOURS[0];

namespace text {
constexpr const char* HEADING = "Operating characteristic: %s";
constexpr const char* EXPLANATION =
    "Dots: simulated acceptance with 95 %% Wilson intervals, joined per pass. "
    "Dashed: exact OC of the pass's first stage alone.";
constexpr const char* VARIANCE_TITLE = "Variance test (limits \u00b1ZV)";
constexpr const char* CENTERING_TITLE = "Centering test (upper limit ZC)";
constexpr const char* VARIANCE_STAGES_TITLE = "Average stages, variance test";
constexpr const char* CENTERING_STAGES_TITLE = "Average stages, centering test";
constexpr const char* RATE_AXIS = "true nonconformance rate p";
constexpr const char* ACCEPTANCE_AXIS = "acceptance probability";
constexpr const char* STAGES_AXIS = "stages";
constexpr const char* YIELD_TIP =
    "Pass %d, p = %9.7lf: %s %6.2lf %% (95 %% interval %.2lf to %.2lf %%)";
constexpr const char* STAGES_TIP = "Pass %d, p = %9.7lf: %4.2lf stages";
}  // namespace text

enum class Test { Variance, Centering };

struct Box {
  double left, top, right, bottom;
};

// Maps a rate and a value to the picture: log10 p across, `low`..`high` up.
struct Axes {
  Box box;
  double low;
  double high;

  double x(double p) const {
    return box.left +
           (std::log10(p) - LOG_P_LOW) / (LOG_P_HIGH - LOG_P_LOW) * (box.right - box.left);
  }
  double y(double value) const {
    return box.bottom - (value - low) / (high - low) * (box.bottom - box.top);
  }
};

std::string number(double value) {
  std::string printed = formatText("%.2f", value);
  return printed == "-0.00" ? "0.00" : printed;
}

// The length of the well-formed UTF-8 sequence of a character that XML allows
// at the start of `raw`, or 0.
std::size_t xmlCharacterLength(std::string_view raw) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(raw[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (raw.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
  }
  // U+FFFE and U+FFFF are not XML characters either.
  if (lead == 0xef && byte(1) == 0xbf && byte(2) >= 0xbe) return 0;
  return length;
}

// Text for an XML document. A file name is bytes and may be anything; what
// XML cannot hold becomes U+FFFD, so the document stays well-formed.
std::string escaped(std::string_view raw) {
  std::string out;
  while (!raw.empty()) {
    const std::size_t length = xmlCharacterLength(raw);
    if (length == 0) {
      out += "\ufffd";
      raw.remove_prefix(1);
      continue;
    }
    switch (raw[0]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(raw.substr(0, length));
    }
    raw.remove_prefix(length);
  }
  return out;
}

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

std::string line(const char* cls, double x1, double y1, double x2, double y2,
                 const std::string& extra = "") {
  return formatText("<line class=\"%s\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"%s/>\n", cls,
                    number(x1).c_str(), number(y1).c_str(), number(x2).c_str(), number(y2).c_str(),
                    extra.c_str());
}

std::string label(double x, double y, const char* anchor, const std::string& content,
                  const std::string& extra = "") {
  return formatText("<text x=\"%s\" y=\"%s\" text-anchor=\"%s\"%s>%s</text>\n", number(x).c_str(),
                    number(y).c_str(), anchor, extra.c_str(), escaped(content).c_str());
}

struct Tick {
  double value;
  std::string label;
};

// The frame, grid, ticks and titles of one panel; leaves its group open for
// the passes.
void openPanel(std::string& svg, const char* id, const char* title, const Axes& axes,
               const std::vector<Tick>& yTicks, const char* yTitle, bool rateTitle) {
  const Box& b = axes.box;
  svg += formatText("<g id=\"%s\">\n", id);
  svg += label(0.5 * (b.left + b.right), b.top - 9.0, "middle", title,
               " font-size=\"13\" font-weight=\"bold\"");
  svg += "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
  for (int d = FIRST_DECADE; d <= LAST_DECADE; ++d) {
    const double x = axes.x(std::pow(10.0, d));
    svg += line("grid", x, b.top, x, b.bottom);
  }
  for (const Tick& t : yTicks)
    svg += line("grid", b.left, axes.y(t.value), b.right, axes.y(t.value));
  svg += "</g>\n<g stroke=\"#444444\" stroke-width=\"1\">\n";
  for (int d = FIRST_DECADE - 1; d <= LAST_DECADE; ++d) {
    for (int m = 2; m <= 9; ++m) {
      const double p = m * std::pow(10.0, d);
      const double logP = std::log10(p);
      if (logP <= LOG_P_LOW || logP >= LOG_P_HIGH) continue;
      svg += line("minor-xtick", axes.x(p), b.bottom, axes.x(p), b.bottom + 3.0);
    }
  }
  for (int d = FIRST_DECADE; d <= LAST_DECADE; ++d) {
    const double x = axes.x(std::pow(10.0, d));
    svg += line("xtick", x, b.bottom, x, b.bottom + 6.0);
  }
  for (const Tick& t : yTicks)
    svg += line("ytick", b.left - 6.0, axes.y(t.value), b.left, axes.y(t.value));
  svg += "</g>\n";
  svg += formatText(
      "<rect class=\"frame\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"none\" "
      "stroke=\"#444444\" stroke-width=\"1\"/>\n",
      number(b.left).c_str(), number(b.top).c_str(), number(b.right - b.left).c_str(),
      number(b.bottom - b.top).c_str());
  svg += "<g font-size=\"11\" fill=\"#222222\">\n";
  for (int d = FIRST_DECADE; d <= LAST_DECADE; ++d) {
    svg += label(axes.x(std::pow(10.0, d)), b.bottom + 19.0, "middle", decadeLabel(d));
  }
  for (const Tick& t : yTicks) svg += label(b.left - 9.0, axes.y(t.value) + 4.0, "end", t.label);
  if (rateTitle) svg += label(0.5 * (b.left + b.right), b.bottom + 35.0, "middle", text::RATE_AXIS);
  const double yTitleX = b.left - 46.0;
  const double yTitleY = 0.5 * (b.top + b.bottom);
  svg += formatText(
      "<text transform=\"translate(%s,%s) rotate(-90)\" text-anchor=\"middle\">%s</text>\n",
      number(yTitleX).c_str(), number(yTitleY).c_str(), escaped(yTitle).c_str());
  svg += "</g>\n";
}

// The limit z in [0, 10] at which the decreasing `rate` equals `target`.
template <typename Rate>
double limitAtRate(Rate rate, double target) {
  double low = 0.0;
  double high = 10.0;
  for (int i = 0; i < 200 && high - low > 1e-13; ++i) {
    const double mid = 0.5 * (low + high);
    (rate(mid) > target ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

// The dashed curve of one first-stage plan, as polyline points. The curve is
// parametrised by the limit z, whose rate is known in closed form.
std::string exactCurvePoints(const Axes& axes, Test test, int n, double lowerK, double upperK) {
  const auto rate = [test](double z) {
    return test == Test::Variance ? twoSidedRate(z) : oneSidedRate(z);
  };
  const double zFirst = limitAtRate(rate, std::pow(10.0, LOG_P_HIGH));
  const double zLast = limitAtRate(rate, std::pow(10.0, LOG_P_LOW));
  std::string points;
  for (int i = 0; i <= CURVE_SAMPLES; ++i) {
    const double z = zFirst + (zLast - zFirst) * i / CURVE_SAMPLES;
    const double accepted = test == Test::Variance ? exactVarianceAcceptance(n, lowerK, upperK, z)
                                                   : exactCenteringAcceptance(n, upperK, z);
    if (i > 0) points += ' ';
    points += number(axes.x(rate(z))) + "," + number(axes.y(100.0 * accepted));
  }
  return points;
}

using CurveKey = std::tuple<Test, int, double, double>;

class Chart {
 public:
  explicit Chart(const std::vector<PassRecord>& passes) : passes_(passes) {
    for (const PassRecord& pass : passes) {
      if (stagesInPlan(pass) > 1) maxStages_ = std::max(maxStages_, stagesInPlan(pass));
    }
  }

  std::string draw(const std::string& caption) {
    const bool stageRow = maxStages_ > 1;
    // The stage panels share the rate axis of the panels above them, which
    // then go without its title.
    const double ocBottom = stageRow ? 272.0 : 372.0;
    const Axes varianceAxes{{70.0, 72.0, 378.0, ocBottom}, 0.0, 100.0};
    const Axes centeringAxes{{470.0, 72.0, 778.0, ocBottom}, 0.0, 100.0};
    const double stagesTop = ocBottom + 56.0;
    const double stagesBottom = stagesTop + 62.0;
    const Axes varianceStages{
        {70.0, stagesTop, 378.0, stagesBottom}, 1.0, static_cast<double>(maxStages_)};
    const Axes centeringStages{
        {470.0, stagesTop, 778.0, stagesBottom}, 1.0, static_cast<double>(maxStages_)};
    const double legendTop = (stageRow ? stagesBottom : ocBottom) + 55.0;
    const double height =
        std::max(MIN_HEIGHT, legendTop + LEGEND_ROW * static_cast<double>(passes_.size()) + 4.0);

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += formatText(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%s\" height=\"%s\" "
        "viewBox=\"0 0 %s %s\" font-family=\"sans-serif\">\n",
        number(WIDTH).c_str(), number(height).c_str(), number(WIDTH).c_str(),
        number(height).c_str());
    const std::string heading = formatText(text::HEADING, caption.c_str());
    svg += "<title>" + escaped(heading) + "</title>\n";
    svg += "<desc>" + escaped(formatText(text::EXPLANATION)) + "</desc>\n";
    svg += formatText("<rect x=\"0\" y=\"0\" width=\"%s\" height=\"%s\" fill=\"#ffffff\"/>\n",
                      number(WIDTH).c_str(), number(height).c_str());
    svg += label(WIDTH / 2.0, 22.0, "middle", heading, " font-size=\"15\" font-weight=\"bold\"");
    svg += label(WIDTH / 2.0, 40.0, "middle", formatText(text::EXPLANATION),
                 " font-size=\"11\" fill=\"#555555\"");

    const std::vector<Tick> percentTicks = {{0.0, "0 %"},   {20.0, "20 %"}, {40.0, "40 %"},
                                            {60.0, "60 %"}, {80.0, "80 %"}, {100.0, "100 %"}};
    yieldPanel(svg, Test::Variance, varianceAxes, percentTicks, !stageRow);
    yieldPanel(svg, Test::Centering, centeringAxes, percentTicks, !stageRow);
    if (stageRow) {
      std::vector<Tick> stageTicks;
      const double step = maxStages_ == 2 ? 0.5 : 1.0;
      for (double v = 1.0; v <= maxStages_ + 1e-9; v += step) {
        stageTicks.push_back({v, formatText(v == std::floor(v) ? "%.0f" : "%.1f", v)});
      }
      stagesPanel(svg, Test::Variance, varianceStages, stageTicks);
      stagesPanel(svg, Test::Centering, centeringStages, stageTicks);
    }
    legend(svg, legendTop);
    svg += "</svg>\n";
    return svg;
  }

 private:
  static constexpr double LEGEND_ROW = 17.0;

  static const char* colour(std::size_t index) { return COLOURS[index % COLOUR_COUNT]; }

  void yieldPanel(std::string& svg, Test test, const Axes& axes, const std::vector<Tick>& ticks,
                  bool rateTitle) {
    const bool variance = test == Test::Variance;
    openPanel(svg, variance ? "variance-panel" : "centering-panel",
              variance ? text::VARIANCE_TITLE : text::CENTERING_TITLE, axes, ticks,
              text::ACCEPTANCE_AXIS, rateTitle);
    const auto& table = referenceTable();
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      const PassRecord& pass = passes_[i];
      const int passNumber = static_cast<int>(i) + 1;
      svg += formatText(
          "<g class=\"pass\" id=\"%s-pass-%d\" stroke=\"%s\" fill=\"%s\" stroke-width=\"1.2\">\n",
          variance ? "variance" : "centering", passNumber, colour(i), colour(i));
      svg += "<polyline class=\"exact\" fill=\"none\" stroke-dasharray=\"6,4\" points=\"" +
             exactCurve(test, axes, pass) + "\"/>\n";
      std::string joined;
      for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
        if (r > 0) joined += ' ';
        joined += number(axes.x(table[r].p)) + "," + number(axes.y(yield(test, pass, r)));
      }
      // The six points are what was measured; the line only groups them.
      svg +=
          "<polyline class=\"simulated\" fill=\"none\" stroke-width=\"1.2\" "
          "stroke-opacity=\"0.6\" points=\"" +
          joined + "\"/>\n";
      for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
        const double percent = yield(test, pass, r);
        const ProportionInterval interval = wilsonInterval95(percent / 100.0, pass.replications);
        const double x = axes.x(table[r].p);
        const double yLow = axes.y(100.0 * interval.lower);
        const double yHigh = axes.y(100.0 * interval.upper);
        svg += line("errorbar", x, yLow, x, yHigh);
        svg += line("cap", x - 3.0, yLow, x + 3.0, yLow);
        svg += line("cap", x - 3.0, yHigh, x + 3.0, yHigh);
        svg += formatText(
            "<circle class=\"point\" cx=\"%s\" cy=\"%s\" r=\"3.2\"><title>%s</title></circle>\n",
            number(x).c_str(), number(axes.y(percent)).c_str(),
            escaped(formatText(text::YIELD_TIP, passNumber, table[r].p,
                               variance ? "V-Yield" : "C-Yield", percent, 100.0 * interval.lower,
                               100.0 * interval.upper))
                .c_str());
      }
      svg += "</g>\n";
    }
    svg += "</g>\n";
  }

  void stagesPanel(std::string& svg, Test test, const Axes& axes, const std::vector<Tick>& ticks) {
    const bool variance = test == Test::Variance;
    openPanel(svg, variance ? "variance-stages-panel" : "centering-stages-panel",
              variance ? text::VARIANCE_STAGES_TITLE : text::CENTERING_STAGES_TITLE, axes, ticks,
              text::STAGES_AXIS, true);
    const auto& table = referenceTable();
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      const PassRecord& pass = passes_[i];
      if (stagesInPlan(pass) < 2) continue;
      const int passNumber = static_cast<int>(i) + 1;
      svg += formatText(
          "<g class=\"pass\" id=\"%s-stages-pass-%d\" stroke=\"%s\" fill=\"%s\" "
          "stroke-width=\"1.2\">\n",
          variance ? "variance" : "centering", passNumber, colour(i), colour(i));
      std::string joined;
      for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
        if (r > 0) joined += ' ';
        joined += number(axes.x(table[r].p)) + "," + number(axes.y(stages(test, pass, r)));
      }
      svg += "<polyline class=\"simulated\" fill=\"none\" stroke-width=\"1.6\" points=\"" + joined +
             "\"/>\n";
      for (std::size_t r = 0; r < REFERENCE_ROWS; ++r) {
        const double average = stages(test, pass, r);
        svg += formatText(
            "<circle class=\"point\" cx=\"%s\" cy=\"%s\" r=\"2.8\"><title>%s</title></circle>\n",
            number(axes.x(table[r].p)).c_str(), number(axes.y(average)).c_str(),
            escaped(formatText(text::STAGES_TIP, passNumber, table[r].p, average)).c_str());
      }
      svg += "</g>\n";
    }
    svg += "</g>\n";
  }

  void legend(std::string& svg, double top) {
    svg += "<g id=\"legend\" font-size=\"11\" fill=\"#222222\">\n";
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      const double y = top + LEGEND_ROW * static_cast<double>(i);
      svg +=
          formatText("<g class=\"legend-entry\" stroke=\"%s\" fill=\"%s\" stroke-width=\"1.6\">\n",
                     colour(i), colour(i));
      svg += line("simulated", 24.0, y - 4.0, 50.0, y - 4.0);
      svg += formatText("<circle cx=\"%s\" cy=\"%s\" r=\"3.2\"/>\n", number(37.0).c_str(),
                        number(y - 4.0).c_str());
      svg += line("exact", 56.0, y - 4.0, 82.0, y - 4.0,
                  " stroke-width=\"1.2\" stroke-dasharray=\"6,4\"");
      svg += "</g>\n";
      svg += label(90.0, y, "start", passLegend(passes_[i], static_cast<int>(i) + 1));
    }
    svg += "</g>\n";
  }

  static double yield(Test test, const PassRecord& pass, std::size_t row) {
    return test == Test::Variance ? pass.rows[row].varianceYield : pass.rows[row].centeringYield;
  }

  static double stages(Test test, const PassRecord& pass, std::size_t row) {
    return test == Test::Variance ? pass.rows[row].varianceStages : pass.rows[row].centeringStages;
  }

  // Passes that share their first stage share its curve, which is the one
  // costly part of the picture.
  const std::string& exactCurve(Test test, const Axes& axes, const PassRecord& pass) {
    const CurveKey key{test, pass.stageSize[0], pass.lowerK[0], pass.upperK[0]};
    auto found = curves_.find(key);
    if (found == curves_.end()) {
      found = curves_
                  .emplace(key, exactCurvePoints(axes, test, pass.stageSize[0], pass.lowerK[0],
                                                 pass.upperK[0]))
                  .first;
    }
    return found->second;
  }

  const std::vector<PassRecord>& passes_;
  int maxStages_ = 1;
  std::map<CurveKey, std::string> curves_;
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

std::string drawOcChart(const std::vector<PassRecord>& passes, const std::string& caption) {
  Chart chart(passes);
  return chart.draw(caption);
}

}  // namespace yieldsim::plot
