// The client's text analysis operations.
#include "core/engine_client/client_exchange.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core {
namespace {

using namespace std::chrono_literals;

}  // namespace

// A coroutine that takes its arguments by value, so they live in its frame until the answer
// arrives. Of the operations in this file, this one alone accepts a cancel token.
QCoro::Task<SpeechScriptAnalysisResponse> URLSessionSidecarHTTPClient::analyzeSpeechScript(
    QUrl baseURL, QString text, std::optional<QString> language, CancelToken cancel) {
  nlohmann::json body = codec::ObjectWriter().set("text", text).take();
  // The trimmed text is used for the test only: a language of blanks is left out like a missing
  // one, while " en " is sent with its spaces.
  if (language && !language->trimmed().isEmpty()) body["language"] = language->toStdString();
  // 660 s is eleven minutes, the longest time-out among these analysis calls.
  HTTPRequest request = client::makeJSONRequest(
      baseURL, "POST", QStringLiteral("v1/text/analyze/speech-script"), 660s, body);
  // The three texts are, in order, the error code, the message for the user and the message for an
  // answer that is not HTTP. The token is moved into the exchange, so it cannot be used here
  // afterwards.
  auto answer = client::exchangeDecoded<SpeechScriptAnalysisResponse>(
      session_, std::move(request),
      client::latin1Failure("speech_script_analysis_failed",
                            "Text AI could not analyze this script.",
                            "Speech script analysis returned a non-HTTP response."),
      std::move(cancel));
  // Awaiting the task rethrows whatever the exchange threw; nothing is caught here, so callers see
  // those errors unchanged.
  co_return co_await answer;
}

// Takes a finished transcript instead of a ready request and derives the request itself, so
// callers need not know the wire form.
QCoro::Task<TranscriptEditSuggestionResponse> URLSessionSidecarHTTPClient::analyzeTranscriptEdits(
    QUrl baseURL, TranscriptResult transcript) {
  nlohmann::json body = makeTranscriptEditAnalysisRequest(transcript).toJson();
  HTTPRequest request = client::makeJSONRequest(
      baseURL, "POST", QStringLiteral("v1/text/analyze/transcript-edits"), 240s, body);
  auto answer = client::exchangeDecoded<TranscriptEditSuggestionResponse>(
      session_, std::move(request),
      client::latin1Failure("transcript_edit_analysis_failed",
                            "Text AI could not analyze transcript edits.",
                            "Transcript edit analysis returned a non-HTTP response."));
  co_return co_await answer;
}

// Decodes the same response type as `analyzeTranscriptEdits`, so suggestions from text and from
// silence reach the caller in one form.
QCoro::Task<TranscriptEditSuggestionResponse> URLSessionSidecarHTTPClient::analyzeTranscriptSilence(
    QUrl baseURL, AudioSilenceAnalysisRequestBody request) {
  HTTPRequest http = client::makeJSONRequest(
      baseURL, "POST", QStringLiteral("v1/audio/analyze/silence"), 120s, request.toJson());
  auto answer = client::exchangeDecoded<TranscriptEditSuggestionResponse>(
      session_, std::move(http),
      client::latin1Failure("transcript_silence_analysis_failed",
                            "Ondara could not analyze silence candidates.",
                            "Silence analysis returned a non-HTTP response."));
  co_return co_await answer;
}

// Has the same 120 s limit as the silence analysis but a response type of its own, so its result
// cannot stand in for edit suggestions.
QCoro::Task<AudioSpeechActivityAnalysisResponse>
URLSessionSidecarHTTPClient::analyzeTranscriptSpeechActivity(
    QUrl baseURL, AudioSpeechActivityAnalysisRequestBody request) {
  HTTPRequest http = client::makeJSONRequest(
      baseURL, "POST", QStringLiteral("v1/audio/analyze/speech-activity"), 120s, request.toJson());
  auto answer = client::exchangeDecoded<AudioSpeechActivityAnalysisResponse>(
      session_, std::move(http),
      client::latin1Failure("transcript_speech_activity_analysis_failed",
                            "Ondara could not analyze speech activity.",
                            "Speech activity analysis returned a non-HTTP response."));
  co_return co_await answer;
}

// With 90 s this has the shortest time-out in the file; a caller should still be ready to wait
// that long for a name.
QCoro::Task<VoiceNameSuggestionResponse> URLSessionSidecarHTTPClient::suggestVoiceName(
    QUrl baseURL, VoiceNameSuggestionRequest request) {
  HTTPRequest http = client::makeJSONRequest(
      baseURL, "POST", QStringLiteral("v1/text/suggest/voice-name"), 90s, request.toJson());
  auto answer = client::exchangeDecoded<VoiceNameSuggestionResponse>(
      session_, std::move(http),
      client::latin1Failure("voice_name_suggestion_failed",
                            "Text AI could not suggest a voice name.",
                            "Voice name suggestion returned a non-HTTP response."));
  co_return co_await answer;
}

}  // namespace ondara::core
