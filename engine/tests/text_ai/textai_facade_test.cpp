// The text-task facade: which chat function and configured check each task uses after a
// replacement, how Text AI failures reach the callers of the three tasks, and replacements made
// while other threads run tasks.

#include "ondara_sidecar/text_ai/textai_facade.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/text_ai/textai_client.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::textai_facade {
namespace {

using Json = nlohmann::ordered_json;
using Chat = std::shared_ptr<const ChatFunction>;
using Check = std::shared_ptr<const IsConfiguredFunction>;

// One reply that all three tasks can read: names for the voice-name task, one block for the
// speech-script task and an empty plan list for the transcript edits.
std::string reply_named(const std::string& name) {
  return R"({"plans": [], "names": [")" + name + R"("], "speakers": [], "blocks": [{"text": ")" +
         name + R"("}]})";
}

// A chat that counts its calls and answers with its name.
struct NamedChat {
  std::string name;
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  Chat function() const {
    return std::make_shared<const ChatFunction>(
        [name = name, calls = calls](const Json&, const Json&) {
          ++*calls;
          return reply_named(name);
        });
  }
};

Check configured_check(bool value) {
  return std::make_shared<const IsConfiguredFunction>([value] { return value; });
}

TranscriptEditAnalysisRequest transcript() {
  return {.text = "so um I think",
          .segments = {{.id = 1, .start = 0.0, .end = 1.0, .text = "so um I think"}}};
}

// What each task answers now: the voice name (or "fallback"), the speech-script block text and
// the number of transcript-edit suggestions.
struct Answers {
  std::string voice;
  std::string script;
  std::size_t edits;
  bool operator==(const Answers&) const = default;
};

Answers run_tasks() {
  const Json voice = suggest_voice_name(VoiceNameSuggestionRequest{});
  const Json script = analyze_speech_script(SpeechScriptAnalysisRequest{.text = "x"});
  const Json edits = analyze_transcript_edits(transcript(), std::nullopt);
  return {voice["source"] == "llm" ? voice["names"][0].get<std::string>() : "fallback",
          script["blocks"][0]["text"].get<std::string>(), edits["suggestions"].size()};
}

TEST(TextaiFacade, ReplacementsReachTheTasks) {
  const NamedChat first{"Iris"};
  const NamedChat second{"Lark"};
  struct Step {
    std::string label;
    Chat chat;
    Check check;
    Answers expected;
  };
  for (const Step& step : std::vector<Step>{
           {"both", first.function(), configured_check(true), {"Iris", "Iris", 0}},
           {"chat only: the check stays", second.function(), nullptr, {"Lark", "Lark", 0}},
           {"check only: the chats stay",
            nullptr,
            configured_check(false),
            {"fallback", "Lark", 0}},
           {"nothing given changes nothing", nullptr, nullptr, {"fallback", "Lark", 0}},
           {"the check again", nullptr, configured_check(true), {"Lark", "Lark", 0}},
           {"the first chat again", first.function(), nullptr, {"Iris", "Iris", 0}},
       }) {
    SCOPED_TRACE(step.label);
    configure_dependencies(step.chat, step.check);
    EXPECT_EQ(run_tasks(), step.expected);
  }
  // One call per task and step, none from the voice-name task while it is not configured.
  EXPECT_EQ(*first.calls, 6);
  EXPECT_EQ(*second.calls, 10);
}

// Before any replacement the tasks use the Text AI client: its chat, which reads the settings
// file at the call, and the settings' configured check.
TEST(TextaiFacade, TasksStartWithTheClientsChatAndCheck) {
  const test::TempEngineHome home;
  const std::filesystem::path settings = home.root() / "llm-config.json";
  const test::ScopedEnvironment environment(
      {{"ONDARA_TEXTAI_PREFS_PATH", settings.string()}},
      {"ONDARA_LLM_API_KEY", "ONDARA_LLM_BASE_URL", "ONDARA_LLM_MODEL_ID"});
  const textai_shared::TaskSlots fresh;
  for (const auto* slot : {&fresh.voice_titles_chat, &fresh.script_split_chat,
                           &fresh.trim_plans_chat}) {
    const Chat chat = slot->load();
    ASSERT_NE(chat, nullptr);
    std::string failure;
    try {
      (*chat)(Json::array({Json{{"role", "user"}, {"content", "hi"}}}), Json::object());
    } catch (const textai_client::TextaiClientError& error) {
      failure = error.what();
    }
    EXPECT_NE(failure.find("LLM is not configured"), std::string::npos) << failure;
  }
  const Check check = fresh.voice_titles_is_configured.load();
  ASSERT_NE(check, nullptr);
  for (const auto& [file, configured] :
       std::vector<std::pair<std::string, bool>>{{R"({"llm_provider": "external"})", false},
                                                 {R"({"llm_provider": "local"})", true}}) {
    test::write_text(settings, file);
    EXPECT_EQ((*check)(), configured) << file;
  }
}

// The analyses raise their own codes; the voice-name task answers its fallback for every one.
TEST(TextaiFacade, TextAiFailuresThroughTheTasks) {
  struct Case {
    std::string label;
    std::exception_ptr failure;
    std::string code_suffix;  // after the task's prefix; empty: the failure's own code
    int status;
    bool retryable;
    std::string message;
  };
  const std::string not_configured = "Text AI is not configured for the selected provider.";
  const std::string consent = "Allow sharing with the external provider first.";
  for (const Case& c : std::vector<Case>{
           {"not configured",
            std::make_exception_ptr(
                textai_client::TextaiClientError("LLM is not configured. Set API key.", 500)),
            "_llm_failed", 400, false, not_configured},
           {"provider status",
            std::make_exception_ptr(textai_client::TextaiClientError("busy", 429)), "_llm_failed",
            429, true, "busy"},
           {"success status refused",
            std::make_exception_ptr(textai_client::TextaiClientError("odd", 200)), "_llm_failed",
            502, true, "odd"},
           {"no status", std::make_exception_ptr(textai_client::TextaiClientError("down")),
            "_llm_failed", 502, true, "down"},
           {"foreign failure", std::make_exception_ptr(std::runtime_error("socket closed")),
            "_llm_failed", 502, false, "Text AI request failed."},
           {"consent missing",
            std::make_exception_ptr(OndaraError({.code = "external_text_ai_consent_required",
            .message = consent,
            .status_code = 403})),
            "", 403, false, consent},
       }) {
    SCOPED_TRACE(c.label);
    configure_dependencies(std::make_shared<const ChatFunction>(
                               [failure = c.failure](const Json&, const Json&) -> std::string {
                                 std::rethrow_exception(failure);
                               }),
                           configured_check(true));
    const auto error_of = [](const auto& task) {
      try {
        task();
      } catch (const OndaraError& error) {
        return error;
      }
      return OndaraError({.code = "none", .message = "no failure"});
    };
    const struct {
      std::string prefix;
      OndaraError error;
    } raised[] = {
        {"speech_script",
         error_of([] { analyze_speech_script(SpeechScriptAnalysisRequest{.text = "x"}); })},
        {"transcript_edit",
         error_of([] { analyze_transcript_edits(transcript(), std::string("req_1")); })},
    };
    for (const auto& [prefix, error] : raised) {
      SCOPED_TRACE(prefix);
      EXPECT_EQ(error.code(), c.code_suffix.empty() ? "external_text_ai_consent_required"
                                                    : prefix + c.code_suffix);
      EXPECT_EQ(error.status_code(), c.status);
      EXPECT_EQ(error.retryable(), c.retryable);
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_EQ(suggest_voice_name(VoiceNameSuggestionRequest{.fallback_name = "Mira"}),
              (Json{{"schema_version", "ondara.voice_name_suggestions.v1"},
                    {"source", "fallback"},
                    {"names", {"Mira"}}}));
  }
}

// Tasks on several threads while other threads keep replacing the dependencies: every task sees
// one whole installed chat, never a torn or missing one.
TEST(TextaiFacade, ReplacementsWhileTasksRun) {
  const std::vector<NamedChat> chats{{"Iris"}, {"Lark"}};
  configure_dependencies(chats[0].function(), configured_check(true));
  constexpr int kRounds = 40;
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int worker = 0; worker < 3; ++worker) {
    threads.emplace_back([&unexpected] {
      for (int round = 0; round < kRounds; ++round) {
        const Answers answers = run_tasks();
        const bool known = (answers.voice == "Iris" || answers.voice == "Lark") &&
                           (answers.script == "Iris" || answers.script == "Lark") &&
                           answers.edits == 0;
        if (!known) ++unexpected;
      }
    });
  }
  for (int installer = 0; installer < 2; ++installer) {
    threads.emplace_back([&chats, installer] {
      for (int round = 0; round < kRounds; ++round) {
        configure_dependencies(chats[(round + installer) % 2].function(), configured_check(true));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(*chats[0].calls + *chats[1].calls, 3 * kRounds * 3);
}

}  // namespace
}  // namespace ondara::sidecar::textai_facade
