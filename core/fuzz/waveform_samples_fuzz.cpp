// The waveform reader over any file content: libsndfile opens what it can, every bar lies
// between the floor and 1, and nothing else (no decoder) runs.

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/playback/waveform_sample_cache.hpp"

namespace {

QTemporaryDir& folder() {
  static QTemporaryDir instance;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No ffmpeg: only the file reader is under test.
  setenv("PATH", "", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString path = folder().filePath(QStringLiteral("input.wav"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  file.close();
  const auto bars = ondara::core::WaveformSampleCache::computeSamples(path, 144, {});
  if (!bars) return 0;
  for (double bar : *bars) {
    if (!(bar >= 0.08 && bar <= 1.0)) std::abort();
  }
  return 0;
}
