// The client's speech stream operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::createSpeechStream(
    QUrl, SpeechGenerationRequest, SpeechStreamCallbacks))

}  // namespace ondara::core
