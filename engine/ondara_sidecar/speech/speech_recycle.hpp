#pragma once
// Reuse of speech segments that an earlier job generated, after checking their content.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::speech_recycle {

// The fingerprint of the segment's generation inputs for that engine: equal inputs on an
// equally configured engine give equal text. `persist_artifact` and `skip_history` do not count;
// the request's voice asset counts by its reference recording's SHA-256 and reference data.
std::string segment_fingerprint(const schemas::SpeechRequest& payload,
                                const adapters::TTSAdapter& adapter);

// The completed item records of the earlier speech job, by item id; empty without a job id.
// OndaraError "reuse_job_not_found" (404) for a missing job or one of another task,
// "reuse_job_active" (409) for a job that has not ended.
std::map<std::string, nlohmann::ordered_json> reusable_segments(
    const std::optional<std::string>& job_id);

// The earlier item's audio when the item was generated from `fingerprint` and its artifact row
// and file still exist with the recorded SHA-256; absent otherwise. The bytes returned are
// the very bytes that were hashed.
std::optional<std::string> verified_reuse(const std::optional<nlohmann::ordered_json>& item,
                                          const std::string& fingerprint);

namespace detail {

// The document `segment_fingerprint` hashes, for the request's looked-up voice asset: "request",
// "adapter_config", "reference_hash" and "reference_contract" (both null unless the asset's
// reference recording is a regular file).
nlohmann::ordered_json fingerprint_document(const schemas::SpeechRequest& payload,
                                            const std::string& adapter_config,
                                            const std::optional<voices::VoiceAsset>& voice_asset);

}  // namespace detail

}  // namespace ondara::sidecar::speech_recycle
