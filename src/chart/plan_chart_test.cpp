#include "chart/plan_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drawn_texts.h"
#include "exact/rectifying.h"
#include "svg_document.h"
#include "threads/thread_pool.h"

namespace yieldsim::chart {
namespace {

using exact::LimitTest;
using yieldsim::testing::DrawnText;
using yieldsim::testing::drawnTexts;
using yieldsim::testing::SvgDocument;

exact::Plan twoStages() {
  exact::Plan plan;
  plan.stageSize = {12, 13, 0};
  plan.lowerK = plan.upperK = {2.0936, 1.8301, 1.8301};
  return plan;
}

using core::PictureRequest;

PictureRequest request() {
  PictureRequest r;
  r.plans = {twoStages()};
  r.tests = {LimitTest::Variance, LimitTest::Centering};
  r.lotSize = 500;
  r.aql = 0.01;
  r.rql = 0.1;
  r.alpha = 0.05;
  r.beta = 0.1;
  return r;
}

std::vector<std::pair<double, double>> pointsOf(xmlNode* polyline) {
  std::vector<std::pair<double, double>> points;
  std::istringstream in(SvgDocument::attribute(polyline, "points"));
  for (std::string pair; in >> pair;) {
    const std::size_t comma = pair.find(',');
    points.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
  }
  return points;
}

// The power of ten a figure axis's title gives its labels ("AOQ (×10⁻⁹)"),
// 0 for none.
int factorOf(const std::string& title) {
  static const char* const DIGITS[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                       "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  const std::size_t at = title.find("\u00d710");
  if (at == std::string::npos) return 0;
  std::string rest = title.substr(at + std::string("\u00d710").size());
  int sign = 1;
  if (rest.rfind("\u207b", 0) == 0) {
    sign = -1;
    rest = rest.substr(std::string("\u207b").size());
  }
  int exponent = 0;
  for (bool more = true; more;) {
    more = false;
    for (int d = 0; d < 10; ++d) {
      if (rest.rfind(DIGITS[d], 0) == 0) {
        exponent = 10 * exponent + d;
        rest = rest.substr(std::string(DIGITS[d]).size());
        more = true;
      }
    }
  }
  return sign * exponent;
}

// A panel as drawn: its frame, the rate axis it spans (in the axis's units,
// from the figures drawn) and the top of its figure axis, as its largest
// tick label and its title's power of ten give it ("2.0 %", "12.5" with
// "(×10⁻⁹)", "500").
struct Frame {
  double left, top, width, height, axisLow, axisHigh, figureTop;

  double x(double position) const {
    return left + (position - axisLow) / (axisHigh - axisLow) * width;
  }
  double y(double figure) const { return top + height - figure / figureTop * height; }
  double figure(double y) const { return (top + height - y) / height * figureTop; }
};

Frame frameOf(xmlNode* panel, const core::PictureFigures& figures) {
  xmlNode* rect = SvgDocument::all(panel, "rect", "frame").front();
  double largest = 0.0;
  int factor = 0;
  for (xmlNode* text : SvgDocument::all(panel, "text")) {
    const std::string content = SvgDocument::content(text);
    if (!SvgDocument::attribute(text, "transform").empty()) factor = factorOf(content);
    if (content.empty() || !std::isdigit(static_cast<unsigned char>(content[0]))) continue;
    if (SvgDocument::attribute(text, "text-anchor") != "end") continue;
    const double v = std::stod(content) / (content.back() == '%' ? 100.0 : 1.0);
    largest = std::max(largest, v);
  }
  return {SvgDocument::number(rect, "x"),
          SvgDocument::number(rect, "y"),
          SvgDocument::number(rect, "width"),
          SvgDocument::number(rect, "height"),
          figures.axisLow,
          figures.axisHigh,
          largest * std::pow(10.0, factor)};
}

// The distance of (x, y) from the nearest piece of a polyline.
double fromPolyline(const std::vector<std::pair<double, double>>& line, double x, double y) {
  double nearest = INFINITY;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto [x1, y1] = line[i];
    const auto [x2, y2] = line[i + 1];
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double along =
        dx * dx + dy * dy > 0.0
            ? std::clamp(((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0)
            : 0.0;
    nearest = std::min(nearest, std::hypot(x1 + along * dx - x, y1 + along * dy - y));
  }
  return nearest;
}

struct Drawn {
  core::PictureFigures figures;
  std::string svg;
};

Drawn draw(const PictureRequest& r) {
  core::ThreadPool pool(0);
  core::PictureResult figures = core::computePicture(r, pool);
  EXPECT_FALSE(figures.error.failed()) << figures.error.message;
  const PlanChart chart = drawPlanChart(r, figures.figures);
  EXPECT_FALSE(chart.error.failed()) << chart.error.message;
  return {std::move(figures.figures), chart.svg};
}

// The picture of request(), drawn once.
const Drawn& picture() {
  static const Drawn drawn = draw(request());
  return drawn;
}

exact::Plan planOf(std::array<int, 3> sizes, std::array<double, 3> k) {
  exact::Plan plan;
  plan.stageSize = sizes;
  plan.lowerK = plan.upperK = k;
  return plan;
}

// Well-formed plain SVG with a column per test and the rows of rectifying
// inspection; the legend gives the plan as the options that reproduce it.
TEST(PlanChartTest, IsWellFormedWithAPanelPerTestAndFigure) {
  const std::string& svg = picture().svg;
  const SvgDocument doc(svg);
  ASSERT_TRUE(doc.wellFormed());
  EXPECT_EQ(SvgDocument::name(doc.root()), "svg");
  EXPECT_TRUE(SvgDocument::all(doc.root(), "script").empty());
  for (const char* test : {"variance", "centering"}) {
    for (const char* row : {"oc", "asn", "aoq", "ati"}) {
      EXPECT_NE(doc.byId(std::string(test) + "-" + row + "-panel"), nullptr) << test << row;
    }
  }
  EXPECT_NE(svg.find(">--n 12,13 --k 2.0936,1.8301</text>"), std::string::npos);
  EXPECT_NE(svg.find("C: AQL 1 % Pa 0.9500 (at least 0.95 asked), RQL 10 % Pa 0.1000 "
                     "(at most 0.1 asked)"),
            std::string::npos);
  // The shares of the two stages under the curve.
  EXPECT_EQ(SvgDocument::all(doc.root(), "polygon").size(), 4u);
}

// The AOQL line stands at the engine's AOQL, and at p = 0 every lot is
// accepted at stage 1.
TEST(PlanChartTest, TheAoqlLineIsTheEnginesAndTheCurveStartsAtOne) {
  const SvgDocument doc(picture().svg);
  const exact::AoqlResult aoql = exact::averageOutgoingQualityLimit(
      twoStages(), 500, LimitTest::Centering, exact::Sigma::Unknown);
  xmlNode* panel = doc.byId("centering-aoq-panel");
  xmlNode* line = SvgDocument::all(panel, "g", "aoql").front();
  const Frame aoq = frameOf(panel, picture().figures);
  const double y = SvgDocument::number(SvgDocument::all(line, "line").front(), "y1");
  EXPECT_NEAR(aoq.figure(y), aoql.aoql, 1e-5);
  const Frame oc = frameOf(doc.byId("centering-oc-panel"), picture().figures);
  EXPECT_NEAR(pointsOf(doc.byId("centering-oc-plan-1")).front().second, oc.top, 0.01);
}

// Curves that fall within one or two of the axis's even steps, on both
// scales, and curves that bend gently: the engine's figures of the first
// plan at eight rates to every step (at full precision) lie within a
// picture unit, a pixel, of each line drawn, and the top of the AOQ within
// one of its AOQL line.
TEST(PlanChartTest, TheDrawnCurvesFollowTheEngineWithinAPixel) {
  const struct {
    const char* name;
    exact::Plan plan;
    LimitTest test;
    bool logarithmic;
    int lotSize;
  } cases[] = {
      {"two stages, gently", twoStages(), LimitTest::Centering, false, 500},
      {"one stage of 400, K 1, on a log scale", planOf({400, 0, 0}, {1.0, 1.0, 1.0}),
       LimitTest::Variance, true, 100000},
      {"one stage of 10, K 10, all within 2 ppm", planOf({10, 0, 0}, {10.0, 10.0, 10.0}),
       LimitTest::Centering, false, 100},
      {"three stages of 200, 200, 100, K 1, on a log scale",
       planOf({200, 200, 100}, {1.0, 1.0, 1.0}), LimitTest::Centering, true, 1000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRequest r;
    r.plans = {c.plan};
    r.tests = {c.test};
    r.logarithmic = c.logarithmic;
    r.lotSize = c.lotSize;
    const Drawn drawn = draw(r);
    const SvgDocument doc(drawn.svg);
    ASSERT_TRUE(doc.wellFormed());
    const std::string column = c.test == LimitTest::Variance ? "variance" : "centering";
    struct Row {
      const char* id;
      double (*value)(const exact::OcFigures&, const exact::RectifyingFigures&);
    };
    const Row rows[] = {
        {"oc",
         [](const exact::OcFigures& f, const exact::RectifyingFigures&) { return f.acceptance; }},
        {"asn", [](const exact::OcFigures& f,
                   const exact::RectifyingFigures&) { return f.expectedSampleSize; }},
        {"aoq", [](const exact::OcFigures&, const exact::RectifyingFigures& l) { return l.aoq; }},
        {"ati", [](const exact::OcFigures&, const exact::RectifyingFigures& l) { return l.ati; }},
    };
    std::vector<Frame> frames;
    std::vector<std::vector<std::pair<double, double>>> lines;
    for (const Row& row : rows) {
      frames.push_back(frameOf(doc.byId(column + "-" + row.id + "-panel"), drawn.figures));
      lines.push_back(pointsOf(doc.byId(column + "-" + row.id + "-plan-1")));
    }
    const int steps = 8 * r.samples;
    std::vector<double> farthest(std::size(rows), 0.0);
    std::vector<double> where(std::size(rows), 0.0);
    for (int j = 1; j <= steps; ++j) {
      const Frame& f = frames.front();
      const double position = f.axisLow + (f.axisHigh - f.axisLow) * j / steps;
      const double p = c.logarithmic ? std::pow(10.0, position) : position;
      const exact::OcFigures oc =
          exact::exactOcAtRate(c.plan, c.test, p, exact::Sigma::Unknown).figures;
      const exact::RectifyingFigures lot = exact::rectifyingAt(c.plan, c.lotSize, p, oc).figures;
      for (std::size_t k = 0; k < std::size(rows); ++k) {
        const double off =
            fromPolyline(lines[k], frames[k].x(position), frames[k].y(rows[k].value(oc, lot)));
        if (off > farthest[k]) {
          farthest[k] = off;
          where[k] = p;
        }
      }
    }
    for (std::size_t k = 0; k < std::size(rows); ++k) {
      EXPECT_LE(farthest[k], 1.0) << rows[k].id << " at p = " << where[k];
    }
    // The top of the AOQ under its line, or the AOQL said to be off the axis.
    const core::PictureAoql& aoql = *drawn.figures.aoql[0];
    xmlNode* mark = SvgDocument::all(doc.byId(column + "-aoq-panel"), "g", "aoql").front();
    const double peak = c.logarithmic ? std::log10(aoql.rate) : aoql.rate;
    if (peak <= frames[2].axisHigh) {
      double highest = INFINITY;
      for (const auto& point : lines[2]) highest = std::min(highest, point.second);
      EXPECT_NEAR(highest, frames[2].y(aoql.aoql), 1.0);
    } else {
      EXPECT_TRUE(SvgDocument::all(mark, "line").empty());
      EXPECT_NE(SvgDocument::content(SvgDocument::all(mark, "text").front()).find("off this axis"),
                std::string::npos);
    }
  }
}

// The pictures that crowded their labels: a three-stage AOQL near its
// panel's top, the risks of both tests in lots of 1e9, a plan that falls
// within 2 ppm, an AQL left of the log axis, curves that fall within a few
// steps, an AOQ of 0 everywhere, plans of long K with a pass. In
// each every text lies within the picture and apart from every other, the
// labels inside a panel within its frame, and the tick labels of each axis
// tell their values apart.
TEST(PlanChartTest, EveryLabelStaysInsideThePictureAndApart) {
  const auto both = [](PictureRequest r) {
    r.tests = {LimitTest::Variance, LimitTest::Centering};
    return r;
  };
  const auto plans = [](std::vector<exact::Plan> p) {
    PictureRequest r;
    r.plans = std::move(p);
    return r;
  };
  const exact::Plan steep = planOf({200, 200, 100}, {1.0, 1.0, 1.0});
  exact::Plan longK = planOf({100, 100, 100}, {1.234567, 2.345678, 3.456789});
  longK.upperK = {1.345678, 2.456789, 3.567891};
  const struct {
    const char* name;
    PictureRequest request;
  } cases[] = {
      {"oc --n 10,10,10 --k 3,2.5,2 --lot-size 100",
       [&] {
         PictureRequest r = both(plans({planOf({10, 10, 10}, {3.0, 2.5, 2.0})}));
         r.lotSize = 100;
         return r;
       }()},
      {"oc --n 10,10 --k 2.5,2 --aql 1% --rql 10% --alpha 0.05 --beta 0.1 --lot-size 1e9",
       [&] {
         PictureRequest r = both(plans({planOf({10, 10, 0}, {2.5, 2.0, 2.0})}));
         r.lotSize = 1000000000;
         r.aql = 0.01;
         r.rql = 0.1;
         r.alpha = 0.05;
         r.beta = 0.1;
         return r;
       }()},
      {"oc --n 10 --k 10 --lot-size 100",
       [&] {
         PictureRequest r = both(plans({planOf({10, 0, 0}, {10.0, 10.0, 10.0})}));
         r.lotSize = 100;
         return r;
       }()},
      {"oc --n 10 --k 2 --log --aql 1e-8 --rql 0.1",
       [&] {
         PictureRequest r = both(plans({planOf({10, 0, 0}, {2.0, 2.0, 2.0})}));
         r.logarithmic = true;
         r.aql = 1e-8;
         r.rql = 0.1;
         return r;
       }()},
      {"oc --n 200,200,100 --k 1,1,1 --lot-size 1e9 --log",
       [&] {
         PictureRequest r = both(plans({steep}));
         r.lotSize = 1000000000;
         r.logarithmic = true;
         return r;
       }()},
      {"oc --n 10 --k 2 --lot-size 10",
       [&] {
         PictureRequest r = both(plans({planOf({10, 0, 0}, {2.0, 2.0, 2.0})}));
         r.lotSize = 10;
         return r;
       }()},
      {"one plan of long K with the known sigma",
       [&] {
         PictureRequest r = plans({longK});
         r.tests = {LimitTest::Variance};
         r.sigma = exact::Sigma::Known;
         r.lotSize = 300;
         r.aql = 0.002;
         r.rql = 0.02;
         r.alpha = 0.05;
         r.beta = 0.1;
         return r;
       }()},
      {"three plans of long K with the known sigma",
       [&] {
         PictureRequest r = plans({longK, twoStages(), planOf({21, 0, 0}, {1.7607, 0, 0})});
         r.names = {"chosen, three stages", "two stages", "one stage"};
         r.tests = {LimitTest::Centering};
         r.sigma = exact::Sigma::Known;
         r.lotSize = 1000;
         r.aql = 0.01;
         r.rql = 0.1;
         r.alpha = 0.05;
         r.beta = 0.1;
         return r;
       }()},
      {"a page's words: a log axis in percent, two plans, the known sigma",
       [&] {
         PictureRequest r = both(plans({longK, steep}));
         r.sigma = exact::Sigma::Known;
         r.lotSize = 1000000000;
         r.logarithmic = true;
         r.readersWords = true;
         return r;
       }()},
  };
  SimulatedPass pass;
  pass.byTest = {{{0.0005, 0.99, 0.98, 1.0}, {0.01, 0.93, 0.91, 0.95}, {0.1, 0.1, 0.08, 0.12}}};
  pass.label = "simulated: 1000 replications, seed -4242";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::ThreadPool pool(0);
    const core::PictureResult figures = core::computePicture(c.request, pool);
    ASSERT_FALSE(figures.error.failed()) << figures.error.message;
    const bool withPass = c.request.tests.size() == 1;
    const PlanChart chart = drawPlanChart(c.request, figures.figures, withPass ? &pass : nullptr);
    ASSERT_FALSE(chart.error.failed()) << chart.error.message;
    const SvgDocument doc(chart.svg);
    ASSERT_TRUE(doc.wellFormed());
    const double width = SvgDocument::number(doc.root(), "width");
    const double height = SvgDocument::number(doc.root(), "height");
    const std::vector<DrawnText> texts = drawnTexts(doc.root());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const DrawnText& t = texts[i];
      EXPECT_TRUE(t.within(0.0, 0.0, width, height))
          << t.content << " at " << t.left << ".." << t.right << ", " << t.top << ".." << t.bottom;
      for (std::size_t j = i + 1; j < texts.size(); ++j) {
        EXPECT_FALSE(t.overlaps(texts[j], 1.0)) << t.content << " | " << texts[j].content;
      }
      if (t.cls == "aoql" || t.cls == "aql" || t.cls == "rql") {
        xmlNode* frame = SvgDocument::all(doc.byId(t.panel), "rect", "frame").front();
        const double x = SvgDocument::number(frame, "x");
        const double y = SvgDocument::number(frame, "y");
        EXPECT_TRUE(t.within(x, y, x + SvgDocument::number(frame, "width"),
                             y + SvgDocument::number(frame, "height")))
            << t.content << " outside the frame of " << t.panel;
      }
    }
    // The tick labels of an axis share a baseline across or a right end up.
    std::map<std::pair<std::string, long>, std::vector<std::string>> rows;
    std::map<std::pair<std::string, long>, std::vector<std::string>> columns;
    for (const DrawnText& t : texts) {
      if (t.panel.empty() || !std::isdigit(static_cast<unsigned char>(t.content[0]))) continue;
      rows[{t.panel, std::lround(t.bottom)}].push_back(t.content);
      columns[{t.panel, std::lround(t.right)}].push_back(t.content);
    }
    for (auto* lines : {&rows, &columns}) {
      for (auto& [where, labels] : *lines) {
        if (labels.size() < 3) continue;
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end())
            << where.first << ": " << labels.front() << " twice";
      }
    }
  }
}

// What the picture says where it draws no mark: an AOQ of 0 everywhere (a
// lot no larger than the sample) has no AOQL line and says so, an AQL left
// of the log axis is given in the legend alone, and a plan too long for the
// heading is named by the legend.
TEST(PlanChartTest, WhatIsNotDrawnIsSaid) {
  core::SerialExecutor serial;
  PictureRequest zero;
  zero.plans = {planOf({10, 0, 0}, {2.0, 2.0, 2.0})};
  zero.tests = {LimitTest::Centering};
  zero.lotSize = 10;
  zero.logarithmic = true;
  zero.aql = 1e-8;
  zero.rql = 0.1;
  exact::Plan longK = planOf({100, 100, 100}, {1.234567, 2.345678, 3.456789});
  longK.upperK = {1.345678, 2.456789, 3.567891};
  PictureRequest named = zero;
  named.plans = {longK};
  named.lotSize = 0;
  named.sigma = exact::Sigma::Known;

  const PlanChart chart = drawPlanChart(zero, core::computePicture(zero, serial).figures);
  const SvgDocument doc(chart.svg);
  ASSERT_TRUE(doc.wellFormed());
  xmlNode* aoql = SvgDocument::all(doc.byId("centering-aoq-panel"), "g", "aoql").front();
  EXPECT_TRUE(SvgDocument::all(aoql, "line").empty());
  EXPECT_EQ(SvgDocument::content(SvgDocument::all(aoql, "text").front()),
            "AOQL 0: the AOQ is 0 at every p");
  xmlNode* oc = doc.byId("centering-oc-panel");
  EXPECT_TRUE(SvgDocument::all(oc, "g", "aql").empty());
  EXPECT_EQ(SvgDocument::all(oc, "g", "rql").size(), 1u);
  EXPECT_NE(chart.svg.find(">the first plan at AQL 1e-06 % Pa 1.0000, RQL 10 % Pa "),
            std::string::npos);

  const PlanChart drawn = drawPlanChart(named, core::computePicture(named, serial).figures);
  const std::string options =
      "--n 100,100,100 --kl 1.234567,2.345678,3.456789 --ku 1.345678,2.456789,3.567891 "
      "--sigma known";
  EXPECT_NE(drawn.svg.find(">Exact operating characteristic of the plan in the legend</text>"),
            std::string::npos);
  EXPECT_NE(drawn.svg.find("<title>Exact operating characteristic of the plan " + options),
            std::string::npos);
  EXPECT_NE(drawn.svg.find(">" + options + "</text>"), std::string::npos);
}

// A log scale, several plans with names, the known sigma.
TEST(PlanChartTest, SeveralPlansOnALogScale) {
  PictureRequest r;
  exact::Plan single;
  single.stageSize = {8, 0, 0};
  single.lowerK = single.upperK = {1.7448, 1.7448, 1.7448};
  r.plans = {twoStages(), single};
  r.names = {"chosen", "one stage"};
  r.tests = {LimitTest::Centering};
  r.sigma = exact::Sigma::Known;
  r.logarithmic = true;
  core::SerialExecutor serial;
  const PlanChart chart = drawPlanChart(r, core::computePicture(r, serial).figures);
  ASSERT_FALSE(chart.error.failed()) << chart.error.message;
  const SvgDocument doc(chart.svg);
  ASSERT_TRUE(doc.wellFormed());
  EXPECT_NE(doc.byId("centering-oc-plan-2"), nullptr);
  EXPECT_EQ(doc.byId("variance-oc-panel"), nullptr);
  EXPECT_EQ(doc.byId("centering-aoq-panel"), nullptr);
  EXPECT_NE(chart.svg.find(">one stage: --n 8 --k 1.7448 --sigma known</text>"), std::string::npos);
  EXPECT_NE(chart.svg.find(">10\u207b\u00b3</text>"), std::string::npos);

  // In a page's words: the plans as stages and K's, the rates in percent,
  // and no option of the command anywhere.
  r.readersWords = true;
  const PlanChart words = drawPlanChart(r, core::computePicture(r, serial).figures);
  ASSERT_FALSE(words.error.failed()) << words.error.message;
  EXPECT_NE(words.svg.find(">one stage: one stage of 8 with K 1.7448, sigma known</text>"),
            std::string::npos);
  EXPECT_NE(words.svg.find(">chosen: stages 12, 13 with K 2.0936, 1.8301, sigma known</text>"),
            std::string::npos)
      << words.svg;
  EXPECT_NE(words.svg.find(">0.1 %</text>"), std::string::npos);
  EXPECT_NE(words.svg.find(">0.0001 %</text>"), std::string::npos);
  EXPECT_EQ(words.svg.find("--"), std::string::npos);
  EXPECT_EQ(words.svg.find("10\u207b"), std::string::npos);
  r.plans.pop_back();
  r.names.pop_back();
  const PlanChart one = drawPlanChart(r, core::computePicture(r, serial).figures);
  EXPECT_NE(one.svg.find(">Exact operating characteristic: stages 12, 13 with K 2.0936, 1.8301, "
                         "sigma known</text>"),
            std::string::npos);
}

// The drawing takes figures of the request's own shape only, and draws a
// simulated pass on the operating characteristic with a line of the legend.
TEST(PlanChartTest, FiguresOfAnotherShapeAreRefusedAndAPassIsDrawnOnTheCurve) {
  core::SerialExecutor serial;
  PictureRequest one = request();
  one.tests = {LimitTest::Centering};
  one.lotSize = 0;
  const core::PictureFigures figures = core::computePicture(one, serial).figures;
  EXPECT_TRUE(drawPlanChart(request(), figures).error.failed());
  core::PictureRequest bad = one;
  bad.plans.clear();
  EXPECT_EQ(drawPlanChart(bad, figures).error.field, "n");

  SimulatedPass pass;
  pass.byTest = {{{0.01, 0.93, 0.91, 0.95}, {0.05, 0.4, 0.37, 0.43}}};
  pass.label = "simulated: 1000 replications, seed -4242";
  const PlanChart plain = drawPlanChart(one, figures);
  const PlanChart drawn = drawPlanChart(one, figures, &pass);
  ASSERT_FALSE(drawn.error.failed());
  const SvgDocument doc(drawn.svg);
  ASSERT_TRUE(doc.wellFormed());
  xmlNode* panel = doc.byId("centering-oc-panel");
  const std::vector<xmlNode*> dots = SvgDocument::all(panel, "circle");
  const Frame oc = frameOf(panel, figures);
  int passDots = 0;
  for (xmlNode* dot : dots) {
    if (SvgDocument::attribute(dot, "class") == "pa") continue;
    ++passDots;
    const double share = oc.figure(SvgDocument::number(dot, "cy"));
    EXPECT_TRUE(std::fabs(share - 0.93) < 0.01 || std::fabs(share - 0.4) < 0.01) << share;
  }
  EXPECT_EQ(passDots, 2);
  EXPECT_NE(drawn.svg.find(">simulated: 1000 replications, seed -4242</text>"), std::string::npos);
  EXPECT_EQ(plain.svg.find("simulated"), std::string::npos);
}

}  // namespace
}  // namespace yieldsim::chart
