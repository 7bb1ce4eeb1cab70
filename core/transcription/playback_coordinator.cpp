/*
 * Answers questions about media and transcript segments with static functions that keep no state,
 * so calls need no set order. One half turns a URL's extension into a media type and picks the
 * file or artifact a job reads: mediaType feeds sourceMediaBody, which cutMediaSourceBody uses as
 * a fallback. The other half works in seconds: cutPreviewSegment and keptSpans both start from
 * mergedRemovalRanges, but the first answers in times of the cut media and the second in times of
 * the unedited media.
 */
#include "core/transcription/playback_coordinator.hpp"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>

namespace ondara::core {
namespace {

// Takes only what follows the last dot, so "talk.part1.MP4" gives "mp4"; a name without a dot
// gives an empty string.
QString lowerExtension(const QUrl& url) { return QFileInfo(url.path()).suffix().toLower(); }

// The platform's type of an extension: "audio", "video" or none.
std::optional<QString> platformKind(const QString& extension) {
  if (extension.isEmpty()) return std::nullopt;
  // Only a made-up name is matched and no file is opened, so the media need not exist or be local.
  const QList<QMimeType> types =
      QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
  for (const QMimeType& type : types) {
    const QString name = type.name();
    if (name.startsWith(QLatin1String("video/"))) return QStringLiteral("video");
    if (name.startsWith(QLatin1String("audio/"))) return QStringLiteral("audio");
    // A type filed under another top-level name still counts when it inherits from a video or
    // audio type.
    for (const QString& parent : type.allAncestors()) {
      if (parent.startsWith(QLatin1String("video/"))) return QStringLiteral("video");
      if (parent.startsWith(QLatin1String("audio/"))) return QStringLiteral("audio");
    }
  }
  return std::nullopt;
}

}  // namespace

bool TranscriptPlaybackCoordinator::isReadableFile(const QUrl& url) {
  if (!url.isLocalFile()) return false;
  QFile file(url.toLocalFile());
  if (QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly)) return false;
  file.close();
  return true;
}

bool TranscriptPlaybackCoordinator::isVideoMedia(const QUrl& url,
                                                 const std::optional<QString>& mediaType) {
  // The caller's type can only add a yes: when it names something other than video, the extension
  // still decides.
  if (mediaType && mediaType->toLower().startsWith(QLatin1String("video/"))) return true;
  return platformKind(lowerExtension(url)) == QStringLiteral("video");
}

QString TranscriptPlaybackCoordinator::mediaType(const QUrl& url) {
  const QString extension = lowerExtension(url);
  const std::optional<QString> kind = platformKind(extension);
  if (kind) return *kind + QLatin1Char('/') + extension;
  // Reached only when the platform's database calls the extension neither audio nor video, so
  // these common formats do not depend on it.
  static const QList<QString> video{QStringLiteral("mp4"), QStringLiteral("mov"),
                                    QStringLiteral("m4v")};
  static const QList<QString> audio{QStringLiteral("wav"), QStringLiteral("mp3"),
                                    QStringLiteral("m4a"), QStringLiteral("aac")};
  if (video.contains(extension)) return QStringLiteral("video/") + extension;
  if (audio.contains(extension)) return QStringLiteral("audio/") + extension;
  return QStringLiteral("application/octet-stream");
}

std::optional<MediaEditSourceBody> TranscriptPlaybackCoordinator::sourceMediaBody(
    const TranscriptResult& transcript) {
  const QString type = mediaType(transcript.sourceMediaURL);
  if (type.startsWith(QLatin1String("audio/")) || type.startsWith(QLatin1String("video/"))) {
    return MediaEditSourceBody{std::nullopt, transcript.sourceMediaURL.toLocalFile(), type};
  }
  const std::optional<ArtifactSnapshot>& extracted = transcript.extractedAudioArtifact;
  if (extracted && extracted->path) {
    return MediaEditSourceBody{extracted->id, extracted->path,
                               extracted->mediaType.value_or(QStringLiteral("audio/wav"))};
  }
  return std::nullopt;
}

MediaEditSourceBody TranscriptPlaybackCoordinator::cutMediaSourceBody(
    const TranscriptResult& transcript) {
  const QString type = mediaType(transcript.sourceMediaURL);
  // Video is cut from the source file itself, since extracted audio has no picture. Other types
  // try the source artifact, then sourceMediaBody, and last the source path with whatever type was
  // found.
  if (!type.startsWith(QLatin1String("video/"))) {
    const std::optional<ArtifactSnapshot>& source = transcript.sourceArtifact;
    if (source && source->id) {
      return {source->id, source->path, source->mediaType.value_or(QStringLiteral("audio/wav"))};
    }
    if (std::optional<MediaEditSourceBody> analysis = sourceMediaBody(transcript)) return *analysis;
  }
  return {std::nullopt, transcript.sourceMediaURL.toLocalFile(), type};
}

std::optional<TranscriptSegment> TranscriptPlaybackCoordinator::cutPreviewSegment(
    const TranscriptSegment& segment, const QList<MediaEditOperationBody>& operations) {
  const QList<TranscriptRemovalRange> ranges = mergedRemovalRanges(operations);
  const double start = mappedCutTime(segment.start, ranges);
  const double end = mappedCutTime(segment.end, ranges);
  // A segment wholly inside a cut has both ends mapped to the same time and gives none, as does
  // one left with 10 ms or less. With 5 to 6 s cut, a segment of 4 to 8 s becomes 4 to 7 s.
  if (!(start + 0.01 < end)) return std::nullopt;
  TranscriptSegment cut = segment;
  cut.start = start;
  cut.end = end;
  return cut;
}

QList<TranscriptKeptSpan> TranscriptPlaybackCoordinator::keptSpans(
    const TranscriptSegment& segment, const QList<MediaEditOperationBody>& operations) {
  QList<TranscriptRemovalRange> clipped;
  for (const TranscriptRemovalRange& range : mergedRemovalRanges(operations)) {
    const double start = std::max(segment.start, range.start);
    const double end = std::min(segment.end, range.end);
    if (start < end) clipped.push_back({start, end});
  }
  // An untouched segment comes back whole, even one too short to pass the 10 ms test below.
  if (clipped.isEmpty()) return {{segment.start, segment.end}};
  QList<TranscriptKeptSpan> spans;
  double cursor = segment.start;
  for (const TranscriptRemovalRange& range : clipped) {
    // The cursor is the end of the last cut, and stretches of 10 ms or less are dropped. A segment
    // of 4 to 8 s with cuts at 5 to 6 and 7 to 9 s gives 4 to 5 and 6 to 7. A fully cut segment
    // gives an empty list.
    if (range.start > cursor + 0.01) spans.push_back({cursor, range.start});
    cursor = std::max(cursor, range.end);
  }
  if (cursor + 0.01 < segment.end) spans.push_back({cursor, segment.end});
  return spans;
}

TranscriptSegment TranscriptPlaybackCoordinator::estimatedRepairSegment(
    const TranscriptSegment& segment, const SpeechResult& media) {
  // Without a known clip duration the old segment's length stands in; the floor of 0.01 s keeps
  // the end after the start.
  const double length =
      media.artifact.durationSeconds.value_or(std::max(segment.end - segment.start, 0.01));
  TranscriptSegment estimated;
  estimated.id = segment.id;
  estimated.text = segment.text;
  estimated.speaker = segment.speaker;
  estimated.confidence = segment.confidence;
  estimated.start = 0;
  estimated.end = std::max(length, 0.01);
  estimated.timingOrigin = QStringLiteral("estimated");
  return estimated;
}

}  // namespace ondara::core
