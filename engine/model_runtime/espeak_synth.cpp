/*
 * Turns text into 16-bit speech with espeak-ng and converts it to floats at a requested rate.
 * Every function that touches espeak-ng takes the mutex of one shared state first, and the helpers
 * ending in `_locked` rely on their caller holding it. A synthesis initialises the engine on first
 * need, selects the voice, and then gathers blocks through a callback that also polls the caller's
 * stop check. Resampling and the fault knobs use none of that state and run without the lock.
 */
#include "model_runtime/espeak_synth.hpp"

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "model_runtime/model_runtime.hpp"

namespace ondara::model_runtime::detail {
namespace {

// ---- espeak-ng: not thread-safe, so one process-wide lock around every use -------------------

struct Espeak {
  std::mutex mutex;
  int sample_rate = 0;      // 0: not initialised yet; -1: initialisation failed
  std::string data_folder;  // empty: espeak-ng's own
  // The voice selected last: espeak-ng keeps a little memory at every selection, so the same
  // voice is not selected again.
  std::string voice_name;
};

Espeak& espeak() {
  static Espeak engine;
  return engine;
}

// Where one synthesis puts its samples, and what may stop it.
struct Collecting {
  std::vector<short> samples;
  const StopCheck* stop = nullptr;
  bool stopped = false;
};

// espeak-ng hands the speech over a block at a time; answering 1 ends the synthesis.
int collect_samples(short* samples, int count, espeak_EVENT* events) {
  if (events == nullptr) return 0;
  auto* out = static_cast<Collecting*>(events->user_data);
  if (out == nullptr) return 0;
  // Once set, `stopped` stays set, so a later block ends the synthesis without asking the caller
  // again.
  if (out->stopped || (out->stop != nullptr && *out->stop && (*out->stop)())) {
    out->stopped = true;
    return 1;
  }
  if (samples != nullptr && count > 0)
    out->samples.insert(out->samples.end(), samples, samples + count);
  return 0;
}

// Initialises on first use and remembers the outcome. After a failure the rate stays -1 and each
// later call throws at once, until set_espeak_data_folder puts it back to 0.
int espeak_rate_locked(Espeak& engine) {
  if (engine.sample_rate == 0) {
    const int rate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0,
                          engine.data_folder.empty() ? nullptr : engine.data_folder.c_str(),
                          espeakINITIALIZE_DONT_EXIT);
    engine.sample_rate = rate > 0 ? rate : -1;
    // The callback has to be registered before any synthesis, and again after each initialisation.
    if (rate > 0) espeak_SetSynthCallback(collect_samples);
  }
  if (engine.sample_rate < 0) throw GenerationError("espeak-ng could not be initialised");
  return engine.sample_rate;
}

void select_voice_locked(Espeak& engine, const Voice& voice, int words_per_minute) {
  const std::string name = voice.language + "+" + voice.variant;
  if (engine.voice_name != name) {
    // Forgotten before the attempt: if both selections fail, the next call must not take the old
    // name for the voice in use.
    engine.voice_name.clear();
    // An unknown language falls back to English with the same variant: "xx+f2" is tried as
    // "en+f2".
    if (espeak_SetVoiceByName(name.c_str()) != EE_OK &&
        espeak_SetVoiceByName(("en+" + voice.variant).c_str()) != EE_OK) {
      throw GenerationError("espeak-ng has no voice " + name);
    }
    // The requested name is kept even when the fallback was taken, so repeating the request
    // selects nothing anew.
    engine.voice_name = name;
  }
  // Pitch and rate are not part of the remembered name, so they are set on every call.
  espeak_SetParameter(espeakPITCH, voice.pitch, 0);
  espeak_SetParameter(espeakRATE,
                      std::clamp(words_per_minute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
}

}  // namespace

Synthesised synthesise(const std::string& text, const Voice& voice, int words_per_minute,
                       const StopCheck& stop) {
  // Asked before the lock, so a call that is already cancelled does not queue behind another
  // synthesis.
  stop_if_asked(stop);
  Espeak& engine = espeak();
  std::lock_guard guard(engine.mutex);
  Synthesised out;
  out.sample_rate = espeak_rate_locked(engine);
  select_voice_locked(engine, voice, words_per_minute);
  Collecting collecting;
  collecting.stop = &stop;
  // The size counts the terminating zero byte.
  const espeak_ERROR error = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                          espeakCHARS_UTF8, nullptr, &collecting);
  // Checked before the error code, so a stopped call is reported as cancelled whatever espeak-ng
  // returned.
  if (collecting.stopped) throw GenerationCanceled("the synthesis was stopped by its caller");
  if (error != EE_OK) throw GenerationError("espeak-ng could not synthesise the text");
  espeak_Synchronize();
  if (collecting.stopped) throw GenerationCanceled("the synthesis was stopped by its caller");
  out.samples = std::move(collecting.samples);
  return out;
}

std::string espeak_data_folder() {
  Espeak& engine = espeak();
  std::lock_guard guard(engine.mutex);
  espeak_rate_locked(engine);
  const char* path = nullptr;
  espeak_Info(&path);
  if (path == nullptr || *path == '\0') throw GenerationError("espeak-ng names no data folder");
  return path;
}

// If this throws, the new folder stays set and the engine stays failed, so later speech throws too
// until another call succeeds.
void set_espeak_data_folder(const std::string& folder) {
  Espeak& engine = espeak();
  std::lock_guard guard(engine.mutex);
  // Initialised again in place: espeak_Terminate can wait forever for its queue thread after
  // synchronous synthesis.
  engine.sample_rate = 0;
  engine.data_folder = folder;
  engine.voice_name.clear();
  espeak_rate_locked(engine);
}

// ---- resampling ------------------------------------------------------------------------------

std::vector<float> to_rate(const Synthesised& speech, int rate) {
  std::vector<float> out;
  if (speech.samples.empty()) return out;
  if (speech.sample_rate == rate) {
    out.reserve(speech.samples.size());
    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
    for (short s : speech.samples) out.push_back(static_cast<float>(s) / 32768.0f);
    return out;
  }
  const double ratio = static_cast<double>(rate) / speech.sample_rate;
  // Room for the rounded-up length plus a margin: 1000 samples from 16000 to 24000 give 1500 + 16
  // = 1516 places, cut to the real count afterwards.
  out.resize(static_cast<std::size_t>(std::ceil(speech.samples.size() * ratio)) + 16);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread: the same every time
  std::size_t done = 0;
  const soxr_error_t error =
      soxr_oneshot(speech.sample_rate, rate, 1, speech.samples.data(), speech.samples.size(),
                   nullptr, out.data(), out.size(), &done, &io, &quality, &runtime);
  if (error != nullptr) throw GenerationError(std::string("resampling failed: ") + error);
  // The resampling filter can overshoot full scale near loud peaks.
  for (float& sample : out) sample = std::clamp(sample, -1.0f, 1.0f);
  out.resize(done);
  return out;
}

void apply_call_knobs(const CallKnobs& knobs, int call, const std::vector<std::string>& texts,
                      const StopCheck& stop) {
  while (!knobs.generate_hold_file.empty() && !std::filesystem::exists(knobs.generate_hold_file)) {
    wait_unless_stopped(10, stop);
  }
  wait_unless_stopped(knobs.generate_delay_ms, stop);
  // With fail_first_calls 2, calls 0 and 1 fail and call 2 goes on.
  if (call < knobs.fail_first_calls) throw GenerationError("generation failed (first calls fail)");
  if (knobs.out_of_memory) {
    throw OutOfMemoryError("[METAL] Command buffer execution failed: Insufficient Memory");
  }
  // Every text contains the empty string, so without this return an unset marker would fail every
  // call that has a text.
  if (knobs.fail_marker.empty()) return;
  for (const auto& text : texts) {
    if (text.find(knobs.fail_marker) != std::string::npos) {
      throw GenerationError("generation failed on the marker text");
    }
  }
}

}  // namespace ondara::model_runtime::detail
