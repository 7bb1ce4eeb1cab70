#pragma once
// Connection-test failures: the error's gathered text is read by ordered keyword, pattern and
// status rules into one of ten codes, with a message in English or Chinese.

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ondara::sidecar::textai_probe_errors {

// What an error of the text-AI clients offers besides its text form.
struct ErrorFields {
  std::string type_name;
  std::optional<std::string> message{};
  std::optional<std::string> body{};
  std::optional<std::string> text{};
  std::optional<std::string> response{};
  std::optional<std::string> status_code{};
  std::optional<std::string> code{};
  std::exception_ptr cause{};
};

// Mixed into the client errors so classification can read them.
class DescribedError {
 public:
  virtual ~DescribedError() = default;
  virtual ErrorFields fields() const = 0;
};

// "zh" when the trimmed, lower-cased language starts with "zh", else "en".
std::string normalize_test_language(const std::optional<std::string>& language);
// The code's message; an unknown code gives the "request_failed" one.
std::string user_message_for_llm_test_error(const std::string& code,
                                            const std::optional<std::string>& language);

// Texts gathered from the error and the errors behind it (each visited once): text form, type
// name, message/body/text/response, status (an OndaraError's HTTP status too).
std::vector<std::string> exception_text_blobs(const std::exception_ptr& error);
std::string combined_exception_text(const std::exception_ptr& error);

bool looks_like_invalid_api_key(const std::string& text, const std::string& lowered);
bool looks_like_invalid_model(const std::string& text, const std::string& lowered);
std::string classify_llm_test_error(const std::exception_ptr& error);

struct FailureContext {
  std::string model_id;
  std::string llm_provider;
  std::string test_prompt;
  std::string api_key{};  // redacted from the log line
};

// {"success": false, "error", "error_code", "model_id", "llm_provider", "test_prompt"}; with an
// error, one warning "llm.test.failed code=… provider=… model=… error=…" (secrets redacted).
nlohmann::ordered_json llm_test_failure(const std::string& code,
                                        const std::optional<std::string>& language,
                                        const FailureContext& context,
                                        const std::exception_ptr& error = nullptr);

// The key (when not empty) and the value after any "Bearer " become "***".
std::string redact_secrets(std::string text, const std::string& api_key);

}  // namespace ondara::sidecar::textai_probe_errors
