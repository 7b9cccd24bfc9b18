// The progress line of a pass on the console.
#pragma once

#include <chrono>
#include <ostream>

#include "sim/progress.h"

namespace yieldsim {

// Writes "\r\tReplication Number: %d" for every call. On a terminal the line
// must be seen advancing, but flushing each of up to 2,500 lines would slow a
// pass, so the stream is flushed at most once per FLUSH_INTERVAL; the bytes
// written are the same either way.
class ConsoleProgress : public ProgressSink {
 public:
  static constexpr std::chrono::milliseconds FLUSH_INTERVAL{50};

  explicit ConsoleProgress(std::ostream& console) : console_(console) {}
  void replicationsDone(int count) override;

 private:
  std::ostream& console_;
  std::chrono::steady_clock::time_point lastFlush_{};
};

}  // namespace yieldsim
