#include "report/csv_export.h"

#include "common/format.h"
#include "report/derived_figures.h"

namespace yieldsim {
namespace {
constexpr const char* SIZES = "1-, 2-, 3-Stage Sample Sizes will be, %d, %d, %d.";
constexpr const char* UPPER_K =
    "\nCorresponding, Numerical Values, of Upper K =, %5.2lf, %5.2lf, %5.2lf.";
constexpr const char* LOWER_K =
    "\nCorresponding, Numerical Values, of Lower K =, %5.2lf, %5.2lf, %5.2lf.";
constexpr const char* HEADER = "\n\np,PaC,PaV,ZC,ZVlower,ZVupper";
constexpr const char* ROW = "\n%9.7lf,%6.2lf,%6.2lf,%5.3lf,%5.3lf,%5.3lf";
constexpr const char* BLOCK_END = "\n\n";
}  // namespace

void exportCsvBlock(const RunParameters& p, const OutcomeTally& tally, const ReferenceTable& table,
                    const ReportFiles& files) {
  if (!files.csvOutput) return;
  std::ostream& csv = *files.csvOutput;
  csv << formatText(SIZES, p.stageSize[0], p.stageSize[1], p.stageSize[2])
      << formatText(UPPER_K, p.upperK[0], p.upperK[1], p.upperK[2])
      << formatText(LOWER_K, p.lowerK[0], p.lowerK[1], p.lowerK[2]) << HEADER;
  for (std::size_t row = 0; row < table.size(); ++row) {
    const ReferenceRow& reference = table[row];
    const double paC = percentOfReplications(tally[row].centeringAccepts, p.replications);
    const double paV = percentOfReplications(tally[row].varianceAccepts, p.replications);
    csv << formatText(ROW, reference.p, paC, paV, reference.ZC, -reference.ZV, reference.ZV);
  }
  csv << BLOCK_END;
}

}  // namespace yieldsim
