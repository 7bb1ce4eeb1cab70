/*
 * Writes a model's input audio to a leased file and hands the lease to the caller, closing the
 * short-lived store that gave it before the function returns.
 */
#include "ondara_sidecar/runtimes/model_feed_stage.hpp"

#include <fcntl.h>

#include <exception>
#include <system_error>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/files.hpp"

namespace ondara::sidecar::model_feed_stage {
namespace {

std::filesystem::path staging_root() { return persistence::state_root() / "model-inputs"; }

// Closes the store however the staging ends.
class ClosingStore {
 public:
  explicit ClosingStore(scribe_stage::ScribeStage& store) : store_(store) {}
  ~ClosingStore() {
    try {
      store_.close();
    } catch (...) {
      // A session that cannot be removed now is left to the next start's recovery.
    }
  }
  ClosingStore(const ClosingStore&) = delete;
  ClosingStore& operator=(const ClosingStore&) = delete;

 private:
  scribe_stage::ScribeStage& store_;
};

}  // namespace

scribe_stage::StagedMedia stage_model_input(std::string_view data) {
  scribe_stage::ScribeStage store(staging_root());
  // Declared after the store, so it is destroyed first, while the store it refers to still exists.
  ClosingStore closing(store);
  scribe_stage::StagedMedia lease = store.allocate(".wav");
  try {
    files::write_plain_file(lease.path, data, O_TRUNC | O_NOFOLLOW);
  } catch (...) {
    // The caller never gets this lease, so it is given back here before the write's own error
    // passes on.
    lease.release();
    throw;
  }
  return lease;
}

void recover_abandoned_model_inputs() {
  scribe_stage::ScribeStage(staging_root()).recover_abandoned();
}

}  // namespace ondara::sidecar::model_feed_stage
