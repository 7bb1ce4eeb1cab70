// The client's text analysis operations.
#include "core/engine_client/client_exchange.hpp"

namespace ondara::core {

ONDARA_UNAVAILABLE(
    QCoro::Task<SpeechScriptAnalysisResponse> URLSessionSidecarHTTPClient::analyzeSpeechScript(
        QUrl, QString, std::optional<QString>))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptEditSuggestionResponse>
                       URLSessionSidecarHTTPClient::analyzeTranscriptEdits(QUrl, TranscriptResult))
ONDARA_UNAVAILABLE(QCoro::Task<TranscriptEditSuggestionResponse>
                       URLSessionSidecarHTTPClient::analyzeTranscriptSilence(
                           QUrl, AudioSilenceAnalysisRequestBody))
ONDARA_UNAVAILABLE(QCoro::Task<AudioSpeechActivityAnalysisResponse>
                       URLSessionSidecarHTTPClient::analyzeTranscriptSpeechActivity(
                           QUrl, AudioSpeechActivityAnalysisRequestBody))
ONDARA_UNAVAILABLE(
    QCoro::Task<VoiceNameSuggestionResponse> URLSessionSidecarHTTPClient::suggestVoiceName(
        QUrl, VoiceNameSuggestionRequest))

}  // namespace ondara::core
