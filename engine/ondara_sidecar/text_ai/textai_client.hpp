#pragma once
// The one door to a text model: `chat` reads the text-AI settings at every call and takes the
// local road (the on-device model through one cached adapter) or the external road (the
// configured provider, after the key and sharing-consent checks, with its reasoning options).
// Answers leave cleaned of thinking traces. Also the connection test.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ondara_sidecar/adapters/onboard_textai.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"
#include "ondara_sidecar/text_ai/textai_probe_errors.hpp"

namespace ondara::sidecar::textai_client {

using Json = nlohmann::ordered_json;

inline constexpr std::int64_t kTestTimeout = 15;

// The chat client's own failure; not an OndaraError.
class TextaiClientError : public std::runtime_error, public textai_probe_errors::DescribedError {
 public:
  explicit TextaiClientError(std::string message, std::optional<int> status_code = std::nullopt,
                             std::exception_ptr cause = nullptr);
  const std::string& message() const { return message_; }
  std::optional<int> status_code() const { return status_code_; }
  const std::exception_ptr& cause() const { return cause_; }
  textai_probe_errors::ErrorFields fields() const override;

 private:
  std::string message_;
  std::optional<int> status_code_;
  std::exception_ptr cause_;
};

// ---- thinking traces ----

std::string strip_thinking_trace(std::string_view text);
bool looks_like_thinking_trace(std::string_view text);

// ---- external request parameters ----

void add_litellm_thinking_options(const textai_prefs::EffectiveTextaiPrefs& config, Json& params,
                                  bool disabled);
void add_anthropic_thinking_options(Json& body, const std::string& model_id,
                                    std::int64_t output_budget);
std::optional<std::int64_t> anthropic_reasoning_budget(std::int64_t output_budget);
bool anthropic_prefers_adaptive_thinking(const std::string& model_id);
bool anthropic_rejects_disabled_thinking(const std::string& model_id);
bool openai_supports_reasoning_effort(const std::string& model_id);

struct MessageContent {
  std::string content;
  std::int64_t thinking_chars = 0;
  std::string finish_reason;
};

namespace detail {

// ---- option coercions (a missing option is passed as null) ----

// An integer, flag, finite real (truncated) or whole-number text, at least 1; else `fallback`.
std::int64_t _coerce_output_budget(const Json& value, std::int64_t fallback);
std::int64_t _coerce_timeout(const Json& value, std::int64_t fallback);
// A finite number from an integer, flag, real or decimal text; else `fallback`.
double _coerce_local_float(const Json& value, double fallback);
// Code points of every message's content.
std::int64_t _message_chars(const Json& messages);

// ---- external request parameters ----

std::string _litellm_model_name(const textai_prefs::EffectiveTextaiPrefs& config);
bool _external_provider_is(const textai_prefs::EffectiveTextaiPrefs& config,
                           std::string_view provider);
Json _build_litellm_params(const textai_prefs::EffectiveTextaiPrefs& config, const Json& messages,
                           const Json& kwargs, bool disable_thinking, std::int64_t timeout);

// The provider's answer: a record goes to _extract_openai_message_content; anything else throws
// TextaiClientError "Unexpected LiteLLM response format: …" (at most 300 characters).
MessageContent _extract_litellm_message_content(const Json& result);
// Throws TextaiClientError "Unexpected LLM response format: …" (at most 300 characters).
MessageContent _extract_openai_message_content(const Json& result);

}  // namespace detail

// ---- connection test ----

// The Chinese prompt for languages starting with "zh", else the English one.
std::string test_prompt(const std::optional<std::string>& language);

// ---- the client ----

// One provider call: the chat-completion parameter set in, the OpenAI-shaped answer out.
using ProviderCall = std::function<Json(const Json& params)>;
using AdapterFactory =
    std::function<std::shared_ptr<adapters::OnboardTextaiAdapter>(const std::string& model_ref)>;

struct ClientParts {
  std::shared_ptr<textai_prefs::TextaiPrefs> prefs;
  ProviderCall provider_call{};   // empty: the libcurl wire
  AdapterFactory make_adapter{};  // empty: the runtime adapter
};

class TextaiClient {
 public:
  explicit TextaiClient(ClientParts parts);

  // The answer of the configured road, cleaned of thinking traces. `options`: an object.
  std::string chat(const Json& messages, const Json& options = Json::object()) const;
  bool _use_onboard_textai() const;
  std::string _local_chat(const Json& messages, const Json& options) const;
  std::string _external_chat(const Json& messages, Json options) const;
  // Never empty; throws TextaiClientError, or OndaraError for a missing consent.
  std::string _litellm_chat(const textai_prefs::EffectiveTextaiPrefs& config, const Json& messages,
                            const Json& kwargs, bool disable_thinking, std::int64_t timeout) const;

  // The cached adapter for this model reference (replaced when the reference changes).
  std::shared_ptr<adapters::OnboardTextaiAdapter> _get_onboard_textai_adapter(
      const std::string& model_ref) const;

  // {"success", ["error", "error_code"], "model_id", "llm_provider", "test_prompt",
  //  ["response_preview"]}
  Json test_connection(const std::optional<std::string>& language) const;

  const std::shared_ptr<textai_prefs::TextaiPrefs>& prefs() const { return parts_.prefs; }

 private:
  Json test_onboard_textai(const textai_prefs::EffectiveTextaiPrefs& config,
                           const std::string& prompt,
                           const std::optional<std::string>& language) const;
  Json test_external_llm(const textai_prefs::EffectiveTextaiPrefs& config,
                         const std::string& prompt,
                         const std::optional<std::string>& language) const;

  ClientParts parts_;
  mutable std::mutex adapter_mutex_;
  mutable std::shared_ptr<adapters::OnboardTextaiAdapter> adapter_;
  mutable std::string adapter_ref_;
};

}  // namespace ondara::sidecar::textai_client
