// The MCP server binary over pipes against the real engine.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/engine_client.hpp"
#include "support/engine_home.hpp"
#include "support/engine_process.hpp"
#include "support/mcp_child.hpp"

namespace ondara::test {
namespace {

using nlohmann::ordered_json;

// Runs a real engine and a real MCP server child, already past its handshake, for each test. Tests
// compare what a tool returns with what the engine answers when asked directly over HTTP.
class McpAgainstEngine : public testing::Test {
 protected:
  void SetUp() override {
    // The engine has to be healthy before the child starts, because its port goes into the child's
    // ONDARA_BASE_URL.
    engine_ =
        std::make_unique<EngineProcess>(home_.engine_environment(), home_.output_file("engine"));
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
    Environment environment = home_.environment();
    environment["PATH"] = "/usr/bin:/bin";
    environment["ONDARA_BASE_URL"] = "http://127.0.0.1:" + std::to_string(port_);
    desk_ = std::make_unique<McpChild>(environment);
    // Two messages go out but one answer comes back, since a notification has no id and gets no
    // reply. Reading that one line here keeps call() in step, where each request takes the next
    // line as its own answer.
    ASSERT_TRUE(desk_->send(
        R"({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "t"}}})"
        "\n"
        R"({"jsonrpc": "2.0", "method": "notifications/initialized"})"
        "\n"));
    ASSERT_TRUE(desk_->read_line());
  }

  ordered_json call(const std::string& tool,
                    const ordered_json& arguments = ordered_json::object()) {
    // Ids count up from 1, as 0 went to initialize, and the check on the echoed id catches an
    // answer that belongs to another request.
    ordered_json message = {{"jsonrpc", "2.0"},
                            {"id", ++id_},
                            {"method", "tools/call"},
                            {"params", {{"name", tool}, {"arguments", arguments}}}};
    EXPECT_TRUE(desk_->send(message.dump() + "\n"));
    auto line = desk_->read_line();
    EXPECT_TRUE(line);
    // With no line to read, the fallback object makes the lookups below give null, so the test
    // reports failed checks instead of a parse exception. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    auto answer = ordered_json::parse(line.value_or("{}"));
    EXPECT_EQ(answer["id"], id_);
    return answer["result"];
  }

  int engine_status(const std::string& target) {
    EngineClient client(port_, home_.token_file());
    return status_of(client.get(target));
  }
  // The engine's own answer bytes, or "" without one.
  std::string engine_body(const std::string& target) {
    EngineClient client(port_, home_.token_file());
    auto result = client.get(target);
    return result ? result->body : "";
  }
  // Returns plain json, which sorts its keys, so comparisons made with it ignore key order.
  // Without an answer it returns null.
  nlohmann::json engine_get(const std::string& target) {
    EngineClient client(port_, home_.token_file());
    auto result = client.get(target);
    return result ? nlohmann::json::parse(result->body) : nlohmann::json();
  }

  // Declaration order sets the teardown: the child goes first, then the engine, and the home
  // directory they both use goes last.
  TempEngineHome home_;
  int port_ = 0;
  int id_ = 0;
  std::unique_ptr<EngineProcess> engine_;
  std::unique_ptr<McpChild> desk_;
};

TEST_F(McpAgainstEngine, ReadToolsPassTheEngineAnswerOn) {
  auto status = call("get_service_status");
  EXPECT_EQ(status["isError"], false);
  EXPECT_TRUE(status["structuredContent"].contains("status")) << status.dump();
  // The catalogue and the slim manifest pass through unchanged, key order and numbers included.
  for (const auto& [tool, target] :
       {std::pair{"list_models", "/v1/models"},
        std::pair{"list_audio_capabilities", "/agent/manifest?view=slim"}}) {
    auto answer = call(tool);
    EXPECT_EQ(answer["isError"], false) << tool;
    // Parsing into ordered_json and dumping again evens out whitespace but keeps key order, so
    // both sides can be compared as text.
    const std::string served = ordered_json::parse(engine_body(target)).dump();
    EXPECT_EQ(answer["structuredContent"].dump(), served) << tool;
    EXPECT_EQ(ordered_json::parse(answer["content"][0]["text"].get<std::string>()).dump(), served)
        << tool;
  }
  auto voices = call("list_voices");
  EXPECT_EQ(voices["isError"], false);
  // Converting to plain json drops the key order, so this checks the values of the voice list and
  // not their sequence.
  EXPECT_EQ(nlohmann::json(voices["structuredContent"]), engine_get("/voices?view=slim"));
  // The caller gives q alone; the matching engine request also has scope=omnivoice, which the tool
  // must have added.
  auto languages = call("search_languages", {{"q", "Ghotuo"}});
  EXPECT_EQ(languages["isError"], false);
  EXPECT_EQ(nlohmann::json(languages["structuredContent"]),
            engine_get("/v1/languages?scope=omnivoice&q=Ghotuo"));
  EXPECT_EQ(languages["structuredContent"]["data"][0]["name"], "Ghotuo");
  // The text item is the same payload.
  EXPECT_EQ(ordered_json::parse(languages["content"][0]["text"].get<std::string>()),
            languages["structuredContent"]);

  // Stopping the engine while the child lives on shows that an unreachable engine becomes a tool
  // result with isError, not a protocol error or the end of the child. The same tool succeeded
  // above.
  engine_->stop();
  auto down = call("list_models");
  EXPECT_EQ(down["isError"], true);
  EXPECT_EQ(down["structuredContent"]["error"]["code"], "service_unavailable");
  EXPECT_EQ(down["structuredContent"]["error"]["retryable"], true);
  // End of input is the normal way to end the server, with exit code 0. The log is read after the
  // exit so that it is complete.
  desk_->close_input();
  EXPECT_EQ(desk_->wait(), 0);
  const std::string log = desk_->error_text();
  EXPECT_NE(log.find("ondara-mcp: tool list_models ok\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ondara-mcp: tool list_models failed code=service_unavailable\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Ghotuo"), std::string::npos) << log;  // arguments are never logged
}

TEST_F(McpAgainstEngine, LanguageSearchPagesAndRefusesOtherScopes) {
  // Offset 1 skips the first language, so the page of two starts at aab, and has_more tells that
  // entries follow.
  auto page = engine_get("/v1/languages?scope=omnivoice&limit=2&offset=1");
  EXPECT_EQ(page["object"], "list");
  EXPECT_EQ(page["data"].size(), 2u);
  EXPECT_EQ(page["has_more"], true);
  EXPECT_EQ(page["data"][0]["id"], "aab");
  EXPECT_EQ(engine_status("/v1/languages?scope=kokoro"), 422);
  // Limits 201 and 0 are refused rather than clamped, while 1 and 2 are accepted in this test.
  EXPECT_EQ(engine_status("/v1/languages?limit=201"), 422);
  EXPECT_EQ(engine_status("/v1/languages?limit=0"), 422);
  // The page is full, with one entry for limit 1, yet has_more is false: it must reflect the
  // remaining matches and not just a full page.
  auto last = engine_get("/v1/languages?q=Ghotuo&limit=1");
  EXPECT_EQ(last["has_more"], false);
  EXPECT_EQ(last["data"][0]["iso_639_3"], "aaa");
}

}  // namespace
}  // namespace ondara::test
