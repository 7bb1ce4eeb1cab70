#pragma once
// The synchronous voice-design operations the voice library routes run on their worker thread:
// a preview kept as a temporary artifact, a saved designed voice from approved audio, and the
// two in one step. Each generation is a job of task "tts.voice_design" that only the
// model-runtime lock serialises with other model work (it never passes the inference queue).

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/speech/schemas.hpp"
#include "ondara_sidecar/store/sqlite.hpp"

namespace ondara::sidecar::voice_sculpt_runs {

inline constexpr const char* VOICE_DESIGN_TASK = "tts.voice_design";

// The speech request of a design generation: the sample text in the described voice
// ("default", "wav", speed 1.0, the language given), with the steps and guidance scale, and
// with the temperature, top-p and repetition penalty only when `with_sampling`.
adapters::TTSRequest design_speech_request(const schemas::VoiceDesignPreviewRequest& payload,
                                           const std::optional<std::string>& language,
                                           bool with_sampling);

namespace detail {
// Receives the design job's id and the generated audio once the model-runtime lock is released.
using Deliver = std::function<void(const std::string& job_id, const adapters::TTSResult& result)>;
// The runner behind _run_design, with the caller's result kept by `deliver` itself.
void run_design(adapters::TTSAdapter& adapter, const adapters::TTSRequest& request,
                const Deliver& deliver);
}  // namespace detail

// One design generation as a job: "invalid_input" "Sample text must not be blank." before any
// lock for a blank text; under the lock (mode "sync") "job_canceled" (409) "Design generation
// was stopped." when the job is no longer queued or processing, else the job becomes processing
// and the adapter generates (a cancel meanwhile does not interrupt it); after the lock,
// `publish(job id, result)` gives the answer (it publishes nothing for a cancelled job). Every
// failure is recorded on the job (fallback "voice_design_failed") and raised again; the job's
// unpublished artifacts are cleaned up on every way out. The job is never completed here.
template <typename Publish>
auto _run_design(adapters::TTSAdapter& adapter, const adapters::TTSRequest& request,
                 Publish&& publish)
    -> std::invoke_result_t<Publish&, const std::string&, const adapters::TTSResult&> {
  using T = std::invoke_result_t<Publish&, const std::string&, const adapters::TTSResult&>;
  std::optional<T> value;
  detail::run_design(
      adapter, request,
      [&](const std::string& job_id, const adapters::TTSResult& result) {
        value.emplace(publish(job_id, result));
      });
  return std::move(*value);
}

// A preview: the generated audio saved by save_temporary_audio_artifact under
// `filename_prefix`, the job completed with {"kind": "voice_design_preview", "_skip_history":
// true, "artifact": {"id", "path", "media_type"}}. A job cancelled meanwhile (the generation
// still runs to its end) publishes nothing: "job_canceled" (409) "Design preview was stopped.".
std::pair<adapters::TTSResult, artifacts::Artifact> generate_design_preview(
    adapters::TTSAdapter& adapter, const adapters::TTSRequest& request,
    const std::string& filename_prefix = "voice-design-preview");

// Inside the caller's write transaction: "voice_duplicate_name" (409) "Voice name already
// exists." when a stored voice has the name (trimmed, case-folded), else the audio written
// atomically as "<32 hex>.<extension>" in the designed reference-audio folder (its path added
// to `files` first) and the voice row inserted. Returns the stored voice payload; neither
// commits nor deletes.
nlohmann::ordered_json _publish_design_audio(sqlite::Connection& connection,
                                             const schemas::VoiceDesignSaveRequest& payload,
                                             std::string_view audio, const std::string& extension,
                                             std::vector<std::filesystem::path>& files);

// Approved audio stored as a designed voice: the voice library's edit lock, then the
// maintenance lock, then one write transaction; on failure the written file is deleted.
nlohmann::ordered_json save_design_audio(const schemas::VoiceDesignSaveRequest& payload,
                                         std::string_view audio, const std::string& extension);

// A design generation stored as a designed voice inside the job's completion (edit lock held
// around it): the job's result is {"kind": "voice_design_save", "_skip_history": true, "voice"}.
// A job cancelled meanwhile stores nothing: "job_canceled" (409) "Design save was stopped.".
nlohmann::ordered_json generate_and_save_design(adapters::TTSAdapter& adapter,
                                                const adapters::TTSRequest& request,
                                                const schemas::VoiceDesignSaveRequest& payload);

}  // namespace ondara::sidecar::voice_sculpt_runs
