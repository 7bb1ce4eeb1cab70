#pragma once
// Transcripts rendered locally for export: JSON, plain text, SRT and WebVTT.

#include <QList>
#include <QString>
#include <stdexcept>

#include "core/api/transcription.hpp"

namespace ondara::core {

class TranscriptLocalExportError : public std::runtime_error {
 public:
  enum class Kind { unsupportedFormat };
  explicit TranscriptLocalExportError(Kind kind)
      : std::runtime_error("Unsupported transcript export format."), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class TranscriptLocalExportFormatter {
 public:
  // `format` is "json", "text", "srt" or "vtt"; any other throws unsupportedFormat. The JSON
  // form records `textSource` and `edited`.
  static TranscriptExport exportTranscript(const TranscriptResult& transcript,
                                           const QList<TranscriptSegment>& segments,
                                           const QString& format, const QString& textSource,
                                           bool edited);
};

}  // namespace ondara::core
