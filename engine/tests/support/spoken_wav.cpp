#include "support/spoken_wav.hpp"

#include <espeak-ng/speak_lib.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "ondara_sidecar/routes/speech_wav.hpp"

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
  return sidecar::routes::encode_pcm16_wav(pcm, rate);
}

}  // namespace ondara::test
