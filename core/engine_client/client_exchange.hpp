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
#include "core/support/concurrent_task.hpp"

namespace ondara::core::client {

using QueryItems = QList<std::pair<QString, QString>>;

// Appends the item `name` = `value` when the value is present and not empty.
inline void addNonEmpty(QueryItems& items, const char* name, const std::optional<QString>& value) {
  if (value && !value->isEmpty()) items.append({QString::fromLatin1(name), *value});
}

// What an operation reports when the answer is no success.
struct Failure {
  QString code;            // fallback code of a non-2xx answer without an envelope
  QString message;         // its message
  QString nonHTTPMessage;  // message of an answer that is not HTTP ("invalid_response")
  // False for routes whose bodies may hold secrets: no excerpt of a failed answer is logged.
  bool logsBody = true;
};

// A failure of fixed Latin-1 texts.
inline Failure latin1Failure(const char* code, const char* message, const char* nonHTTP,
                             bool logsBody = true) {
  return {QString::fromLatin1(code), QString::fromLatin1(message), QString::fromLatin1(nonHTTP),
          logsBody};
}

// A text (an id) for insertion into a request path: a literal "%" is written "%25", so that it
// never reads as an escape; what else a path may not hold is escaped when the URL is built.
inline QString pathText(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('%'), QLatin1String("%25"));
}

// A request without body to `path` under the base URL, with its query items in order.
HTTPRequest makeRequest(const QUrl& baseURL, QByteArray method, const QString& path,
                        std::chrono::milliseconds timeout, const QueryItems& query = {});
// Throws "invalid_url" with `message` when the request's URL could not be built; nothing is sent.
inline void requireValidURL(const HTTPRequest& request, const char* message,
                            const char* suggestion = "Restart the app and try again.") {
  if (request.url.isValid()) return;
  throw SidecarUserError(QStringLiteral("invalid_url"), QString::fromLatin1(message),
                         QString::fromLatin1(suggestion), std::nullopt);
}
// The same with a JSON body ("Content-Type: application/json").
HTTPRequest makeJSONRequest(const QUrl& baseURL, QByteArray method, const QString& path,
                            std::chrono::milliseconds timeout, const nlohmann::json& body);
// The same with a body already encoded as JSON.
HTTPRequest makeEncodedJSONRequest(const QUrl& baseURL, QByteArray method, const QString& path,
                                   std::chrono::milliseconds timeout, QByteArray body);

// The JSON bytes of `record` (its toJson()), encoded on Qt's thread pool from the task's own copy,
// so a large body does not hold the main thread; the encoder's error reaches the caller unchanged.
template <class Record>
QCoro::Task<QByteArray> encodeOffTask(Record record) {
  QCoro::Task<QByteArray> encoding =
      runConcurrently([record = std::move(record)] { return codec::toBytes(record.toJson()); });
  co_return co_await encoding;
}

// An answer that passed the success check, with its X-Request-ID.
struct Answer {
  HTTPResponse response;
  std::optional<QString> requestID;
};

// Sends `request` on `session` and checks the answer (requireSuccess). When `cancel` fires the
// request is aborted and TaskCancelled thrown.
QCoro::Task<Answer> exchange(std::shared_ptr<Session> session, HTTPRequest request, Failure failure,
                             CancelToken cancel = CancelToken::none());

// The standard exchange decoding the answer's body as T (a DecodeError passes through).
template <class T>
QCoro::Task<T> exchangeDecoded(std::shared_ptr<Session> session, HTTPRequest request,
                               Failure failure, CancelToken cancel = CancelToken::none()) {
  Answer answer = co_await exchange(std::move(session), std::move(request), std::move(failure),
                                    std::move(cancel));
  co_return codec::decodeDocument<T>(answer.response.body);
}

}  // namespace ondara::core::client
