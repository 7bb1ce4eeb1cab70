/*
 * Answers the routes' questions about models, voices and adapters from a configuration given by
 * the caller or, without one, from the kept one. For speech and transcription adapters,
 * current_adapter_keys turns each matching catalogue entry into a JSON key made of configuration
 * values and file fingerprints. refresh compares those keys and the selection text with the ones
 * stored at the last build, then returns the kept set or builds a new one that reuses unchanged
 * instances. Voice swap adapters skip the keys and compare the whole configuration. The three
 * adapter caches share one lock, which is held while keys are computed and adapters are built.
 */
#include "ondara_sidecar/entry/app_providers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <typeinfo>

#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/voice_library/voices.hpp"

namespace ondara::sidecar::app_providers {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Each name must be a member of config::to_json's result, because configured_key looks it up with
// at(), which throws when it is missing. A name ending in "_model" also has its value
// fingerprinted as a model source. A model without a row here is keyed on the whole configuration
// instead.
const std::vector<std::pair<std::string, std::vector<std::string>>> ADAPTER_CONFIG_FIELDS = {
    {"kokoro", {"kokoro_model", "kokoro_voice", "kokoro_lang_code"}},
    {"chatterbox-turbo", {"chatterbox_turbo_model", "chatterbox_turbo_lang"}},
    {"chatterbox-multilingual", {"chatterbox_multilingual_model", "chatterbox_multilingual_lang"}},
    {"omnivoice", {"omnivoice_model", "omnivoice_lang"}},
    {"voxcpm", {"voxcpm_model", "voxcpm_voice"}},
    {"qwen3-tts", {"qwen3_tts_model", "qwen3_tts_voice", "qwen3_tts_lang_code"}},
    {"qwen3-tts-custom-voice",
     {"qwen3_tts_custom_voice_model", "qwen3_tts_voice", "qwen3_tts_lang_code"}},
    {"qwen3-tts-voice-design",
     {"qwen3_tts_voice_design_model", "qwen3_tts_voice", "qwen3_tts_lang_code"}},
    {"whisper", {"whisper_model"}},
    {"qwen3-asr", {"qwen3_asr_model", "qwen3_aligner_model", "qwen3_alignment_enabled"}},
};

namespace {

constexpr const char* kAsrModel = "qwen3-asr";
constexpr const char* kAlignerModel = "qwen3-forced-aligner";
constexpr const char* kAlignerField = "qwen3_aligner_model";

// The text form of a member: a text as itself, a missing or null member as the empty text,
// anything else as its compact JSON text.
std::string text_of(const ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return json_text::dumps(value, json_text::compact());
}

// Returns a copy, and null both for a missing member and for a value that is not an object, so
// callers can chain lookups without checking first.
ordered_json member(const ordered_json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? ordered_json() : *it;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// (model_ref, status, local_path) of each variant object, sorted.
std::vector<std::array<std::string, 3>> variant_keys(const ordered_json& model) {
  std::vector<std::array<std::string, 3>> keys;
  const ordered_json variants = member(model, "variants");
  if (!variants.is_array()) return keys;
  for (const ordered_json& variant : variants) {
    if (!variant.is_object()) continue;
    keys.push_back({text_of(member(variant, "model_ref")), text_of(member(variant, "status")),
                    text_of(member(variant, "local_path"))});
  }
  // Sorting makes the key independent of the catalogue's variant order; a mere reordering must not
  // rebuild an adapter.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// An active_variant that is present but null stays null; model_ref steps in only when the member
// is missing.
ordered_json active_variant(const ordered_json& model) {
  if (model.is_object() && model.contains("active_variant")) return model.at("active_variant");
  return member(model, "model_ref");
}

// The catalogue indexed by id text; a later entry replaces an earlier one, ids keep the order of
// their first appearance. The entries stay in `models`, which outlives the index.
using ModelIndex = std::vector<std::pair<std::string, const ordered_json*>>;

// A catalogue that is not an array gives an empty index, and an entry without an id is filed under
// the empty text.
ModelIndex index_by_id(const ordered_json& models) {
  ModelIndex index;
  if (!models.is_array()) return index;
  for (const ordered_json& entry : models) {
    std::string id = text_of(member(entry, "id"));
    auto it =
        std::find_if(index.begin(), index.end(), [&](const auto& e) { return e.first == id; });
    if (it == index.end()) {
      index.emplace_back(std::move(id), &entry);
    } else {
      it->second = &entry;
    }
  }
  return index;
}

const std::vector<std::string>* config_fields_of(const std::string& model_id) {
  for (const auto& [id, fields] : ADAPTER_CONFIG_FIELDS) {
    if (id == model_id) return &fields;
  }
  return nullptr;
}

// The id must have a row in ADAPTER_CONFIG_FIELDS, since the lookup result is dereferenced
// unchecked. The key is [values, sources, entry fingerprint, aligner fingerprint]; for "whisper"
// that is one value, one source, the entry's fingerprint and null.
ordered_json configured_key(const std::string& id, const ordered_json& entry,
                            const config::SidecarConfig& current, const ordered_json& config_fields,
                            const ModelIndex& index) {
  const bool aligned = id == kAsrModel && current.qwen3_alignment_enabled;
  ordered_json values = ordered_json::array();
  ordered_json sources = ordered_json::array();
  for (const std::string& field : *config_fields_of(id)) {
    // With alignment off the aligner model has no part in the key, so changing it keeps the
    // adapter. The switch itself is among the values, so turning alignment on or off does change
    // the key.
    if (id == kAsrModel && !aligned && field == kAlignerField) continue;
    const ordered_json& value = config_fields.at(field);
    values.push_back(value);
    if (ends_with(field, "_model")) sources.push_back(adapter_source_fingerprint(text_of(value)));
  }
  ordered_json aligner = nullptr;
  if (aligned) {
    auto it = std::find_if(index.begin(), index.end(),
                           [](const auto& e) { return e.first == kAlignerModel; });
    // An aligner missing from the catalogue is fingerprinted as an empty object, so the key can
    // change once it is listed.
    aligner = adapter_model_fingerprint(it == index.end() ? ordered_json::object() : *it->second);
  }
  return ordered_json::array({values, sources, adapter_model_fingerprint(entry), aligner});
}

// One critical section under the caller's lock: nothing is stored before `build` returns, and an
// instance whose key is unchanged and whose concrete type is the same is carried over.
template <class Adapters, class Build>
std::shared_ptr<const Adapters> refresh(detail::AdapterCache<Adapters>& cache,
                                        const AdapterKeys& keys, const std::string& selection,
                                        const Build& build) {
  // On a hit the caller gets the same pointer as before and build is not called.
  if (cache.adapters && cache.selection == selection && cache.keys == keys) return cache.adapters;
  Adapters adapters = build();
  if (cache.adapters) {
    for (auto& [id, adapter] : adapters) {
      const auto key = keys.find(id);
      const auto old_key = cache.keys.find(id);
      const auto previous = cache.adapters->find(id);
      // An adapter is reused only if its id has a key in both the old and the new map and the two
      // are equal; an id without a key always gets the new instance.
      if (key == keys.end() || old_key == cache.keys.end() || old_key->second != key->second) {
        continue;
      }
      if (previous == cache.adapters->end() || !previous->second || !adapter) continue;
      // typeid on the dereferenced pointers compares the objects' run-time classes, so a build
      // that now chooses another class for the same id keeps its new instance.
      if (typeid(*previous->second) == typeid(*adapter)) adapter = previous->second;
    }
  }
  // A fresh set replaces the old one instead of altering it, so callers still holding the earlier
  // pointer keep a complete, unchanged set. Keys and selection are stored only now, so a build
  // that throws leaves the cache as it was.
  cache.adapters = std::make_shared<const Adapters>(std::move(adapters));
  cache.keys = keys;
  cache.selection = selection;
  return cache.adapters;
}

// The adapter choice together with the family switches: a change of either rebuilds the set. The
// catalogue lists a switched-off family too, so its key alone would keep a disabled adapter.
std::string selection_of(const std::string& adapter, std::initializer_list<bool> switches) {
  // Adapter "auto" with the switches on and off gives "auto|10".
  std::string selection = adapter + "|";
  for (const bool on : switches) selection += on ? '1' : '0';
  return selection;
}

// The position of a switch in the text identifies its family, so a new family switch has to be
// added to this list to trigger a rebuild.
std::string tts_selection(const config::SidecarConfig& c) {
  return selection_of(
      c.tts_adapter,
      {c.kokoro_enabled, c.chatterbox_turbo_enabled, c.chatterbox_multilingual_enabled,
       c.omnivoice_enabled, c.voxcpm_enabled, c.qwen3_tts_base_enabled,
       c.qwen3_tts_custom_voice_enabled, c.qwen3_tts_voice_design_enabled});
}

std::string stt_selection(const config::SidecarConfig& c) {
  return selection_of(c.stt_adapter, {c.qwen3_asr_enabled, c.whisper_enabled});
}

}  // namespace

// The array's length tells the cases apart: "org/model" gives one element, an unreadable local
// path two, a readable one four. A local model that appears later therefore changes its key.
ordered_json adapter_source_fingerprint(const std::string& model_ref) {
  if (model_ref.empty() || (model_ref[0] != '/' && model_ref[0] != '~' && model_ref[0] != '.')) {
    return ordered_json::array({model_ref});
  }
  const fs::path path = paths::expand_user(model_ref);
  struct stat status {};
  std::error_code error;
  // stat follows symbolic links, so pointing a link at another target changes the device, inode or
  // time recorded here.
  if (::stat(path.c_str(), &status) != 0) return ordered_json::array({model_ref, nullptr});
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) return ordered_json::array({model_ref, nullptr});
  // The cast comes before the multiplication so that the product is computed in 64 bits: 2 s and 5
  // ns give 2000000005.
  const std::int64_t mtime_ns =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  return ordered_json::array({resolved.string(), static_cast<std::uint64_t>(status.st_dev),
                              static_cast<std::uint64_t>(status.st_ino), mtime_ns});
}

ordered_json adapter_model_fingerprint(const ordered_json& model) {
  ordered_json keys = ordered_json::array();
  ordered_json sources = ordered_json::array();
  for (const auto& key : variant_keys(model)) {
    keys.push_back(ordered_json::array({key[0], key[1], key[2]}));
    // Variants without a local path add no source, so sources can be shorter than keys.
    if (!key[2].empty()) sources.push_back(adapter_source_fingerprint(key[2]));
  }
  // Only the readiness status enters the fingerprint; other readiness details may change without a
  // rebuild.
  const ordered_json readiness = member(model, "runtime_readiness");
  return ordered_json::array(
      {member(model, "status"), active_variant(model), keys, sources,
       adapter_source_fingerprint(text_of(member(model, "local_path"))),
       readiness.is_object() ? member(readiness, "status") : ordered_json()});
}

Providers::Providers(Builders builders) : builders_(std::move(builders)) {}

// Copies the kept configuration, so the caller's value stays the same when a newer one is loaded.
config::SidecarConfig Providers::current_config() const { return *builders_.load_config(); }

config::SidecarConfig Providers::resolve(const OptionalConfig& config) const {
  return config ? *config : current_config();
}

ordered_json Providers::current_models(const OptionalConfig& config) const {
  return *current_models_shared(config);
}

// In the second case the temporary pointer from load_config lives until build_models has returned,
// which keeps the referenced configuration valid for the call.
std::shared_ptr<const ordered_json> Providers::current_models_shared(
    const OptionalConfig& config) const {
  // A given configuration is passed on without a copy.
  return config ? builders_.build_models(*config)
                : builders_.build_models(*builders_.load_config());
}

std::shared_ptr<const ordered_json> Providers::current_agent_manifest(
    const OptionalConfig& config) const {
  // Built anew for every request; the kept configuration is read without a copy.
  const std::shared_ptr<const config::SidecarConfig> kept_current =
      config ? nullptr : builders_.load_config();
  // This reference may point into kept_current, which therefore has to stay in scope until the
  // manifest is built.
  const config::SidecarConfig& current = config ? *config : *kept_current;
  const std::shared_ptr<const ordered_json> models = builders_.build_models(current);
  return std::make_shared<const ordered_json>(catalog::build_agent_capabilities(current, *models));
}

// The configuration and the stamp together form the cache key, and the builder reads the
// configuration from that key, so the kept voices belong to the values they are compared by.
ordered_json Providers::current_voices(const OptionalConfig& config) const {
  // The stamp is taken before the voices are read: a write after it makes the next stamp differ.
  return kept_voices_.get(
      VoicesSources{resolve(config), voices::voice_source_stamp()},
      [](const VoicesSources& sources) { return voices::build_voice_assets(sources.config); });
}

AdapterKeys Providers::current_adapter_keys(const config::SidecarConfig& current,
                                            std::string_view task_prefix) const {
  // The index below points into this list, so the pointer must be held until the loop ends.
  const std::shared_ptr<const ordered_json> models = builders_.build_models(current);
  const ModelIndex index = index_by_id(*models);
  // One form of the configuration for every key.
  const ordered_json config_fields = config::to_json(current);
  AdapterKeys keys;
  for (const auto& [id, entry] : index) {
    if (!text_of(member(*entry, "task")).starts_with(task_prefix)) continue;
    if (config_fields_of(id) == nullptr) {
      // Without a list of relevant fields, any configuration change has to count as a change for
      // this model.
      keys[id] = ordered_json::array({config_fields, adapter_model_fingerprint(*entry)});
    } else {
      keys[id] = configured_key(id, *entry, current, config_fields, index);
    }
  }
  return keys;
}

std::shared_ptr<const adapters::TTSAdapters> Providers::current_tts_adapters(
    const OptionalConfig& config) {
  // Resolved once, so the keys, the selection and the build all see the same configuration even if
  // the kept one changes meanwhile.
  const config::SidecarConfig current = resolve(config);
  std::lock_guard lock(adapter_cache_lock_);
  return refresh(tts_cache_, current_adapter_keys(current, "tts."), tts_selection(current),
                 [&] { return builders_.build_tts_adapters(current); });
}

std::shared_ptr<const adapters::STTAdapters> Providers::current_stt_adapters(
    const OptionalConfig& config) {
  const config::SidecarConfig current = resolve(config);
  std::lock_guard lock(adapter_cache_lock_);
  // Only entries whose task begins with "stt.transcribe" get a key; an adapter built for any other
  // entry is not carried over.
  return refresh(stt_cache_, current_adapter_keys(current, "stt.transcribe"),
                 stt_selection(current), [&] { return builders_.build_stt_adapters(current); });
}

std::shared_ptr<const adapters::VoiceSwapAdapters> Providers::current_voice_swap_adapters(
    const OptionalConfig& config) {
  const config::SidecarConfig current = resolve(config);
  // Under the cache lock too: the kept set is swapped by several threads, and a second build at the
  // same time would load the conversion model twice.
  std::lock_guard lock(adapter_cache_lock_);
  // The comparison covers the configuration alone, so a change in the catalogue or in model files
  // does not rebuild this set.
  if (cached_voice_swap_adapters_ && cached_voice_swap_config_ == current) {
    return cached_voice_swap_adapters_;
  }
  // If the build throws, neither member is assigned, and the old set stays paired with its own
  // configuration.
  cached_voice_swap_adapters_ = std::make_shared<const adapters::VoiceSwapAdapters>(
      builders_.build_voice_swap_adapters(current));
  cached_voice_swap_config_ = current;
  return cached_voice_swap_adapters_;
}

service::VoicesByModel Providers::current_voices_by_model(const OptionalConfig& config) const {
  return service::voices_by_model(resolve(config));
}

service::ModelRefsByModel Providers::current_model_refs_by_model(
    const OptionalConfig& config) const {
  return service::model_refs_by_model(*current_models_shared(resolve(config)));
}

std::set<std::string> Providers::current_speech_model_ids(const OptionalConfig& config) const {
  std::set<std::string> ids;
  const auto models = current_models_shared(resolve(config));
  for (const ordered_json& entry : *models) {
    if (text_of(member(entry, "task")) != "tts.speech") continue;
    // Unlike the task, the id is required here: at() throws for a speech entry without one.
    // Repeated ids collapse in the set.
    ids.insert(text_of(entry.at("id")));
  }
  return ids;
}

}  // namespace ondara::sidecar::app_providers
