#include "chart/watched_lot_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "drawn_texts.h"
#include "svg_axis.h"
#include "svg_document.h"

namespace yieldsim::chart {
namespace {

using yieldsim::testing::axisOf;
using yieldsim::testing::AxisRead;
using yieldsim::testing::DrawnText;
using yieldsim::testing::SvgDocument;

exact::Plan plan(std::array<int, 3> sizes, double k) {
  exact::Plan p;
  p.stageSize = sizes;
  p.lowerK = {k, k, k};
  p.upperK = {k, k, k};
  return p;
}

// A lot as the page watches it: its values judged by the plan, the first
// `shown` stages drawn (or all it takes, when fewer).
WatchedLotRequest watched(const exact::Plan& p, core::SpecificationLimits limits,
                          std::vector<double> values, std::size_t shown,
                          std::optional<double> sigma = {}) {
  WatchedLotRequest r;
  const core::LotJudgement j =
      core::judgeLot(p, limits, values, static_cast<long>(values.size()), sigma);
  r.stages.assign(j.stages.begin(),
                  j.stages.begin() + static_cast<std::ptrdiff_t>(std::min(shown, j.stages.size())));
  r.values = std::move(values);
  r.limits = limits;
  r.knownSigma = sigma.has_value();
  return r;
}

// Two stages of five under the upper limit 2.326: the first reaches above
// it, the second accepts.
const std::vector<double> TWO_STAGES = {0.4, 1.9, -0.3, 1.2, 0.8, -0.9, 0.1, -1.2, 0.3, -0.6};

std::string draw(const WatchedLotRequest& r) {
  const WatchedLotChart chart = drawWatchedLot(r);
  EXPECT_FALSE(chart.error.failed()) << chart.error.message;
  return chart.svg;
}

// Each stage shown draws its own values as dots, its interval and mean over
// every value so far, tagged accepted or not, and the limits, read back
// through the axis's ticks.
TEST(WatchedLotChartTest, DrawsEachStageShownFromTheJudgement) {
  const exact::Plan p = plan({5, 5, 0}, 2.0);
  const core::SpecificationLimits upper{std::nullopt, 2.326};
  for (std::size_t shown : {1u, 2u}) {
    SCOPED_TRACE(shown);
    const WatchedLotRequest r = watched(p, upper, TWO_STAGES, shown);
    ASSERT_EQ(r.stages.size(), shown);
    const SvgDocument doc(draw(r));
    ASSERT_TRUE(doc.wellFormed());
    xmlNode* panel = doc.byId("watch-panel");
    ASSERT_NE(panel, nullptr);
    const AxisRead x = axisOf(panel, true);
    const double tolerance = 0.01 * std::fabs(x.slope);  // a hundredth of a pixel
    EXPECT_EQ(SvgDocument::all(panel, "circle", "value").size(), 5 * shown);
    EXPECT_EQ(SvgDocument::all(panel, "line", "interval").size(), shown);
    for (std::size_t k = 0; k < shown; ++k) {
      const core::StageVerdict& v = r.stages[k];
      xmlNode* stage = doc.byId("stage-" + std::to_string(k + 1));
      ASSERT_NE(stage, nullptr);
      const std::vector<xmlNode*> dots = SvgDocument::all(stage, "circle", "value");
      ASSERT_EQ(dots.size(), 5u);
      for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(x.at(SvgDocument::number(dots[i], "cx")), TWO_STAGES[5 * k + i], tolerance);
      }
      xmlNode* interval = SvgDocument::all(stage, "line", "interval").front();
      EXPECT_NEAR(x.at(SvgDocument::number(interval, "x1")), v.low, tolerance);
      EXPECT_NEAR(x.at(SvgDocument::number(interval, "x2")), v.high, tolerance);
      EXPECT_NEAR(x.at(SvgDocument::number(SvgDocument::all(stage, "line", "mean").front(), "x1")),
                  v.mean, tolerance);
      const std::vector<xmlNode*> tags = SvgDocument::all(stage, "text", "stage-tag");
      ASSERT_EQ(tags.size(), 1u);
      EXPECT_EQ(SvgDocument::content(tags.front()), k == 0 ? "not accepted" : "accepted");
    }
    xmlNode* limit = SvgDocument::all(panel, "line", "upper-limit").front();
    EXPECT_NEAR(x.at(SvgDocument::number(limit, "x1")), 2.326, tolerance);
    EXPECT_TRUE(SvgDocument::all(panel, "line", "lower-limit").empty());
  }
  EXPECT_FALSE(watched(p, upper, TWO_STAGES, 2).stages[0].accepted);
  EXPECT_TRUE(watched(p, upper, TWO_STAGES, 2).stages[1].accepted);
}

// Every text lies inside the picture and no two meet, whatever the lot:
// both limits, an upper one only, a limit far from the values, values all
// equal, three stages, the known sigma.
TEST(WatchedLotChartTest, EveryLabelInsideThePictureAndApart) {
  const std::vector<double> thirty = [] {
    std::vector<double> v;
    for (int i = 0; i < 30; ++i) v.push_back(std::sin(1.7 * i) * 1.3 + 0.2);
    return v;
  }();
  const struct {
    const char* name;
    WatchedLotRequest request;
  } lots[] = {
      {"both limits", watched(plan({5, 5, 0}, 2.0), {-2.4, 2.4}, TWO_STAGES, 2)},
      {"upper only", watched(plan({5, 5, 0}, 2.0), {std::nullopt, 2.326}, TWO_STAGES, 2)},
      {"far limit", watched(plan({10, 0, 0}, 2.0), {std::nullopt, 1000.0}, TWO_STAGES, 1)},
      {"all equal", watched(plan({8, 0, 0}, 2.0), {std::nullopt, 5.0}, std::vector(8, 3.0), 1)},
      {"three stages", watched(plan({10, 10, 10}, 3.5), {-1.645, 1.645}, thirty, 3)},
      {"known sigma", watched(plan({10, 10, 10}, 2.5), {-1.96, 1.96}, thirty, 3, 1.0)},
  };
  for (const auto& l : lots) {
    SCOPED_TRACE(l.name);
    const std::string svg = draw(l.request);
    const SvgDocument doc(svg);
    ASSERT_TRUE(doc.wellFormed());
    xmlNode* root = doc.root();
    const double width = SvgDocument::number(root, "width");
    const double height = SvgDocument::number(root, "height");
    const std::vector<DrawnText> texts = yieldsim::testing::drawnTexts(root);
    int limitTags = 0;
    for (const DrawnText& t : texts) {
      EXPECT_TRUE(t.within(0.0, 0.0, width, height))
          << t.content << " at " << t.left << ".." << t.right << ", " << t.top << ".." << t.bottom;
      limitTags += t.cls == "limit-tag";
    }
    EXPECT_EQ(limitTags, l.request.limits.lower.has_value() + l.request.limits.upper.has_value());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      for (std::size_t j = i + 1; j < texts.size(); ++j) {
        EXPECT_FALSE(texts[i].overlaps(texts[j]))
            << "'" << texts[i].content << "' meets '" << texts[j].content << "'";
      }
    }
    EXPECT_NE(svg.find(l.request.knownSigma ? "K\u00b7\u03c3</text>" : "K\u00b7s</text>"),
              std::string::npos);
  }
}

TEST(WatchedLotChartTest, RefusesALotWithNothingToDraw) {
  WatchedLotRequest r;
  EXPECT_EQ(drawWatchedLot(r).error.field, "stages");
  r = watched(plan({5, 5, 0}, 2.0), {std::nullopt, 2.326}, TWO_STAGES, 2);
  r.values.resize(7);  // fewer values than the second stage counts
  EXPECT_EQ(drawWatchedLot(r).error.field, "stages");
  r = watched(plan({3, 0, 0}, 1.0), {-1.0, 1.0}, {-1.7e308, 0.0, 1.7e308}, 1);
  const WatchedLotChart chart = drawWatchedLot(r);
  EXPECT_EQ(chart.error.field, "values");
  EXPECT_TRUE(chart.svg.empty());
}

}  // namespace
}  // namespace yieldsim::chart
