/*
 * Sends chat requests to a fake provider over HTTP and compares both directions: what arrived
 * there, and what the caller got back. The fixture's params() builds a basic request, a test adds
 * options and may script the provider's answer, and chat_completion turns the request into the
 * provider's own format. Failures are caught by failure() and also passed to the probe
 * classification, which depends on their type, status and text.
 */
#include "ondara_sidecar/text_ai/textai_wire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondara_sidecar/text_ai/textai_probe_errors.hpp"
#include "support/fake_text_provider.hpp"

namespace ondara::sidecar::textai_wire {
namespace {

using nlohmann::ordered_json;

class TextaiWireTest : public testing::Test {
 protected:
  // The base address ends in two extra slashes, and the paths checked below hold none of them, so
  // trailing slashes must be stripped before the endpoint is appended.
  ordered_json params(const std::string& model, const std::string& base_path = "/v1") {
    return ordered_json{
        {"model", model},
        {"messages", ordered_json::array({{{"role", "system"}, {"content", "Be brief."}},
                                          {{"role", "user"}, {"content", "Hi"}}})},
        {"api_key", "sk-wire-secret"},
        {"timeout", 5},
        {"api_base", provider_.base_url(base_path) + "//"},
    };
  }
  ordered_json last_body() const { return ordered_json::parse(provider_.requests().back().body); }

  // The ProviderError a call throws.
  ProviderError failure(const ordered_json& request) {
    try {
      chat_completion(request);
    } catch (const ProviderError& error) {
      return error;
    }
    // This records the failure without leaving the function, so a blank error is still returned
    // and the caller's own checks run on it.
    ADD_FAILURE() << "no failure";
    return ProviderError("", "", std::nullopt, "");
  }

  // GoogleTest builds a new fixture for each test, so recorded requests and scripted answers do
  // not carry over.
  test::FakeTextProvider provider_;
};

// Only the first known prefix is removed: "openrouter/openai/gpt-5.5" keeps "openai/gpt-5.5" as
// its model. A bare name goes to "openai", but the prefix "openai/" selects "openai_compatible".
// The prefix ignores case while the model keeps its own, and an unknown prefix such as "openaix/"
// stays part of the name.
TEST_F(TextaiWireTest, RoutingPrefixes) {
  struct Case {
    const char* name;
    const char* provider;
    const char* model;
  };
  for (const Case& c :
       std::vector<Case>{{"gpt-5.5", "openai", "gpt-5.5"},
                         {"openai/llama-3", "openai_compatible", "llama-3"},
                         {"openrouter/openai/gpt-5.5", "openrouter", "openai/gpt-5.5"},
                         {"anthropic/claude-sonnet-4-6", "anthropic", "claude-sonnet-4-6"},
                         {"deepseek/deepseek-v4-flash", "deepseek", "deepseek-v4-flash"},
                         // A prefix typed in capitals routes as its lower-case form.
                         {"OpenAI/Llama-3", "openai_compatible", "Llama-3"},
                         {"Anthropic/claude-sonnet-4-6", "anthropic", "claude-sonnet-4-6"},
                         {"DeepSeek/deepseek-v4-flash", "deepseek", "deepseek-v4-flash"},
                         {"OpenRouter/openai/gpt-5.5", "openrouter", "openai/gpt-5.5"},
                         {"openaix/llama-3", "openai", "openaix/llama-3"}}) {
    const Route route = route_of(c.name);
    EXPECT_EQ(route.provider, c.provider) << c.name;
    EXPECT_EQ(route.model, c.model) << c.name;
  }
}

TEST_F(TextaiWireTest, ChatCompletionsRequestAndAnswer) {
  ordered_json request = params("openai/llama-3", "/proxy/v1");
  request["temperature"] = 0.1;
  request["max_tokens"] = 32;
  // The members of extra_body are merged into the top level of the body; no "extra_body" member is
  // sent.
  request["extra_body"] = {{"top_k", 5}};
  provider_.script({.content = "Hello", .reasoning = "thought"});
  const ordered_json answer = chat_completion(request);
  EXPECT_EQ(answer["choices"][0]["message"]["content"], "Hello");
  EXPECT_EQ(answer["choices"][0]["message"]["reasoning_content"], "thought");
  const test::ProviderRequest seen = provider_.requests().back();
  EXPECT_EQ(seen.path, "/proxy/v1/chat/completions");
  EXPECT_EQ(seen.headers.at("authorization"), "Bearer sk-wire-secret");
  // The whole body is compared, so a leaked api_key, timeout or api_base would fail. Objects of
  // ordered_json also compare in member order.
  EXPECT_EQ(last_body(), ordered_json::parse(R"({"model": "llama-3", "messages": [
    {"role": "system", "content": "Be brief."}, {"role": "user", "content": "Hi"}],
    "temperature": 0.1, "max_tokens": 32, "top_k": 5})"));
}

// For these two models the limit must be renamed, not sent under both names; gpt-4.1 keeps
// "max_tokens".
TEST_F(TextaiWireTest, OpenAiReasoningModelsGetMaxCompletionTokens) {
  for (const char* model : {"gpt-5.5", "o3-mini"}) {
    ordered_json request = params(model);
    request["max_tokens"] = 32;
    chat_completion(request);
    EXPECT_EQ(last_body()["max_completion_tokens"], 32) << model;
    EXPECT_FALSE(last_body().contains("max_tokens")) << model;
  }
  ordered_json request = params("gpt-4.1");
  request["max_tokens"] = 32;
  chat_completion(request);
  EXPECT_EQ(last_body()["max_tokens"], 32);
}

// The system message moves out of the list into its own "system" member, and "max_tokens" is
// filled with 4096 because the request sets none. The key travels in x-api-key, with no
// authorization header beside it.
TEST_F(TextaiWireTest, AnthropicMessagesRequestMappedToTheCompletionShape) {
  ordered_json request = params("anthropic/claude-sonnet-4-6", "/anthropic");
  request["temperature"] = 0.1;
  request["thinking"] = {{"type", "adaptive"}};
  provider_.script({.content = "Hi there", .reasoning = "pondering"});
  const ordered_json answer = chat_completion(request);
  EXPECT_EQ(answer["choices"][0]["message"]["content"], "Hi there");
  EXPECT_EQ(answer["choices"][0]["message"]["reasoning_content"], "pondering");
  EXPECT_EQ(answer["choices"][0]["finish_reason"], "stop");
  const test::ProviderRequest seen = provider_.requests().back();
  EXPECT_EQ(seen.path, "/anthropic/v1/messages");
  EXPECT_EQ(seen.headers.at("x-api-key"), "sk-wire-secret");
  EXPECT_EQ(seen.headers.at("anthropic-version"), "2023-06-01");
  EXPECT_EQ(seen.headers.count("authorization"), 0u);
  EXPECT_EQ(last_body(), ordered_json::parse(R"({"model": "claude-sonnet-4-6",
    "max_tokens": 4096, "system": "Be brief.", "messages": [{"role": "user", "content": "Hi"}],
    "temperature": 0.1, "thinking": {"type": "adaptive"}})"));
}

TEST_F(TextaiWireTest, StatusFailuresCarryTypeStatusAndRedactedBody) {
  struct Case {
    int status;
    const char* type;
    const char* code;
  };
  for (const Case& c : std::vector<Case>{{401, "AuthenticationError", "invalid_api_key"},
                                         {429, "RateLimitError", "rate_limited"},
                                         {404, "NotFoundError", "invalid_model"},
                                         {500, "InternalServerError", "request_failed"}}) {
    provider_.script({.status = c.status,
                      .body = R"({"error": {"message": "bad model or key sk-wire-secret"}})"});
    const ProviderError error = failure(params("gpt-4.1"));
    EXPECT_EQ(error.type_name(), c.type);
    EXPECT_EQ(error.status_code(), c.status);
    EXPECT_EQ(std::string(error.what()).find("sk-wire-secret"), std::string::npos);
    EXPECT_EQ(error.body().find("sk-wire-secret"), std::string::npos);
    // The mask shows that the body was kept with the key replaced, not simply dropped.
    EXPECT_NE(error.body().find("***"), std::string::npos);
    // The four bodies are identical, so the differing codes must come from the status or the type
    // derived from it.
    EXPECT_EQ(textai_probe_errors::classify_llm_test_error(std::make_exception_ptr(error)), c.code);
  }
}

TEST_F(TextaiWireTest, TransportFailuresSayWhatTheClassificationReads) {
  ordered_json closed = params("gpt-4.1");
  {
    // The provider is destroyed at the end of this block, which leaves an address where nothing
    // listens any more.
    test::FakeTextProvider gone;
    closed["api_base"] = gone.base_url();
  }
  ProviderError refused = failure(closed);
  EXPECT_EQ(refused.type_name(), "APIConnectionError");
  EXPECT_EQ(textai_probe_errors::classify_llm_test_error(std::make_exception_ptr(refused)),
            "connection_failed");

  ordered_json slow = params("gpt-4.1");
  slow["timeout"] = 0.05;
  // The answer is held back until release(), so the short timeout runs out first.
  provider_.script({.hold = true});
  const ProviderError timed_out = failure(slow);
  provider_.release();
  EXPECT_EQ(timed_out.type_name(), "Timeout");
  EXPECT_EQ(textai_probe_errors::classify_llm_test_error(std::make_exception_ptr(timed_out)),
            "timeout");

  ordered_json scheme = params("gpt-4.1");
  scheme["api_base"] = "file:///etc";
  EXPECT_EQ(failure(scheme).type_name(), "APIConnectionError");
}

TEST_F(TextaiWireTest, AnswersOverTheLimitOrNotJsonFail) {
  // Blanks are not valid JSON either, so the text "16 MiB" is what shows that the size limit, not
  // the parser, refused this answer.
  provider_.script({.body = std::string(kMaxAnswerBytes + 10, ' ')});
  EXPECT_NE(std::string(failure(params("gpt-4.1")).what()).find("16 MiB"), std::string::npos);
  provider_.script({.body = "not json"});
  EXPECT_EQ(failure(params("gpt-4.1")).type_name(), "APIError");
}

TEST_F(TextaiWireTest, InvalidUtf8BecomesReplacementCharacters) {
  // The literals are split because "b" is a hex digit and would otherwise join the escape before
  // it. A stray byte and a cut-off sequence become one replacement character each.
  EXPECT_EQ(to_valid_utf8("a\xff"
                          "b\xc3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // An encoded surrogate is invalid UTF-8 and gives one replacement for each of its three bytes.
  EXPECT_EQ(to_valid_utf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("é中😀"), "é中😀");
  // The raw byte must be replaced before parsing, since the JSON parser rejects invalid UTF-8.
  provider_.script({.body = "{\"choices\": [{\"message\": {\"content\": \"x\xff\"}}]}"});
  EXPECT_EQ(chat_completion(params("gpt-4.1"))["choices"][0]["message"]["content"],
            "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ondara::sidecar::textai_wire
