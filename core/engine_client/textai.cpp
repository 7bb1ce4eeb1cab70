// The client's textai operations.
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

// The text-AI bodies may hold provider keys: no excerpt of them is logged.
client::Failure unloggedFailure(const char* code, const char* message, const char* nonHTTP) {
  // The final `false` is what turns the excerpt off. A new operation here should build its failure
  // through this helper, since calling `latin1Failure` with three arguments takes the default
  // instead.
  return client::latin1Failure(code, message, nonHTTP, false);
}

}  // namespace

QCoro::Task<TextAIPrefsResponse> URLSessionSidecarHTTPClient::fetchTextaiPrefs(QUrl baseURL,
                                                                               bool revealSecrets) {
  client::QueryItems items;
  // The item is added only when secrets are wanted; otherwise the query stays empty instead of
  // saying "false".
  if (revealSecrets) items.append({QStringLiteral("reveal_secrets"), QStringLiteral("true")});
  HTTPRequest request =
      client::makeRequest(baseURL, "GET", QStringLiteral("dev/llm/config"), 10s, items);
  // Has to come before the exchange, which takes the request by move. An unusable address is
  // thereby reported with its own text and advice, not as a failed fetch.
  client::requireValidURL(request, "Could not build the LLM config URL.",
                          "Restart the vezuv evezir and try again.");
  auto answer = client::exchangeDecoded<TextAIPrefsResponse>(
      session_, std::move(request),
      unloggedFailure("textai_prefs_fetch_failed", "Failed to fetch LLM config.",
                      "LLM config returned a non-HTTP response."));
  co_return co_await answer;
}

// `baseURL` is the engine's address, whereas `baseURLString` is a setting stored under "base_url".
// Six `QString` arguments follow one another, so a swapped pair would compile and save wrong
// values. Consent without a value is left out of the body, which keeps "not stated" distinct from
// `false`.
QCoro::Task<TextAIPrefsResponse> URLSessionSidecarHTTPClient::saveTextaiPrefs(
    QUrl baseURL, QString apiKey, QString baseURLString, QString modelID, QString llmProvider,
    QString externalProvider, QString onboardTextaiVariant, bool clearAPIKey,
    std::optional<bool> externalSharingConsent) {
  // The API key goes only into this body; it is neither logged nor kept.
  nlohmann::json body = codec::ObjectWriter()
                            .set("api_key", apiKey)
                            .set("clear_api_key", clearAPIKey)
                            .set("base_url", baseURLString)
                            .set("model_id", modelID)
                            .set("llm_provider", llmProvider)
                            .set("external_provider", externalProvider)
                            .set("onboard_textai_variant", onboardTextaiVariant)
                            .setOptional("external_sharing_consent", externalSharingConsent)
                            .take();
  // PUT goes to the path that `fetchTextaiPrefs` reads, and the answer decodes to the same type.
  HTTPRequest request =
      client::makeJSONRequest(baseURL, "PUT", QStringLiteral("dev/llm/config"), 10s, body);
  auto answer = client::exchangeDecoded<TextAIPrefsResponse>(
      session_, std::move(request),
      unloggedFailure("textai_prefs_save_failed", "Failed to save LLM config.",
                      "LLM config save returned a non-HTTP response."));
  co_return co_await answer;
}

// Only the language is sent, no key, model or provider, so edits the caller has not yet saved play
// no part in the test.
QCoro::Task<LLMTestResponse> URLSessionSidecarHTTPClient::testLLMConnection(QUrl baseURL,
                                                                            QString language) {
  nlohmann::json body = codec::ObjectWriter().set("language", language).take();
  // The limit is 180 s against 10 s for the configuration calls above, leaving time for a model to
  // answer.
  HTTPRequest request =
      client::makeJSONRequest(baseURL, "POST", QStringLiteral("dev/llm/test"), 180s, body);
  auto answer = client::exchangeDecoded<LLMTestResponse>(
      session_, std::move(request),
      unloggedFailure("llm_test_failed", "LLM connection test failed.",
                      "LLM test returned a non-HTTP response."));
  co_return co_await answer;
}

}  // namespace ondara::core
