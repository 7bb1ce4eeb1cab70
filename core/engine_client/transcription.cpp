// The client's transcription operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(QCoro::Task<TranscriptResult> URLSessionSidecarHTTPClient::transcribeAudio(
    QUrl, TranscriptionRequest))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptExport> URLSessionSidecarHTTPClient::exportTranscript(
    QUrl, TranscriptionRequest))
ONDARA_UNAVAILABLE(QCoro::Task<JobResponse> URLSessionSidecarHTTPClient::submitTranscriptionJob(
    QUrl, TranscriptionRequest))

}  // namespace ondara::core
