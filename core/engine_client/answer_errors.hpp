#pragma once
// The errors of failed engine answers, shared by every operation of the engine client.

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/api/errors.hpp"
#include "core/engine_client/http_transport.hpp"

namespace ondara::core {

// The error of a failed answer: the engine's envelope when the body holds one, else the
// fallback code and message with "Check that the vezuv evezir is running.". Logs
// "sidecar.error.structured" or "sidecar.error.unstructured" (with an excerpt of the body only
// when `logsBody`).
SidecarUserError parseStructuredError(const QByteArray& body, const QString& fallbackCode,
                                      const QString& fallbackMessage,
                                      const std::optional<QString>& requestID,
                                      bool logsBody = true);

// Steps 8 to 10 of the standard exchange: a non-HTTP answer fails with "invalid_response" and
// `nonHTTPMessage`, a status outside 200 to 299 with parseStructuredError. Returns the answer's
// X-Request-ID.
std::optional<QString> requireSuccess(const HTTPResponse& response, const QString& fallbackCode,
                                      const QString& fallbackMessage, const QString& nonHTTPMessage,
                                      bool logsBody = true);

}  // namespace ondara::core
