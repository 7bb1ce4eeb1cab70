/*
 * Holds the fixed table of models the engine offers and turns an entry into JSON that tells
 * whether it can run. Two questions decide a status, in this order: are the runtime packages of
 * the dependency group there, and are the weights of the chosen variant on disk. The first goes to
 * runtime_features, which reads an entry as JSON rather than as a RegistryEntry; the second goes
 * to the managed hub cache or to a local folder. Nothing is stored between calls, so each status
 * reflects the disk at that moment.
 */
#include "ondara_sidecar/models/registry.hpp"

#include <stdexcept>

#include "ondara_sidecar/models/hub_client.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/models/model_defaults.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::registry {

namespace {

// Runs while REGISTRY is being initialised and copies the speaker constants into the owned strings
// that the `voices` field needs.
std::vector<std::string> speaker_list() {
  return {model_defaults::QWEN3_TTS_SPEAKERS.begin(), model_defaults::QWEN3_TTS_SPEAKERS.end()};
}

}  // namespace

// No entry lists languages: each model falls back to what its family declares. Each entry's
// first variant is its built-in configured reference.
const std::vector<RegistryEntry> REGISTRY = {
    {.id = "kokoro",
     .dependency_group = "bundled-mlx-audio",
     .variants = {{"mlx-community/Kokoro-82M-bf16", "Kokoro 82M bf16", 8},
                  {"mlx-community/Kokoro-82M-8bit", "Kokoro 82M 8-bit", 8}},
     .task = "tts.speech",
     .display_name = "Kokoro",
     .shared_model_family = "kokoro",
     .primary_ui_surface = "speech"},
    {.id = "chatterbox-turbo",
     .dependency_group = "bundled-mlx-audio",
     .variants = {{"mlx-community/chatterbox-turbo-fp16", "Chatterbox Turbo fp16", 8},
                  {"mlx-community/chatterbox-turbo-8bit", "Chatterbox Turbo 8-bit", 8},
                  {"mlx-community/chatterbox-turbo-4bit", "Chatterbox Turbo 4-bit", 8}},
     .task = "tts.speech",
     .display_name = "Chatterbox Turbo",
     .shared_model_family = "chatterbox",
     .primary_ui_surface = "speech"},
    {.id = "qwen3-tts",
     .dependency_group = "bundled-mlx-audio",
     .variants = {{"mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit", "Qwen3-TTS 0.6B Base 8-bit", 8},
                  {"mlx-community/Qwen3-TTS-12Hz-0.6B-Base-4bit", "Qwen3-TTS 0.6B Base 4-bit", 8},
                  {"mlx-community/Qwen3-TTS-12Hz-0.6B-Base-bf16", "Qwen3-TTS 0.6B Base bf16", 8}},
     .task = "tts.speech",
     .display_name = "Qwen3-TTS",
     .shared_model_family = "qwen3-tts",
     .primary_ui_surface = "speech"},
    {.id = "chatterbox-multilingual",
     .dependency_group = "bundled-mlx-audio",
     .variants = {{"mlx-community/chatterbox-multilingual-fp16", "Chatterbox Multilingual fp16", 8},
                  {"mlx-community/chatterbox-fp16", "Chatterbox fp16", 8},
                  {"mlx-community/chatterbox-8bit", "Chatterbox 8-bit", 8},
                  {"mlx-community/chatterbox-4bit", "Chatterbox 4-bit", 8}},
     .task = "tts.speech",
     .display_name = "Chatterbox Multilingual",
     .shared_model_family = "chatterbox",
     .primary_ui_surface = "speech"},
    {.id = "omnivoice",
     .dependency_group = "bundled-mlx-audio",
     .capability_tags = {"voice_design"},
     .variants = {{model_defaults::DEFAULT_MLX_OMNIVOICE_MODEL, "OmniVoice bf16", 8}},
     .task = "tts.speech",
     .display_name = "OmniVoice",
     .shared_model_family = "omnivoice",
     .primary_ui_surface = "speech"},
    {.id = "voxcpm",
     .dependency_group = "bundled-mlx-audio",
     .capability_tags = {"voice_design"},
     .variants = {{model_defaults::DEFAULT_MLX_VOXCPM_MODEL, "VoxCPM2 8-bit", 8}},
     .task = "tts.speech",
     .display_name = "VoxCPM",
     .shared_model_family = "voxcpm",
     .primary_ui_surface = "speech"},
    {.id = "qwen3-tts-custom-voice",
     .dependency_group = "bundled-mlx-audio",
     .variants = {{"mlx-community/Qwen3-TTS-12Hz-0.6B-CustomVoice-8bit",
                   "Qwen3-TTS 0.6B Custom Voice 8-bit", 8},
                  {"mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit",
                   "Qwen3-TTS 1.7B Custom Voice 8-bit", 8}},
     .task = "tts.speech",
     .voices = speaker_list(),
     .display_name = "Qwen3-TTS Custom Voice",
     .shared_model_family = "qwen3-tts",
     .primary_ui_surface = "speech"},
    {.id = "qwen3-tts-voice-design",
     .dependency_group = "bundled-mlx-audio",
     .capability_tags = {"voice_design"},
     .variants = {{"mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-4bit",
                   "Qwen3-TTS 1.7B Voice Design 4-bit", 8}},
     .task = "tts.voice_design",
     .display_name = "Qwen3-TTS Voice Design",
     .shared_model_family = "qwen3-tts",
     .primary_ui_surface = "voice_design"},
    {.id = "whisper",
     .dependency_group = "bundled-mlx-audio",
     .variants = {{"mlx-community/whisper-large-v3-turbo", "Whisper Large v3 Turbo", 4},
                  {"mlx-community/whisper-tiny", "Whisper Tiny", 4},
                  {"mlx-community/whisper-base-mlx", "Whisper Base", 4},
                  {"mlx-community/whisper-small-mlx", "Whisper Small", 4},
                  {"mlx-community/whisper-medium-mlx", "Whisper Medium", 4},
                  {"mlx-community/whisper-large-v3-mlx", "Whisper Large v3", 8}},
     .task = "stt.transcribe",
     .display_name = "Whisper",
     .shared_model_family = "whisper",
     .primary_ui_surface = "transcribe"},
    {.id = "qwen3-asr",
     .dependency_group = "bundled-mlx-audio",
     .variants = {{"mlx-community/Qwen3-ASR-0.6B-8bit", "Qwen3-ASR 0.6B 8-bit", 8},
                  {"mlx-community/Qwen3-ASR-0.6B-bf16", "Qwen3-ASR 0.6B bf16", 8},
                  {"mlx-community/Qwen3-ASR-1.7B-8bit", "Qwen3-ASR 1.7B 8-bit", 8}},
     .task = "stt.transcribe",
     .display_name = "Qwen3-ASR",
     .shared_model_family = "qwen3-asr",
     .primary_ui_surface = "transcribe"},
    {.id = "qwen3-forced-aligner",
     .dependency_group = "bundled-mlx-audio",
     .variants = {{"mlx-community/Qwen3-ForcedAligner-0.6B-4bit", "Qwen3 Forced Aligner 0.6B 4-bit",
                   8}},
     .task = "stt.align",
     .display_name = "Qwen3 Forced Aligner",
     .shared_model_family = "qwen3-asr",
     .primary_ui_surface = "transcribe"},
    {.id = "chatterbox-vc",
     .dependency_group = "bundled-mlx-audio",
     .variants = {{"mlx-community/chatterbox-vc-fp16", "Chatterbox VC fp16", 8}},
     .task = "audio.voice_swap",
     .display_name = "Chatterbox VC",
     .shared_model_family = "chatterbox",
     .primary_ui_surface = "voice_swap"},
    {.id = "qwen3.5-local-llm",
     .dependency_group = "bundled-llm-mlx",
     .variants = {{"mlx-community/Qwen3.5-2B-MLX-4bit", "Qwen3.5 2B 4-bit", 8},
                  {"mlx-community/Qwen3.5-0.8B-MLX-4bit", "Qwen3.5 0.8B 4-bit", 8},
                  {"mlx-community/Qwen3.5-4B-4bit", "Qwen3.5 4B 4-bit", 8}},
     .task = "llm.chat",
     .display_name = "Qwen3.5 Local",
     .shared_model_family = "qwen3.5",
     .primary_ui_surface = "text_ai"},
};

// The bridge to runtime_features. An absent dependency group is written as null instead of leaving
// the key out; the reader there accepts strings alone, so null ends up meaning "core".
nlohmann::ordered_json RegistryEntry::runtime_attributes() const {
  return {
      {"id", id},
      {"dependency_group", dependency_group ? nlohmann::ordered_json(*dependency_group) : nullptr},
      {"required_dependency_groups", required_dependency_groups}};
}

// Ids are compared exactly, case included, and the first match wins. The pointer leads into the
// constant REGISTRY, so callers may keep it and must not free it.
const RegistryEntry* find_entry(const std::string& id) {
  for (const RegistryEntry& entry : REGISTRY) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// The cache folder is asked for again on each call, not remembered here. A result means that a
// snapshot was found, not that its files are complete; _model_in_hf_cache checks that.
std::optional<std::filesystem::path> resolve_cached_model_path(const std::string& model_ref) {
  return hub_client::cached_snapshot(model_ref, hf_cache_dir().string());
}

std::optional<std::filesystem::path> resolve_managed_cached_model_path(
    const std::string& model_ref) {
  return resolve_cached_model_path(model_ref);
}

// Walks the whole snapshot and stops at the first dangling link. A hub snapshot is normally a tree
// of links into a blob store, so a link without a target stands for a file whose content is not
// there. Plain files and folders pass without a check, and a snapshot folder with nothing in it
// counts as present.
bool _model_in_hf_cache(const std::string& model_ref) {
  const std::optional<std::filesystem::path> snapshot = resolve_cached_model_path(model_ref);
  if (!snapshot) return false;
  std::error_code error;
  // The error_code forms keep an unreadable folder from throwing. By default the iterator does not
  // descend into linked folders, so for those the link target alone is tested.
  for (std::filesystem::recursive_directory_iterator it(*snapshot, error), end; !error && it != end;
       it.increment(error)) {
    // Kept apart from `error`, which steers the loop: a failed look at one entry must not end the
    // walk or change the final result by itself.
    std::error_code entry_error;
    // is_symlink looks at the link itself while exists follows it, so both hold together just for
    // a link whose target cannot be reached.
    if (it->is_symlink(entry_error) && !std::filesystem::exists(it->path(), entry_error)) {
      return false;
    }
  }
  // A failed step also ends the loop, so reaching this line does not prove that everything was
  // seen. A walk cut short counts as not cached.
  return !error;
}

// The entry's own list replaces the declared one; the two are not merged. The fallback is looked
// up by the entry's id, not by `shared_model_family`.
std::vector<std::string> entry_languages(const RegistryEntry& entry) {
  if (!entry.languages.empty()) return entry.languages;
  return languages::model_declared_languages(entry.id);
}

// The group name doubles as a capability id. "tts-omnivoice" is a known capability, so an
// installed managed layer satisfies it; "bundled-mlx-audio" is not, so its modules must be found
// on the module search path.
bool _dependency_group_installed(const std::string& group) {
  return runtime_features::runtime_capability_is_installed(group);
}

// The first character picks the rule: "~/models/x" is tested as a folder,
// "mlx-community/whisper-tiny" is looked up in the hub cache. An empty reference takes the hub
// route.
bool model_ref_cached(const std::string& model_ref) {
  if (!model_ref.empty() && (model_ref[0] == '/' || model_ref[0] == '~' || model_ref[0] == '.')) {
    std::error_code error;
    // For a local reference an existing folder is enough; its content is not walked as a
    // snapshot's is. A path to a plain file, or one that cannot be examined, gives false.
    return std::filesystem::is_directory(paths::expand_user(model_ref), error);
  }
  return _model_in_hf_cache(model_ref);
}

// Depends on the order of `variants`: for "kokoro" this gives "mlx-community/Kokoro-82M-bf16", and
// moving another variant to the front changes the default.
std::string resolve_active_variant(const RegistryEntry& entry) {
  return entry.variants.empty() ? std::string() : entry.variants.front().model_ref;
}

namespace {

// Treats an absent group and an empty one alike, as runtime_features does when it maps both to
// "core". Callers may dereference `dependency_group` after a true result.
bool has_group(const RegistryEntry& entry) {
  return entry.dependency_group && !entry.dependency_group->empty();
}

// Where a snapshot lies but some file is still missing or marked incomplete.
bool broken_cache(const std::string& model_ref) {
  // Both halves are needed: a model without a snapshot is merely not downloaded, and a complete
  // one is not broken.
  return resolve_cached_model_path(model_ref).has_value() && !_model_in_hf_cache(model_ref);
}

}  // namespace

// The runtime is tested before the weights, so a model whose weights are cached still reports the
// missing runtime first. The returned view points at a ModelStatus constant and stays valid for
// the whole run.
std::string_view detect_model_status(const RegistryEntry& entry,
                                     const std::optional<std::string>& active_variant) {
  if (has_group(entry) && !_dependency_group_installed(*entry.dependency_group)) {
    // A null descriptor means that no single managed capability covers the entry. A missing
    // "bundled-mlx-audio" therefore gives DEPENDENCY_MISSING, while a missing "tts-voxcpm" gives
    // NOT_INSTALLED, which tells the application that an install can help.
    const bool managed =
        !runtime_features::runtime_management_descriptor_for_entry(entry.runtime_attributes())
             .is_null();
    return managed ? ModelStatus::NOT_INSTALLED : ModelStatus::DEPENDENCY_MISSING;
  }
  // Just an absent value selects the first variant. An empty string is a value: it is looked up as
  // it stands.
  const std::string ref = active_variant ? *active_variant : resolve_active_variant(entry);
  return model_ref_cached(ref) ? ModelStatus::AVAILABLE : ModelStatus::NOT_DOWNLOADED;
}

// Works out a status per variant and one for the whole entry. The latter follows `active_variant`,
// which is not checked against the entry's list, so the two levels can differ: with the second
// variant active and cached, the entry is available while the first variant may be not_downloaded.
nlohmann::ordered_json build_model_descriptor(const RegistryEntry& entry, bool auto_detected,
                                              const std::string& active_variant,
                                              const nlohmann::ordered_json& extra_fields) {
  using nlohmann::ordered_json;
  // Tested once ahead of the loop, so that with the runtime in place the variants need nothing but
  // their cache check.
  const bool group_ok = !has_group(entry) || _dependency_group_installed(*entry.dependency_group);
  ordered_json variants = ordered_json::array();
  for (const RegistryVariant& variant : entry.variants) {
    // Looked up even when the runtime is missing, because `has_broken_cache` below reports on the
    // weights regardless of the status.
    const bool cached = model_ref_cached(variant.model_ref);
    // With the group missing, detect_model_status supplies the reason, which comes from the
    // entry's group and not from the variant. Otherwise the cache result just obtained is reused
    // rather than walking the snapshot again.
    const std::string_view status = !group_ok ? detect_model_status(entry, variant.model_ref)
                                    : cached  ? ModelStatus::AVAILABLE
                                              : ModelStatus::NOT_DOWNLOADED;
    variants.push_back(
        {{"model_ref", variant.model_ref},
         {"display_name", variant.display_name.empty() ? variant.model_ref : variant.display_name},
         {"status", status},
         {"has_broken_cache", !cached && broken_cache(variant.model_ref)},
         {"recommended_min_memory_gb", variant.recommended_min_memory_gb}});
  }
  // Empty display and family names fall back to the id, so readers get usable text.
  // `requires_download` says that the model has weights to fetch, not that they are still absent;
  // `status` tells that.
  ordered_json descriptor = {
      {"id", entry.id},
      {"task", entry.task},
      {"display_name", entry.display_name.empty() ? entry.id : entry.display_name},
      {"shared_model_family",
       entry.shared_model_family.empty() ? entry.id : entry.shared_model_family},
      {"backend", "mlx"},
      {"adapter", entry.id},
      {"status", detect_model_status(entry, active_variant)},
      {"languages", entry_languages(entry)},
      {"active_variant", active_variant},
      {"auto_detected", auto_detected},
      {"requires_download", !entry.variants.empty()},
      {"offline_capable", true},
      {"dependency_group",
       has_group(entry) ? ordered_json(*entry.dependency_group) : ordered_json(nullptr)},
      {"primary_ui_surface", entry.primary_ui_surface},
      {"capability_tags", entry.capability_tags},
      {"variants", std::move(variants)}};
  // A null value is refused too: callers with nothing to add must pass an empty object.
  if (!extra_fields.is_object()) throw std::invalid_argument("extra fields are not an object");
  // Runs last so that the caller's fields win: an extra "status" replaces the computed one. The
  // ordered JSON type keeps a replaced key in its place and puts new keys at the end.
  for (const auto& [key, value] : extra_fields.items()) descriptor[key] = value;
  return descriptor;
}

// Returns copies, so the result may outlive `entry`.
std::vector<nlohmann::ordered_json> descriptor_items(const nlohmann::ordered_json& entry,
                                                     std::string_view key) {
  if (!entry.is_object()) throw std::invalid_argument("model descriptor is not an object");
  const auto it = entry.find(std::string(key));
  // A missing key and a value of another type give the same empty list, so callers cannot tell
  // them apart here.
  if (it == entry.end() || !it->is_array()) return {};
  return {it->begin(), it->end()};
}

}  // namespace ondara::sidecar::registry
