#pragma once
// WAV files for playback tests, written with libsndfile.

#include <QString>
#include <functional>

namespace ondara::core::test {

// `frames` frames at `rate` of `channels` channels; sample(frame, channel) gives each value.
void writeWav(const QString& path, qint64 frames, int rate, int channels,
              const std::function<float(qint64 frame, int channel)>& sample,
              bool floatFormat = false);
// A sine tone of `seconds` at `frequency` Hz, amplitude 0.5, 16-bit mono.
void writeToneWav(const QString& path, double seconds, int rate = 24000, double frequency = 220);
void writeSilentWav(const QString& path, double seconds, int rate = 24000);

// Frames of a readable sound file; -1 when it does not open.
qint64 soundFrames(const QString& path);
// Frames of the app's own tempo render of `source` at `tempo`, once the app has made it; -1 when
// it never appears. Looks the render up without making it.
qint64 appTempoRenderFrames(const QString& source, double tempo);

}  // namespace ondara::core::test
