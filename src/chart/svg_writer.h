// Writes an SVG document element by element: the one place that knows how an
// element, an attribute, a coordinate and a piece of text are spelt.
//
// Every number is written in fixed notation with two decimals (a hundredth of
// a pixel), and every text, attribute values included, is escaped for XML;
// bytes that XML cannot hold (a file name may be anything) become U+FFFD, so
// the document is well-formed whatever it is given.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yieldsim::chart {

// A coordinate or length as the document writes it: two decimals, and never
// "-0.00". REQUIRES: value is finite.
std::string svgNumber(double value);

// `raw` as XML character data or attribute text: & < > " as references, each
// byte of anything that is not a well-formed UTF-8 XML character as U+FFFD.
std::string xmlEscaped(std::string_view raw);

// The value of a points attribute: "x,y x,y ...".
std::string svgPoints(std::span<const std::pair<double, double>> points);

// One attribute of an element: its name and its value, text or a number.
struct SvgAttribute {
  SvgAttribute(std::string_view name, std::string_view text) : name(name), value(text) {}
  SvgAttribute(std::string_view name, const char* text) : name(name), value(text) {}
  SvgAttribute(std::string_view name, const std::string& text) : name(name), value(text) {}
  SvgAttribute(std::string_view name, double number) : name(name), value(svgNumber(number)) {}
  SvgAttribute(std::string_view name, int number) : name(name), value(std::to_string(number)) {}

  std::string_view name;  // a literal name such as "stroke-width", written as it is
  std::string value;      // unescaped; the writer escapes it
};

using SvgAttributes = std::vector<SvgAttribute>;

// Builds one document. Each element stands on a line of its own; elements
// opened and not yet closed are closed by finish().
class SvgWriter {
 public:
  // Starts the document with the XML declaration.
  SvgWriter();

  // Opens `element` with `attributes`; what follows is inside it until close().
  void open(std::string_view element, const SvgAttributes& attributes = {});
  // Closes the element opened last. REQUIRES: one is open.
  void close();
  // An element with no content: <line .../>.
  void empty(std::string_view element, const SvgAttributes& attributes);
  // An element holding the text `content` only: <title>...</title>.
  void text(std::string_view element, const SvgAttributes& attributes, std::string_view content);

  // Closes every open element and returns the whole document.
  std::string finish();

 private:
  void startTag(std::string_view element, const SvgAttributes& attributes);

  std::string document_;
  std::vector<std::string> open_;
};

}  // namespace yieldsim::chart
