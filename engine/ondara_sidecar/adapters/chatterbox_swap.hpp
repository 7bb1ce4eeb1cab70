#pragma once
// The Chatterbox voice-conversion engine: its settings, the adapter, and the conversion model
// (S3 tokenizer and S3Gen decoder of the model runtime) with its loading, audio handling,
// tokenization, chunked decoding and diagnostic lines.
//
// Diagnostic lines go to the engine's standard output, one flushed line each:
// "chatterbox_swap.<event> name=value ...".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model_runtime/chatterbox_vc.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/voice_swap.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"
#include "ondara_sidecar/models/hub_client.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/sync.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char CHATTERBOX_SWAP_MODEL_ID[] = "chatterbox-vc";
inline constexpr char DEFAULT_CHATTERBOX_SWAP_MODEL[] = "mlx-community/chatterbox-vc-fp16";
inline constexpr int CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE = 24000;
inline constexpr int CHATTERBOX_SWAP_TOKENIZER_SAMPLE_RATE = 16000;
inline constexpr int CHATTERBOX_SWAP_REFERENCE_SECONDS = 10;
inline constexpr char CHATTERBOX_SWAP_TOKENIZER_REPO[] = "mlx-community/S3TokenizerV2";
inline constexpr int CHATTERBOX_SWAP_TOKENIZER_MAX_FRAMES = 3000;
inline constexpr int CHATTERBOX_SWAP_TOKENIZER_OVERLAP_SECONDS = 4;
inline constexpr int CHATTERBOX_SWAP_TOKEN_RATE = 25;
inline constexpr int CHATTERBOX_SWAP_HOP_LENGTH = 160;
inline constexpr int CHATTERBOX_SWAP_S3GEN_CHUNK_SECONDS = 30;
inline constexpr int CHATTERBOX_SWAP_S3GEN_CHUNK_TOKENS =
    CHATTERBOX_SWAP_S3GEN_CHUNK_SECONDS * CHATTERBOX_SWAP_TOKEN_RATE;
inline constexpr int CHATTERBOX_SWAP_S3GEN_CROSSFADE_MS = 50;
inline constexpr int CHATTERBOX_SWAP_S3GEN_MIN_CHUNK_SECONDS = 12;
inline constexpr int CHATTERBOX_SWAP_S3GEN_SPLIT_SEARCH_SECONDS = 4;
inline constexpr int CHATTERBOX_SWAP_S3GEN_SPLIT_WINDOW_MS = 80;
inline constexpr int CHATTERBOX_SWAP_S3GEN_SPLIT_STEP_MS = 20;
inline constexpr int CHATTERBOX_SWAP_TOKENIZER_MAX_SAMPLES =
    CHATTERBOX_SWAP_TOKENIZER_MAX_FRAMES * CHATTERBOX_SWAP_HOP_LENGTH;
inline constexpr int CHATTERBOX_SWAP_TOKENIZER_OVERLAP_SAMPLES =
    CHATTERBOX_SWAP_TOKENIZER_OVERLAP_SECONDS * CHATTERBOX_SWAP_TOKENIZER_SAMPLE_RATE;

// The progress sink where no callback is given: does nothing.
void _noop_progress(double progress);
// Throws OndaraError "job_canceled" (499) when `checker` is given and answers true.
void _raise_if_canceled(const CancellationChecker& checker);

struct ChatterboxSwapConfig {
  std::string model = DEFAULT_CHATTERBOX_SWAP_MODEL;

  std::string to_text() const;
  bool operator==(const ChatterboxSwapConfig&) const = default;
};

namespace chatterbox_swap {

namespace vc = model_runtime::chatterbox_vc;
// Every waveform the runtime hands back is already flat 32-bit float samples in host memory, so
// decoder results, power analysis and summaries read them as they are, with no conversion step.
using Waveform = vc::Waveform;
using TokenMatrix = vc::TokenMatrix;

// A recording as the audio file reader gives it: interleaved frames.
struct SoundFileData {
  std::vector<float> samples{};
  int channels = 1;
  int sample_rate = 0;
};

// The runtime components one model load binds (never changed afterwards). An empty
// `clear_cache` means the runtime has none.
struct MLXChatterboxRuntime {
  std::function<vc::Weights(const std::filesystem::path&)> load;
  std::function<void()> clear_cache;
  std::function<SoundFileData(const std::string&)> read_audio;
  std::function<Waveform(const Waveform&, int, int)> soxr_resample;
  std::function<Waveform(const Waveform&, int up, int down)> resample_poly;
  std::function<std::string(const hub_client::HubCall&)> snapshot_download;
  std::function<std::shared_ptr<vc::S3Decoder>()> S3Token2Wav;
  std::function<std::shared_ptr<vc::S3Tokenizer>(const std::string&)> S3TokenizerV2;
  int s3_sample_rate = vc::S3_SR;
  std::int64_t speech_vocab_size = vc::SPEECH_VOCAB_SIZE;
  std::function<vc::MelSpectrogram(const Waveform&)> log_mel_spectrogram;
};

// Whether a named runtime component can be obtained; empty: every one can.
using ComponentProbe = std::function<bool(std::string_view component)>;

// Binds the components in their fixed order; the first one `probe` lacks ends the binding with
// model_runtime::ImportError naming it.
MLXChatterboxRuntime _import_mlx_chatterbox_swap_runtime(const ComponentProbe& probe = {});

class MLXChatterboxSwapModel;
using SwapModel = std::shared_ptr<MLXChatterboxSwapModel>;

// The existing checkpoint path ("~" expanded); FileNotFoundError naming it otherwise.
std::filesystem::path _resolve_local_checkpoint_dir(const std::string& resolved_model_path);
std::shared_ptr<vc::S3Decoder> _load_s3gen(const MLXChatterboxRuntime& runtime,
                                           const std::filesystem::path& checkpoint_dir);
std::shared_ptr<vc::S3Tokenizer> _load_s3_tokenizer(const MLXChatterboxRuntime& runtime);
// Checkpoint path, runtime binding, decoder, tokenizer: the first failure ends the load.
SwapModel _load_chatterbox_model(const std::string& resolved_model_path,
                                 const ComponentProbe& probe = {});

// libsoxr HQ; any failure of it falls back to resample_poly by the rates' reduced ratio.
Waveform resample_with_fallback(const MLXChatterboxRuntime& runtime, const Waveform& audio,
                                int orig_sr, int target_sr);
// Our polyphase resampler: `up`/`down` with a Kaiser-windowed low-pass, edges extended.
Waveform polyphase_resample(const Waveform& audio, int up, int down);

// A mono PCM16 WAV file (canonical 44-byte header) of `waveform` at `sample_rate`.
std::string _encode_waveform_to_wav(const Waveform& waveform, int sample_rate);

// The diagnostic texts of the token and waveform summaries (without "\n").
std::string token_summary_line(std::string_view label, const TokenMatrix& tokens);
std::string waveform_summary_line(std::string_view label, const Waveform& waveform);

// The loaded conversion model. Its operations run on the converting thread.
class MLXChatterboxSwapModel {
 public:
  using QuietestSearch = std::function<std::int64_t(
      const Waveform&, std::int64_t target_token, std::int64_t min_token, std::int64_t max_token)>;

  MLXChatterboxSwapModel(MLXChatterboxRuntime runtime, std::shared_ptr<vc::S3Decoder> s3gen,
                         std::shared_ptr<vc::S3Tokenizer> s3_tokenizer);

  Waveform generate(const std::string& audio, const std::string& target_voice_path,
                    const ProgressCallback& progress_callback = {},
                    const CancellationChecker& cancellation_checker = {});
  Waveform _convert_source_audio(const Waveform& waveform_24k, const vc::RefDict& reference_dict,
                                 const ProgressCallback& progress_callback = {},
                                 const CancellationChecker& cancellation_checker = {});
  static std::int64_t _speech_token_count(const TokenMatrix& speech_tokens);
  Waveform _convert_speech_tokens_in_chunks(const TokenMatrix& speech_tokens,
                                            const vc::RefDict& reference_dict,
                                            const Waveform& waveform_24k,
                                            const ProgressCallback& progress_callback = {},
                                            const CancellationChecker& cancellation_checker = {});
  std::vector<std::int64_t> _waveform_guided_token_split_points(const Waveform& waveform_24k,
                                                                std::int64_t token_count) const;
  // The split search in force: the replacement when one is set, else the built-in one.
  std::int64_t _quietest_token_near(const Waveform& waveform_24k, std::int64_t target_token,
                                    std::int64_t min_token, std::int64_t max_token) const;
  static std::int64_t _default_quietest_token_near(const Waveform& waveform_24k,
                                                   std::int64_t target_token,
                                                   std::int64_t min_token, std::int64_t max_token);
  static std::pair<std::int64_t, std::vector<float>> _waveform_cumulative_power(
      const Waveform& waveform_24k);
  static std::int64_t _quietest_token_from_cumulative(std::int64_t sample_count,
                                                      const std::vector<float>& cumulative,
                                                      std::int64_t target_token,
                                                      std::int64_t min_token,
                                                      std::int64_t max_token);
  static std::int64_t _token_to_sample(std::int64_t token);
  static std::int64_t _sample_to_token(std::int64_t sample);
  static Waveform _merge_waveform_chunks(const std::vector<Waveform>& chunks);
  void _log_token_summary(std::string_view label, const TokenMatrix& tokens) const;
  void _log_waveform_summary(std::string_view label, const Waveform& waveform) const;
  Waveform _load_audio(const std::string& path, int sample_rate) const;
  // `audio` itself when the rates are equal (no copy); otherwise `resampled`, filled.
  const Waveform& _resample_audio(const Waveform& audio, int orig_sr, int target_sr,
                                  Waveform& resampled) const;
  Waveform _resample_numpy_audio(const Waveform& audio, int orig_sr, int target_sr) const;
  vc::TokenizerOutput _tokenize_audio(const Waveform& waveform) const;
  TokenMatrix _tokenize_source_audio(const Waveform& waveform_16k,
                                     const ProgressCallback& progress_callback = {},
                                     const CancellationChecker& cancellation_checker = {});
  static bool _should_chunk_source_tokenization(const Waveform& waveform_16k);
  TokenMatrix _tokenize_source_audio_in_segments(
      const Waveform& waveform_16k, const ProgressCallback& progress_callback = {},
      const CancellationChecker& cancellation_checker = {});
  TokenMatrix _tokenize_audio_segment_simple(const Waveform& waveform) const;
  TokenMatrix _sanitize_source_speech_tokens(const TokenMatrix& tokens) const;
  std::vector<std::int32_t> _drop_invalid_tokens(const TokenMatrix& tokens) const;
  std::vector<std::int32_t> _filter_vocab(const std::vector<std::int32_t>& tokens) const;
  vc::RefDict _build_reference_dict(const Waveform& waveform_24k,
                                    const ProgressCallback& progress_callback = {},
                                    const CancellationChecker& cancellation_checker = {});

  const MLXChatterboxRuntime _runtime;
  const std::shared_ptr<vc::S3Decoder> _s3gen;
  const std::shared_ptr<vc::S3Tokenizer> _s3_tokenizer;
  const int sr = CHATTERBOX_SWAP_OUTPUT_SAMPLE_RATE;
  // A replaced split search (tests); empty: the built-in one.
  QuietestSearch quietest_token_near_override{};
};

}  // namespace chatterbox_swap

class ChatterboxSwapAdapter final : public VoiceSwapAdapter, public model_keeper::ResidentOwner {
 public:
  using Model = chatterbox_swap::SwapModel;
  // Loads a model from the resolved path; the stock one is _load_chatterbox_model.
  using ModelLoader = std::function<Model(const std::string& resolved_model_path)>;

  explicit ChatterboxSwapAdapter(ChatterboxSwapConfig config, ModelLoader loader = {});

  const ChatterboxSwapConfig& config() const { return config_; }
  // Runs inside a residency lease of the adapter (which must be owned by a shared_ptr).
  VoiceSwapResult convert(const VoiceSwapRequest& request) override;
  // The model of `model_ref` (absent or empty: the configured one), cached or loaded now.
  Model _load_model(const std::optional<std::string>& model_ref = std::nullopt);

  std::optional<std::string> id() const override { return VoiceSwapAdapter::id(); }
  sync::PlainLock* own_lock() override { return &lock_; }
  std::optional<std::vector<std::string>> model_map_keys() const override;
  const void* slot_model(const model_keeper::Key& key) const override;
  bool clear_slot(const model_keeper::Key& key) override;

  // Writes "chatterbox_swap.<event> name=value ..." to the engine's standard output.
  static void _emit_runtime_log(std::string_view event, std::initializer_list<LogField> fields);

 private:
  VoiceSwapResult convert_now(const VoiceSwapRequest& request);
  Model load_model_now(const std::optional<std::string>& model_ref);

  ChatterboxSwapConfig config_;
  ModelLoader loader_;
  sync::PlainLock lock_;  // held around every look-up and load of models_
  ModelMap<chatterbox_swap::MLXChatterboxSwapModel> models_;
};

}  // namespace ondara::sidecar::adapters
