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

std::string planAsOptions(const exact::Plan& plan, int decimals) {
  return optionsOf(plan, [decimals](double k) {
    std::string text = formatText("%.*f", decimals, k);
    if (text.find('.') != std::string::npos) {
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
    }
    return text;
  });
}

const char* testLetter(exact::LimitTest test) {
  return test == exact::LimitTest::Variance ? "V" : "C";
}

bool parseFiniteNumber(const std::string& token, double& value) {
  if (token.empty() || std::isspace(static_cast<unsigned char>(token[0]))) return false;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return end == token.c_str() + token.size() && std::isfinite(value);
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
