// The client's speech operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<SpeechResult> URLSessionSidecarHTTPClient::createSpeech(
    QUrl, SpeechGenerationRequest))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitSpeechJob(
    QUrl, SpeechGenerationRequest))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitSpeechSegmentJob(
    QUrl, SpeechSegmentsRequest))

}  // namespace ondara::core
