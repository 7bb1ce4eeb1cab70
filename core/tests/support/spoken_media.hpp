#pragma once
// Short English recordings for the core's recognition tests: libespeak-ng (voice en-us) writes a
// 16-bit mono WAV, and ffmpeg turns it into other containers.

#include <QString>
#include <QStringList>

namespace ondara::core::test {

// Writes `text` spoken in US English to `path` as a WAV file, the same recording for the same
// text whatever was spoken before; throws when espeak-ng fails.
void writeSpokenWav(const QString& path, const QString& text);
// Converts `wav` to `path` (its extension chooses the container, ".m4a" for AAC) with ffmpeg;
// false when ffmpeg is missing or fails.
bool convertWithFFmpeg(const QString& wav, const QString& path);
// Runs ffmpeg quietly with `arguments` (inputs, options, output); false when it is missing or
// fails.
bool runFFmpeg(const QStringList& arguments);

}  // namespace ondara::core::test
