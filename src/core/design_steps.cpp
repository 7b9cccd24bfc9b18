#include "core/design_steps.h"

#include <stdexcept>

namespace yieldsim::core {
namespace {

// The batch a step ends at: thrown out of the design, past its own handling
// of errors (it derives from no standard exception), to designStep.
struct Wanted {
  std::vector<DesignWork> batch;
};

// Answers each batch from the results solved, in order, and stops the
// design at the first batch past them.
class Replay final : public DesignWorkRunner {
 public:
  explicit Replay(const std::vector<std::vector<DesignWorkResult>>& solved) : solved_(solved) {}

  std::vector<DesignWorkResult> solve(const std::vector<DesignWork>& batch, const CallTracker*,
                                      const Done& done) override {
    // No work, no step.
    if (batch.empty()) return {};
    if (next_ == solved_.size()) throw Wanted{batch};
    const std::vector<DesignWorkResult>& results = solved_[next_++];
    bool fits = results.size() == batch.size();
    for (std::size_t i = 0; fits && i < batch.size(); ++i) fits = resultFits(batch[i], results[i]);
    if (!fits) throw std::invalid_argument("the results handed back do not fit the design's work");
    if (done) {
      for (const DesignWorkResult& r : results) done(r);
    }
    return results;
  }

 private:
  const std::vector<std::vector<DesignWorkResult>>& solved_;
  std::size_t next_ = 0;
};

}  // namespace

DesignStep designStep(const DesignJob& job,
                      const std::vector<std::vector<DesignWorkResult>>& solved) {
  DesignStep step;
  CallControl followed;
  followed.progress = [&step](double done) { step.progress = done; };
  Replay replay(solved);
  try {
    step.run = runDesign(job, replay, followed);
  } catch (Wanted& wanted) {
    step.batch = std::move(wanted.batch);
  }
  return step;
}

}  // namespace yieldsim::core
