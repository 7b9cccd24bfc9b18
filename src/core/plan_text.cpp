#include "core/plan_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "common/format.h"

namespace yieldsim::core {
namespace {

template <class KText>
std::string optionsOf(const exact::Plan& plan, const KText& kText) {
  const int stages = exact::stagesInPlan(plan);
  std::string sizes;
  std::string lower;
  std::string upper;
  for (int k = 0; k < stages; ++k) {
    const char* comma = k == 0 ? "" : ",";
    sizes += formatText("%s%d", comma, plan.stageSize[k]);
    lower += comma;
    lower += kText(plan.lowerK[k]);
    upper += comma;
    upper += kText(plan.upperK[k]);
  }
  if (lower == upper) return "--n " + sizes + " --k " + lower;
  return "--n " + sizes + " --kl " + lower + " --ku " + upper;
}

}  // namespace

std::string planAsOptions(const exact::Plan& plan) {
  return optionsOf(plan, [](double k) { return formatText("%.6g", k); });
}

std::string kAsText(double k, int decimals) {
  std::string text = formatText("%.*f", decimals, k);
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string planAsOptions(const exact::Plan& plan, int decimals) {
  return optionsOf(plan, [decimals](double k) { return kAsText(k, decimals); });
}

std::string planInWords(const exact::Plan& plan, int decimals) {
  const int stages = exact::stagesInPlan(plan);
  std::string sizes;
  std::string lower;
  std::string upper;
  for (int k = 0; k < stages; ++k) {
    const char* comma = k == 0 ? "" : ", ";
    sizes += formatText("%s%d", comma, plan.stageSize[k]);
    lower += comma;
    lower += kAsText(plan.lowerK[k], decimals);
    upper += comma;
    upper += kAsText(plan.upperK[k], decimals);
  }
  const std::string ks =
      lower == upper ? "K " + lower : "lower K " + lower + " and upper K " + upper;
  std::string words = stages == 1 ? "one stage of " : "stages ";
  words += sizes;
  words += " with ";
  words += ks;
  return words;
}

const char* testLetter(exact::LimitTest test) {
  return test == exact::LimitTest::Variance ? "V" : "C";
}

bool isDecimalNumberText(std::string_view token) {
  std::size_t at = 0;
  const auto digits = [&token, &at] {
    const std::size_t from = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
    return at - from;
  };
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < token.size() && token[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == token.size();
}

bool parseFiniteNumber(const std::string& token, double& value) {
  // strtod alone would also take hexadecimal ("0x10" is 16), "inf" and "nan".
  if (!isDecimalNumberText(token)) return false;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return end == token.c_str() + token.size() && std::isfinite(value);
}

std::size_t utf8Character(std::string_view text, std::size_t at, char32_t& point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || text.size() - at < length) return 0;
  point = lead & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xc0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3f);
  }
  // Not overlong, no surrogate, within Unicode.
  constexpr char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < LEAST[length] || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff) return 0;
  return length;
}

std::string oneLine(std::string_view message) {
  std::string line;
  for (std::size_t at = 0; at < message.size();) {
    const auto c = static_cast<unsigned char>(message[at]);
    char32_t point = 0;
    std::size_t length = c >= 0x80 ? utf8Character(message, at, point) : 1;
    if (c >= 0x80 && point < 0xa0) length = 0;  // a C1 control
    if (c < 0x20 || c == 0x7f || length == 0) {
      line += formatText("\\x%02x", c);
      ++at;
    } else {
      line.append(message.substr(at, length));
      at += length;
    }
  }
  return line;
}

std::string trimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool parseShare(const std::string& text, double& value) {
  std::string item = trimBlanks(text);
  const bool percent = !item.empty() && item.back() == '%';
  if (percent) item = trimBlanks(item.substr(0, item.size() - 1));
  if (!parseFiniteNumber(item, value)) return false;
  if (percent) value /= 100.0;
  return true;
}

}  // namespace yieldsim::core
