#pragma once
// Preview texts of the preset voices: made by the text AI or taken from a fixed sentence per
// language, stored as small JSON files in the preset sample folder beside the factory voice
// manifest.

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/text_ai/textai_shared.hpp"

namespace ondara::sidecar::stock_voice_samples {

using Json = nlohmann::ordered_json;

// The text AI as the route module hands it in.
struct TextaiDeps {
  std::shared_ptr<const textai_shared::ChatFunction> chat;
  std::shared_ptr<const textai_shared::IsConfiguredFunction> is_configured;
};

struct PresetTextArgs {
  std::string voice_id, display_name, language, gender, model_id, description;
};

// <manifest folder>/audio/presets.
std::filesystem::path preset_sample_folder();
// The voice id with ":" as "_" plus `suffix`; std::invalid_argument for an id holding "/", "\",
// NUL, or being "." or "..".
std::string preset_file_name(std::string_view voice_id, std::string_view suffix);

// {"sample_text", "sample_text_zh"}: the text AI's when it is configured and answers usably,
// else the fallback row of the language.
Json generate_preset_sample_text(const TextaiDeps& textai, const PresetTextArgs& args);
// Texts for every preset voice without a sample text file; existing files are skipped.
Json generate_preset_sample_texts_batch(const TextaiDeps& textai,
                                        const config::SidecarConfig& config);
// The stored map for the voice (string members only), or none for a missing, unreadable or
// malformed file; std::invalid_argument for bytes that are not UTF-8.
std::optional<Json> read_preset_sample_text(std::string_view voice_id);
// One listing row per preset voice.
Json list_preset_voice_samples(const config::SidecarConfig& config);

// Preview MP3s for every preset voice that has none yet, one voice after another. Voices
// without a runtime voice or an available model are skipped; a failing voice is listed in
// "failed" and the pass goes on.
Json generate_preset_voice_samples(const adapters::TTSAdapters& adapters,
                                   const config::SidecarConfig& config);
// The preview MP3 of one preset voice from its stored sample text, replacing an existing one.
// OndaraError "preset_voice_not_found" (404), "preset_voice_no_runtime" (400),
// "preset_voice_no_text" (400) or "preset_voice_model_unavailable" (503), checked in this
// order; adapter and encoder failures reach the caller.
Json generate_preset_voice_audio_single(std::string_view voice_id,
                                        const adapters::TTSAdapters& adapters,
                                        const config::SidecarConfig& config);

// The exact-key fallback rows; another language takes "English".
extern const std::map<std::string, std::pair<std::string, std::string>> PRESET_FALLBACK_TEXTS;
Json _fallback_preset_text(const std::string& language);
Json _llm_generate_preset_text(const TextaiDeps& textai, const PresetTextArgs& args);
// Writes the map (two-space indent, non-ASCII as is) atomically into the existing folder;
// std::filesystem::filesystem_error when that folder is missing or no folder.
void _write_preset_text(const std::filesystem::path& path, const Json& data);

namespace detail {
std::string preset_text_prompt(const PresetTextArgs& args);
// The record from a text-AI reply (an optional ```json fence, then a JSON object with
// "sample_text"); nlohmann parse errors for malformed JSON, std::runtime_error "LLM did not
// return expected JSON" for another shape.
Json read_preset_text_answer(std::string_view reply, std::string_view language);
}  // namespace detail

// The language handed to the speech adapter: for "kokoro" the runtime voice id's first letter,
// lower-cased; for any other model the voice's language.
std::string kokoro_lang(std::string_view model_id, std::string_view runtime_voice_id,
                        std::string_view language);

}  // namespace ondara::sidecar::stock_voice_samples
