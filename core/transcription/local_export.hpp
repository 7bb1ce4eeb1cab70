#pragma once
// Transcripts rendered locally for export (JSON, plain text, SubRip and WebVTT), and the file
// name and copy helpers of transcript history exports.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

#include "core/api/history_records.hpp"
#include "core/api/transcription.hpp"

namespace ondara::core {

class TranscriptLocalExportError : public std::runtime_error {
 public:
  enum class Kind { unsupportedFormat };
  explicit TranscriptLocalExportError(QString format)
      : std::runtime_error("Unsupported transcript export format."), format_(std::move(format)) {}
  Kind kind() const { return Kind::unsupportedFormat; }
  // The format text that was asked for.
  const QString& format() const { return format_; }
  bool operator==(const TranscriptLocalExportError& other) const {
    return format_ == other.format_;
  }

 private:
  QString format_;
};

class TranscriptLocalExportFormatter {
 public:
  // `format` is exactly "json", "text", "srt" or "vtt"; any other throws unsupportedFormat.
  // Without `edited`, the export counts as edited when `segments` differ from the transcript's.
  static TranscriptExport exportTranscript(const TranscriptResult& transcript,
                                           const QList<TranscriptSegment>& segments,
                                           const QString& format, const QString& textSource,
                                           std::optional<bool> edited);

  // Trimmed texts, blanks skipped, joined by one space except beside CJK, kana and Hangul.
  static QString joinedText(const QList<TranscriptSegment>& segments);
  // The units, else the segments of a "unit" transcript, else none.
  static QList<TranscriptSegment> exportTimingUnits(const TranscriptResult& transcript);
  // HH:MM:SS,mmm (or .mmm); negative and non-finite times count as 0.
  static QString subtitleTimestamp(double seconds, bool commaSeparator);
  static QString srtText(const QList<TranscriptSegment>& segments);
  static QString webVTTText(const QList<TranscriptSegment>& segments);
};

class TranscriptExportService {
 public:
  // The artifact id, else the source file's name without its extension; then the format's
  // extension ("txt", "srt", "vtt", else "json").
  static QString suggestedFileName(const TranscriptionHistoryEntry& entry, const QString& format);
  // Copies `source` over `destination` through a scratch file beside it and a rename, so the
  // old destination stays whole when the copy fails. Throws std::filesystem::filesystem_error
  // with the system's error of the step that failed.
  static void copyReplacingItem(const QString& source, const QString& destination);
};

}  // namespace ondara::core
