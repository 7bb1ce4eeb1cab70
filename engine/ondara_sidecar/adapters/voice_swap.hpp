#pragma once
// The voice-conversion engine contract: re-speaking a source recording in a target voice.
//
// Records are immutable values: every field is const, so a changed request is a new one built
// with fields replaced, and an engine receives them as const references. Required fields are
// constructor arguments; the optional ones come in an options aggregate that names them. An absent
// value is distinct from an empty text or zero.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ondara_sidecar/adapters/callbacks.hpp"
#include "ondara_sidecar/support/ordered_map.hpp"

namespace ondara::sidecar::adapters {

// The optional fields of VoiceSwapRequest, in field order (progress before cancellation).
struct VoiceSwapRequestOptions {
  const std::optional<std::string> model_ref{};  // absent: the model's default variant
  const std::optional<std::string> target_voice_asset_id{};
  const ProgressCallback progress_callback{};
  const CancellationChecker cancellation_checker{};

  bool operator==(const VoiceSwapRequestOptions&) const = default;
};

// One conversion.
struct VoiceSwapRequest : VoiceSwapRequestOptions {
  const std::string source_audio;             // the complete encoded source recording
  const std::string source_audio_media_type;  // the voice-conversion route sends "audio/wav"
  const std::string target_voice_path;        // reference recording of the target voice
  const std::string model;

  VoiceSwapRequest(std::string source_audio, std::string source_audio_media_type,
                   std::string target_voice_path, std::string model,
                   VoiceSwapRequestOptions options = {})
      : VoiceSwapRequestOptions(std::move(options)),
        source_audio(std::move(source_audio)),
        source_audio_media_type(std::move(source_audio_media_type)),
        target_voice_path(std::move(target_voice_path)),
        model(std::move(model)) {}

  bool operator==(const VoiceSwapRequest&) const = default;
};

// The converted audio.
struct VoiceSwapResult {
  const std::string audio;
  const std::string media_type;
  const std::string extension;  // without the dot
  const std::optional<std::int64_t> sample_rate;

  VoiceSwapResult(std::string audio, std::string media_type, std::string extension,
                  std::optional<std::int64_t> sample_rate = std::nullopt)
      : audio(std::move(audio)),
        media_type(std::move(media_type)),
        extension(std::move(extension)),
        sample_rate(sample_rate) {}

  bool operator==(const VoiceSwapResult&) const = default;
};

// One voice-conversion engine.
class VoiceSwapAdapter {
 public:
  virtual ~VoiceSwapAdapter() = default;
  VoiceSwapAdapter(const VoiceSwapAdapter&) = delete;
  VoiceSwapAdapter& operator=(const VoiceSwapAdapter&) = delete;

  // The engine's identifier.
  const std::string& id() const { return id_; }

  // Converts the whole source recording; blocks until done. Reports progress and honours
  // cancellation through the request's callbacks. Failures are OndaraError.
  virtual VoiceSwapResult convert(const VoiceSwapRequest& request) = 0;

 protected:
  explicit VoiceSwapAdapter(std::string id) : id_(std::move(id)) {}

 private:
  std::string id_;
};

// Model id -> adapter, in the order the entries were stored.
using VoiceSwapAdapters = support::OrderedMap<std::string, std::shared_ptr<VoiceSwapAdapter>>;

}  // namespace ondara::sidecar::adapters
