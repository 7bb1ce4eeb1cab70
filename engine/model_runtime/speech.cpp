// Speech models of the stand-in runtime: a snapshot folder is read and accounted for real, and
// the speech itself is synthesised with espeak-ng, resampled with soxr to the snapshot's rate.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "model_runtime/espeak_synth.hpp"
#include "model_runtime/model_runtime.hpp"
#include "model_runtime/speech_voice.hpp"

namespace ondara::model_runtime {
namespace {

namespace fs = std::filesystem;
using detail::choose_voice;
using detail::synthesise;
using detail::to_rate;
using detail::Voice;
using detail::voice_from_reference;
using nlohmann::json;

using detail::kDefaultSampleRate;
using detail::kMaxConfigBytes;
using detail::kMaxSampleRate;
// Both the token count of a record and the cap on max_tokens use this rate, so the two must change
// together for a capped result to count within its cap.
constexpr double kAudioTokensPerSecond = 12.0;
constexpr double kStreamRecordSeconds = 0.5;
constexpr char kDefaultWeights[] = "model.safetensors";

// ---- snapshot configuration and fault knobs --------------------------------------------------

// What a snapshot's config.json sets for the speech models.
struct SpeechConfig {
  // Later code divides by this rate and resamples to it; read_speech_config refuses zero, negative
  // and too large values.
  int sample_rate = kDefaultSampleRate;
  int fail_first_calls = 0;
  bool out_of_memory = false;
  bool no_batch = false;
  // Absent means that a batch comes back complete; a value names the position in the request whose
  // result is left out.
  std::optional<int> drop_batch_index;
  int silent_tail_chunks = 0;
  // Together with the next field this gives three states: knob absent (the built-in names are
  // declared), a list (that list is declared) and null (nothing is declared, though the operation
  // still exists).
  bool declared_parameters_set = false;  // the knob is present
  std::optional<std::vector<std::string>> declared_parameters;
  std::string fail_marker;
  double generate_delay_ms = 0;
  std::string generate_hold_file;
};

// A missing or null member gives the fallback, but one of another type is an error. A number
// written as 24000.0 is not an integer to the JSON library and fails as well.
int int_member(const json& config, const char* name, int fallback) {
  const auto it = config.find(name);
  if (it == config.end() || it->is_null()) return fallback;
  if (!it->is_number_integer())
    throw LoadError(std::string("config.json: ") + name + " is not an integer");
  return it->get<int>();
}

// Unlike int_member this never throws: a missing member, null, or a value such as 1 or "true" all
// read as false.
bool bool_member(const json& config, const char* name) {
  const auto it = config.find(name);
  return it != config.end() && it->is_boolean() && it->get<bool>();
}

// Turns the JSON into plain fields once, at load, so that a bad sample_rate or a mistyped integer
// fails the load and not a later generate call. String and delay knobs of the wrong type are
// ignored and keep their defaults.
SpeechConfig read_speech_config(const json& config) {
  SpeechConfig out;
  out.sample_rate = int_member(config, "sample_rate", kDefaultSampleRate);
  if (out.sample_rate <= 0 || out.sample_rate > kMaxSampleRate) {
    throw LoadError("config.json: sample_rate is out of range");
  }
  out.fail_first_calls = int_member(config, "fail_first_calls", 0);
  out.out_of_memory = bool_member(config, "out_of_memory");
  out.no_batch = bool_member(config, "no_batch");
  // A member that is present but null becomes -1, which equals no position in a batch and so drops
  // nothing.
  if (config.contains("drop_batch_index")) {
    out.drop_batch_index = int_member(config, "drop_batch_index", -1);
  }
  // Negative counts become 0, which stream_records takes as no silent tail.
  out.silent_tail_chunks = std::max(0, int_member(config, "silent_tail_chunks", 0));
  if (const auto it = config.find("declared_parameters"); it != config.end()) {
    out.declared_parameters_set = true;
    if (it->is_array())
      out.declared_parameters = it->get<std::vector<std::string>>();
    else if (!it->is_null())
      throw LoadError("config.json: declared_parameters is not a list");
  }
  if (const auto it = config.find("fail_marker"); it != config.end() && it->is_string()) {
    out.fail_marker = it->get<std::string>();
  }
  if (const auto it = config.find("generate_delay_ms"); it != config.end() && it->is_number()) {
    out.generate_delay_ms = it->get<double>();
  }
  if (const auto it = config.find("generate_hold_file"); it != config.end() && it->is_string()) {
    out.generate_hold_file = it->get<std::string>();
  }
  return out;
}

// The weight file config.json names: a plain file name or a path inside the snapshot.
fs::path weight_file(const fs::path& folder, const json& config) {
  std::string name = kDefaultWeights;
  // Only a missing member selects the default name; null is not a string and fails, unlike the
  // null that int_member accepts.
  if (const auto it = config.find("weights"); it != config.end()) {
    if (!it->is_string()) throw LoadError("config.json: weights is not a file name");
    name = it->get<std::string>();
  }
  const fs::path relative(name);
  // The path is tested part by part, so "sub/../x" is refused while a name such as "a..b" passes,
  // because its dots are not a part of their own. An empty name would otherwise give the folder
  // itself.
  const bool inside = !name.empty() && relative.is_relative() &&
                      std::none_of(relative.begin(), relative.end(),
                                   [](const fs::path& part) { return part == ".."; });
  if (!inside) throw LoadError("config.json: weights must name a file inside the snapshot");
  return folder / relative;
}

// Separates the two failures that callers tell apart: a missing folder or config.json is
// FileNotFoundError, while content that is not a JSON object is LoadError.
json read_snapshot_config(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw FileNotFoundError("model snapshot folder does not exist: " + folder.string());
  }
  const auto text = detail::read_whole_file(folder / "config.json", kMaxConfigBytes);
  if (!text) throw FileNotFoundError("model snapshot has no config.json: " + folder.string());
  // With exceptions switched off, malformed text parses to a discarded value, which is not an
  // object, so the next test catches both bad syntax and valid JSON of another kind.
  json config = json::parse(*text, nullptr, false);
  if (!config.is_object()) {
    throw LoadError("model snapshot config.json is not a JSON object: " + folder.string());
  }
  return config;
}

// Returns the size in bytes, which load_espeak_model hands to LoadedModel. The error_code
// overloads keep filesystem exceptions out, so that failures come out as the runtime's own error
// types.
std::int64_t weight_size(const fs::path& file) {
  std::error_code error;
  const auto status = fs::status(file, error);
  if (!fs::exists(status)) throw FileNotFoundError("weight file does not exist: " + file.string());
  if (!fs::is_regular_file(status)) throw LoadError("weight file is not a file: " + file.string());
  const auto size = fs::file_size(file, error);
  if (error) throw LoadError("weight file cannot be read: " + file.string());
  return static_cast<std::int64_t>(size);
}

// Zero and negative delays return at once.
void wait_ms(double ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// ---- the parameters each operation declares --------------------------------------------------

const std::set<std::string>& qwen3_parameters(SpeechOperation operation) {
  // The sets are function statics, built on first use and alive until the program ends, which is
  // why references to them can be returned. A std::set is sorted, so declared_parameters lists the
  // names alphabetically and not in the order written here.
  static const std::set<std::string> generate = {"text",
                                                 "voice",
                                                 "speed",
                                                 "lang_code",
                                                 "ref_audio",
                                                 "ref_text",
                                                 "stream",
                                                 "verbose",
                                                 "max_tokens",
                                                 "temperature",
                                                 "top_p",
                                                 "top_k",
                                                 "repetition_penalty",
                                                 "voice_clone_prompt"};
  // This operation takes speaker and language where generate takes voice and lang_code, so a name
  // accepted by one operation may be refused by another.
  static const std::set<std::string> custom = {
      "text",        "speaker", "language", "instruct",          "stream", "verbose", "max_tokens",
      "temperature", "top_p",   "top_k",    "repetition_penalty"};
  static const std::set<std::string> design = {
      "text",       "language",    "instruct", "stream", "verbose",
      "max_tokens", "temperature", "top_p",    "top_k",  "repetition_penalty"};
  static const std::set<std::string> clone = {"text",
                                              "voice_clone_prompt",
                                              "speed",
                                              "lang_code",
                                              "stream",
                                              "verbose",
                                              "max_tokens",
                                              "temperature",
                                              "top_p",
                                              "top_k",
                                              "repetition_penalty"};
  // The per-item inputs have plural names here, while lang_code and the sampling names hold for
  // the whole batch.
  static const std::set<std::string> batch = {
      "texts",       "voices", "instructs", "lang_code",         "stream", "verbose", "max_tokens",
      "temperature", "top_p",  "top_k",     "repetition_penalty"};
  switch (operation) {
    case SpeechOperation::generate:
      return generate;
    case SpeechOperation::generate_custom_voice:
      return custom;
    case SpeechOperation::generate_voice_design:
      return design;
    case SpeechOperation::generate_voice_clone:
      return clone;
    case SpeechOperation::batch_generate:
      return batch;
  }
  // Reached only when the value matches none of the cases above.
  return generate;
}

// Takes no operation because has_operation admits nothing but generate for this family. With
// neither max_tokens nor top_k in the set, check_sampling refuses both as sampling names unless
// the declared_parameters knob lists them.
const std::set<std::string>& chatterbox_parameters() {
  static const std::set<std::string> generate = {
      "text",        "speed", "lang_code", "ref_audio",          "ref_text",   "verbose",
      "temperature", "top_p", "min_p",     "repetition_penalty", "cfg_weight", "exaggeration"};
  return generate;
}

// ---- the model -------------------------------------------------------------------------------

class VectorSource final : public ResultStream::Source {
 public:
  // Takes over the finished results: the audio exists in full before the first record is read, so
  // reading the stream does no synthesis.
  explicit VectorSource(std::vector<GenerationResult> results) : results_(std::move(results)) {}
  std::optional<GenerationResult> next() override {
    if (index_ >= results_.size()) return std::nullopt;
    // Each result is moved out and the index only grows, so a record can be read once and the
    // stream cannot be rewound.
    return std::move(results_[index_++]);
  }

 private:
  std::vector<GenerationResult> results_;
  std::size_t index_ = 0;
};

// Serves both the Qwen3 and Chatterbox families, with family_ deciding the operations, parameter
// names and token counts. Each call checks its arguments, applies the call knobs, chooses a voice,
// synthesises, resamples and wraps the samples in records. Apart from the call counter, the calls
// change no member of the model.
class EspeakSpeechModel final : public SpeechModel {
 public:
  EspeakSpeechModel(std::string family, std::shared_ptr<LoadedModel> loaded, SpeechConfig config)
      : family_(std::move(family)), loaded_(std::move(loaded)), config_(std::move(config)) {}

  std::string family() const override { return family_; }
  std::optional<int> sample_rate() const override { return config_.sample_rate; }

  // Chatterbox has generate alone. Qwen3 has every operation, except that the no_batch knob takes
  // away batch_generate.
  bool has_operation(SpeechOperation operation) const override {
    if (!is_qwen3()) return operation == SpeechOperation::generate;
    return operation != SpeechOperation::batch_generate || !config_.no_batch;
  }

  // An absent result has two meanings: the operation does not exist, or the knob was null and the
  // model declares nothing. Callers that need to tell them apart must ask has_operation too.
  std::optional<std::vector<std::string>> declared_parameters(
      SpeechOperation operation) const override {
    if (!has_operation(operation)) return std::nullopt;
    if (config_.declared_parameters_set) return config_.declared_parameters;
    const auto& names = parameters(operation);
    return std::vector<std::string>(names.begin(), names.end());
  }

  // Estimates one token for every four code points, rounded up: "héllo" is 6 bytes but 5 code
  // points, giving (5 + 3) / 4 = 2, and empty text gives 0. Chatterbox reports no count.
  std::optional<std::int64_t> count_text_tokens(std::string_view text) const override {
    if (!is_qwen3()) return std::nullopt;
    const auto points = std::count_if(text.begin(), text.end(), [](char c) {
      // UTF-8 continuation bytes have the top bits 10, so counting the other bytes counts one for
      // each code point.
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return (points + 3) / 4;
  }

  ResultStream generate(SpeechOperation operation, const SpeechOptions& options) override {
    // batch_generate is refused here even when the model has it, since its options and results
    // have another shape and go through the method below.
    if (operation == SpeechOperation::batch_generate || !has_operation(operation)) {
      throw GenerationError("the model has no such operation");
    }
    // The arguments are checked before begin_call, so a refused call does not advance the counter
    // that is passed on with fail_first_calls.
    check_sampling(operation, options.sampling, options.max_tokens.has_value());
    begin_call({options.text}, options.stop);
    std::optional<std::string> named = options.voice;
    // An explicit voice wins over the clone prompt; the prompt otherwise goes to choose_voice as
    // its JSON text, in the place of a voice name.
    if (!named && options.voice_clone_prompt) named = options.voice_clone_prompt->dump();
    Voice voice = choose_voice(named, options.instruct, options.lang_code);
    // Reference audio replaces the voice chosen above, whether it was named or described, but
    // keeps the language that choice settled on.
    if (options.ref_audio && !options.ref_audio->empty()) {
      voice = voice_from_reference(*options.ref_audio, voice.language);
    }
    std::vector<float> audio =
        to_rate(synthesise(options.text, voice, detail::kNormalWordsPerMinute, options.stop),
                config_.sample_rate);
    // The cap comes after resampling because tokens are counted in samples at the snapshot's rate.
    if (options.max_tokens) cap_tokens(audio, *options.max_tokens);
    return ResultStream::of(options.stream ? stream_records(std::move(audio))
                                           : std::vector{record(std::move(audio))});
  }

  std::vector<GenerationResult> batch_generate(const BatchOptions& options) override {
    if (!has_operation(SpeechOperation::batch_generate)) {
      throw GenerationError("the model has no batch_generate operation");
    }
    // Checked up front because the loop indexes voices and instructs by the position of the text.
    const std::size_t count = options.texts.size();
    if (options.voices.size() != count || options.instructs.size() != count) {
      throw GenerationError("batch_generate: texts, voices and instructs differ in length");
    }
    check_sampling(SpeechOperation::batch_generate, options.sampling, false);
    begin_call(options.texts, options.stop);
    std::vector<GenerationResult> results;
    // Runs from the last text to the first, testing i before lowering it so that the unsigned
    // index never wraps: three texts come back as 2, 1, 0. Callers must match results to texts by
    // sequence_idx and not by position.
    for (std::size_t i = count; i-- > 0;) {  // the batch comes back in its own order
      // A dropped item leaves no placeholder, so the result is one shorter and its sequence_idx is
      // missing.
      if (config_.drop_batch_index && *config_.drop_batch_index == static_cast<int>(i)) continue;
      const Voice voice = choose_voice(options.voices[i], options.instructs[i], options.lang_code);
      GenerationResult result = record(
          to_rate(synthesise(options.texts[i], voice, detail::kNormalWordsPerMinute, options.stop),
                  config_.sample_rate));
      result.sequence_idx = static_cast<int>(i);
      results.push_back(std::move(result));
    }
    return results;
  }

  // Read from the stored configuration when the hook asks, so the load itself succeeds and the
  // failure belongs to the post-load step.
  bool fails_post_load_hook() const {
    return bool_member(loaded_->config(), "fail_post_load_hook");
  }

 private:
  bool is_qwen3() const { return family_ == "qwen3_tts"; }

  const std::set<std::string>& parameters(SpeechOperation operation) const {
    return is_qwen3() ? qwen3_parameters(operation) : chatterbox_parameters();
  }

  // Imitates how Python refuses keyword arguments: first a name given twice, then a name the
  // operation does not take.
  void check_sampling(SpeechOperation operation, const SamplingOptions& sampling,
                      bool max_tokens_given) const {
    const auto declared = declared_parameters(operation);
    std::set<std::string> seen;
    // Entering the separate max_tokens option first makes a second max_tokens among the sampling
    // values count as a duplicate.
    if (max_tokens_given) seen.insert("max_tokens");
    for (const auto& [name, value] : sampling) {
      if (!seen.insert(name).second) {
        throw GenerationError("got multiple values for keyword argument '" + name + "'");
      }
      // When the knob is null there is no declared list, and the names are checked against the
      // built-in set instead.
      const bool known =
          declared ? std::find(declared->begin(), declared->end(), name) != declared->end()
                   : parameters(operation).count(name) > 0;
      if (!known) throw GenerationError("got an unexpected keyword argument '" + name + "'");
    }
  }

  void begin_call(const std::vector<std::string>& texts, const StopCheck& stop) {
    // The braces fill the knobs by position, so their order matters. fetch_add returns the count
    // before this call, so the first call passes 0 and concurrent calls get different numbers.
    detail::apply_call_knobs({config_.fail_first_calls, config_.out_of_memory, config_.fail_marker,
                              config_.generate_delay_ms, config_.generate_hold_file},
                             calls_.fetch_add(1), texts, stop);
  }

  // Rounds up, so a partly filled token counts: at a rate of 24000, 24000 samples are 12 tokens
  // and 24001 are 13.
  std::int64_t tokens_of(std::size_t samples) const {
    return static_cast<std::int64_t>(
        std::ceil(samples * kAudioTokensPerSecond / config_.sample_rate));
  }

  void cap_tokens(std::vector<float>& audio, int max_tokens) const {
    // A negative limit means no cap, while 0 is a real limit and empties the audio.
    if (max_tokens < 0 || tokens_of(audio.size()) <= max_tokens) return;
    // Ten tokens at a rate of 24000 keep 10 * 24000 / 12 = 20000 samples. The cast rounds down, so
    // the kept audio never counts as more tokens than allowed.
    audio.resize(
        static_cast<std::size_t>(max_tokens * config_.sample_rate / kAudioTokensPerSecond));
  }

  GenerationResult record(std::vector<float> audio) const {
    GenerationResult result;
    // The count has to be taken before the audio is moved into the result; Chatterbox records
    // leave token_count untouched.
    if (is_qwen3()) result.token_count = tokens_of(audio.size());
    result.audio = std::move(audio);
    result.sample_rate = config_.sample_rate;
    return result;
  }

  // Half-second records, then the knob's silent tail and one audible record after it.
  std::vector<GenerationResult> stream_records(std::vector<float> audio) const {
    // At a rate of 24000 the step is 12000 samples, so 30000 samples become records of 12000,
    // 12000 and 6000; the last is not padded.
    const auto step = static_cast<std::size_t>(config_.sample_rate * kStreamRecordSeconds);
    std::vector<GenerationResult> records;
    for (std::size_t at = 0; at < audio.size(); at += step) {
      const auto end =
          audio.begin() + static_cast<std::ptrdiff_t>(std::min(audio.size(), at + step));
      records.push_back(
          record(std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at), end)));
    }
    if (config_.silent_tail_chunks > 0 && !records.empty()) {
      // This must be a copy, because the push_back calls below can reallocate the records and
      // would leave a reference dangling.
      const std::vector<float> first = records.front().audio;
      for (int i = 0; i < config_.silent_tail_chunks; ++i) {
        records.push_back(record(std::vector<float>(step, 0.0f)));
      }
      records.push_back(record(first));
    }
    return records;
  }

  std::string family_;
  std::shared_ptr<LoadedModel> loaded_;
  SpeechConfig config_;
  // Atomic because generate and batch_generate may overlap on one model; both draw from this
  // single count.
  std::atomic<int> calls_{0};
};

// ---- the Chatterbox class's post-load step ---------------------------------------------------

std::shared_ptr<SpeechModel> stock_post_load_hook(std::shared_ptr<SpeechModel> model,
                                                  const fs::path& folder) {
  // The cast gives null for any other SpeechModel, such as one a caller passes in, and that model
  // is returned unchanged.
  const auto* espeak_model = dynamic_cast<const EspeakSpeechModel*>(model.get());
  if (espeak_model != nullptr && espeak_model->fails_post_load_hook()) {
    throw LoadError("post-load step failed: the speech tokenizer of " + folder.string() +
                    " is not downloaded");
  }
  return model;
}

// Holds the process-wide hook, which starts as the stock one; the mutex guards replacing and
// copying it, not running it.
struct HookSlot {
  std::mutex mutex;
  chatterbox::PostLoadHook hook = stock_post_load_hook;
};

HookSlot& hook_slot() {
  static HookSlot slot;
  return slot;
}

std::shared_ptr<SpeechModel> load_espeak_model(const std::string& family, const fs::path& folder) {
  json config = read_snapshot_config(folder);
  // Only a family given as a string is compared; a snapshot that names none is accepted for
  // whichever family was asked for.
  if (const auto it = config.find("family");
      it != config.end() && it->is_string() && it->get<std::string>() != family) {
    throw LoadError("model snapshot is a " + it->get<std::string>() + " model, not " + family);
  }
  // The settings must be read before config is moved into the LoadedModel below, after which the
  // local object no longer holds them.
  SpeechConfig speech = read_speech_config(config);
  if (bool_member(config, "metal_unavailable")) {
    throw LoadError("[metal::Device] No Metal device available");
  }
  const std::int64_t bytes = weight_size(weight_file(folder, config));
  // The delay comes after all the checks, so a bad snapshot fails at once and only a good one
  // loads slowly.
  if (const auto it = config.find("load_delay_ms"); it != config.end() && it->is_number()) {
    wait_ms(it->get<double>());
  }
  auto loaded = std::make_shared<LoadedModel>(folder, std::move(config), bytes);
  return std::make_shared<EspeakSpeechModel>(family, std::move(loaded), std::move(speech));
}

}  // namespace

namespace detail {
json read_model_config(const fs::path& folder) { return read_snapshot_config(folder); }
fs::path model_weight_file(const fs::path& folder, const json& config) {
  return weight_file(folder, config);
}
}  // namespace detail

std::optional<GenerationResult> ResultStream::next() {
  // Covers both a stream that never had a source and one already read to its end, so asking again
  // keeps giving nothing.
  if (!source_) return std::nullopt;
  std::optional<GenerationResult> result = source_->next();
  // Dropping the source at the end frees what it holds without waiting for the stream to be
  // destroyed.
  if (!result) source_.reset();
  return result;
}

ResultStream ResultStream::of(std::vector<GenerationResult> results) {
  return ResultStream(std::make_unique<VectorSource>(std::move(results)));
}

SpeechLoader speech_loader(std::string_view family) {
  if (family == "qwen3_tts") {
    return [](const fs::path& folder) { return load_espeak_model("qwen3_tts", folder); };
  }
  if (family == "chatterbox") {
    return [](const fs::path& folder) {
      auto model = load_espeak_model("chatterbox", folder);
      // The hook is looked up at each load and not when the loader is made, so a loader obtained
      // earlier still uses a hook set later. Whatever the hook returns is the model the caller
      // gets.
      return chatterbox::post_load_hook()(std::move(model), folder);
    };
  }
  // An unknown family gives an empty function and no exception; load_speech_model turns that into
  // a LoadError.
  return {};
}

std::shared_ptr<SpeechModel> load_speech_model(std::string_view family, const fs::path& folder) {
  const SpeechLoader loader = speech_loader(family);
  if (!loader) throw LoadError("the runtime has no speech family " + std::string(family));
  return loader(folder);
}

namespace chatterbox {

// Returns a copy and releases the lock before the caller runs it, so a slow hook, or one that sets
// a new hook itself, does not hold the mutex.
PostLoadHook post_load_hook() {
  std::lock_guard guard(hook_slot().mutex);
  return hook_slot().hook;
}

void set_post_load_hook(PostLoadHook hook) {
  std::lock_guard guard(hook_slot().mutex);
  // An empty function restores the stock hook, so the slot always holds something callable.
  hook_slot().hook = hook ? std::move(hook) : PostLoadHook(stock_post_load_hook);
}

}  // namespace chatterbox
}  // namespace ondara::model_runtime
