#include "core/engine_client/http_transport.hpp"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <algorithm>
#include <coroutine>
#include <cstring>

#include "core/engine_client/local_key.hpp"

namespace ondara::core {
namespace {

constexpr char kAbortedByClient[] = "ondaraAbortedByClient";

// Resumes the awaiting coroutine on the next event-loop turn after the reply finished, so the
// coroutine never runs inside the reply's own signal.
struct ReplyFinished {
  QNetworkReply* reply;

  bool await_ready() const { return reply->isFinished(); }
  void await_suspend(std::coroutine_handle<> handle) const {
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [handle]() { handle.resume(); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  }
  void await_resume() const {}
};

// Errors below 200 are network and proxy failures; from 200 on Qt reports HTTP answers.
bool isTransportError(QNetworkReply::NetworkError error) {
  return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// A request body that Qt can read once and never rewind. Qt's HTTP layer sends a request again on
// a new connection when the first closes before any answer, and rewinds the body to do so; a
// body that refuses makes that resend fail with ContentReSendError instead, so a request the
// engine may have read is never delivered twice. Every request carries one, an empty body too.
class SingleSendBody final : public QIODevice {
 public:
  explicit SingleSendBody(QByteArray bytes) : bytes_(std::move(bytes)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  qint64 size() const override { return bytes_.size(); }
  bool reset() override { return false; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = std::min(maxSize, bytes_.size() - pos());
    if (count <= 0) return 0;
    std::memcpy(data, bytes_.constData() + pos(), static_cast<std::size_t>(count));
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const QByteArray bytes_;
};

// A body file read the same way: it never rewinds either.
class SingleSendFile final : public QFile {
 public:
  using QFile::QFile;
  bool reset() override { return false; }
};

HTTPResponse responseOf(QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply.error();
  const bool hasStatus = status.isValid() && status.toInt() > 0;
  if (isTransportError(error) || (!hasStatus && error != QNetworkReply::NoError)) {
    // Qt names the refused resend "Unknown error".
    const QString description = error == QNetworkReply::ContentReSendError
                                    ? QStringLiteral("The connection closed before any answer.")
                                    : reply.errorString();
    throw URLError(urlErrorCode(error, wasAbortedByClient(reply)), description);
  }
  HTTPResponse response;
  response.statusCode = hasStatus ? status.toInt() : 0;
  response.headers = reply.rawHeaderPairs();
  response.body = reply.readAll();
  return response;
}

}  // namespace

ReplyHandle::~ReplyHandle() {
  if (reply_) reply_->deleteLater();
}

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    if (reply_) reply_->deleteLater();
    reply_ = std::exchange(other.reply_, nullptr);
  }
  return *this;
}

bool wasAbortedByClient(const QNetworkReply& reply) {
  return reply.property(kAbortedByClient).toBool();
}

QUrl appendingPath(const QUrl& base, const QString& relativePath) {
  QUrl url = base;
  QString path = url.path(QUrl::FullyEncoded);
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  url.setPath(path + relativePath, QUrl::TolerantMode);
  return url;
}

std::optional<QString> HTTPResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
  }
  return std::nullopt;
}

Session::Session(SessionConfiguration configuration)
    : configuration_(std::move(configuration)),
      manager_(std::make_unique<QNetworkAccessManager>()) {
  manager_->setProxy(QNetworkProxy::NoProxy);
  manager_->setCache(nullptr);
  manager_->setAutoDeleteReplies(false);
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

Session::~Session() {
  invalidated_ = true;
  manager_.reset();
}

QNetworkRequest makeNetworkRequest(const HTTPRequest& request,
                                   const SessionConfiguration& configuration) {
  QNetworkRequest network(request.url);
  network.setTransferTimeout(static_cast<int>(request.timeout.count()));
  network.setAttribute(QNetworkRequest::CacheLoadControlAttribute, configuration.cacheLoadControl);
  network.setAttribute(QNetworkRequest::CacheSaveControlAttribute, configuration.usesURLCache);
  network.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // A request is sent once and never again, so an idle connection is let go after 2 s, well
  // before the engine closes it at 5 s: no request goes into a connection the engine has closed.
  network.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 2);
  // The token goes first, then the headers in the order they are set.
  setOndaraLocalKeyIfAvailable(network, request.engineBaseURL,
                               QProcessEnvironment::systemEnvironment());
  for (const auto& [name, value] : configuration.additionalHeaders) {
    network.setRawHeader(name, value);
  }
  for (const auto& [name, value] : request.headers) network.setRawHeader(name, value);
  OndaraLoopbackRedirectGuard::shared().apply(network);
  return network;
}

ReplyHandle Session::open(const HTTPRequest& request) {
  if (observer_) observer_(request);
  const QNetworkRequest networkRequest = makeNetworkRequest(request, configuration_);
  std::unique_ptr<QIODevice> body;
  if (request.bodyFile.isEmpty()) {
    body = std::make_unique<SingleSendBody>(request.body);
  } else {
    body = std::make_unique<SingleSendFile>(request.bodyFile);
    if (!body->open(QIODevice::ReadOnly)) throw UploadFileUnreadable();
  }
  QNetworkReply* reply = manager_->sendCustomRequest(networkRequest, request.method, body.get());
  body.release()->setParent(reply);  // the reply reads it while it sends
  track(reply);
  return ReplyHandle(reply);
}

void Session::track(QNetworkReply* reply) {
  inFlight_.insert(reply);
  QObject::connect(reply, &QNetworkReply::finished, reply,
                   [this, reply]() { inFlight_.erase(reply); });
  QObject::connect(reply, &QObject::destroyed, manager_.get(),
                   [this, reply]() { inFlight_.erase(reply); });
  if (invalidated_) abortByClient(reply);
}

void Session::abortByClient(QNetworkReply* reply) {
  if (reply->isFinished()) return;
  reply->setProperty(kAbortedByClient, true);
  reply->abort();
}

void Session::invalidateAndCancel() {
  invalidated_ = true;
  // abort() finishes the reply at once, which removes it from the set.
  const std::set<QNetworkReply*> replies = inFlight_;
  for (QNetworkReply* reply : replies) abortByClient(reply);
}

QCoro::Task<HTTPResponse> Session::send(HTTPRequest request, CancelToken cancel) {
  const std::shared_ptr<Session> keepAlive = shared_from_this();
  ReplyHandle reply = open(request);
  QNetworkReply* raw = reply.get();
  const int abortID = cancel.onCancel([this, raw]() { abortByClient(raw); });
  co_await ReplyFinished{raw};
  cancel.forget(abortID);
  cancel.check();
  co_return responseOf(*raw);
}

int urlErrorCode(QNetworkReply::NetworkError error, bool abortedByClient) {
  switch (error) {
    case QNetworkReply::OperationCanceledError:
      return abortedByClient ? URLError::cancelled : URLError::timedOut;
    case QNetworkReply::TimeoutError:
      return URLError::timedOut;
    case QNetworkReply::ConnectionRefusedError:
      return URLError::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    // The connection closed before any answer and the request may not be sent again.
    case QNetworkReply::ContentReSendError:
      return URLError::networkConnectionLost;
    case QNetworkReply::NetworkSessionFailedError:
      return URLError::notConnectedToInternet;
    case QNetworkReply::HostNotFoundError:
      return URLError::cannotFindHost;
    case QNetworkReply::ProtocolUnknownError:
      return URLError::unsupportedURL;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError:
      return URLError::badServerResponse;
    default:
      return abortedByClient ? URLError::cancelled : URLError::unknown;
  }
}

}  // namespace ondara::core
