#pragma once
// The one HTTP transport of the engine client: a Session owns a QNetworkAccessManager (no proxy,
// no cache) and every reply in flight on it. A request makes one attempt with its own transfer
// time-out (a connection that closes before any answer is not tried again: it fails as lost),
// carries the headers of its session's configuration (the engine client's sessions name the
// caller), the engine token when it goes to the engine's own origin, and follows no redirect when
// it starts at a loopback URL. Main thread only.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/engine_client/url_error.hpp"
#include "core/support/cancel.hpp"

class QNetworkAccessManager;

namespace ondara::core {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// A request's body file could not be opened when it was sent.
class UploadFileUnreadable : public std::runtime_error {
 public:
  UploadFileUnreadable() : std::runtime_error("the upload file cannot be read") {}
};

// The settings every session is made with.
struct SessionConfiguration {
  // Never served from a cache.
  QNetworkRequest::CacheLoadControl cacheLoadControl = QNetworkRequest::AlwaysNetwork;
  bool usesURLCache = false;
  bool waitsForConnectivity = false;
  HeaderList additionalHeaders;
};

struct HTTPRequest {
  QUrl url;
  QByteArray method = "GET";
  std::chrono::milliseconds timeout{60'000};
  HeaderList headers;
  QByteArray body;
  // When set, the body is streamed from this file instead of `body` (large media uploads).
  QString bodyFile;
  // The engine base URL the request belongs to: the token is added only when `url` has its
  // scheme, host and port.
  QUrl engineBaseURL;
};

struct HTTPResponse {
  // 0 when the answer was not an HTTP answer.
  int statusCode = 0;
  QList<QNetworkReply::RawHeaderPair> headers;
  QByteArray body;

  bool isHTTP() const { return statusCode > 0; }
  bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
  // The first header of that name, compared without regard to case.
  std::optional<QString> header(const QByteArray& name) const;
};

// Owns one reply: deletes it later when still alive (its manager may have deleted it first).
class ReplyHandle {
 public:
  explicit ReplyHandle(QNetworkReply* reply = nullptr) : reply_(reply) {}
  ~ReplyHandle();
  ReplyHandle(ReplyHandle&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)) {}
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;

  QNetworkReply* get() const { return reply_.data(); }
  QNetworkReply* operator->() const { return reply_.data(); }

 private:
  QPointer<QNetworkReply> reply_;
};

// True when the client itself aborted the reply (reset session or task cancellation).
bool wasAbortedByClient(const QNetworkReply& reply);

// `base` with `relativePath` appended to its path as path components ("v1/jobs/x"); a base path
// is kept.
QUrl appendingPath(const QUrl& base, const QString& relativePath);

class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(SessionConfiguration configuration);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const SessionConfiguration& configuration() const { return configuration_; }

  // Sends one request and waits for the whole answer. Transport failures throw URLError:
  // cancelled (-999) when the session was invalidated or `cancel` fired, timed out (-1001),
  // cannot connect (-1004), connection lost (-1005) and the rest.
  QCoro::Task<HTTPResponse> send(HTTPRequest request, CancelToken cancel = CancelToken::none());

  // Starts a request whose reply the caller reads itself (streamed answers). The reply is tracked
  // until it finishes, so invalidateAndCancel() aborts it too. Keep the session alive while the
  // reply is read.
  ReplyHandle open(const HTTPRequest& request);
  // Aborts a reply of this session as the client's own cancellation (it fails with -999).
  void abortByClient(QNetworkReply* reply);

  // Called with every request as it is sent (diagnostics and tests).
  void setRequestObserver(std::function<void(const HTTPRequest&)> observer) {
    observer_ = std::move(observer);
  }

  // Aborts every reply in flight (they fail as cancelled) and refuses new requests.
  void invalidateAndCancel();
  bool isInvalidated() const { return invalidated_; }

 private:
  void track(QNetworkReply* reply);

  SessionConfiguration configuration_;
  // Declared before the manager so it outlives the replies the manager aborts on destruction.
  std::set<QNetworkReply*> inFlight_;
  std::unique_ptr<QNetworkAccessManager> manager_;
  bool invalidated_ = false;
  std::function<void(const HTTPRequest&)> observer_;
};

// The QNetworkRequest for `request`: URL, transfer time-out, cache control, headers, the token
// and the redirect rule.
QNetworkRequest makeNetworkRequest(const HTTPRequest& request,
                                   const SessionConfiguration& configuration);

// The URL error of a finished reply that failed below HTTP. `abortedByClient` tells a reply the
// client aborted itself (cancelled) from one Qt aborted at its transfer time-out (timed out).
int urlErrorCode(QNetworkReply::NetworkError error, bool abortedByClient);

}  // namespace ondara::core
