#include "report/csv_export.h"

#include "common/format.h"
#include "report/derived_figures.h"
#include "report/file_texts.h"

namespace yieldsim {
namespace {
using namespace csv_text;
// Each line but the block's first starts with the line end of the one before.
constexpr char LINE = '\n';
constexpr const char* EMPTY_LINE = "\n\n";
}  // namespace

void exportCsvBlock(const RunParameters& p, const OutcomeTally& tally, const ReferenceTable& table,
                    const ReportFiles& files) {
  if (!files.csvOutput) return;
  std::ostream& csv = *files.csvOutput;
  csv << formatText(SIZES, p.stageSize[0], p.stageSize[1], p.stageSize[2]) << LINE
      << formatText(UPPER_K, p.upperK[0], p.upperK[1], p.upperK[2]) << LINE
      << formatText(LOWER_K, p.lowerK[0], p.lowerK[1], p.lowerK[2]) << EMPTY_LINE << HEADER;
  for (std::size_t row = 0; row < table.size(); ++row) {
    const ReferenceRow& reference = table[row];
    const double paC = percentOfReplications(tally[row].centeringAccepts, p.replications);
    const double paV = percentOfReplications(tally[row].varianceAccepts, p.replications);
    csv << LINE
        << formatText(ROW, reference.p, paC, paV, reference.ZC, -reference.ZV, reference.ZV);
  }
  csv << EMPTY_LINE;
}

}  // namespace yieldsim
