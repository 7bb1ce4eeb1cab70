#include "support/spoken_wav.hpp"

#include <espeak-ng/speak_lib.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "ondara_sidecar/support/speech_wav.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"

namespace ondara::test {
namespace {

std::vector<short>* g_samples = nullptr;

int collect(short* samples, int count, espeak_EVENT*) {
  if (samples != nullptr && g_samples != nullptr)
    g_samples->insert(g_samples->end(), samples, samples + count);
  return 0;
}

}  // namespace

std::string spoken_wav(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard guard(mutex);
  // Started once and never terminated: espeak_Terminate can wait for its own queue thread.
  static const int rate = [] {
    const int sample_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (sample_rate > 0) espeak_SetSynthCallback(collect);
    return sample_rate;
  }();
  if (rate <= 0 || espeak_SetVoiceByName("en-us") != EE_OK) {
    throw std::runtime_error("libespeak-ng could not start with voice en-us");
  }
  std::vector<short> samples;
  g_samples = &samples;
  const espeak_ERROR status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  g_samples = nullptr;
  if (status != EE_OK) throw std::runtime_error("libespeak-ng refused the text");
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

}  // namespace ondara::test
