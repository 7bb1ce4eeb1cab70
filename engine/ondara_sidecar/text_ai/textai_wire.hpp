#pragma once
// The external providers' chat wire (libcurl): one chat-completion parameter set in, one answer
// of the OpenAI chat-completion shape out. The model's routing prefix picks the protocol:
// "anthropic/" the Messages API, "openai/", "deepseek/", "openrouter/" or a bare name the
// chat-completions API.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "ondara_sidecar/text_ai/textai_probe_errors.hpp"

namespace ondara::sidecar::textai_wire {

inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// A failed provider call: a type name by HTTP status (AuthenticationError, RateLimitError,
// NotFoundError, …) or by transport failure (APIConnectionError, Timeout), the status and the
// answer's body (the API key redacted from both texts).
class ProviderError : public std::runtime_error, public textai_probe_errors::DescribedError {
 public:
  ProviderError(std::string type_name, std::string message, std::optional<int> status_code,
                std::string body);
  const std::string& type_name() const { return type_name_; }
  std::optional<int> status_code() const { return status_code_; }
  const std::string& body() const { return body_; }
  textai_probe_errors::ErrorFields fields() const override;

 private:
  std::string type_name_;
  std::optional<int> status_code_;
  std::string body_;
};

struct Route {
  std::string provider;  // "openai", "openai_compatible", "anthropic", "deepseek", "openrouter"
  std::string model;     // without its routing prefix
};

// The provider and model a prefixed model name stands for.
Route route_of(const std::string& model_name);

// The type name of a provider answer's HTTP status.
std::string error_type_for_status(int status);

// Sends the request. `params`: `model`, `messages`, `api_key`, `timeout` (seconds), optional
// `api_base` (the provider's default endpoint otherwise), `extra_body` (members join the body)
// and every other member as a body member. Throws ProviderError.
nlohmann::ordered_json chat_completion(const nlohmann::ordered_json& params);

// A successful answer's body read into the chat-completion shape (a Messages API answer mapped).
// Throws ProviderError "APIError" when it is not JSON.
nlohmann::ordered_json read_answer(std::string_view bytes, bool anthropic, int status = 200,
                                   const std::string& api_key = "");

// Bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace ondara::sidecar::textai_wire
