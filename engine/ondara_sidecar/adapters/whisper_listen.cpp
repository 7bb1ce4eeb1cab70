/*
 * Turns a recorded request into a transcript with a Whisper model that stays in memory between
 * calls. The public call wraps the work in a performance span and a residency lease, resolves the
 * model reference to a local folder, writes the audio to a temporary file, runs the recogniser on
 * it and maps the JSON answer to word units or to segments. lock_ makes loading and recognising
 * run one at a time; slot_mutex_ guards the model pointer and its path for short reads, so the
 * slot can be inspected or cleared during a long load. Failures while loading or recognising leave
 * as OndaraError with a stable code.
 */
#include "ondara_sidecar/adapters/whisper_listen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Goes out as fallback_capability in both kinds of error built here, failures and cancellation.
constexpr char kWhisperListenCapability[] = "stt.transcribe";
constexpr char kLibrarySuggestion[] = "Use the Model Library in Ondara to download this model.";

// The set mixes full-width and ASCII marks. Apostrophe and hyphen belong to it, so a word unit
// "don't" comes out as "dont" and "well-known" as "wellknown"; segment texts do not pass through
// this set.
const std::set<char32_t>& punctuation_chars() {
  static const std::set<char32_t> chars = {
      U'\u3002', U'\uFF0C', U'\u3001', U'\uFF1B', U'\uFF1A', U'\uFF1F', U'\uFF01',
      U'\u2026', U'\u2014', U'\uFF0D', U'\u00B7', U'\u300C', U'\u300D', U'\u300E',
      U'\u300F', U'\uFF08', U'\uFF09', U'\u3010', U'\u3011', U'\u300A', U'\u300B',
      U'\u3008', U'\u3009', U'\'',     U'"',      U'.',      U',',      U';',
      U':',      U'!',      U'?',      U'-',      U'(',      U')',      U'[',
      U']',      U'{',      U'}',      U'/',      U'<',      U'>',      U'\\'};
  return chars;
}

// `text` without the punctuation characters (UTF-8 in, UTF-8 out).
std::string without_punctuation(const std::string& text) {
  std::string out;
  // A kept character is appended as the byte slice that came with its code point, so nothing is
  // encoded again here.
  unicode_text::for_each_code_point(text, [&](char32_t code, std::string_view bytes) {
    if (!punctuation_chars().contains(code)) out.append(bytes);
  });
  return out;
}

// A time value: a number, or decimal numeric text read as Python's float() reads it ("1_0" is
// 10, "1e400" is inf, "0x10" fails); anything else fails. Absent: 0.0.
double time_value(const json& item, const char* key) {
  const auto it = item.find(key);
  // A missing key is the sole case that falls back to 0.0; a key that is present but null,
  // boolean, a list or an object reaches the last throw.
  if (it == item.end()) return 0.0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    const std::string text = it->get<std::string>();
    if (const auto value = qwen3_python_float(text)) return *value;
    throw std::invalid_argument("could not convert string to float: '" + text + "'");
  }
  throw std::invalid_argument(std::string("a time value is not a number: ") + key);
}

// More lenient than time_value: a confidence that is missing, null or textual becomes "no value"
// and does not fail the transcript.
std::optional<double> optional_number(const json& item, const char* key) {
  const auto it = item.find(key);
  if (it == item.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Missing, non-text and blank values all become the empty string, so callers need a single empty()
// test to skip an entry.
std::string text_member(const json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() ? unicode_text::strip(it->get<std::string>())
                                             : std::string();
}

const json& list_member(const json& item, const char* key) {
  // Static because the function returns a reference, and a local fallback would dangle. A list
  // that is found belongs to `item`, so the result is valid for as long as `item` lives.
  static const json empty = json::array();
  const auto it = item.find(key);
  return it != item.end() && it->is_array() ? *it : empty;
}

OndaraError whisper_error(std::string code, std::string message, int status, bool retryable,
                          std::string suggestion, std::exception_ptr cause = {}) {
  // The error type follows from status and retryable together: 500 with retryable gives
  // "server_error", while the 503 errors, which are not retryable, give "dependency_error".
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .type = status >= 500 && retryable ? "server_error" : "dependency_error",
                      .status_code = status,
                      .retryable = retryable,
                      .suggestion = std::move(suggestion),
                      .fallback_capability = kWhisperListenCapability,
                      .cause = std::move(cause)});
}

OndaraError whisper_canceled() {
  return OndaraError({.code = "job_canceled",
                      .message = "Transcription was canceled by user request.",
                      .type = "invalid_request_error",
                      .status_code = 409,
                      .retryable = false,
                      .suggestion = "Submit the transcription again when you are ready.",
                      .fallback_capability = kWhisperListenCapability});
}

// The adapter's translation of a failure while loading or recognising.
[[noreturn]] void raise_translated(const std::string& model_repo) {
  // Call this from inside a catch block: the bare `throw;` below rethrows the exception being
  // handled, and without one it would end the process. The pointer is taken first so that the
  // translated error can carry the original as its cause.
  const std::exception_ptr cause = std::current_exception();
  bool missing = false;
  bool out_of_memory = false;
  try {
    throw;
  } catch (const OndaraError&) {
    // An error that already has a code and a suggestion passes through unchanged instead of being
    // wrapped as a general failure.
    throw;
  } catch (const model_runtime::GenerationCanceled&) {
    throw whisper_canceled();
  } catch (const model_runtime::FileNotFoundError&) {
    missing = true;
  } catch (const fs::filesystem_error& error) {
    // Other file system errors, such as a refused permission, leave both flags false and end as
    // "transcription_failed".
    missing = error.code() == std::errc::no_such_file_or_directory;
  } catch (const model_runtime::OutOfMemoryError&) {
    out_of_memory = true;
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (...) {
  }
  // The handlers above just set flags, so both out-of-memory types share one message, as do the
  // two forms of a missing file. These two outcomes are not retryable; the general failure at the
  // end is.
  if (missing) {
    throw whisper_error("model_unavailable", "Whisper model '" + model_repo + "' is not available.",
                        503, false, kLibrarySuggestion, cause);
  }
  if (out_of_memory) {
    throw whisper_error("insufficient_memory", "Not enough memory to run Whisper transcription.",
                        503, false,
                        "Use a smaller Whisper model (e.g. whisper-tiny), or close other "
                        "memory-intensive applications.",
                        cause);
  }
  throw whisper_error("transcription_failed", "Whisper transcription failed.", 500, true,
                      "Retry with a shorter audio file or inspect sidecar logs.", cause);
}

// Deletes the temporary file when the call ends, whatever the outcome.
struct TempFile {
  std::string path;
  ~TempFile() {
    // The error_code overload reports a failed removal without throwing. An exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

// `text` as a path compares: repeated slashes, "." parts and a trailing slash dropped; ".." and a
// leading "//" kept, since the folder they name may differ. Empty text is ".".
std::string as_path(std::string_view text) {
  // The prefix is settled first and the parts are then added to it. "/models//tiny/./" gives
  // "/models/tiny", "//host/a/" gives "//host/a", and three leading slashes collapse to one.
  std::string out = text.starts_with("//") && !text.starts_with("///") ? "//"
                    : text.starts_with('/')                            ? "/"
                                                                       : "";
  const std::size_t root = out.size();
  std::size_t begin = 0;
  while (begin <= text.size()) {
    // With a trailing slash `begin` can equal size(); the part is then empty and skipped. After
    // the last part `begin` is size() + 1, which ends the loop.
    std::size_t end = text.find('/', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      // A separator is added from the second part on; before the first part it would double the
      // root's slash.
      if (out.size() > root) out += '/';
      out += part;
    }
    begin = end + 1;
  }
  return out.empty() ? "." : out;
}

}  // namespace

std::optional<std::string> normalize_whisper_language(const std::optional<std::string>& language) {
  return languages::resolve_whisper_language_code(language);
}

MLXWhisperAdapter::MLXWhisperAdapter(std::string model_repo)
    : STTAdapter(WHISPER_MODEL_ID), model_repo_(std::move(model_repo)) {}

TranscriptResult MLXWhisperAdapter::transcribe(const STTRequest& request) {
  auto span = performance::performance_span("stt_transcribe");
  return performance::traced(span, [&] {
    // Built once and shared by all adapters of this class; the adapter itself is passed in with
    // each call.
    static const auto call = model_keeper::resident_call(&MLXWhisperAdapter::transcribe_now);
    return call(*this, request);
  });
}

TranscriptResult MLXWhisperAdapter::transcribe_now(const STTRequest& request) {
  // Taken from the request's audio, not from the recogniser's answer, and put into whichever
  // transcript is returned below.
  const double duration = wav_duration(request.audio);
  model_places::ensure_managed_hf_cache_environment();
  // An empty model_ref counts as absent, so the adapter's own model is used.
  const std::string reference =
      request.model_ref && !request.model_ref->empty() ? *request.model_ref : model_repo_;
  const std::string path = model_places::resolve_runtime_model_source(reference).path;
  std::error_code error;
  // With the error_code overload a path that cannot be inspected counts as no directory, so the
  // caller gets "model_unavailable" and not a file system exception. The check comes before the
  // audio is written to disk.
  if (!fs::is_directory(path, error)) {
    throw whisper_error("model_unavailable",
                        "Whisper model '" + reference + "' is not available locally.", 503, false,
                        kLibrarySuggestion);
  }
  const bool unit_timing = request.timestamp_granularity == "unit";
  json result;
  {
    // The inner block limits the life of the file: it is deleted once recognition returns or
    // throws, before the result is mapped.
    TempFile temp{_write_temp_wav(request.audio)};
    result = _run_transcription(temp.path, path, normalize_whisper_language(request.language),
                                unit_timing, request.cancellation_checker);
  }
  const std::string text = text_member(result, "text");
  std::optional<std::string> language;
  // This is the language the recogniser reports, which is kept apart from the one the request
  // asked for.
  if (const auto it = result.find("language"); it != result.end() && it->is_string()) {
    language = it->get<std::string>();
  }
  if (unit_timing) {
    auto units = _map_word_segments(result);
    // When no usable word came back, control falls through to the segments. The granularity in the
    // result then reads "segment", so a caller that asked for units can tell what it received.
    if (!units.empty()) {
      return TranscriptResult(
          text, language, duration, request.model, units,
          {.timing_units = units, .timestamp_source = "adapter", .timestamp_granularity = "unit"});
    }
  }
  return TranscriptResult(text, language, duration, request.model, _map_segments(result),
                          {.timestamp_source = "adapter", .timestamp_granularity = "segment"});
}

json MLXWhisperAdapter::_run_transcription(const std::string& audio_path,
                                           const std::string& model_path,
                                           const std::optional<std::string>& language,
                                           bool word_timestamps,
                                           const CancellationChecker& cancellation_checker) {
  // Checked before lock_ is taken, so a missing dependency is reported without waiting for a
  // transcription that is still running.
  if (!runtime_features::module_search_path().find_module("mlx_audio")) {
    throw whisper_error("dependency_unavailable",
                        "Bundled mlx-audio dependencies are not installed.", 503, false,
                        // scripts/run.sh installs every missing dependency; it ignores its
                        // arguments, so the command runs as written.
                        "Install the shared MLX dependency group "
                        "(bash scripts/run.sh --profile dev).");
  }
  model_runtime::RecognitionOptions options{.word_timestamps = word_timestamps};
  if (language && !language->empty()) options.language = language;
  // The recognition is stopped by the request's cancellation, not run to its end: the stand-in
  // recogniser works on the CPU, many times slower than the GPU runtime, and a cancelled job
  // would otherwise hold the one model runtime (every other request refused as busy) until the
  // end of its recording.
  if (cancellation_checker)
    options.stop = [&cancellation_checker] { return cancellation_checker(); };
  try {
    // Held until the recognition has finished. The lock order is lock_ first, then slot_mutex_;
    // taking them the other way round elsewhere could deadlock.
    std::lock_guard guard(lock_);
    // Has to be a named object: a temporary would be destroyed at the end of this statement,
    // before the model is loaded.
    model_places::RuntimeModelLoadEnvironment offline;
    WhisperModelPtr model;
    const std::string path = as_path(model_path);
    {
      auto span = performance::performance_span("stt_model_load");
      std::unique_lock slots(slot_mutex_);
      const bool hit = model_ && model_path_ == path;
      performance::annotate_performance({{"cache_hit", hit}});
      if (!hit) {
        // The old model is released before the new one is loaded, so this slot does not hold two
        // at once. Its path goes with it, so a load that throws leaves an empty slot and the next
        // call tries again.
        model_.reset();
        model_path_.reset();
        // slot_mutex_ is dropped for the load, so slot_model and clear_slot need not wait for it.
        // lock_ is still held, so no other transcription can fill the slot meanwhile.
        slots.unlock();
        WhisperModelPtr loaded =
            performance::traced(span, [&] { return load_whisper_model(path); });
        slots.lock();
        model_ = std::move(loaded);
        model_path_ = path;
      }
      // This local reference keeps the model alive through generate, even if clear_slot empties
      // the slot in the meantime.
      model = model_;
    }
    return performance::traced("stt_model_inference", std::nullopt,
                               [&] { return model->generate(audio_path, options); });
  } catch (...) {
    raise_translated(model_repo_);
  }
}

std::string MLXWhisperAdapter::_write_temp_wav(const std::string& audio) {
  auto span = performance::performance_span("stt_temp_wav");
  return performance::traced(span, [&] {
    std::string path = (fs::temp_directory_path() / "ondara-whisper-XXXXXX.wav").string();
    // mkostemps replaces the six X characters in place, hence the writable buffer; 4 is the length
    // of the ".wav" suffix it must leave alone. O_CLOEXEC closes the descriptor in programs
    // started by exec.
    UniqueFd fd(::mkostemps(path.data(), 4, O_CLOEXEC));
    if (fd.get() < 0) throw_errno("cannot create a temporary WAV file");
    std::size_t done = 0;
    // A write may take fewer bytes than offered, so the loop continues from `done`. Empty audio
    // skips the loop and leaves an empty file.
    while (done < audio.size()) {
      const ssize_t wrote = ::write(fd.get(), audio.data() + done, audio.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        // Removing the file may change errno, so the write's value is saved and put back for
        // throw_errno. The removal happens here because the caller's TempFile guard does not exist
        // until this function has returned.
        const int saved = errno;
        std::error_code ignored;
        fs::remove(path, ignored);
        errno = saved;
        throw_errno("cannot write the temporary WAV file");
      }
      done += static_cast<std::size_t>(wrote);
    }
    return path;
  });
}

std::vector<TranscriptSegment> MLXWhisperAdapter::_map_segments(const json& result) {
  std::vector<TranscriptSegment> out;
  const json& segments = list_member(result, "segments");
  // The id is the position in the recogniser's list, so skipped entries leave gaps: with a blank
  // second entry, three segments get the ids 0 and 2.
  for (std::size_t position = 0; position < segments.size(); ++position) {
    const json& segment = segments[position];
    if (!segment.is_object()) continue;
    std::string text = text_member(segment, "text");
    if (text.empty()) continue;
    const double start = time_value(segment, "start");
    const double end = time_value(segment, "end");
    // A time that is not finite cannot be published: the entry is left out.
    if (!std::isfinite(start) || !std::isfinite(end)) continue;
    out.emplace_back(
        static_cast<std::int64_t>(position), start, end, std::move(text),
        TranscriptSegmentOptions{.confidence = optional_number(segment, "avg_logprob")});
  }
  return out;
}

std::vector<TranscriptSegment> MLXWhisperAdapter::_map_word_segments(const json& result) {
  std::vector<TranscriptSegment> out;
  for (const json& segment : list_member(result, "segments")) {
    if (!segment.is_object()) continue;
    for (const json& word : list_member(segment, "words")) {
      if (!word.is_object()) continue;
      const std::string raw = text_member(word, "word");
      if (raw.empty()) continue;
      // Stripped a second time because removing a mark can expose a space: "- yes" becomes " yes",
      // then "yes". A word made of marks alone, such as "...", ends up empty and is dropped.
      std::string text = unicode_text::strip(without_punctuation(raw));
      if (text.empty()) continue;
      const double start = time_value(word, "start");
      const double end = time_value(word, "end");
      if (!std::isfinite(start) || !std::isfinite(end)) continue;
      // Ids count the words kept so far across all segments, so they have no gaps, unlike those in
      // _map_segments.
      out.emplace_back(
          static_cast<std::int64_t>(out.size()), start, end, std::move(text),
          TranscriptSegmentOptions{.confidence = optional_number(word, "probability")});
    }
  }
  return out;
}

// Null stands both for an empty slot and for another key name. The pointer carries no ownership
// and the mutex is released on return, so it does not keep the model alive.
const void* MLXWhisperAdapter::slot_model(const model_keeper::Key& key) const {
  if (key.name != model_keeper::kModelSlot) return nullptr;
  const std::lock_guard guard(slot_mutex_);
  return model_.get();
}

// True means that a model was really dropped. lock_ is not taken here, and a recognition in
// progress keeps its own reference, so the memory may be freed later than this call.
bool MLXWhisperAdapter::clear_slot(const model_keeper::Key& key) {
  if (key.name != model_keeper::kModelSlot) return false;
  const std::lock_guard guard(slot_mutex_);
  if (!model_) return false;
  model_.reset();
  model_path_.reset();
  return true;
}

}  // namespace ondara::sidecar::adapters
