#include "chart/process_chart.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "drawn_texts.h"
#include "svg_axis.h"
#include "svg_document.h"

namespace yieldsim::chart {
namespace {

using exact::LimitTest;
using yieldsim::testing::axisOf;
using yieldsim::testing::AxisRead;
using yieldsim::testing::DrawnText;
using yieldsim::testing::pointsOf;
using yieldsim::testing::SvgDocument;

core::ProcessOcTable table(std::vector<LimitTest> tests, double lowerShare = 0.5) {
  core::ProcessOcRequest r;
  r.plan.stageSize = {10, 10, 0};
  r.plan.lowerK = r.plan.upperK = {2.5, 2.0, 2.0};
  r.tests = std::move(tests);
  r.process = {core::ProcessKind::Lognormal, 0.5, 1.0};
  r.gauge = {0.2, 0.1};
  r.lowerShare = lowerShare;
  r.aql = 0.01;
  r.rql = 0.1;
  r.replications = 2000;
  core::SerialExecutor serial;
  const core::ProcessOcResult result = core::processOc(r, serial);
  EXPECT_FALSE(result.error.failed()) << result.error.message;
  return result.table;
}

// Each test's panel draws the table's figures: the simulated curve, its band
// and the exact normal curve through every row, the AQL and RQL at their
// rates, read back through the panel's ticks.
TEST(ProcessChartTest, DrawsTheTablesFigures) {
  const core::ProcessOcTable t = table({LimitTest::Variance, LimitTest::Centering});
  const ProcessChart chart = drawProcessChart({t, false});
  ASSERT_FALSE(chart.error.failed());
  const SvgDocument doc(chart.svg);
  ASSERT_TRUE(doc.wellFormed());
  for (LimitTest test : {LimitTest::Variance, LimitTest::Centering}) {
    const std::string name = test == LimitTest::Variance ? "variance" : "centering";
    SCOPED_TRACE(name);
    xmlNode* panel = doc.byId(name + "-process-panel");
    ASSERT_NE(panel, nullptr);
    const AxisRead x = axisOf(panel, true);
    const AxisRead y = axisOf(panel, false);
    std::vector<core::ProcessOcRow> rows;
    for (const core::ProcessOcRow& r : t.rows) {
      if (r.test == test) rows.push_back(r);
    }
    const auto process = pointsOf(doc.byId(name + "-process-curve"));
    const auto normal = pointsOf(doc.byId(name + "-normal-curve"));
    const auto band = pointsOf(doc.byId(name + "-process-band"));
    ASSERT_EQ(process.size(), rows.size());
    ASSERT_EQ(normal.size(), rows.size());
    ASSERT_EQ(band.size(), 2 * rows.size());
    const double dx = 0.01 * std::fabs(x.slope);
    const double dy = 0.01 * std::fabs(y.slope);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_NEAR(x.at(process[i].first), rows[i].p, dx) << i;
      EXPECT_NEAR(y.at(process[i].second), rows[i].pa, dy) << i;
      EXPECT_NEAR(y.at(normal[i].second), *rows[i].normalPa, dy) << i;
      EXPECT_NEAR(y.at(band[i].second), rows[i].paHigh, dy) << i;
      EXPECT_NEAR(y.at(band[band.size() - 1 - i].second), rows[i].paLow, dy) << i;
    }
    for (const auto& [cls, level] : {std::pair{"aql", 0.01}, std::pair{"rql", 0.1}}) {
      xmlNode* mark = SvgDocument::all(panel, "g", cls).front();
      EXPECT_NEAR(x.at(SvgDocument::number(SvgDocument::all(mark, "line").front(), "x1")), level,
                  dx)
          << cls;
    }
  }
  EXPECT_NE(chart.svg.find(">C: producer's risk at the AQL 1 %: "), std::string::npos);
}

// Whatever the tests, the scale and the split, every text lies inside the
// picture and none meets another; every panel has its normal curve, also
// for the variance test's uneven split.
TEST(ProcessChartTest, EveryLabelInsideThePictureAndApart) {
  const struct {
    const char* name;
    core::ProcessOcTable table;
    bool logarithmic;
  } cases[] = {
      {"both tests", table({LimitTest::Variance, LimitTest::Centering}), false},
      {"one test", table({LimitTest::Centering}), false},
      {"log scale", table({LimitTest::Variance, LimitTest::Centering}), true},
      {"uneven split", table({LimitTest::Variance, LimitTest::Centering}, 0.25), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessChart chart = drawProcessChart({c.table, c.logarithmic});
    const SvgDocument doc(chart.svg);
    ASSERT_TRUE(doc.wellFormed());
    const double width = SvgDocument::number(doc.root(), "width");
    const double height = SvgDocument::number(doc.root(), "height");
    const std::vector<DrawnText> boxes = yieldsim::testing::drawnTexts(doc.root());
    EXPECT_GT(boxes.size(), 20u);
    for (const DrawnText& t : boxes) {
      EXPECT_TRUE(t.within(0.0, 0.0, width, height))
          << t.content << " " << t.left << ".." << t.right;
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        EXPECT_FALSE(boxes[i].overlaps(boxes[j]))
            << "'" << boxes[i].content << "' meets '" << boxes[j].content << "'";
      }
    }
    if (doc.byId("variance-process-panel") != nullptr) {
      EXPECT_NE(doc.byId("variance-normal-curve"), nullptr);
    }
    EXPECT_NE(doc.byId("centering-normal-curve"), nullptr);
  }
}

TEST(ProcessChartTest, RefusesAnEmptyTable) {
  const ProcessChart chart = drawProcessChart({});
  EXPECT_EQ(chart.error.field, "table");
  EXPECT_TRUE(chart.svg.empty());
}

}  // namespace
}  // namespace yieldsim::chart
