/*
 * Turns a speech request into one WAV file with a Kokoro model. A request enters through the
 * keeper's resident call, takes the generation lock, has its voice checked, gets the model from
 * the slot or loads it, and then runs with dependency checks and at most one retry. The loaded
 * model is shared state behind its own small mutex, and a process-wide flag lets the runtime patch
 * run once. The model is loaded before the patch because the patch can replace the pipeline's
 * voice downloads only once the pipeline is loaded. Missing components travel as an internal
 * exception and leave as an engine error.
 */
#include "ondara_sidecar/adapters/kokoro_engine.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/_encoding.hpp"
#include "ondara_sidecar/adapters/_kokoro_phonemes.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/kanji_lexicon.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/support/elapsed_time.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {
namespace fs = std::filesystem;
namespace {

// Keys must be lower-case because the lookup compares them with lower-cased input. The codes on
// the right also serve as the full language list when a dependency check names no language. The
// array size must equal the number of entries: a larger one would leave null aliases that the
// string comparison cannot take.
constexpr std::array<std::pair<const char*, const char*>, 21> KOKORO_LANGUAGE_ALIASES = {{
    {"en", "a"},         {"en-us", "a"}, {"english", "a"},  {"en-gb", "b"},  {"es", "e"},
    {"spanish", "e"},    {"fr-fr", "f"}, {"fr", "f"},       {"french", "f"}, {"hi", "h"},
    {"hindi", "h"},      {"it", "i"},    {"italian", "i"},  {"pt-br", "p"},  {"pt", "p"},
    {"portuguese", "p"}, {"ja", "j"},    {"japanese", "j"}, {"zh", "z"},     {"chinese", "z"},
    {"mandarin", "z"},
}};

// The two dependency groups of the application runtime that carry Kokoro's components.
constexpr std::array<const char*, 2> KOKORO_REQUIRED_DEPENDENCY_GROUPS = {"bundled-mlx-audio",
                                                                          "bundled-tts-text"};

std::string dependency_groups_text() {
  return std::string(KOKORO_REQUIRED_DEPENDENCY_GROUPS[0]) + " and " +
         KOKORO_REQUIRED_DEPENDENCY_GROUPS[1] + " dependency groups";
}

std::string restore_suggestion() {
  return "Restore the " + dependency_groups_text() + ", then restart Ondara.";
}

// The voices every Kokoro model offers; never changed.
const std::set<std::string> KOKORO_FALLBACK_SUPPORTED_VOICES = {"default", "af_heart"};

// The first code marks packages that every language needs, the second those of a single language.
constexpr char kRuntimeMissing[] = "kokoro_runtime_dependency_missing";
constexpr char kLanguageMissing[] = "kokoro_language_dependency_missing";

// Both packages are probed even when the first is missing, so the list can hold two issues. The
// generation gate throws only the front one, so the order here decides which a user sees first.
std::vector<KokoroDependencyIssue> _kokoro_common_dependency_issues() {
  std::vector<KokoroDependencyIssue> issues;
  for (const char* module : {"espeakng_loader", "phonemizer"}) {
    if (detail::_python_module_is_installed(module)) continue;
    issues.push_back(
        {kRuntimeMissing,
         std::string("Kokoro generation requires the Python package '") + module + "'.",
         restore_suggestion(), module, "runtime"});
  }
  return issues;
}

std::vector<KokoroDependencyIssue> _kokoro_english_dependency_issues() {
  std::vector<KokoroDependencyIssue> issues;
  if (!detail::_python_module_is_installed("spacy")) {
    issues.push_back({kLanguageMissing, "Kokoro English generation requires spaCy.",
                      restore_suggestion(), "spacy", "language:en"});
    // With spaCy missing, the list ends here. A missing en_core_web_sm or num2words is reported
    // only once spaCy itself is found.
    return issues;
  }
  if (!detail::_spacy_model_is_installed("en_core_web_sm")) {
    issues.push_back(
        {kLanguageMissing, "Kokoro English generation requires the en_core_web_sm spaCy model.",
         "Install the en_core_web_sm spaCy model in the sidecar environment, then restart Ondara.",
         "en_core_web_sm", "language:en"});
  }
  if (!detail::_python_module_is_installed("num2words")) {
    issues.push_back({kLanguageMissing,
                      "Kokoro English generation requires the Python package 'num2words'.",
                      restore_suggestion(), "num2words", "language:en"});
  }
  return issues;
}

// Each pair holds the package name shown to the user and the module name that is probed. They
// differ where a hyphen cannot appear in an import: "ordered-set" is looked up as "ordered_set".
std::vector<KokoroDependencyIssue> _kokoro_chinese_dependency_issues() {
  constexpr std::array<std::pair<const char*, const char*>, 5> kPackages = {{
      {"cn2an", "cn2an"},
      {"jieba", "jieba"},
      {"ordered-set", "ordered_set"},
      {"pypinyin", "pypinyin"},
      {"pypinyin-dict", "pypinyin_dict"},
  }};
  std::vector<KokoroDependencyIssue> issues;
  for (const auto& [package, module] : kPackages) {
    if (detail::_python_module_is_installed(module)) continue;
    issues.push_back(
        {kLanguageMissing,
         std::string("Kokoro Chinese generation requires the Python package '") + package + "'.",
         restore_suggestion(), package, "language:zh"});
  }
  return issues;
}

}  // namespace

std::string KokoroConfig::to_text() const {
  return record_text("KokoroConfig", {{"model", quoted_text(model)},
                                      {"voice", quoted_text(voice)},
                                      {"lang_code", quoted_text(lang_code)}});
}

namespace {

using support::elapsed_ms;

OndaraError generation_failed(std::exception_ptr cause) {
  return speech_engine_error(
      "generation_failed", "Kokoro speech generation failed.", "server_error", 500, true,
      "Shorten the input text, try another voice, or inspect sidecar logs.", std::move(cause));
}

}  // namespace

MLXAudioKokoroTTSAdapter::MLXAudioKokoroTTSAdapter(KokoroConfig config, KokoroLoaderBinding loader)
    : TTSAdapter(kId), config_(std::move(config)), loader_(std::move(loader)) {
  // Only an empty binding gets the default. A binding that is set but returns an empty loader is
  // kept, and load_model_now() reports that case as an error.
  if (!loader_) loader_ = [] { return KokoroLoader(model_runtime::load_kokoro_model); };
}

void MLXAudioKokoroTTSAdapter::_emit_runtime_log(std::string_view event,
                                                 std::initializer_list<LogField> fields) const {
  write_event_line(event_line("kokoro", event, fields));
}

// Takes slot_mutex_ rather than lock_, so the slot can be read while a long generation is running.
// The returned pointer does not own the model and may dangle after clear_slot().
const void* MLXAudioKokoroTTSAdapter::slot_model(const model_keeper::Key& key) const {
  if (key.name != model_keeper::kModelSlot) return nullptr;
  const std::lock_guard guard(slot_mutex_);
  return model_.get();
}

// Drops only the adapter's own reference. A generation already holding its copy of the shared
// pointer keeps the model alive until it ends. The result is true only if a model was dropped, so
// a second call in a row returns false.
bool MLXAudioKokoroTTSAdapter::clear_slot(const model_keeper::Key& key) {
  if (key.name != model_keeper::kModelSlot) return false;
  const std::lock_guard guard(slot_mutex_);
  if (!model_) return false;
  model_.reset();
  return true;
}

// "default" must be tested first: the fallback voice set contains that word too, and would
// otherwise let it through to the model as a voice name. The configured voice is accepted without
// looking at the disk, and only other names cause the voices folder to be listed.
std::string MLXAudioKokoroTTSAdapter::_resolve_voice(const std::string& voice) const {
  if (voice == "default") return config_.voice;
  if (voice == config_.voice) return voice;
  if (kokoro_supported_voices(config_.model).count(voice) > 0) return voice;
  throw speech_engine_error(
      "unsupported_voice", "Kokoro voice '" + voice + "' is not supported.",
      "invalid_request_error", 400, false,
      "Use voice='af_heart' or voice='default' for the Phase 1 Kokoro adapter.");
}

TTSResult MLXAudioKokoroTTSAdapter::generate(const TTSRequest& request) {
  // Built once and shared by all adapters of this class, since the instance is passed on each
  // call.
  static const auto call = model_keeper::resident_call(&MLXAudioKokoroTTSAdapter::generate_now);
  return call(*this, request);
}

TTSResult MLXAudioKokoroTTSAdapter::generate_now(const TTSRequest& request) {
  const std::lock_guard guard(lock_);
  // Resolved before the model is loaded, so an unsupported voice fails without paying for a load.
  const std::string voice = _resolve_voice(request.voice);
  // This local shared pointer keeps the model alive for the whole call even if the slot is cleared
  // meanwhile.
  const Model model = _load_model();
  // Started after the load, so the duration logged below covers generation and encoding only;
  // loading logs its own.
  const auto started = std::chrono::steady_clock::now();
  const std::string language =
      request.language && !request.language->empty() ? *request.language : config_.lang_code;
  // An empty request language counts as none and falls back to the configured one. For example,
  // "JA" is lower-cased to "ja" and becomes "j", the form that run_guarded() compares against.
  const std::string lang_code = detail::_normalize_kokoro_language_code(language);
  model_runtime::KokoroOptions options;
  options.text = request.text;
  options.voice = voice;
  options.speed = request.speed;
  options.lang_code = lang_code;
  std::vector<model_runtime::GenerationResult> results = run_guarded(*model, options, lang_code);
  // An empty result is an error rather than a WAV file without sound.
  if (results.empty()) {
    throw speech_engine_error("generation_failed", "Kokoro did not return any audio.",
                              "server_error", 500, true,
                              "Retry with shorter input text or switch back to the default model.");
  }
  // No model rate is passed, so the rate is the first chunk's, or 24000 if that chunk has none. It
  // is used for the whole file.
  const int sample_rate = detail::_sample_rate_for_results(results, std::nullopt);
  std::string audio = encode_wav(results, sample_rate);
  _emit_runtime_log("generate.completed",
                    {{"model_ref", config_.model},
                     {"voice", voice},
                     {"input_chars", field_reader::code_point_count(request.text)},
                     {"duration_ms", elapsed_ms(started)},
                     {"result_chunks", results.size()}});
  return TTSResult(std::move(audio), "audio/wav", "wav");
}

// The first attempt covers the dependency gate, the pronunciation data, the patch and the
// generation; the second repeats the generation alone. Dependency failures, engine errors and
// memory exhaustion leave at once, and only other failures reach the second attempt.
std::vector<model_runtime::GenerationResult> MLXAudioKokoroTTSAdapter::run_guarded(
    model_runtime::KokoroModel& model, const model_runtime::KokoroOptions& options,
    const std::string& lang_code) {
  try {
    detail::_ensure_kokoro_language_dependencies(lang_code);
    // Japanese and Chinese skip the espeak data. Every other code needs it, including one the
    // alias table does not know.
    if (lang_code != "j" && lang_code != "z") {
      try {
        configure_espeak_data();
      } catch (const std::runtime_error&) {  // import, file-system and runtime failures
        // Thrown from the inner handler, this still lies within the outer try, so the first outer
        // handler turns it into an engine error. Nesting keeps the original failure attached.
        std::throw_with_nested(KokoroRuntimeDependencyError(
            "kokoro_language_dependency_missing",
            "Kokoro pronunciation resources could not be prepared.",
            "Reinstall Ondara or move the App to Applications, then retry."));
      }
    }
    // Must precede generate(): once patched, a missing spaCy model or voice file raises a
    // dependency error instead of starting a download. Only the first call in the process gets a
    // status worth logging.
    const std::string status = detail::_patch_kokoro_runtime_fast_fail();
    if (status != "already_patched") {
      _emit_runtime_log("runtime_fast_fail_patch",
                        {{"model_ref", config_.model}, {"status", status}});
    }
    return model.generate(options);
  } catch (const KokoroRuntimeDependencyError& error) {
    // This handler has to stand before the catch-all, otherwise a missing component would be
    // treated as an ordinary failure and retried.
    throw detail::_kokoro_dependency_error(error, std::current_exception());
  } catch (const OndaraError&) {
    throw;
  } catch (...) {
    // Anything except memory exhaustion falls out of this handler and on to the second attempt.
    // That first failure is then dropped, and if the retry fails too, the retry's exception
    // becomes the cause.
    const std::exception_ptr first = std::current_exception();
    if (is_memory_exhaustion(first)) {
      throw speech_engine_error(
          "insufficient_memory", "Not enough memory to generate Kokoro speech.", "dependency_error",
          503, false,
          "Use a smaller Kokoro model, switch back to the default model, or close "
          "other memory-intensive applications.",
          first);
    }
  }
  try {
    return model.generate(options);
  } catch (const KokoroRuntimeDependencyError& error) {
    throw detail::_kokoro_dependency_error(error, std::current_exception());
  } catch (...) {
    throw generation_failed(std::current_exception());
  }
}

MLXAudioKokoroTTSAdapter::Model MLXAudioKokoroTTSAdapter::_load_model() {
  static const auto call = model_keeper::resident_loader(&MLXAudioKokoroTTSAdapter::load_model_now);
  return call(*this);
}

// Looks in the slot first, then loads with the slot mutex released, and takes it again to store
// the result. Two generations do not load side by side, because generate_now() holds lock_ around
// this call.
MLXAudioKokoroTTSAdapter::Model MLXAudioKokoroTTSAdapter::load_model_now() {
  {
    // The enclosing block frees the mutex before the slow load, so slot_model() and clear_slot()
    // do not wait for it.
    const std::lock_guard guard(slot_mutex_);
    if (model_) {
      _emit_runtime_log("model.cache_hit", {{"model_ref", config_.model}});
      return model_;
    }
  }
  const KokoroLoader loader = loader_();
  if (!loader) {
    // Nothing has been thrown at this point, so an ImportError is made by hand to give the engine
    // error a cause like the other load failures.
    throw speech_engine_error(
        "mlx_audio_not_installed", "mlx-audio is not installed for the Kokoro adapter.",
        "dependency_error", 503, false, "Bundle the " + dependency_groups_text() + ", then retry.",
        std::make_exception_ptr(
            model_runtime::ImportError("the model runtime has no Kokoro family")));
  }
  const model_places::ModelSource source =
      model_places::resolve_compatible_cached_model_path(config_.model);
  _emit_runtime_log(
      "model.load_started",
      {{"model_ref", config_.model}, {"source", source.label}, {"resolved_path", source.path}});
  const auto started = std::chrono::steady_clock::now();
  Model model;
  try {
    model = model_places::runtime_model_load_environment([&] { return loader(source.path); });
    // Thrown inside the try so that a null model is reported by the handlers below, like any
    // failed load.
    if (!model) throw model_runtime::LoadError("the runtime returned no model");
  } catch (const model_runtime::FileNotFoundError&) {
    throw speech_engine_error(
        "model_unavailable", "Kokoro model '" + config_.model + "' is not available.",
        "dependency_error", 503, false,
        "Download the model, fix ONDARA_KOKORO_MODEL, or use default.", std::current_exception());
  } catch (const model_runtime::ImportError&) {
    throw speech_engine_error(
        "runtime_dependency_missing",
        "Kokoro runtime dependencies are incomplete and the model could not be loaded.",
        "dependency_error", 503, false, restore_suggestion(), std::current_exception());
  } catch (...) {
    throw speech_engine_error(
        "model_download_failed", "Kokoro model '" + config_.model + "' could not be loaded.",
        "dependency_error", 503, true,
        "Check network access, Hugging Face cache, or provide a local model path "
        "with ONDARA_KOKORO_MODEL.",
        std::current_exception());
  }
  // The loader was given a resolved path, so a model that carries a repository id gets the
  // configured reference in its place. A model without one is left as it is.
  if (model->repo_id()) model->set_repo_id(config_.model);
  {
    const std::lock_guard guard(slot_mutex_);
    // Stored only after a complete load. A failed load leaves the slot empty, and the next request
    // tries again.
    model_ = model;
  }
  _emit_runtime_log("model.load_completed",
                    {{"model_ref", config_.model}, {"duration_ms", elapsed_ms(started)}});
  return model;
}

// Throws only the first issue. If both phonemizer and jieba are missing for "z", phonemizer is
// named first because common packages lead the list, and jieba appears once phonemizer is
// installed.
void detail::_ensure_kokoro_language_dependencies(const std::string& lang_code) {
  const std::vector<KokoroDependencyIssue> issues =
      collect_kokoro_runtime_dependency_issues(std::vector<std::string>{lang_code});
  if (!issues.empty()) {
    throw KokoroRuntimeDependencyError(issues.front().code, issues.front().message,
                                       issues.front().suggestion);
  }
  // Called for its effect, so the returned folder is ignored. Its expected failures are already
  // engine errors, which run_guarded() passes on unchanged.
  if (detail::_normalize_kokoro_language_code(lang_code) == "j") prepare_kanji_lexicon();
}

const std::set<std::string>& KOKORO_SUPPORTED_VOICES = KOKORO_FALLBACK_SUPPORTED_VOICES;

// The error code makes a missing folder mean "fallback voices only" instead of an exception. A
// file "af_sky.safetensors" adds "af_sky", while a file for "af_heart" changes nothing because the
// set already holds it.
std::set<std::string> kokoro_supported_voices(const std::string& model_ref_or_path) {
  std::set<std::string> voices = KOKORO_FALLBACK_SUPPORTED_VOICES;
  const fs::path folder =
      fs::path(model_places::resolve_runtime_model_source(model_ref_or_path).path) / "voices";
  std::error_code missing;
  if (!fs::is_directory(folder, missing)) return voices;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".safetensors") {
      voices.insert(entry.path().stem().string());
    }
  }
  return voices;
}

// Applying this twice gives the same result, since no one-letter code is itself an alias: "EN-GB"
// becomes "b", and "b" stays "b". Callers rely on that, because a code is normalized again at each
// stage of the dependency gate.
std::string detail::_normalize_kokoro_language_code(const std::string& lang_code) {
  const std::string key = unicode_text::lower(lang_code);
  for (const auto& [alias, code] : KOKORO_LANGUAGE_ALIASES) {
    if (key == alias) return code;
  }
  return key;
}

nlohmann::ordered_json KokoroDependencyIssue::to_json() const {
  return {{"code", code},
          {"message", message},
          {"suggestion", suggestion},
          {"requirement", requirement},
          {"scope", scope}};
}

std::vector<KokoroDependencyIssue> collect_kokoro_runtime_dependency_issues(
    const std::optional<std::vector<std::string>>& languages) {
  std::set<std::string> codes;
  if (languages) {
    // The set merges aliases, so "en" and "en-us" both become "a" and English is checked once.
    for (const std::string& language : *languages) {
      codes.insert(detail::_normalize_kokoro_language_code(language));
    }
  }
  // Covers both no list and an empty list.
  if (codes.empty()) {
    for (const auto& alias : KOKORO_LANGUAGE_ALIASES) codes.insert(alias.second);
  }
  std::vector<KokoroDependencyIssue> issues = _kokoro_common_dependency_issues();
  // Codes "a" and "b" share the English components. A code with no branch here, such as "j" or
  // "f", yields only the common issues; the Japanese dictionary is handled by the generation gate
  // instead.
  if (codes.count("a") > 0 || codes.count("b") > 0) {
    for (auto& issue : _kokoro_english_dependency_issues()) issues.push_back(std::move(issue));
  }
  if (codes.count("z") > 0) {
    for (auto& issue : _kokoro_chinese_dependency_issues()) issues.push_back(std::move(issue));
  }
  return issues;
}

// The base class is initialized first and copies the message, so moving the same parameter into
// the member afterwards is in order.
KokoroRuntimeDependencyError::KokoroRuntimeDependencyError(std::string code, std::string message,
                                                           std::string suggestion)
    : std::runtime_error(message),
      code_(std::move(code)),
      message_(std::move(message)),
      suggestion_(std::move(suggestion)) {}

void detail::_blocked_spacy_download(const std::string& name) {
  throw KokoroRuntimeDependencyError(
      kLanguageMissing, "Kokoro tried to install the spaCy model '" + name + "' during generation.",
      "Install the required spaCy model in the sidecar environment before starting a Kokoro "
      "generation job.");
}

OndaraError detail::_kokoro_dependency_error(const KokoroRuntimeDependencyError& error,
                                             std::exception_ptr cause) {
  return OndaraError({
      .code = error.code(),
      .message = error.message(),
      .type = "dependency_error",
      .status_code = 503,
      .retryable = false,
      .suggestion = error.suggestion(),
      .fallback_capability = "tts.speech",
      .cause = std::move(cause),
  });
}

std::string cache_only_snapshot_download(const hub_client::HubOperation& real,
                                         const hub_client::HubCall& call) {
  std::optional<std::string> repo_id = call.repo_id;
  // The repository can arrive as a named field or as the first positional argument; the named one
  // wins.
  if (!repo_id && !call.args.empty()) repo_id = call.args.front();
  if (repo_id) {
    // A cached copy ends the call here, without asking the hub operation at all.
    if (const auto cached = registry::resolve_cached_model_path(*repo_id)) return cached->string();
  }
  try {
    // Works on a copy, so the caller's request does not gain the local-only flag.
    hub_client::HubCall local = call;
    local.local_files_only = true;
    const hub_client::HubAnswer answer = real(local);
    // An empty answer counts as a failure too. Thrown inside the try, it ends up nested in the
    // dependency error below.
    if (!answer)
      throw std::runtime_error("Model runtime download helpers must return a cached file path");
    return *answer;
  } catch (...) {
    std::throw_with_nested(KokoroRuntimeDependencyError(
        "kokoro_voice_dependency_missing",
        "Kokoro voice assets for '" + repo_id.value_or("None") + "' are not available locally.",
        "Use Model Library to download the Kokoro model again, or pre-cache the requested Kokoro "
        "voice files, then retry."));
  }
}

namespace {

// Set by the first patch of the process, before anything is patched; never reset.
std::atomic_flag KOKORO_RUNTIME_PATCHED = ATOMIC_FLAG_INIT;

}  // namespace

std::string detail::_patch_kokoro_runtime_fast_fail() {
  // Setting and testing the flag is one atomic step, so of several threads arriving together
  // exactly one goes on to patch.
  if (KOKORO_RUNTIME_PATCHED.test_and_set()) return "already_patched";
  if (detail::_python_module_is_installed("spacy")) {
    model_runtime::spacy_cli::set_download(
        [](const std::string& name) { detail::_blocked_spacy_download(name); });
  }
  // The hub client is linked into the engine, so it is never missing here.
  const hub_client::HubOperation real = hub_client::hub_client().snapshot_download();
  // By now the spaCy block is already in place if spaCy is installed; only the pipeline's
  // downloads stay unpatched.
  if (!model_runtime::kokoro_pipeline::loaded()) return "pipeline_module_missing";
  // The callback owns its copy of the hub operation, which it needs because it outlives this
  // function. It wraps the plain repository name in a call record for the cache-only lookup.
  model_runtime::kokoro_pipeline::set_snapshot_download([real](const std::string& repo_id) {
    hub_client::HubCall call;
    call.repo_id = repo_id;
    return std::filesystem::path(cache_only_snapshot_download(real, call));
  });
  return "patched";
}

// A rate of 0 counts as missing. With a first result of 22050 the answer is 22050; with 0 or none
// and no model rate it is 24000. A fractional model rate is cut to a whole number, and later
// results are not looked at.
int detail::_sample_rate_for_results(const std::vector<model_runtime::GenerationResult>& results,
                                     std::optional<double> model_sample_rate) {
  if (!results.empty() && results.front().sample_rate.value_or(0) != 0) {
    return *results.front().sample_rate;
  }
  if (model_sample_rate) return static_cast<int>(*model_sample_rate);
  return 24000;
}

}  // namespace ondara::sidecar::adapters
