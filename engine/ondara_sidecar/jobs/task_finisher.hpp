#pragma once
// The one place where a job's outcome becomes visible: its result, and the artifacts that
// belong to it, are written in one state-store transaction under the maintenance lock, only
// while the job is still queued or processing, and announced after both are released.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/store/sqlite.hpp"

namespace ondara::sidecar::task_finisher {

// The artifacts a publication created, in order; their files are removed when it fails.
using PublicationList = std::vector<artifacts::Artifact>;

// Runs inside the publication's transaction with its connection: writes and registers the
// job's artifacts (appending each to the list once saved) and returns the result object.
// Keep it to file writes and row inserts; do the slow work before.
using Publish = std::function<nlohmann::ordered_json(sqlite::Connection&, PublicationList&)>;

// The result object built from one saved artifact.
using ResultFromArtifact = std::function<nlohmann::ordered_json(const artifacts::Artifact&)>;

// Stores the result of `publish` with `progress` (as given) and the status "completed"
// (`completed`) or "processing". False, with nothing called, written or announced, when the
// job is missing or not queued/processing. Any failure rolls the transaction back, removes
// the listed files and passes on unchanged; a result with NaN or an infinity fails.
bool checkpoint_result_job(const std::string& job_id, const Publish& publish, double progress,
                           bool completed = false);

// checkpoint_result_job with progress 100.0, completing the job.
bool complete_result_job(const std::string& job_id, const Publish& publish);

// Completes the job with `audio` saved as its registered artifact (inside the publication's
// transaction) and the result `result` builds from that artifact.
bool complete_audio_job(const std::string& job_id, std::string_view audio,
                        const std::string& media_type, const std::string& extension,
                        const ResultFromArtifact& result);

}  // namespace ondara::sidecar::task_finisher
