#include "chart/svg_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yieldsim::chart {
namespace {

TEST(SvgWriterTest, NumbersHaveTwoDecimalsAndNoNegativeZero) {
  struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.0, "0.00"},     {-0.0, "0.00"},       {-0.004, "0.00"},
      {-0.005, "-0.01"}, {0.125, "0.12"},      {0.375, "0.38"},
      {72.0, "72.00"},   {-12.3456, "-12.35"}, {123456.789, "123456.79"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(svgNumber(c.value), c.expected);
  }
  const std::vector<std::pair<double, double>> points = {{1.0, 2.0}, {-0.001, 3.456}};
  EXPECT_EQ(svgPoints(points), "1.00,2.00 0.00,3.46");
  EXPECT_EQ(svgPoints({}), "");
}

TEST(SvgWriterTest, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  struct {
    const char* name;
    std::string raw;
    std::string expected;
  } cases[] = {
      {"plain", "run1.out", "run1.out"},
      {"markup", "a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d'"},
      {"tab, line feed and carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"other control characters", std::string("a\x01\x1f") + '\0' + "b", "a\ufffd\ufffd\ufffdb"},
      {"two-, three- and four-byte UTF-8", "\u00e9\u2070\U0001f600", "\u00e9\u2070\U0001f600"},
      {"a byte that is no UTF-8",
       "a\xff"
       "b",
       "a\ufffdb"},
      {"an overlong form", "\xc0\xaf", "\ufffd\ufffd"},
      {"an encoded surrogate", "\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
      {"U+FFFE and U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", "\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"a sequence cut short at the end", "a\xe2\x81", "a\ufffd\ufffd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xmlEscaped(c.raw), c.expected);
  }
}

TEST(SvgWriterTest, WritesNestedElementsWithEscapedAttributesAndText) {
  SvgWriter svg;
  svg.open("svg", {{"xmlns", "http://www.w3.org/2000/svg"}, {"width", 800.0}});
  svg.open("g", {{"id", "pass-1"}, {"stroke-width", 1.2}});
  svg.empty("line", {{"x1", 1.0}, {"y1", -0.001}});
  svg.text("text", {{"x", 3.5}, {"text-anchor", std::string("middle")}}, "5 < 6 & \xff");
  svg.close();
  svg.empty("circle", {{"title", "a\"b"}, {"index", 7}});
  svg.open("g");
  svg.text("title", {}, "");
  EXPECT_EQ(svg.finish(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800.00\">\n"
            "<g id=\"pass-1\" stroke-width=\"1.20\">\n"
            "<line x1=\"1.00\" y1=\"0.00\"/>\n"
            "<text x=\"3.50\" text-anchor=\"middle\">5 &lt; 6 &amp; \ufffd</text>\n"
            "</g>\n"
            "<circle title=\"a&quot;b\" index=\"7\"/>\n"
            "<g>\n"
            "<title></title>\n"
            "</g>\n"
            "</svg>\n");
}

}  // namespace
}  // namespace yieldsim::chart
