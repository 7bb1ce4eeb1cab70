#include "support/spoken_wav.hpp"

#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"

namespace ondara::test {
namespace {

std::vector<short>* g_samples = nullptr;

int collect(short* samples, int count, espeak_EVENT*) {
  if (samples != nullptr && g_samples != nullptr)
    g_samples->insert(g_samples->end(), samples, samples + count);
  return 0;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The child's part: speaks `text` and writes the rate, then the samples, to `fd`.
[[noreturn]] void speak_into(int fd, const std::string& text) {
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (rate <= 0 || espeak_SetVoiceByName("en-us") != EE_OK) ::_exit(2);
  espeak_SetSynthCallback(collect);
  std::vector<short> samples;
  g_samples = &samples;
  const espeak_ERROR status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  if (status != EE_OK) ::_exit(3);
  const bool sent = write_all(fd, &rate, sizeof rate) &&
                    write_all(fd, samples.data(), samples.size() * sizeof(short));
  ::_exit(sent ? 0 : 4);
}

}  // namespace

std::string spoken_wav(const std::string& text) {
  // libespeak-ng keeps state from one text to the next (a text sounds a little different after
  // another), and the engine's own phonemizer uses the same library in this process: each text
  // is spoken in a child process of its own, with the library as loaded, so the same text gives
  // the same samples whatever ran before it, and the engine's use of the library is left alone.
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
    speak_into(fds[1], text);
  }
  ::close(fds[1]);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int rate = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() < sizeof rate) {
    throw std::runtime_error("libespeak-ng refused the text");
  }
  std::memcpy(&rate, bytes.data(), sizeof rate);
  return sidecar::speech_wav::encode_pcm16_wav(bytes.substr(sizeof rate), rate);
}

}  // namespace ondara::test

namespace ondara::test {

std::string spoken_sentences_wav(const std::vector<std::string>& sentences, double pause_seconds) {
  std::vector<std::string> parts;
  std::uint32_t noise = 12345;
  for (const auto& sentence : sentences) {
    std::string wav = spoken_wav(sentence);
    const std::uint32_t rate = sidecar::support::read_wav_header(wav).frame_rate;
    const auto frames = static_cast<std::size_t>(pause_seconds * rate);
    std::string room;
    room.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
      noise = noise * 1103515245u + 12345u;
      const auto sample = static_cast<std::int16_t>(static_cast<int>((noise >> 16) % 61) - 30);
      room.push_back(static_cast<char>(static_cast<std::uint16_t>(sample) & 0xFF));
      room.push_back(static_cast<char>(static_cast<std::uint16_t>(sample) >> 8));
    }
    parts.push_back(std::move(wav));
    parts.push_back(sidecar::speech_wav::encode_pcm16_wav(room, rate));
  }
  return sidecar::speech_wav::merge_pcm_segments(parts, 0, false);
}

}  // namespace ondara::test
