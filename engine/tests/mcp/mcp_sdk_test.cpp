// The official MCP TypeScript client against ondara-mcp-desk and the real engine
// (tests/e2e/mcp_sdk; scripts/test.sh installs its packages with npm ci).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/mcp_child.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::test {
namespace {

namespace fs = std::filesystem;

// Runs a Node script against a live speech engine and judges it by two signals, its exit status
// and a phrase on its standard output. The test lays down a kokoro model snapshot with one voice
// file, starts the engine, then passes the desk binary, engine address, state folder, model and
// voice to the child through environment variables. The Node packages must be installed
// beforehand, or the test stops at its first assertion.
class McpSdk : public SpeechEngineTest {};

TEST_F(McpSdk, OfficialClientListsCallsAndIsRefused) {
  const fs::path check =
      fs::path(ONDARA_TEST_DATA_DIR) / ".." / ".." / ".." / "tests" / "e2e" / "mcp_sdk";
  ASSERT_TRUE(fs::exists(check / "node_modules" / "@modelcontextprotocol" / "sdk"))
      << "run npm ci --prefer-offline in " << check;
  const fs::path snapshot =
      write_snapshot(model_cache(), kKokoroRepo,
                     {{"family", "kokoro"}, {"sample_rate", 24000}, {"repo_id", kKokoroRepo}});
  write_text(snapshot / "voices" / "af_heart.safetensors", "voice");
  start_engine();
  Environment environment = home_.environment();
  environment["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  environment["ONDARA_MCP_DESK_BIN"] = ONDARA_MCP_DESK_BIN;
  environment["ONDARA_BASE_URL"] = "http://127.0.0.1:" + std::to_string(port_);
  environment["ONDARA_STATE_DIR"] = home_.state_dir().string();
  environment["ONDARA_CHECK_MODEL"] = "kokoro";
  environment["ONDARA_CHECK_VOICE"] = "af_heart";
  McpChild node(environment, "/usr/bin/node", {(check / "check.mjs").string()});
  node.close_input();
  std::string output;
  while (auto line = node.read_line()) output += *line + "\n";
  // Both checks are needed: a script that ended early with status 0 would still lack the phrase.
  EXPECT_EQ(node.wait(), 0) << output << node.error_text();
  EXPECT_NE(output.find("mcp sdk check passed"), std::string::npos) << output << node.error_text();
}

}  // namespace
}  // namespace ondara::test
