// The task routes hand their own chat and configured check to the task modules at each request,
// never at registration: whatever replaced the tasks' chat in between is not what a request uses.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/routes/llm.hpp"
#include "ondara_sidecar/text_ai/textai_facade.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;
using Chat = std::shared_ptr<const textai_shared::ChatFunction>;
using Check = std::shared_ptr<const textai_shared::IsConfiguredFunction>;

// Answers every task with one name, one block and no plans, and records the call.
struct RecordingChat {
  std::string name;
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();

  Chat function() const {
    return std::make_shared<const textai_shared::ChatFunction>(
        [name = name, calls = calls](const ordered_json&, const ordered_json&) {
          calls->push_back(name);
          return R"({"plans": [], "names": [")" + name +
                 R"("], "speakers": [], "blocks": [{"text": ")" + name + R"("}]})";
        });
  }
};

Check check_of(bool value) {
  return std::make_shared<const textai_shared::IsConfiguredFunction>([value] { return value; });
}

std::unique_ptr<http::Application> task_routes(const Chat& chat, const Check& check) {
  auto application = std::make_unique<http::Application>(http::AppInfo{"test", "0", "test"});
  routes::LlmDependencies dependencies;
  dependencies.chat = chat;
  dependencies.is_configured = check;
  routes::register_llm_routes(*application, std::move(dependencies));
  application->set_ondara_error_handler(app::ondara_error_handler);
  application->set_validation_error_handler(app::validation_error_handler);
  application->set_http_error_handler(app::http_error_handler);
  application->set_unhandled_error_handler(app::unhandled_error_handler);
  return application;
}

http::Response post(http::Application& application, const std::string& path,
                    const std::string& body) {
  http::Request request;
  request.method = "POST";
  request.path = path;
  request.client_host = "127.0.0.1";
  request.headers.emplace("Host", "127.0.0.1:19280");
  request.headers.emplace("Content-Type", "application/json");
  request.preread_body = body;
  return application.handle(request);
}

TEST(TextaiRoutesTasks, EachRequestHandsTheRoutesChatAndCheckToTheTasks) {
  const RecordingChat routes_chat{"Routes"};
  const RecordingChat other_chat{"Other"};
  // Set before registration: registering must not replace it.
  textai_facade::configure_dependencies(other_chat.function(), check_of(false));
  const auto application = task_routes(routes_chat.function(), check_of(true));
  const ordered_json untouched =
      textai_facade::suggest_voice_name(textai_facade::VoiceNameSuggestionRequest{});
  EXPECT_EQ(untouched["source"], "fallback") << untouched;
  EXPECT_TRUE(other_chat.calls->empty());

  struct Case {
    std::string path;
    std::string body;
    std::string member;  // where the chat's name shows in the answer
  };
  for (const Case& c : std::vector<Case>{
           {"/v1/text/suggest/voice-name", "{}", "/names/0"},
           {"/v1/text/analyze/speech-script", R"({"text": "x"})", "/blocks/0/text"},
           {"/v1/text/analyze/transcript-edits",
            R"({"text": "so um I think", "segments": [{"id": 1, "start": 0.0, "end": 1.0,)"
            R"( "text": "so um I think"}]})",
            ""},
       }) {
    SCOPED_TRACE(c.path);
    // Something else replaced the tasks' chat and check since the last request.
    textai_facade::configure_dependencies(other_chat.function(), check_of(false));
    routes_chat.calls->clear();
    const http::Response response = post(*application, c.path, c.body);
    ASSERT_EQ(response.status, 200) << response.body;
    const ordered_json answer = ordered_json::parse(response.body);
    if (!c.member.empty()) {
      EXPECT_EQ(answer.at(ordered_json::json_pointer(c.member)), "Routes") << answer;
    }
    EXPECT_EQ(*routes_chat.calls, std::vector<std::string>{"Routes"});
    EXPECT_TRUE(other_chat.calls->empty());
  }
}

}  // namespace
}  // namespace ondara::sidecar
