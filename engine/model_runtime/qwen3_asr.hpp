#pragma once
// Speech recognition in the model runtime: the families "qwen3_asr" (a recogniser) and
// "qwen3_aligner" (a forced aligner). Their snapshots' config.json and weight files are read and
// checked; the audio is recognised by PocketSphinx with its US English model, and the aligner
// aligns a given transcript with a grammar of its words, so only English is understood.
//
// Results are loose values, as the models' own results are: the recogniser's a record
// {text, language, segments [{id, start, end, text}], time_stamps [{text, start, end}] (with the
// knob "time_stamps")}, the aligner's a record {items [record {text, start_time, end_time}]}.

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model_runtime/loose_value.hpp"
#include "model_runtime/model_runtime.hpp"

namespace ondara::model_runtime::detail {
class SphinxDecoder;
}

namespace ondara::model_runtime::stt {

// Decoded audio: mono samples in [-1, 1] at 16 kHz.
struct Waveform {
  std::vector<float> samples;
  int sample_rate = 16000;
};

// Decodes a 16-bit PCM or 32-bit float WAV file to 16 kHz mono. Throws GenerationError for a
// file that is no such WAV, OutOfMemoryError when the samples do not fit in memory.
std::shared_ptr<const Waveform> load_audio(const std::string& path);

// The token every generation call is handed.
class GenerationStream {};
const GenerationStream& generation_stream();

// The named options of one generation.
struct GenerateOptions {
  bool verbose = false;
  const GenerationStream* generation_stream = nullptr;
  std::optional<std::string> text{};      // aligner: the transcript to align
  std::optional<std::string> language{};  // aligner: a language name such as "English"
  // Asked during the delay knob and every quarter second of audio (GenerationCanceled).
  StopCheck stop{};
};

// A loaded recogniser or aligner. generate() may be called from several threads; the calls of
// one model run one at a time.
class Qwen3Model {
 public:
  virtual ~Qwen3Model() = default;
  // "qwen3_asr" or "qwen3_aligner".
  virtual std::string family() const = 0;
  // Throws GenerationError, or OutOfMemoryError when the model runs out of memory.
  virtual LooseValue generate(const Waveform& audio, const GenerateOptions& options) = 0;
};

// Loads a snapshot of either family: config.json ("family" or "model_type" naming
// "qwen3_asr", "qwen3_aligner" or "qwen3_forced_aligner") and a safetensors weight file
// ("weights", default "model.safetensors") whose header is read within bounds. Throws
// FileNotFoundError (no folder, config.json or weight file) or LoadError. Config knobs:
//   "load_delay_ms"      the load takes that long
//   "fail_load"          true: the load fails with LoadError
//   "generate_delay_ms"  every generation call takes that much longer
//   "out_of_memory"      true: every generation call fails with OutOfMemoryError
//   "time_stamps"        true: the recogniser's result also times every word
std::shared_ptr<Qwen3Model> load_model(const std::filesystem::path& folder);

}  // namespace ondara::model_runtime::stt
