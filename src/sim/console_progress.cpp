/*
 * Overwrites one console line with each new count, measuring the flush interval from the last
 * flush, not the last call.
 */
#include "sim/console_progress.h"

namespace yieldsim {
namespace {
constexpr const char* REPLICATION_NUMBER = "\r\tReplication Number: ";
}  // namespace

void ConsoleProgress::replicationsDone(int count) {
  console_ << REPLICATION_NUMBER << count;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= FLUSH_INTERVAL) {
    console_.flush();
    lastFlush_ = now;
  }
}

}  // namespace yieldsim
