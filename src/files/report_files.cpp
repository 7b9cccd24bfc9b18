#include "files/report_files.h"

#include "common/format.h"
#include "files/file_output_stream.h"

namespace yieldsim {
namespace {

// A failing write is not left to pass for success: the reminder at the end
// would otherwise claim a file that lost its results.
void flushAndCheck(std::ostream* stream, const std::string& name, const char* message,
                   bool& reported, std::ostream& console) {
  if (stream == nullptr) return;
  stream->flush();
  if (reported || stream->good()) return;
  reported = true;
  // The console stands at the end of the pass's last result line.
  console << "\n" << formatText(message, name.c_str());
  const std::string reason = writeFailureReason(*stream);
  if (!reason.empty()) console << " (" << reason << ")";
  console << "\n";
}

}  // namespace

void flushReportFiles(ReportFiles& files, std::ostream& console) {
  flushAndCheck(files.detailedOutput.get(), files.detailedName, CANNOT_WRITE_OUTPUT,
                files.detailedFailureReported, console);
  flushAndCheck(files.csvOutput.get(), files.csvName, CANNOT_WRITE_CSV, files.csvFailureReported,
                console);
}

}  // namespace yieldsim
