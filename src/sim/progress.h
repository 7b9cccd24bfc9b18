// Where the replication engine reports how far a pass has come.
#pragma once

namespace yieldsim {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Called after every tenth replication with the number done so far.
  virtual void replicationsDone(int count) = 0;
};

}  // namespace yieldsim
