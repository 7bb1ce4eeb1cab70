/*
 * Synthesises WAV files through libsndfile and measures sound files by their frame count. The tone
 * and silence writers turn seconds into frames and hand a sample function to the general writer,
 * which fills one interleaved buffer and writes it in a single call. The tempo probe waits for the
 * service to report a render ready, then measures it with the same frame counter, so its -1 covers
 * both a wait that ran out and a render that does not open.
 */
#include "support/wav_fixture.hpp"

#include <sndfile.h>

#include <QFile>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/playback/audio_post_processing.hpp"
#include "support/process_control_support.hpp"

namespace ondara::core::test {

void writeWav(const QString& path, qint64 frames, int rate, int channels,
              const std::function<float(qint64, int)>& sample, bool floatFormat) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (floatFormat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error("cannot write test WAV " + path.toStdString());
  std::vector<float> data(static_cast<size_t>(frames * channels));
  for (qint64 frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < channels; ++channel) {
      data[static_cast<size_t>(frame * channels + channel)] = sample(frame, channel);
    }
  }
  // The count is in frames, not values: 100 stereo frames pass 100 here for 200 floats.
  sf_writef_float(file, data.data(), frames);
  sf_close(file);
}

void writeToneWav(const QString& path, double seconds, int rate, double frequency) {
  // Rounded, so a product just under a whole frame count does not lose a frame.
  writeWav(path, std::llround(seconds * rate), rate, 1, [&](qint64 frame, int) {
    return static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * frame / rate));
  });
}

void writeSilentWav(const QString& path, double seconds, int rate) {
  writeWav(path, std::llround(seconds * rate), rate, 1, [](qint64, int) { return 0.0F; });
}

qint64 soundFrames(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!file) return -1;
  sf_close(file);
  return info.frames;
}

qint64 appTempoRenderFrames(const QString& source, double tempo) {
  const AudioPostProcessingService service;
  if (!spinUntil([&] { return service.isPostProcessedAudioReady(source, tempo); },
                 std::chrono::seconds(30))) {
    return -1;
  }
  return soundFrames(service.postProcessedAudioURL(source, tempo));
}

}  // namespace ondara::core::test
