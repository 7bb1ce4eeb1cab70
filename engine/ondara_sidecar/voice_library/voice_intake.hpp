#pragma once
// Reference-sample import: one short recording with the text spoken in it becomes a cloned
// voice of the Voice Library. Every import carries an idempotency key: the same key and request
// answer the voice the first import made; the key with other input is refused.

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::voice_intake {

// The largest sample accepted, in bytes as received (upload or stored artifact).
inline constexpr std::size_t MAX_VOICE_IMPORT_BYTES = 16777216;
// Sample length bounds in seconds, both included.
inline constexpr double MIN_SAMPLE_SECONDS = 5.0;
inline constexpr double MAX_SAMPLE_SECONDS = 20.0;
// The metadata entry that changes whenever local data is cleared.
inline constexpr const char* CLEAR_EPOCH_KEY = "voice_import.clear_epoch";

// The import request. Lengths in code points; members it does not declare are refused. After
// the type checks every member present must be valid UTF-8 and hold a character that is not
// white space ("summary" may be blank), and no style tag may pass 32 characters.
struct VoiceImportRequest {
  std::string display_name;                       // 1..80
  std::string reference_text;                     // 1..2000
  std::string language;                           // 1..80
  std::string idempotency_key;                    // 1..128
  std::optional<std::string> source_artifact_id;  // 1..120
  std::string summary;                            // at most 280
  std::optional<std::string> gender;              // 1..24
  std::vector<std::string> style_tags;            // at most 8, each at most 32

  // OndaraError 422 "invalid_request" with every problem.
  static VoiceImportRequest from_json(const nlohmann::ordered_json& body);
  // Every member, defaults included, absent values as null.
  nlohmann::ordered_json to_json() const;
  bool operator==(const VoiceImportRequest&) const = default;
};

// What the import reads of a normalised reference WAV.
struct ReferenceSampleFacts {
  double duration = 0.0;  // frames / frame rate, not rounded
  bool silent = true;     // every byte of the frame data is zero
};

// The facts of 16-bit PCM WAV bytes. OndaraError "invalid_media" "Reference WAV is truncated."
// when the data chunk holds fewer bytes than it declares, and "invalid_media" (the media
// message) for bytes that are no readable PCM WAV or declare no frame rate.
ReferenceSampleFacts _reference_sample_facts(std::string_view wav_bytes);

// The identity of a request: every member but the key (defaults included), plus
// "upload_sha256" of the uploaded bytes when there are some.
nlohmann::ordered_json _import_identity(const VoiceImportRequest& payload,
                                        const std::optional<std::string>& upload);

// Imports the sample: `upload` with its declared `media_type`, or (both absent) the artifact
// the request names. `reserved_names` holds the built-in voices' names trimmed and case-folded.
// Returns import_result of the stored voice. Blocking (database, files, possibly ffmpeg).
// `before_commit` runs once between the look-up and the save, holding no lock (a test seam).
nlohmann::ordered_json import_voice(const VoiceImportRequest& payload,
                                    std::optional<std::string> upload,
                                    const std::optional<std::string>& media_type,
                                    const std::set<std::string>& reserved_names,
                                    const std::function<void()>& before_commit = {});

// The slim form of a stored voice record with its "reference_sample" (null when it has none).
nlohmann::ordered_json import_result(const nlohmann::ordered_json& asset);

}  // namespace ondara::sidecar::voice_intake
