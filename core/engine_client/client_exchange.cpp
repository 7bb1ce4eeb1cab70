/*
 * Builds the requests of the engine client and runs them on a session up to a checked success.
 * Both JSON variants start from makeRequest and add only the header and the bytes, so URL, method,
 * time-out and base URL are set in one place. exchange then hands request and token to the session
 * and checks the response. A failed check leaves as an exception, so whoever receives an Answer
 * need not test the status again.
 */
#include "core/engine_client/client_exchange.hpp"

#include <QUrl>

#include "core/engine_client/answer_errors.hpp"

namespace ondara::core::client {

HTTPRequest makeRequest(const QUrl& baseURL, QByteArray method, const QString& path,
                        std::chrono::milliseconds timeout, const QueryItems& query) {
  HTTPRequest request;
  request.url = appendingPath(baseURL, path);
  if (!query.isEmpty()) {
    // Each name and value is text, escaped here: QUrlQuery would take a "%" in it as an escape
    // already made, and leave "+", which servers read as a space. What a query may hold as it is
    // stays ("/", ":", ...); "%", "&", "=", "+" and "#" are escaped.
    const QByteArray kept = "!$'()*,;:@/?";
    QByteArray encoded;
    for (const auto& [name, value] : query) {
      if (!encoded.isEmpty()) encoded += '&';
      // The items q = "50% a+b" and limit = "5" become q=50%25%20a%2Bb&limit=5.
      encoded += QUrl::toPercentEncoding(name, kept) + '=' + QUrl::toPercentEncoding(value, kept);
    }
    // The text is already escaped and pure ASCII, so Latin-1 loses nothing and StrictMode keeps Qt
    // from correcting it again.
    request.url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
  }
  request.method = std::move(method);
  request.timeout = timeout;
  request.engineBaseURL = baseURL;
  return request;
}

HTTPRequest makeJSONRequest(const QUrl& baseURL, QByteArray method, const QString& path,
                            std::chrono::milliseconds timeout, const nlohmann::json& body) {
  HTTPRequest request = makeRequest(baseURL, std::move(method), path, timeout);
  request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
  request.body = codec::toBytes(body);
  return request;
}

HTTPRequest makeEncodedJSONRequest(const QUrl& baseURL, QByteArray method, const QString& path,
                                   std::chrono::milliseconds timeout, QByteArray body) {
  HTTPRequest request = makeRequest(baseURL, std::move(method), path, timeout);
  request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
  request.body = std::move(body);
  return request;
}

QCoro::Task<Answer> exchange(std::shared_ptr<Session> session, HTTPRequest request, Failure failure,
                             CancelToken cancel) {
  HTTPResponse response = co_await session->send(std::move(request), std::move(cancel));
  // Must come before the response is moved into the Answer.
  std::optional<QString> requestID = requireSuccess(response, failure.code, failure.message,
                                                    failure.nonHTTPMessage, failure.logsBody);
  co_return Answer{std::move(response), std::move(requestID)};
}

}  // namespace ondara::core::client
