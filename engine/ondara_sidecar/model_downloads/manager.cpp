#include "ondara_sidecar/model_downloads/manager.hpp"

namespace ondara::sidecar::model_downloads {

// No download state is persisted yet, so there is nothing to restore.
void ModelDownloadManager::restore_persisted_state() {}

ModelDownloadManager& default_model_download_manager() {
  static ModelDownloadManager manager;
  return manager;
}

}  // namespace ondara::sidecar::model_downloads
