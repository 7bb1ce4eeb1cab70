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

// Runs in a child that has never used libespeak-ng: the parent's copy is never initialised.
[[noreturn]] void speak_in_child(const std::string& text, int out) {
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (rate <= 0 || espeak_SetVoiceByName("en-us") != EE_OK) ::_exit(2);
  espeak_SetSynthCallback(collect);
  std::vector<short> samples;
  g_samples = &samples;
  const espeak_ERROR status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  if (status != EE_OK) ::_exit(3);
  std::string bytes(reinterpret_cast<const char*>(&rate), sizeof rate);
  bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(out, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) ::_exit(4);
    done += static_cast<std::size_t>(written);
  }
  ::_exit(0);
}

}  // namespace

// libespeak-ng carries state from one synthesis to the next (the same text comes out a little
// different every time), so each text is spoken by a fresh child: a recording depends on its
// text alone, never on what an earlier test had spoken.
std::string spoken_wav(const std::string& text) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for libespeak-ng");
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("libespeak-ng could not start");
  }
  if (pid == 0) {
    ::close(fds[0]);
    speak_in_child(text, fds[1]);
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
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int rate = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() < sizeof rate) {
    throw std::runtime_error("libespeak-ng could not speak the text with voice en-us");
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
