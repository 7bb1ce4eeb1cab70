#include "core/transcription/local_export.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace ondara::core {
namespace {

// "HH:MM:SS" and the milliseconds after `separator`.
QString timestamp(double seconds, QChar separator) {
  const qint64 total = std::llround(std::max(seconds, 0.0) * 1000.0);
  const qint64 millis = total % 1000;
  const qint64 secs = (total / 1000) % 60;
  const qint64 minutes = (total / 60000) % 60;
  const qint64 hours = total / 3600000;
  return QStringLiteral("%1:%2:%3%4%5")
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(secs, 2, 10, QLatin1Char('0'))
      .arg(separator)
      .arg(millis, 3, 10, QLatin1Char('0'));
}

QString cueText(const TranscriptSegment& segment) { return segment.text.trimmed(); }

QByteArray plainText(const QList<TranscriptSegment>& segments) {
  QStringList lines;
  for (const TranscriptSegment& segment : segments) {
    if (!cueText(segment).isEmpty()) lines << cueText(segment);
  }
  return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QByteArray cues(const QList<TranscriptSegment>& segments, bool webVTT) {
  QString out = webVTT ? QStringLiteral("WEBVTT\n\n") : QString();
  const QChar separator = webVTT ? QLatin1Char('.') : QLatin1Char(',');
  qint64 index = 1;
  for (const TranscriptSegment& segment : segments) {
    if (!webVTT) out += QString::number(index++) + QLatin1Char('\n');
    out += timestamp(segment.start, separator) + QStringLiteral(" --> ") +
           timestamp(segment.end, separator) + QLatin1Char('\n') + cueText(segment) +
           QStringLiteral("\n\n");
  }
  return out.toUtf8();
}

nlohmann::ordered_json optionalText(const std::optional<QString>& text) {
  return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

QByteArray json(const TranscriptResult& transcript, const QList<TranscriptSegment>& segments,
                const QString& textSource, bool edited) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  QStringList texts;
  for (const TranscriptSegment& segment : segments) {
    nlohmann::ordered_json item;
    item["id"] = segment.id;
    item["start"] = segment.start;
    item["end"] = segment.end;
    item["text"] = segment.text.toStdString();
    if (segment.speaker) item["speaker"] = segment.speaker->toStdString();
    items.push_back(std::move(item));
    if (!cueText(segment).isEmpty()) texts << cueText(segment);
  }
  nlohmann::ordered_json root;
  root["text"] = (edited ? texts.join(QLatin1Char(' ')) : transcript.text).toStdString();
  root["language"] = optionalText(transcript.language);
  root["duration_seconds"] = transcript.durationSeconds;
  root["model"] = transcript.modelID.toStdString();
  root["text_source"] = textSource.toStdString();
  root["edited"] = edited;
  root["request_id"] = optionalText(transcript.requestID);
  root["artifact"] = transcript.artifact.toJson();
  root["segments"] = std::move(items);
  return QByteArray::fromStdString(root.dump(2) + "\n");
}

}  // namespace

TranscriptExport TranscriptLocalExportFormatter::exportTranscript(
    const TranscriptResult& transcript, const QList<TranscriptSegment>& segments,
    const QString& format, const QString& textSource, bool edited) {
  TranscriptExport result;
  result.artifact = transcript.artifact;
  result.requestID = transcript.requestID;
  if (format == QStringLiteral("json")) {
    result.data = json(transcript, segments, textSource, edited);
    result.fileExtension = QStringLiteral("json");
    result.mediaType = QStringLiteral("application/json");
  } else if (format == QStringLiteral("text")) {
    result.data = plainText(segments);
    result.fileExtension = QStringLiteral("txt");
    result.mediaType = QStringLiteral("text/plain");
  } else if (format == QStringLiteral("srt")) {
    result.data = cues(segments, false);
    result.fileExtension = QStringLiteral("srt");
    result.mediaType = QStringLiteral("application/x-subrip");
  } else if (format == QStringLiteral("vtt")) {
    result.data = cues(segments, true);
    result.fileExtension = QStringLiteral("vtt");
    result.mediaType = QStringLiteral("text/vtt");
  } else {
    throw TranscriptLocalExportError(TranscriptLocalExportError::Kind::unsupportedFormat);
  }
  return result;
}

}  // namespace ondara::core
