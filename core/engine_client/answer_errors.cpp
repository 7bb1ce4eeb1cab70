/*
 * Turns engine answers that did not succeed into SidecarUserError. requireSuccess takes the checks
 * in order, and for a bad status hands the body to parseStructuredError, which logs one event and
 * returns the error, so the throw happens in requireSuccess.
 */
#include "core/engine_client/answer_errors.hpp"

#include "core/api/json_codec.hpp"
#include "core/diagnostics/diagnostics_log.hpp"

namespace ondara::core {
namespace {

// Counted in bytes and cut before decoding, so a multi-byte character split at the cut shows as a
// replacement character.
constexpr qsizetype kPreviewBytes = 320;

const QString kRestartSuggestion = QStringLiteral("Restart the vezuv evezir and try again.");
const QString kCheckRunningSuggestion = QStringLiteral("Check that the vezuv evezir is running.");

}  // namespace

SidecarUserError parseStructuredError(const QByteArray& body, const QString& fallbackCode,
                                      const QString& fallbackMessage,
                                      const std::optional<QString>& requestID, bool logsBody) {
  // A failed decode selects the fallback branch; exceptions other than DecodeError pass through to
  // the caller.
  try {
    OndaraErrorBody error = codec::decodeDocument<OndaraErrorEnvelope>(body).error;
    // The envelope's own id wins over the caller's: "b7" in the body and "a1" from the header give
    // "b7". With neither, the log shows "-" and the error carries no id.
    std::optional<QString> effectiveID = error.requestID ? error.requestID : requestID;
    RuntimeDiagnosticsLogger::logAppEvent(
        QStringLiteral("sidecar.error.structured"),
        {{QStringLiteral("code"), error.code},
         {QStringLiteral("request_id"), effectiveID.value_or(QStringLiteral("-"))}});
    return SidecarUserError(error.code, error.message, error.suggestion, effectiveID);
  } catch (const codec::DecodeError&) {
    RuntimeDiagnosticsLogger::Metadata metadata{
        {QStringLiteral("fallback_code"), fallbackCode},
        {QStringLiteral("request_id"), requestID.value_or(QStringLiteral("-"))}};
    if (logsBody) {
      QString preview = QString::fromUtf8(body.left(kPreviewBytes));
      // The log writes values unquoted, so a line feed here would spread the event over several
      // lines.
      preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
      metadata.insert(QStringLiteral("payload_preview"), preview);
    }
    RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("sidecar.error.unstructured"), metadata);
    return SidecarUserError(fallbackCode, fallbackMessage, kCheckRunningSuggestion, requestID);
  }
}

std::optional<QString> requireSuccess(const HTTPResponse& response, const QString& fallbackCode,
                                      const QString& fallbackMessage, const QString& nonHTTPMessage,
                                      bool logsBody) {
  if (!response.isHTTP()) {
    throw SidecarUserError(QStringLiteral("invalid_response"), nonHTTPMessage, kRestartSuggestion,
                           std::nullopt);
  }
  // Read before the status check so that a failed answer's error can carry it too.
  std::optional<QString> requestID = response.header("X-Request-ID");
  if (!response.isSuccess()) {
    throw parseStructuredError(response.body, fallbackCode, fallbackMessage, requestID, logsBody);
  }
  return requestID;
}

}  // namespace ondara::core
