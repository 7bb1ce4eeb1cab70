// The text-AI routes of the engine binary against a fake provider on loopback: connection tests
// per provider and failure, speech-script analysis through two wire formats, the local road
// without a runtime, the configuration views and their refusals.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"
#include "ondara_sidecar/text_ai/textai_script_split.hpp"
#include "ondara_sidecar/text_ai/textai_voice_titles.hpp"
#include "support/fake_text_provider.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The key that configure writes unless a test passes another. Its last four characters are the
// part that the masked views show.
constexpr const char* kKey = "sk-e2e-secret-4321";

// The settings of one provider, as configure writes them. The name is also the member name of its
// entry under external_provider_configs.
struct Provider {
  std::string name;
  std::string base_path;  // below the fake's root
  std::string model_id;
};

// gtest builds a new fixture for each test, so each starts with its own home folder, engine
// process and fake provider. Tests rewrite the settings file while the engine runs and expect the
// next request to follow it, without a restart. Requests made through post also feed the key check
// at the end of a test.
class TextaiRoutesE2E : public testing::Test {
 protected:
  // The settings path has to be in the environment before the process starts. The settings
  // themselves are written later, by configure or by a PUT. The port is taken once the engine is
  // healthy.
  void SetUp() override {
    test::Environment environment = home_.engine_environment();
    environment["ONDARA_TEXTAI_PREFS_PATH"] = config_path().string();
    engine_ = std::make_unique<test::EngineProcess>(environment, home_.output_file("engine"));
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
  }
  // gtest runs TearDown even after a skipped or failed SetUp, so engine_ may be null here.
  // Otherwise the engine must exit with 0, which makes a crash during shutdown fail the test as
  // well.
  void TearDown() override {
    if (engine_) {
      EXPECT_EQ(engine_->stop(), 0) << engine_->output();
    }
  }

  // The settings have a folder of their own, which lets the keyring test list it and prove that a
  // save leaves no other file there.
  fs::path config_path() const { return home_.root() / "cfg" / "llm-config.json"; }

  // A settings file with the key in it (read like a file from before the keyring).
  void configure(const Provider& provider, const std::string& key = kKey, bool consent = true,
                 const std::string& llm_provider = "external") {
    // Consent is tied to the provider and its resolved base URL, so the scope is computed from the
    // resolved form and not from the text in the file. Leaving the scope out is how a test gets a
    // provider without consent.
    const std::string base_url = provider_.base_url(provider.base_path);
    const std::string resolved = textai_prefs::resolve_external_base_url(provider.name, base_url);
    ordered_json entry{{"api_key", key}, {"base_url", base_url}, {"model_id", provider.model_id}};
    if (consent) {
      entry["sharing_consent_scope"] =
          textai_prefs::detail::_sharing_consent_scope(provider.name, resolved);
    }
    // llm_provider picks the external or the local road. The external entry is written in both
    // cases.
    const ordered_json config{{"llm_provider", llm_provider},
                              {"external_provider", provider.name},
                              {"external_provider_configs", {{provider.name, entry}}}};
    fs::create_directories(config_path().parent_path());
    test::write_text(config_path(), config.dump());
  }

  // Made anew for each call, so it picks up port_ after a restart and sends the token of this
  // home.
  test::EngineClient client() { return test::EngineClient(port_, home_.token_file()); }

  // Checks the status, keeps the body for expect_key_kept and returns it parsed. Without a
  // response it returns null JSON instead of dereferencing an empty result, and the test goes on
  // with a recorded failure. A body that is not JSON makes parse throw.
  ordered_json post(const std::string& path, const ordered_json& body, int status = 200) {
    const auto response = client().post(path, body.dump());
    EXPECT_EQ(test::status_of(response), status) << path << " " << (response ? response->body : "");
    if (response) answers_ += response->body;
    return response ? ordered_json::parse(response->body) : ordered_json();
  }

  // Null JSON when the fake has seen no request, because back() on an empty vector is undefined
  // behaviour.
  ordered_json last_request_body() {
    const auto requests = provider_.requests();
    return requests.empty() ? ordered_json() : ordered_json::parse(requests.back().body);
  }

  // Neither the answers seen so far nor the engine's log hold the key.
  void expect_key_kept() {
    // Call this at the end of a test, as later answers are not covered. Responses from a bare
    // client() call count just when the test adds them to answers_ itself.
    EXPECT_EQ(answers_.find(kKey), std::string::npos);
    const std::string log = test::read_text(home_.engine_log());
    EXPECT_EQ(log.find(kKey), std::string::npos);
  }

  // Members are destroyed in reverse order, so the home folder, declared first, outlives the
  // engine process that writes into it.
  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
  test::FakeTextProvider provider_;
  // The collected response bodies, joined into one string because they are merely searched for the
  // key.
  std::string answers_;
};

// kCompatible and kOpenai share the base path /v1, so differences between their requests come from
// the name and the model and not from the URL.
const Provider kCompatible{"openai_compatible", "/v1", "llama-3"};
const Provider kAnthropic{"anthropic", "", "claude-3-5-haiku"};
const Provider kDeepseek{"deepseek", "/ds", "deepseek-v4-flash"};
const Provider kOpenrouter{"openrouter", "/api/v1", "openai/gpt-5.5"};
const Provider kOpenai{"openai", "/v1", "gpt-5.5"};

TEST_F(TextaiRoutesE2E, ConnectionTestPerProvider) {
  struct Case {
    Provider provider;
    std::string path;
    std::string model;
    // The member that limits the length of the answer. Its name depends on the provider, while the
    // value 32 is the same for each row.
    const char* budget_key;
  };
  // Each row makes a full round: write the settings, script the answer, call the route, then
  // inspect what the fake received. The path shows how the base URL is extended: /ds becomes
  // /ds/chat/completions, while the empty anthropic base becomes /v1/messages.
  for (const Case& c :
       std::vector<Case>{{kCompatible, "/v1/chat/completions", "llama-3", "max_tokens"},
                         {kAnthropic, "/v1/messages", "claude-3-5-haiku", "max_tokens"},
                         {kDeepseek, "/ds/chat/completions", "deepseek-v4-flash", "max_tokens"},
                         {kOpenrouter, "/api/v1/chat/completions", "openai/gpt-5.5", "max_tokens"},
                         {kOpenai, "/v1/chat/completions", "gpt-5.5", "max_completion_tokens"}}) {
    SCOPED_TRACE(c.provider.name);
    configure(c.provider);
    provider_.script({.content = "connection OK."});
    const ordered_json result = post("/dev/llm/test", ordered_json::object());
    // ordered_json compares members in sequence, so this pins their order as well as their values.
    EXPECT_EQ(result, (ordered_json{{"success", true},
                                    {"model_id", c.provider.model_id},
                                    {"llm_provider", "external"},
                                    {"test_prompt",
                                     "Reply with exactly: connection OK. Do not "
                                     "explain or output your thinking process."},
                                    {"response_preview", "connection OK."}}));
    // The fake also keeps the requests of earlier rows, so the last one belongs to this row.
    const test::ProviderRequest seen = provider_.requests().back();
    EXPECT_EQ(seen.path, c.path);
    // at() throws on a missing header, so a dropped one ends the test instead of being compared as
    // an empty value. The names are looked up in lower case.
    if (c.provider.name == "anthropic") {
      EXPECT_EQ(seen.headers.at("x-api-key"), kKey);
      EXPECT_EQ(seen.headers.at("anthropic-version"), "2023-06-01");
    } else {
      EXPECT_EQ(seen.headers.at("authorization"), std::string("Bearer ") + kKey);
    }
    const ordered_json body = ordered_json::parse(seen.body);
    EXPECT_EQ(body["model"], c.model);
    EXPECT_EQ(body[c.budget_key], 32);
    if (c.provider.name == "openai") {
      EXPECT_FALSE(body.contains("temperature"));  // a reasoning model
    } else {
      EXPECT_EQ(body["temperature"], 0.1);
    }
    // Thinking is turned off in the terms of each provider: deepseek and anthropic take a thinking
    // object, openrouter a reasoning object that also excludes the reasoning from the answer.
    if (c.provider.name == "deepseek") {
      EXPECT_EQ(body["thinking"], (ordered_json{{"type", "disabled"}}));
    }
    if (c.provider.name == "openrouter") {
      EXPECT_EQ(body["reasoning"], (ordered_json{{"effort", "none"}, {"exclude", true}}));
    }
    if (c.provider.name == "anthropic") {
      EXPECT_EQ(body["thinking"], (ordered_json{{"type", "disabled"}}));
      EXPECT_EQ(body["system"],
                "Return only the final answer. Do not include analysis, reasoning, "
                "chain-of-thought, or thinking process text.");
    }
  }
  expect_key_kept();
}

TEST_F(TextaiRoutesE2E, ConnectionTestFailuresInBothLanguages) {
  struct Case {
    const char* name;
    test::ScriptedAnswer answer;
    std::string code;
    std::string english;
    std::string chinese;
  };
  // The 401 body repeats the key, so the key check at the end also covers provider text that finds
  // its way into an answer or the log. The 404 body names the model, which it must do to be told
  // apart from a plain 404.
  const std::vector<Case> cases{
      {"401",
       {.status = 401,
        .body = R"({"error":{"message":"Incorrect API key provided: sk-e2e-secret-4321"}})"},
       "invalid_api_key",
       "API key is invalid. Check the key for the current provider.",
       "API Key 无效，请检查当前提供方的密钥。"},
      {"429",
       {.status = 429, .body = R"({"error":{"message":"slow down"}})"},
       "rate_limited",
       "The provider rate-limited this request. Try again shortly.",
       "提供方限制了请求频率，请稍后重试。"},
      {"404 model",
       {.status = 404, .body = R"({"error":{"message":"The model `llama-3` does not exist"}})"},
       "invalid_model",
       "Model ID is not accepted by this provider.",
       "模型 ID 不被当前提供方接受。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure(kCompatible);
    // A request without a body (and without a content type) tests in English.
    struct Sent {
      const char* name;
      std::string body;
      std::string content_type;
      bool english;
    };
    // zh-CN shows that a language with a region still selects the Chinese texts.
    for (const Sent& sent :
         std::vector<Sent>{{"en", R"({"language":"en"})", "application/json", true},
                           {"zh-CN", R"({"language":"zh-CN"})", "application/json", false},
                           {"no body", "", "", true}}) {
      SCOPED_TRACE(sent.name);
      provider_.script(c.answer);
      // post sends a JSON body in each case, so the row without a body needs the bare client, and
      // its answer is added to answers_ by hand.
      const auto response = client().post("/dev/llm/test", sent.body, sent.content_type);
      // A failed connection test is still a 200: the route did its work, and the failure is told
      // by success and error_code in the body.
      ASSERT_EQ(test::status_of(response), 200) << (response ? response->body : "");
      answers_ += response->body;
      const ordered_json result = ordered_json::parse(response->body);
      EXPECT_EQ(result["success"], false);
      EXPECT_EQ(result["error_code"], c.code);
      EXPECT_EQ(result["error"], sent.english ? c.english : c.chinese);
    }
  }
  // A port nobody listens on.
  {
    // The object lives to the end of the block, past the request that uses its port number.
    const test::ClosedPort closed_port;
    const int closed = closed_port.port();
    configure(kCompatible);
    std::string text = test::read_text(config_path());
    const std::string fake = provider_.base_url();
    // Swapping the fake's root for the closed port leaves the /v1 behind it in place. The first
    // match is the base_url member, which is written ahead of the consent scope. nlohmann does not
    // escape slashes when it dumps, so the plain URL is found in the text.
    text.replace(text.find(fake), fake.size(), "http://127.0.0.1:" + std::to_string(closed));
    ordered_json config = ordered_json::parse(text);
    const std::string moved = config["external_provider_configs"]["openai_compatible"]["base_url"];
    // The written scope belongs to the old URL. It is computed again for the new one, or the
    // request could end in the consent refusal before a connection is tried.
    config["external_provider_configs"]["openai_compatible"]["sharing_consent_scope"] =
        textai_prefs::detail::_sharing_consent_scope(
            "openai_compatible",
            textai_prefs::resolve_external_base_url("openai_compatible", moved));
    test::write_text(config_path(), config.dump());
    const ordered_json result = post("/dev/llm/test", ordered_json::object());
    EXPECT_EQ(result["error_code"], "connection_failed");
    EXPECT_EQ(result["error"], "Could not reach the provider. Check Base URL and network.");
  }
  // No key; then a key without consent: nothing reaches the provider.
  const std::size_t before = provider_.requests().size();
  // Consent is present here and the key is empty, so the missing key alone is the cause of the
  // refusal.
  configure(kCompatible, "");
  ordered_json result = post("/dev/llm/test", {{"language", "zh"}});
  EXPECT_EQ(result["error_code"], "api_key_missing");
  EXPECT_EQ(result["error"], "尚未配置 API Key。");
  // Now the key is there and consent is missing. The route reports this with a 200 too, whereas
  // the task routes answer 403.
  configure(kCompatible, kKey, false);
  result = post("/dev/llm/test", ordered_json::object());
  EXPECT_EQ(result["error_code"], "external_text_ai_consent_required");
  EXPECT_EQ(result["error"],
            "Allow sending text to the selected service in Settings > Text AI first.");
  // Compared with the earlier count and not with zero, because the rows above have already reached
  // the fake.
  EXPECT_EQ(provider_.requests().size(), before);
  expect_key_kept();
}

TEST_F(TextaiRoutesE2E, SpeechScriptThroughBothWireFormats) {
  const std::string script = "Alice: \"Hi,\" she said.\nBob: Hello!";
  // A fenced answer whose text holds a bare inner quote.
  const std::string answer =
      "```json\n{\"speakers\": [{\"name\": \"Alice\", \"role\": \"character\"}, {\"name\": "
      "\"Bob\"}],\n \"blocks\": [{\"speaker\": \"Alice\", \"text\": \"She said \"hi\" twice\"}, "
      "{\"speaker\": \"bob\", \"text\": \" Hello! \"}]}\n```";
  // What must become of the answer: the fence goes, the bare quotes around hi are repaired, and
  // the lower-case bob is matched to the speaker Bob. Bob's missing role becomes character, the
  // spaces around Hello! are trimmed, ids are made from the names, and blocks are numbered from 1.
  const ordered_json expected{
      {"schema_version", "ondara.speech_script_analysis.v1"},
      {"source", "llm_script_analysis"},
      {"speakers",
       {{{"id", "speaker_alice"}, {"display_name", "Alice"}, {"role_kind", "character"}},
        {{"id", "speaker_bob"}, {"display_name", "Bob"}, {"role_kind", "character"}}}},
      {"blocks",
       {{{"id", "block_1"}, {"speaker_id", "speaker_alice"}, {"text", "She said \"hi\" twice"}},
        {{"id", "block_2"}, {"speaker_id", "speaker_bob"}, {"text", "Hello!"}}}}};
  // Built from the script without the outer spaces and newline that the request adds, so a match
  // shows that they do not reach the provider.
  const std::string user_message =
      textai_script_split::speech_script_analysis_prompt(script, std::string("en"));
  // One answer text and one expected result serve both formats, so the analysis must not depend on
  // how the provider wraps its answer.
  for (const Provider& provider : {kCompatible, kAnthropic}) {
    SCOPED_TRACE(provider.name);
    configure(provider);
    provider_.script({.content = answer});
    EXPECT_EQ(post("/v1/text/analyze/speech-script",
                   {{"text", "  " + script + "\n"}, {"language", "en"}}),
              expected);
    const ordered_json body = last_request_body();
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["temperature"], 0.1);
    // The anthropic format takes the system message as a member of its own, the other one as the
    // first entry of messages.
    if (provider.name == "anthropic") {
      EXPECT_EQ(body["system"], textai_script_split::kSystemMessage);
      // array() is spelled out because nlohmann otherwise chooses between object and array by the
      // shape of the braces, and messages must stay a list even with one entry.
      EXPECT_EQ(body["messages"],
                (ordered_json::array({{{"role", "user"}, {"content", user_message}}})));
    } else {
      EXPECT_EQ(body["messages"],
                (ordered_json::array(
                    {{{"role", "system"}, {"content", textai_script_split::kSystemMessage}},
                     {{"role", "user"}, {"content", user_message}}})));
    }
  }
  // The engine is still running, so this is a second connection to its database.
  auto connection = sqlite::Connection::open(home_.database_file());
  const auto rows = connection
                        .execute(
                            "SELECT capability_id, input_summary_json FROM request_audit_logs "
                            "WHERE path = '/v1/text/analyze/speech-script'")
                        .fetchall();
  // One row for each provider in the loop above.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].optional_text(0), "text.analyze.speech_script");
  // The audit keeps the text as it was sent, including the outer whitespace that the task leaves
  // out of its prompt.
  EXPECT_EQ(ordered_json::parse(rows[0].text(1)),
            (ordered_json{{"input_preview", "  " + script + "\n"}, {"language", "en"}}));
  expect_key_kept();
}

TEST_F(TextaiRoutesE2E, SpeechScriptRefusals) {
  // Consent is given and the key is empty. Unlike the connection test, a task route reports its
  // failures through the HTTP status.
  configure(kCompatible, "");
  ordered_json error = post("/v1/text/analyze/speech-script", {{"text", "Hello"}}, 400)["error"];
  EXPECT_EQ(error["code"], "speech_script_llm_failed");
  EXPECT_EQ(error["message"], "Text AI is not configured for the selected provider.");

  configure(kCompatible, kKey, false);
  error = post("/v1/text/analyze/speech-script", {{"text", "Hello"}}, 403)["error"];
  EXPECT_EQ(error["code"], "external_text_ai_consent_required");
  EXPECT_TRUE(provider_.requests().empty());

  configure(kCompatible);
  // U+3000 is the ideographic space. Trimming has to know it as well as the ASCII space, or this
  // script would count as text and be sent to the provider.
  error = post("/v1/text/analyze/speech-script", {{"text", " \u3000 "}}, 400)["error"];
  EXPECT_EQ(error["code"], "empty_script");
  // A missing text breaks the record rules and gives 422, while the blank text above is a valid
  // body that the task itself refuses with 400.
  EXPECT_EQ(post("/v1/text/analyze/speech-script", {{"language", "en"}}, 422)["error"]["code"],
            "invalid_request");
  EXPECT_TRUE(provider_.requests().empty());

  // From here on the provider is reached. Its 500 turns into a 502 marked as retryable, while the
  // two unusable answers below give a 400.
  provider_.script({.status = 500, .body = R"({"error":{"message":"upstream broke"}})"});
  error = post("/v1/text/analyze/speech-script", {{"text", "Hello"}}, 502)["error"];
  EXPECT_EQ(error["code"], "speech_script_llm_failed");
  EXPECT_EQ(error["retryable"], true);

  provider_.script({.content = "I cannot help with that."});
  error = post("/v1/text/analyze/speech-script", {{"text", "Hello"}}, 400)["error"];
  EXPECT_EQ(error["code"], "speech_script_llm_invalid_json");
  EXPECT_EQ(error["message"], "Text AI response was not valid JSON.");

  // This is valid JSON, but its one block is blank and drops out. A result without blocks is an
  // error and not an empty analysis.
  provider_.script({.content = R"({"speakers": [], "blocks": [{"text": "  "}]})"});
  error = post("/v1/text/analyze/speech-script", {{"text", "Hello"}}, 400)["error"];
  EXPECT_EQ(error["code"], "speech_script_llm_empty_result");

  expect_key_kept();
}

// Bodies that break a record rule are refused before any Text AI call.
TEST_F(TextaiRoutesE2E, TaskBodiesAreValidated) {
  // Key and consent are in place, so a body that slipped through validation could reach the fake
  // and fail the last check of this test.
  configure(kCompatible);
  // A segment that keeps the rules. Each body below then breaks one rule alone, as the single
  // expected detail demands.
  const ordered_json segment{{"id", 1}, {"start", 0}, {"end", 1}, {"text", "hi"}};
  struct Case {
    std::string path;
    ordered_json body;
    ordered_json loc;
  };
  // loc is the way to the offending value, list positions included: the empty text in the first
  // timing unit gives body, timing_units, 0, text. style_tags may be left out, as other tests do,
  // but an explicit null is refused.
  for (const Case& c : std::vector<Case>{
           {"/v1/text/analyze/transcript-edits",
            {{"text", "hi"}, {"segments", ordered_json::array()}},
            {"body", "segments"}},
           {"/v1/text/analyze/transcript-edits",
            {{"text", "hi"}, {"segments", {segment}}, {"duration_seconds", -0.5}},
            {"body", "duration_seconds"}},
           {"/v1/text/analyze/transcript-edits",
            {{"text", "hi"},
             {"segments", {segment}},
             {"timing_units", {{{"id", 1}, {"start", 0}, {"end", 1}, {"text", ""}}}}},
            {"body", "timing_units", 0, "text"}},
           {"/v1/text/analyze/speech-script",
            {{"text", std::string(20001, 'a')}},
            {"body", "text"}},
           {"/v1/text/suggest/voice-name",
            {{"excluded_names", std::vector<std::string>(21, "x")}},
            {"body", "excluded_names"}},
           {"/v1/text/suggest/voice-name", {{"style_tags", nullptr}}, {"body", "style_tags"}},
       }) {
    // The dump is cut to 200 bytes, since the body with 20001 characters would bury the rest of
    // the output.
    SCOPED_TRACE(c.body.dump().substr(0, 200));
    const ordered_json error = post(c.path, c.body, 422)["error"];
    EXPECT_EQ(error["code"], "invalid_request");
    ASSERT_EQ(error["details"].size(), 1U) << error.dump();
    EXPECT_EQ(error["details"][0]["loc"], c.loc);
  }
  EXPECT_TRUE(provider_.requests().empty());
}

TEST_F(TextaiRoutesE2E, VoiceNamesFromTheProviderOrTheFallback) {
  configure(kCompatible);
  // Six names come back and three remain. "1. Aurora" loses its number, the later aurora is then a
  // duplicate despite its case, and Sage is excluded by the request. Aurora, Ember and Iris fill
  // the list, so Lark is left out.
  provider_.script(
      {.content = R"({"names": ["1. Aurora", "Ember", "aurora", "Iris", "Lark", "Sage"]})"});
  EXPECT_EQ(post("/v1/text/suggest/voice-name",
                 {{"instructions", "warm"}, {"language", "en"}, {"excluded_names", {"Sage"}}}),
            (ordered_json{{"schema_version", "ondara.voice_name_suggestions.v1"},
                          {"source", "llm"},
                          {"names", {"Aurora", "Ember", "Iris"}}}));
  const ordered_json body = last_request_body();
  EXPECT_EQ(body["max_tokens"], 160);
  EXPECT_EQ(body["temperature"], 0.8);
  ASSERT_EQ(body["messages"].size(), 2U);
  EXPECT_EQ(body["messages"][0]["content"], textai_voice_titles::kSystemPrompt);
  const std::string prompt = body["messages"][1]["content"];
  // The default fallback name joins the names excluded by the caller, which asks the model not to
  // offer it. The newlines at both ends tie the match to whole lines of the prompt.
  EXPECT_NE(prompt.find("\nExcluded names: [\"Sage\", \"Designed Voice\"]\nVoice language: en\n"),
            std::string::npos)
      << prompt;

  // The answer when the request brings no fallback_name of its own.
  const ordered_json fallback{{"schema_version", "ondara.voice_name_suggestions.v1"},
                              {"source", "fallback"},
                              {"names", {"Designed Voice"}}};
  provider_.script({.status = 500, .body = R"({"error":{"message":"upstream broke"}})"});
  // The provider's 500 is hidden from the caller: the route answers 200 with the fallback, and
  // source tells the two cases apart.
  EXPECT_EQ(post("/v1/text/suggest/voice-name", ordered_json::object()), fallback);
  // One request for each of the two calls so far, so a failed suggestion is not tried again.
  EXPECT_EQ(provider_.requests().size(), 2U);
  const std::string log = test::read_text(home_.engine_log());
  std::size_t failures = 0;
  // The successful first call must not log a failure, so exactly one line is expected. Each search
  // starts one character past the previous match.
  for (std::size_t at = log.find("voice_name.suggestion.failed error="); at != std::string::npos;
       at = log.find("voice_name.suggestion.failed error=", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 1U) << log;

  // No key: the fallback, and the provider hears nothing.
  configure(kCompatible, "");
  // An empty fallback_name counts as not given and yields the default name.
  EXPECT_EQ(post("/v1/text/suggest/voice-name", {{"fallback_name", ""}}), fallback);
  // A given fallback that cleans to nothing is not replaced by the default.
  ordered_json blank = fallback;
  blank["names"] = {""};
  EXPECT_EQ(post("/v1/text/suggest/voice-name", {{"fallback_name", "   "}}), blank);
  EXPECT_EQ(provider_.requests().size(), 2U);
  expect_key_kept();
}

// Without a key or without consent the transcript edits fail with their own code and the voice
// names fall back; the provider hears nothing.
TEST_F(TextaiRoutesE2E, TranscriptEditAndVoiceNameRefusals) {
  // A body that passes validation, so the refusals below come from the settings alone.
  const ordered_json edits{
      {"text", "so um I think"},
      {"segments", {{{"id", 1}, {"start", 0}, {"end", 1}, {"text", "so um"}}}}};
  const ordered_json fallback{{"schema_version", "ondara.voice_name_suggestions.v1"},
                              {"source", "fallback"},
                              {"names", {"Mira"}}};
  configure(kCompatible, "");
  ordered_json error = post("/v1/text/analyze/transcript-edits", edits, 400)["error"];
  EXPECT_EQ(error["code"], "transcript_edit_llm_failed");
  EXPECT_EQ(error["message"], "Text AI is not configured for the selected provider.");
  // Repeating the call cannot help while the key is missing, in contrast to a provider's 500,
  // which the speech-script route marks as retryable.
  EXPECT_EQ(error["retryable"], false);
  // The caller's fallback is cleaned like a suggested name: "Mira." loses its full stop.
  EXPECT_EQ(post("/v1/text/suggest/voice-name", {{"fallback_name", "Mira."}}), fallback);

  configure(kCompatible, kKey, false);
  // The same missing consent is a 403 for the edits but stays hidden behind the fallback for the
  // voice names.
  error = post("/v1/text/analyze/transcript-edits", edits, 403)["error"];
  EXPECT_EQ(error["code"], "external_text_ai_consent_required");
  EXPECT_EQ(post("/v1/text/suggest/voice-name", {{"fallback_name", "Mira."}}), fallback);
  EXPECT_TRUE(provider_.requests().empty());
  // The consent refusal reached the voice-name task as a failed chat call.
  const std::string log = test::read_text(home_.engine_log());
  EXPECT_NE(log.find("voice_name.suggestion.failed error="), std::string::npos) << log;
}

TEST_F(TextaiRoutesE2E, TaskRoutesAreAudited) {
  configure(kCompatible);
  std::string chinese;
  // This character takes three bytes in UTF-8. A preview cut at 120 bytes would hold 40 of them,
  // so the expected 120 characters show that the cut counts characters.
  for (int index = 0; index < 500; ++index) chinese += "字";
  // The audit row is written whatever the task answers.
  provider_.script({.content = "no JSON here"});
  // The bare client is used because post would demand a certain status, and the outcome of the
  // task does not matter here.
  client().post("/v1/text/analyze/speech-script",
                ordered_json{{"text", chinese}, {"language", nullptr}}.dump());
  const ordered_json segment{{"id", 1}, {"start", 0}, {"end", 1}, {"text", "hi"}};
  // The same segment goes in three times. The audit counts the entries of the list and not the
  // distinct ids.
  client().post("/v1/text/analyze/transcript-edits",
                ordered_json{{"text", chinese}, {"segments", {segment, segment, segment}}}.dump());
  post("/v1/text/suggest/voice-name", {{"sample_text", ""}, {"language", "zh"}});

  std::string cut;
  for (int index = 0; index < 120; ++index) cut += "字";
  auto connection = sqlite::Connection::open(home_.database_file());
  // Ordering by rowid gives the order of insertion, so the rows line up with the three calls
  // above.
  const auto rows = connection
                        .execute(
                            "SELECT capability_id, input_summary_json FROM request_audit_logs "
                            "WHERE path LIKE '/v1/text/%' ORDER BY rowid")
                        .fetchall();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].optional_text(0), "text.analyze.speech_script");
  EXPECT_EQ(ordered_json::parse(rows[0].text(1)),
            (ordered_json{{"input_preview", cut}, {"language", nullptr}}));
  EXPECT_EQ(rows[1].optional_text(0), "text.analyze.transcript_edits");
  // A language left out of the request is recorded as null, just like the explicit null of the
  // first call, and absent timing units count as 0.
  EXPECT_EQ(ordered_json::parse(rows[1].text(1)), (ordered_json{{"transcript_preview", cut},
                                                                {"language", nullptr},
                                                                {"segment_count", 3},
                                                                {"timing_unit_count", 0}}));
  EXPECT_EQ(rows[2].optional_text(0), "text.suggest.voice_name");
  EXPECT_EQ(ordered_json::parse(rows[2].text(1)),
            (ordered_json{{"sample_text_preview", ""}, {"language", "zh"}}));
}

// A save without a key needs no keyring.
TEST_F(TextaiRoutesE2E, EmptyConfigurationSavesTheDefaults) {
  // No configure call comes first, so the values below are the engine's own defaults.
  const auto saved = client().put("/dev/llm/config", "{}");
  ASSERT_EQ(test::status_of(saved), 200) << (saved ? saved->body : "");
  const ordered_json view = ordered_json::parse(saved->body);
  EXPECT_EQ(view["model_id"], "gpt-5.5");
  EXPECT_EQ(view["base_url"], "https://api.openai.com/v1");
  EXPECT_EQ(view["llm_provider"], "external");
  EXPECT_EQ(view["external_provider"], "openai");
  EXPECT_EQ(view["onboard_textai_variant"], "mlx-community/Qwen3.5-2B-MLX-4bit");
  // Clearing the key takes the lenient forms of a boolean. Clearing needs the keyring, which
  // this engine may lack: a true form is only checked to pass validation.
  for (const char* body :
       {R"({"clear_api_key": 0})", R"({"clear_api_key": "no"})", R"({"clear_api_key": "False"})"}) {
    // 0, "no" and "False" are read as false. Nothing is to be cleared then, so the save succeeds
    // without a keyring.
    const auto kept = client().put("/dev/llm/config", body);
    EXPECT_EQ(test::status_of(kept), 200) << body << " " << (kept ? kept->body : "");
  }
  for (const char* body : {R"({"clear_api_key": 1})", R"({"clear_api_key": "yes"})"}) {
    const auto cleared = client().put("/dev/llm/config", body);
    EXPECT_NE(test::status_of(cleared), 422) << body << " " << (cleared ? cleared->body : "");
  }
  // Taken after the saves above, this copy shows whether the refused PUT below changes the file.
  const std::string file = test::read_text(config_path());
  test::EngineClient anonymous(port_, std::nullopt);
  EXPECT_EQ(test::status_of(anonymous.put("/dev/llm/config", R"({"model_id":"other"})")), 403);
  EXPECT_EQ(test::read_text(config_path()), file);
}

TEST_F(TextaiRoutesE2E, LocalRoadWithoutRuntime) {
  // The external entry is complete, with key and consent, so an engine that turned to it in place
  // of the local road would be seen at the fake.
  configure(kCompatible, kKey, true, "local");
  const ordered_json error =
      post("/v1/text/analyze/speech-script", {{"text", "Hello"}}, 502)["error"];
  EXPECT_EQ(error["code"], "speech_script_llm_failed");
  EXPECT_EQ(error["message"], "mlx-lm is not installed for the local LLM adapter.");
  const ordered_json result = post("/dev/llm/test", {{"language", "en"}});
  EXPECT_EQ(result["success"], false);
  // The missing local package has no code of its own in the connection test and ends in the
  // general one. configure writes no local model, so the reported model is the default.
  EXPECT_EQ(result["error_code"], "request_failed");
  EXPECT_EQ(result["llm_provider"], "local");
  EXPECT_EQ(result["model_id"], "mlx-community/Qwen3.5-2B-MLX-4bit");
  EXPECT_TRUE(provider_.requests().empty());
}

// The search moves on by one character after each match, so overlapping matches would be counted
// too.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// The plain read is masked; the revealed read shows every key, only with the local token, and
// logs the event without the key.
TEST_F(TextaiRoutesE2E, ConfigurationViewsMaskedOrRevealedWithTheToken) {
  configure(kCompatible);
  const auto plain = client().get("/dev/llm/config");
  ASSERT_EQ(test::status_of(plain), 200);
  const ordered_json view = ordered_json::parse(plain->body);
  EXPECT_EQ(view["api_key"], "**************4321");
  EXPECT_EQ(view["external_sharing_consent"], true);
  EXPECT_EQ(plain->body.find(kKey), std::string::npos);
  // No reveal has been logged yet, so the single entry counted further down belongs to the
  // revealed read.
  EXPECT_EQ(count_of(test::read_text(home_.engine_log()), "llm.config.secrets_revealed"), 0U);

  const auto revealed = client().get("/dev/llm/config?reveal_secrets=true");
  ASSERT_EQ(test::status_of(revealed), 200);
  const ordered_json clear = ordered_json::parse(revealed->body);
  EXPECT_EQ(clear["api_key"], kKey);
  EXPECT_EQ(clear["external_provider_configs"]["openai_compatible"]["api_key"], kKey);
  // The key stands in two places, at the top level and in the provider's entry. Replacing both in
  // the masked view must give the revealed one, so any other difference between the two reads
  // fails.
  ordered_json unmasked = view;
  unmasked["api_key"] = kKey;
  unmasked["external_provider_configs"]["openai_compatible"]["api_key"] = kKey;
  EXPECT_EQ(clear, unmasked);  // the same members in the same order
  std::string log = test::read_text(home_.engine_log());
  EXPECT_EQ(count_of(log, "llm.config.secrets_revealed"), 1U) << log;
  EXPECT_EQ(log.find(kKey), std::string::npos);

  // An unreadable flag is refused and not taken for false.
  EXPECT_EQ(test::status_of(client().get("/dev/llm/config?reveal_secrets=maybe")), 422);
  const std::string before = test::read_text(config_path());
  test::EngineClient anonymous(port_, std::nullopt);
  const auto refused = anonymous.get("/dev/llm/config?reveal_secrets=true");
  ASSERT_EQ(test::status_of(refused), 403);
  EXPECT_EQ(ordered_json::parse(refused->body)["error"]["code"], "local_key_required");
  EXPECT_EQ(refused->body.find(kKey), std::string::npos);
  log = test::read_text(home_.engine_log());
  // Still one entry: a refused read is not logged as a reveal.
  EXPECT_EQ(count_of(log, "llm.config.secrets_revealed"), 1U) << log;
  EXPECT_EQ(test::status_of(anonymous.put("/dev/llm/config", R"({"api_key":"sk-new"})")), 403);
  // Consent takes a real JSON boolean and nothing else in these rows, so 1 and "true" are refused.
  // clear_api_key is more lenient and accepts 1 or "yes", but not 2 or "maybe".
  for (const char* body :
       {R"({"external_sharing_consent": "true"})", R"({"external_sharing_consent": 1})",
        R"({"external_sharing_consent": "yes"})", R"({"clear_api_key": "maybe"})",
        R"({"clear_api_key": 2})"}) {
    const auto response = client().put("/dev/llm/config", body);
    EXPECT_EQ(test::status_of(response), 422) << body;
  }
  // The refused saves must leave the file byte for byte as it was, with no part of their settings
  // written.
  EXPECT_EQ(test::read_text(config_path()), before);
}

}  // namespace
}  // namespace ondara::sidecar

namespace ondara::sidecar {
namespace {

// Saves through PUT with the private test keyring of scripts/with_keyring.sh.
class TextaiKeyringE2E : public TextaiRoutesE2E {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so this check has to stand before the base class starts the
    // engine. TearDown then finds engine_ null.
    if (std::getenv("ONDARA_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs the test keyring: run under scripts/with_keyring.sh";
    }
    TextaiRoutesE2E::SetUp();
  }

  // The counterpart of post for saves. It hands back the raw result, so the test can check the
  // status itself, and keeps the body for the key check.
  httplib::Result put(const ordered_json& body) {
    httplib::Result response = client().put("/dev/llm/config", body.dump());
    if (response) answers_ += response->body;
    return response;
  }
};

TEST_F(TextaiKeyringE2E, SavedKeyStaysInTheKeyring) {
  const std::string base_url = provider_.base_url("/v1");
  const auto saved = put({{"api_key", kKey},
                          {"base_url", base_url},
                          {"model_id", "llama-3"},
                          {"external_provider", "openai_compatible"},
                          {"external_sharing_consent", true}});
  ASSERT_EQ(test::status_of(saved), 200) << (saved ? saved->body : "");
  const ordered_json view = ordered_json::parse(saved->body);
  std::vector<std::string> keys;
  // ordered_json keeps the order of the response, so the comparison below pins the sequence of the
  // members and not just the set.
  for (const auto& item : view.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"api_key", "external_sharing_consent", "base_url", "model_id",
                                      "configured", "llm_provider", "external_provider",
                                      "onboard_textai_variant", "external_provider_configs"}));
  EXPECT_EQ(view["api_key"], "**************4321");
  const std::string file = test::read_text(config_path());
  // The settings file must not hold the key, and its mode lets the owner alone read and write it.
  EXPECT_EQ(file.find(kKey), std::string::npos);
  EXPECT_EQ(test::file_mode(config_path()), 0600u);
  // Any other file in the folder, such as a temporary one left over from the save, fails here.
  for (const auto& entry : fs::directory_iterator(config_path().parent_path())) {
    EXPECT_EQ(entry.path().filename(), "llm-config.json");
  }
  // A new base URL without the key keeps the stored key, and so does the move back.
  const auto moved = put({{"base_url", "http://127.0.0.1:1/v1"},
                          {"model_id", "llama-3"},
                          {"external_provider", "openai_compatible"}});
  ASSERT_EQ(test::status_of(moved), 200) << (moved ? moved->body : "");
  EXPECT_EQ(ordered_json::parse(moved->body)["base_url"], "http://127.0.0.1:1/v1");
  EXPECT_EQ(ordered_json::parse(moved->body)["api_key"], "**************4321");
  // Consent was given for the old base URL, so the move drops it although the stored key stays.
  EXPECT_EQ(ordered_json::parse(moved->body)["external_sharing_consent"], false);
  // Consent has to be sent again on the way back, as the move has withdrawn it.
  const auto back = put({{"base_url", base_url},
                         {"model_id", "llama-3"},
                         {"external_provider", "openai_compatible"},
                         {"external_sharing_consent", true}});
  ASSERT_EQ(test::status_of(back), 200) << (back ? back->body : "");
  // Going back to the first settings must give the same bytes as the first save, so the detour
  // leaves no trace in the file.
  EXPECT_EQ(test::read_text(config_path()), file);

  // The key survives a restart and reaches the provider.
  EXPECT_EQ(engine_->stop(), 0);
  // The same home and settings path as in SetUp. The new process gets no key from the test and has
  // to find it through the stored settings and the keyring.
  test::Environment environment = home_.engine_environment();
  environment["ONDARA_TEXTAI_PREFS_PATH"] = config_path().string();
  engine_ = std::make_unique<test::EngineProcess>(environment, home_.output_file("engine"));
  ASSERT_TRUE(engine_->wait_healthy());
  // The new process may listen on another port, and client() builds its address from port_.
  port_ = engine_->port();
  EXPECT_EQ(post("/dev/llm/test", ordered_json::object())["success"], true);
  EXPECT_EQ(provider_.requests().back().headers.at("authorization"), std::string("Bearer ") + kKey);
  // The revealed read gives the key back out of the keyring.
  const auto revealed = client().get("/dev/llm/config?reveal_secrets=true");
  ASSERT_EQ(test::status_of(revealed), 200);
  EXPECT_EQ(ordered_json::parse(revealed->body)["api_key"], kKey);
  expect_key_kept();
}

}  // namespace
}  // namespace ondara::sidecar
