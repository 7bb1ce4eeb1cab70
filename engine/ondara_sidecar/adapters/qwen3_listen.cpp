/*
 * Transcribes a WAV recording with a Qwen3 speech model and, when an aligner is set, times the
 * recognised text with a second model. A request passes through a tracing span and the residency
 * wrapper, then takes one of two paths: one pass over the recording, or a loop of windows in which
 * each window starts where the last kept sentence ended. Both paths stage the audio as a file,
 * decode it once into a WindowAudio that recognition and alignment share, and turn the loose model
 * output into segments. The two models live in slots guarded by slot_mutex_ and are filled on
 * first use. Failures of loading and of the model calls are mapped to OndaraError with a code, an
 * HTTP status and a retry flag. The diagnostic at the end runs the same loaders and the same
 * transcribe call on a generated tone.
 */
#include "ondara_sidecar/adapters/qwen3_listen.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>

#include "ondara_sidecar/adapters/_adapter_faults.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/runtimes/model_feed_stage.hpp"
#include "ondara_sidecar/support/elapsed_time.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {

const std::vector<std::string> QWEN3_ASR_LANGUAGES = {"zh", "en", "ja", "ko", "fr",
                                                      "de", "es", "it", "pt", "ru"};
// "zh" and "yue" share one name, so the table cannot be read backwards from name to code.
const std::vector<std::pair<std::string, std::string>> QWEN3_ALIGNER_LANGUAGE_NAMES = {
    {"zh", "Chinese"},    {"en", "English"}, {"yue", "Chinese"}, {"fr", "French"},
    {"de", "German"},     {"it", "Italian"}, {"ja", "Japanese"}, {"ko", "Korean"},
    {"pt", "Portuguese"}, {"ru", "Russian"}, {"es", "Spanish"}};

namespace {

namespace fs = std::filesystem;
using Segments = std::vector<TranscriptSegment>;
using Clock = std::chrono::steady_clock;

// Goes into each error built by qwen3_error as its fallback capability, and into the Metal failure
// check of load_into.
constexpr char kQwen3ListenCapability[] = "stt.transcribe";
constexpr char kSmokeNote[] =
    "Uses generated sine-wave audio to verify local execution only; it is not a transcription "
    "quality benchmark.";

// Status and retryable are given separately because one does not follow from the other: a missing
// package and a failed load both answer 503, but only the failed load is marked retryable. The
// cause stays empty where the adapter itself found the problem, and holds the caught exception
// where a load or model call failed.
OndaraError qwen3_error(std::string code, std::string message, std::string type, int status,
                        bool retryable, std::string suggestion, std::exception_ptr cause = {}) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .type = std::move(type),
                      .status_code = status,
                      .retryable = retryable,
                      .suggestion = std::move(suggestion),
                      .fallback_capability = kQwen3ListenCapability,
                      .cause = std::move(cause)});
}

// For alignments that ran but gave an unusable result, so there is no cause to attach. A model
// call that throws gets the same code in _run_alignment, with its cause.
OndaraError alignment_failed(std::string message, std::string suggestion) {
  return qwen3_error("alignment_failed", std::move(message), "server_error", 500, true,
                     std::move(suggestion));
}

// Raised once repair against the recognised text has left no unit. The windowed path raises it for
// either granularity; the single pass only when units were asked for, since it can still fall back
// to the recogniser's own segments.
OndaraError no_usable_timestamps() {
  return alignment_failed("Qwen3-ForcedAligner returned no usable timestamps.",
                          "Retry with clearer audio, disable ONDARA_QWEN3_ENABLE_ALIGNMENT, or "
                          "inspect sidecar logs.");
}

// A 400 that is not retryable: the same request gives the same answer until the configuration or
// the requested granularity changes.
OndaraError alignment_not_enabled_for_units() {
  return qwen3_error("alignment_not_enabled", "Unit-level timestamps require Qwen3-ForcedAligner.",
                     "invalid_request_error", 400, false,
                     "Set ONDARA_QWEN3_ENABLE_ALIGNMENT=1 and ONDARA_QWEN3_ALIGNER_MODEL, or "
                     "request timestamp_granularity='segment'.");
}

// Raised by the check made before each model call. That check is separate from the one at load
// time, since a cached model is returned without asking whether the runtime is installed.
OndaraError stt_module_missing() {
  return qwen3_error("mlx_audio_not_installed", "mlx-audio STT module is not available.",
                     "dependency_error", 503, false,
                     "Install the bundled-mlx-audio dependency group.");
}

// The adapter's own cancellation answers 499, as the engine's other job_canceled do.
OndaraError qwen3_canceled() {
  return qwen3_error("job_canceled", "Transcription was canceled by user request.",
                     "invalid_request_error", 499, false,
                     "Submit the transcription again when you are ready.");
}

// The models' stop check for the request's cancellation; empty when it has none. A model call is
// stopped by it, not run to its end: the stand-in recogniser works on the CPU, many times slower
// than the GPU runtime, and a cancelled job would otherwise hold the one model runtime (every
// other request refused as busy) until the end of its recording.
model_runtime::StopCheck qwen3_stop_check(const WindowAudio& audio) {
  // The returned closure holds its own copy of the checker, so it does not refer to `audio`. An
  // empty result tells the model call that there is nothing to poll.
  if (!audio.cancellation_checker) return {};
  return [checker = audio.cancellation_checker] { return checker(); };
}

// Rethrows the stored exception to sort it by type. A filesystem error counts only with the "no
// such file" code, so a permission error gives false and load_into reports it as a failed load,
// not as a model to download.
bool is_missing_file_failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const model_runtime::FileNotFoundError&) {
    return true;
  } catch (const fs::filesystem_error& error) {
    return error.code() == std::errc::no_such_file_or_directory;
  } catch (...) {
    return false;
  }
}

using support::elapsed_ms;

// Seconds with two decimals and a point whatever the locale, as every log number is written.
std::string two_decimals(double seconds) {
  char buffer[400];  // a fixed double takes up to 309 digits before the point
  // The longest finite value needs a sign, 309 digits, a point and two decimals, 313 characters in
  // all, so the 400-byte buffer cannot run out and the error code in `written` needs no check.
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 2);
  return std::string(buffer, written.ptr);
}

std::string bool_word(bool value) { return value ? "true" : "false"; }

// An absent and an empty value both log as "-", so the field is never blank in the event line.
std::string or_dash(const std::optional<std::string>& value) {
  return value && !value->empty() ? *value : "-";
}

// Runs `body` with `audio` staged as a private model input, released on every exit; a failing
// release is the failure reported.
template <class Body>
auto with_staged_input(const std::string& audio, Body&& body) {
  // Staging happens before the try block: if it throws, there is no staged input to release.
  const scribe_stage::StagedMedia staged = Qwen3ListenAdapter::_write_temp_wav(audio);
  // The result is complete before the release, and the staged file may be gone once the caller has
  // it. A body must therefore return values that do not depend on the file, as the text, segments
  // and language here do.
  try {
    auto result = body(staged);
    staged.release();
    return result;
  } catch (...) {
    staged.release();
    throw;
  }
}

// Joins first and normalises once, so the way a text is split does not count: items "Hel" and "lo"
// compare equal to one item "Hello". The window loop relies on this to compare units with whole
// sentences.
std::string joined_match_text(const Segments& items) {
  std::string joined;
  for (const auto& item : items) joined += item.text;
  return Qwen3ListenAdapter::_normalized_match_text(joined);
}

// A segment field by key (mapping) or by member (record); null when absent.
const LooseValue* segment_field(const LooseValue& entry, std::string_view name) {
  // Model results may carry segments as mappings or as records, so callers go through this lookup
  // and need not know which form they hold.
  return entry.is_mapping() ? entry.find_key(name) : entry.find_member(name);
}

// A segment's id as the integer the record holds; none for a value of another kind and for a
// number no integer holds (not finite, or beyond 64 bits).
std::optional<std::int64_t> segment_id(const LooseValue* id) {
  if (id == nullptr || !id->is_number()) return std::nullopt;
  // Number kinds other than real are already integers and skip the range test, which would lose
  // precision for large values in a double.
  if (id->kind() != LooseValue::Kind::real) return id->as_integer();
  const double value = id->as_number();
  // The bounds lie just inside the 64-bit range (about 9.22e18), because converting a double
  // outside that range to an integer is undefined. Within it the fraction is dropped: 7.9 becomes
  // 7, and 1e19 gives none.
  if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// An absent time reads as 0.0, a number is taken as it is, and a text is parsed. Any other present
// value throws, and _map_segments does not catch it, so the whole result is refused instead of one
// entry getting an invented time. Infinite values can pass here and are dropped by the caller.
double segment_time(const LooseValue& entry, std::string_view name) {
  const LooseValue* value = segment_field(entry, name);
  if (value == nullptr) return 0.0;
  if (value->is_number()) return value->as_number();
  if (value->is_text()) {
    // As float() reads a text: no hexadecimal, "_" between digits.
    if (const auto number = qwen3_python_float(value->as_text())) return *number;
    throw std::invalid_argument("a segment time is not a number: " + value->as_text());
  }
  throw std::invalid_argument("a segment time is not a number: " + std::string(name));
}

}  // namespace

// What a loader writes and raises for its model.
struct Qwen3ListenAdapter::LoadTexts {
  // Prefix of the log events: load_into appends ".load_started" and ".load_completed" to it.
  const char* event;
  // Used with the reference in quotes behind it, as the start of the error messages, for example
  // "Qwen3-ASR model 'some/ref' is not available."
  const char* label;
  // This code and its suggestion are used when the load failed because a file is missing; the
  // error is then not retryable.
  const char* unavailable_code;
  const char* unavailable_suggestion;
  // This code and its suggestion are used for the remaining load failures, which are marked
  // retryable.
  const char* failed_code;
  const char* failed_suggestion;
};

namespace {

// The "model" prefix matches the "model.cache_hit" event that load_model_now writes as a literal;
// change both together or the events of one load no longer share a prefix.
constexpr Qwen3ListenAdapter::LoadTexts kModelTexts{
    "model",
    "Qwen3-ASR model",
    "model_unavailable",
    "Use the Model Library in Ondara to download this model.",
    "model_load_failed",
    "Check the model path, local cache, and available memory."};
// The "aligner" prefix likewise matches the literal "aligner.cache_hit" in load_aligner_model_now.
constexpr Qwen3ListenAdapter::LoadTexts kAlignerTexts{
    "aligner",
    "Qwen3-ForcedAligner model",
    "aligner_model_unavailable",
    "Download the aligner model or set ONDARA_QWEN3_ALIGNER_MODEL to a local model directory.",
    "aligner_model_load_failed",
    "Check the aligner model path, local cache, and available memory."};

}  // namespace

// The `installed` test only looks the module up on the search path and loads nothing, so it is
// cheap enough to be asked before each model call. The other two callables forward to the
// speech-to-text runtime.
Qwen3Runtime stand_in_qwen3_runtime() {
  return {
      .installed = [] { return runtime_features::module_search_path().find_module("mlx_audio"); },
      .load_model =
          [](const std::string& source) { return model_runtime::stt::load_model(source); },
      .load_audio = [](const std::string& path) { return model_runtime::stt::load_audio(path); }};
}

namespace {

// Guards runtime_in_place. It is held only while the pointer is read or swapped, not during a load
// or a generation.
std::mutex runtime_mutex;
std::shared_ptr<const Qwen3Runtime> runtime_in_place;  // absent: the stand-in one

}  // namespace

// Hands out a shared pointer, so a caller's runtime stays alive through its call even if a
// ScopedQwen3Runtime swaps it meanwhile. Callers ask anew at each use and do not keep the result,
// which is how a swap takes effect on an adapter that already exists.
std::shared_ptr<const Qwen3Runtime> current_qwen3_runtime() {
  static const auto stand_in = std::make_shared<const Qwen3Runtime>(stand_in_qwen3_runtime());
  const std::lock_guard guard(runtime_mutex);
  return runtime_in_place ? runtime_in_place : stand_in;
}

// The replacement applies to the whole process, not just to the calling thread. It is built before
// the lock is taken, and the binding it displaces is kept for the destructor.
ScopedQwen3Runtime::ScopedQwen3Runtime(Qwen3Runtime runtime) {
  auto replacement = std::make_shared<const Qwen3Runtime>(std::move(runtime));
  const std::lock_guard guard(runtime_mutex);
  previous_ = std::exchange(runtime_in_place, std::move(replacement));
}

// Puts back what was in place at construction, so nested scopes must end in reverse order. If A is
// made, then B, and A ends first, the default returns while B still lives, and the end of B then
// puts A's runtime back.
ScopedQwen3Runtime::~ScopedQwen3Runtime() {
  const std::lock_guard guard(runtime_mutex);
  runtime_in_place = std::move(previous_);
}

// The window length is kept at 1.0 second or more: 0.5 becomes 1.0, and so does NaN, because its
// comparison is false. The window loop depends on a positive length to move forward.
Qwen3ListenAdapter::Qwen3ListenAdapter(std::string model_repo,
                                       std::optional<std::string> aligner_model_repo,
                                       double alignment_window_seconds)
    : STTAdapter(QWEN3_ASR_MODEL_ID),
      _model_repo(std::move(model_repo)),
      _aligner_model_repo(std::move(aligner_model_repo)),
      _alignment_window_seconds(alignment_window_seconds > 1.0 ? alignment_window_seconds : 1.0) {}

void Qwen3ListenAdapter::_emit_runtime_log(std::string_view event,
                                           std::initializer_list<LogField> fields) const {
  write_event_line(event_line("qwen3_asr", event, fields));
}

// ---- Recognition flow --------------------------------------------------------------------------

TranscriptResult Qwen3ListenAdapter::transcribe(const STTRequest& request) {
  // The span is opened outside the residency wrapper, so time spent in that wrapper counts as
  // transcription time. The wrapper is a function static: it is built once for all adapters, and
  // the adapter is passed to it at each call.
  auto span = performance::performance_span("stt_transcribe");
  return performance::traced(span, [&] {
    static const auto call = model_keeper::resident_call(&Qwen3ListenAdapter::transcribe_now);
    return call(*this, request);
  });
}

// Runs one transcription inside the residency call. The duration is read before the model is
// loaded, so a recording whose duration cannot be read costs no load. It then serves as the clamp
// for segment mapping, the end of the window loop and the duration in the result.
TranscriptResult Qwen3ListenAdapter::transcribe_now(const STTRequest& request) {
  const double duration = wav_duration(request.audio);
  const Qwen3ModelPtr model = _load_model();
  // Alignment is wanted whenever an aligner is set, an empty one included: its load refuses it.
  const bool forced_aligner = _aligner_model_repo.has_value();
  // The first 5 percent stand for the model load, which is complete here; the window loop spreads
  // its own progress from 5 to 95.
  if (request.progress_callback) request.progress_callback(5.0);
  _emit_runtime_log("transcribe.started", {{"model_ref", _model_repo},
                                           {"audio_seconds", two_decimals(duration)},
                                           {"timestamp_granularity", request.timestamp_granularity},
                                           {"language", or_dash(request.language)},
                                           {"forced_aligner", bool_word(forced_aligner)}});
  // Windows need the aligner, because a window is cut at an aligned sentence end. Without one, a
  // long recording still goes through the recogniser in a single pass.
  RecognitionOutcome outcome =
      forced_aligner && _should_use_alignment_windows(duration)
          ? _transcribe_with_alignment_windows(model, request.audio, duration, request)
          : _transcribe_single(model, request.audio, duration, request, forced_aligner);
  // A windowed run has usually reported 95 at its final window already, so the callback must
  // accept the same value twice.
  if (request.progress_callback) request.progress_callback(95.0);
  // Logs the length of the text in code points, not the text itself. It has to come before the
  // return below, which moves the text and segments out of `outcome`.
  _emit_runtime_log("transcribe.completed",
                    {{"model_ref", _model_repo},
                     {"segment_count", outcome.segments.size()},
                     {"text_chars", field_reader::code_point_count(outcome.text)},
                     {"timestamp_source", or_dash(outcome.timestamp_source)},
                     {"timestamp_granularity", or_dash(outcome.timestamp_granularity)}});
  return TranscriptResult(std::move(outcome.text), std::move(outcome.language), duration,
                          request.model, std::move(outcome.segments),
                          {.timing_units = std::move(outcome.timing_units),
                           .timestamp_source = std::move(outcome.timestamp_source),
                           .timestamp_granularity = std::move(outcome.timestamp_granularity)});
}

// `input` is not const because the decoded waveform is stored in it, and align_logged reuses that
// waveform. The completion event is written only when the model returns; a failure leaves as an
// exception without one.
LooseValue Qwen3ListenAdapter::recognise_logged(const Qwen3ModelPtr& model, WindowAudio& input) {
  const auto started = Clock::now();
  LooseValue result = _run_transcription(model, input);
  _emit_runtime_log("transcribe.model_completed",
                    {{"model_ref", _model_repo}, {"duration_ms", elapsed_ms(started)}});
  return result;
}

// Loads the aligner here and not at the start of the request, so a recording or window with blank
// text never costs an aligner load; both callers test the text first.
LooseValue Qwen3ListenAdapter::align_logged(WindowAudio& input, const std::string& text,
                                            const std::optional<std::string>& language) {
  // The logged time includes loading the aligner, when this call loads it.
  const auto started = Clock::now();
  const Qwen3ModelPtr aligner = _load_aligner_model();
  LooseValue aligned = _run_alignment(aligner, input, text, language);
  _emit_runtime_log(
      "transcribe.alignment_completed",
      {{"model_ref", _aligner_model_repo.value_or("")}, {"duration_ms", elapsed_ms(started)}});
  return aligned;
}

// Transcribes the whole recording at once and picks the best timing available: aligned units if
// units were asked for, else sentences merged from those units, else the times the recogniser
// itself returned. A request for segments can fall from one to the next, while a request for units
// fails if no unit timing is found.
RecognitionOutcome Qwen3ListenAdapter::_transcribe_single(const Qwen3ModelPtr& model,
                                                          const std::string& audio, double duration,
                                                          const STTRequest& request,
                                                          bool should_use_forced_aligner) {
  const bool wants_units = request.timestamp_granularity == "unit";
  return with_staged_input(audio, [&](const scribe_stage::StagedMedia& staged) {
    WindowAudio input{staged.path.string(), nullptr, request.cancellation_checker};
    const LooseValue result = recognise_logged(model, input);
    std::string text = _extract_text(result);
    std::optional<std::string> language = _extract_language(result, request.language);
    // Blank text has nothing to align, so the aligner is skipped and the recogniser's own segments
    // are used.
    if (should_use_forced_aligner && !unicode_text::strip(text).empty()) {
      const LooseValue aligned = align_logged(input, text, language);
      // Two steps: the aligner's output becomes units within the recording's duration, then those
      // units are reconciled with the recognised text. The second step can leave the list empty.
      Segments units = _repair_units_against_original_text(
          _map_alignment_segments(aligned, duration), text, duration);
      if (units.empty() && wants_units) throw no_usable_timestamps();
      if (!units.empty()) {
        if (wants_units) {
          // The units are returned twice, as the visible segments and as timing_units, so a reader
          // of timing_units finds them there whichever granularity was asked for.
          return RecognitionOutcome{text, language, units, "forced_aligner", "unit", units};
        }
        Segments sentences = _merge_units_into_sentence_segments(units, text);
        // If no sentence can be formed from the units, control falls through to the recogniser's
        // own segments, and the aligned units are dropped.
        if (!sentences.empty()) {
          return RecognitionOutcome{
              text, language, std::move(sentences), "forced_aligner", "segment", std::move(units)};
        }
      }
    }
    // Reached without an aligner, with blank text, or when alignment gave a segment request
    // nothing usable. Unit stamps from the recogniser itself also satisfy a unit request, which is
    // why the granularity of the mapping is tested and not the presence of an aligner.
    MappedSegments mapped = _map_segments(result, duration);
    if (wants_units && mapped.timestamp_granularity != "unit") {
      throw alignment_not_enabled_for_units();
    }
    return RecognitionOutcome{std::move(text),
                              std::move(language),
                              std::move(mapped.segments),
                              std::move(mapped.timestamp_source),
                              std::move(mapped.timestamp_granularity),
                              std::nullopt};
  });
}

// Walks a long recording window by window and keeps only sentences finished before each cut. With
// a duration of 100 s and windows of 40 s, the first covers 0 to 40; if its last kept sentence
// ends at 36.5, the next covers 36.5 to 76.5. Speech after the cut is thus recognised again as a
// whole and not split. Times inside a window count from its start, and adding `cursor` makes them
// times of the recording.
RecognitionOutcome Qwen3ListenAdapter::_transcribe_with_alignment_windows(
    const Qwen3ModelPtr& model, const std::string& audio, double duration,
    const STTRequest& request) {
  // Starts as the caller's hint and is replaced by each window that reports a language, so the
  // last one wins. Each window still receives the original hint, not the language found before it.
  std::optional<std::string> language = request.language;
  Segments units;
  Segments segments;
  double cursor = 0.0;
  const auto check_cancelled = [&] {
    if (request.cancellation_checker && request.cancellation_checker()) {
      throw qwen3_canceled();
    }
  };
  const auto report_progress = [&] {
    if (!request.progress_callback) return;
    // The lower bound on the divisor avoids dividing by zero for an empty recording. At half the
    // duration the fraction is 0.5 and the reported value 50.
    const double fraction = std::clamp(cursor / std::max(duration, kQwen3TimeTolerance), 0.0, 1.0);
    request.progress_callback(5.0 + 90.0 * fraction);
  };
  const std::string aligner_ref = _aligner_model_repo.value_or("");
  // The tolerance stops rounding in the cursor sums from opening one more window over a sliver at
  // the end.
  while (cursor < duration - kQwen3TimeTolerance) {
    check_cancelled();
    const double window_end = std::min(cursor + _alignment_window_seconds, duration);
    // The final window has no later one to take up its remainder, so the selection is told about
    // it and the loop ends after it.
    const bool final_window = window_end >= duration - kQwen3TimeTolerance;
    report_progress();
    _emit_runtime_log("transcribe.alignment_window_started",
                      {{"model_ref", _model_repo},
                       {"start_seconds", two_decimals(cursor)},
                       {"end_seconds", two_decimals(window_end)},
                       {"final_window", bool_word(final_window)}});
    const std::string window_audio = _slice_wav_audio(audio, cursor, window_end);
    // The slice is empty when the data ends before this point, for example if the header claims
    // more frames than the bytes hold, or when the range rounds to no frame. The windows gathered
    // so far are still returned.
    if (window_audio.empty()) break;
    // Receives the aligner's units as they were before repair; only the fallback selection below
    // reads them.
    Segments boundary_units;
    WindowResult window =
        _transcribe_aligned_window(model, window_audio, window_end - cursor, request.language,
                                   &boundary_units, request.cancellation_checker);
    // Catches a cancellation that arrived while the window ran but did not stop a model call,
    // before its result is logged or kept.
    check_cancelled();
    if (window.language && !window.language->empty()) language = window.language;
    // A window without speech is stepped over in full, since there is no sentence end to cut at.
    // If it was the last one, the cursor now equals the duration and the loop condition ends the
    // loop.
    if (window.units.empty() && window.segments.empty()) {
      _emit_runtime_log("transcribe.alignment_window_skipped_empty",
                        {{"model_ref", _model_repo},
                         {"start_seconds", two_decimals(cursor)},
                         {"end_seconds", two_decimals(window_end)}});
      cursor = window_end;
      continue;
    }
    Segments selected = _select_window_segments(window.segments, final_window);
    // When one sentence fills the window, no completed sentence may come before the boundary. Only
    // for exactly one segment is a prefix of its units tried as the cut, so a sentence longer than
    // the window can still be carried over in pieces.
    if (selected.empty() && !final_window && window.segments.size() == 1) {
      selected = _select_window_unit_prefix(window.units, window.segments.front(),
                                            window_end - cursor, boundary_units);
      if (!selected.empty()) {
        _emit_runtime_log("transcribe.alignment_window_unit_boundary",
                          {{"model_ref", aligner_ref},
                           {"start_seconds", two_decimals(cursor)},
                           {"cutoff_seconds", two_decimals(selected.back().end)}});
      }
    }
    // Without a selection there is no end time to cut at, and back() below needs at least one
    // element. Jumping to the window's end instead would drop recognised speech without notice, so
    // the call fails.
    if (selected.empty()) {
      throw qwen3_error("alignment_window_no_progress",
                        "Long-audio alignment window produced no safe completed segment before "
                        "the boundary.",
                        "server_error", 500, true,
                        "Retry the transcription, use Whisper for this file, or inspect the final "
                        "segment boundary in sidecar logs.");
    }
    // Counted from the start of the window. Taking the last element relies on the selected
    // segments being in time order.
    const double cutoff = selected.back().end;
    const Segments kept_units = _select_units_before_cutoff(window.units, cutoff);
    // The kept units must spell the same text as the kept segments. If the cutoff fell on a
    // different word in one list than in the other, the timing units and the transcript would
    // drift apart at this seam, and words would be lost or doubled.
    if (joined_match_text(kept_units) != joined_match_text(selected)) {
      throw alignment_failed("Retained alignment units do not match the completed text prefix.",
                             "Retry the transcription or use Whisper for this file.");
    }
    _emit_runtime_log("transcribe.alignment_window_completed",
                      {{"model_ref", aligner_ref},
                       {"start_seconds", two_decimals(cursor)},
                       {"end_seconds", two_decimals(window_end)},
                       {"kept_segment_count", selected.size()},
                       {"kept_unit_count", kept_units.size()},
                       {"cutoff_seconds", two_decimals(cutoff)},
                       {"final_window", bool_word(final_window)}});
    // Continues the ids over the windows and shifts the times. With 12 units collected and the
    // cursor at 36.5, a unit at 1.5 becomes id 12 at 38.0. The size is read once, before the loop
    // adds anything, and `cursor` must still be this window's start.
    for (auto& unit :
         _offset_segments(kept_units, cursor, static_cast<std::int64_t>(units.size()))) {
      units.push_back(std::move(unit));
    }
    // The segments are numbered by their own count, independent of the unit ids.
    for (auto& segment :
         _offset_segments(selected, cursor, static_cast<std::int64_t>(segments.size()))) {
      segments.push_back(std::move(segment));
    }
    if (final_window) {
      if (request.progress_callback) request.progress_callback(95.0);
      break;
    }
    // The cutoff must move the cursor by more than the tolerance. With a cursor of 36.5 and a
    // cutoff of 0 the next window would be the same one again, and the loop would not end.
    const double next_cursor = cursor + cutoff;
    if (next_cursor <= cursor + kQwen3TimeTolerance) {
      throw qwen3_error("alignment_window_stalled",
                        "Long-audio alignment window did not advance the timeline cursor.",
                        "server_error", 500, true,
                        "Retry the transcription or inspect the current window result in sidecar "
                        "logs.");
    }
    cursor = next_cursor;
    report_progress();
  }
  // The text is built from the kept segments and not from what each window recognised, because the
  // words after a cutoff are recognised again in the next window and would appear twice.
  std::vector<std::string> texts;
  for (const auto& segment : segments) texts.push_back(segment.text);
  std::string text = unicode_text::strip(_join_unit_text(texts));
  // As in the single pass, a unit request gets the units both as segments and as timing_units. A
  // recording in which no window held speech returns empty text and empty lists, not an error.
  if (request.timestamp_granularity == "unit") {
    return RecognitionOutcome{
        std::move(text), std::move(language), units, "forced_aligner", "unit", units};
  }
  return RecognitionOutcome{std::move(text),  std::move(language), std::move(segments),
                            "forced_aligner", "segment",           std::move(units)};
}

// Recognises and aligns one window; `duration` is the length of the window, and the times returned
// count from its start. Blank text returns no units and no segments, which the loop reads as a
// silent window. Unlike the single pass, it has no fallback to the recogniser's own times: text
// without units or sentences throws, because the loop needs an aligned end to place its next cut.
WindowResult Qwen3ListenAdapter::_transcribe_aligned_window(
    const Qwen3ModelPtr& model, const std::string& audio, double duration,
    const std::optional<std::string>& request_language, Segments* boundary_units,
    const CancellationChecker& cancellation_checker) {
  auto span = performance::performance_span("stt_aligned_window");
  return performance::traced(span, [&] {
    return with_staged_input(audio, [&](const scribe_stage::StagedMedia& staged) {
      WindowAudio input{staged.path.string(), nullptr, cancellation_checker};
      const LooseValue result = recognise_logged(model, input);
      std::string text = _extract_text(result);
      std::optional<std::string> language = _extract_language(result, request_language);
      if (unicode_text::strip(text).empty()) {
        return WindowResult{std::string(), std::move(language), {}, {}};
      }
      const LooseValue aligned = align_logged(input, text, language);
      Segments units = _map_alignment_segments(aligned, duration);
      // Copied before the repair on the line below replaces the units, so the caller gets the
      // aligner's own boundaries.
      if (boundary_units != nullptr) {
        for (const TranscriptSegment& unit : units) boundary_units->push_back(unit);
      }
      units = _repair_units_against_original_text(units, text, duration);
      if (units.empty()) throw no_usable_timestamps();
      Segments segments = _merge_units_into_sentence_segments(units, text);
      if (segments.empty()) {
        throw alignment_failed("Qwen3-ForcedAligner did not produce usable segment boundaries.",
                               "Retry the transcription or inspect sidecar logs for the affected "
                               "window.");
      }
      return WindowResult{std::move(text), std::move(language), std::move(units),
                          std::move(segments)};
    });
  });
}

// ---- Loading -----------------------------------------------------------------------------------

Qwen3ModelPtr Qwen3ListenAdapter::model_slot() const {
  // The pointer is copied under the lock, so the caller's copy keeps the model alive even if
  // clear_slot empties the slot right after.
  const std::lock_guard guard(slot_mutex_);
  return _model;
}

Qwen3ModelPtr Qwen3ListenAdapter::aligner_slot() const {
  const std::lock_guard guard(slot_mutex_);
  return _aligner_model;
}

// Opens the load span around the residency loader, so the cache_hit note made in load_model_now
// has a span to go to. Called for each transcription; with a filled slot it returns the cached
// model.
Qwen3ModelPtr Qwen3ListenAdapter::_load_model() {
  auto span = performance::performance_span("stt_model_load");
  return performance::traced(span, [&] {
    static const auto load = model_keeper::resident_loader(&Qwen3ListenAdapter::load_model_now);
    return load(*this);
  });
}

// Looks in the slot first without taking _lock, so a cached model is returned without waiting for
// a load in progress. Only a miss goes on to the lock.
Qwen3ModelPtr Qwen3ListenAdapter::load_model_now() {
  Qwen3ModelPtr found = model_slot();
  performance::annotate_performance({{"cache_hit", found != nullptr}});
  if (found) {
    _emit_runtime_log("model.cache_hit", {{"model_ref", _model_repo}});
    return found;
  }
  // Held through the whole load, so that two callers that both missed do not each load the model.
  const std::lock_guard guard(_lock);
  // The second look is needed because another caller may have filled the slot while this one
  // waited for _lock.
  if ((found = model_slot())) {
    _emit_runtime_log("model.cache_hit", {{"model_ref", _model_repo}});
    return found;
  }
  if (!current_qwen3_runtime()->installed()) {
    throw qwen3_error("mlx_audio_not_installed",
                      "mlx-audio is not installed for the Qwen3-ASR adapter.", "dependency_error",
                      503, false,
                      "Install the bundled MLX audio dependency group (uv sync --extra "
                      "bundled-mlx-audio).");
  }
  return load_into(kModelTexts, _model_repo, _model);
}

// Same arrangement as _load_model, with its own span name, so that the two loads can be told apart
// in the timings.
Qwen3ModelPtr Qwen3ListenAdapter::_load_aligner_model() {
  auto span = performance::performance_span("stt_alignment_model_load");
  return performance::traced(span, [&] {
    static const auto load =
        model_keeper::resident_loader(&Qwen3ListenAdapter::load_aligner_model_now);
    return load(*this);
  });
}

// Checks in order: the slot, then the reference, then the runtime. A model already loaded is
// served without further checks, and a missing or empty reference is reported as a configuration
// error (400) before the missing package (503) is considered.
Qwen3ModelPtr Qwen3ListenAdapter::load_aligner_model_now() {
  const std::string reference = _aligner_model_repo.value_or("");
  Qwen3ModelPtr found = aligner_slot();
  performance::annotate_performance({{"cache_hit", found != nullptr}});
  if (found) {
    _emit_runtime_log("aligner.cache_hit", {{"model_ref", reference}});
    return found;
  }
  if (reference.empty()) {
    throw qwen3_error("alignment_not_enabled", "Qwen3-ForcedAligner is not enabled.",
                      "invalid_request_error", 400, false,
                      "Set ONDARA_QWEN3_ENABLE_ALIGNMENT=1 to enable alignment.");
  }
  if (!current_qwen3_runtime()->installed()) {
    throw qwen3_error("mlx_audio_not_installed",
                      "mlx-audio is not installed for Qwen3-ForcedAligner.", "dependency_error",
                      503, false, "Install the bundled-mlx-audio dependency group.");
  }
  return load_into(kAlignerTexts, reference, _aligner_model);
}

// Resolves the reference, loads the model and stores it in `slot`, which is _model or
// _aligner_model. The slot is written only after a successful load, so a failed one leaves it as
// it was and the next call tries again. The resolving step stands outside the try block, so its
// failures reach the caller unchanged.
Qwen3ModelPtr Qwen3ListenAdapter::load_into(const LoadTexts& texts, const std::string& reference,
                                            Qwen3ModelPtr& slot) {
  const model_places::ModelSource source = model_places::resolve_runtime_model_source(reference);
  const std::string event = texts.event;
  _emit_runtime_log(
      event + ".load_started",
      {{"model_ref", reference}, {"source", source.label}, {"resolved_path", source.path}});
  const auto started = Clock::now();
  const std::string label = std::string(texts.label) + " '" + reference + "'";
  Qwen3ModelPtr loaded;
  try {
    // Lives only for the try block, so whatever environment it sets up covers the load_model call
    // and ends with it, also when the load throws.
    model_places::RuntimeModelLoadEnvironment environment;
    loaded = current_qwen3_runtime()->load_model(source.path);
  } catch (const std::exception& failure) {
    const std::exception_ptr cause = std::current_exception();
    // Tested first because a missing file calls for a download, not a retry.
    if (is_missing_file_failure(cause)) {
      throw qwen3_error(texts.unavailable_code, label + " is not available.", "dependency_error",
                        503, false, texts.unavailable_suggestion, cause);
    }
    // Throws its own error for a Metal failure. The general error below is reached only if it
    // returns, so the two must stay in this order.
    maybe_raise_metal_unavailable(failure, kQwen3ListenCapability, label);
    throw qwen3_error(texts.failed_code, label + " could not be loaded.", "dependency_error", 503,
                      true, texts.failed_suggestion, cause);
  }
  {
    // slot_mutex_ is taken just for the assignment, so slot_model and clear_slot do not wait for a
    // long load. The main model's path already holds _lock here; code that needs both should take
    // them in this order, _lock first.
    const std::lock_guard slots(slot_mutex_);
    slot = loaded;
  }
  _emit_runtime_log(event + ".load_completed",
                    {{"model_ref", reference}, {"duration_ms", elapsed_ms(started)}});
  return loaded;
}

// The pointer is for identity only: it owns nothing and may outlive the model. Null stands for an
// empty slot as well as for a key that is not one of this adapter's two slots.
const void* Qwen3ListenAdapter::slot_model(const model_keeper::Key& key) const {
  const std::lock_guard guard(slot_mutex_);
  if (key.name == model_keeper::kModelSlot) return _model.get();
  if (key.name == model_keeper::kAlignerModelSlot) return _aligner_model.get();
  return nullptr;
}

// Drops the adapter's own reference to a model. A transcription in progress holds its own shared
// pointer, so the memory is freed only when the last holder lets go.
bool Qwen3ListenAdapter::clear_slot(const model_keeper::Key& key) {
  const std::lock_guard guard(slot_mutex_);
  Qwen3ModelPtr* slot = key.name == model_keeper::kModelSlot          ? &_model
                        : key.name == model_keeper::kAlignerModelSlot ? &_aligner_model
                                                                      : nullptr;
  // False tells the caller that nothing was released, either because the key is unknown or because
  // the slot was already empty.
  if (slot == nullptr || !*slot) return false;
  slot->reset();
  return true;
}

// ---- Model invocation --------------------------------------------------------------------------

WaveformPtr Qwen3ListenAdapter::_decode_audio(WindowAudio& audio) {
  auto span = performance::performance_span("stt_audio_decode");
  return performance::traced(span, [&] {
    performance::annotate_performance({{"cache_hit", audio.waveform != nullptr}});
    if (!audio.waveform) audio.waveform = current_qwen3_runtime()->load_audio(audio.path);
    return audio.waveform;
  });
}

// Has no place to keep the waveform, so each call decodes the file again and reports a cache miss.
WaveformPtr Qwen3ListenAdapter::_decode_audio(const std::string& audio_path) {
  auto span = performance::performance_span("stt_audio_decode");
  return performance::traced(span, [&] {
    performance::annotate_performance({{"cache_hit", false}});
    return current_qwen3_runtime()->load_audio(audio_path);
  });
}

// Decodes the audio and runs the recogniser, turning a failure of either into one OndaraError. The
// order of the tests matters: a cancellation must be recognised before the general case, or a
// stopped job would be reported as a retryable server error.
LooseValue Qwen3ListenAdapter::_run_transcription(const Qwen3ModelPtr& model, WindowAudio& audio) {
  auto span = performance::performance_span("stt_model_inference");
  return performance::traced(span, [&] {
    // Stays outside the try block; inside it, the catch-all would turn this error into
    // "transcription_failed" and its install hint would be lost.
    if (!current_qwen3_runtime()->installed()) throw stt_module_missing();
    try {
      const WaveformPtr waveform = _decode_audio(audio);
      return model->generate(*waveform,
                             {.verbose = false,
                              .generation_stream = &model_runtime::stt::generation_stream(),
                              .stop = qwen3_stop_check(audio)});
    } catch (...) {
      const std::exception_ptr cause = std::current_exception();
      // The 499 carries no cause, since a cancellation is the caller's own wish and not a failure
      // to look into.
      if (model_runtime::is_generation_canceled(cause)) throw qwen3_canceled();
      // Marked as not retryable, unlike the general failure below; the suggestion is to change the
      // model or free memory first.
      if (is_memory_exhaustion(cause)) {
        throw qwen3_error("insufficient_memory",
                          "Not enough memory to run Qwen3-ASR transcription.", "dependency_error",
                          503, false,
                          "Use a smaller Qwen3-ASR model (e.g. 4bit), reduce timestamp "
                          "granularity to segment, or close other memory-intensive applications.",
                          cause);
      }
      throw qwen3_error("transcription_failed", "Qwen3-ASR transcription failed.", "server_error",
                        500, true, "Retry with a shorter audio file or inspect sidecar logs.",
                        cause);
    }
  });
}

// Runs the aligner on the waveform that recognition already decoded, with the recognised text as
// the words to place in time. Failures are sorted as in _run_transcription, but with the aligner's
// own codes and hints.
LooseValue Qwen3ListenAdapter::_run_alignment(const Qwen3ModelPtr& model, WindowAudio& audio,
                                              const std::string& text,
                                              const std::optional<std::string>& language) {
  auto span = performance::performance_span("stt_alignment");
  return performance::traced(span, [&] {
    if (!current_qwen3_runtime()->installed()) throw stt_module_missing();
    try {
      const WaveformPtr waveform = _decode_audio(audio);
      return model->generate(*waveform,
                             {.verbose = false,
                              .generation_stream = &model_runtime::stt::generation_stream(),
                              .text = text,
                              .language = _aligner_language(language),
                              .stop = qwen3_stop_check(audio)});
    } catch (...) {
      const std::exception_ptr cause = std::current_exception();
      if (model_runtime::is_generation_canceled(cause)) throw qwen3_canceled();
      if (is_memory_exhaustion(cause)) {
        throw qwen3_error("insufficient_memory", "Not enough memory to run Qwen3-ForcedAligner.",
                          "dependency_error", 503, false,
                          "Use a smaller aligner model, disable alignment, or close other "
                          "memory-intensive applications.",
                          cause);
      }
      throw qwen3_error("alignment_failed", "Qwen3-ForcedAligner alignment failed.", "server_error",
                        500, true,
                        "Retry with clearer audio, set a language hint, or disable "
                        "ONDARA_QWEN3_ENABLE_ALIGNMENT.",
                        cause);
    }
  });
}

// For a single call on a path: the WindowAudio lives only here, so the waveform is not shared with
// a later alignment, and without a cancellation checker the model cannot be asked to stop.
LooseValue Qwen3ListenAdapter::_run_transcription(const Qwen3ModelPtr& model,
                                                  const std::string& audio_path) {
  WindowAudio once{audio_path};
  return _run_transcription(model, once);
}

// As with the path form of _run_transcription, the file is decoded for this call alone and the run
// cannot be cancelled.
LooseValue Qwen3ListenAdapter::_run_alignment(const Qwen3ModelPtr& model,
                                              const std::string& audio_path,
                                              const std::string& text,
                                              const std::optional<std::string>& language) {
  WindowAudio once{audio_path};
  return _run_alignment(model, once, text, language);
}

// Turns the recogniser's result into segments. Unit time stamps are preferred and end the mapping
// at once; otherwise the "segments" list is read. The granularity returned tells
// _transcribe_single which of the two it got. A result with neither gives an empty list marked
// "segment".
MappedSegments Qwen3ListenAdapter::_map_segments(const LooseValue& result,
                                                 std::optional<double> duration) {
  const LooseValue* stamps = result.get("time_stamps");
  Segments units = _map_timestamp_units(stamps != nullptr ? *stamps : LooseValue(), duration);
  if (!units.empty()) return {std::move(units), "adapter", "unit"};
  Segments segments;
  const LooseValue* entries = result.get("segments");
  // A missing entry or one that is not a list counts as no segments, not as an error.
  if (entries != nullptr && entries->is_list()) {
    for (std::size_t index = 0; index < entries->items().size(); ++index) {
      const LooseValue& entry = entries->items()[index];
      const LooseValue* id = segment_field(entry, "id");
      const LooseValue* text = segment_field(entry, "text");
      const LooseValue* speaker = segment_field(entry, "speaker");
      const LooseValue* avg_logprob = segment_field(entry, "avg_logprob");
      const LooseValue* confidence = segment_field(entry, "confidence");
      // A present text must be a string, none included. The segment's other fields are typed
      // (an integer id, a text speaker, a numeric confidence), so a present value of another
      // kind cannot be kept as it comes: a non-numeric id takes the entry's index, and a
      // speaker or confidence of another kind reads as none.
      if (text != nullptr && !text->is_text()) {
        throw std::invalid_argument("a segment text is not a string");
      }
      const double start = segment_time(entry, "start");
      const double end = segment_time(entry, "end");
      // A time that is not finite cannot be published: the entry is left out.
      if (!std::isfinite(start) || !std::isfinite(end)) continue;
      // avg_logprob wins unless it is absent, none or zero, whatever its kind.
      const bool takes_logprob = avg_logprob != nullptr && !avg_logprob->is_null() &&
                                 !(avg_logprob->is_number() && avg_logprob->as_number() == 0);
      // An avg_logprob of -0.25 with a confidence of 0.9 gives -0.25, and an avg_logprob of 0
      // gives 0.9. An avg_logprob that is a text is still chosen and then reads as none; the
      // confidence is not consulted.
      const LooseValue* chosen_value = takes_logprob ? avg_logprob : confidence;
      std::optional<double> chosen;
      if (chosen_value != nullptr && chosen_value->is_number()) {
        chosen = chosen_value->as_number();
      }
      segments.emplace_back(
          segment_id(id).value_or(static_cast<std::int64_t>(index)), start, end,
          text != nullptr && text->is_text() ? unicode_text::strip(text->as_text()) : std::string(),
          TranscriptSegmentOptions{.speaker = speaker != nullptr && speaker->is_text()
                                                  ? std::optional<std::string>(speaker->as_text())
                                                  : std::nullopt,
                                   .confidence = chosen,
                                   .timing_origin = TimingOrigin::model});
    }
  }
  return {std::move(segments), "adapter", "segment"};
}

// Builds shifted copies and leaves the input as it is. Ids are given anew from start_id and the
// old ones dropped: three segments with a start_id of 5 become 5, 6 and 7. Speaker, confidence and
// timing origin carry over.
std::vector<TranscriptSegment> Qwen3ListenAdapter::_offset_segments(const Segments& segments,
                                                                    double offset_seconds,
                                                                    std::int64_t start_id) {
  Segments out;
  out.reserve(segments.size());
  for (std::size_t index = 0; index < segments.size(); ++index) {
    const auto& s = segments[index];
    out.emplace_back(
        start_id + static_cast<std::int64_t>(index), s.start + offset_seconds,
        s.end + offset_seconds, s.text,
        TranscriptSegmentOptions{
            .speaker = s.speaker, .confidence = s.confidence, .timing_origin = s.timing_origin});
  }
  return out;
}

// ---- Staging and slicing -----------------------------------------------------------------------

scribe_stage::StagedMedia Qwen3ListenAdapter::_write_temp_wav(const std::string& audio) {
  auto span = performance::performance_span("stt_temp_wav");
  return performance::traced(span, [&] { return model_feed_stage::stage_model_input(audio); });
}

std::string Qwen3ListenAdapter::_slice_wav_audio(std::string_view audio, double start_seconds,
                                                 double end_seconds) {
  auto span = performance::performance_span("stt_window_slice");
  return performance::traced(span, [&] {
    const support::WavHeader header = support::read_wav_header(audio);
    // Turns seconds into a frame index, rounding down: 36.5 s at 16000 Hz is frame 584000.
    // Negative and NaN times give 0 and times past the end give the frame count. Both tests come
    // before the cast, since converting an out-of-range double to an integer is undefined.
    const auto frame_at = [&](double seconds) -> std::uint64_t {
      const double frame = std::trunc(seconds * static_cast<double>(header.frame_rate));
      if (!(frame > 0)) return 0;
      if (frame >= static_cast<double>(header.frame_count)) return header.frame_count;
      return static_cast<std::uint64_t>(frame);
    };
    const std::uint64_t start = frame_at(start_seconds);
    // Keeps the end from falling before the start, so a reversed range becomes an empty one.
    const std::uint64_t end = std::max(start, frame_at(end_seconds));
    const std::uint64_t frame_size = header.frame_size();
    // The header may claim more frames than the bytes hold, so the slice is also limited to whole
    // frames that are present. The test for zero avoids dividing by a frame size of 0.
    const std::uint64_t present = frame_size == 0 ? 0 : header.data_present / frame_size;
    const std::uint64_t stop = std::min(end, present);
    // An empty string, and not a WAV without frames, is the sign the window loop uses to stop. The
    // comparison also keeps the unsigned subtraction below from wrapping.
    if (stop <= start) return std::string();
    // Offsets are in bytes: with 16-bit mono audio a frame has 2 bytes, so frame 16000 starts
    // 32000 bytes into the data.
    const std::string_view frames =
        audio.substr(header.data_offset + start * frame_size, (stop - start) * frame_size);
    // Writes a new header in the same format around the copied frames, so each window is a
    // complete WAV file of its own.
    return speech_wav::encode_pcm_wav(header.channels, header.sample_width, header.frame_rate,
                                      frames);
  });
}

// ---- Diagnostic --------------------------------------------------------------------------------

nlohmann::ordered_json DiagnosticStatus::to_dict() const {
  // An absent detail is written as JSON null and its key stays, so readers find the same keys in
  // each status.
  return {{"status", status},
          {"message", message},
          {"detail", detail ? nlohmann::ordered_json(*detail) : nlohmann::ordered_json()}};
}

nlohmann::ordered_json DiagnosticSmokeResult::to_dict() const {
  // As in DiagnosticStatus, an absent text becomes null, which keeps it distinct from an empty
  // string.
  const auto text_or_null = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
  };
  return {{"status", status},
          {"message", message},
          {"detail", text_or_null(detail)},
          {"request_timestamp_granularity", request_timestamp_granularity},
          {"text", text},
          {"segment_count", segment_count},
          {"timestamp_source", text_or_null(timestamp_source)},
          {"timestamp_granularity", text_or_null(timestamp_granularity)},
          {"duration", duration},
          {"note", note}};
}

nlohmann::ordered_json Qwen3ASRDiagnosticResult::to_dict() const {
  return {{"model", model},
          {"model_ref", model_ref},
          {"configured", configured},
          {"alignment_enabled", alignment_enabled},
          {"aligner_model_ref", aligner_model_ref ? nlohmann::ordered_json(*aligner_model_ref)
                                                  : nlohmann::ordered_json()},
          {"dependency", dependency.to_dict()},
          {"asr_model", asr_model.to_dict()},
          {"forced_aligner", forced_aligner.to_dict()},
          {"smoke_test", smoke_test.to_dict()}};
}

// Holds one residency call around all the checks. The loaders and the smoke run's transcribe enter
// their own residency wrappers from inside it, so those wrappers must allow nesting.
Qwen3ASRDiagnosticResult Qwen3ListenAdapter::run_diagnostic(bool configured) {
  static const auto call = model_keeper::resident_call(&Qwen3ListenAdapter::run_diagnostic_now);
  return call(*this, configured);
}

// The order matters: the dependency status decides whether the load checks run, and the model's
// status decides whether the smoke run does. The smoke run normally finds the model in its slot
// from the check before it.
Qwen3ASRDiagnosticResult Qwen3ListenAdapter::run_diagnostic_now(bool configured) {
  DiagnosticStatus dependency = _diagnose_dependency();
  DiagnosticStatus asr_model = _diagnose_asr_model(configured, dependency);
  DiagnosticStatus forced_aligner = _diagnose_forced_aligner(configured, dependency);
  DiagnosticSmokeResult smoke = _run_smoke_test(configured, dependency, asr_model);
  // An empty aligner reference reports alignment as off, while aligner_model_ref still shows the
  // empty string instead of null.
  return {.model = STTAdapter::id(),
          .model_ref = _model_repo,
          .configured = configured,
          .alignment_enabled = _aligner_model_repo && !_aligner_model_repo->empty(),
          .aligner_model_ref = _aligner_model_repo,
          .dependency = std::move(dependency),
          .asr_model = std::move(asr_model),
          .forced_aligner = std::move(forced_aligner),
          .smoke_test = std::move(smoke)};
}

DiagnosticStatus Qwen3ListenAdapter::_diagnose_dependency() {
  if (!current_qwen3_runtime()->installed()) {
    return {"error", "mlx-audio is not installed.",
            "Run `uv sync --extra bundled-mlx-audio` before using Qwen3-ASR diagnostics."};
  }
  return {"ok", "mlx-audio import is available.",
          "The optional STT runtime is installed for this environment."};
}

// Performs a real load, so the first diagnostic can take as long as a first transcription. Being
// disabled is a warning, a missing package or a failed load an error.
DiagnosticStatus Qwen3ListenAdapter::_diagnose_asr_model(bool configured,
                                                         const DiagnosticStatus& dependency) {
  if (!configured) {
    return {"warning", "Qwen3-ASR is not enabled in the current sidecar config.",
            "Set ONDARA_STT_ADAPTER=qwen3-asr to expose the real STT model."};
  }
  if (dependency.status != "ok") {
    return {"error", "Qwen3-ASR model check skipped because mlx-audio is unavailable.",
            "Configured model ref: " + _model_repo};
  }
  try {
    // The returned pointer is dropped; the slot keeps the model for the smoke run. Only an
    // OndaraError becomes a status, and other exceptions leave the diagnostic.
    _load_model();
  } catch (const OndaraError& error) {
    return {"error", error.message(), error.code()};
  }
  return {"ok", "Qwen3-ASR model loaded successfully.", _model_repo};
}

// Not having an aligner is a warning, because transcription works without one. A set reference is
// loaded for real, as with the main model.
DiagnosticStatus Qwen3ListenAdapter::_diagnose_forced_aligner(bool configured,
                                                              const DiagnosticStatus& dependency) {
  if (!configured) {
    return {"skipped", "ForcedAligner check skipped because Qwen3-ASR is not enabled."};
  }
  if (!_aligner_model_repo || _aligner_model_repo->empty()) {
    return {"warning", "ForcedAligner is not enabled for this sidecar.",
            "Set ONDARA_QWEN3_ENABLE_ALIGNMENT=1 to check unit-level alignment."};
  }
  if (dependency.status != "ok") {
    return {"error", "ForcedAligner check skipped because mlx-audio is unavailable.",
            "Configured aligner ref: " + *_aligner_model_repo};
  }
  try {
    _load_aligner_model();
  } catch (const OndaraError& error) {
    return {"error", error.message(), error.code()};
  }
  return {"ok", "Qwen3-ForcedAligner model loaded successfully.", *_aligner_model_repo};
}

// Sends a short tone through the full transcribe path. The aligner's status is not among its
// conditions, but with an aligner set and text recognised from the tone the run uses it, so an
// aligner failure can also show up here as an error.
DiagnosticSmokeResult Qwen3ListenAdapter::_run_smoke_test(bool configured,
                                                          const DiagnosticStatus& dependency,
                                                          const DiagnosticStatus& asr_model) {
  // The result for a check that did not produce a transcript: the text, count and duration are
  // empty or zero, and the note is still filled in.
  const auto without_run = [](std::string status, std::string message, std::string detail) {
    return DiagnosticSmokeResult{std::move(status),
                                 std::move(message),
                                 std::move(detail),
                                 "segment",
                                 "",
                                 0,
                                 std::nullopt,
                                 std::nullopt,
                                 0.0,
                                 kSmokeNote};
  };
  if (!configured) {
    return without_run("skipped", "Smoke test skipped because Qwen3-ASR is not enabled.",
                       "Enable ONDARA_STT_ADAPTER=qwen3-asr, then run the diagnostic again.");
  }
  if (dependency.status != "ok" || asr_model.status != "ok") {
    return without_run("skipped", "Smoke test skipped because prerequisite checks did not pass.",
                       "Resolve dependency or model load errors first.");
  }
  // Asks for segments, not units, so the run does not fail merely because no aligner is set.
  const STTRequest request(_diagnostic_wav_bytes(), STTAdapter::id(),
                           {.language = "en", .timestamp_granularity = "segment"});
  // An optional lets the result be made inside the try block and read after it.
  std::optional<TranscriptResult> result;
  try {
    result.emplace(transcribe(request));
  } catch (const OndaraError& error) {
    return without_run("error", "Qwen3-ASR smoke run failed.",
                       error.code() + ": " + error.message());
  }
  // Either text or a segment is enough for "ok". A tone that yields neither is only a warning,
  // because the model did run.
  const bool usable = !unicode_text::strip(result->text).empty() || !result->segments.empty();
  return DiagnosticSmokeResult{
      usable ? "ok" : "warning",
      usable ? "Qwen3-ASR completed a small smoke run."
             : "Qwen3-ASR ran, but the generated tone did not yield usable transcript text.",
      "Generated tone audio often returns empty or low-information text; this still confirms the "
      "model execution path.",
      "segment",
      result->text,
      static_cast<std::int64_t>(result->segments.size()),
      result->timestamp_source,
      result->timestamp_granularity,
      result->duration,
      kSmokeNote};
}

// Builds 0.8 s of a 440 Hz sine as 16-bit mono: 16000 * 0.8 gives 12800 frames and 25600 bytes.
// The peak of 1400 is far below the 16-bit limit of 32767, so the cast of each sample stays in
// range.
std::string Qwen3ListenAdapter::_diagnostic_wav_bytes() {
  constexpr int kRate = 16000;
  const auto frames = static_cast<std::size_t>(kRate * 0.8);
  std::string samples;
  samples.reserve(frames * 2);
  for (std::size_t n = 0; n < frames; ++n) {
    const double value = std::sin(2.0 * M_PI * 440.0 * static_cast<double>(n) / kRate) * 1400;
    const auto sample = static_cast<std::int16_t>(value);  // truncated toward zero
    // WAV samples are little-endian, so the low byte goes first. Frame 1 is about 240.7, cut to
    // 240, and is stored as F0 00. The cast to unsigned keeps the bit pattern of negative samples
    // while it is masked and shifted: -240 is stored as 10 FF.
    samples.push_back(static_cast<char>(static_cast<std::uint16_t>(sample) & 0xFF));
    samples.push_back(static_cast<char>((static_cast<std::uint16_t>(sample) >> 8) & 0xFF));
  }
  return speech_wav::encode_pcm_wav(1, 2, kRate, samples);
}

}  // namespace ondara::sidecar::adapters
