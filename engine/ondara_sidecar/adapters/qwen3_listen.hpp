#pragma once
// The Qwen3-ASR recognition engine: the adapter recognises a WAV recording with the runtime's
// "qwen3_asr" model and, when an aligner is configured, times the transcript unit by unit (a
// word or a character each) with its "qwen3_aligner" model; recordings longer than the window
// length are recognised window by window. Its static operations (qwen3_listen_text.cpp) turn
// the models' loose results into timed units and sentence segments.
//
// Every length, position and slice of the text operations counts code points; every trim
// removes Unicode white space (unicode_text::is_space).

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

#include "model_runtime/loose_value.hpp"
#include "model_runtime/qwen3_asr.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/stt.hpp"
#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/inference/model_keeper.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char QWEN3_ASR_MODEL_ID[] = "qwen3-asr";
// The recognition languages, in order.
extern const std::vector<std::string> QWEN3_ASR_LANGUAGES;
// Language code -> the language name the forced aligner expects (11 rows, in order).
extern const std::vector<std::pair<std::string, std::string>> QWEN3_ALIGNER_LANGUAGE_NAMES;
// Seconds within which two of the adapter's times count as the same (windows, timed units).
inline constexpr double kQwen3TimeTolerance = 1e-6;

using model_runtime::LooseValue;
using Qwen3ModelPtr = std::shared_ptr<model_runtime::stt::Qwen3Model>;
using WaveformPtr = std::shared_ptr<const model_runtime::stt::Waveform>;

// What the adapter uses of the model runtime.
struct Qwen3Runtime {
  // Whether the runtime package can be located (nothing is loaded).
  std::function<bool()> installed;
  std::function<Qwen3ModelPtr(const std::string&)> load_model;
  std::function<WaveformPtr(const std::string&)> load_audio;
};
// The stand-in runtime of engine/model_runtime.
Qwen3Runtime stand_in_qwen3_runtime();
// The runtime every adapter uses at each call: the stand-in one unless a ScopedQwen3Runtime is
// in place.
std::shared_ptr<const Qwen3Runtime> current_qwen3_runtime();
// Puts another runtime in place of the stand-in one for its lifetime (tests and benchmarks
// substitute a recording one, as the models are imported anew at each call).
class ScopedQwen3Runtime {
 public:
  explicit ScopedQwen3Runtime(Qwen3Runtime runtime);
  ~ScopedQwen3Runtime();
  ScopedQwen3Runtime(const ScopedQwen3Runtime&) = delete;
  ScopedQwen3Runtime& operator=(const ScopedQwen3Runtime&) = delete;

 private:
  std::shared_ptr<const Qwen3Runtime> previous_;
};

// One request's or one window's input: the staged WAV file and its waveform, decoded once, and
// the request's cancellation, which the models ask while they work.
struct WindowAudio {
  std::string path;
  WaveformPtr waveform{};
  CancellationChecker cancellation_checker{};
};

// (character, start, end) of one matching-form character; positions in code points.
struct CharSpan {
  std::string character;
  std::int64_t start;
  std::int64_t end;
  bool operator==(const CharSpan&) const = default;
};

// What both recognition roads return.
struct RecognitionOutcome {
  std::string text;
  std::optional<std::string> language;
  std::vector<TranscriptSegment> segments;
  std::string timestamp_source;
  std::string timestamp_granularity;
  std::optional<std::vector<TranscriptSegment>> timing_units;
};

// What one window gives: text, language, units and segments, timed from the window's start.
struct WindowResult {
  std::string text;
  std::optional<std::string> language;
  std::vector<TranscriptSegment> units;
  std::vector<TranscriptSegment> segments;
};

// Segments with the timestamp labels _map_segments gives them.
struct MappedSegments {
  std::vector<TranscriptSegment> segments;
  std::string timestamp_source;
  std::string timestamp_granularity;
};

struct DiagnosticStatus {
  std::string status;  // "ok", "warning", "error" or "skipped"
  std::string message;
  std::optional<std::string> detail{};
  bool operator==(const DiagnosticStatus&) const = default;
  nlohmann::ordered_json to_dict() const;
};

struct DiagnosticSmokeResult {
  std::string status;
  std::string message;
  std::optional<std::string> detail;
  std::string request_timestamp_granularity;
  std::string text;
  std::int64_t segment_count;
  std::optional<std::string> timestamp_source;
  std::optional<std::string> timestamp_granularity;
  double duration;
  std::string note;
  bool operator==(const DiagnosticSmokeResult&) const = default;
  nlohmann::ordered_json to_dict() const;
};

struct Qwen3ASRDiagnosticResult {
  std::string model;
  std::string model_ref;
  bool configured;
  bool alignment_enabled;
  std::optional<std::string> aligner_model_ref;
  DiagnosticStatus dependency;
  DiagnosticStatus asr_model;
  DiagnosticStatus forced_aligner;
  DiagnosticSmokeResult smoke_test;
  bool operator==(const Qwen3ASRDiagnosticResult&) const = default;
  // The nine keys in field order; absent values as null.
  nlohmann::ordered_json to_dict() const;
};

class Qwen3ListenAdapter final : public STTAdapter, public model_keeper::ResidentOwner {
 public:
  static constexpr double DEFAULT_ALIGNMENT_WINDOW_SECONDS = 100.0;

  // An absent aligner repository turns forced alignment off. The window length is at least 1.0.
  explicit Qwen3ListenAdapter(std::string model_repo = "mlx-community/Qwen3-ASR-0.6B-8bit",
                              std::optional<std::string> aligner_model_repo = std::nullopt,
                              double alignment_window_seconds = DEFAULT_ALIGNMENT_WINDOW_SECONDS);

  const std::string& model_repo() const { return _model_repo; }
  const std::optional<std::string>& aligner_model_repo() const { return _aligner_model_repo; }
  double alignment_window_seconds() const { return _alignment_window_seconds; }

  // One line "qwen3_asr.<event> name=value ..." on standard output, flushed.
  void _emit_runtime_log(std::string_view event, std::initializer_list<LogField> fields) const;

  // Inside a residency lease of this adapter.
  Qwen3ASRDiagnosticResult run_diagnostic(bool configured);
  // Inside the span "stt_transcribe" and a residency lease of this adapter.
  TranscriptResult transcribe(const STTRequest& request) override;

  RecognitionOutcome _transcribe_single(const Qwen3ModelPtr& model, const std::string& audio,
                                        double duration, const STTRequest& request,
                                        bool should_use_forced_aligner);
  RecognitionOutcome _transcribe_with_alignment_windows(const Qwen3ModelPtr& model,
                                                        const std::string& audio, double duration,
                                                        const STTRequest& request);
  WindowResult _transcribe_aligned_window(const Qwen3ModelPtr& model, const std::string& audio,
                                          double duration,
                                          const std::optional<std::string>& request_language,
                                          std::vector<TranscriptSegment>* boundary_units = nullptr,
                                          const CancellationChecker& cancellation_checker = {});

  // Inside the spans "stt_model_load" / "stt_alignment_model_load" and a loader lease.
  Qwen3ModelPtr _load_model();
  Qwen3ModelPtr _load_aligner_model();

  DiagnosticStatus _diagnose_dependency();
  DiagnosticStatus _diagnose_asr_model(bool configured, const DiagnosticStatus& dependency);
  DiagnosticStatus _diagnose_forced_aligner(bool configured, const DiagnosticStatus& dependency);
  DiagnosticSmokeResult _run_smoke_test(bool configured, const DiagnosticStatus& dependency,
                                        const DiagnosticStatus& asr_model);
  // A 0.8 s 440 Hz tone, 16 kHz mono 16-bit PCM: 25644 bytes.
  static std::string _diagnostic_wav_bytes();

  // A leased private "*.wav" under "model-inputs" holding `audio`.
  static scribe_stage::StagedMedia _write_temp_wav(const std::string& audio);
  // The frames between the two times as a canonical 44-byte-header WAV; empty when none.
  static std::string _slice_wav_audio(std::string_view audio, double start_seconds,
                                      double end_seconds);
  static std::vector<TranscriptSegment> _offset_segments(
      const std::vector<TranscriptSegment>& segments, double offset_seconds, std::int64_t start_id);

  LooseValue _run_transcription(const Qwen3ModelPtr& model, WindowAudio& audio);
  LooseValue _run_alignment(const Qwen3ModelPtr& model, WindowAudio& audio,
                            const std::string& text, const std::optional<std::string>& language);
  // A path alone: decoded at every call (cache_hit false), with no cancellation check.
  LooseValue _run_transcription(const Qwen3ModelPtr& model, const std::string& audio_path);
  LooseValue _run_alignment(const Qwen3ModelPtr& model, const std::string& audio_path,
                            const std::string& text, const std::optional<std::string>& language);
  static WaveformPtr _decode_audio(WindowAudio& audio);
  // A path alone: decoded at every call, nothing kept.
  static WaveformPtr _decode_audio(const std::string& audio_path);
  static MappedSegments _map_segments(const LooseValue& result,
                                      std::optional<double> duration = std::nullopt);

  // ---- Result processing (qwen3_listen_text.cpp) ----------------------------------------------

  static std::vector<TranscriptSegment> _map_timestamp_units(
      const LooseValue& raw_time_stamps, std::optional<double> duration = std::nullopt);
  static std::vector<TranscriptSegment> _map_alignment_segments(
      const LooseValue& result, std::optional<double> duration = std::nullopt);
  static std::vector<TranscriptSegment> _merge_units_into_sentence_segments(
      const std::vector<TranscriptSegment>& units,
      const std::optional<std::string>& original_text = std::nullopt);
  // Throws OndaraError "alignment_failed" when the units cannot be matched to the text.
  static std::vector<TranscriptSegment> _repair_units_against_original_text(
      const std::vector<TranscriptSegment>& units, const std::string& original_text,
      std::optional<double> duration = std::nullopt);
  static std::vector<TranscriptSegment> _estimated_missing_units_before(
      const std::string& text, const std::optional<TranscriptSegment>& previous_segment,
      const TranscriptSegment& next_segment, std::optional<double> duration);
  static std::vector<TranscriptSegment> _estimated_missing_units_after(
      const std::string& text, const std::optional<TranscriptSegment>& previous_segment,
      std::optional<double> duration);
  static std::vector<TranscriptSegment> _estimated_units_in_gap(const std::string& text,
                                                                double start, double end);
  static std::vector<std::string> _estimated_gap_token_texts(const std::string& text);
  static std::vector<TranscriptSegment> _reindex_segments(
      const std::vector<TranscriptSegment>& segments);
  static std::vector<TranscriptSegment> _segment_units_using_original_text(
      const std::vector<TranscriptSegment>& units, const std::string& original_text);
  static std::string _join_unit_text(const std::vector<std::string>& parts);
  static bool _needs_space_between(std::string_view left, std::string_view right);
  static std::vector<TranscriptSegment> _split_unit_using_original_surface(
      const TranscriptSegment& unit, const std::string& surface_text);
  static bool _ends_sentence(const std::string& text);
  static std::vector<std::string> _split_sentences(const std::string& text);
  static std::vector<std::string> _split_long_sentence(const std::string& sentence,
                                                       std::size_t max_chars = 24);
  static std::string _normalized_match_text(std::string_view text);
  static std::vector<std::string> _normalized_text_chars(std::string_view text);
  static std::vector<CharSpan> _normalized_text_char_spans(std::string_view text);
  static std::string _surface_text_for_normalized_span(std::string_view text,
                                                       const std::vector<CharSpan>& spans,
                                                       std::int64_t start, std::int64_t end);
  static std::vector<LooseValue> _flatten_timestamp_units(const LooseValue& raw_time_stamps);
  // The first value found under one of `names` (null when none).
  static LooseValue _timestamp_field(const LooseValue& unit,
                                     std::initializer_list<std::string_view> names);
  static std::string _extract_text(const LooseValue& result);
  static std::optional<std::string> _extract_language(
      const LooseValue& result, const std::optional<std::string>& request_language);
  bool _should_use_alignment_windows(double duration) const {
    return duration > _alignment_window_seconds;
  }
  static std::vector<TranscriptSegment> _select_window_segments(
      const std::vector<TranscriptSegment>& segments, bool is_final_window);
  static std::vector<TranscriptSegment> _select_window_unit_prefix(
      const std::vector<TranscriptSegment>& units, const TranscriptSegment& segment,
      double duration, const std::vector<TranscriptSegment>& boundary_units);
  static std::vector<TranscriptSegment> _select_units_before_cutoff(
      const std::vector<TranscriptSegment>& units, double cutoff_seconds);
  static std::string _aligner_language(const std::optional<std::string>& language);

  // Model residency.
  std::optional<std::string> id() const override { return std::string(QWEN3_ASR_MODEL_ID); }
  sync::PlainLock* own_lock() override { return &evict_lock_; }
  const void* slot_model(const model_keeper::Key& key) const override;
  bool clear_slot(const model_keeper::Key& key) override;

 public:
  struct LoadTexts;

 private:
  // The bodies of the two traced static operations.
  static std::vector<TranscriptSegment> merge_units(
      const std::vector<TranscriptSegment>& units, const std::optional<std::string>& original_text);
  static std::vector<TranscriptSegment> repair_units(const std::vector<TranscriptSegment>& units,
                                                     const std::string& original_text,
                                                     std::optional<double> duration);
  TranscriptResult transcribe_now(const STTRequest& request);
  // The model run and its "transcribe.model_completed" line.
  LooseValue recognise_logged(const Qwen3ModelPtr& model, WindowAudio& input);
  // Aligner loading and the aligner run, with their "transcribe.alignment_completed" line.
  LooseValue align_logged(WindowAudio& input, const std::string& text,
                          const std::optional<std::string>& language);
  // Resolves `reference`, loads it inside the model loading environment into `slot`, logs and
  // translates failures with `texts`.
  Qwen3ModelPtr load_into(const LoadTexts& texts, const std::string& reference,
                          Qwen3ModelPtr& slot);
  Qwen3ASRDiagnosticResult run_diagnostic_now(bool configured);
  Qwen3ModelPtr load_model_now();
  Qwen3ModelPtr load_aligner_model_now();
  Qwen3ModelPtr model_slot() const;
  Qwen3ModelPtr aligner_slot() const;

  std::string _model_repo;
  std::optional<std::string> _aligner_model_repo;
  double _alignment_window_seconds;
  mutable std::mutex slot_mutex_;  // guards the two slots for the keeper's reads
  Qwen3ModelPtr _model;            // absent until loaded and after eviction
  Qwen3ModelPtr _aligner_model;
  std::mutex _lock;             // serialises the first load of the recognition model
  sync::PlainLock evict_lock_;  // the keeper's try-lock before it empties a slot
};

// Python's float() of a text (white space, "_" between digits, inf and nan); absent when the
// text is no number.
std::optional<double> qwen3_python_float(std::string_view text);

}  // namespace ondara::sidecar::adapters
