#include "support/spoken_media.hpp"

#include <espeak-ng/speak_lib.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <cerrno>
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

// Why a child's recording failed, by its exit status.
enum SpeakStatus : int { spoken = 0, noVoice = 1, refused = 2, unwritable = 3 };

// Speaks `text` into the WAV at `file` with a synthesiser started for this one recording.
int speakInto(const char* file, const char* text, std::size_t size) {
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (rate <= 0) return noVoice;
  espeak_SetSynthCallback(collect);
  if (espeak_SetVoiceByName("en-us") != EE_OK) return noVoice;
  std::vector<short> samples;
  collected = &samples;
  const espeak_ERROR status =
      espeak_Synth(text, size, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  collected = nullptr;
  if (status != EE_OK || samples.empty()) return refused;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(file, SFM_WRITE, &info);
  if (out == nullptr) return unwritable;
  const bool whole =
      sf_write_short(out, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
  return sf_close(out) == 0 && whole ? spoken : unwritable;
}

}  // namespace

// Each recording is spoken in a child process of its own: libespeak-ng carries its voice state
// from one utterance to the next, so the same text spoken twice in one process comes out
// differently, and a recording would depend on everything the process spoke before it.
void writeSpokenWav(const QString& path, const QString& text) {
  const QByteArray file = QFile::encodeName(path);
  const QByteArray utf8 = text.toUtf8();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("no process to speak in");
  if (child == 0) _exit(speakInto(file.constData(), utf8.constData(), size_t(utf8.size()) + 1));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("the speaking process was lost");
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  switch (code) {
    case spoken:
      return;
    case noVoice:
      throw std::runtime_error("libespeak-ng could not start with voice en-us");
    case refused:
      throw std::runtime_error("libespeak-ng refused the text");
    case unwritable:
      throw std::runtime_error("could not write " + path.toStdString());
    default:
      throw std::runtime_error("the speaking process ended abnormally");
  }
}

bool convertWithFFmpeg(const QString& wav, const QString& path) {
  return runFFmpeg({QStringLiteral("-i"), wav, path}) && QFile::exists(path);
}

bool runFFmpeg(const QStringList& arguments) {
  QProcess ffmpeg;
  ffmpeg.start(
      QStringLiteral("ffmpeg"),
      QStringList{QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error")} +
          arguments);
  return ffmpeg.waitForFinished(60'000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
         ffmpeg.exitCode() == 0;
}

}  // namespace ondara::core::test
