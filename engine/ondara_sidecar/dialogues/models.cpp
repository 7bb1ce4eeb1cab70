/*
 * Reads request JSON into typed dialogue records and writes them back as JSON. Every from_json
 * goes through parse, which runs one read function over a FieldReader and throws if any problem
 * was gathered; lists and nested objects reuse the same read functions. Rules that span several
 * fields, such as a cue naming a known role, run after the field reads. The to_json side can drop
 * top-level keys, which lets callers fingerprint a request without its idempotency key.
 * DialogueContent can also be turned into a speech request.
 */
#include "ondara_sidecar/dialogues/models.hpp"

#include <set>

#include "ondara_sidecar/support/field_reader.hpp"

namespace ondara::sidecar::dialogues {
namespace {

using field_reader::FieldReader;
using field_reader::IntBounds;
using field_reader::Length;

constexpr Length kId{1, 80};
constexpr Length kKey{1, 128};
constexpr Length kTitle{1, 200};
constexpr Length kInstructions{1, 1000};
constexpr IntBounds kRevision{1, MAX_REVISION};
// Starts at 0 where kRevision starts at 1: a new project is stored with content revision 1 and
// selection revision 0.
constexpr IntBounds kSelectionRevision{0, MAX_REVISION};
const std::vector<std::string> kStatuses{"active", "trashed"};
const std::vector<std::string> kOperations{"add", "update", "remove", "move"};
const std::vector<std::string> kFormats{"wav", "mp3", "flac", "ogg", "opus"};

// Tests presence, not the value itself, so a selection revision of 0 is still written while an
// absent one leaves no key.
template <class Value>
void put(Json& object, const char* key, const std::optional<Value>& value) {
  if (value) object[key] = *value;
}

// Works on its own copy and erases top-level keys only; a key that is not there is ignored.
Json without(Json object, const KeySet& exclude) {
  for (const auto& key : exclude) object.erase(key);
  return object;
}

// Elements are dumped whole: the exclusions given to an outer to_json do not reach into its lists.
template <class Model>
Json list_json(const std::vector<Model>& values) {
  Json list = Json::array();
  for (const auto& value : values) list.push_back(value.to_json());
  return list;
}

// Reports at the body itself rather than at a member, for rules that no single field breaks alone.
void refuse(Json& problems, const std::string& message) {
  problems.push_back(field_reader::problem(Json::array({"body"}), message, "value_error"));
}

// The reader appends to `problems` while `read` goes on past a bad field, so one error can carry
// several problems. A record with fields left at their defaults by a failed read does not get out,
// because the throw comes before the return.
template <class Model>
Model parse(const Json& body, Model (*read)(FieldReader&)) {
  Json problems = Json::array();
  FieldReader reader(body, Json::array({"body"}), problems);
  Model record = read(reader);
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return record;
}

DialogueSettings read_settings(FieldReader& in) {
  DialogueSettings out;
  out.model = in.optional_string("model", {1, 100});
  out.model_ref = in.optional_string("model_ref", {1, 200});
  out.language = in.optional_string("language", {1, 80});
  out.instructions = in.optional_string("instructions", kInstructions);
  out.speed = in.optional_number("speed", {0.5, 2.0});
  // Has to follow the last field read: a member not read by then counts as unknown and is refused.
  in.refuse_unread_members();
  return out;
}

DialogueRole read_role(FieldReader& in) {
  DialogueRole out;
  out.id = in.required_string("id", kId);
  out.name = in.required_string("name", kId);
  out.voice = in.optional_string("voice", {1, 100});
  out.voice_asset_id = in.optional_string("voice_asset_id", {1, 100});
  out.language = in.optional_string("language", {1, 80});
  out.instructions = in.optional_string("instructions", kInstructions);
  in.refuse_unread_members();
  // The two has_value results are equal when both voices are given or neither is, the two cases to
  // refuse. The is_object test keeps a body of the wrong type from also being blamed for a missing
  // voice.
  if (in.is_object() && out.voice.has_value() == out.voice_asset_id.has_value()) {
    in.problems().push_back(field_reader::problem(
        in.loc(), "Each role requires exactly one of voice or voice_asset_id.", "value_error"));
  }
  return out;
}

// Checks the shape of role_id only; whether it names a role needs the whole script and is left to
// script_problem.
DialogueCue read_cue(FieldReader& in) {
  DialogueCue out;
  out.id = in.required_string("id", kId);
  out.role_id = in.required_string("role_id", kId);
  out.text = in.required_string("text", {1, 2000});
  out.instructions = in.optional_string("instructions", kInstructions);
  in.refuse_unread_members();
  return out;
}

void check_script(FieldReader& in, const std::vector<DialogueRole>& roles,
                  const std::vector<DialogueCue>& cues) {
  // After a failed field the script holds defaults that would give misleading messages: two roles
  // without an id would both read as "" and be reported as duplicates.
  if (!in.problems().empty()) return;
  if (auto message = script_problem(roles, cues)) refuse(in.problems(), *message);
}

CreateDialogue read_create(FieldReader& in) {
  CreateDialogue out;
  out.title = in.required_string("title", kTitle);
  out.roles = in.model_list<DialogueRole>("roles", read_role, true, {1, MAX_ROLES});
  out.cues = in.model_list<DialogueCue>("cues", read_cue, true, {1, MAX_CUES});
  out.settings = in.model<DialogueSettings>("settings", read_settings);
  out.idempotency_key = in.required_string("idempotency_key", kKey);
  in.refuse_unread_members();
  check_script(in, out.roles, out.cues);
  return out;
}

UpdateDialogue read_update(FieldReader& in) {
  UpdateDialogue out;
  out.expected_revision = in.required_integer("expected_revision", kRevision);
  out.idempotency_key = in.required_string("idempotency_key", kKey);
  out.title = in.optional_string("title", kTitle);
  out.roles = in.optional_model_list<DialogueRole>("roles", read_role, {1, MAX_ROLES});
  out.settings = in.optional_model<DialogueSettings>("settings", read_settings);
  out.status = in.optional_choice("status", kStatuses);
  in.refuse_unread_members();
  // With no cues passed, only the uniqueness of the role ids is tested here. Whether the stored
  // cues still find their roles is checked by DialogueRepository::edit, which has them at hand.
  if (out.roles && in.problems().empty()) {
    if (auto message = script_problem(*out.roles, {})) refuse(in.problems(), *message);
  }
  return out;
}

// The fields that one operation needs are optional here: the repository refuses an add without
// text and role_id, and a move without a position.
EditCue read_edit(FieldReader& in) {
  EditCue out;
  out.expected_revision = in.required_integer("expected_revision", kRevision);
  out.idempotency_key = in.required_string("idempotency_key", kKey);
  out.operation = in.optional_choice("operation", kOperations).value_or("update");
  out.cue_id = in.required_string("cue_id", kId);
  out.text = in.optional_string("text", {1, 2000});
  out.role_id = in.optional_string("role_id", kId);
  out.instructions = in.optional_string("instructions", kInstructions);
  // True here only for a real string. A null reads as absent just like a missing member, so
  // from_json adds that case from the raw body.
  out.instructions_given = out.instructions.has_value();
  out.position = in.optional_integer("position", {0, MAX_CUES - 1});
  in.refuse_unread_members();
  return out;
}

Mutation read_mutation(FieldReader& in) {
  Mutation out;
  out.expected_revision = in.required_integer("expected_revision", kRevision);
  out.idempotency_key = in.required_string("idempotency_key", kKey);
  in.refuse_unread_members();
  return out;
}

GenerateDialogue read_generate(FieldReader& in) {
  GenerateDialogue out;
  out.expected_revision = in.required_integer("expected_revision", kRevision);
  out.idempotency_key = in.required_string("idempotency_key", kKey);
  out.regenerate_cue_ids = in.string_list("regenerate_cue_ids", {0, MAX_CUES});
  in.refuse_unread_members();
  // The bounds above limit the number of ids, so their length is tested by hand. It counts code
  // points, not bytes: 80 two-byte letters take 160 bytes and still pass. One problem stands for
  // the whole list, hence the break.
  for (const auto& id : out.regenerate_cue_ids) {
    const auto length = field_reader::code_point_count(id);
    if (length < 1 || length > 80) {
      refuse(in.problems(), "Cue ids hold 1 to 80 characters.");
      break;
    }
  }
  return out;
}

SelectDialogueTake read_select(FieldReader& in) {
  SelectDialogueTake out;
  out.expected_revision = in.required_integer("expected_revision", kRevision);
  out.idempotency_key = in.required_string("idempotency_key", kKey);
  out.expected_selection_revision =
      in.required_integer("expected_selection_revision", kSelectionRevision);
  out.cue_id = in.required_string("cue_id", kId);
  out.take_id = in.required_string("take_id", {1, 120});
  in.refuse_unread_members();
  return out;
}

ExportDialogue read_export(FieldReader& in) {
  ExportDialogue out;
  out.expected_revision = in.required_integer("expected_revision", kRevision);
  out.idempotency_key = in.required_string("idempotency_key", kKey);
  out.expected_selection_revision =
      in.required_integer("expected_selection_revision", kSelectionRevision);
  // The default is filled in while reading, so a request without a format and one that asks for
  // "wav" give the same record and the same dump.
  out.format = in.optional_choice("format", kFormats).value_or("wav");
  in.refuse_unread_members();
  return out;
}

// Also the check behind every content edit: the repository passes the new script through
// DialogueContent::from_json before it writes, so these limits hold for edited projects as well as
// for request bodies.
DialogueContent read_content(FieldReader& in) {
  DialogueContent out;
  out.title = in.required_string("title", kTitle);
  out.roles = in.model_list<DialogueRole>("roles", read_role, true, {1, MAX_ROLES});
  out.settings = in.model<DialogueSettings>("settings", read_settings);
  out.cues = in.model_list<DialogueCue>("cues", read_cue, true, {1, MAX_CUES});
  in.refuse_unread_members();
  check_script(in, out.roles, out.cues);
  return out;
}

}  // namespace

// Roles go first because the cues are then looked up in the set of role ids. For roles a and b
// with cues c1 (a) and c1 (x), the answer is the duplicate cue id, since uniqueness is tested
// before the role. Empty lists pass; their minimum sizes are the readers' concern.
std::optional<std::string> script_problem(const std::vector<DialogueRole>& roles,
                                          const std::vector<DialogueCue>& cues) {
  std::set<std::string> role_ids;
  for (const auto& role : roles) {
    if (!role_ids.insert(role.id).second) return "Role ids must be unique.";
  }
  std::set<std::string> cue_ids;
  for (const auto& cue : cues) {
    if (!cue_ids.insert(cue.id).second) return "Cue ids must be unique.";
    if (!role_ids.contains(cue.role_id)) return "Every cue must name a role of the project.";
  }
  return std::nullopt;
}

DialogueSettings DialogueSettings::from_json(const Json& body) {
  return parse<DialogueSettings>(body, read_settings);
}
Json DialogueSettings::to_json(const KeySet& exclude) const {
  Json out = Json::object();
  put(out, "model", model);
  put(out, "model_ref", model_ref);
  put(out, "language", language);
  put(out, "instructions", instructions);
  put(out, "speed", speed);
  return without(std::move(out), exclude);
}

DialogueRole DialogueRole::from_json(const Json& body) {
  return parse<DialogueRole>(body, read_role);
}
Json DialogueRole::to_json(const KeySet& exclude) const {
  Json out = {{"id", id}, {"name", name}};
  put(out, "voice", voice);
  put(out, "voice_asset_id", voice_asset_id);
  put(out, "language", language);
  put(out, "instructions", instructions);
  return without(std::move(out), exclude);
}

DialogueCue DialogueCue::from_json(const Json& body) { return parse<DialogueCue>(body, read_cue); }
Json DialogueCue::to_json(const KeySet& exclude) const {
  Json out = {{"id", id}, {"role_id", role_id}, {"text", text}};
  put(out, "instructions", instructions);
  return without(std::move(out), exclude);
}

CreateDialogue CreateDialogue::from_json(const Json& body) {
  return parse<CreateDialogue>(body, read_create);
}
Json CreateDialogue::to_json(const KeySet& exclude) const {
  return without({{"title", title},
                  {"roles", list_json(roles)},
                  {"cues", list_json(cues)},
                  {"settings", settings.to_json()},
                  {"idempotency_key", idempotency_key}},
                 exclude);
}

UpdateDialogue UpdateDialogue::from_json(const Json& body) {
  return parse<UpdateDialogue>(body, read_update);
}
Json UpdateDialogue::to_json(const KeySet& exclude) const {
  Json out = {{"expected_revision", expected_revision}, {"idempotency_key", idempotency_key}};
  put(out, "title", title);
  if (roles) out["roles"] = list_json(*roles);
  // Settings given as an empty object are written as {}, unlike settings left out. The difference
  // counts in an edit: the first replaces the stored settings with none, the second keeps them.
  if (settings) out["settings"] = settings->to_json();
  put(out, "status", status);
  return without(std::move(out), exclude);
}

// Parses first, then looks at the raw body again to tell null from missing. {"instructions": null}
// ends with instructions_given true and no value, which makes an update erase the cue's
// instructions; without the member the flag stays false and they are kept.
EditCue EditCue::from_json(const Json& body) {
  EditCue out = parse<EditCue>(body, read_edit);
  if (body.is_object()) {
    const auto found = body.find("instructions");
    if (found != body.end() && found->is_null()) out.instructions_given = true;
  }
  return out;
}
Json EditCue::to_json(const KeySet& exclude) const {
  Json out = {{"expected_revision", expected_revision},
              {"idempotency_key", idempotency_key},
              {"operation", operation},
              {"cue_id", cue_id}};
  put(out, "text", text);
  put(out, "role_id", role_id);
  // Writes an explicit null for a cleared override, so that the fingerprint of a clearing edit
  // differs from one that leaves the instructions alone.
  if (instructions_given) out["instructions"] = instructions ? Json(*instructions) : Json(nullptr);
  put(out, "position", position);
  return without(std::move(out), exclude);
}

Mutation Mutation::from_json(const Json& body) { return parse<Mutation>(body, read_mutation); }
Json Mutation::to_json(const KeySet& exclude) const {
  return without({{"expected_revision", expected_revision}, {"idempotency_key", idempotency_key}},
                 exclude);
}

GenerateDialogue GenerateDialogue::from_json(const Json& body) {
  return parse<GenerateDialogue>(body, read_generate);
}
Json GenerateDialogue::to_json(const KeySet& exclude) const {
  return without({{"expected_revision", expected_revision},
                  {"idempotency_key", idempotency_key},
                  {"regenerate_cue_ids", regenerate_cue_ids}},
                 exclude);
}

SelectDialogueTake SelectDialogueTake::from_json(const Json& body) {
  return parse<SelectDialogueTake>(body, read_select);
}
Json SelectDialogueTake::to_json(const KeySet& exclude) const {
  Json out = {{"expected_revision", expected_revision}, {"idempotency_key", idempotency_key}};
  // The field is an optional although the reader requires it, so a record built in code without it
  // is dumped without the key.
  put(out, "expected_selection_revision", expected_selection_revision);
  out["cue_id"] = cue_id;
  out["take_id"] = take_id;
  return without(std::move(out), exclude);
}

ExportDialogue ExportDialogue::from_json(const Json& body) {
  return parse<ExportDialogue>(body, read_export);
}
Json ExportDialogue::to_json(const KeySet& exclude) const {
  Json out = {{"expected_revision", expected_revision}, {"idempotency_key", idempotency_key}};
  put(out, "expected_selection_revision", expected_selection_revision);
  out["format"] = format;
  return without(std::move(out), exclude);
}

DialogueContent DialogueContent::from_json(const Json& body) {
  return parse<DialogueContent>(body, read_content);
}
Json DialogueContent::to_json(const KeySet& exclude) const {
  return without({{"title", title},
                  {"roles", list_json(roles)},
                  {"settings", settings.to_json()},
                  {"cues", list_json(cues)}},
                 exclude);
}

// Returns a pointer into `roles`, valid only until that vector changes or the content is
// destroyed, and null when no role has the id.
const DialogueRole* DialogueContent::role(const std::string& role_id) const {
  for (const auto& candidate : roles) {
    if (candidate.id == role_id) return &candidate;
  }
  return nullptr;
}

schemas::SpeechSegmentRequest DialogueContent::speech_request() const {
  schemas::SpeechSegmentRequest request;
  // Model and speed are assigned only when set, so the request's own defaults stand otherwise. The
  // other settings are optionals on both sides and pass through, absent or not.
  if (settings.model) request.model = *settings.model;
  request.model_ref = settings.model_ref;
  if (settings.speed) request.speed = *settings.speed;
  request.language = settings.language;
  request.instructions = settings.instructions;
  request.response_format = "wav";
  for (const auto& cue : cues) {
    schemas::SpeechSegmentItem item;
    item.id = cue.id;
    item.speaker_id = cue.role_id;
    item.text = cue.text;
    // A script that passed script_problem finds its role here; content built without that check
    // may not, and the item then keeps no voice.
    if (const DialogueRole* speaker = role(cue.role_id)) {
      item.voice = speaker->voice;
      item.voice_asset_id = speaker->voice_asset_id;
      item.language = speaker->language;
      item.instructions = speaker->instructions;
    }
    // Must come after the role's values to override them: with "calm" on the role and "shout" on
    // the cue the item carries "shout", and a cue without instructions keeps "calm".
    if (cue.instructions) item.instructions = cue.instructions;
    request.items.push_back(std::move(item));
  }
  return request;
}

}  // namespace ondara::sidecar::dialogues
