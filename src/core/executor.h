// How the plan logic spreads independent work: an Executor runs a batch of
// tasks and returns when all have ended. The logic never starts a thread of
// its own; the caller passes the executor in, a SerialExecutor where there
// are no threads (a browser) or a ThreadPool (thread_pool.h) sized by the
// command.
//
// forEach may be called from several threads at once, and from within a
// task of the same executor.
#pragma once

#include <cstddef>
#include <functional>

namespace yieldsim::core {

class Executor {
 public:
  virtual ~Executor() = default;

  // The number of tasks that may run at once, the calling thread's included;
  // 1 for an executor that runs them one after another.
  virtual int concurrency() const = 0;

  // Runs task(i) once for every i in [0, count) and returns when every task
  // has ended. Tasks may run at once on several threads and in any order, and
  // a task may itself call forEach on the same executor. When a task throws,
  // no further task of the batch is started, and the first exception is
  // rethrown here once the tasks already running have ended.
  virtual void forEach(std::size_t count, const std::function<void(std::size_t)>& task) = 0;
};

// Runs every task on the calling thread, in order.
class SerialExecutor final : public Executor {
 public:
  int concurrency() const override { return 1; }
  void forEach(std::size_t count, const std::function<void(std::size_t)>& task) override {
    for (std::size_t i = 0; i < count; ++i) task(i);
  }
};

}  // namespace yieldsim::core
