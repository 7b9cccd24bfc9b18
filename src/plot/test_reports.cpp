#include "plot/test_reports.h"

#include "test_platform.h"

namespace yieldsim::plot::testing {

std::string reportOfRun(const std::string& dialog) {
  yieldsim::testing::TestPlatform platform("plot\n\n" + dialog);
  platform.run();
  return platform.file("plot.out");
}

const std::string& threePassReport() {
  // Per pass: sizes, then lower and upper K of each stage used, replications,
  // seed, the pause and the closing quit question.
  static const std::string report = reportOfRun(
      "15\n0\n3\n3\n2000\n-101\n\n\n"
      "10\n10\n0\n2.5\n2.5\n2\n2\n1000\n-4242\n\n\n"
      "8\n8\n8\n2.6\n2.9\n2.2\n2.4\n1.9\n2.1\n2000\n-777\n\nQ\n");
  return report;
}

}  // namespace yieldsim::plot::testing
