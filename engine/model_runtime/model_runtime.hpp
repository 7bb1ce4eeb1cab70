#pragma once
// The model runtime: model snapshot folders loaded into memory, the runtime's byte counters, and
// the speech models of the families "qwen3_tts" and "chatterbox".
//
// A loaded model counts the bytes of its weight files as active memory. When the last reference
// to it goes, those bytes move to the allocator cache, where they stay until clear_cache().
//
// Speech comes from espeak-ng at the snapshot's sample rate; the neural weights are read and
// accounted but not run. espeak-ng varies its voice slightly from call to call, so two equal
// calls give speech of the same voice and length but not the same samples.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondara::model_runtime {

// Every failure the runtime raises. type_name() is the failure's kind as logs name it.
class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* type_name() const noexcept { return "RuntimeError"; }
};

// A snapshot folder that cannot be loaded: broken config.json, unusable weights.
class LoadError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* type_name() const noexcept override { return "LoadError"; }
};

// A file the load needs does not exist: the folder, its config.json or the weight file it names.
class FileNotFoundError : public LoadError {
 public:
  using LoadError::LoadError;
  const char* type_name() const noexcept override { return "FileNotFoundError"; }
};

// The runtime ran out of memory.
class OutOfMemoryError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* type_name() const noexcept override { return "OutOfMemoryError"; }
};

// A generation failed (also: an option the operation does not take).
class GenerationError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* type_name() const noexcept override { return "GenerationError"; }
};

// A call that stopped early because its caller's stop check asked it to.
class GenerationCanceled : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* type_name() const noexcept override { return "GenerationCanceled"; }
};

// Asked while a long call works, several times a second of audio or of waiting; true stops the
// call with GenerationCanceled. Empty: the call is never stopped.
using StopCheck = std::function<bool()>;

// Whether `failure` holds a GenerationCanceled (a call its stop check ended).
bool is_generation_canceled(const std::exception_ptr& failure);

namespace detail {
// Throws GenerationCanceled when `stop` is set and answers true.
void stop_if_asked(const StopCheck& stop);
// Sleeps `ms` milliseconds (a test knob's delay), asking `stop` every few milliseconds.
void wait_unless_stopped(double ms, const StopCheck& stop);

// The whole content of a file (opened close-on-exec); absent when it cannot be opened. Throws
// RuntimeError when it is larger than `max_bytes` or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::size_t max_bytes);

// The most bytes a snapshot's config.json may hold.
inline constexpr std::size_t kMaxConfigBytes = 16u << 20;
}  // namespace detail

// One model held in memory. Not copyable: its bytes are accounted once.
class LoadedModel {
 public:
  LoadedModel(std::filesystem::path folder, nlohmann::json config, std::int64_t weight_bytes);
  ~LoadedModel();  // moves the weight bytes from active to cache memory
  LoadedModel(const LoadedModel&) = delete;
  LoadedModel& operator=(const LoadedModel&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  const nlohmann::json& config() const { return config_; }
  std::int64_t weight_bytes() const { return weight_bytes_; }

 private:
  std::filesystem::path folder_;
  nlohmann::json config_;
  std::int64_t weight_bytes_;
};

// Loads the snapshot in `folder`: config.json must hold a JSON object, and the folder (or a
// folder below it) must hold at least one weight file (*.safetensors, *.npz, *.bin, *.pt, *.pth,
// *.gguf). The config member "load_delay_ms" (a test knob) makes the load take that long.
// Throws FileNotFoundError (no folder, no config.json) or LoadError.
std::shared_ptr<LoadedModel> load_model(const std::filesystem::path& folder);

// True once any model was loaded in this process.
bool is_loaded();
std::int64_t get_active_memory();
std::int64_t get_cache_memory();
// The highest active figure seen so far.
std::int64_t get_peak_memory();
// Empties the allocator cache.
void clear_cache();

// ---- Speech ----------------------------------------------------------------------------------

// One record of a generation's results. Fields a model does not fill stay absent.
struct GenerationResult {
  std::vector<float> audio{};                 // mono samples in [-1, 1]
  std::optional<int> sample_rate{};           // samples a second
  std::optional<std::int64_t> token_count{};  // audio tokens of this record
  std::optional<int> sequence_idx{};          // batch results: the index of the text it belongs to
};

// The operations of a speech model. qwen3_tts offers all five; chatterbox only `generate`.
enum class SpeechOperation {
  generate,
  generate_custom_voice,
  generate_voice_design,
  generate_voice_clone,
  batch_generate,
};

// Sampling options in call order: (option name, value), e.g. ("temperature", 0.7).
using SamplingOptions = std::vector<std::pair<std::string, double>>;

// The named options of one generation call. Which fields an operation takes:
//   generate (qwen3_tts): text, voice, speed, lang_code, ref_audio, ref_text or
//                         voice_clone_prompt, stream, verbose, max_tokens, sampling
//   generate (chatterbox): text, speed, lang_code, ref_audio, ref_text, verbose, sampling
//   generate_custom_voice: text, speaker (= voice), language (= lang_code), instruct, ...
//   generate_voice_design: text, language (= lang_code), instruct, ...
//   generate_voice_clone:  text, voice_clone_prompt, speed, lang_code, ...
// A sampling option the operation does not declare, or one named twice, fails the call with
// GenerationError.
struct SpeechOptions {
  std::string text{};
  std::optional<std::string> voice{};      // preset voice or speaker
  std::optional<std::string> lang_code{};  // the language, whichever name the operation uses
  std::optional<std::string> instruct{};
  std::optional<double> speed{};           // recorded, not applied: callers change tempo themselves
  std::optional<std::string> ref_audio{};  // path of a reference clip (WAV)
  std::optional<std::string> ref_text{};
  std::optional<nlohmann::json> voice_clone_prompt{};
  std::optional<int> max_tokens{};
  bool stream = false;
  bool verbose = false;
  SamplingOptions sampling{};
  StopCheck stop{};  // asked through the waits and the synthesis (GenerationCanceled)
};

// The named options of one batch call: three lists of equal length, one language.
struct BatchOptions {
  std::vector<std::string> texts{};
  std::vector<std::optional<std::string>> voices{};
  std::vector<std::optional<std::string>> instructs{};
  std::optional<std::string> lang_code{};
  bool stream = false;
  bool verbose = false;
  SamplingOptions sampling{};
  StopCheck stop{};
};

// The results of one generation call, pulled one at a time. With `stream` false the audio comes
// as one record; with `stream` true as several. Dropping the stream (or close()) ends the
// generation; next() gives absent at the end. Failures surface from next().
class ResultStream {
 public:
  class Source {
   public:
    virtual ~Source() = default;
    virtual std::optional<GenerationResult> next() = 0;
  };

  ResultStream() = default;
  explicit ResultStream(std::unique_ptr<Source> source) : source_(std::move(source)) {}
  // A stream over records that are ready already.
  static ResultStream of(std::vector<GenerationResult> results);

  std::optional<GenerationResult> next();
  void close() { source_.reset(); }

 private:
  std::unique_ptr<Source> source_;
};

// A loaded speech model. Tests substitute their own implementation.
class SpeechModel {
 public:
  virtual ~SpeechModel() = default;

  // The family it was loaded as: "qwen3_tts" or "chatterbox".
  virtual std::string family() const = 0;
  // The model's own sample rate; absent when it names none.
  virtual std::optional<int> sample_rate() const = 0;
  // Whether the model offers `operation` at all.
  virtual bool has_operation(SpeechOperation operation) const = 0;
  // The parameter names `operation` declares; absent when it cannot describe them (or is not
  // offered).
  virtual std::optional<std::vector<std::string>> declared_parameters(
      SpeechOperation operation) const = 0;
  // The number of text tokens of `text`; absent when the model has no usable tokenizer.
  virtual std::optional<std::int64_t> count_text_tokens(std::string_view text) const = 0;

  // Runs one of the single-text operations (not batch_generate). Throws GenerationError for an
  // operation the model does not offer or options it does not take; generation failures
  // (GenerationError, OutOfMemoryError) may also surface from the stream's next().
  virtual ResultStream generate(SpeechOperation operation, const SpeechOptions& options) = 0;
  // batch_generate: one record per text, each with its sequence_idx, in no promised order.
  virtual std::vector<GenerationResult> batch_generate(const BatchOptions& options) = 0;
};

// Members of a speech snapshot's config.json (all optional):
//   "family"       "qwen3_tts" or "chatterbox"; a snapshot of another family is refused
//   "weights"      the weight file, inside the snapshot (default "model.safetensors")
//   "sample_rate"  the model's rate (default 24000)
//   "stand_in"     true for snapshots made locally by the provisioning tool
// and the fault knobs tests set:
//   "load_delay_ms"        the load takes that long
//   "metal_unavailable"    true: the load fails with "No Metal device available"
//   "fail_post_load_hook"  true: the stock Chatterbox post-load step fails
//   "fail_first_calls"     n: the first n generation calls of the loaded model fail
//   "out_of_memory"        true: every generation call fails with OutOfMemoryError
//   "fail_marker"          text: a call whose text (or one of whose texts) holds it fails
//   "generate_delay_ms"    every generation call takes that much longer
//   "generate_hold_file"   path: every generation call waits until that file exists
//   "no_batch"             true: the model offers no batch_generate
//   "drop_batch_index"     i: batch results leave out the text at index i
//   "silent_tail_chunks"   n: streamed speech is followed by n silent records, then one
//                          audible record
//   "declared_parameters"  a list: what every operation declares; null: they cannot be
//                          described
//
// Loads a speech snapshot: a loader takes the snapshot folder (or a plain reference, which
// cannot be loaded and fails with FileNotFoundError). Throws FileNotFoundError when the folder,
// its config.json or the weight file config.json names ("weights", default
// "model.safetensors") is missing; LoadError for a malformed config or any other load failure.
using SpeechLoader = std::function<std::shared_ptr<SpeechModel>(const std::filesystem::path&)>;

// The loader of `family` ("qwen3_tts", "chatterbox"); empty for a family this runtime does not
// have (its callers report the runtime as not installed).
SpeechLoader speech_loader(std::string_view family);

// The same as speech_loader(family)(folder); throws LoadError for an unknown family.
std::shared_ptr<SpeechModel> load_speech_model(std::string_view family,
                                               const std::filesystem::path& folder);

// The Chatterbox model class's static post-load step: called by the chatterbox loader with the
// loaded model and its folder; the load continues with the model it returns. Replaceable
// process-wide, from any thread; the stock hook fails (LoadError) when the snapshot's config
// sets the knob "fail_post_load_hook".
namespace chatterbox {
using PostLoadHook = std::function<std::shared_ptr<SpeechModel>(std::shared_ptr<SpeechModel>,
                                                                const std::filesystem::path&)>;
PostLoadHook post_load_hook();
void set_post_load_hook(PostLoadHook hook);
}  // namespace chatterbox

}  // namespace ondara::model_runtime
