#pragma once
// The managed voice store: cloned and designed voices as rows of the state store, their
// reference audio in the Voice Library folder.

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/data_folders.hpp"
#include "ondara_sidecar/voice_library/voice_kinds.hpp"

namespace ondara::sidecar::voice_vault {

using voice_kinds::VoiceAsset;

// "designed" and "cloned".
extern const std::set<std::string, std::less<>> MANAGED_VOICE_SOURCE_TYPES;

// No stored voice has this id.
class VoiceNotFound : public std::runtime_error {
 public:
  explicit VoiceNotFound(std::string voice_id)
      : std::runtime_error("Voice asset not found: " + voice_id), voice_id_(std::move(voice_id)) {}
  const std::string& voice_id() const { return voice_id_; }

 private:
  std::string voice_id_;
};

// Serialises edits of the voice library (rename checks with their updates, deletes, saves).
// Taken before the maintenance lock, never while holding it.
std::mutex& voice_library_edit_mutex();

// ---- Folders and reference audio ----

// The voice library's folder (data_folders::voice_library_root).
using data_folders::voice_library_root;
// ROOT / type (trimmed, lower case). std::invalid_argument "Unsupported managed voice source
// type: <as passed>" for other types. Creates nothing.
std::filesystem::path voice_type_dir(const std::string& source_type);
// ROOT / type / "reference-audio", created with its parents.
std::filesystem::path voice_reference_audio_dir(const std::string& source_type);
// A new WAV file in the cloned reference-audio folder made from the recording: a name ending
// in ".wav" (any letter case) is copied as it is, whatever it holds; any other is converted.
// media_intake::ReferenceFileNotFound "Reference audio file not found: <as passed>" when it is
// no regular file; "invalid_media" when it cannot be made WAV.
std::filesystem::path _materialize_reference_audio_copy(const std::string& reference_audio_path);
// The bytes, unchanged, written atomically as a new file "<uuid hex>.<extension>" (".wav"
// without one) in the type's reference-audio folder.
std::filesystem::path _materialize_reference_audio_bytes(
    std::string_view audio_bytes, const std::string& source_type,
    const std::optional<std::string>& extension = std::nullopt);

// ---- Records ----

std::vector<VoiceAsset> load_designed_voice_assets();
std::vector<VoiceAsset> load_cloned_voice_assets();
std::vector<nlohmann::ordered_json> _load_voice_asset_records(const std::string& source_type);
std::optional<nlohmann::ordered_json> _get_managed_voice_asset_record(const std::string& voice_id);
// Validates, completes (created_at, no compatible_model_ids unless a preset) and upserts the
// record, which is changed in place. std::invalid_argument without id or source_type.
void _save_voice_asset_record(nlohmann::ordered_json& record);
void _drop_non_preset_model_compatibility(nlohmann::ordered_json& record);
// Deletes the row, then (when there was one) the record's file; true when a row went.
bool _delete_voice_asset_record(const nlohmann::ordered_json& record);
// Removes the record's reference audio when it resolves to a regular file inside the Voice
// Library or artifact folder; file-system errors are absorbed.
void _cleanup_voice_record_files(const nlohmann::ordered_json& record);
// True when the root's components lead the path's (lexical, case-sensitive).
bool _is_relative_to(const std::filesystem::path& path, const std::filesystem::path& root);
// The text items of an array, unchanged; empty for anything else.
std::vector<std::string> _record_languages(const nlohmann::ordered_json* value);
// The VoiceAsset of a stored record of that managed type (defaults of the type filled in).
VoiceAsset _asset_from_record(const nlohmann::ordered_json& record, const std::string& source_type);

// ---- Lifecycle ----

struct DesignedVoiceInput {
  std::string display_name;
  std::string design_text;
  std::string sample_text;
  std::string summary;
  std::optional<std::string> gender = std::nullopt;
  std::vector<std::string> style_tags = {};
  std::string origin_model_id = "qwen3-tts-voice-design";
  std::vector<std::string> languages = {};
};
nlohmann::ordered_json create_designed_voice_asset(const DesignedVoiceInput& input);

// The record with the bytes as its reference audio (a new file; an earlier one goes after the
// save, the new one when the save fails).
nlohmann::ordered_json materialize_designed_voice_asset(const std::string& voice_id,
                                                        std::string_view audio_bytes,
                                                        const std::string& extension = "wav");

struct ClonedVoiceInput {
  std::string display_name;
  std::string reference_text;
  std::string reference_audio_path;
  std::optional<std::string> source_audio_note = std::nullopt;
  std::string summary = "";
  std::optional<std::string> gender = std::nullopt;
  std::vector<std::string> style_tags = {};
  std::string origin_model_id = "qwen3-tts";
  std::string origin_kind = "voice_clone";
  std::vector<std::string> languages = {};
};
nlohmann::ordered_json create_cloned_voice_asset(const ClonedVoiceInput& input);

struct VoiceMetadataUpdate {
  std::optional<std::string> display_name = std::nullopt;
  std::optional<std::string> gender = std::nullopt;
  std::optional<std::string> language = std::nullopt;
  std::optional<std::vector<std::string>> style_tags = std::nullopt;
};
nlohmann::ordered_json update_voice_asset_metadata(const std::string& voice_id,
                                                   const VoiceMetadataUpdate& update);

// (reference audio path, reference text). std::invalid_argument "Voice asset inputs are
// incomplete for voice asset <id>." when either is absent or empty.
std::pair<std::string, std::string> resolve_voice_asset_inputs(const VoiceAsset& voice_asset);

// {"object": "voice.deleted", "id", "deleted": true}. 409 "voice_in_use" while a dialogue
// revision's role names the voice; VoiceNotFound without a stored record.
nlohmann::ordered_json delete_voice_asset(const std::string& voice_id);

}  // namespace ondara::sidecar::voice_vault
