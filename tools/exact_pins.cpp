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
#include <vector>

#include "exact/plan_test_support.h"
#include "exact/reference_oc_oracle.h"

int main(int argc, char** argv) {
  using namespace yieldsim::exact;
  reference::Effort effort = reference::Effort::Tight;
  if (argc == 3 && std::strcmp(argv[1], "--effort") == 0 && std::strcmp(argv[2], "normal") == 0) {
    effort = reference::Effort::Normal;
  } else if (argc != 1 && !(argc == 3 && std::strcmp(argv[1], "--effort") == 0 &&
                            std::strcmp(argv[2], "tight") == 0)) {
    std::fputs("Usage: yieldsim_exact_pins [--effort tight|normal]\n", stderr);
    return 2;
  }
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
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::array<double, 3> at = figures[i].get().atStage;
    std::printf("      {%s, %s, %s, {%.12f, %.12f, %.12f}},\n", rows[i].plan, rows[i].test,
                rows[i].z, at[0], at[1], at[2]);
  }
  return 0;
}
