/*
 * Renders transcript segments as the bytes, file extension and media type of an export, and names
 * and places export files. exportTranscript chooses the renderer by format and takes the segments
 * to write separately from the transcript, whose own segments serve to detect edits and can stand
 * in as timing units. Both subtitle renderers share subtitleTimestamp and cueText, differing in
 * the separator and escaping. Rendering happens in memory; copyReplacingItem is the step that
 * writes to disk.
 */
#include "core/transcription/local_export.hpp"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/api/json_codec.hpp"
#include "core/api/media_edits.hpp"
#include "core/text/unicode.hpp"

namespace ondara::core {
namespace {

// Covers CJK punctuation, kana, Hangul, ideographs, and the half- and full-width forms, so a
// full-width "！" also suppresses the space.
bool joinsWithoutSpace(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x3130 && c <= 0x318F) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

char32_t firstScalar(const QString& text) {
  // Two units are enough for one surrogate pair. Empty text gives 0, which lies in no range of
  // joinsWithoutSpace.
  const QList<uint> scalars = text.left(2).toUcs4();
  return scalars.isEmpty() ? 0 : scalars.front();
}

char32_t lastScalar(const QString& text) {
  // The two units may begin with the second half of a pair, which does no harm because only the
  // last scalar is read.
  const QList<uint> scalars = text.right(2).toUcs4();
  return scalars.isEmpty() ? 0 : scalars.back();
}

// A cue's text with blank lines dropped: a blank line would end the cue early. WebVTT also
// escapes the characters its cue syntax gives meaning to.
QString cueText(const QString& text, bool webVTT) {
  QString normalised = text;
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines;
  for (const QString& line : normalised.split(QLatin1Char('\n'))) {
    // Trimming serves only the blank test; a kept line retains its indentation.
    if (!text::trimmedWhitespaceAndNewlines(line).isEmpty()) lines.push_back(line);
  }
  QString cue = lines.join(QLatin1Char('\n'));
  if (webVTT) {
    // The ampersand must go first, or the "&" of a fresh "&lt;" would be escaped again into
    // "&amp;lt;". Escaping ">" also keeps a spoken "-->" from reading as a timing line.
    cue.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    cue.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    cue.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  }
  return cue;
}

nlohmann::json segmentsJson(const QList<TranscriptSegment>& segments) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  nlohmann::json array = nlohmann::json::array();
  for (const TranscriptSegment& segment : segments) {
    array.push_back(TranscriptSegmentBody::from(segment).toJson());
  }
  return array;
}

}  // namespace

QString TranscriptLocalExportFormatter::joinedText(const QList<TranscriptSegment>& segments) {
  QString result;
  for (const TranscriptSegment& segment : segments) {
    const QString text = text::trimmedWhitespaceAndNewlines(segment.text);
    if (text.isEmpty()) continue;
    // One such character on either side is enough to drop the space: "Hello" and "world" give
    // "Hello world", but "你好" and "world" give "你好world". Both sides are already trimmed, so the
    // scalars compared are never white space.
    if (!result.isEmpty() && !joinsWithoutSpace(lastScalar(result)) &&
        !joinsWithoutSpace(firstScalar(text))) {
      result += QLatin1Char(' ');
    }
    result += text;
  }
  return result;
}

QList<TranscriptSegment> TranscriptLocalExportFormatter::exportTimingUnits(
    const TranscriptResult& transcript) {
  // An empty unit list is treated like a missing one and falls through to the granularity test.
  if (transcript.timingUnits && !transcript.timingUnits->isEmpty()) return *transcript.timingUnits;
  if (transcript.timestampGranularity == QStringLiteral("unit")) return transcript.segments;
  return {};
}

QString TranscriptLocalExportFormatter::subtitleTimestamp(double seconds, bool commaSeparator) {
  // Clamped before rounding: no time overflows the millisecond count.
  double milliseconds = seconds * 1000.0;
  if (!std::isfinite(milliseconds) || milliseconds < 0) milliseconds = 0;
  // The bound lies just under the largest qint64, about 9.22e18, so the rounding below stays in
  // range.
  milliseconds = std::min(milliseconds, 9.0e18);
  // Rounding the whole time before splitting it lets a carry reach the seconds: 1.9996 becomes
  // 2000 ms and prints 00:00:02,000, not a fourth millisecond digit. 3661.5 gives 3661500 and
  // prints 01:01:01,500. Hours widen past two digits when needed.
  const qint64 total = std::llround(milliseconds);
  return QStringLiteral("%1:%2:%3%4%5")
      .arg(total / 3600000, 2, 10, QLatin1Char('0'))
      .arg((total % 3600000) / 60000, 2, 10, QLatin1Char('0'))
      .arg((total % 60000) / 1000, 2, 10, QLatin1Char('0'))
      .arg(commaSeparator ? QLatin1Char(',') : QLatin1Char('.'))
      .arg(total % 1000, 3, 10, QLatin1Char('0'));
}

QString TranscriptLocalExportFormatter::srtText(const QList<TranscriptSegment>& segments) {
  QStringList blocks;
  qint64 index = 1;
  for (const TranscriptSegment& segment : segments) {
    // Cues are numbered from 1 in list order, and a segment with empty text still takes a number.
    blocks.push_back(QString::number(index++) + QLatin1Char('\n') +
                     subtitleTimestamp(segment.start, true) + QStringLiteral(" --> ") +
                     subtitleTimestamp(segment.end, true) + QLatin1Char('\n') +
                     cueText(segment.text, false));
  }
  // The join leaves one blank line between cues, which ends each of them; the last gets just a
  // line feed.
  return blocks.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

QString TranscriptLocalExportFormatter::webVTTText(const QList<TranscriptSegment>& segments) {
  // The empty second entry becomes the blank line that must separate the header from the first
  // cue.
  QStringList lines{QStringLiteral("WEBVTT"), QString()};
  for (const TranscriptSegment& segment : segments) {
    lines.push_back(subtitleTimestamp(segment.start, false) + QStringLiteral(" --> ") +
                    subtitleTimestamp(segment.end, false));
    lines.push_back(cueText(segment.text, true));
    // This entry turns into the blank line that closes the cue. After the last cue it leaves a
    // single final line feed.
    lines.push_back(QString());
  }
  return lines.join(QLatin1Char('\n'));
}

TranscriptExport TranscriptLocalExportFormatter::exportTranscript(
    const TranscriptResult& transcript, const QList<TranscriptSegment>& segments,
    const QString& format, const QString& textSource, std::optional<bool> edited) {
  TranscriptExport result;
  result.artifact = transcript.artifact;
  result.requestID = transcript.requestID;
  if (format == QStringLiteral("json")) {
    // The units come from the transcript and not from `segments`, so edits to the segments passed
    // in do not reach them.
    const QList<TranscriptSegment> units = exportTimingUnits(transcript);
    nlohmann::json body = codec::ObjectWriter()
                              .set("text", joinedText(segments))
                              .setOptional("language", transcript.language)
                              .set("duration", transcript.durationSeconds)
                              .set("model", transcript.modelID)
                              .setOptional("timestamp_source", transcript.timestampSource)
                              .setOptional("timestamp_granularity", transcript.timestampGranularity)
                              .take();
    body["segments"] = segmentsJson(segments);
    body["timing_units"] = segmentsJson(units);
    // A given `edited` wins even when it is false and the lists differ; the comparison runs only
    // as the fallback.
    body["export"] = codec::ObjectWriter()
                         .set("schema_version", QStringLiteral("ondara.transcript_export.v2"))
                         .set("text_source", textSource)
                         .set("includes_timing_units", !units.isEmpty())
                         .set("edited", edited.value_or(segments != transcript.segments))
                         .take();
    result.data = QByteArray::fromStdString(body.dump(2));
    result.fileExtension = QStringLiteral("json");
    result.mediaType = QStringLiteral("application/json");
  } else if (format == QStringLiteral("text")) {
    result.data = joinedText(segments).toUtf8();
    result.fileExtension = QStringLiteral("txt");
    result.mediaType = QStringLiteral("text/plain; charset=utf-8");
  } else if (format == QStringLiteral("srt")) {
    result.data = srtText(segments).toUtf8();
    result.fileExtension = QStringLiteral("srt");
    result.mediaType = QStringLiteral("application/x-subrip");
  } else if (format == QStringLiteral("vtt")) {
    result.data = webVTTText(segments).toUtf8();
    result.fileExtension = QStringLiteral("vtt");
    result.mediaType = QStringLiteral("text/vtt; charset=utf-8");
  } else {
    // The comparisons are case-sensitive, so "JSON" ends up here as well.
    throw TranscriptLocalExportError(format);
  }
  return result;
}

QString TranscriptExportService::suggestedFileName(const TranscriptionHistoryEntry& entry,
                                                   const QString& format) {
  QString base = entry.artifact.id.value_or(QString());
  // A present id is used as it is, even an empty one; the media name is consulted only when there
  // is none.
  if (!entry.artifact.id) {
    const QString name = QFileInfo(entry.sourceMediaURL.path()).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "talk.final.mp4" gives "talk.final", and "talk.final.srt" for
    // an SRT export. A leading dot is no extension, so ".talk" stays whole.
    base = dot > 0 ? name.left(dot) : name;
  }
  return base + QLatin1Char('.') + transcriptFileExtension(format);
}

void TranscriptExportService::copyReplacingItem(const QString& source, const QString& destination) {
  namespace fs = std::filesystem;
  // The scratch file goes in the destination's own folder because a rename cannot cross file
  // systems.
  const QFileInfo info(destination);
  // Short, so that any destination name that fits fits it too.
  const fs::path scratch(QFile::encodeName(info.absolutePath() + QStringLiteral("/.ondara-") +
                                           QUuid::createUuid().toString(QUuid::Id128))
                             .toStdString());
  const fs::path from(QFile::encodeName(source).toStdString());
  const fs::path to(QFile::encodeName(destination).toStdString());
  std::error_code error;
  // Without an overwrite option the copy fails if the scratch name exists, hence the fresh UUID in
  // it.
  if (!fs::copy_file(from, scratch, error)) {
    // Removal reports into its own code, so `error` still holds the copy's failure for the throw.
    std::error_code ignored;
    fs::remove(scratch, ignored);
    throw fs::filesystem_error("could not copy the export", from, scratch, error);
  }
  // Until this step the destination has not been touched. The rename replaces an existing file
  // there, and a failure removes the scratch copy before throwing.
  fs::rename(scratch, to, error);
  if (error) {
    std::error_code ignored;
    fs::remove(scratch, ignored);
    throw fs::filesystem_error("could not move the export into place", scratch, to, error);
  }
}

}  // namespace ondara::core
