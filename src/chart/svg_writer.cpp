#include "chart/svg_writer.h"

#include "common/format.h"

namespace yieldsim::chart {
namespace {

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

}  // namespace

std::string svgNumber(double value) {
  std::string printed = formatText("%.2f", value);
  return printed == "-0.00" ? "0.00" : printed;
}

std::string xmlEscaped(std::string_view raw) {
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

std::string svgPoints(std::span<const std::pair<double, double>> points) {
  std::string out;
  for (const auto& [x, y] : points) {
    if (!out.empty()) out += ' ';
    out += svgNumber(x) + "," + svgNumber(y);
  }
  return out;
}

SvgWriter::SvgWriter() : document_("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {}

void SvgWriter::startTag(std::string_view element, const SvgAttributes& attributes) {
  document_ += '<';
  document_ += element;
  for (const SvgAttribute& a : attributes) {
    document_ += ' ';
    document_ += a.name;
    document_ += "=\"";
    document_ += xmlEscaped(a.value);
    document_ += '"';
  }
}

void SvgWriter::open(std::string_view element, const SvgAttributes& attributes) {
  startTag(element, attributes);
  document_ += ">\n";
  open_.emplace_back(element);
}

void SvgWriter::close() {
  document_ += "</" + open_.back() + ">\n";
  open_.pop_back();
}

void SvgWriter::empty(std::string_view element, const SvgAttributes& attributes) {
  startTag(element, attributes);
  document_ += "/>\n";
}

void SvgWriter::text(std::string_view element, const SvgAttributes& attributes,
                     std::string_view content) {
  startTag(element, attributes);
  document_ += '>';
  document_ += xmlEscaped(content);
  document_ += "</";
  document_ += element;
  document_ += ">\n";
}

std::string SvgWriter::finish() {
  while (!open_.empty()) close();
  return std::move(document_);
}

}  // namespace yieldsim::chart
