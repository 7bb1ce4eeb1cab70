// The client's textai operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(
    QCoro::Task<TextaiPrefsResponse> URLSessionSidecarHTTPClient::fetchTextaiPrefs(QUrl, bool))
ONDARA_UNAVAILABLE(QCoro::Task<TextaiPrefsResponse> URLSessionSidecarHTTPClient::saveTextaiPrefs(
    QUrl, QString, QString, QString, QString, QString, QString, bool, std::optional<bool>))
ONDARA_UNAVAILABLE(
    QCoro::Task<LLMTestResponse> URLSessionSidecarHTTPClient::testLLMConnection(QUrl, QString))

}  // namespace ondara::core
