/*
 * Turns text into a WAV file through a forked child and a pipe, and runs ffmpeg for other formats.
 * The child synthesises the whole text into memory, then sends the sample rate as one int followed
 * by the raw 16-bit samples. The parent reads to the end of the pipe, collects the exit status and
 * only then writes the file, so a failed synthesis leaves `path` untouched.
 */
#include "support/spoken_media.hpp"

#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondara::core::test {
namespace {

// Where the callback puts its samples; set in the child alone, just before synthesis.
std::vector<short>* collected = nullptr;

// Returning 0 tells espeak to go on; a null `samples` marks the end of synthesis.
int collect(short* samples, int count, espeak_EVENT*) {
  if (samples != nullptr && collected != nullptr) {
    collected->insert(collected->end(), samples, samples + count);
  }
  return 0;
}

// A pipe may take only part of a large buffer, so the rest is offered again until nothing is left.
bool writeAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= std::size_t(written);
  }
  return true;
}

// The child's part: speaks `text` and writes the rate, then the samples, to `fd`.
[[noreturn]] void speakInto(int fd, const char* text, std::size_t size) {
  // In this mode espeak_Initialize returns the sample rate in Hz, or a negative error. Every way
  // out of the child is _exit, which skips the exit handlers and stdio buffers inherited from the
  // test process.
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (rate <= 0 || espeak_SetVoiceByName("en-us") != EE_OK) ::_exit(2);
  espeak_SetSynthCallback(collect);
  std::vector<short> samples;
  collected = &samples;
  // The size counts the terminating zero, hence the + 1.
  const espeak_ERROR status =
      espeak_Synth(text, size + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  if (status != EE_OK || samples.empty()) ::_exit(3);
  const bool sent = writeAll(fd, &rate, sizeof rate) &&
                    writeAll(fd, samples.data(), samples.size() * sizeof(short));
  ::_exit(sent ? 0 : 4);
}

}  // namespace

void writeSpokenWav(const QString& path, const QString& text) {
  // libespeak-ng keeps state from one text to the next (a text sounds a little different after
  // another), so each text is spoken in a child process of its own, with the library as loaded:
  // the same text gives the same samples whatever a test before it spoke.
  const QByteArray utf8 = text.toUtf8();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for libespeak-ng");
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("could not start libespeak-ng's process");
  }
  if (child == 0) {
    ::close(fds[0]);
    speakInto(fds[1], utf8.constData(), std::size_t(utf8.size()));
  }
  ::close(fds[1]);
  // Read before waitpid: a child with more samples than the pipe holds would block in write and
  // never exit. The end of data arrives only because the parent has closed its own write end.
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, std::size_t(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int rate = 0;
  // More than the rate itself must have arrived, or there is no sound to write.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() <= sizeof rate) {
    throw std::runtime_error("libespeak-ng refused the text");
  }
  std::memcpy(&rate, bytes.data(), sizeof rate);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error("could not write " + path.toStdString());
  // With a 4-byte int, 44104 bytes are the rate and 22050 samples, one second at 22050 Hz.
  sf_write_short(file, reinterpret_cast<const short*>(bytes.data() + sizeof rate),
                 sf_count_t((bytes.size() - sizeof rate) / sizeof(short)));
  sf_close(file);
}

bool convertWithFFmpeg(const QString& wav, const QString& path) {
  return runFFmpeg({QStringLiteral("-i"), wav, path}) && QFile::exists(path);
}

// The -y lets ffmpeg replace an existing output instead of asking. A run longer than 60 seconds
// counts as failed.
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
