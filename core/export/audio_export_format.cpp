/*
 * Builds every text of an export format on one switch: rawValue spells the extension, and label,
 * the dialog filter and the reverse lookup derive from it, so a new format needs a case there and
 * an entry in the list.
 */
#include "core/export/audio_export_format.hpp"

namespace ondara::core {

const QList<AudioExportFormat>& allAudioExportFormats() {
  static const QList<AudioExportFormat> formats{AudioExportFormat::wav, AudioExportFormat::mp3,
                                                AudioExportFormat::m4a};
  return formats;
}

QString rawValue(AudioExportFormat format) {
  switch (format) {
    case AudioExportFormat::wav:
      return QStringLiteral("wav");
    case AudioExportFormat::mp3:
      return QStringLiteral("mp3");
    case AudioExportFormat::m4a:
      return QStringLiteral("m4a");
  }
  // Reached only by a value outside the enumerators, since each of those returns above.
  return QStringLiteral("wav");
}

QString label(AudioExportFormat format) { return rawValue(format).toUpper(); }

QString nameFilter(AudioExportFormat format) {
  return label(format) + QStringLiteral(" audio (*.") + rawValue(format) + QLatin1Char(')');
}

std::optional<AudioExportFormat> audioExportFormatFromRawValue(const QString& raw) {
  for (AudioExportFormat format : allAudioExportFormats()) {
    if (rawValue(format) == raw) return format;
  }
  return std::nullopt;
}

}  // namespace ondara::core
