/*
 * Checks how an error from a text provider becomes an error code, a message in English or Chinese,
 * and a log line without the key. The tests wrap fake or engine errors in exception pointers and
 * hand them to the classifier, which decides from text gathered over the error and its causes.
 * That gathering is pinned on its own as well, because its order and its single visit to each
 * error shape what the classifier sees. Language choice, the failure record and the redaction of
 * keys are tested by direct calls.
 */
#include "ondara_sidecar/text_ai/textai_probe_errors.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::textai_probe_errors {
namespace {

// A provider-client error as the wire layer raises them.
class FakeProviderError : public std::runtime_error, public DescribedError {
 public:
  // The text becomes what() and stays apart from the fields, so a test can leave either one empty
  // and see what the other decides.
  FakeProviderError(std::string text, ErrorFields fields)
      : std::runtime_error(std::move(text)), fields_(std::move(fields)) {}
  ErrorFields fields() const override { return fields_; }

 private:
  ErrorFields fields_;
};

// With the default empty text the classifier has just the type name and the status to go on. The
// status is passed as text here, while OndaraErrorArgs takes a number.
std::exception_ptr with_status(const std::string& status, const std::string& text = "") {
  ErrorFields fields;
  fields.type_name = "ProviderError";
  fields.status_code = status;
  return std::make_exception_ptr(FakeProviderError(text, fields));
}

// An error without fields: what() and the type name are the whole of its gathered text.
std::exception_ptr plain(const std::string& text) {
  return std::make_exception_ptr(std::runtime_error(text));
}

TEST(TextaiProbeErrorsTest, Languages) {
  // An empty, unsupported or absent language falls back to English. The zh forms below are matched
  // in upper case, with a hyphen or underscore suffix, and with spaces around them.
  for (const char* en : {"", "fr", "en-US"})
    EXPECT_EQ(normalize_test_language(std::string(en)), "en");
  EXPECT_EQ(normalize_test_language(std::nullopt), "en");
  for (const char* zh : {"zh", "ZH", "zh-Hans", "zh_TW", " zh "}) {
    EXPECT_EQ(normalize_test_language(std::string(zh)), "zh") << zh;
  }
  // An unknown code gets the general failure message in the chosen language instead of an empty
  // one.
  EXPECT_EQ(user_message_for_llm_test_error("whatever", "zh"), "连接测试失败。");
  EXPECT_EQ(user_message_for_llm_test_error("invalid_model", std::nullopt),
            "Model ID is not accepted by this provider.");
}

TEST(TextaiProbeErrorsTest, StatusCodesAlone) {
  struct Case {
    const char* status;
    const char* text;
    const char* code;
  };
  // A bare 404 may mean a wrong URL as well as a wrong model, so it needs a text that speaks of
  // the model to become invalid_model. A 400 says too little by itself and ends in the general
  // code.
  for (const Case& c : std::vector<Case>{{"401", "", "invalid_api_key"},
                                         {"403", "", "invalid_api_key"},
                                         {"404", "", "request_failed"},
                                         {"404", "no such thing for this model", "invalid_model"},
                                         {"429", "", "rate_limited"},
                                         {"502", "", "connection_failed"},
                                         {"503", "", "connection_failed"},
                                         {"504", "", "connection_failed"},
                                         {"400", "", "request_failed"}}) {
    EXPECT_EQ(classify_llm_test_error(with_status(c.status, c.text)), c.code)
        << c.status << " " << c.text;
  }
}

TEST(TextaiProbeErrorsTest, MessageTexts) {
  struct Case {
    const char* text;
    const char* code;
  };
  // Several rows match more than one rule and so pin the precedence: the second holds both 429 and
  // a rate limit, yet the mention of the api key wins. In the first row 401 is part of the longer
  // words 4010 and x401 and must not count as a status. An unavailable model is a model error,
  // while an unavailable service is a connection error.
  for (const Case& c : std::vector<Case>{
           {"code 4010 x401", "request_failed"},
           {"Error code: 429 - rate limit reached for this api key", "invalid_api_key"},
           {"Model is not configured", "api_key_missing"},
           {"Connection timed out", "timeout"},
           {"The model foo-1 does not exist or you do not have access to it.", "invalid_model"},
           {"Service temporarily unavailable (503)", "connection_failed"},
           {"model unavailable", "invalid_model"},
           {"lookup failed: Dns server gone", "connection_failed"},
           {"connection refused", "connection_failed"},
           {"request timed out", "timeout"},
           {"LiteLLM is not installed", "litellm_not_installed"},
           {"鉴权失败", "invalid_api_key"},
           {"the model\nwas not found", "invalid_model"},  // rule 4 over two lines
           {"something else", "request_failed"}}) {
    EXPECT_EQ(classify_llm_test_error(plain(c.text)), c.code) << c.text;
  }
}

TEST(TextaiProbeErrorsTest, CauseTypeNameAndConsentCode) {
  ErrorFields auth;
  auth.type_name = "AuthenticationError";
  std::exception_ptr cause = std::make_exception_ptr(FakeProviderError("", auth));
  // The outer status 502 alone would give connection_failed. The cause has an empty text and just
  // a type name, and that name must outrank the status.
  OndaraErrorArgs outer;
  outer.code = "speech_script_llm_failed";
  outer.message = "Something went wrong";
  outer.status_code = 502;
  outer.cause = cause;
  EXPECT_EQ(classify_llm_test_error(std::make_exception_ptr(OndaraError(outer))),
            "invalid_api_key");

  // The outermost error's own consent code is decisive: unauthorized, 401 and timeout in its
  // message would each lead to another code if the text were consulted first.
  OndaraErrorArgs consent;
  consent.code = "external_text_ai_consent_required";
  consent.message = "unauthorized 401 timeout";
  EXPECT_EQ(classify_llm_test_error(std::make_exception_ptr(OndaraError(consent))),
            "external_text_ai_consent_required");
  // A cause with that code does not decide.
  OndaraErrorArgs wrapper;
  // One level down the consent error is ordinary text, so its words unauthorized and 401 now
  // decide the result.
  wrapper.code = "other";
  wrapper.message = "x";
  wrapper.cause = std::make_exception_ptr(OndaraError(consent));
  EXPECT_EQ(classify_llm_test_error(std::make_exception_ptr(OndaraError(wrapper))),
            "invalid_api_key");
}

TEST(TextaiProbeErrorsTest, AnEngineErrorsStatusIsGathered) {
  struct Case {
    int status;
    const char* code;
  };
  const std::vector<Case> cases = {
      {401, "invalid_api_key"},   {403, "invalid_api_key"},   {429, "rate_limited"},
      {502, "connection_failed"}, {503, "connection_failed"}, {504, "connection_failed"},
      {400, "request_failed"},    {500, "request_failed"},
  };
  for (const Case& c : cases) {
    OndaraErrorArgs args;
    args.code = "provider_refused";
    args.message = "The provider refused.";
    args.status_code = c.status;
    const std::exception_ptr error = std::make_exception_ptr(OndaraError(args));
    EXPECT_EQ(classify_llm_test_error(error), c.code) << c.status;
    // The blobs are what(), type name, message and status, in that order. what() of an OndaraError
    // joins code and message with a colon, so the message appears twice.
    EXPECT_EQ(exception_text_blobs(error),
              (std::vector<std::string>{"provider_refused: " + args.message, "OndaraError",
                                        args.message, std::to_string(c.status)}));
  }
}

TEST(TextaiProbeErrorsTest, GatheringOrderAndNestedCauses) {
  ErrorFields fields;
  fields.type_name = "NotFoundError";
  fields.message = "m";
  fields.body = "b";
  fields.text = "t";
  fields.response = "r";
  fields.status_code = "404";
  std::exception_ptr chained;
  // throw_with_nested stores the inner error inside the outer one, and current_exception in the
  // outer handler captures both as one chain.
  try {
    try {
      throw FakeProviderError("inner", fields);
    } catch (...) {
      std::throw_with_nested(std::runtime_error("outer"));
    }
  } catch (...) {
    chained = std::current_exception();
  }
  // The outer error comes first and adds two lines, as it has no fields. Its cause follows with
  // what() and the type name ahead of the other fields, and the status last.
  EXPECT_EQ(combined_exception_text(chained),
            "outer\nruntime_error\ninner\nNotFoundError\nm\nb\nt\nr\n404");
}

// Two errors that are each other's cause, through slots filled after both exist.
class LoopedError : public std::runtime_error, public DescribedError {
 public:
  LoopedError(std::string text, std::shared_ptr<std::exception_ptr> cause)
      : std::runtime_error(std::move(text)), cause_(std::move(cause)) {}
  // The slot is read at each call and not at construction. Copies of the exception share it, so a
  // cause filled in later is still seen.
  ErrorFields fields() const override {
    ErrorFields fields;
    fields.type_name = "LoopedError";
    fields.message = std::string(what()) + " message";
    fields.cause = *cause_;
    return fields;
  }

 private:
  std::shared_ptr<std::exception_ptr> cause_;
};

TEST(TextaiProbeErrorsTest, ErrorsThatAreEachOthersCauseAreGatheredOnceEach) {
  auto slot_a = std::make_shared<std::exception_ptr>();
  auto slot_b = std::make_shared<std::exception_ptr>();
  const std::exception_ptr a = std::make_exception_ptr(LoopedError("first", slot_a));
  const std::exception_ptr b = std::make_exception_ptr(LoopedError("second 429", slot_b));
  *slot_a = b;
  *slot_b = a;
  // From a the walk reaches b, whose cause is a again. It has to stop there or it would go round
  // without end, so two errors with three blobs each give six.
  EXPECT_EQ(exception_text_blobs(a),
            (std::vector<std::string>{"first", "LoopedError", "first message", "second 429",
                                      "LoopedError", "second 429 message"}));
  EXPECT_EQ(classify_llm_test_error(b), "rate_limited");
  // The slots hold each other's error; empty them so nothing leaks.
  *slot_a = nullptr;
  *slot_b = nullptr;
}

TEST(TextaiProbeErrorsTest, FailureRecordLogsOnlyWithAnErrorAndRedactsTheKey) {
  test::LogCapture log;
  const FailureContext context{"gpt-5.5", "openai", "Reply OK", "sk-live-secret"};
  // Without an error pointer the record is built but nothing is logged. An unknown code is kept as
  // given and gets the general message.
  const nlohmann::ordered_json record = llm_test_failure("odd_code", "en", context);
  EXPECT_EQ(record.dump(),
            R"({"success":false,"error":"Connection test failed.","error_code":"odd_code",)"
            R"("model_id":"gpt-5.5","llm_provider":"openai","test_prompt":"Reply OK"})");
  EXPECT_TRUE(log.messages().empty());
  // The key stands once bare and once behind Bearer. Both must be masked while the rest of the
  // message stays readable.
  llm_test_failure("invalid_api_key", "zh", context,
                   plain("bad key sk-live-secret, header Authorization: Bearer sk-live-secret"));
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0],
            "llm.test.failed code=invalid_api_key provider=openai model=gpt-5.5 error=bad key "
            "***, header Authorization: Bearer ***");
}

TEST(TextaiProbeErrorsTest, RedactionTable) {
  struct Case {
    const char* in;
    const char* key;
    const char* out;
  };
  // Bearer tokens are masked even without a known key, in lower case too, and the spacing and the
  // closing quote survive. A lone Bearer or the word Bearers has no token to mask. An empty key
  // must not be searched for, since an empty string matches at every position.
  for (const Case& c :
       std::vector<Case>{{"no secrets here", "sk-1", "no secrets here"},
                         {"key sk-1 and sk-1", "sk-1", "key *** and ***"},
                         {"Bearer abc.def", "", "Bearer ***"},
                         {"{\"auth\":\"bearer  xyz\"}", "", "{\"auth\":\"bearer  ***\"}"},
                         {"Bearer", "", "Bearer"},
                         {"Bearers are fine", "", "Bearers are fine"},
                         {"empty key leaves text", "", "empty key leaves text"}}) {
    EXPECT_EQ(redact_secrets(c.in, c.key), c.out) << c.in;
  }
}

}  // namespace
}  // namespace ondara::sidecar::textai_probe_errors
