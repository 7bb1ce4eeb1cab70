// The MCP tool table, the engine request table behind it and the argument validation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondara_sidecar/mcp_verbs.hpp"
#include "ondara_sidecar/sound_actions.hpp"

namespace ondara::sidecar::mcp {
namespace {

// Checks the lookup tables of the MCP tools: the request rows in their order, the list of 25 tools
// with its job tools, and the JSON that the string builder makes. The tests read the tables
// without changing them, so they can run in any order.
TEST(SoundActions, RowsInTableOrderWithFourJobs) {
  std::vector<std::string> names, jobs;
  for (const auto& [name, action] : SOUND_ACTIONS()) {
    names.push_back(name);
    if (action.async) jobs.push_back(name);
  }
  // Compared as a vector, so the order of the rows matters as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "clone_voice", "design_voice", "save_voice_candidate", "get_voice", "generate_dialogue",
                       "create_dialogue_project", "list_dialogue_projects", "get_dialogue_project",
                       "update_dialogue_project", "delete_dialogue_project", "edit_dialogue_cue",
                       "generate_dialogue_project", "list_dialogue_takes", "select_dialogue_take",
                       "export_dialogue_project"}));
  EXPECT_EQ(jobs, (std::vector<std::string>{"design_voice", "generate_dialogue", "generate_dialogue_project",
                                            "export_dialogue_project"}));
  EXPECT_EQ(SOUND_ACTIONS().at("list_dialogue_projects").endpoint, "/v1/dialogue-projects");
  // The endpoint is a template; project_id and cue_id stay in braces here.
  EXPECT_EQ(SOUND_ACTIONS().at("list_dialogue_takes").endpoint,
            "/v1/dialogue-projects/{project_id}/cues/{cue_id}/takes");
  EXPECT_EQ(SOUND_ACTIONS().at("delete_dialogue_project").method, "DELETE");
  EXPECT_FALSE(SOUND_ACTIONS().contains("text_to_speech"));
}

TEST(ToolTable, TwentyFiveNamesAndSixJobTools) {
  EXPECT_EQ(TOOLS().size(), 25u);
  EXPECT_EQ(TOOLS_BY_NAME().size(), 25u);
  // transcribe_media and convert_voice are job tools without a request row; the other four are the
  // async rows checked above.
  EXPECT_EQ(ASYNC_TOOLS(), (std::set<std::string>{"transcribe_media", "convert_voice", "design_voice",
                                                  "generate_dialogue", "generate_dialogue_project",
                                                  "export_dialogue_project"}));
  // The fifteen tools after the first ten are exactly the request table's rows.
  for (std::size_t i = 10; i < 25; ++i)
    EXPECT_TRUE(SOUND_ACTIONS().contains(TOOLS()[i]["name"].get<std::string>())) << i;
}

TEST(ToolTable, StringBuilderReplacesRepeatedMembersInPlace) {
  // minLength keeps its place before description and takes the new value 2, while maxLength is
  // appended at the end.
  auto property = string("d", nlohmann::ordered_json{{"maxLength", 3}, {"minLength", 2}});
  EXPECT_EQ(property.dump(), R"({"type":"string","minLength":2,"description":"d","maxLength":3})");
}

}  // namespace
}  // namespace ondara::sidecar::mcp
