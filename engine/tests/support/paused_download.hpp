#pragma once
// The stored snapshot of a paused model download, for tests that seed one before the engine
// starts.

#include <optional>
#include <string>

#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::test {

// A paused download of mlx-community/Paused-Model (model id "paused-model") by `job_id`, at
// `progress`, with nothing downloaded, no file, error, speed or estimate, started and updated at 0.
inline sidecar::persistence::ModelDownloadSnapshot paused_download_snapshot(
    const std::string& job_id, double progress) {
  return {.model_ref = "mlx-community/Paused-Model",
          .model_id = "paused-model",
          .job_id = job_id,
          .status = "paused",
          .progress = progress,
          .started_at = 0.0,
          .updated_at = 0.0,
          .local_path = std::nullopt,
          .error_code = std::nullopt,
          .error_message = std::nullopt,
          .downloaded_bytes = 0,
          .total_bytes = 0,
          .speed_bytes_per_second = std::nullopt,
          .eta_seconds = std::nullopt,
          .current_file = std::nullopt};
}

}  // namespace ondara::test
