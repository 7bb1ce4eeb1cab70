#pragma once
// Helpers shared by the client's media operations (transcription, voice conversion and voice
// previews): the artifact an answer describes in its headers, reading an upload's media, and
// storing preview audio in the temporary folder.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

#include "core/api/artifacts.hpp"
#include "core/engine_client/http_transport.hpp"

namespace ondara::core::client {

// The ArtifactSnapshot of an answer's X-Ondara-Artifact-* headers; garbage gives absent fields.
ArtifactSnapshot artifactSnapshotFromHeaders(const HTTPResponse& response);

// "X-Ondara-Artifact-Size": an optional sign and digits only.
std::optional<qint64> parseArtifactSize(const QString& text);
// "X-Ondara-Artifact-Duration": a C-locale number without surrounding blanks.
std::optional<double> parseArtifactDuration(const QString& text);

// The bytes of a non-file media URL: one GET on a session of its own, without the caller
// header; the engine token only when the URL is on `engineBaseURL`'s origin. The answer's status
// is not looked at. Transport failures throw URLError; a cancellation of `cancel` aborts the read
// and throws TaskCancelled.
QCoro::Task<QByteArray> fetchRemoteMedia(QUrl url, QUrl engineBaseURL,
                                         std::chrono::milliseconds timeout,
                                         CancelToken cancel = CancelToken::none());

// Whether `url` names an existing regular file that opens for reading.
bool isReadableRegularFile(const QUrl& url);
// <caches>/Ondara/temp, created when missing; none when it cannot be made.
std::optional<QString> temporaryAudioFolder();
// Writes `bytes` atomically to a new "<prefix><UUID><extension>" file (upper-case UUID) in the
// temporary folder and returns its path; none when the folder or the write fails.
std::optional<QString> writeTemporaryAudio(const QByteArray& bytes, const QString& prefix,
                                           const QString& extension);

}  // namespace ondara::core::client
