/*
 * Pins down how the text AI client turns settings, caller options and model replies into requests,
 * answers, errors and log lines. The first tests call the helpers directly: number coercion, trace
 * stripping, parameter building and answer extraction. The later ones run whole chats through a
 * fixture whose provider call and local adapter are scripted, so a reply or failure is planted in
 * a member before the call, and the recorded requests and captured log are read after it. The
 * fixture rewrites the settings file to pick the local or the external road, and a chat follows
 * what the file says when it is made.
 */
#include "ondara_sidecar/text_ai/textai_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "support/engine_home.hpp"
#include "support/fake_credential_store.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::textai_client {
namespace {

using textai_prefs::EffectiveTextaiPrefs;

// JSON text has no NaN or infinity, yet a Json value can hold them as doubles. dump() prints both
// as null, so a failing row with one of these shows null in its message.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Numbers are truncated towards zero and raised to at least 1, so 2.9 gives 2 and -5 gives 1. Text
// counts when it is a whole number after trimming: " 300 " gives 300, but "2.5" takes the fallback
// 1024 although the number 2.5 would be accepted. Non-finite numbers take the fallback too, while
// a finite one beyond the range, 1e300, stops at the largest int64.
TEST(TextaiCoercions, OutputBudget) {
  struct Case {
    Json value;
    std::int64_t expected;
  };
  for (const Case& c : std::vector<Case>{{0, 1},
                                         {-5, 1},
                                         {false, 1},
                                         {true, 1},
                                         {2.9, 2},
                                         {" 300 ", 300},
                                         {"+7", 7},
                                         {"2.5", 1024},
                                         {"abc", 1024},
                                         {Json::array({1}), 1024},
                                         {nullptr, 1024},
                                         {"", 1024},
                                         {kNaN, 1024},
                                         {kInf, 1024},
                                         {1e300, std::numeric_limits<std::int64_t>::max()}}) {
    EXPECT_EQ(detail::_coerce_output_budget(c.value, 1024), c.expected) << c.value.dump();
  }
  // Time-outs: the same rule in seconds.
  EXPECT_EQ(detail::_coerce_timeout("30", 60), 30);
  // Zero is a usable number and is raised to 1; it does not select the fallback 60, as "soon" does
  // below.
  EXPECT_EQ(detail::_coerce_timeout(0, 60), 1);
  EXPECT_EQ(detail::_coerce_timeout(12.7, 60), 12);
  EXPECT_EQ(detail::_coerce_timeout("soon", 60), 60);
}

// Unlike the output budget there is no lower bound, so -3 stays -3.0. The result must be finite:
// NaN and infinity give the fallback 0.7 whether they come as numbers, as the words "nan" and
// "inf", or as text that overflows, such as "1e400".
TEST(TextaiCoercions, LocalFloat) {
  struct Case {
    Json value;
    double expected;
  };
  // The size of the whole value decides, not that of its exponent. "100000e-312" is 1e5 times
  // 1e-312, so 1e-307, and "0.01e310" is 1e308; both fit a double although their exponents alone
  // look out of range. "1e-310" checks that a subnormal value is kept and not flushed to zero.
  for (const Case& c : std::vector<Case>{{"0.2", 0.2},
                                         {" 1e-1 ", 0.1},
                                         {true, 1.0},
                                         {-3, -3.0},
                                         {kNaN, 0.7},
                                         {-kInf, 0.7},
                                         {"inf", 0.7},
                                         {"nan", 0.7},
                                         {Json::array(), 0.7},
                                         {"warm", 0.7},
                                         {nullptr, 0.7},
                                         // One sign at most.
                                         {" +5 ", 5.0},
                                         {"-5", -5.0},
                                         {"+-5", 0.7},
                                         {"-+5", 0.7},
                                         {"--5", 0.7},
                                         // Too small for a double: zero; too large: infinite.
                                         {"1e-400", 0.0},
                                         {"-1e-400", 0.0},
                                         {"+0.0001e-320", 0.0},
                                         {"1e-310", 1e-310},
                                         {"1e400", 0.7},
                                         {"-1e400", 0.7},
                                         {"100000e-312", 1e-307},
                                         {"0.01e310", 1e308}}) {
    // EXPECT_DOUBLE_EQ takes 0.0 and -0.0 as equal, so the "-1e-400" row leaves the sign of the
    // zero open.
    EXPECT_DOUBLE_EQ(detail::_coerce_local_float(c.value, 0.7), c.expected) << c.value.dump();
  }
}

// The total is 4 + 0 + 2 = 6: four Chinese characters, a message without content, and "ab".
// Counting UTF-8 bytes would give 12 + 2 = 14.
TEST(TextaiCoercions, MessageCharsCountCodePoints) {
  const Json messages = Json::array(
      {{{"role", "user"}, {"content", "连接正常"}}, {{"role", "system"}}, {{"content", "ab"}}});
  EXPECT_EQ(detail::_message_chars(messages), 6);
}

// Closed think blocks are cut out in any letter case, then the text after a final-answer marker is
// taken, or a lead-in at the start is dropped, and the ends are trimmed. An unclosed block stays
// as it is, because nothing shows where the answer would begin.
TEST(TextaiThinking, Stripping) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Some rows fix finer rules. Removing a block in the middle leaves the spaces on both sides,
  // hence the two in "x  y". The first final-answer marker wins, so a second one stays in the
  // answer. A lead-in word counts at the start alone, so "The analysis: fine" is unchanged. The
  // ideographic space U+3000 is trimmed like a plain one. The Kelvin sign U+212A takes three bytes
  // but folds to a one-byte k, so positions found in folded text cannot be used as byte offsets in
  // the original.
  for (const Case& c : std::vector<Case>{
           {"<think>plan the reply</think>\n\nconnection OK.", "connection OK."},
           {"<THINK>a</Think>b", "b"},
           {"<think>a</think> x <think>b</think> y", "x  y"},
           {"<think> still thinking", "<think> still thinking"},
           {"Reasoning: check the prompt. Final answer: connection OK", "connection OK"},
           {"FINAL ANSWER : ok", "ok"},
           {"最终答案：连接正常", "连接正常"},
           {"Final answer: a. Final answer: b", "a. Final answer: b"},
           {"Here's a thinking process: the user wants", "the user wants"},
           {"Analysis: x", "x"},
           {"思考过程：x", "x"},
           {"The analysis: fine", "The analysis: fine"},
           {"<think>a</think>\u3000<think>b</think>", ""},
           {"Final answer:", ""},
           {"Reasoning:", ""},
           // One character folds to one character: no "ss" for "ß", no "fi" for "ﬁ".
           {"thinking proceß: x", "thinking proceß: x"},
           {"\uFB01nal answer: x", "\uFB01nal answer: x"},
           {"\u212Aeep <think>a</think>\U0001D400 ok \u00C0", "\u212Aeep \U0001D400 ok \u00C0"},
           {"\U00010400 FINAL ANSWER: x", "x"},
           {"ANALYſIS: x", "x"},
           {"", ""}}) {
    EXPECT_EQ(strip_thinking_trace(c.in), c.out) << c.in;
  }
}

// Detection is wider than stripping: an unclosed block counts, and so does a lead-in word without
// a colon. Leading spaces and one opening quote, single or double, may come before the word, but a
// space after the quote breaks the match, and a word further into the text does not count.
TEST(TextaiThinking, Detection) {
  EXPECT_TRUE(looks_like_thinking_trace("<think>plan</think>\n\nconnection OK."));
  EXPECT_TRUE(looks_like_thinking_trace("<think> still thinking"));
  EXPECT_TRUE(looks_like_thinking_trace("  \"Reasoning about it\""));
  EXPECT_TRUE(looks_like_thinking_trace("'analysis: x'"));
  EXPECT_TRUE(looks_like_thinking_trace("Thinking Process: x"));
  EXPECT_TRUE(looks_like_thinking_trace("思考：x"));
  EXPECT_FALSE(looks_like_thinking_trace("\" reasoning"));
  EXPECT_FALSE(looks_like_thinking_trace("My reasoning is"));
  EXPECT_FALSE(looks_like_thinking_trace(""));
}

// Builds the settings record by hand, with a key and consent filled in, so the parameter tests
// need neither a settings file nor a store. The provider and model are passed on untrimmed and in
// their given case, which leaves that clean-up to the code under test.
EffectiveTextaiPrefs config_of(const std::string& provider, const std::string& model,
                               const std::string& base_url = "") {
  EffectiveTextaiPrefs config;
  config.api_key = "sk-x";
  config.external_provider = provider;
  config.model_id = model;
  config.base_url = base_url;
  config.external_sharing_consent = "true";
  return config;
}

// The provider's prefix is added once: a name that already carries it, in any letter case, is left
// alone. For openrouter the prefix is "openrouter/", so "openai/gpt-5.5" still gets one. Providers
// without a prefix rule, here openai and mistral, pass the name through, and spaces around a name
// are dropped.
TEST(TextaiParams, ModelNames) {
  struct Case {
    const char* provider;
    const char* model;
    const char* expected;
  };
  for (const Case& c :
       std::vector<Case>{{"openai", "gpt-5.5", "gpt-5.5"},
                         {"openai_compatible", "llama-3", "openai/llama-3"},
                         {"openai_compatible", "OpenAI/llama-3", "OpenAI/llama-3"},
                         {"OpenAI-Compatible", "llama-3", "openai/llama-3"},
                         {"openrouter", "openai/gpt-5.5", "openrouter/openai/gpt-5.5"},
                         {"openrouter", "openrouter/openai/gpt-5.5", "openrouter/openai/gpt-5.5"},
                         {"anthropic", " claude-sonnet-4-6 ", "anthropic/claude-sonnet-4-6"},
                         {"deepseek", "deepseek/deepseek-chat", "deepseek/deepseek-chat"},
                         {"mistral", "large", "large"}}) {
    EXPECT_EQ(detail::_litellm_model_name(config_of(c.provider, c.model)), c.expected)
        << c.provider << " " << c.model;
  }
}

// Caller options may replace the model but not the address: "mine" wins over "m", while api_base
// stays that of the configuration.
TEST(TextaiParams, BaseUrlAndCallerOptions) {
  const Json messages = Json::array({{{"role", "user"}, {"content", "Hi"}}});
  Json params = detail::_build_litellm_params(
      config_of("openai_compatible", "m", "http://h/v1///"), messages,
      Json{{"model", "mine"}, {"api_base", "http://other"}}, true, 60);
  EXPECT_EQ(params["model"], "mine");
  EXPECT_EQ(params["api_base"], "http://h/v1");
  EXPECT_EQ(params["timeout"], 60);
  // A base URL of spaces counts as none, and api_base is then left out instead of being sent
  // empty.
  params = detail::_build_litellm_params(config_of("openai_compatible", "m", "   "), messages,
                                         Json::object(), true, 60);
  EXPECT_FALSE(params.contains("api_base"));
}

// The reasoning members by provider, model and flag.
TEST(TextaiParams, ReasoningOptions) {
  struct Case {
    const char* provider;
    const char* model;
    bool disabled;
    Json options;
    Json expected_extra;  // members that must be present with these values
    // Members that must be gone afterwards, whether the options held them before or not.
    std::vector<std::string> absent;
  };
  // A caller's temperature shared by many rows: it shows whether the thinking options keep it or
  // take it out for that model.
  const Json t{{"temperature", 0.3}};
  // What the rows establish, by provider. DeepSeek keeps the other members of extra_body, but a
  // value there that is no object is replaced. OpenRouter overwrites the caller's reasoning. For
  // openai, o-series and gpt-5 names lose the temperature even with thinking off; "openai/gpt-5"
  // and the same kind of model under openai_compatible are left alone. Anthropic 4-6 models get
  // adaptive thinking without a budget. For claude-3-5 the budget is half the output limit, 4096
  // giving 2048, and a max_tokens that is present but null still hides max_completion_tokens.
  const std::vector<Case> cases{
      {"deepseek",
       "d",
       true,
       Json{{"extra_body", {{"keep", 1}}}, {"thinking", "x"}},
       Json{{"thinking", {{"type", "disabled"}}},
            {"extra_body", {{"keep", 1}, {"thinking", {{"type", "disabled"}}}}}},
       {}},
      {"deepseek",
       "d",
       false,
       Json{{"extra_body", "text"}},
       Json{{"extra_body", {{"thinking", {{"type", "enabled"}}}}}},
       {}},
      {"openrouter",
       "m",
       true,
       Json{{"reasoning", "mine"}},
       Json{{"reasoning", {{"effort", "none"}, {"exclude", true}}}},
       {}},
      {"openrouter",
       "m",
       false,
       Json::object(),
       Json{{"reasoning", {{"enabled", true}, {"exclude", true}}}},
       {}},
      {"openai", "o3-mini", false, t, Json{{"reasoning_effort", "high"}}, {"temperature"}},
      {"openai", " O4 ", true, t, Json::object(), {"temperature", "reasoning_effort"}},
      {"openai", "gpt-5", true, t, Json::object(), {"temperature"}},
      {"openai", "gpt-4.1", false, t, t, {"reasoning_effort"}},
      {"openai", "openai/gpt-5", false, t, t, {"reasoning_effort"}},
      {"openai_compatible", "o3", false, t, t, {"reasoning_effort"}},
      {"anthropic", "claude-mythos-1", true, t, t, {"thinking"}},
      {"anthropic",
       "claude-opus-4-6",
       true,
       t,
       Json{{"temperature", 0.3}, {"thinking", {{"type", "disabled"}}}},
       {}},
      {"anthropic",
       "claude-sonnet-4-6-20260101",
       false,
       Json{{"max_tokens", 100}, {"temperature", 1}},
       Json{{"thinking", {{"type", "adaptive"}}}, {"output_config", {{"effort", "high"}}}},
       {"temperature"}},
      {"anthropic",
       "claude-3-5",
       false,
       Json{{"max_tokens", 4096}, {"temperature", 1}},
       Json{{"thinking", {{"type", "enabled"}, {"budget_tokens", 2048}}}},
       {"temperature"}},
      {"anthropic",
       "claude-3-5",
       false,
       Json{{"max_tokens", "8000"}},
       Json{{"thinking", {{"type", "enabled"}, {"budget_tokens", 4000}}}},
       {}},
      {"anthropic",
       "claude-3-5",
       false,
       Json{{"max_completion_tokens", 10000}},
       Json{{"thinking", {{"type", "enabled"}, {"budget_tokens", 5000}}}},
       {}},
      {"anthropic",
       "claude-3-5",
       false,
       Json{{"max_tokens", nullptr}, {"max_completion_tokens", 10000}, {"temperature", 1}},
       Json::object(),
       {"thinking", "temperature"}},
      {"anthropic", "claude-3-5", false, t, Json::object(), {"thinking", "temperature"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.model + (c.disabled ? " off" : " on"));
    Json params = c.options;
    add_litellm_thinking_options(config_of(c.provider, c.model), params, c.disabled);
    // Reading a missing member of this non-const object yields null, which equals none of the
    // expected values, so an absent member fails here as well. Members that are not listed are not
    // checked.
    for (const auto& [key, value] : c.expected_extra.items()) EXPECT_EQ(params[key], value) << key;
    for (const std::string& key : c.absent) EXPECT_FALSE(params.contains(key)) << key;
  }
}

// The budget is half the output limit, rounded down and capped at 32768: 65535 gives 32767 and
// 100000 gives the cap. A limit of 2048 gives no budget although its half is 1024; 2049 is the
// smallest limit here that gets one.
TEST(TextaiParams, AnthropicBudget) {
  EXPECT_EQ(anthropic_reasoning_budget(2048), std::nullopt);
  for (const auto& [budget, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {2049, 1024}, {2050, 1025}, {3000, 1500}, {65535, 32767}, {100000, 32768}}) {
    EXPECT_EQ(anthropic_reasoning_budget(budget), expected) << budget;
  }
}

// The first choice is read and later ones are ignored. An empty reasoning_content does not hide
// reasoning, so the 40 characters there are counted.
TEST(TextaiAnswers, Extraction) {
  const Json answer{
      {"choices",
       {{{"message",
          {{"content", "fine"}, {"reasoning_content", ""}, {"reasoning", std::string(40, 'r')}}},
         {"finish_reason", "stop"}},
        {{"message", {{"content", "second"}}}}}}};
  const MessageContent content = detail::_extract_openai_message_content(answer);
  EXPECT_EQ(content.content, "fine");
  EXPECT_EQ(content.thinking_chars, 40);
  EXPECT_EQ(content.finish_reason, "stop");
  try {
    detail::_extract_openai_message_content(
        Json{{"choices", Json::array()}, {"id", std::string(500, 'x')}});
    // FAIL returns from the test function and throws nothing, so the handler below cannot swallow
    // it.
    FAIL() << "no failure";
  } catch (const TextaiClientError& error) {
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with("Unexpected LLM response format: {\"choices\": [], \"id\""));
    // The prefix has 32 characters and the rendering after it is cut to 300, so this message has
    // 332. The LiteLLM wording further down is limited differently: there prefix and rendering
    // together stay within 300.
    EXPECT_EQ(message.size(), 32u + 300u);
    EXPECT_EQ(error.status_code(), std::nullopt);
  }
  // The provider-answer step: a record is read as above, anything else is refused whole.
  EXPECT_EQ(detail::_extract_litellm_message_content(answer).thinking_chars, 40);
  // The last row is a record, so it passes the outer step and is refused by the inner one, which
  // explains its different prefix. The text "answer" is rendered without quotes, whereas the array
  // appears as JSON.
  const struct {
    Json result;
    std::string prefix;
  } refused[] = {
      {Json::array({std::string(500, 'x')}), "Unexpected LiteLLM response format: [\"xxx"},
      {"answer", "Unexpected LiteLLM response format: answer"},
      {Json{{"choices", nullptr}}, "Unexpected LLM response format: {\"choices\": null}"},
  };
  for (const auto& c : refused) {
    try {
      detail::_extract_litellm_message_content(c.result);
      // ADD_FAILURE goes on after reporting, so the remaining rows still run.
      ADD_FAILURE() << "no failure for " << c.result.dump();
    } catch (const TextaiClientError& error) {
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with(c.prefix)) << message;
      EXPECT_LE(message.size(), 300u) << message;
    }
  }
}

// A local adapter that answers from a script and counts its requests.
class ScriptedAdapter final : public adapters::OnboardTextaiAdapter {
 public:
  explicit ScriptedAdapter(std::string ref) : ref_(std::move(ref)) {}
  std::string adapter_id() const override { return "fake"; }
  const std::string& model_ref() const override { return ref_; }
  adapters::OnboardTextaiResult generate(const adapters::OnboardTextaiRequest& request) override {
    // Recorded before the failure is raised, so a failing call leaves its request behind too.
    requests.push_back(request);
    if (failure) std::rethrow_exception(failure);
    return {.text = answer, .finish_reason = "stop"};
  }
  // The stream ends at its first read; the chats tested here take their answer from generate.
  support::Stream<std::string> generate_stream(const adapters::OnboardTextaiRequest&) override {
    return support::make_stream<std::string>([]() -> std::optional<std::string> { return {}; });
  }
  // Public so that a test can change the next answer of an adapter the client already holds.
  std::string answer = "connection OK.";
  // Null means success. Once set it is raised on every call until a test replaces it.
  std::exception_ptr failure;
  std::vector<adapters::OnboardTextaiRequest> requests;

 private:
  std::string ref_;
};

// Shared set-up for whole chats: a temporary home with the settings file, a private map in place
// of the process environment, and scripted ends for both roads. The callbacks capture this
// fixture, so a client must not outlive it.
class TextaiClientTest : public testing::Test {
 protected:
  TextaiClientTest() {
    // The settings path comes from the map that the lookup below reads, so the preferences use the
    // temporary file and not a setting from the developer's environment.
    env_["ONDARA_TEXTAI_PREFS_PATH"] = (home_.root() / "llm-config.json").string();
    prefs_ = std::make_shared<textai_prefs::TextaiPrefs>(
        store_, [this](const char* name) -> std::optional<std::string> {
          const auto found = env_.find(name);
          if (found == env_.end()) return std::nullopt;
          return found->second;
        });
  }

  // The variant names the local model alone; the external model stays gpt-4.1 whatever is passed.
  // An empty key or consent = false takes away one requirement of the external road at a time.
  void write_config(const std::string& llm_provider, const std::string& variant = "model-a",
                    bool consent = true, const std::string& key = "sk-client-key") {
    const std::string base = "http://127.0.0.1:9/v1";
    Json entry{{"api_key", key}, {"base_url", base}, {"model_id", "gpt-4.1"}};
    if (consent) {
      // Consent is stored as a scope made from the provider and its resolved base URL, not as a
      // plain flag. It is computed with the client's own functions so that it matches this entry;
      // if the provider or URL here changes, both arguments must follow.
      entry["sharing_consent_scope"] = textai_prefs::detail::_sharing_consent_scope(
          "openai", textai_prefs::resolve_external_base_url("openai", base));
    }
    test::write_text(home_.root() / "llm-config.json",
                     Json{{"llm_provider", llm_provider},
                          {"external_provider", "openai"},
                          {"onboard_textai_variant", variant},
                          {"external_provider_configs", {{"openai", entry}}}}
                         .dump());
  }

  // Makes a new client on each call, while the requests, adapters and planted replies stay in the
  // fixture. A test that checks adapter reuse or plants a failure in an adapter must therefore
  // hold on to one client.
  TextaiClient client() {
    return TextaiClient(ClientParts{.prefs = prefs_,
                                    .provider_call =
                                        [this](const Json& params) {
                                          // Stored before a planted failure is raised, so an empty
                                          // calls_ proves that the provider was not reached.
                                          calls_.push_back(params);
                                          if (provider_failure_)
                                            std::rethrow_exception(provider_failure_);
                                          return provider_answer_;
                                        },
                                    .make_adapter =
                                        [this](const std::string& ref) {
                                          auto adapter = std::make_shared<ScriptedAdapter>(ref);
                                          // The answer is copied when the adapter is made. A later
                                          // change of local_answer_ reaches new adapters only; for
                                          // an existing one, set its own answer.
                                          adapter->answer = local_answer_;
                                          adapters_.push_back(adapter);
                                          return adapter;
                                        }});
  }

  // Builds a reply with a single choice; a null finish reason stands for a provider that gave
  // none.
  static Json chat_answer(const std::string& content, const std::string& reasoning = "",
                          const Json& finish = nullptr) {
    return Json{{"choices",
                 {{{"message", {{"content", content}, {"reasoning_content", reasoning}}},
                   {"finish_reason", finish}}}}};
  }

  test::TempEngineHome home_;
  std::map<std::string, std::string> env_;
  std::shared_ptr<test::FakeCredentialStore> store_ = std::make_shared<test::FakeCredentialStore>();
  std::shared_ptr<textai_prefs::TextaiPrefs> prefs_;
  std::vector<Json> calls_;
  // "Hello" has five characters, which is the response_chars=5 expected in the completion lines.
  Json provider_answer_ = chat_answer("Hello");
  // While set, it takes precedence over provider_answer_; set it back to null before expecting an
  // answer again.
  std::exception_ptr provider_failure_;
  std::string local_answer_ = "local answer";
  std::vector<std::shared_ptr<ScriptedAdapter>> adapters_;
  const Json messages_ = Json::array({{{"role", "user"}, {"content", "Hi"}}});
};

// The match is exact, letter case included: "Local", an empty value and an unknown one all take
// the external road.
TEST_F(TextaiClientTest, RoadChoice) {
  for (const auto& [provider, local] : std::vector<std::pair<std::string, bool>>{
           {"local", true}, {"Local", false}, {"external", false}, {"", false}, {"x", false}}) {
    write_config(provider);
    EXPECT_EQ(client()._use_onboard_textai(), local) << provider;
  }
}

TEST_F(TextaiClientTest, LocalRoadDefaultsAndCompletionLine) {
  write_config("local");
  const test::LogCapture log;
  TextaiClient chat = client();
  EXPECT_EQ(chat.chat(messages_), "local answer");
  ASSERT_EQ(adapters_.size(), 1u);
  // This reference points into a vector that grows with the next chat on the adapter and may then
  // move its elements, so it is read before that.
  const adapters::OnboardTextaiRequest& request = adapters_[0]->requests.back();
  EXPECT_EQ(request.max_tokens, 1024);
  EXPECT_DOUBLE_EQ(request.temperature, 0.7);
  EXPECT_DOUBLE_EQ(request.top_p, 1.0);
  EXPECT_DOUBLE_EQ(request.repetition_penalty, 1.0);
  EXPECT_TRUE(log.contains("max_tokens=1024"));
  // The caller's text is logged as given; the request uses the fallback.
  chat.chat(messages_, Json{{"max_tokens", "lots"}, {"timeout", 1}, {"disable_thinking", false}});
  EXPECT_EQ(adapters_[0]->requests.back().max_tokens, 1024);
  EXPECT_TRUE(log.contains("max_tokens=lots"));
  // Same variant: one adapter; a new variant: a new one.
  EXPECT_EQ(adapters_.size(), 1u);
  // The same client is kept on purpose: it must notice the new variant in the rewritten file by
  // itself.
  write_config("local", "model-b");
  chat.chat(messages_);
  // ASSERT, because the lines below index adapters_[1] and must not run without it.
  ASSERT_EQ(adapters_.size(), 2u);
  EXPECT_EQ(adapters_[1]->model_ref(), "model-b");
  // An answer that is only a thinking block is the empty text.
  adapters_[1]->answer = "<think>hmm</think>";
  // The local road returns the empty text here, while the external road raises an error for a
  // reply that holds nothing but a think block.
  EXPECT_EQ(chat.chat(messages_), "");
  EXPECT_TRUE(log.contains("response_chars=0"));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(TextaiClientTest, ExternalRoadEntryChecks) {
  // Consent is in place, so the empty key alone causes this failure. The next configuration
  // reverses that, with a key but no consent, and fails with a different error type and a 403
  // status.
  write_config("external", "m", true, "");
  try {
    client().chat(messages_);
    FAIL() << "no failure";
  } catch (const TextaiClientError& error) {
    EXPECT_STREQ(error.what(), "LLM is not configured. Set API key in Settings.");
  }
  write_config("external", "m", false);
  try {
    client().chat(messages_);
    FAIL() << "no failure";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "external_text_ai_consent_required");
    EXPECT_EQ(error.status_code(), 403);
  }
  // Both checks come before the request, so no text has been handed to the provider.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(TextaiClientTest, ExternalRoadRequestsAndAnswers) {
  write_config("external");
  const test::LogCapture log;
  EXPECT_EQ(client().chat(messages_, Json{{"max_tokens", 800}, {"timeout", "30"}}), "Hello");
  ASSERT_EQ(calls_.size(), 1u);
  // The caller's text "30" arrives as the number 30; without a time-out the next call sends 60.
  EXPECT_EQ(calls_[0]["timeout"], 30);
  EXPECT_EQ(calls_[0]["api_key"], "sk-client-key");
  EXPECT_FALSE(calls_[0].contains("disable_thinking"));
  EXPECT_TRUE(log.contains("max_tokens=800"));
  client().chat(messages_);
  EXPECT_EQ(calls_[1]["timeout"], 60);
  // Without a limit from the caller the external road logs "-", whereas the local road fills in
  // 1024 and logs that.
  EXPECT_TRUE(log.contains("max_tokens=-"));
  // The completion line's budget: max_tokens, else max_completion_tokens.
  const struct {
    Json options;
    const char* line_end;
  } budgets[] = {
      {Json{{"max_completion_tokens", 500}}, "response_chars=5 max_tokens=500"},
      {Json{{"max_tokens", 700}, {"max_completion_tokens", 501}}, "response_chars=5 max_tokens=700"},
  };
  for (const auto& b : budgets) {
    EXPECT_EQ(client().chat(messages_, b.options), "Hello");
    EXPECT_TRUE(log.contains(b.line_end)) << b.options.dump();
  }
  // The capture covers the whole test, so this also proves that the smaller-priority limit 501 was
  // not logged by any of the calls above.
  EXPECT_FALSE(log.contains("max_tokens=501"));

  // The whole limit went into reasoning and no answer came. The log line gives the finish reason
  // and the length of the reasoning, which tells this case from a provider that sent nothing at
  // all.
  provider_answer_ = chat_answer("", std::string(500, 'r'), "length");
  EXPECT_THROW(client().chat(messages_), TextaiClientError);
  EXPECT_TRUE(log.contains("finish_reason=length reasoning_chars=500"));
  provider_answer_ = chat_answer("<think>only</think>");
  EXPECT_THROW(client().chat(messages_), TextaiClientError);
  // No content, no reasoning and no finish reason at all.
  provider_answer_ = Json{{"choices", {{{"message", {{"content", nullptr}}}}}}};
  EXPECT_THROW(client().chat(messages_), TextaiClientError);
  EXPECT_TRUE(log.contains(
      "llm.chat.empty_content backend=litellm provider=openai model=gpt-4.1 finish_reason=- "
      "reasoning_chars=0 messages="));

  // An answer that is no record: the prefix and a rendering, 300 characters in all.
  for (const Json& answer : {Json(std::vector<std::string>(400, "é")), Json("busy")}) {
    provider_answer_ = answer;
    try {
      client().chat(messages_);
      ADD_FAILURE() << "no failure";
    } catch (const TextaiClientError& error) {
      const std::string message = error.what();
      // The limit counts code points, not bytes. The prefix takes 36, which leaves 264 for the
      // rendering. Each "é" is two bytes long, so the array's message is longer than 300 bytes,
      // and a cut by bytes would miss the exact count checked below.
      EXPECT_TRUE(message.starts_with("Unexpected LiteLLM response format: ")) << message;
      EXPECT_LE(field_reader::code_point_count(message), 300) << message;
      EXPECT_EQ(error.status_code(), std::nullopt);
      if (answer.is_array()) {
        EXPECT_EQ(field_reader::code_point_count(message), 300);
      } else {
        EXPECT_NE(message.find("busy"), std::string::npos) << message;
      }
    }
  }

  // The key is put into the failure's own text to show that it is masked as *** in the raised
  // message and kept out of the log. An exception of a foreign type carries no status, so none is
  // reported.
  provider_failure_ = std::make_exception_ptr(std::runtime_error("boom sk-client-key"));
  try {
    client().chat(messages_);
    FAIL() << "no failure";
  } catch (const TextaiClientError& error) {
    EXPECT_EQ(std::string(error.what()), "LiteLLM request failed: boom ***");
    EXPECT_EQ(error.status_code(), std::nullopt);
  }
  EXPECT_TRUE(log.contains("llm.chat.failed backend=litellm provider=openai model=gpt-4.1"));
  EXPECT_FALSE(log.contains("sk-client-key"));
}

// The three log lines carry the record's provider as it stands, an empty one too.
TEST_F(TextaiClientTest, ExternalLogLinesNameTheRecordsProviderUnchanged) {
  write_config("external");
  for (const std::string provider : {"", " OpenAI "}) {
    SCOPED_TRACE("[" + provider + "]");
    // The record is changed after it was read and handed straight to _litellm_chat, so the
    // provider reaches the log lines without passing through the settings file again.
    textai_prefs::EffectiveTextaiPrefs config = prefs_->get_textai_prefs();
    config.external_provider = provider;
    const test::LogCapture log;
    // The previous round leaves its failure set, and the first call of this round would raise it.
    provider_failure_ = nullptr;
    provider_answer_ = chat_answer("Hello");
    EXPECT_EQ(client()._litellm_chat(config, messages_, Json::object(), true, 60), "Hello");
    provider_answer_ = chat_answer("");
    EXPECT_THROW(client()._litellm_chat(config, messages_, Json::object(), true, 60),
                 TextaiClientError);
    provider_failure_ = std::make_exception_ptr(std::runtime_error("boom"));
    EXPECT_THROW(client()._litellm_chat(config, messages_, Json::object(), true, 60),
                 TextaiClientError);
    for (const char* line : {"completed", "empty_content", "failed"}) {
      // The space after the model closes the value, and an empty provider must show as "provider=
      // model=" instead of a placeholder.
      EXPECT_TRUE(log.contains("llm.chat." + std::string(line) + " backend=litellm provider=" +
                               provider + " model=gpt-4.1 "))
          << line;
    }
  }
}

TEST_F(TextaiClientTest, LocalConnectionTest) {
  write_config("local");
  local_answer_ = "connection OK.";
  Json result = client().test_connection(std::nullopt);
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["response_preview"], "connection OK.");
  // The connection test asks for 64 tokens, not the chat default of 1024.
  EXPECT_EQ(adapters_.back()->requests.back().max_tokens, 64);

  // The raw reply is judged before any stripping, so a leading think block fails the test even
  // though "connection OK." follows it. The preview is cut from the raw reply too: the 7
  // characters of "<think>" and 93 times x.
  local_answer_ = "<think>" + std::string(150, 'x') + "</think>connection OK.";
  result = client().test_connection("zh_TW");
  EXPECT_EQ(result["error_code"], "thinking_trace_only");
  EXPECT_EQ(result["error"], "模型返回了思考过程，而不是最终回答。");
  EXPECT_EQ(result["response_preview"], local_answer_.substr(0, 100));
  // Member order is part of the result: success comes first and response_preview last.
  EXPECT_EQ(result.items().begin().key(), "success");
  EXPECT_EQ(std::prev(result.end()).key(), "response_preview");

  local_answer_ = std::string(150, 'a') + "连接正常" + std::string(10, 'b');
  result = client().test_connection("en");
  EXPECT_EQ(result["response_preview"], std::string(100, 'a'));

  // The missing runtime keeps the neutral code; the adapter's other failures are classified.
  TextaiClient failing = client();
  // Asking for the adapter first makes the client create and keep it, so a failure can be planted
  // before the connection test. The name must equal the variant in the settings, or the test would
  // run on another adapter without the failure.
  const auto adapter =
      std::dynamic_pointer_cast<ScriptedAdapter>(failing._get_onboard_textai_adapter("model-a"));
  adapter->failure = std::make_exception_ptr(OndaraError(
      {.code = "mlx_lm_not_installed",
       .message = "mlx-lm is not installed for the local LLM adapter.",
       .status_code = 503,
       .suggestion = "The local text model is not available in this build; choose an external "
                     "provider in Settings > Text AI."}));
  result = failing.test_connection("en");
  EXPECT_EQ(result["error_code"], "request_failed");

  adapter->failure =
      std::make_exception_ptr(OndaraError({.code = "onboard_textai_model_not_found",
                                           .message = "Local LLM model not found: model-a",
                                           .type = "dependency_error",
                                           .status_code = 504}));
  result = failing.test_connection("en");
  // A missing model is reported as a model problem even though the error carries status 504. The
  // language changes the text shown, as the zh_CN call checks.
  EXPECT_EQ(result["error_code"], "invalid_model");
  EXPECT_EQ(result["error"], "Model ID is not accepted by this provider.");
  result = failing.test_connection("zh_CN");
  EXPECT_EQ(result["error"], "模型 ID 不被当前提供方接受。");
}

}  // namespace
}  // namespace ondara::sidecar::textai_client
