#pragma once
// The Qwen3-TTS speech engine: its model ids, preset speakers, configuration record and adapter.
//
// One adapter type serves the three Qwen3-TTS models, told apart by the record's mode. It loads
// its models lazily on the model runtime, keeps them in a map keyed by model reference, and lets
// the model residency drop entries with the adapter's own lock held. Adapters must be owned by a
// std::shared_ptr. Failures are OndaraError, except the refused native segment preconditions
// (NativeSegmentsRefusal).

#include <spdlog/common.h>

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/qwen3_model_ids.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/models/model_defaults.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/stream.hpp"
#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::adapters {

// The preset speakers of the custom voice model.
using model_defaults::QWEN3_TTS_SPEAKERS;
inline constexpr char QWEN3_TTS_DEFAULT_SPEAKER[] = "Ryan";

// Streamed generation: the largest sample magnitude that is silence, and the run of silent
// results after speech that ends the stream.
inline constexpr double QWEN3_TTS_STREAM_SILENCE_EPSILON = 1e-5;
inline constexpr int QWEN3_TTS_MAX_CONSECUTIVE_SILENT_CHUNKS = 8;

// Built whole and never changed. `model` and `mode` have no initialiser: a caller must name both
// (a missing one is a warning).
struct Qwen3TTSConfig {
  const std::string model;
  const std::string mode;  // "base", "custom_voice" or "voice_design"
  const std::string default_voice = QWEN3_TTS_DEFAULT_SPEAKER;
  const std::string lang_code = "auto";

  std::string to_text() const;
  bool operator==(const Qwen3TTSConfig&) const = default;
};

// How the adapter reaches the runtime's Qwen3-TTS loader, asked at every load; an empty loader
// means the runtime is not installed.
using Qwen3LoaderBinding = std::function<model_runtime::SpeechLoader()>;

class MLXAudioQwen3TTSAdapter final : public TTSAdapter, public model_keeper::ResidentOwner {
 public:
  using Model = std::shared_ptr<model_runtime::SpeechModel>;

  static constexpr char kId[] = "mlx-audio-qwen3-tts";

  // Nothing is loaded here. Without a binding the runtime's "qwen3_tts" family is used.
  explicit MLXAudioQwen3TTSAdapter(Qwen3TTSConfig config, Qwen3LoaderBinding loader = {});

  const Qwen3TTSConfig& config() const { return config_; }
  std::string config_text() const override { return config_.to_text(); }

  // One WAV file; one retry of an ordinary model failure.
  TTSResult generate(const TTSRequest& request) override;
  // One batched model call for all requests; execution "native".
  bool supports_segments() const override { return true; }
  TTSSegmentResult generate_segments(const std::vector<TTSRequest>& requests) override;
  // 16-bit PCM chunks; nothing runs (and no lease is held) before the first next().
  bool supports_stream() const override { return true; }
  support::Stream<TTSStreamChunk> generate_stream(const TTSRequest& request) override;

  // The loaded model for `model_ref` (absent or empty: the configured model), from the cache or
  // loaded now, inside a residency lease.
  Model _load_model(const std::optional<std::string>& model_ref = std::nullopt);
  // The speaker handed to the model for a request's voice text; absent for none.
  std::optional<std::string> _resolve_voice(const std::string& voice) const;

  // Model residency.
  std::optional<std::string> id() const override { return kId; }
  sync::PlainLock* own_lock() override { return &lock_; }
  std::optional<std::vector<std::string>> model_map_keys() const override;
  const void* slot_model(const model_keeper::Key& key) const override;
  bool clear_slot(const model_keeper::Key& key) override;

 private:
  using Results = support::Stream<model_runtime::GenerationResult>;
  class ChunkSource;

  // One "qwen3_tts.<event> name=value ..." line on the engine logger.
  static void _emit_runtime_log(std::string_view event, std::initializer_list<LogField> fields,
                                spdlog::level::level_enum level = spdlog::level::debug);

  TTSResult generate_now(const TTSRequest& request);
  TTSSegmentResult generate_segments_now(const std::vector<TTSRequest>& requests);
  support::Stream<TTSStreamChunk> stream_now(const TTSRequest& request);
  Model load_model_now(const std::optional<std::string>& model_ref);
  Model load_from_source(const std::string& model_ref);
  std::vector<model_runtime::GenerationResult> collect_with_retry(
      const Model& model, const TTSRequest& request, const std::optional<std::string>& voice,
      const std::optional<std::string>& instructions);

  Results _generate_with_model(const Model& model, const TTSRequest& request,
                               const std::optional<std::string>& voice,
                               const std::optional<std::string>& instructions, bool stream = false);
  Results call_model(const Model& model, const TTSRequest& request,
                     const std::optional<std::string>& voice,
                     const std::optional<std::string>& instructions, bool stream);
  std::optional<std::int64_t> _clone_token_budget(const model_runtime::SpeechModel& model,
                                                  const TTSRequest& request) const;
  model_runtime::SamplingOptions _sampling_kwargs(const model_runtime::SpeechModel& model,
                                                  const TTSRequest& request) const;

  Qwen3TTSConfig config_;
  Qwen3LoaderBinding loader_;
  sync::PlainLock lock_;             // held around every look-up and load of the model map
  mutable std::mutex models_mutex_;  // guards models_ for the keeper's reads
  std::vector<std::pair<std::string, Model>> models_;  // in insertion order
};

// The residency keys of a call: ("_models", model reference) for each request, in order.
std::vector<model_keeper::Key> _requested_model_keys(const MLXAudioQwen3TTSAdapter& adapter,
                                                     const TTSRequest& request);
std::vector<model_keeper::Key> _requested_model_keys(const MLXAudioQwen3TTSAdapter& adapter,
                                                     const std::vector<TTSRequest>& requests);

// The error a cloned voice raises when its audio tokens reach the clone budget.
OndaraError _clone_limit_error();

// ---- voice-clone prompt payloads ----

// A map inside a prompt payload: its entries in order, each key of a plain kind.
struct PromptPayloadMap {
  std::vector<std::pair<std::any, std::any>> entries;
};

// A value that turns itself into nested lists, as a numeric array does.
class PromptPayloadArray {
 public:
  virtual ~PromptPayloadArray() = default;
  virtual std::any tolist() const = 0;
};

// The plain form of a voice-clone prompt value, recursively. Absent (an empty std::any or
// nullptr), text, integers, floating-point numbers and booleans stay as they are; a map
// (PromptPayloadMap, a std::map with text or integer keys, a JSON object) becomes an object
// whose keys are their text form (1 gives "1", true "True", none "None"), entries in order; a
// list or fixed sequence (std::vector of any item kind, std::pair, a JSON array) becomes a list;
// a std::shared_ptr<const PromptPayloadArray> gives the plain form of its tolist(). Anything else
// (bytes among them) raises std::invalid_argument "Unsupported voice clone prompt payload type: "
// with the value's type.
nlohmann::ordered_json _normalize_prompt_payload(const std::any& value);

}  // namespace ondara::sidecar::adapters
