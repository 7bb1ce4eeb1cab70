#pragma once
// The pure media rules the transcription flows share: readable files, video tests, media types
// by extension, which media an analysis or an edit reads, and how a segment looks on cut or
// repaired media.

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

#include "core/api/media_edits.hpp"
#include "core/api/speech_requests.hpp"
#include "core/api/transcription.hpp"
#include "core/transcription/transcript_remap.hpp"

namespace ondara::core {

// A stretch of the unedited media that survives the cuts, in seconds.
using TranscriptKeptSpan = std::pair<double, double>;

class TranscriptPlaybackCoordinator {
 public:
  // A local file that opens for reading.
  static bool isReadableFile(const QUrl& url);
  static bool isVideoMedia(const QUrl& url, const std::optional<QString>& mediaType);
  // "video/<ext>", "audio/<ext>" or "application/octet-stream", by the lower-cased extension.
  static QString mediaType(const QUrl& url);
  // The media an analysis reads: the source file when it is audio or video, else the extracted
  // audio; none when neither.
  static std::optional<MediaEditSourceBody> sourceMediaBody(const TranscriptResult& transcript);
  // The media an edit or repair job cuts.
  static MediaEditSourceBody cutMediaSourceBody(const TranscriptResult& transcript);
  static std::optional<TranscriptSegment> cutPreviewSegment(
      const TranscriptSegment& segment, const QList<MediaEditOperationBody>& operations);
  static QList<TranscriptKeptSpan> keptSpans(const TranscriptSegment& segment,
                                             const QList<MediaEditOperationBody>& operations);
  // The whole replacement clip, from 0 to its length.
  static TranscriptSegment estimatedRepairSegment(const TranscriptSegment& segment,
                                                  const SpeechResult& media);
};

}  // namespace ondara::core
