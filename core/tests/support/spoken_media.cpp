#include "support/spoken_media.hpp"

#include <espeak-ng/speak_lib.h>
#include <sndfile.h>

#include <QFile>
#include <QProcess>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ondara::core::test {
namespace {

std::vector<short>* collected = nullptr;

int collect(short* samples, int count, espeak_EVENT*) {
  if (samples != nullptr && collected != nullptr) {
    collected->insert(collected->end(), samples, samples + count);
  }
  return 0;
}

}  // namespace

void writeSpokenWav(const QString& path, const QString& text) {
  static std::mutex mutex;
  std::lock_guard guard(mutex);
  // Started once and never terminated: espeak_Terminate can wait for its own queue thread.
  static const int rate = [] {
    const int sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (sampleRate > 0) espeak_SetSynthCallback(collect);
    return sampleRate;
  }();
  if (rate <= 0 || espeak_SetVoiceByName("en-us") != EE_OK) {
    throw std::runtime_error("libespeak-ng could not start with voice en-us");
  }
  std::vector<short> samples;
  collected = &samples;
  const QByteArray utf8 = text.toUtf8();
  const espeak_ERROR status = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0,
                                           POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  collected = nullptr;
  if (status != EE_OK || samples.empty()) throw std::runtime_error("libespeak-ng refused the text");
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error("could not write " + path.toStdString());
  sf_write_short(file, samples.data(), sf_count_t(samples.size()));
  sf_close(file);
}

bool convertWithFFmpeg(const QString& wav, const QString& path) {
  return runFFmpeg({QStringLiteral("-i"), wav, path}) && QFile::exists(path);
}

bool runFFmpeg(const QStringList& arguments) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               QStringList{QStringLiteral("-y"), QStringLiteral("-loglevel"),
                           QStringLiteral("error")} +
                   arguments);
  return ffmpeg.waitForFinished(60'000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
         ffmpeg.exitCode() == 0;
}

}  // namespace ondara::core::test
