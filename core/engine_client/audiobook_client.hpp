#pragma once
// The client of the engine's audiobook API: one JSON request operation through which every
// audiobook route and the job-cancel route are called, and the upload of a book file for an import
// preview (the operations are declared in audiobook_operations.hpp). Each request makes one attempt
// (120 s transfer time-out) on the given session; a 2xx answer is decoded strictly, any other
// answer throws BookAPIError with the engine's message or "HTTP <status>". A path that makes no
// valid URL throws URLError::badURL and sends nothing.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>

#include "core/api/audiobook_records.hpp"
#include "core/api/json_codec.hpp"
#include "core/engine_client/audiobook_operations.hpp"
#include "core/engine_client/http_transport.hpp"
#include "core/support/cancel.hpp"

namespace ondara::core {

// The User-Agent of every audiobook request: a fixed wire value, the same on every platform (the
// engine's request audit names these requests by it).
inline constexpr const char* kAudiobookUserAgent = "Ondara-macOS";

class AudiobookClient {
 public:
  // Cancelling `cancel` aborts every request of this client (and of its copies) still in flight.
  AudiobookClient(QUrl baseURL, std::shared_ptr<Session> session,
                  CancelToken cancel = CancelToken::none())
      : baseURL_(std::move(baseURL)), session_(std::move(session)), cancel_(std::move(cancel)) {}

  const QUrl& baseURL() const { return baseURL_; }
  const std::shared_ptr<Session>& session() const { return session_; }

  // Sends `method` `path` (an absolute path with an optional query) with `body` as JSON and `key`
  // as the Idempotency-Key, and decodes the answer as T. For T = std::optional<U> a JSON null
  // answer gives none.
  template <class T>
  QCoro::Task<T> request(QString path, QByteArray method,
                         std::optional<nlohmann::json> body = std::nullopt,
                         std::optional<QString> key = std::nullopt) const {
    const QByteArray answer =
        co_await send(std::move(path), std::move(method), std::move(body), std::move(key));
    co_return decodeAnswer<T>(answer);
  }

  // The same for an operation of the table, its path formed from `arguments` (a missing
  // argument fails the task with std::invalid_argument).
  template <class T>
  QCoro::Task<T> request(const AudiobookOperation& operation, AudiobookPathArguments arguments,
                         std::optional<nlohmann::json> body = std::nullopt,
                         std::optional<QString> key = std::nullopt) const {
    QString path = audiobookPath(operation, arguments);
    co_return co_await request<T>(std::move(path), audiobookMethod(operation), std::move(body),
                                  std::move(key));
  }

  // POSTs the file's bytes to the import preview with its name in X-Ondara-Filename.
  QCoro::Task<BookImportPreview> previewImport(QByteArray data, QString filename) const;

  // The percent-encoded form of a file name for X-Ondara-Filename.
  static QByteArray encodedFilename(const QString& filename);
  // The user-facing message of an answer outside 2xx.
  static QString errorMessage(int status, const QByteArray& body);

 private:
  template <class T>
  struct Optional : std::false_type {};
  template <class U>
  struct Optional<std::optional<U>> : std::true_type {
    using Inner = U;
  };

  template <class T>
  static T decodeAnswer(const QByteArray& answer) {
    if constexpr (Optional<T>::value) {
      const nlohmann::json document = codec::parseDocument(answer);
      if (document.is_null()) return std::nullopt;
      return codec::Value(document, "$").template as<typename Optional<T>::Inner>();
    } else {
      return codec::decodeDocument<T>(answer);
    }
  }

  // Sends one request; the 2xx body, else throws.
  QCoro::Task<QByteArray> send(QString path, QByteArray method, std::optional<nlohmann::json> body,
                               std::optional<QString> key) const;
  QCoro::Task<QByteArray> exchange(HTTPRequest request,
                                   std::optional<QString> key = std::nullopt) const;
  QUrl resolve(const QString& path) const;

  QUrl baseURL_;
  std::shared_ptr<Session> session_;
  CancelToken cancel_;
};

// The process's one plain session for requests that must outlive session resets (the audiobook
// workspace): never served from a cache, no header of its own, never reset. Main thread only.
std::shared_ptr<Session> sharedSession();

}  // namespace ondara::core
