#pragma once
// The model download manager.

namespace ondara::sidecar::model_downloads {

class ModelDownloadManager {
 public:
  // Restores the persisted download state; safe to call before the server serves.
  void restore_persisted_state();
};

ModelDownloadManager& default_model_download_manager();

}  // namespace ondara::sidecar::model_downloads
