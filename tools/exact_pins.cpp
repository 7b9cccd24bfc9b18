// yieldsim_exact_pins: the pinned figures of the exact engine's tests, by the
// oracle at tight effort (minutes; --effort normal for a quick look). Prints
// the rows of OperatingCharacteristicTest.PinnedValuesOfTheSamplePasses: the
// second and third passes of the sample report at the reference limits of
// p = 0.01, 2.576 for the variance test and 2.326 for centering.
//
//   ./build/yieldsim_exact_pins
#include <array>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "exact_plans.h"
#include "exact/reference_oc_oracle.h"

int main(int argc, char** argv) {
  using namespace yieldsim::exact;
  const auto effortIs = [&](const char* name) {
    return argc == 3 && std::strcmp(argv[1], "--effort") == 0 && std::strcmp(argv[2], name) == 0;
  };
  if (!(argc == 1 || effortIs("tight") || effortIs("normal"))) {
    std::fputs("Usage: yieldsim_exact_pins [--effort tight|normal]\n", stderr);
    return 2;
  }
  const reference::Effort effort =
      effortIs("normal") ? reference::Effort::Normal : reference::Effort::Tight;
  const struct {
    const char* plan;
    Plan value;
    const char* test;
    LimitTest limitTest;
    const char* z;
    double limit;
  } rows[] = {
      {"two", sampleSecondPass(), "V", LimitTest::Variance, "2.576", 2.576},
      {"two", sampleSecondPass(), "C", LimitTest::Centering, "2.326", 2.326},
      {"three", sampleThirdPass(), "V", LimitTest::Variance, "2.576", 2.576},
      {"three", sampleThirdPass(), "C", LimitTest::Centering, "2.326", 2.326},
  };
  // The rows are independent: one thread each.
  std::vector<std::future<OcFigures>> figures;
  for (const auto& row : rows) {
    figures.push_back(std::async(std::launch::async, [&row, effort] {
      return reference::referenceOc(row.value, row.limitTest, row.limit, effort);
    }));
  }
  // As the test writes them: twelve decimals, a stage the plan lacks as 0.0.
  const auto figure = [](double p) {
    char text[32];
    std::snprintf(text, sizeof text, p == 0.0 ? "0.0" : "%.12f", p);
    return std::string(text);
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::array<double, 3> at = figures[i].get().atStage;
    std::printf("      {%s, %s, %s, {%s, %s, %s}},\n", rows[i].plan, rows[i].test, rows[i].z,
                figure(at[0]).c_str(), figure(at[1]).c_str(), figure(at[2]).c_str());
  }
  return 0;
}
