/*
 * Makes input for the plot tests by running the program in memory, and stretches one such report
 * by copying its last pass with altered third-stage K values.
 */
#include "test_reports.h"

#include <string_view>

#include "common/format.h"
#include "report/file_texts.h"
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

std::string manyPlansReport(int passes, int plans) {
  namespace text = detailed_output_text;
  const std::string& report = threePassReport();
  // The last title starts the third pass, the one with three stages; the view stays valid because
  // the report is static.
  const std::string_view third = std::string_view(report).substr(report.rfind(text::TITLE));
  const std::size_t upper = third.find("Corresponding Numerical Values of Upper K");
  const std::size_t lower = third.find('\n', upper) + 1;
  const std::size_t rest = third.find('\n', lower);
  std::string many;
  for (int i = 0; i < passes; ++i) {
    const int plan = i % plans;
    // The plan number is split in base 900, in steps of 0.01 from 1.00: plan 1805 gives upper K
    // 1.05 and lower K 1.02.
    const double upperK3 = 1.0 + 0.01 * (plan % 900);
    const double lowerK3 = 1.0 + 0.01 * (plan / 900);
    many += '\n';
    many += third.substr(0, upper);
    many += formatText(text::UPPER_K, 2.9, 2.4, upperK3) + '\n';
    // No line feed here: the rest begins with the one that ended the old lower K line.
    many += formatText(text::LOWER_K, 2.6, 2.2, lowerK3);
    many += third.substr(rest);
  }
  return many;
}

}  // namespace yieldsim::plot::testing
