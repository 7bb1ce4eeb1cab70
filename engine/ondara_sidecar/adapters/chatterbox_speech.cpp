/*
 * Turns a speech request into audio with a Chatterbox model held in memory: generate_now checks
 * the request, gets the model from _load_model, collects the runtime's results, settles one sample
 * rate, changes the speed if asked and builds the answer. Both generate and _load_model go through
 * model_keeper wrappers around the `_now` methods that do the work. Loaded models sit in a map
 * keyed by model reference, which load_model_now fills under a lock. Before a model is loaded, the
 * process-wide hub downloads are replaced by cache-only ones, so the load works from files already
 * on disk. Failures of loading and generation leave as OndaraError with a code, a status and a
 * retry flag.
 */
#include "ondara_sidecar/adapters/chatterbox_speech.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include "model_runtime/speech_families.hpp"
#include "ondara_sidecar/adapters/_adapter_faults.hpp"
#include "ondara_sidecar/adapters/_encoding.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/models/hub_client.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/support/elapsed_time.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
namespace runtime = model_runtime;

constexpr char kChatterboxSpeechCapability[] = "tts.speech";
constexpr char kFamily[] = "chatterbox";
// Thrown when a hub operation answers with nothing, since the callers below need a path.
constexpr char kNotAPath[] = "Model runtime download helpers must return a cached file path";

// Set by the first patch of the process, never reset.
std::atomic<bool> S3TOKENIZER_PATCHED = false;

std::shared_ptr<spdlog::logger> adapters_logger() { return log::get("ondara.sidecar.adapters"); }

using support::elapsed_ms;
using support::non_empty;

// The error_code overload turns a missing or unreadable path into false instead of an exception.
// cache_only_hub calls this while handling another error, and a throw here would replace that
// error.
bool is_plain_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

fs::path hf_cache_dir() { return registry::hf_cache_dir(); }
using model_places::ensure_managed_hf_cache_environment;
using model_places::resolve_runtime_model_source;
using registry::resolve_cached_model_path;

// Puts the cache-only replacements in place of the hub client's own downloads, for good.
void install_cache_only_hub() {
  ensure_managed_hf_cache_environment();
  hub_client::HubClient& hub = hub_client::hub_client();
  // Read once and copied into the callbacks below, so a later change of the cache folder does not
  // reach them.
  const std::string managed_cache_dir = hf_cache_dir().string();
  // The original operations must be taken before the setters below run. Read afterwards, they
  // would be the replacements, and each replacement would end up calling itself.
  hub_client::HubOperation hub_download = hub.hf_hub_download();
  hub_client::HubOperation snapshot_download = hub.snapshot_download();
  hub.set_hf_hub_download([=](const hub_client::HubCall& call) -> hub_client::HubAnswer {
    return detail::cache_only_hub(hub_download, managed_cache_dir, call);
  });
  hub.set_snapshot_download([=](const hub_client::HubCall& call) -> hub_client::HubAnswer {
    return detail::cache_only_snapshot(snapshot_download, managed_cache_dir, call);
  });
  hub.set_cache_only(true);
  // The Kokoro pipeline holds a download binding of its own.
  model_runtime::kokoro_pipeline::set_snapshot_download(
      [=](const std::string& repo_id) -> fs::path {
        // This binding passes a bare repository id, so it is wrapped in a HubCall to share the
        // cache lookup and the cache-only rules of cache_only_snapshot.
        hub_client::HubCall call;
        call.repo_id = repo_id;
        return detail::cache_only_snapshot(snapshot_download, managed_cache_dir, call);
      });
}

}  // namespace

std::optional<std::vector<std::string>> ResidentRuntimeTTSAdapter::model_map_keys() const {
  return models_.keys();
}

// The raw pointer owns nothing: it does not keep the model alive once the map and the running
// calls let go of it. Any slot name other than the models slot gives null.
const void* ResidentRuntimeTTSAdapter::slot_model(const model_keeper::Key& key) const {
  if (key.name != model_keeper::kModelsSlot) return nullptr;
  return cached_model(key.model_key).get();
}

// The name is tested first, so a key for another slot erases nothing and gives false.
bool ResidentRuntimeTTSAdapter::clear_slot(const model_keeper::Key& key) {
  return key.name == model_keeper::kModelsSlot && models_.erase(key.model_key);
}

// The two adapters pass these lists to the base class as the codes that _resolve_language accepts,
// so a language added to a model's declaration is accepted here without a change in this code.
const std::vector<std::string>& CHATTERBOX_TURBO_LANGUAGES =
    languages::model_declared_languages(CHATTERBOX_TURBO_MODEL_ID);
const std::vector<std::string>& CHATTERBOX_MULTILINGUAL_LANGUAGES =
    languages::model_declared_languages(CHATTERBOX_MULTILINGUAL_MODEL_ID);

std::string ChatterboxTurboConfig::to_text() const {
  return record_text("ChatterboxTurboConfig",
                     {{"model", quoted_text(model)}, {"language", quoted_text(language)}});
}

std::string ChatterboxMultilingualConfig::to_text() const {
  return record_text("ChatterboxMultilingualConfig",
                     {{"model", quoted_text(model)}, {"language", quoted_text(language)}});
}

// `loader` may be empty; load_model_now then asks the runtime for its own loader of the family.
MLXChatterboxSpeechAdapter::MLXChatterboxSpeechAdapter(
    std::string model_id, std::string default_model, std::string default_language,
    const std::vector<std::string>& language_codes, ChatterboxLoaderBinding loader)
    : ResidentRuntimeTTSAdapter(std::move(model_id)),
      default_model_(std::move(default_model)),
      default_language_(std::move(default_language)),
      language_codes_(language_codes),
      loader_(std::move(loader)) {}

// Any id other than the Turbo one reads as Multilingual, so a third model built on this class
// would need a case of its own here.
std::string MLXChatterboxSpeechAdapter::_display_name() const {
  return model_id() == CHATTERBOX_TURBO_MODEL_ID ? "Chatterbox Turbo" : "Chatterbox Multilingual";
}

std::string MLXChatterboxSpeechAdapter::_resolve_language(
    const std::optional<std::string>& language) const {
  // The default language goes into the resolver together with the request's tag; the code that
  // comes back must then match an entry of the list exactly, case included.
  std::string code = languages::resolve_chatterbox_language_code(language, default_language_);
  if (std::find(language_codes_.begin(), language_codes_.end(), code) != language_codes_.end()) {
    return code;
  }
  // The message quotes the tag as requested, not the resolved code, so that callers recognise
  // their own input. An absent tag whose default is not in the list reads 'None'.
  throw OndaraError({.code = "unsupported_language",
                     .message = _display_name() + " language '" + language.value_or("None") +
                                "' is not supported.",
                     .type = "invalid_request_error",
                     .status_code = 400,
                     .retryable = false,
                     .suggestion = "Use one of the language tags returned by GET /v1/models.",
                     .fallback_capability = kChatterboxSpeechCapability});
}

// The match is exact: "Default" and "" are refused as well. A cloned voice is asked for through
// the reference audio, with the voice left at "default".
std::string MLXChatterboxSpeechAdapter::_resolve_voice(const std::string& voice) const {
  if (voice == "default") return voice;
  throw OndaraError(
      {.code = "unsupported_voice",
       .message = _display_name() + " voice '" + voice + "' is not supported.",
       .type = "invalid_request_error",
       .status_code = 400,
       .retryable = false,
       .suggestion = "Use voice='default' and optionally provide a compatible reference clip.",
       .fallback_capability = kChatterboxSpeechCapability});
}

void MLXChatterboxSpeechAdapter::_emit_runtime_log(std::string_view event,
                                                   std::initializer_list<LogField> fields) const {
  write_event_line(detail::runtime_log_line(model_id(), event, fields));
}

TTSResult MLXChatterboxSpeechAdapter::generate(const TTSRequest& request) {
  // The wrapper is built on the first call and shared by all adapters of this class, which works
  // because the adapter is passed in with each call. Calling generate_now directly would bypass
  // model_keeper.
  static const auto call = model_keeper::resident_call(&MLXChatterboxSpeechAdapter::generate_now);
  return call(*this, request);
}

MLXChatterboxSpeechAdapter::Model MLXChatterboxSpeechAdapter::_load_model(
    const std::optional<std::string>& model_ref) {
  static const auto call =
      model_keeper::resident_loader(&MLXChatterboxSpeechAdapter::load_model_now);
  return call(*this, model_ref);
}

// The request checks come before _load_model, so a request that is bound to be refused does not
// cost a model load.
TTSResult MLXChatterboxSpeechAdapter::generate_now(const TTSRequest& request) {
  // Instructions made of white space alone count as blank: "  " passes, while "calm" is refused
  // with status 400.
  if (request.instructions && !unicode_text::strip(*request.instructions).empty()) {
    throw OndaraError(
        {.code = "instructions_unsupported",
         .message = _display_name() + " does not support Ondara instructions yet.",
         .type = "invalid_request_error",
         .status_code = 400,
         .retryable = false,
         .suggestion = "Leave instructions blank and use inline tags or plain speech generation.",
         .fallback_capability = kChatterboxSpeechCapability});
  }
  // Called for its exception; the returned name is not needed, as the runtime options carry no
  // voice.
  _resolve_voice(request.voice);
  const std::string lang_code = _resolve_language(request.language);
  const std::string model_ref = non_empty(request.model_ref) ? *request.model_ref : default_model_;
  // This copy of the shared pointer keeps the model alive until the call ends, even if clear_slot
  // drops it from the map meanwhile.
  const Model model = _load_model(model_ref);
  // Started after the load, so duration_ms covers generation and the speed change but not the time
  // spent loading the model.
  const auto start = std::chrono::steady_clock::now();
  std::vector<runtime::GenerationResult> results = run_generation(*model, request, lang_code);
  // Must come before the sample rate is worked out, because _sample_rate_for_results reads the
  // first result without checking that there is one.
  if (results.empty()) {
    throw OndaraError({.code = "generation_failed",
                       .message = _display_name() + " did not return any audio.",
                       .type = "server_error",
                       .status_code = 500,
                       .retryable = true,
                       .suggestion = "Retry with shorter text or switch to another TTS model.",
                       .fallback_capability = kChatterboxSpeechCapability});
  }
  const std::int64_t sample_rate = detail::_sample_rate_for_results(results, *model);
  // A speed within the tolerance of 1.0 leaves the samples untouched. Otherwise each result is
  // adjusted on its own, all with the one rate found above.
  if (std::abs(request.speed - 1.0) > kSpeedTolerance) {
    for (runtime::GenerationResult& result : results) {
      result.audio = adjust_speed(result.audio, request.speed, static_cast<int>(sample_rate));
    }
  }
  // input_chars counts code points, not bytes: "é" as one code point adds 1, though it takes two
  // bytes in UTF-8.
  _emit_runtime_log("generate.completed",
                    {{"model_ref", model_ref},
                     {"lang_code", lang_code},
                     {"cloned", non_empty(request.reference_audio_path)},
                     {"input_chars", field_reader::code_point_count(request.text)},
                     {"duration_ms", elapsed_ms(start)}});
  return _make_result(results, sample_rate);
}

std::vector<runtime::GenerationResult> MLXChatterboxSpeechAdapter::run_generation(
    runtime::SpeechModel& model, const TTSRequest& request, const std::string& lang_code) const {
  try {
    runtime::SpeechOptions options;
    options.text = request.text;
    options.speed = request.speed;
    options.lang_code = lang_code;
    options.ref_audio = request.reference_audio_path;
    options.ref_text = request.reference_text;
    options.verbose = false;
    options.sampling = _sampling_kwargs(model, request);
    // No stop check goes to the runtime: the speech job runner checks the job's cancellation
    // before and after this call, which is all its cancel rules ask, so the call runs to its end.
    runtime::ResultStream stream = model.generate(runtime::SpeechOperation::generate, options);
    std::vector<runtime::GenerationResult> results;
    // The stream ends with an empty optional. Draining it inside the try block matters: an error
    // halfway discards the results gathered so far, so the caller gets an error and not cut-off
    // audio.
    while (std::optional<runtime::GenerationResult> result = stream.next()) {
      results.push_back(std::move(*result));
    }
    return results;
  } catch (const OndaraError&) {
    // This handler has to stand before the catch-all, which would otherwise wrap an error that
    // already has its own code and status as "generation_failed".
    throw;
  } catch (const runtime::OutOfMemoryError&) {
    // The runtime's own memory error and the std::bad_alloc below get the same answer, 503 and not
    // retryable, whereas the catch-all reports 500 and retryable.
    throw insufficient_memory(std::current_exception());
  } catch (const std::bad_alloc&) {
    throw insufficient_memory(std::current_exception());
  } catch (...) {
    throw OndaraError(
        {.code = "generation_failed",
         .message = _display_name() + " speech generation failed.",
         .type = "server_error",
         .status_code = 500,
         .retryable = true,
         .suggestion = "Retry with shorter text, a matching language tag, or inspect sidecar logs.",
         .fallback_capability = kChatterboxSpeechCapability,
         .cause = std::current_exception()});
  }
}

// Returns the error instead of throwing it, so the throw stays visible in the handlers. The cause
// must be captured while the handler is still active.
OndaraError MLXChatterboxSpeechAdapter::insufficient_memory(std::exception_ptr cause) const {
  return OndaraError(
      {.code = "insufficient_memory",
       .message = "Not enough memory to generate " + _display_name() + " speech.",
       .type = "dependency_error",
       .status_code = 503,
       .retryable = false,
       .suggestion = "Close other memory-intensive apps or switch to a smaller variant.",
       .fallback_capability = kChatterboxSpeechCapability,
       .cause = std::move(cause)});
}

runtime::SamplingOptions MLXChatterboxSpeechAdapter::_sampling_kwargs(
    const runtime::SpeechModel& model, const TTSRequest& request) const {
  runtime::SamplingOptions options;
  const std::optional<std::vector<std::string>> declared =
      model.declared_parameters(runtime::SpeechOperation::generate);
  // A model that declares no parameter list gets no sampling options at all, since there is no
  // telling which names it takes.
  if (!declared) return options;
  const auto add = [&](const char* name, const std::optional<double>& value) {
    if (value && std::find(declared->begin(), declared->end(), name) != declared->end()) {
      options.emplace_back(name, *value);
    }
  };
  add("temperature", request.temperature);
  add("top_p", request.top_p);
  add("repetition_penalty", request.repetition_penalty);
  // The request's pace travels under the runtime's name cfg_weight. For Turbo both settings are
  // left out, even if that model were to declare them.
  if (model_id() == CHATTERBOX_MULTILINGUAL_MODEL_ID) {
    add("cfg_weight", request.pace);
    add("exaggeration", request.exaggeration);
  }
  return options;
}

MLXChatterboxSpeechAdapter::Model MLXChatterboxSpeechAdapter::load_model_now(
    const std::optional<std::string>& requested) {
  // The default is applied here too, because _load_model takes an optional reference; an empty one
  // counts as absent.
  const std::string model_ref = non_empty(requested) ? *requested : default_model_;
  // Held until the load ends. A second request for the same model waits here and then finds it in
  // the map, instead of loading a second copy into memory.
  const std::lock_guard guard(lock_);
  // The key is the reference as given, not the resolved path, so one model named by repository id
  // and by local path takes two entries.
  if (Model cached = cached_model(model_ref)) {
    _emit_runtime_log("model.cache_hit", {{"model_ref", model_ref}});
    return cached;
  }
  const model_places::ModelSource source = resolve_runtime_model_source(model_ref);
  _emit_runtime_log(
      "model.load_started",
      {{"model_ref", model_ref}, {"source", source.label}, {"resolved_path", source.path}});
  const auto start = std::chrono::steady_clock::now();
  // An injected loader binding takes precedence over the runtime's registered one. Either may
  // yield an empty loader, which the next check reports as a missing dependency.
  const runtime::SpeechLoader loader = loader_ ? loader_() : runtime::speech_loader(kFamily);
  if (!loader) {
    throw OndaraError(
        {.code = "mlx_audio_not_installed",
         .message = "mlx-audio is not installed for " + _display_name() + ".",
         .type = "dependency_error",
         .status_code = 503,
         .retryable = false,
         .suggestion = "Bundle the bundled-mlx-audio and bundled-tts-text dependency groups, then "
                       "retry.",
         .fallback_capability = kChatterboxSpeechCapability});
  }
  // The tokenizer patch comes first, outside the load environment that only the load needs.
  try {
    // Must run before the loader, whose hub calls should already meet the cache-only replacements.
    // The event is logged for the call that installs the patch; later loads get "already_patched"
    // and log nothing.
    const std::string status = detail::patch_s3tokenizer_fast_fail();
    if (status != "already_patched") {
      _emit_runtime_log("runtime_fast_fail_patch", {{"model_ref", model_ref}, {"status", status}});
    }
  } catch (...) {
    throw load_error(std::current_exception(), model_ref);
  }
  Model model = model_places::runtime_model_load_environment(
      [&] { return run_load(loader, model_ref, source.path); });
  // Reached after a successful load only: a failed one leaves no entry behind, and the next
  // request tries again.
  store_model(model_ref, model);
  _emit_runtime_log(
      "model.load_completed",
      {{"model_ref", model_ref}, {"source", source.label}, {"duration_ms", elapsed_ms(start)}});
  return model;
}

MLXChatterboxSpeechAdapter::Model MLXChatterboxSpeechAdapter::run_load(
    const runtime::SpeechLoader& loader, const std::string& model_ref,
    const std::string& path) const {
  try {
    Model model = loader(path);
    // Thrown inside the try block so that a null model goes through load_error like any other
    // failure and is not stored.
    if (!model) throw runtime::LoadError("the runtime returned no model");
    return model;
  } catch (...) {
    throw load_error(std::current_exception(), model_ref);
  }
}

// Rethrows the stored failure to sort it by type: missing files give "model_unavailable", not
// retryable, the rest "model_load_failed", retryable. It normally returns the error, but
// maybe_raise_metal_unavailable may throw one of its own, which then leaves this function in place
// of the return value.
OndaraError MLXChatterboxSpeechAdapter::load_error(std::exception_ptr failure,
                                                   const std::string& model_ref) const {
  const std::string named = _display_name() + " model '" + model_ref + "'";
  bool missing = false;
  try {
    std::rethrow_exception(failure);
  } catch (const runtime::FileNotFoundError&) {
    missing = true;
  } catch (const hub_client::EntryNotFoundError&) {
    missing = true;  // a file the cache-only hub does not hold
  } catch (const fs::filesystem_error& error) {
    // Only "no such file" counts as missing. A permission error, for example, goes on to the Metal
    // check and then becomes "model_load_failed". This handler must precede the one for
    // std::exception, the base class of filesystem_error.
    missing = error.code() == std::errc::no_such_file_or_directory;
    if (!missing) maybe_raise_metal_unavailable(error, kChatterboxSpeechCapability, named);
  } catch (const std::exception& error) {
    maybe_raise_metal_unavailable(error, kChatterboxSpeechCapability, named);
  } catch (...) {
  }
  if (missing) {
    return OndaraError({.code = "model_unavailable",
                        .message = named + " is not available.",
                        .type = "dependency_error",
                        .status_code = 503,
                        .retryable = false,
                        .suggestion = "Download the model or provide a valid local model path.",
                        .fallback_capability = kChatterboxSpeechCapability,
                        .cause = failure});
  }
  return OndaraError(
      {.code = "model_load_failed",
       .message = named + " could not be loaded.",
       .type = "dependency_error",
       .status_code = 503,
       .retryable = true,
       .suggestion = "Check the Hugging Face cache, mlx-audio compatibility, or local model path.",
       .fallback_capability = kChatterboxSpeechCapability,
       .cause = failure});
}

// The base class is initialised before config_, so the model and language are copied out of
// `config` before it is moved from. The Multilingual constructor relies on the same order.
ChatterboxTurboTTSAdapter::ChatterboxTurboTTSAdapter(ChatterboxTurboConfig config,
                                                     ChatterboxLoaderBinding loader)
    : MLXChatterboxSpeechAdapter(CHATTERBOX_TURBO_MODEL_ID, config.model, config.language,
                                 CHATTERBOX_TURBO_LANGUAGES, std::move(loader)),
      config_(std::move(config)) {}

ChatterboxMultilingualTTSAdapter::ChatterboxMultilingualTTSAdapter(
    ChatterboxMultilingualConfig config, ChatterboxLoaderBinding loader)
    : MLXChatterboxSpeechAdapter(CHATTERBOX_MULTILINGUAL_MODEL_ID, config.model, config.language,
                                 CHATTERBOX_MULTILINGUAL_LANGUAGES, std::move(loader)),
      config_(std::move(config)) {}

namespace detail {

// Runs the original download limited to local files and, if that fails, looks for the file
// directly under the cache folder. With cache folder "/cache" and filename "a/b.bin" the fallback
// is "/cache/a/b.bin".
std::string cache_only_hub(const hub_client::HubOperation& hub_download,
                           const std::string& managed_cache_dir, const hub_client::HubCall& call) {
  hub_client::HubCall amended = call;
  // Overrides what the caller asked for, even an explicit false; a cache folder chosen by the
  // caller is kept.
  amended.local_files_only = true;
  if (!amended.cache_dir) amended.cache_dir = managed_cache_dir;
  try {
    hub_client::HubAnswer answer = hub_download(amended);
    // Thrown inside the try block, so an empty answer gets the fallback lookup too.
    if (!answer) throw std::invalid_argument(kNotAPath);
    return *answer;
  } catch (...) {
    if (amended.cache_dir && !amended.cache_dir->empty() && amended.filename &&
        !amended.filename->empty()) {
      const fs::path local = fs::path(*amended.cache_dir) / *amended.filename;
      if (is_plain_file(local)) {
        adapters_logger()->info("s3tokenizer.fallback_local file={}", local.string());
        return local.string();
      }
    }
    // Rethrows the original error with its type intact. load_error depends on that type to report
    // a file the cache lacks as "model_unavailable".
    throw;
  }
}

std::string cache_only_snapshot(const hub_client::HubOperation& snapshot_download,
                                const std::string& managed_cache_dir,
                                const hub_client::HubCall& call) {
  std::optional<std::string> repo_id = call.repo_id;
  // The repository id may come as a named field or as the first positional argument; the named one
  // wins.
  if (!repo_id && !call.args.empty()) repo_id = call.args.front();
  if (repo_id) {
    // A model already resolved in the cache is answered here without calling the hub operation.
    // Otherwise the original runs, limited to local files, and its errors reach the caller, as
    // there is no fallback lookup for a snapshot.
    if (const std::optional<fs::path> cached = resolve_cached_model_path(*repo_id)) {
      return cached->string();
    }
  }
  hub_client::HubCall amended = call;
  amended.local_files_only = true;
  if (!amended.cache_dir) amended.cache_dir = managed_cache_dir;
  hub_client::HubAnswer answer = snapshot_download(amended);
  if (!answer) throw std::invalid_argument(kNotAPath);
  return *answer;
}

std::string patch_s3tokenizer_fast_fail() {
  // The atomic exchange lets exactly one caller in the process see false and go on. A second
  // installation would wrap the replacements and the hook in another layer of themselves.
  if (S3TOKENIZER_PATCHED.exchange(true)) return "already_patched";
  install_cache_only_hub();
  // The runtime's speech tokenizer has no download binding of its own, so there is none to replace.
  const runtime::chatterbox::PostLoadHook previous = runtime::chatterbox::post_load_hook();
  // The earlier hook is captured by value and still runs; safe_hook only adds the handling of its
  // failures.
  runtime::chatterbox::set_post_load_hook(
      [previous](std::shared_ptr<runtime::SpeechModel> model, const fs::path& path) {
        return safe_hook(previous, std::move(model), path);
      });
  adapters_logger()->info("s3tokenizer.patched");
  return "patched";
}

bool s3tokenizer_patched() { return S3TOKENIZER_PATCHED.load(); }

std::shared_ptr<runtime::SpeechModel> safe_hook(const runtime::chatterbox::PostLoadHook& previous,
                                                std::shared_ptr<runtime::SpeechModel> model,
                                                const fs::path& path) {
  try {
    // The model is passed as a copy of the shared pointer, not moved, because the handler below
    // still needs it when the hook throws. The load then continues with the model as it was before
    // the hook, and the failure shows up as a warning in the log.
    return previous(model, path);
  } catch (...) {
    adapters_logger()->warn(
        "chatterbox_multilingual.hook_skipped — dependency missing, preflight will download "
        "it in the background");
    return model;
  }
}

// Takes the first result's rate, then the model's, then 24000. A rate of 0 in the result counts as
// unknown: with 0 there and 22050 from the model, the answer is 22050. `results` must not be
// empty, and later results are assumed to share the first one's rate.
std::int64_t _sample_rate_for_results(const std::vector<runtime::GenerationResult>& results,
                                      const runtime::SpeechModel& model) {
  const std::optional<int> first = results.front().sample_rate;
  // The runtime's models give their rate as whole hertz through sample_rate() only; they have no
  // `sr` to fall back on.
  const std::optional<int> rate = first && *first != 0 ? first : model.sample_rate();
  return rate ? *rate : 24000;
}

// The event prefix is the model id with each dash turned into an underscore, so "a-b" logs under
// "a_b".
std::string runtime_log_line(std::string_view model_id, std::string_view event,
                             std::initializer_list<MLXChatterboxSpeechAdapter::LogField> fields) {
  std::string prefix(model_id);
  std::replace(prefix.begin(), prefix.end(), '-', '_');
  return event_line(prefix, event, fields);
}

}  // namespace detail
}  // namespace ondara::sidecar::adapters
