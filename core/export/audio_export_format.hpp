#pragma once
// The audio formats of exports, in the order of the format menu.

#include <QList>
#include <QString>
#include <optional>

namespace ondara::core {

enum class AudioExportFormat { wav, mp3, m4a };

// WAV, MP3, M4A.
const QList<AudioExportFormat>& allAudioExportFormats();
// "wav", "mp3", "m4a": also the file extension.
QString rawValue(AudioExportFormat format);
// "WAV", "MP3", "M4A".
QString label(AudioExportFormat format);
// The file dialog's name filter of the format ("WAV audio (*.wav)").
QString nameFilter(AudioExportFormat format);
// Exactly one of the three raw values (case-sensitive).
std::optional<AudioExportFormat> audioExportFormatFromRawValue(const QString& raw);

}  // namespace ondara::core
