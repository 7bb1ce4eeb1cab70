/*
 * Produces WAV speech with two MLX model families: a template base does the loading, request
 * checks, encoding and error mapping, and one adapter per family builds the model options. A
 * request passes from generate through a residency wrapper, keyed by the model it asks for, to
 * generate_now, which runs the model and encodes its samples. Loaded models sit in models_ under
 * their model reference, the same string the residency keys carry. Speed takes two routes: VoxCPM
 * audio is adjusted after generation, while OmniVoice is given a target duration beforehand.
 * OmniVoice can also run several requests as one native batch.
 */
#include "ondara_sidecar/adapters/polyglot_speech.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "ondara_sidecar/adapters/_adapter_faults.hpp"
#include "ondara_sidecar/adapters/_encoding.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/omnivoice_cues.hpp"
#include "ondara_sidecar/adapters/omnivoice_speech.hpp"
#include "ondara_sidecar/adapters/voxcpm_speech.hpp"
#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/models/model_places.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/optional_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace runtime = model_runtime;

constexpr char kPolyglotSpeechCapability[] = "tts.speech";
// Defaults for OmniVoice requests that leave steps or cfg_scale unset.
constexpr int kOmniSteps = 32;
constexpr double kOmniGuidance = 2.0;
// This and the constants below feed the target duration that OmniVoice's generation_options
// computes for a changed speed.
constexpr double kDurationFactor = 1.15;
constexpr int kMinimumFrames = 10;
constexpr double kSamplesPerFrame = 960.0;
constexpr char kReferenceSentence[] = "Nice to meet you.";
constexpr double kReferenceFrames = 25.0;

using support::non_empty;

// The instruction without surrounding white space and ASCII or full-width parentheses.
std::string cleaned_instruction(const std::optional<std::string>& instructions) {
  // The last two marks are the full-width parentheses in UTF-8, three bytes each, so marks are
  // compared as whole strings and not as single characters.
  static const std::vector<std::string> kParentheses = {"(", ")", "\xEF\xBC\x88", "\xEF\xBC\x89"};
  std::string text = unicode_text::strip(instructions.value_or(""));
  // Repeats until a full pass removes nothing, which peels nested marks: "((slow))" becomes
  // "(slow)" after the first pass and "slow" after the second. Marks need not be balanced, so
  // "(slow" also becomes "slow", and "()" becomes empty.
  for (bool changed = true; changed;) {
    changed = false;
    for (const std::string& mark : kParentheses) {
      if (text.size() >= mark.size() && text.compare(0, mark.size(), mark) == 0) {
        text.erase(0, mark.size());
        changed = true;
      }
      // The size is tested again because the erase above may have emptied the text; without the
      // test the unsigned subtraction would wrap around.
      if (text.size() >= mark.size() &&
          text.compare(text.size() - mark.size(), mark.size(), mark) == 0) {
        text.erase(text.size() - mark.size());
        changed = true;
      }
    }
  }
  return unicode_text::strip(text);
}

}  // namespace

std::string MLXOmniVoiceConfig::to_text() const {
  return record_text("MLXOmniVoiceConfig",
                     {{"model", quoted_text(model)}, {"language", quoted_text(language)}});
}

std::string MLXVoxCPMConfig::to_text() const {
  return record_text("MLXVoxCPMConfig", {{"model", quoted_text(model)},
                                         {"default_voice", quoted_text(default_voice)}});
}

// ---- the shared base ----

template <class M>
SharedMLXTTSAdapter<M>::SharedMLXTTSAdapter(std::string id, std::string default_model,
                                            MLXLoaderBinding<M> loader)
    : TTSAdapter(std::move(id)),
      default_model_(std::move(default_model)),
      loader_(std::move(loader)) {}

// An absent or empty reference falls back to the default model. Residency keys and batch checks
// both use this method, so they agree on the model a request means.
template <class M>
std::string SharedMLXTTSAdapter<M>::model_ref_of(const TTSRequest& request) const {
  return non_empty(request.model_ref) ? *request.model_ref : default_model_;
}

// Gives one key per request in request order, without removing duplicates: three requests for one
// model yield three equal keys.
template <class M>
std::vector<model_keeper::Key> _requested_model_keys(const SharedMLXTTSAdapter<M>& adapter,
                                                     const std::vector<TTSRequest>& requests) {
  std::vector<model_keeper::Key> keys;
  for (const TTSRequest& request : requests) {
    keys.push_back({model_keeper::kModelsSlot, adapter.model_ref_of(request)});
  }
  return keys;
}

template <class M>
std::optional<std::vector<std::string>> SharedMLXTTSAdapter<M>::model_map_keys() const {
  return models_.keys();
}

// The returned address identifies the cached model but does not own it; null means another slot
// name or a model that is not in the map.
template <class M>
const void* SharedMLXTTSAdapter<M>::slot_model(const model_keeper::Key& key) const {
  if (key.name != model_keeper::kModelsSlot) return nullptr;
  return models_.find(key.model_key).get();
}

// The name is tested first, so a key for another slot cannot erase a model that happens to share
// its model_key.
template <class M>
bool SharedMLXTTSAdapter<M>::clear_slot(const model_keeper::Key& key) {
  return key.name == model_keeper::kModelsSlot && models_.erase(key.model_key);
}

template <class M>
typename SharedMLXTTSAdapter<M>::Model SharedMLXTTSAdapter<M>::load_model(
    const std::string& model_ref) {
  // Profiling wraps the residency loader, so the cache_hit note made in load_model_now falls
  // inside the "model_load" measurement. The static belongs to one template instantiation, so each
  // model family has its own wrapper.
  static const auto load = performance::profiled(
      "model_load", model_keeper::resident_loader(&SharedMLXTTSAdapter<M>::load_model_now));
  return load(*this, model_ref);
}

// Returns the cached model or loads and stores it. The map is keyed by the reference as requested
// and not by the resolved path, because slot_model and clear_slot search with that same string.
template <class M>
typename SharedMLXTTSAdapter<M>::Model SharedMLXTTSAdapter<M>::load_model_now(
    const std::string& model_ref) {
  Model model = models_.find(model_ref);
  performance::annotate_performance({{"cache_hit", model != nullptr}});
  if (model) return model;
  // Resolved outside the try block, so errors from the lookup reach the caller unchanged and are
  // not reported as a load failure.
  const model_places::ModelSource source = model_places::resolve_runtime_model_source(model_ref);
  try {
    const MLXLoader<M> loader = loader_();
    // A binding that yields no loader is treated like a failed import, so both end as
    // mlx_audio_not_installed.
    if (!loader) throw runtime::ImportError("No module named 'mlx_audio.tts.utils'");
    model = model_places::runtime_model_load_environment([&] { return loader(source.path, true); });
    if (!model) throw runtime::LoadError("the runtime returned no model");
  } catch (const runtime::ImportError&) {
    throw speech_engine_error(
        "mlx_audio_not_installed",
        "The bundled MLX runtime is missing dependencies for " + id().value() + ".",
        "dependency_error", 503, false,
        "Install or rebuild Ondara with the bundled-mlx-audio dependency group.",
        std::current_exception());
  } catch (const runtime::FileNotFoundError&) {
    throw speech_engine_error(
        "model_unavailable", "The MLX model '" + model_ref + "' is unavailable.",
        "dependency_error", 503, false, "Download the MLX model from Model Library and retry.",
        std::current_exception());
  } catch (const std::exception& error) {
    // May throw a Metal-specific error of its own; if it returns, the general load failure below
    // is used.
    maybe_raise_metal_unavailable(error, kPolyglotSpeechCapability, id().value());
    throw speech_engine_error(
        "model_load_failed", "The MLX model '" + model_ref + "' could not be loaded.",
        "dependency_error", 503, true, "Check the model download and bundled MLX runtime version.",
        std::current_exception());
  } catch (...) {
    throw speech_engine_error(
        "model_load_failed", "The MLX model '" + model_ref + "' could not be loaded.",
        "dependency_error", 503, true, "Check the model download and bundled MLX runtime version.",
        std::current_exception());
  }
  // Reached only after a successful load, so a failure leaves no entry behind and the next request
  // tries again.
  models_.store(model_ref, model);
  return model;
}

// Rejects what the models behind this base cannot serve. Cloning needs both the clip and its
// transcript, and a transcript of white space alone counts as missing; a transcript without a clip
// passes.
template <class M>
void SharedMLXTTSAdapter<M>::validate_request(const TTSRequest& request) const {
  if (request.voice != "default") {
    throw speech_engine_error("unsupported_voice", id().value() + " only supports voice='default'.",
                              "invalid_request_error", 400, false,
                              "Select a reference voice asset or use voice='default'.");
  }
  if (non_empty(request.reference_audio_path) &&
      unicode_text::strip(request.reference_text.value_or("")).empty()) {
    throw speech_engine_error("reference_text_required",
                              "Voice cloning requires a matching reference transcript.",
                              "invalid_request_error", 400, false,
                              "Provide reference_text matching the reference audio.");
  }
}

template <class M>
TTSResult SharedMLXTTSAdapter<M>::encode_result(
    const std::vector<runtime::GenerationResult>& results, double speed) {
  if (results.empty()) throw std::invalid_argument("The model returned no audio.");
  // The first result's rate is used for the whole file, so the results are expected to share one
  // rate.
  const int sample_rate = results.front().sample_rate.value_or(0);
  std::vector<runtime::GenerationResult> records;
  for (const runtime::GenerationResult& result : results) {
    const std::vector<float>& samples = result.audio;
    // Requires at least one sample, no NaN or infinity, and at least one non-zero value: {0, 0.2,
    // 0} passes, {0, 0} is silent and fails. One unusable result rejects the whole set, so no
    // partial audio is returned.
    const bool usable =
        !samples.empty() &&
        std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); }) &&
        std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0; });
    if (!usable) throw std::invalid_argument("The model returned empty, silent or invalid audio.");
    runtime::GenerationResult record;
    record.audio = adjust_speed(samples, speed, sample_rate);
    records.push_back(std::move(record));
  }
  return TTSResult(encode_wav(records, sample_rate), "audio/wav", "wav");
}

// Turns a caught failure into the error to report. It returns that error for the caller to throw,
// although the Metal check inside may throw its own instead.
template <class M>
OndaraError SharedMLXTTSAdapter<M>::generation_error(std::exception_ptr failure) const {
  const std::string name = id().value();
  try {
    // Rethrown only to reach the message: an exception_ptr cannot be inspected directly. The
    // handlers log it and let execution go on to the classification below.
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    log::get("ondara.sidecar.adapters")->error("{} MLX generation failed: {}", name, error.what());
    maybe_raise_metal_unavailable(error, kPolyglotSpeechCapability, name);
  } catch (...) {
    log::get("ondara.sidecar.adapters")->error("{} MLX generation failed", name);
  }
  // Memory exhaustion is reported as 503 and not retryable, since the same input would need the
  // same memory again; other failures become a retryable 500.
  const bool out_of_memory = is_memory_exhaustion(failure);
  const std::string suggestion =
      "Use a shorter text or reference clip, close other GPU applications, and retry.";
  if (out_of_memory) {
    return speech_engine_error("insufficient_memory", name + " MLX speech generation failed.",
                               "dependency_error", 503, false, suggestion, failure);
  }
  return speech_engine_error("generation_failed", name + " MLX speech generation failed.",
                             "server_error", 500, true, suggestion, failure);
}

// The template members are defined in this source file, so other translation units can link only
// against the instantiations listed here. A further model type needs its own class line and its
// own _requested_model_keys line.
template class SharedMLXTTSAdapter<runtime::VoxCPMModel>;
template class SharedMLXTTSAdapter<runtime::OmniVoiceModel>;
template std::vector<model_keeper::Key> _requested_model_keys(
    const SharedMLXTTSAdapter<runtime::VoxCPMModel>&, const std::vector<TTSRequest>&);
template std::vector<model_keeper::Key> _requested_model_keys(
    const SharedMLXTTSAdapter<runtime::OmniVoiceModel>&, const std::vector<TTSRequest>&);

// ---- VoxCPM ----

MLXVoxCPMSpeechAdapter::MLXVoxCPMSpeechAdapter(MLXVoxCPMConfig config,
                                               MLXLoaderBinding<runtime::VoxCPMModel> loader)
    : SharedMLXTTSAdapter(
          VOXCPM_MODEL_ID, config.model,
          loader ? std::move(loader)
                 : [] {
                  // A binding is a function that returns a loader. load_model_now calls it for
                  // each load that misses the cache, so the default loader is created at that
                  // point and not at construction.
                  return MLXLoader<runtime::VoxCPMModel>(
                      [](const std::filesystem::path& path, bool strict) {
                        return runtime::load_voxcpm_model(path, strict);
                      });
                }),
      config_(std::move(config)) {}

// Builds the options from the request alone. Speed is left out, because generate_now applies it to
// the finished samples.
runtime::VoxCPMOptions MLXVoxCPMSpeechAdapter::generation_options(const TTSRequest& request) {
  runtime::VoxCPMOptions options;
  options.text = request.text;
  options.inference_timesteps = request.steps ? static_cast<int>(*request.steps) : 10;
  options.cfg_value = request.cfg_scale.value_or(2.0);
  const std::string instruction = cleaned_instruction(request.instructions);
  if (!instruction.empty()) options.instruct = instruction;
  if (non_empty(request.reference_audio_path)) {
    options.ref_audio = request.reference_audio_path;
    // With an instruction, the clip is passed just as ref_audio; without one, clip and transcript
    // also become the prompt. So a clip with "(calm)" sets instruct to "calm" and leaves the
    // prompt empty, while a clip with "()" counts as having no instruction and sets the prompt.
    if (instruction.empty()) {
      options.prompt_audio = request.reference_audio_path;
      options.prompt_text = request.reference_text;
    }
  }
  return options;
}

TTSResult MLXVoxCPMSpeechAdapter::generate(const TTSRequest& request) {
  // The first function tells the residency which models a request needs, the second does the work.
  // Both must derive the model through model_ref_of, or the residency would track a different
  // model from the one in use.
  static const auto call = model_keeper::resident_call_for(
      [](const MLXVoxCPMSpeechAdapter& adapter, const TTSRequest& item) {
        return _requested_model_keys(adapter, {item});
      })(&MLXVoxCPMSpeechAdapter::generate_now);
  return call(*this, request);
}

TTSResult MLXVoxCPMSpeechAdapter::generate_now(const TTSRequest& request) {
  return generate_with_model(request, [&](runtime::VoxCPMModel& model) {
    return encode_result(model.generate(generation_options(request)), request.speed);
  });
}

// ---- OmniVoice ----

MLXOmniVoiceSpeechAdapter::MLXOmniVoiceSpeechAdapter(
    MLXOmniVoiceConfig config, MLXLoaderBinding<runtime::OmniVoiceModel> loader)
    : SharedMLXTTSAdapter(
          OMNIVOICE_MODEL_ID, config.model,
          loader
              ? std::move(loader)
              : [] {
                  return MLXLoader<runtime::OmniVoiceModel>(
                      [](const std::filesystem::path& path, bool strict) {
                        return runtime::load_omnivoice_model(path, strict);
                      });
                }),
      config_(std::move(config)) {}

// Adds an instruction check to the shared rules. The normalized value is dropped here, since the
// call matters for the errors it may raise; generation_options computes it again for use.
void MLXOmniVoiceSpeechAdapter::validate_request(const TTSRequest& request) const {
  SharedMLXTTSAdapter::validate_request(request);
  omnivoice_cues::normalize_instructions(request.instructions, request.text);
}

// reference_tokens is an optional cache of encoded reference clips: a batch passes one shared by
// its requests, a single request passes none.
runtime::OmniVoiceOptions MLXOmniVoiceSpeechAdapter::generation_options(
    const TTSRequest& request, const runtime::OmniVoiceModel& model,
    ReferenceTokens* reference_tokens) const {
  validate_request(request);
  runtime::OmniVoiceOptions options;
  options.text = request.text;
  const std::optional<std::string> language = languages::resolve_omnivoice_language_id(
      non_empty(request.language) ? request.language
                                  : std::optional<std::string>(config_.language));
  // The model option is a plain string, so an unresolved language is sent as the word "None" and
  // not as an empty value.
  options.language = non_empty(language) ? *language : std::string("None");
  options.instruct = omnivoice_cues::normalize_instructions(request.instructions, request.text);
  options.num_steps = request.steps ? static_cast<int>(*request.steps) : kOmniSteps;
  options.guidance_scale = request.cfg_scale.value_or(kOmniGuidance);
  if (non_empty(request.reference_audio_path)) {
    // The transcript is part of the key because the prompt is built from both: the same clip with
    // a different transcript must not reuse the earlier prompt.
    const std::pair<std::string, std::optional<std::string>> key(*request.reference_audio_path,
                                                                 request.reference_text);
    std::shared_ptr<const runtime::VoiceClonePrompt> prompt;
    if (reference_tokens != nullptr) {
      if (const auto found = reference_tokens->find(key); found != reference_tokens->end()) {
        prompt = found->second;
      }
    }
    if (!prompt) {
      // Encoding uses this model's own audio tokenizer, so a cached prompt must not be reused with
      // another model. The batch keeps to that by creating its cache after it has settled on one
      // model.
      prompt = runtime::create_voice_clone_prompt(*request.reference_audio_path,
                                                  model.audio_tokenizer(), request.reference_text);
      if (reference_tokens != nullptr) reference_tokens->emplace(key, prompt);
    }
    options.ref_tokens = prompt;
    options.ref_text = request.reference_text;
  }
  // Near normal speed duration_s stays unset and no length is imposed on the model. The tolerance
  // avoids treating tiny rounding differences as a requested change.
  if (std::abs(request.speed - 1.0) > kSpeedTolerance) {
    const double frames = runtime::RuleDurationEstimator().estimate_duration(
        request.text, kReferenceSentence, kReferenceFrames);
    // The scaled estimate is cut to whole frames and then raised to the minimum. An estimate of 50
    // gives 57.5 and so 57 frames; an estimate of 6 gives 6.9, cut to 6 and raised to 10.
    const double target = std::max<double>(std::trunc(frames * kDurationFactor), kMinimumFrames);
    // Sample rate over samples per frame is frames per second. For a 24000 Hz model that is 25, so
    // 57 frames last 2.28 seconds, and speed 2.0 halves this to 1.14. The minimum applies before
    // the division by speed, so the result can be shorter than 10 frames.
    options.duration_s = target / (model.sample_rate() / kSamplesPerFrame) / request.speed;
  }
  return options;
}

TTSResult MLXOmniVoiceSpeechAdapter::generate(const TTSRequest& request) {
  static const auto call = model_keeper::resident_call_for(
      [](const MLXOmniVoiceSpeechAdapter& adapter, const TTSRequest& item) {
        return _requested_model_keys(adapter, {item});
      })(&MLXOmniVoiceSpeechAdapter::generate_now);
  return call(*this, request);
}

TTSResult MLXOmniVoiceSpeechAdapter::generate_now(const TTSRequest& request) {
  return generate_with_model(request, [&](runtime::OmniVoiceModel& model) {
    // The speed is not handed to encode_result, because duration_s already accounts for it and it
    // would otherwise be applied twice.
    return encode_result(model.generate(generation_options(request, model)));
  });
}

TTSSegmentResult MLXOmniVoiceSpeechAdapter::generate_segments(
    const std::vector<TTSRequest>& requests) {
  static const auto call = model_keeper::resident_call_for(
      [](const MLXOmniVoiceSpeechAdapter& adapter, const std::vector<TTSRequest>& items) {
        return _requested_model_keys(adapter, items);
      })(&MLXOmniVoiceSpeechAdapter::generate_segments_now);
  return call(*this, requests);
}

TTSSegmentResult MLXOmniVoiceSpeechAdapter::generate_segments_now(
    const std::vector<TTSRequest>& requests) {
  // Must come first: the checks below read requests.front(), which is undefined for an empty
  // vector.
  if (requests.empty()) return TTSSegmentResult({}, "native");
  const std::string batch_model = model_ref_of(requests.front());
  for (const TTSRequest& request : requests) {
    // One call runs on one model, so mixed references are refused before anything is loaded. An
    // unset reference and one that spells out the default model compare as equal here.
    if (model_ref_of(request) != batch_model) {
      throw NativeSegmentsRefusal("OmniVoice batch generation requires one model_ref.");
    }
  }
  for (const TTSRequest& request : requests) {
    // The batch carries a single step count and a single guidance value. The optionals are
    // compared as given, so an unset steps field and an explicit 32 count as different even though
    // both would run 32 steps.
    if (request.steps != requests.front().steps ||
        request.cfg_scale != requests.front().cfg_scale) {
      throw NativeSegmentsRefusal("OmniVoice batch generation requires shared steps and CFG.");
    }
  }
  // All requests are validated before the lock is taken and the model loaded, so one bad request
  // fails the batch early.
  for (const TTSRequest& request : requests) validate_request(request);
  // Held until the function returns, which covers loading, generation and encoding.
  const std::lock_guard guard(lock());
  const Model model = load_model(batch_model);
  return guarded([&] {
    // Lives for this batch only. Ten segments that share one clip and transcript encode the clip
    // once, and the other nine reuse the prompt.
    ReferenceTokens reference_tokens;
    std::vector<runtime::OmniVoiceOptions> each;
    for (const TTSRequest& request : requests) {
      each.push_back(generation_options(request, *model, &reference_tokens));
    }
    runtime::OmniVoiceBatchOptions batch;
    // Taking the first entry is enough, since the check above made steps and guidance equal across
    // the batch.
    batch.num_steps = each.front().num_steps;
    batch.guidance_scale = each.front().guidance_scale;
    // Takes a pointer to an optional member and tells whether at least one request has it set.
    const auto any = [&](auto member) {
      return std::any_of(each.begin(), each.end(), [&](const runtime::OmniVoiceOptions& o) {
        return (o.*member).has_value();
      });
    };
    const bool clones = any(&runtime::OmniVoiceOptions::ref_tokens);
    const bool texts = any(&runtime::OmniVoiceOptions::ref_text);
    const bool durations = any(&runtime::OmniVoiceOptions::duration_s);
    // An optional column is either absent or has one entry per request, so positions keep matching
    // the text column. If just the second of two requests clones a voice, ref_tokens becomes
    // {null, prompt}; if neither does, the column is left out.
    if (clones) batch.ref_tokens.emplace();
    if (texts) batch.ref_text.emplace();
    if (durations) batch.duration_s.emplace();
    for (const runtime::OmniVoiceOptions& options : each) {
      batch.text.push_back(options.text);
      batch.language.push_back(options.language);
      batch.instruct.push_back(options.instruct);
      if (clones) batch.ref_tokens->push_back(options.ref_tokens.value_or(nullptr));
      if (texts) batch.ref_text->push_back(options.ref_text);
      if (durations) batch.duration_s->push_back(options.duration_s);
    }
    const std::vector<runtime::GenerationResult> results = model->generate_batch(batch);
    // Results are matched to requests by position alone, so a different count would attach audio
    // to the wrong segment.
    if (results.size() != requests.size()) {
      throw std::runtime_error("OmniVoice batch result count does not match the requests.");
    }
    std::vector<TTSResult> encoded;
    // Each result is encoded alone, which gives every segment its own WAV and its own sample rate.
    // One unusable result throws and fails the whole batch.
    for (const runtime::GenerationResult& result : results)
      encoded.push_back(encode_result({result}));
    return TTSSegmentResult(std::move(encoded), "native");
  });
}

}  // namespace ondara::sidecar::adapters
