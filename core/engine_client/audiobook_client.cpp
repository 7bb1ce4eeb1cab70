/*
 * Builds audiobook requests and sends them over a shared session. The JSON route (send) and the
 * file upload (previewImport) each resolve their URL first, then pass through exchange, which adds
 * the common settings and turns an answer outside 2xx into BookAPIError. What comes back from
 * exchange is the raw body, decoded by the caller.
 */
#include "core/engine_client/audiobook_client.hpp"

#include <chrono>

#include "core/engine_client/url_error.hpp"

namespace ondara::core {
namespace {

constexpr std::chrono::milliseconds kAudiobookTimeout{120'000};

}  // namespace

// Callers get a copy of the pointer; the one kept on the heap stops the count from reaching zero.
std::shared_ptr<Session> sharedSession() {
  // Never destroyed: replies may still finish while the application shuts down. The plain
  // configuration: no cache and no header of its own (no caller header either).
  static auto* session =
      new std::shared_ptr<Session>(std::make_shared<Session>(SessionConfiguration()));
  return *session;
}

// Strict parsing rejects a malformed path instead of repairing it. An absolute path replaces the
// base's own: base path "/x" with "/v1/audiobooks" gives "/v1/audiobooks". The isRelative test
// catches a base without a scheme, whose result could not be sent.
QUrl AudiobookClient::resolve(const QString& path) const {
  const QUrl relative(path, QUrl::StrictMode);
  QUrl url = relative.isValid() ? baseURL_.resolved(relative) : QUrl();
  if (!relative.isValid() || !url.isValid() || url.isRelative()) {
    throw URLError(URLError::badURL, QStringLiteral("The URL is not valid."));
  }
  return url;
}

// Keeps the header value ASCII: a space becomes "%20", "é" its UTF-8 bytes "%C3%A9", and "%"
// itself "%25".
QByteArray AudiobookClient::encodedFilename(const QString& filename) {
  return QUrl::toPercentEncoding(filename, "!$&'()*+,/:=@");
}

// Takes error.message only when each level has the expected JSON type. A body that is not JSON,
// such as an HTML page with status 502, ends in the empty catch and gives "HTTP 502".
QString AudiobookClient::errorMessage(int status, const QByteArray& body) {
  try {
    const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end());
    if (document.is_object()) {
      const auto error = document.find("error");
      if (error != document.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) {
          return QString::fromStdString(message->get<std::string>());
        }
      }
    }
  } catch (const nlohmann::json::exception&) {
  }
  return QStringLiteral("HTTP %1").arg(status);
}

// The request is taken by value because the coroutine's frame must own it across the suspension.
QCoro::Task<QByteArray> AudiobookClient::exchange(HTTPRequest request,
                                                  std::optional<QString> key) const {
  request.timeout = kAudiobookTimeout;
  request.engineBaseURL = baseURL_;
  request.headers.append(std::pair<QByteArray, QByteArray>("User-Agent", kAudiobookUserAgent));
  if (key) {
    request.headers.append(std::pair<QByteArray, QByteArray>("Idempotency-Key", key->toUtf8()));
  }
  // Keeps the session alive while the coroutine is suspended; nothing after the await reads a
  // member of the client.
  const std::shared_ptr<Session> session = session_;
  const HTTPResponse response = co_await session->send(std::move(request), cancel_);
  if (!response.isSuccess())
    throw BookAPIError(response.statusCode, errorMessage(response.statusCode, response.body));
  co_return response.body;
}

QCoro::Task<QByteArray> AudiobookClient::send(QString path, QByteArray method,
                                              std::optional<nlohmann::json> body,
                                              std::optional<QString> key) const {
  HTTPRequest request;
  request.url = resolve(path);
  request.method = std::move(method);
  // Without a body neither the bytes nor a Content-Type are set.
  if (body) {
    request.body = codec::toBytes(*body);
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
  }
  co_return co_await exchange(std::move(request), std::move(key));
}

QCoro::Task<BookImportPreview> AudiobookClient::previewImport(QByteArray data,
                                                              QString filename) const {
  HTTPRequest request;
  const AudiobookOperation& operation = audiobook_api::previewImport;
  request.url = resolve(audiobookPath(operation, AudiobookPathArguments()));
  request.method = audiobookMethod(operation);
  request.body = std::move(data);
  request.headers.append(
      std::pair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
  request.headers.append(
      std::pair<QByteArray, QByteArray>("X-Ondara-Filename", encodedFilename(filename)));
  // No key is passed, so an upload carries no Idempotency-Key.
  const QByteArray answer = co_await exchange(std::move(request));
  co_return codec::decodeDocument<BookImportPreview>(answer);
}

}  // namespace ondara::core
