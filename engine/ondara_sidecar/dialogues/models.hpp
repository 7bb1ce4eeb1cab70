#pragma once
// The dialogue request models and the frozen script of one project revision. Every model refuses
// members it does not know and out-of-range values with OndaraError 422 "invalid_request";
// to_json gives every field (absent optionals left out) and feeds the request fingerprints.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/speech/schemas.hpp"

namespace ondara::sidecar::dialogues {

using Json = nlohmann::ordered_json;
using KeySet = schemas::KeySet;

inline constexpr std::int64_t MAX_ROLES = 32;
inline constexpr std::int64_t MAX_CUES = 200;
inline constexpr std::int64_t MAX_REVISION = 1'000'000;

struct DialogueSettings {
  std::optional<std::string> model;      // 1..100
  std::optional<std::string> model_ref;  // 1..200
  std::optional<std::string> language;   // 1..80
  std::optional<std::string> instructions;
  std::optional<double> speed;  // 0.5..2.0

  static DialogueSettings from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const DialogueSettings&) const = default;
};

// One speaker; exactly one of `voice` (a preset) and `voice_asset_id` (a managed voice).
struct DialogueRole {
  std::string id;
  std::string name;
  std::optional<std::string> voice;
  std::optional<std::string> voice_asset_id;
  std::optional<std::string> language;
  std::optional<std::string> instructions;

  static DialogueRole from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const DialogueRole&) const = default;
};

struct DialogueCue {
  std::string id;
  std::string role_id;
  std::string text;  // 1..2000
  std::optional<std::string> instructions;

  static DialogueCue from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const DialogueCue&) const = default;
};

struct CreateDialogue {
  std::string title;
  std::vector<DialogueRole> roles;
  std::vector<DialogueCue> cues;
  DialogueSettings settings;
  std::string idempotency_key;

  static CreateDialogue from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const CreateDialogue&) const = default;
};

struct UpdateDialogue {
  std::int64_t expected_revision = 1;
  std::string idempotency_key;
  std::optional<std::string> title;
  std::optional<std::vector<DialogueRole>> roles;
  std::optional<DialogueSettings> settings;
  std::optional<std::string> status;  // "active" or "trashed"

  static UpdateDialogue from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const UpdateDialogue&) const = default;
};

struct EditCue {
  std::int64_t expected_revision = 1;
  std::string idempotency_key;
  std::string operation = "update";  // add, update, remove, move
  std::string cue_id;
  std::optional<std::string> text;
  std::optional<std::string> role_id;
  bool instructions_given = false;  // null given: the override is cleared
  std::optional<std::string> instructions;
  std::optional<std::int64_t> position;  // 0..199

  static EditCue from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const EditCue&) const = default;
};

struct Mutation {
  std::int64_t expected_revision = 1;
  std::string idempotency_key;

  static Mutation from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const Mutation&) const = default;
};

struct GenerateDialogue {
  std::int64_t expected_revision = 1;
  std::string idempotency_key;
  std::vector<std::string> regenerate_cue_ids;  // at most 200

  static GenerateDialogue from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const GenerateDialogue&) const = default;
};

struct SelectDialogueTake {
  std::int64_t expected_revision = 1;
  std::string idempotency_key;
  std::optional<std::int64_t> expected_selection_revision;
  std::string cue_id;
  std::string take_id;

  static SelectDialogueTake from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const SelectDialogueTake&) const = default;
};

struct ExportDialogue {
  std::int64_t expected_revision = 1;
  std::string idempotency_key;
  std::optional<std::int64_t> expected_selection_revision;
  std::string format = "wav";  // wav, mp3, flac, ogg, opus

  static ExportDialogue from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const ExportDialogue&) const = default;
};

// The script of one revision: roles with unique ids, 1..200 cues with unique ids, each naming a
// role.
struct DialogueContent {
  std::string title;
  std::vector<DialogueRole> roles;
  DialogueSettings settings;
  std::vector<DialogueCue> cues;

  static DialogueContent from_json(const Json& body);
  Json to_json(const KeySet& exclude = {}) const;
  bool operator==(const DialogueContent&) const = default;

  const DialogueRole* role(const std::string& role_id) const;
  // One WAV item per cue (id = cue id) with its role's voice or voice asset, language and
  // instructions (the cue's own instructions win); model, model reference, language,
  // instructions and speed from the settings.
  schemas::SpeechSegmentRequest speech_request() const;
};

// The message of the first script rule `roles` and `cues` break (duplicate ids, a cue naming
// no role), or absent.
std::optional<std::string> script_problem(const std::vector<DialogueRole>& roles,
                                          const std::vector<DialogueCue>& cues);

}  // namespace ondara::sidecar::dialogues
