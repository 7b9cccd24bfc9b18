// How a caller follows and stops a long call of the core (a design, a long
// table): a progress callback and a flag that cancels the call between two
// evaluations of the exact engine.
//
// The callback may be called from any thread of the executor the call runs
// on, one call at a time, with a fraction of the work done that never falls.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace yieldsim::core {

struct CallControl {
  std::function<void(double done)> progress;  // done in [0, 1]; none when empty
  const std::atomic<bool>* cancel = nullptr;  // set to true to stop the call
};

// The core's own view of a CallControl during one call: checkpoints that
// throw Cancelled once the flag is set, and progress kept monotone. The
// entry point that made it catches Cancelled; nothing else throws it.
class CallTracker {
 public:
  struct Cancelled {};

  explicit CallTracker(const CallControl& control) : control_(control) {}

  // Throws Cancelled when the caller has asked to stop.
  void checkpoint() const {
    if (control_.cancel != nullptr && control_.cancel->load(std::memory_order_relaxed)) {
      throw Cancelled{};
    }
  }

  // Reports `done`, a fraction of the whole call, unless it is below what
  // was reported already.
  void report(double done) {
    if (!control_.progress) return;
    const std::lock_guard lock(mutex_);
    if (done <= reported_) return;
    reported_ = done;
    control_.progress(done);
  }

 private:
  const CallControl& control_;
  std::mutex mutex_;
  double reported_ = -1.0;
};

}  // namespace yieldsim::core
