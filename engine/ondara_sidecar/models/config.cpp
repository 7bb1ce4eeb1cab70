/*
 * Fills a configuration from the environment and writes it out as JSON. Two tables tie a field's
 * JSON name, its variable and its struct member together, and both load_config and to_json walk
 * them, so a new row reaches both. kept_config sits in front of load_config: it compares the
 * ONDARA_* entries of the environment with the list stored beside the last result, and loads again
 * only when they differ. A new setting therefore needs a struct member and a table row, and a
 * variable with the common prefix, or the kept copy would not notice its changes.
 */
#include "ondara_sidecar/models/config.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "ondara_sidecar/models/model_defaults.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/kept_value.hpp"
#include "ondara_sidecar/support/paths.hpp"

namespace ondara::sidecar::config {
namespace {

// The pointer to member lets one loop fill any string field. `fallback` is the value used when the
// variable is absent or blank.
struct TextField {
  const char* name;
  const char* variable;
  const char* fallback;
  std::string SidecarConfig::*member;
};

// Row order is also the key order of the JSON output, so keep it in step with the struct's
// declaration order.
constexpr auto kTextFields = std::to_array<TextField>({
    {"tts_adapter", "ONDARA_TTS_ADAPTER", "kokoro", &SidecarConfig::tts_adapter},
    {"stt_adapter", "ONDARA_STT_ADAPTER", "qwen3-asr", &SidecarConfig::stt_adapter},
    {"voice_swap_adapter", "ONDARA_VOICE_SWAP_ADAPTER", "chatterbox-vc",
     &SidecarConfig::voice_swap_adapter},
    {"kokoro_model", "ONDARA_KOKORO_MODEL", "mlx-community/Kokoro-82M-bf16",
     &SidecarConfig::kokoro_model},
    {"kokoro_voice", "ONDARA_KOKORO_VOICE", "af_heart", &SidecarConfig::kokoro_voice},
    {"kokoro_lang_code", "ONDARA_KOKORO_LANG_CODE", "a", &SidecarConfig::kokoro_lang_code},
    {"chatterbox_turbo_model", "ONDARA_CHATTERBOX_TURBO_MODEL",
     "mlx-community/chatterbox-turbo-fp16", &SidecarConfig::chatterbox_turbo_model},
    {"chatterbox_turbo_lang", "ONDARA_CHATTERBOX_TURBO_LANG", "en",
     &SidecarConfig::chatterbox_turbo_lang},
    {"chatterbox_multilingual_model", "ONDARA_CHATTERBOX_MULTILINGUAL_MODEL",
     "mlx-community/chatterbox-multilingual-fp16", &SidecarConfig::chatterbox_multilingual_model},
    {"chatterbox_multilingual_lang", "ONDARA_CHATTERBOX_MULTILINGUAL_LANG", "en",
     &SidecarConfig::chatterbox_multilingual_lang},
    {"omnivoice_model", "ONDARA_OMNIVOICE_MODEL", model_defaults::DEFAULT_MLX_OMNIVOICE_MODEL,
     &SidecarConfig::omnivoice_model},
    {"omnivoice_lang", "ONDARA_OMNIVOICE_LANG", "en", &SidecarConfig::omnivoice_lang},
    {"voxcpm_model", "ONDARA_VOXCPM_MODEL", model_defaults::DEFAULT_MLX_VOXCPM_MODEL,
     &SidecarConfig::voxcpm_model},
    {"voxcpm_voice", "ONDARA_VOXCPM_VOICE", "default", &SidecarConfig::voxcpm_voice},
    {"qwen3_tts_model", "ONDARA_QWEN3_TTS_MODEL", "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit",
     &SidecarConfig::qwen3_tts_model},
    {"qwen3_tts_custom_voice_model", "ONDARA_QWEN3_TTS_CUSTOM_VOICE_MODEL",
     "mlx-community/Qwen3-TTS-12Hz-0.6B-CustomVoice-8bit",
     &SidecarConfig::qwen3_tts_custom_voice_model},
    {"qwen3_tts_voice_design_model", "ONDARA_QWEN3_TTS_VOICE_DESIGN_MODEL",
     "mlx-community/Qwen3-TTS-12Hz-1.7B-VoiceDesign-4bit",
     &SidecarConfig::qwen3_tts_voice_design_model},
    {"qwen3_tts_voice", "ONDARA_QWEN3_TTS_VOICE", "Vivian", &SidecarConfig::qwen3_tts_voice},
    {"qwen3_tts_lang_code", "ONDARA_QWEN3_TTS_LANG_CODE", "auto",
     &SidecarConfig::qwen3_tts_lang_code},
    {"whisper_model", "ONDARA_WHISPER_MODEL", "mlx-community/whisper-large-v3-turbo",
     &SidecarConfig::whisper_model},
    {"qwen3_asr_model", "ONDARA_QWEN3_ASR_MODEL", "mlx-community/Qwen3-ASR-0.6B-8bit",
     &SidecarConfig::qwen3_asr_model},
    {"qwen3_aligner_model", "ONDARA_QWEN3_ALIGNER_MODEL",
     "mlx-community/Qwen3-ForcedAligner-0.6B-4bit", &SidecarConfig::qwen3_aligner_model},
    {"chatterbox_swap_model", "ONDARA_CHATTERBOX_SWAP_MODEL", "mlx-community/chatterbox-vc-fp16",
     &SidecarConfig::chatterbox_swap_model},
    {"onboard_textai_model", "ONDARA_ONBOARD_TEXTAI_MODEL", "mlx-community/Qwen3.5-2B-MLX-4bit",
     &SidecarConfig::onboard_textai_model},
});

// There is no fallback column: a switch's default is the member's own initialiser in
// SidecarConfig, which loading leaves alone when the variable is blank.
struct FlagField {
  const char* name;
  const char* variable;
  bool SidecarConfig::*member;
};

// These rows come after all text rows in the JSON output.
constexpr auto kFlagFields = std::to_array<FlagField>({
    {"qwen3_alignment_enabled", "ONDARA_QWEN3_ENABLE_ALIGNMENT",
     &SidecarConfig::qwen3_alignment_enabled},
    {"kokoro_enabled", "ONDARA_KOKORO_ENABLED", &SidecarConfig::kokoro_enabled},
    {"chatterbox_turbo_enabled", "ONDARA_CHATTERBOX_TURBO_ENABLED",
     &SidecarConfig::chatterbox_turbo_enabled},
    {"chatterbox_multilingual_enabled", "ONDARA_CHATTERBOX_MULTILINGUAL_ENABLED",
     &SidecarConfig::chatterbox_multilingual_enabled},
    {"omnivoice_enabled", "ONDARA_OMNIVOICE_ENABLED", &SidecarConfig::omnivoice_enabled},
    {"voxcpm_enabled", "ONDARA_VOXCPM_ENABLED", &SidecarConfig::voxcpm_enabled},
    {"qwen3_tts_base_enabled", "ONDARA_QWEN3_TTS_ENABLED", &SidecarConfig::qwen3_tts_base_enabled},
    {"qwen3_tts_custom_voice_enabled", "ONDARA_QWEN3_TTS_CUSTOM_VOICE_ENABLED",
     &SidecarConfig::qwen3_tts_custom_voice_enabled},
    {"qwen3_tts_voice_design_enabled", "ONDARA_QWEN3_TTS_VOICE_DESIGN_ENABLED",
     &SidecarConfig::qwen3_tts_voice_design_enabled},
    {"qwen3_asr_enabled", "ONDARA_QWEN3_ASR_ENABLED", &SidecarConfig::qwen3_asr_enabled},
    {"whisper_enabled", "ONDARA_WHISPER_ENABLED", &SidecarConfig::whisper_enabled},
    {"chatterbox_swap_enabled", "ONDARA_CHATTERBOX_SWAP_ENABLED",
     &SidecarConfig::chatterbox_swap_enabled},
    {"onboard_textai_effective_enabled", "ONDARA_ONBOARD_TEXTAI_ENABLED",
     &SidecarConfig::onboard_textai_effective_enabled},
});

// Each row names its field, its variable and its member.
template <class Field, std::size_t Count>
constexpr bool rows_complete(const std::array<Field, Count>& fields) {
  // Items left off the end of a row are initialised to null, so a row without its member pointer
  // is caught here instead of being dereferenced in load_config.
  return std::all_of(fields.begin(), fields.end(), [](const Field& field) {
    return field.name != nullptr && field.variable != nullptr && field.member != nullptr;
  });
}
// Both checks run while compiling, so an incomplete row stops the build.
static_assert(rows_complete(kTextFields));
static_assert(rows_complete(kFlagFields));

// Compares the whole text after lower-casing: "TRUE" becomes "true" and is on, while "2" or
// "enabled" is off. Unknown text does not fall back to the default: ONDARA_KOKORO_ENABLED=maybe
// switches off a family that is on by default.
bool parse_flag(std::string_view value) {
  const std::string text = support::ascii_lower(value);
  return text == "1" || text == "true" || text == "yes" || text == "on";
}

// Every variable of the configuration starts with this.
constexpr std::string_view kPrefix = "ONDARA_";

// Compares just the seven characters of the prefix, so "ONDARA_X=1" matches and "ONDARA=1" does
// not.
bool is_config_entry(const char* entry) {
  return std::strncmp(entry, kPrefix.data(), kPrefix.size()) == 0;
}

// Calls `fn` with each ONDARA_* entry of the environment, in order; false stops the walk.
template <typename Fn>
void for_each_config_entry(Fn&& fn) {
  if (environ == nullptr) return;  // after clearenv()
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // `fn` runs for matching entries only, and its false answer ends the walk early.
    if (is_config_entry(*entry) && !fn(*entry)) return;
  }
}

// Whether the environment's ONDARA_* entries are exactly `entries`, in order.
bool same_entries(const std::vector<std::string>& entries) {
  // `next` counts the entries visited, so it must be compared with the stored count after the walk
  // as well.
  std::size_t next = 0;
  bool same = true;
  for_each_config_entry([&](const char* entry) {
    // An environment with more entries than were stored fails here: with two stored, the third
    // visit finds next == 2 and stops.
    same = next < entries.size() && entries[next] == entry;
    ++next;
    return same;
  });
  // Catches the opposite case, an entry that has gone: with two stored and one left, the walk ends
  // with `same` true but next == 1.
  return same && next == entries.size();
}

}  // namespace

// Text fields get the variable or the row's fallback; switches change only when their variable has
// text.
SidecarConfig load_config() {
  SidecarConfig config;
  for (const TextField& field : kTextFields) {
    config.*field.member = paths::env_nonblank(field.variable).value_or(field.fallback);
  }
  for (const FlagField& field : kFlagFields) {
    // A blank variable counts as unset here. Passing it to parse_flag would turn the switch off.
    if (const auto value = paths::env_nonblank(field.variable)) {
      config.*field.member = parse_flag(*value);
    }
  }
  return config;
}

// Callers share one immutable object. One who still holds an older configuration keeps it alive
// and unchanged after a newer one replaces it. The entry order counts too, so a reordered
// environment gives a new object even with equal values.
std::shared_ptr<const SidecarConfig> kept_config() {
  // Stamped with the ONDARA_* entries ("NAME=value") of the environment it was read from.
  static support::KeptValue<std::vector<std::string>, std::shared_ptr<const SidecarConfig>> kept;
  // The whole "NAME=value" texts are compared, so a changed value is noticed as well as an added
  // or removed name.
  if (const auto last = kept.last(); last && same_entries(last->stamp)) return last->value;
  // The entries are taken before the variables are read: a change between the two makes the
  // next check fail instead of keeping a configuration older than its entries.
  std::vector<std::string> entries;
  for_each_config_entry([&](const char* entry) {
    entries.emplace_back(entry);
    return true;
  });
  auto config = std::make_shared<const SidecarConfig>(load_config());
  return kept.keep(std::move(entries), std::move(config))->value;
}

// Ids are matched exactly, including case.
bool SidecarConfig::qwen3_tts_enabled(std::string_view model_id) const {
  if (model_id == "qwen3-tts") return qwen3_tts_base_enabled;
  if (model_id == "qwen3-tts-custom-voice") return qwen3_tts_custom_voice_enabled;
  if (model_id == "qwen3-tts-voice-design") return qwen3_tts_voice_design_enabled;
  return false;
}

// ordered_json keeps insertion order, which is why the two loops follow the tables. Switches come
// out as JSON booleans, the other fields as strings.
nlohmann::ordered_json to_json(const SidecarConfig& config) {
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  for (const TextField& field : kTextFields) fields[field.name] = config.*field.member;
  for (const FlagField& field : kFlagFields) fields[field.name] = config.*field.member;
  return fields;
}

}  // namespace ondara::sidecar::config
