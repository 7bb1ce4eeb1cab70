#pragma once
// The standard exchange every operation of the engine client is built on: one request on the
// client's current session, the failure of a non-HTTP or non-2xx answer (the engine's envelope
// or the operation's fallback), and the answer's JSON decoded strictly into the operation's
// record. Shared by the operation families of the client; not part of its public interface.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/api/errors.hpp"
#include "core/api/json_codec.hpp"
#include "core/engine_client/http_transport.hpp"
#include "core/engine_client/urlsession_sidecar_http_client.hpp"

namespace ondara::core::client {

using QueryItems = QList<std::pair<QString, QString>>;

// What an operation reports when the answer is no success.
struct Failure {
  QString code;            // fallback code of a non-2xx answer without an envelope
  QString message;         // its message
  QString nonHTTPMessage;  // message of an answer that is not HTTP ("invalid_response")
};

// A request without body to `path` under the base URL, with its query items in order.
HTTPRequest makeRequest(const QUrl& baseURL, QByteArray method, const QString& path,
                        std::chrono::milliseconds timeout, const QueryItems& query = {});
// The same with a JSON body ("Content-Type: application/json").
HTTPRequest makeJSONRequest(const QUrl& baseURL, QByteArray method, const QString& path,
                            std::chrono::milliseconds timeout, const nlohmann::json& body);

// An answer that passed the success check, with its X-Request-ID.
struct Answer {
  HTTPResponse response;
  std::optional<QString> requestID;
};

// Sends `request` on `session` and checks the answer (requireSuccess).
QCoro::Task<Answer> exchange(std::shared_ptr<Session> session, HTTPRequest request,
                             Failure failure);

// The standard exchange decoding the answer's body as T (a DecodeError passes through).
template <class T>
QCoro::Task<T> exchangeDecoded(std::shared_ptr<Session> session, HTTPRequest request,
                               Failure failure) {
  Answer answer = co_await exchange(std::move(session), std::move(request), std::move(failure));
  co_return codec::decodeDocument<T>(answer.response.body);
}

// The result of an operation this client does not serve yet: it fails with
// "operation_unavailable" when awaited and sends nothing.
struct Unavailable {
  const char* name;
  template <class T>
  operator QCoro::Task<T>() const {
    return unavailable<T>(name);
  }

 private:
  template <class T>
  static QCoro::Task<T> unavailable(const char* name) {
    co_await std::suspend_never{};
    throw SidecarUserError(QStringLiteral("operation_unavailable"),
                           QStringLiteral("The engine operation %1 is not available in this build.")
                               .arg(QLatin1String(name)),
                           std::nullopt, std::nullopt);
  }
};

// Defines a client operation as Unavailable: ONDARA_UNAVAILABLE(signature...).
#define ONDARA_UNAVAILABLE(...) \
  __VA_ARGS__ { return ::ondara::core::client::Unavailable{__func__}; }

}  // namespace ondara::core::client
