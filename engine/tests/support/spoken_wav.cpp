#include "support/spoken_wav.hpp"

#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/speech_wav.hpp"

namespace ondara::test {
namespace {

// espeak-ng carries a little state from one synthesis into the next (a voice's waveform does not
// start afresh), and the runtime under test may drive the same library inside this process, so
// the same text would sound slightly different depending on what was spoken before it, and a
// recognition case would hear a different recording in another order of the cases. Every text is
// therefore spoken by a fresh fork of a speaker process started before anything else ran: the
// same samples each time.

std::vector<short>* g_samples = nullptr;

int collect(short* samples, int count, espeak_EVENT*) {
  if (samples != nullptr && g_samples != nullptr)
    g_samples->insert(g_samples->end(), samples, samples + count);
  return 0;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::recv(fd, at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::send(fd, at, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// espeak-ng started with the US English voice; its sample rate, or 0.
int start_espeak() {
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (rate <= 0 || espeak_SetVoiceByName("en-us") != EE_OK) return 0;
  espeak_SetSynthCallback(collect);
  return rate;
}

// The samples of `text`; false when espeak-ng refused it.
bool synthesise(const std::string& text, std::vector<short>& samples) {
  g_samples = &samples;
  const espeak_ERROR status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  g_samples = nullptr;
  return status == EE_OK;
}

// The speaker: reads texts (length, bytes) and answers each from a fork of itself with the rate
// (0: refused) and the samples (count, values). Ends when this process's end of the socket closes.
[[noreturn]] void serve(int fd) {
  const int rate = start_espeak();
  for (;;) {
    std::uint64_t size = 0;
    if (!read_all(fd, &size, sizeof size)) ::_exit(0);
    std::string text(size, '\0');
    if (!read_all(fd, text.data(), text.size())) ::_exit(0);
    const pid_t child = ::fork();
    if (child == 0) {
      std::vector<short> samples;
      const std::int32_t answer = rate > 0 && synthesise(text, samples) ? rate : 0;
      const std::uint64_t count = samples.size();
      const bool sent = write_all(fd, &answer, sizeof answer) &&
                        write_all(fd, &count, sizeof count) &&
                        write_all(fd, samples.data(), samples.size() * sizeof(short));
      ::_exit(sent ? 0 : 1);
    }
    if (child < 0) {
      const std::int32_t none = 0;
      const std::uint64_t count = 0;
      if (!write_all(fd, &none, sizeof none) || !write_all(fd, &count, sizeof count)) ::_exit(0);
      continue;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// This process's end of the speaker's socket; -1 when there is no speaker. The speaker is a
// grandchild, so tests that look at this process's children never see it, and it holds none of
// this process's standard streams open.
int start_speaker() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int stream = 0; stream < 3; ++stream) ::dup2(null, stream);
      if (null > 2) ::close(null);
    }
    if (::fork() == 0) serve(ends[1]);
    ::_exit(0);
  }
  ::close(ends[1]);
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid < 0) {
    ::close(ends[0]);
    return -1;
  }
  return ends[0];
}

// Started while this process is still one thread, before any case runs.
const int g_speaker = start_speaker();

// The samples of `text` and their rate, from the speaker (or, without one, from espeak-ng here).
int speak(const std::string& text, std::vector<short>& samples) {
  if (g_speaker >= 0) {
    const std::uint64_t size = text.size();
    std::int32_t rate = 0;
    std::uint64_t count = 0;
    if (!write_all(g_speaker, &size, sizeof size) || !write_all(g_speaker, text.data(), size) ||
        !read_all(g_speaker, &rate, sizeof rate) || !read_all(g_speaker, &count, sizeof count)) {
      throw std::runtime_error("the speaker process has ended");
    }
    samples.resize(count);
    if (!read_all(g_speaker, samples.data(), count * sizeof(short))) {
      throw std::runtime_error("the speaker process has ended");
    }
    return rate;
  }
  // Started once and never terminated: espeak_Terminate can wait for its own queue thread.
  static const int rate = start_espeak();
  if (rate <= 0 || espeak_SetVoiceByName("en-us") != EE_OK) return 0;
  espeak_SetSynthCallback(collect);
  return synthesise(text, samples) ? rate : 0;
}

}  // namespace

std::string spoken_wav(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard guard(mutex);
  std::vector<short> samples;
  const int rate = speak(text, samples);
  if (rate <= 0) throw std::runtime_error("libespeak-ng could not speak the text with voice en-us");
  const std::string pcm(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  return sidecar::speech_wav::encode_pcm16_wav(pcm, rate);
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

const std::vector<std::string>& train_story_sentences() {
  static const std::vector<std::string> sentences = {
      "The morning train left the station on time.",
      "Many people were reading the news on their phones.",
      "A small dog was sleeping under the seat.",
      "Outside the window the fields were green and wide.",
      "The conductor walked slowly through the long car.",
      "He checked every ticket with a friendly smile.",
      "Near the front a child was drawing a house.",
      "Her mother watched the hills go by.",
      "After an hour the train stopped in a quiet town.",
      "Some people got off and others got on.",
      "The sun was high and the air was warm.",
      "Later the train crossed a river on a stone bridge.",
      "Birds were flying over the water in a long line.",
      "The old man by the door told a story about the war.",
      "Everyone in the car listened to him carefully.",
      "Finally the train reached the city in the evening.",
  };
  return sentences;
}

}  // namespace ondara::test
