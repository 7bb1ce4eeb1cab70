#pragma once
// Audiobook generation runs.

namespace ondara::sidecar::persistence {
class StateStore;
}

namespace ondara::sidecar::audiobooks {

class AudiobookRuns {
 public:
  explicit AudiobookRuns(persistence::StateStore& store);
  persistence::StateStore& store() const { return *store_; }

 private:
  persistence::StateStore* store_;
};

}  // namespace ondara::sidecar::audiobooks
