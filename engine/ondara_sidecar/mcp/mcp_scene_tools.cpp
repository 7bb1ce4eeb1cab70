/*
 * Builds the descriptors of the dialogue project tools as JSON values, without doing any of the
 * work the tools stand for. dialogue_tools first composes shared schema pieces, from single
 * strings up to whole role and cue lists, then hands each tool's properties and required names to
 * the caller's two builders. The caller thus decides the common parts of a string property and of
 * a descriptor. No state is kept between calls, and the order of the push_back calls is the order
 * of the returned vector.
 */
#include "ondara_sidecar/mcp/mcp_scene_tools.hpp"

namespace ondara::sidecar::mcp {

// Both builders are used only during the call and are not stored, so a caller may pass short-lived
// lambdas. std::function carries no default arguments, which is why the uses below spell out the
// last argument and pass `none` when there is nothing to add.
std::vector<nlohmann::ordered_json> dialogue_tools(const ToolBuilder& tool,
                                                   const StringBuilder& string) {
  using Json = nlohmann::ordered_json;
  const Json none = Json::object();
  // Both limits are inclusive. The defaults suit offsets and selection revisions, which may be 0;
  // integer(1) raises only the minimum and gives 1 to 1000000 for project revisions.
  auto integer = [](long long minimum = 0, long long maximum = 1000000) {
    Json property = Json::object();
    property["type"] = "integer";
    property["minimum"] = minimum;
    property["maximum"] = maximum;
    return property;
  };
  auto max_length = [&](long long n) { return string("", Json{{"maxLength", n}}); };
  auto one_of = [&](std::vector<std::string> names) { return string("", Json{{"enum", names}}); };
  // `base` is taken by value, so extending `project` or `edit` leaves the shared original
  // unchanged. Its members come first because ordered_json keeps insertion order; a name already
  // in the base keeps its place and takes the new schema.
  auto props = [](std::initializer_list<std::pair<const char*, Json>> members,
                  Json base = Json::object()) {
    for (const auto& [name, schema] : members) base[name] = schema;
    return base;
  };
  // The object is closed: a field missing from `properties` is refused, not ignored. A null
  // `required` leaves that member out, so an empty object fits the schema.
  auto object_schema = [](Json properties, const std::vector<std::string>* required) {
    Json schema = Json::object();
    schema["type"] = "object";
    schema["additionalProperties"] = false;
    if (required) schema["required"] = *required;
    schema["properties"] = std::move(properties);
    return schema;
  };

  const Json project =
      props({{"project_id", string("Stable id returned by create/list dialogue projects.", none)}});
  // Common base of the tools that change or freeze a project. `key` further down names the same
  // three properties as required, so the two must stay in step: a required name without a property
  // could never be supplied to a closed schema.
  const Json edit =
      props({{"expected_revision", integer(1)}, {"idempotency_key", max_length(128)}}, project);
  const Json settings = object_schema(
      props({{"model", max_length(100)},
             {"model_ref", max_length(200)},
             {"language", max_length(80)},
             {"instructions", max_length(1000)},
             {"speed", Json{{"type", "number"}, {"minimum", 0.5}, {"maximum", 2.0}}}}),
      nullptr);
  const std::vector<std::string> role_required{"id", "name"};
  // Only id and name are required by the schema. The rule of exactly one of voice and
  // voice_asset_id reaches clients through the description of create_dialogue_project and is not
  // expressed here.
  const Json role = object_schema(props({{"id", max_length(80)},
                                         {"name", max_length(80)},
                                         {"voice", max_length(100)},
                                         {"voice_asset_id", max_length(100)},
                                         {"language", max_length(80)},
                                         {"instructions", max_length(1000)}}),
                                  &role_required);
  const Json roles = Json{{"type", "array"}, {"minItems", 1}, {"maxItems", 32}, {"items", role}};
  const std::vector<std::string> cue_required{"id", "role_id", "text"};
  const Json cue = object_schema(props({{"id", max_length(80)},
                                        {"role_id", max_length(80)},
                                        {"text", max_length(2000)},
                                        {"instructions", max_length(1000)}}),
                                 &cue_required);
  // Two limits below go with this 200: `position` ends at 199, the zero-based index of the last of
  // 200 cues, and regenerate_cue_ids takes up to 200 ids.
  const Json cues = Json{{"type", "array"}, {"minItems", 1}, {"maxItems", 200}, {"items", cue}};
  const std::vector<std::string> key{"project_id", "expected_revision", "idempotency_key"};
  // Appends to a copy, so `key` keeps its three names: key_with({"cue_id"}) returns project_id,
  // expected_revision, idempotency_key, cue_id.
  auto key_with = [&](std::initializer_list<const char*> more) {
    std::vector<std::string> required = key;
    for (const char* name : more) required.emplace_back(name);
    return required;
  };

  std::vector<Json> tools;
  // Does not extend `edit`, since a project has no id or revision before it is created; the
  // idempotency key alone ties a replay to its first attempt.
  tools.push_back(tool("create_dialogue_project",
                       "Create a durable flat dialogue project with stable roles and cues. Each "
                       "role requires exactly one of "
                       "voice (preset) or voice_asset_id (managed). One model per project. Replay "
                       "identical input/key after "
                       "connection loss.",
                       props({{"title", max_length(200)},
                              {"roles", roles},
                              {"cues", cues},
                              {"settings", settings},
                              {"idempotency_key", max_length(128)}}),
                       {"title", "roles", "cues", "idempotency_key"}, none));
  tools.push_back(tool("list_dialogue_projects",
                       "Find saved dialogue projects across Agent sessions. Returns summaries.",
                       props({{"status", one_of({"active", "trashed"})},
                              {"limit", integer(1, 100)},
                              {"offset", integer()}}),
                       {}, none));
  // Extends `project` and not `edit`: `revision` here selects which content to read and guards
  // nothing, so it is optional.
  tools.push_back(tool("get_dialogue_project",
                       "Read project roles/settings/revision and a bounded cue page. Use cue_id "
                       "for one line, or revision for "
                       "immutable prior script content. Selections describe the current project; "
                       "list_dialogue_takes checks "
                       "compatibility.",
                       props({{"cue_id", string("", none)},
                              {"revision", integer(1)},
                              {"limit", integer(1, 200)},
                              {"offset", integer()}},
                             project),
                       {"project_id"}, none));
  // Only the names in `key` are required, so a call may change any mix of title, roles, settings
  // and status.
  tools.push_back(tool("update_dialogue_project",
                       "Update title, replace roles/settings, or trash/restore a project. Provide "
                       "expected_revision and a new "
                       "key for changed work; conflicts require reload. Roles replace the whole "
                       "role list; referenced role ids "
                       "must still exist. Retained revisions stay immutable.",
                       props({{"title", max_length(200)},
                              {"roles", roles},
                              {"settings", settings},
                              {"status", one_of({"active", "trashed"})}},
                             edit),
                       key, none));
  // `edit` is passed without additions, so nothing beyond its three required fields is accepted.
  // tool() in mcp_verbs.cpp compares this exact name to add the destructive hint; a rename has to
  // be made in both places.
  tools.push_back(tool(
      "delete_dialogue_project",
      "Permanently delete one trashed dialogue project and its job history. Requires the current "
      "expected_revision and an idempotency_key. Unfinished jobs or dialogue workers block "
      "deletion; wait for "
      "workers to exit. Only unshared audio is reclaimed. This cannot be undone. Replay identical "
      "input/key "
      "after connection loss.",
      edit, key, none));
  // One schema covers four operations, so the fields that only some of them need stay optional and
  // are explained in the description. `instructions` lists two types, which lets null through to
  // clear an override beside text of at most 1000 characters.
  tools.push_back(tool(
      "edit_dialogue_cue",
      "Edit one stable cue without resending the script. operation update: "
      "text/role_id/instructions; add: "
      "new cue_id + text + role_id; remove: cue_id only; move: cue_id + zero-based position. "
      "expected_revision prevents concurrent overwrites. Null instructions clears a cue override.",
      props({{"operation", one_of({"add", "update", "remove", "move"})},
             {"cue_id", max_length(80)},
             {"text", max_length(2000)},
             {"role_id", max_length(80)},
             {"instructions", Json{{"type", Json::array({"string", "null"})}, {"maxLength", 1000}}},
             {"position", integer(0, 199)}},
            edit),
      key_with({"cue_id"}), none));
  tools.push_back(
      tool("generate_dialogue_project",
           "Submit a frozen project revision as a shared async speech job. Valid takes reuse "
           "automatically; "
           "changed, failed or missing cues generate. regenerate_cue_ids forces new takes. Poll "
           "get_audio_job, "
           "then reload the project. If content or selection changed during the run, new takes "
           "remain candidates "
           "without replacing choices.",
           props({{"regenerate_cue_ids",
                   Json{{"type", "array"}, {"items", max_length(80)}, {"maxItems", 200}}}},
                 edit),
           key, none));
  tools.push_back(
      tool("list_dialogue_takes",
           "List takes for one cue, selection and compatibility with current content/model/audio. "
           "Historical audio "
           "is immutable; incompatible or missing audio must not be selected.",
           props({{"cue_id", string("", none)}, {"limit", integer(1, 100)}, {"offset", integer()}},
                 project),
           {"project_id", "cue_id"}, none));
  // Two counters guard this call: expected_revision, inherited from `edit` with a minimum of 1,
  // and expected_selection_revision, which may be 0.
  tools.push_back(tool("select_dialogue_take",
                       "Adopt a compatible retained take for one cue. Read revision and "
                       "selection_revision; provide expected "
                       "values and idempotency_key. Selection changes do not overwrite historical "
                       "audio or script revisions.",
                       props({{"expected_selection_revision", integer()},
                              {"cue_id", string("", none)},
                              {"take_id", string("", none)}},
                             edit),
                       key_with({"expected_selection_revision", "cue_id", "take_id"}), none));
  tools.push_back(
      tool("export_dialogue_project",
           "Export a frozen snapshot of the project's selected takes without model inference. All "
           "cues must have "
           "valid compatible selected audio, else dialogue_not_ready. Supply expected_revision and "
           "expected_selection_revision; poll get_audio_job for audio/manifest. Video timing and "
           "background tracks "
           "are not part of this sequential audio export.",
           props({{"expected_selection_revision", integer()},
                  {"format", one_of({"wav", "mp3", "flac", "ogg", "opus"})}},
                 edit),
           key_with({"expected_selection_revision"}), none));
  return tools;
}

}  // namespace ondara::sidecar::mcp
