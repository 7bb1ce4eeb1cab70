// The MCP tool table, the engine request table behind it and the argument validation.

#include "ondara_sidecar/mcp/mcp_verbs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondara_sidecar/mcp/sound_actions.hpp"
#include "support/repeat_text.hpp"

namespace ondara::sidecar::mcp {
namespace {

// Pins the tool table, the request rows behind it and the exact wording of argument errors.
// SOUND_ACTIONS leads from a tool name to a method, an endpoint and an async flag, and the last
// fifteen entries of TOOLS must each have a row there. The validation test parses JSON text, hands
// it to validate_arguments and compares either the returned value or the message of the
// ArgumentError. The tests keep no state between them, but order inside the tables counts, so
// moving a row is a visible change.
TEST(SoundActions, RowsInTableOrderWithFourJobs) {
  std::vector<std::string> names, jobs;
  // Iteration order is part of the check: the names are compared as a vector, so a row that moves
  // fails the test even when the set of names stays the same.
  for (const auto& [name, action] : SOUND_ACTIONS()) {
    names.push_back(name);
    if (action.async) jobs.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "clone_voice", "design_voice", "save_voice_candidate", "get_voice",
                       "generate_dialogue", "create_dialogue_project", "list_dialogue_projects",
                       "get_dialogue_project", "update_dialogue_project", "delete_dialogue_project",
                       "edit_dialogue_cue", "generate_dialogue_project", "list_dialogue_takes",
                       "select_dialogue_take", "export_dialogue_project"}));
  EXPECT_EQ(jobs,
            (std::vector<std::string>{"design_voice", "generate_dialogue",
                                      "generate_dialogue_project", "export_dialogue_project"}));
  EXPECT_EQ(SOUND_ACTIONS().at("list_dialogue_projects").endpoint, "/v1/dialogue-projects");
  // The braces are stored as they stand: the table holds an endpoint template, with project_id and
  // cue_id not yet filled in.
  EXPECT_EQ(SOUND_ACTIONS().at("list_dialogue_takes").endpoint,
            "/v1/dialogue-projects/{project_id}/cues/{cue_id}/takes");
  EXPECT_EQ(SOUND_ACTIONS().at("delete_dialogue_project").method, "DELETE");
  // validate_arguments knows text_to_speech, yet the tool has no row here, so a lookup in this
  // table must allow for a missing name.
  EXPECT_FALSE(SOUND_ACTIONS().contains("text_to_speech"));
}

TEST(ToolTable, TwentyFiveNamesAndSixJobTools) {
  EXPECT_EQ(TOOLS().size(), 25u);
  // An index keyed by name would come out smaller than the list if two tools shared a name, so the
  // equal sizes also speak for unique names.
  EXPECT_EQ(TOOLS_BY_NAME().size(), 25u);
  // Six is the four async rows of SOUND_ACTIONS plus transcribe_media and convert_voice, which
  // have no row there. A new async row therefore has to show up in this set too.
  EXPECT_EQ(ASYNC_TOOLS(),
            (std::set<std::string>{"transcribe_media", "convert_voice", "design_voice",
                                   "generate_dialogue", "generate_dialogue_project",
                                   "export_dialogue_project"}));
  // The fifteen tools after the first ten are exactly the request table's rows.
  for (std::size_t i = 10; i < 25; ++i)
    EXPECT_TRUE(SOUND_ACTIONS().contains(TOOLS()[i]["name"].get<std::string>())) << i;
}

TEST(ToolTable, StringBuilderReplacesRepeatedMembersInPlace) {
  // The override for minLength lands ahead of description, in the place the member already had,
  // while maxLength is new and goes to the end. The dump is compared as text, so a change in
  // member order fails as well.
  auto property = string("d", nlohmann::ordered_json{{"maxLength", 3}, {"minLength", 2}});
  EXPECT_EQ(property.dump(), R"({"type":"string","minLength":2,"description":"d","maxLength":3})");
}

// One call to validate_arguments. The arguments stay JSON text so that a case can hold an array,
// null or a number too large for 64 bits, and so that long inputs can be pasted together from
// pieces.
struct ValidationCase {
  const char* tool;
  std::string arguments;  // JSON text
  std::string message;    // empty: accepted
};

using test::repeat;

// Builds a JSON array of n items with ids counting from i0 and the same text. items(2) holds i0
// and i1, which is why i1 is accepted as an id to regenerate and i7 is refused; items(201) is one
// past the accepted length.
std::string items(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i)
    out += (i ? ", " : "") + std::string(R"({"id": "i)") + std::to_string(i) + R"(", "text": "t"})";
  return out + "]";
}

TEST(ValidateArguments, FirstFailureWithItsMessage) {
  // The list as the message prints it, with brackets, single quotes and this order; adding a
  // format changes the expected text.
  const std::string fmt = "['wav', 'mp3', 'ogg', 'opus', 'flac']";
  // Starts with a space because the field name is put straight in front of it, as in "speed" +
  // range.
  const std::string range = " must be a finite number within the published range";
  const std::vector<ValidationCase> cases = {
      {"list_models", "{}", ""},
      {"list_models", "[]", "arguments must be an object"},
      {"list_models", "null", "arguments must be an object"},
      {"get_voice", R"({"nope": 1})", "Unknown tool argument"},
      {"get_voice", "{}", "Missing required tool argument"},
      {"get_voice", R"({"voice_id": null})", "voice_id must be a nonempty string"},
      {"transcribe_media", R"({"file_path": "a", "source_artifact_id": "b"})",
       "Provide exactly one of file_path and source_artifact_id"},
      {"transcribe_media", "{}", "Provide exactly one of file_path and source_artifact_id"},
      {"transcribe_media", R"({"file_path": null})", "file_path must be a nonempty string"},
      {"clone_voice",
       R"({"display_name": "a", "reference_text": "b", "language": "en", "idempotency_key": "k"})",
       "Provide exactly one of file_path and source_artifact_id"},
      {"text_to_speech", R"({"input": ")" + repeat("\u00e9", 2000) + R"("})", ""},
      {"text_to_speech", R"({"input": ")" + repeat("a", 2001) + R"("})",
       "input exceeds maxLength 2000; do not truncate"},
      {"text_to_speech", R"({"input": " \t\u3000\u2028\u0085 "})",
       "input must be a nonempty string"},
      {"text_to_speech", R"({"input": "\u200b"})", ""},  // zero width space is not white space
      {"text_to_speech", R"({"input": " a "})", ""},
      {"text_to_speech", R"({"input": "a", "response_format": "WAV"})",
       "response_format must be one of " + fmt},
      {"text_to_speech", R"({"input": "a", "speed": 2})", ""},
      {"text_to_speech", R"({"input": "a", "speed": 0.5})", ""},
      {"text_to_speech", R"({"input": "a", "speed": 2.5})", "speed" + range},
      {"text_to_speech", R"({"input": "a", "speed": true})", "speed" + range},
      {"text_to_speech", R"({"input": "a", "speed": "1"})", "speed" + range},
      {"text_to_speech", R"({"input": "a", "instructions": null})",
       "instructions must be a nonempty string"},
      {"design_voice",
       R"({"design_text": "d", "sample_text": "s", "idempotency_key": "k", "candidate_count": 2.0})",
       "candidate_count" + range},
      {"design_voice",
       R"({"design_text": "d", "sample_text": "s", "idempotency_key": "k", "candidate_count": 3})",
       ""},
      {"design_voice",
       R"({"design_text": "d", "sample_text": "s", "idempotency_key": "k", "candidate_count": 4})",
       "candidate_count" + range},
      {"design_voice",
       R"({"design_text": "d", "sample_text": "s", "idempotency_key": "k", "candidate_count": 123456789012345678901234567890})",
       "candidate_count" + range},
      {"convert_voice", R"({"file_path": "f", "voice_asset_id": "cloned:x"})", ""},
      {"convert_voice", R"({"file_path": "f", "voice_asset_id": "cloned:"})",
       "voice_asset_id must identify a factory/cloned/designed voice"},
      {"convert_voice", R"({"file_path": "f", "voice_asset_id": "preset:x"})",
       "voice_asset_id must identify a factory/cloned/designed voice"},
      {"convert_voice", R"({"file_path": "f", "voice_asset_id": "designed:a\n"})",
       "voice_asset_id must identify a factory/cloned/designed voice"},
      {"generate_dialogue", R"({"idempotency_key": "k", "items": )" + items(201) + "}",
       "items must be an array within the published item limit"},
      {"generate_dialogue", R"({"idempotency_key": "k", "items": []})",
       "items must be an array within the published item limit"},
      {"generate_dialogue", R"({"idempotency_key": "k", "items": [{"id": "a"}]})",
       "Missing required argument in items[0]"},
      {"generate_dialogue",
       R"({"idempotency_key": "k", "items": [{"id": "a", "text": "t", "x": 1}]})",
       "Unknown argument in items[0]"},
      {"generate_dialogue",
       R"({"idempotency_key": "k", "items": [{"id": "a", "text": ")" + repeat("b", 2001) +
           R"("}]})",
       "items[0].text exceeds maxLength 2000; do not truncate"},
      {"generate_dialogue",
       R"({"idempotency_key": "k", "items": [{"id": "a", "text": "t"}, {"id": "a", "text": "u"}]})",
       "Dialogue item ids must be unique"},
      {"generate_dialogue",
       R"({"idempotency_key": "k", "items": )" + items(2) +
           R"(, "regenerate_item_ids": ["i1", "i1"]})",
       ""},
      {"generate_dialogue",
       R"({"idempotency_key": "k", "items": )" + items(2) + R"(, "regenerate_item_ids": ["i7"]})",
       "regenerate_item_ids must reference requested items"},
      {"generate_dialogue", R"({"idempotency_key": "k", "items": "x"})",
       "items must be an array within the published item limit"},
      {"edit_dialogue_cue",
       R"({"project_id": "p", "expected_revision": 1, "idempotency_key": "k", "cue_id": "c", "instructions": null})",
       ""},
      {"edit_dialogue_cue",
       R"({"project_id": "p", "expected_revision": 1, "idempotency_key": "k", "cue_id": "c", "instructions": " "})",
       "instructions must be a nonempty string"},
      {"edit_dialogue_cue",
       R"({"project_id": "p", "expected_revision": 1, "idempotency_key": "k", "cue_id": "c", "instructions": ")" +
           repeat("i", 1001) + R"("})",
       "instructions exceeds maxLength 1000; do not truncate"},
      {"edit_dialogue_cue",
       R"({"project_id": "p", "expected_revision": 0, "idempotency_key": "k", "cue_id": "c"})",
       "expected_revision" + range},
      {"edit_dialogue_cue",
       R"({"project_id": "p", "expected_revision": 1, "idempotency_key": "k", "cue_id": "c", "position": 200})",
       "position" + range},
      {"export_dialogue_project",
       R"({"project_id": "p", "expected_revision": 1, "idempotency_key": "k", "expected_selection_revision": 0, "format": "opus"})",
       ""},
      {"list_dialogue_takes", R"({"project_id": "p", "cue_id": "c", "limit": 101})",
       "limit" + range},
      {"get_dialogue_project", R"({"project_id": "p", "limit": 200})", ""},
      {"create_dialogue_project",
       R"({"title": "t", "roles": [{"id": "a", "name": "A"}, {"id": "b"}], "cues": [{"id": "c", "role_id": "a", "text": "x"}], "idempotency_key": "k"})",
       "Missing required argument in roles[1]"},
      {"create_dialogue_project",
       R"({"title": "t", "roles": [{"id": "a", "name": "A"}], "cues": [{"id": "c", "role_id": "a", "text": "x"}], "settings": {"seed": 1}, "idempotency_key": "k"})",
       "Unknown argument in settings"},
      {"create_dialogue_project",
       R"({"title": "t", "roles": [{"id": "a", "name": "A"}], "cues": [{"id": "c", "role_id": "a", "text": "x"}], "settings": [], "idempotency_key": "k"})",
       "settings must be an object"},
      {"transcribe_media", R"({"source_artifact_id": "a", "include_artifacts": 1})",
       "include_artifacts must be a boolean"},
      {"save_voice_candidate",
       R"({"candidate_id": "c", "display_name": "d", "style_tags": ["a", ""]})",
       "style_tags[1] must be a nonempty string"},
  };
  for (const auto& c : cases) {
    // nlohmann keeps an integer that does not fit 64 bits as a floating-point number, so the
    // candidate_count of thirty digits arrives as a non-integer, much like 2.0.
    auto arguments = nlohmann::ordered_json::parse(c.arguments);
    std::string message;
    // An accepted call returns its arguments unchanged and leaves message empty. A refusal that
    // was expected but did not come therefore shows up below as an empty message against the
    // expected one, with no separate check for a missing throw.
    try {
      EXPECT_EQ(validate_arguments(c.tool, arguments), arguments);
    } catch (const ArgumentError& e) {
      message = e.what();
    }
    // The arguments are cut to 200 bytes in the failure text because several cases carry a
    // thousand characters or more.
    EXPECT_EQ(message, c.message) << c.tool << " " << c.arguments.substr(0, 200);
  }
}

}  // namespace
}  // namespace ondara::sidecar::mcp
