#pragma once
// espeak-ng synthesis for the stand-in speech models, under one process-wide lock (espeak-ng is
// not thread-safe), and resampling to a model's rate.

#include <string>
#include <vector>

#include "model_runtime/model_runtime.hpp"
#include "model_runtime/speech_voice.hpp"

namespace ondara::model_runtime::detail {

// espeak-ng's normal speaking rate, in words a minute.
inline constexpr int kNormalWordsPerMinute = 175;

struct Synthesised {
  std::vector<short> samples;
  int sample_rate = 0;
};

// Speaks `text` (UTF-8) in `voice` at `words_per_minute` (clamped to what espeak-ng takes).
// Throws GenerationError when espeak-ng cannot be initialised or has no such voice, and
// GenerationCanceled when `stop` answers true (asked at every block of speech espeak-ng hands
// over, a fifth of a second each).
Synthesised synthesise(const std::string& text, const Voice& voice,
                       int words_per_minute = kNormalWordsPerMinute, const StopCheck& stop = {});

// The data folder espeak-ng reads (the one set last, else its own); throws GenerationError when
// espeak-ng cannot be initialised.
std::string espeak_data_folder();
// Re-initialises espeak-ng on the data folder `folder` (a folder holding "phontab", or one
// holding "espeak-ng-data"); later speech reads it. Throws GenerationError when espeak-ng cannot
// be initialised there.
void set_espeak_data_folder(const std::string& folder);

// The samples at `rate`, as floats in [-1, 1].
std::vector<float> to_rate(const Synthesised& speech, int rate);

// The fault knobs every generation call meets (a snapshot's config.json sets them).
struct CallKnobs {
  int fail_first_calls = 0;
  bool out_of_memory = false;
  std::string fail_marker;
  double generate_delay_ms = 0;
  // Generation waits until this file exists (a test releases a held call so).
  std::string generate_hold_file;
};

// Waits and throws as the knobs say for call number `call` (from 0) over `texts`, in the order a
// real runtime would meet them. The waits ask `stop` and end in GenerationCanceled.
void apply_call_knobs(const CallKnobs& knobs, int call, const std::vector<std::string>& texts,
                      const StopCheck& stop = {});

}  // namespace ondara::model_runtime::detail
