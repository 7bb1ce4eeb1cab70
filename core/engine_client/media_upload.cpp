/*
 * Turns raw HTTP answers into artifact descriptions, loads media bytes from a URL and stores audio
 * in the user's cache folder. The header reader passes size and duration through strict parsers,
 * and text that does not parse costs only that field. Remote reads suspend on a session created
 * for the call, while the file helpers run synchronously. Writing a file obtains its folder first,
 * so callers need not create it.
 */
#include "core/engine_client/media_upload.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <charconv>
#include <memory>

#include "core/platform/app_folders.hpp"

namespace ondara::core::client {
namespace {

std::optional<QString> headerText(const HTTPResponse& response, const char* name) {
  return response.header(QByteArray(name));
}

bool isBlank(QChar c) { return c.isSpace(); }

}  // namespace

// Digits are checked by hand because toLongLong alone would also accept surrounding white space.
// "+42" gives 42, "-7" gives -7, and "+-5" fails at the second sign.
std::optional<qint64> parseArtifactSize(const QString& text) {
  QString digits = text;
  if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
    digits = digits.mid(1);
  }
  if (digits.isEmpty()) return std::nullopt;
  for (QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  // A minus sign stays in the parsed text so that the smallest qint64 still fits. A value beyond
  // the range, such as "9223372036854775808", clears ok and gives none.
  qint64 value = text.startsWith(QLatin1Char('+')) ? digits.toLongLong(&ok) : text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<double> parseArtifactDuration(const QString& text) {
  if (text.isEmpty() || isBlank(text.front()) || isBlank(text.back())) return std::nullopt;
  for (QChar c : text) {
    if (c.unicode() > 0x7f) return std::nullopt;
  }
  // The C locale's form whatever LC_NUMERIC says (from_chars reads no locale); it takes no '+'.
  const QByteArray bytes = text.toLatin1();
  const char* begin = bytes.constData();
  const char* end = begin + bytes.size();
  // Skips one plus sign, which from_chars would refuse: "+1.5" gives 1.5. In "+-1" the plus is
  // kept, so the parse fails instead of reading -1.
  if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  double value = 0;
  const auto [last, error] = std::from_chars(begin, end, value, std::chars_format::general);
  // The number must use up the whole text: "12.5s" stops at the "s" and gives none, as does a
  // value out of range such as "1e999".
  if (error != std::errc() || last != end) return std::nullopt;
  return value;
}

ArtifactSnapshot artifactSnapshotFromHeaders(const HTTPResponse& response) {
  ArtifactSnapshot snapshot;
  snapshot.id = headerText(response, "X-Ondara-Artifact-ID");
  snapshot.path = headerText(response, "X-Ondara-Artifact-Path");
  snapshot.mediaType = headerText(response, "X-Ondara-Artifact-Media-Type");
  if (auto size = headerText(response, "X-Ondara-Artifact-Size")) {
    snapshot.sizeBytes = parseArtifactSize(*size);
  }
  if (auto duration = headerText(response, "X-Ondara-Artifact-Duration")) {
    snapshot.durationSeconds = parseArtifactDuration(*duration);
  }
  snapshot.createdAt = headerText(response, "X-Ondara-Artifact-Created-At");
  return snapshot;
}

QCoro::Task<QByteArray> fetchRemoteMedia(QUrl url, QUrl engineBaseURL,
                                         std::chrono::milliseconds timeout, CancelToken cancel) {
  // No caller header. The token goes only to the engine's own origin (a media URL the engine
  // serves), never to another server.
  auto session = std::make_shared<Session>(SessionConfiguration{});
  HTTPRequest request;
  request.url = std::move(url);
  request.engineBaseURL = std::move(engineBaseURL);
  request.timeout = timeout;
  // The local shared pointer lives in the coroutine's frame and so keeps the session alive until
  // the answer arrives.
  HTTPResponse response = co_await session->send(std::move(request), std::move(cancel));
  co_return response.body;
}

// A URL that is not a file URL has an empty local path and yields false. Readability is tested by
// really opening the file, so the result holds only for that moment.
bool isReadableRegularFile(const QUrl& url) {
  QFileInfo info(url.toLocalFile());
  if (!info.isFile()) return false;
  QFile file(info.filePath());
  return file.open(QIODevice::ReadOnly);
}

std::optional<QString> temporaryAudioFolder() {
  QString caches = userCachesFolder();
  if (caches.isEmpty()) return std::nullopt;
  QString folder = QDir(caches).filePath(QStringLiteral("Ondara/temp"));
  if (!QDir().mkpath(folder)) return std::nullopt;
  return folder;
}

std::optional<QString> writeTemporaryAudio(const QByteArray& bytes, const QString& prefix,
                                           const QString& extension) {
  std::optional<QString> folder = temporaryAudioFolder();
  if (!folder) return std::nullopt;
  QString path = QDir(*folder).filePath(
      prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + extension);
  // QSaveFile writes to a temporary file and renames it on commit. Leaving before the commit
  // discards the data, so no partial file appears under the final path.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
  if (file.write(bytes) != bytes.size() || !file.commit()) return std::nullopt;
  return path;
}

}  // namespace ondara::core::client
