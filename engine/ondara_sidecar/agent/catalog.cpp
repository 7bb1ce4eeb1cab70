/*
 * Builds the JSON list of models, one descriptor per registry entry, by joining registry data with
 * the configuration, local availability, readiness, download snapshots and cached folder sizes.
 * build_models walks the registry; model_entry settles the active variant of an entry, gathers its
 * extra fields and passes them to the registry's descriptor builder, then adds local details to
 * each variant. Entries named in kModels get fields and a detection rule chosen by id, and the
 * others get the general fields alone. Callers that need the list several times open a
 * ModelListScope, in which shared_models builds it once per distinct configuration on that thread.
 */
#include "ondara_sidecar/agent/catalog.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/adapters/kokoro_engine.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/model_downloads/manager.hpp"
#include "ondara_sidecar/models/folder_sizes.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"

namespace ondara::sidecar::catalog {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Both lists are filled during static initialisation, so a static initialiser in another source
// file must not count on them being ready.
const std::vector<std::string> SUPPORTED_AUDIO_INPUT_FORMATS =
    media_intake::supported_audio_input_media_types();
const std::vector<std::string> SUPPORTED_TRANSCRIPTION_INPUT_FORMATS =
    media_intake::supported_transcription_input_media_types();

namespace {

// Ties an id to a member pointer instead of a value, so the table can be constexpr and still be
// read against any configuration with `config.*model->model_ref`.
struct CatalogModel {
  const char* id;
  std::string config::SidecarConfig::*model_ref;
};

// The entries the catalogue treats by name, with the configuration field of their active variant.
constexpr std::array<CatalogModel, 12> kModels = {{
    {"kokoro", &config::SidecarConfig::kokoro_model},
    {"chatterbox-turbo", &config::SidecarConfig::chatterbox_turbo_model},
    {"qwen3-tts", &config::SidecarConfig::qwen3_tts_model},
    {"chatterbox-multilingual", &config::SidecarConfig::chatterbox_multilingual_model},
    {"omnivoice", &config::SidecarConfig::omnivoice_model},
    {"voxcpm", &config::SidecarConfig::voxcpm_model},
    {"qwen3-tts-custom-voice", &config::SidecarConfig::qwen3_tts_custom_voice_model},
    {"qwen3-tts-voice-design", &config::SidecarConfig::qwen3_tts_voice_design_model},
    {"whisper", &config::SidecarConfig::whisper_model},
    {"qwen3-asr", &config::SidecarConfig::qwen3_asr_model},
    {"qwen3-forced-aligner", &config::SidecarConfig::qwen3_aligner_model},
    {"chatterbox-vc", &config::SidecarConfig::chatterbox_swap_model},
}};

// Null is a normal answer: the entry has no treatment by name and keeps the registry's own active
// variant. The pointer refers to the static table, so it stays valid.
const CatalogModel* catalog_model(const std::string& id) {
  for (const CatalogModel& model : kModels) {
    if (id == model.id) return &model;
  }
  return nullptr;
}

// ---- Speech controls and tips ----

// A control descriptor; an absent or empty note adds no "note" key.
ordered_json _speech_control(const char* control_id, const char* label, ordered_json minimum,
                             ordered_json maximum, ordered_json fallback,
                             const std::optional<std::string>& note = std::nullopt) {
  // ordered_json keeps insertion order, so the keys are written out in the order given here, with
  // "note" last.
  ordered_json control = {{"id", control_id},
                          {"label", label},
                          {"min", std::move(minimum)},
                          {"max", std::move(maximum)},
                          {"default", std::move(fallback)}};
  if (note && !note->empty()) control["note"] = *note;
  return control;
}

}  // namespace

// The tip functions return dotted keys, not sentences; a changed key has to be changed wherever it
// is looked up.
std::string _speed_tip(bool postprocess) {
  return postprocess ? "speech.tip.speed.postprocess" : "speech.tip.speed.native";
}
std::string _temperature_tip(std::string_view stable_word, std::string_view varied_word) {
  // Both words must match exactly. "stable" together with "more varied" still gives the default
  // key.
  return stable_word == "stable" && varied_word == "varied" ? "speech.tip.temperature.stable_varied"
                                                            : "speech.tip.temperature.default";
}
std::string _top_p_tip(std::string_view focused_word, std::string_view broad_word) {
  // As with the temperature, one matching word is not enough to select the special key.
  return focused_word == "consistent" && broad_word == "creative"
             ? "speech.tip.top_p.consistent_creative"
             : "speech.tip.top_p.default";
}
std::string _repetition_penalty_tip() { return "speech.tip.repetition_penalty"; }
std::string _steps_tip() { return "speech.tip.steps"; }
std::string _cfg_tip() { return "speech.tip.cfg_scale"; }
std::string _pace_tip() { return "speech.tip.pace"; }
std::string _exaggeration_tip() { return "speech.tip.exaggeration"; }

namespace {

// The range is 0.5 to 2.0 in both modes and the flag selects just the tip. Pass the same flag to
// speed_mode, or the entry would describe two different ways of changing speed.
ordered_json speed_control(bool postprocess) {
  return _speech_control("speed", "Speed", 0.5, 2.0, 1.0, _speed_tip(postprocess));
}
// The words serve to choose the tip and do not appear in the control. The default pair matches no
// special case, so it gives "speech.tip.temperature.default".
ordered_json temperature_control(std::string_view stable = "steadier",
                                 std::string_view varied = "more varied") {
  return _speech_control("temperature", "speech.control.label.temp", 0.1, 1.5, 0.8,
                         _temperature_tip(stable, varied));
}
// The default words give the default tip; _chatterbox_turbo_fields passes the pair that selects
// the other one.
ordered_json top_p_control(std::string_view focused = "more focused",
                           std::string_view broad = "broader") {
  return _speech_control("top_p", "speech.control.label.top_p", 0.1, 1.0, 0.9,
                         _top_p_tip(focused, broad));
}
ordered_json repetition_penalty_control() {
  return _speech_control("repetition_penalty", "speech.control.label.rep_pen", 1.0, 2.0, 1.1,
                         _repetition_penalty_tip());
}

// "postprocess_tempo" means that tempo is changed after the audio is generated, "native" that the
// engine takes the speed itself.
ordered_json speed_mode(bool postprocess, const char* note) {
  return {
      {"supported", true}, {"mode", postprocess ? "postprocess_tempo" : "native"}, {"note", note}};
}

// Sorted by code point: byte order of UTF-8 text.
ordered_json sorted_list(const std::set<std::string>& items) {
  // Starts as an explicit array so that an empty set is written as [] and not as null.
  ordered_json list = ordered_json::array();
  for (const std::string& item : items) list.push_back(item);
  return list;
}

// Gives the need of the least demanding variant: 24, 12 and 16 give 12. An entry without variants
// gets 8, and that return also keeps front() from being called on an empty list.
ordered_json memory_rule(const registry::RegistryEntry& entry) {
  if (entry.variants.empty()) return 8;
  int smallest = entry.variants.front().recommended_min_memory_gb;
  for (const auto& variant : entry.variants) {
    smallest = std::min(smallest, variant.recommended_min_memory_gb);
  }
  return smallest;
}

// The default is passed on as given; it is not checked against the supported list.
ordered_json language_mode(const std::string& fallback, const registry::RegistryEntry& entry) {
  return {{"default", fallback}, {"supported", registry::entry_languages(entry)}};
}

}  // namespace

ordered_json _qwen3_tts_fields(const config::SidecarConfig& config,
                               const registry::RegistryEntry& entry, const std::string& mode) {
  // `mode` has to be one of these three keys. Both look-ups below use at(), so another value
  // throws std::out_of_range.
  static const std::map<std::string, std::array<const char*, 2>> kModes = {
      {"base", {"tts.speech", "speech generation with reusable or built-in voice assets"}},
      {"custom_voice", {"tts.speech", "legacy preset-speaker compatibility"}},
      {"voice_design", {"tts.voice_design", "natural-language voice description"}}};
  // Rebuilt on each call, unlike the static table above, because the pointers refer to the
  // configuration passed in this time.
  const std::map<std::string, const std::string*> refs = {
      {"base", &config.qwen3_tts_model},
      {"custom_voice", &config.qwen3_tts_custom_voice_model},
      {"voice_design", &config.qwen3_tts_voice_design_model}};
  const std::string& model_ref = *refs.at(mode);
  const auto& [task, purpose] = kModes.at(mode);
  std::set<std::string> voices(entry.voices.begin(), entry.voices.end());
  // The configured speaker is offered even when the registry does not list it; the set removes the
  // repeat when it does.
  if (mode == "custom_voice") voices.insert(config.qwen3_tts_voice);
  const bool base = mode == "base";
  // The three modes differ mainly in these flags. The base mode takes no instructions but allows
  // voice cloning; custom_voice accepts instructions; voice_design requires them and is the one
  // mode marked as unable to generate in batches. Streaming is marked as supported by the model
  // but not enabled in the API for all three.
  return {
      {"model_ref", model_ref},
      {"output_formats", {"wav"}},
      {"recommended_min_memory_gb", memory_rule(entry)},
      {"voices", sorted_list(voices)},
      {"speed_control", speed_mode(true, "speech.speed_control_note.qwen_postprocess")},
      {"speech_controls",
       {speed_control(true), temperature_control(), top_p_control(), repetition_penalty_control()}},
      {"qwen3_tts",
       {{"mode", mode},
        {"intended_task", task},
        {"instructions",
         {{"supported", !base}, {"required", mode == "voice_design"}, {"purpose", purpose}}},
        {"voice_cloning", {{"supported_by_model", base}, {"enabled_in_api", base}}},
        {"streaming", {{"supported_by_model", true}, {"enabled_in_api", false}}},
        {"batch_generation",
         {{"supported_by_model", mode != "voice_design"}, {"enabled_in_api", false}}}}}};
}

namespace {

// Shared by the turbo and multilingual entries. Speed is fixed to post-processing here, so the
// controls passed in should contain speed_control(true). `purpose` lands in the instructions block
// although instructions are marked as unsupported.
ordered_json chatterbox_fields(const registry::RegistryEntry& entry, const std::string& model_ref,
                               const std::string& language, const char* note, ordered_json controls,
                               const char* mode, const char* purpose) {
  return {{"model_ref", model_ref},
          {"output_formats", {"wav"}},
          {"recommended_min_memory_gb", memory_rule(entry)},
          {"voices", {"default"}},
          {"speed_control", speed_mode(true, note)},
          {"speech_controls", std::move(controls)},
          {"chatterbox_speech",
           {{"mode", mode},
            {"intended_task", "tts.speech"},
            {"language_mode", language_mode(language, entry)},
            {"instructions", {{"supported", false}, {"required", false}, {"purpose", purpose}}},
            {"voice_cloning",
             {{"supported_by_model", true},
              {"enabled_in_api", false},
              {"reference_audio_required", false}}},
            {"streaming", {{"supported_by_model", false}, {"enabled_in_api", false}}}}}};
}

}  // namespace

ordered_json _chatterbox_multilingual_fields(const config::SidecarConfig& config,
                                             const registry::RegistryEntry& entry) {
  // Offers pace and exaggeration where the turbo entry has top_p and repetition penalty. The words
  // "stable" and "varied" are the exact pair that selects the special temperature tip.
  return chatterbox_fields(
      entry, config.chatterbox_multilingual_model, config.chatterbox_multilingual_lang,
      "speech.speed_control_note.chatterbox_multilingual_postprocess",
      {speed_control(true), temperature_control("stable", "varied"),
       _speech_control("pace", "speech.control.label.pace", 0.0, 1.0, 0.5, _pace_tip()),
       _speech_control("exaggeration", "speech.control.label.exag", 0.25, 2.0, 0.5,
                       _exaggeration_tip())},
      "multilingual", "plain multilingual speech generation");
}

ordered_json _chatterbox_turbo_fields(const config::SidecarConfig& config,
                                      const registry::RegistryEntry& entry) {
  // Here the temperature keeps its default tip, while "consistent" and "creative" select the
  // special one for top_p.
  return chatterbox_fields(
      entry, config.chatterbox_turbo_model, config.chatterbox_turbo_lang,
      "speech.speed_control_note.chatterbox_turbo_postprocess",
      {speed_control(true), temperature_control(), top_p_control("consistent", "creative"),
       repetition_penalty_control()},
      "turbo", "low-latency expressive speech generation with inline paralinguistic tags");
}

ordered_json _omnivoice_fields(const config::SidecarConfig& config,
                               const registry::RegistryEntry& entry) {
  // Both speed calls pass false because this engine handles speed itself. generation_controls ties
  // the control ids to the engine's names: "steps" to num_steps and the cfg control to
  // guidance_scale. Instructions are a comma-separated list of attributes, which the two examples
  // show in English and Chinese.
  return {{"model_ref", config.omnivoice_model},
          {"output_formats", {"wav"}},
          {"recommended_min_memory_gb", memory_rule(entry)},
          {"voices", {"default"}},
          {"speed_control", speed_mode(false, "speech.speed_control_note.omnivoice_native")},
          {"speech_controls",
           {speed_control(false),
            _speech_control("steps", "speech.control.label.steps", 4.0, 64.0, 32.0, _steps_tip()),
            _speech_control("cfg_scale", "speech.control.label.cfg", 0.0, 4.0, 2.0, _cfg_tip())}},
          {"omnivoice",
           {{"mode", "omnilingual"},
            {"intended_task", "tts.speech"},
            {"generation_controls",
             {{"steps_maps_to", "num_steps"}, {"cfg_maps_to", "guidance_scale"}}},
            {"language_mode", language_mode(config.omnivoice_lang, entry)},
            {"instructions",
             {{"supported", true},
              {"required", false},
              {"purpose", "comma-separated speaker attributes; not free-form descriptions"},
              {"input_format", "comma_separated_attributes"},
              {"free_form_description", false},
              {"examples", {"male, middle-aged, low pitch", "女，青年，高音调"}}}},
            {"voice_cloning",
             {{"supported_by_model", true},
              {"enabled_in_api", false},
              {"reference_audio_required", false}}},
            {"voice_design", {{"supported_by_model", true}, {"enabled_in_product", true}}},
            {"streaming", {{"supported_by_model", false}, {"enabled_in_api", false}}}}}};
}

namespace {

ordered_json voxcpm_fields(const config::SidecarConfig& config,
                           const registry::RegistryEntry& entry) {
  // Unlike the other speech entries, this one sets neither "voices" nor "speed_control", and its
  // memory figure is a fixed 8 that does not depend on the variants. The default language is a
  // constant and not a configuration value. The step limits are integers, so they are written as 4
  // and 20, where _omnivoice_fields writes 4.0 and 64.0.
  return {{"model_ref", config.voxcpm_model},
          {"output_formats", {"wav"}},
          {"recommended_min_memory_gb", 8},
          {"speech_controls",
           {_speech_control("cfg_scale", "CFG", 0.5, 5.0, 2.0, _cfg_tip()),
            _speech_control("steps", "speech.control.label.steps", 4, 20, 10, _steps_tip())}},
          {"voxcpm",
           {{"mode", "multilingual"},
            {"intended_task", "tts.speech"},
            {"language_mode", language_mode("Chinese", entry)},
            {"instructions",
             {{"supported", true},
              {"required", false},
              {"purpose",
               "style and voice-description prompt injected as a leading parenthetical clause"}}},
            {"voice_cloning",
             {{"supported_by_model", true},
              {"enabled_in_api", true},
              {"reference_audio_required", false}}},
            {"voice_design", {{"supported_by_model", true}, {"enabled_in_product", true}}}}}};
}

// ---- Auto-detection ----

bool status_available(const registry::RegistryEntry& entry) {
  return registry::detect_model_status(entry) == registry::ModelStatus::AVAILABLE;
}

// "Detected" means usable without having been chosen. With "kokoro" configured, the kokoro entry
// gives false even when it is installed, while another available speech entry gives true. The
// early return also saves the status check.
bool auto_detected_engine(const std::string& configured, const registry::RegistryEntry& entry) {
  if (configured == entry.id) return false;
  return status_available(entry);
}

bool _auto_detected_tts_model(const config::SidecarConfig& config,
                              const registry::RegistryEntry& entry) {
  return auto_detected_engine(config.tts_adapter, entry);
}
bool _auto_detected_stt_model(const config::SidecarConfig& config,
                              const registry::RegistryEntry& entry) {
  return auto_detected_engine(config.stt_adapter, entry);
}
// These two are references to the functions above, not wrappers, so a change to either rule
// applies under both names.
constexpr auto& _auto_detected_kokoro = _auto_detected_tts_model;
constexpr auto& _auto_detected_qwen3 = _auto_detected_stt_model;
bool _auto_detected_voice_swap_model(const config::SidecarConfig& config,
                                     const registry::RegistryEntry& entry) {
  return auto_detected_engine(config.voice_swap_adapter, entry);
}
bool _auto_detected_qwen3_aligner(const config::SidecarConfig& config,
                                  const registry::RegistryEntry& entry) {
  // The aligner is governed by an on/off setting, not by an adapter name, so there is no "already
  // chosen" case. When it is switched off, the status check is skipped.
  return config.qwen3_alignment_enabled && status_available(entry);
}

}  // namespace

// Returns null for an id that is not in the registry; per_model_fields relies on this when it
// looks up the aligner.
const registry::RegistryEntry* _entry_by_id(const std::string& model_id) {
  return registry::find_entry(model_id);
}

// ---- Readiness ----

namespace {

// `requirement` names the thing that is missing, a dependency group or a model reference, and
// `scope` says whether it concerns the "runtime" or a "model".
ordered_json issue(const std::string& code, const std::string& message,
                   const std::string& suggestion, const std::string& requirement,
                   const char* scope) {
  return {{"code", code},
          {"message", message},
          {"suggestion", suggestion},
          {"requirement", requirement},
          {"scope", scope}};
}

}  // namespace

ordered_json _runtime_readiness(const registry::RegistryEntry& entry,
                                const std::string& active_variant) {
  ordered_json issues = ordered_json::array();
  const std::optional<std::string>& group = entry.dependency_group;
  // The three checks form a chain: a missing dependency group hides the model check, and a missing
  // model hides the implicit dependencies. The user therefore sees the first obstacle, not its
  // consequences. An absent or empty group counts as nothing to install.
  if (group && !group->empty() && !registry::_dependency_group_installed(*group)) {
    const ordered_json runtime =
        runtime_features::runtime_management_descriptor_for_entry(entry.runtime_attributes());
    // A null descriptor means that the group is not an installable runtime, so the advice is to
    // restore the app. Otherwise the message names the capability and the folder to install into,
    // and at() throws if the descriptor lacks either key.
    if (runtime.is_null()) {
      issues.push_back(
          issue("runtime_dependency_missing",
                "Bundled dependency group '" + *group + "' is missing from the app runtime.",
                "Rebuild or reinstall the packaged app so the bundled dependencies "
                "are restored, then restart Ondara.",
                *group, "runtime"));
    } else {
      issues.push_back(
          issue("runtime_dependency_missing",
                "Runtime capability '" + runtime.at("capability_id").get<std::string>() +
                    "' is not installed locally.",
                "Install this runtime into " +
                    runtime.at("managed_runtime_root").get<std::string>() + " then restart Ondara.",
                *group, "runtime"));
    }
  } else if (!registry::model_ref_cached(active_variant)) {
    // A configured local model folder is not in the hub cache: it counts as downloaded when it
    // is there, as the model's status does, or a working local model would read not ready.
    issues.push_back(issue("model_not_downloaded",
                           "Active variant '" + active_variant + "' is not fully downloaded.",
                           "Download the active model variant from Model Library, then retry.",
                           active_variant, "model"));
  } else {
    for (const std::string& dependency : entry.implicit_dependencies) {
      // Each missing dependency gets an issue of its own, so the list can hold several with the
      // same code; `requirement` tells them apart.
      if (registry::_model_in_hf_cache(dependency)) continue;
      issues.push_back(issue(
          "runtime_dependency_missing",
          "Implicit runtime dependency '" + dependency + "' is not cached locally.",
          "Download the missing dependency from Model Library, then retry.", dependency, "model"));
    }
  }
  // Stands outside the chain above, so Kokoro's own issues are added even when its group or model
  // has already been reported missing.
  if (entry.id == adapters::KOKORO_MODEL_ID) {
    for (const auto& found :
         adapters::collect_kokoro_runtime_dependency_issues(registry::entry_languages(entry))) {
      issues.push_back(found.to_json());
    }
  }
  const bool not_downloaded = std::any_of(issues.begin(), issues.end(), [](const auto& item) {
    return item.at("code") == "model_not_downloaded";
  });
  // A missing model wins over the other issues. A Kokoro entry with an undownloaded model and a
  // missing language package therefore reads "model_not_downloaded", with both issues in the list.
  const char* status = issues.empty()   ? "ready"
                       : not_downloaded ? "model_not_downloaded"
                                        : "runtime_dependency_missing";
  // A braced list is evaluated from left to right, so issues.empty() is read before the list is
  // moved away. Keep "issues" last.
  return {{"ready", issues.empty()}, {"status", status}, {"issues", std::move(issues)}};
}

namespace {

// The cached folder and size of one variant; none when the ref has no local snapshot.
std::optional<ordered_json> _cached_variant_metadata(const registry::RegistryEntry& entry,
                                                     const std::string& model_ref) {
  // Chat models are resolved through the managed look-up and every other task through the general
  // one, so a path found by one rule is not reported for the other.
  const std::optional<fs::path> path = entry.task == "llm.chat"
                                           ? registry::resolve_managed_cached_model_path(model_ref)
                                           : registry::resolve_cached_model_path(model_ref);
  if (!path) return std::nullopt;
  return ordered_json{{"local_path", path->string()},
                      {"local_size_bytes", folder_sizes::_directory_size(*path)}};
}

ordered_json per_model_fields(const CatalogModel& model, const registry::RegistryEntry& entry,
                              const config::SidecarConfig& config) {
  // Held as std::string so that == compares the text; with the table's raw pointers it would
  // compare addresses.
  const std::string id = model.id;
  if (id == "kokoro") {
    std::set<std::string> voices = adapters::kokoro_supported_voices(config.kokoro_model);
    // Adds the configured voice to those the active model supports, so the current setting can be
    // shown in the list even if the model does not declare it.
    voices.insert(config.kokoro_voice);
    return {{"model_ref", config.kokoro_model},
            {"output_formats", {"wav"}},
            {"recommended_min_memory_gb", 8},
            {"speed_control", speed_mode(false, "speech.speed_control_note.kokoro_native")},
            {"speech_controls", {speed_control(false)}},
            {"voices", sorted_list(voices)}};
  }
  if (id == "chatterbox-turbo") return _chatterbox_turbo_fields(config, entry);
  if (id == "qwen3-tts") return _qwen3_tts_fields(config, entry, "base");
  if (id == "chatterbox-multilingual") return _chatterbox_multilingual_fields(config, entry);
  if (id == "omnivoice") return _omnivoice_fields(config, entry);
  if (id == "voxcpm") return voxcpm_fields(config, entry);
  if (id == "qwen3-tts-custom-voice") return _qwen3_tts_fields(config, entry, "custom_voice");
  if (id == "qwen3-tts-voice-design") return _qwen3_tts_fields(config, entry, "voice_design");
  if (id == "whisper") {
    return {{"model_ref", config.whisper_model},
            {"input_formats", SUPPORTED_TRANSCRIPTION_INPUT_FORMATS},
            {"output_formats", {"json", "text", "srt", "vtt"}},
            {"recommended_min_memory_gb", 4},
            {"timestamp_granularity", {"segment"}},
            {"timestamp_source", {"adapter"}}};
  }
  if (id == "qwen3-asr") {
    // The recogniser's entry also reports the state of the separate aligner model, whether or not
    // alignment is enabled. "unknown" covers a registry that has no such entry.
    const registry::RegistryEntry* aligner = _entry_by_id("qwen3-forced-aligner");
    const std::string aligner_status =
        aligner ? std::string(registry::detect_model_status(*aligner)) : "unknown";
    return {{"model_ref", config.qwen3_asr_model},
            {"input_formats", SUPPORTED_TRANSCRIPTION_INPUT_FORMATS},
            {"output_formats", {"json", "text", "srt", "vtt"}},
            {"recommended_min_memory_gb", 8},
            {"timestamp_granularity", {"segment", "unit"}},
            {"timestamp_source", {"adapter", "forced_aligner"}},
            {"forced_aligner",
             {{"enabled", config.qwen3_alignment_enabled},
              {"model_ref", config.qwen3_aligner_model},
              {"status", aligner_status}}}};
  }
  if (id == "qwen3-forced-aligner") {
    return {{"model_ref", config.qwen3_aligner_model},
            {"input_formats", {"audio/wav", "text/plain"}},
            {"output_formats", {"json"}},
            {"timestamp_granularity", {"unit"}},
            {"timestamp_source", {"forced_aligner"}},
            {"recommended_min_memory_gb", 8}};
  }
  // Reached by "chatterbox-vc", the one id in kModels without a test above. A new row in kModels
  // needs its own branch before this line, or it would receive these voice conversion fields.
  return {{"model_ref", config.chatterbox_swap_model},
          {"input_formats", SUPPORTED_AUDIO_INPUT_FORMATS},
          {"output_formats", {"audio/wav"}},
          {"recommended_min_memory_gb", 8}};
}

// The auto-detected flag of a catalogue model, by the rule of its kind.
bool auto_detected(const CatalogModel& model, const registry::RegistryEntry& entry,
                   const config::SidecarConfig& config) {
  const std::string_view id = model.id;
  if (id == "kokoro") return _auto_detected_kokoro(config, entry);
  if (id == "whisper") return _auto_detected_stt_model(config, entry);
  if (id == "qwen3-asr") return _auto_detected_qwen3(config, entry);
  if (id == "qwen3-forced-aligner") return _auto_detected_qwen3_aligner(config, entry);
  if (id == "chatterbox-vc") return _auto_detected_voice_swap_model(config, entry);
  // The default rule is the speech one: ids that are not tested above are compared with
  // tts_adapter. A new model of another kind needs its own test here.
  return _auto_detected_tts_model(config, entry);
}

// The variant refs of a registry entry, without repeats.
std::vector<std::string> variant_refs(const registry::RegistryEntry& entry) {
  // The set both removes repeats and sorts, so the order of the variants in the registry is lost
  // here.
  std::set<std::string> refs;
  for (const auto& variant : entry.variants) refs.insert(variant.model_ref);
  return {refs.begin(), refs.end()};
}

ordered_json model_entry(const registry::RegistryEntry& entry,
                         const config::SidecarConfig& config) {
  // A first choice by the registry; for an entry in kModels the configured reference replaces it
  // below.
  std::string active_variant = registry::resolve_active_variant(entry);
  // The download snapshots of the entry's variant refs, keyed by ref.
  const std::map<std::string, ordered_json> downloads =
      model_downloads::default_model_download_manager().snapshots_for(variant_refs(entry));
  bool detected = false;
  ordered_json extra = ordered_json::object();
  if (const CatalogModel* model = catalog_model(entry.id)) {
    detected = auto_detected(*model, entry, config);
    // The configured reference need not be one of the registry's variants. The snapshots were
    // requested for those variants, so a reference outside them may have no "download" key.
    active_variant = config.*model->model_ref;
    extra = per_model_fields(*model, entry, config);
  }
  // These keys are set after per_model_fields because the assignment above replaces the whole
  // object and would wipe them. Readiness also needs the final value of active_variant.
  extra["runtime_management"] =
      runtime_features::runtime_management_descriptor_for_entry(entry.runtime_attributes());
  extra["runtime_readiness"] = _runtime_readiness(entry, active_variant);
  if (const auto it = downloads.find(active_variant); it != downloads.end()) {
    extra["download"] = it->second;
  }
  // "downloads" is left out when there is no snapshot, so readers must treat the key as optional.
  // The map orders the list by reference.
  if (!downloads.empty()) {
    ordered_json list = ordered_json::array();
    for (const auto& [ref, snapshot] : downloads) list.push_back(snapshot);
    extra["downloads"] = std::move(list);
  }
  // `detected` stays false for an entry that is not in kModels.
  ordered_json descriptor =
      registry::build_model_descriptor(entry, detected, active_variant, extra);
  auto variants = descriptor.find("variants");
  // The descriptor comes from the registry, so its shape is checked before it is changed: without
  // a "variants" array it is returned as it is.
  if (variants != descriptor.end() && variants->is_array()) {
    for (ordered_json& item : *variants) {
      if (!item.is_object()) continue;
      const auto ref_it = item.find("model_ref");
      const std::string ref =
          ref_it != item.end() && ref_it->is_string() ? ref_it->get<std::string>() : "";
      // Adds local_path and local_size_bytes to a variant that is on disk. A variant that is not
      // cached has neither key, which sets it apart from one with size 0.
      if (auto metadata = _cached_variant_metadata(entry, ref)) {
        for (auto& [key, value] : metadata->items()) item[key] = value;
      }
      if (const auto it = downloads.find(ref); it != downloads.end()) item["download"] = it->second;
    }
  }
  return descriptor;
}

}  // namespace

fs::path model_cache_root() { return registry::hf_cache_dir(); }

ordered_json build_models(const config::SidecarConfig& config) {
  ordered_json models = ordered_json::array();
  // The list follows the order of the registry, and each call gathers status, sizes and snapshots
  // anew.
  for (const registry::RegistryEntry& entry : registry::REGISTRY) {
    models.push_back(model_entry(entry, config));
  }
  return models;
}

namespace {
// One pointer per thread, so a scope has no effect on other threads and its list of results needs
// no lock.
thread_local ModelListScope* current_model_list_scope = nullptr;
}  // namespace

// The first scope on a thread becomes the owner. One opened inside it does not register, so
// shared_models keeps using the outer scope and its results.
ModelListScope::ModelListScope() : owner_(current_model_list_scope == nullptr) {
  if (owner_) current_model_list_scope = this;
}

ModelListScope::~ModelListScope() {
  // Just the owner clears the pointer; if an inner scope did so, sharing would stop while the
  // outer one is still open. A scope has to be destroyed on the thread that created it, as the
  // pointer belongs to that thread.
  if (owner_) current_model_list_scope = nullptr;
}

std::shared_ptr<const ordered_json> shared_models(const config::SidecarConfig& config) {
  ModelListScope* scope = current_model_list_scope;
  // Without an open scope each call builds a new list, so the answer reflects the current state.
  if (!scope) return std::make_shared<const ordered_json>(build_models(config));
  // Results are matched by comparing whole configurations, so two that differ in any compared
  // field get separate lists. Inside a scope a found list is returned as first built, even if a
  // download has ended since.
  for (const auto& [built_config, models] : scope->built_) {
    if (built_config == config) return models;
  }
  // Stored after the build has succeeded, so an exception leaves no entry behind and the next call
  // tries again. The shared pointer lets a caller keep the list after the scope has ended, and
  // const keeps sharers from changing it for one another.
  auto models = std::make_shared<const ordered_json>(build_models(config));
  scope->built_.emplace_back(config, models);
  return models;
}

}  // namespace ondara::sidecar::catalog
