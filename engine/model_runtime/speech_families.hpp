#pragma once
// The speech families "kokoro", "voxcpm" and "omnivoice" of the stand-in runtime. Each loaded
// model is an interface tests substitute; an absent option field is an argument not passed.
//
// Voices differ audibly: a Kokoro voice id gives the language (first letter), the gender
// (second letter) and a pitch derived from its name; VoxCPM and OmniVoice take gender and pitch
// from the instruction or attributes ("female", "low pitch", ...) or from a reference clip.
// Kokoro applies `speed` itself, OmniVoice renders to `duration_s`, VoxCPM leaves tempo to its
// caller.
//
// Knobs of these snapshots' config.json, besides "load_delay_ms", "metal_unavailable",
// "fail_first_calls", "out_of_memory", "fail_marker" and "generate_delay_ms":
//   "import_failure"  true: the load fails with ImportError
//   "no_results"      true: generation yields no records
//   "silent_audio"    true: generation yields silence
//   "nan_audio"       true: generation yields NaN samples
//   "unmatched_weights"  weight names no parameter of the model takes: a strict load of a
//                     VoxCPM or OmniVoice snapshot fails with LoadError naming them

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_runtime/model_runtime.hpp"

namespace ondara::model_runtime {

// A runtime component (or one it needs) is missing.
class ImportError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* type_name() const noexcept override { return "ImportError"; }
};

// ---- Kokoro ----------------------------------------------------------------------------------

struct KokoroOptions {
  std::string text{};
  std::optional<std::string> voice{};
  std::optional<double> speed{};
  std::optional<std::string> lang_code{};
  StopCheck stop{};  // asked through the waits and the synthesis (GenerationCanceled)
};

class KokoroModel {
 public:
  virtual ~KokoroModel() = default;
  virtual std::vector<GenerationResult> generate(const KokoroOptions& options) = 0;
  // The writable repository id; absent when the model has none.
  virtual std::optional<std::string> repo_id() const = 0;
  virtual void set_repo_id(std::string repo_id) = 0;
};

// Loads a Kokoro snapshot folder. Voices come from `voices/<voice>.safetensors` in the folder,
// else from the folder the pipeline's snapshot_download returns for the voices repository
// (config "voices_repo", default "repo_id").
std::shared_ptr<KokoroModel> load_kokoro_model(const std::filesystem::path& folder);

namespace kokoro_pipeline {
// The pipeline's download binding: takes the repository id, returns its local folder. The stock
// binding downloads nothing and fails with FileNotFoundError. Replaceable from any thread.
using SnapshotDownload = std::function<std::filesystem::path(const std::string& repo_id)>;
SnapshotDownload snapshot_download();
void set_snapshot_download(SnapshotDownload download);
// True once the pipeline component was loaded in this process (a Kokoro model loaded).
bool loaded();
}  // namespace kokoro_pipeline

namespace spacy_cli {
// spaCy's model download entry point; the stock one fails with ImportError (nothing is
// downloaded here). Replaceable from any thread.
using Download = std::function<void(const std::string& model)>;
Download download();
void set_download(Download download);
}  // namespace spacy_cli

// The eSpeak NG data loader: the data folder the runtime's eSpeak NG reads.
namespace espeakng_loader {
std::filesystem::path get_data_path();
}  // namespace espeakng_loader

// The phonemiser's eSpeak wrapper: points every later eSpeak use of this process at `folder`.
namespace phonemizer_espeak {
void set_data_path(const std::string& folder);
}  // namespace phonemizer_espeak

// The Japanese reading component (MeCab): Kokoro's "j" text is read to kana through it.
namespace japanese_reader {
// The dictionary folder it reads, with the "mecabrc" in it; the one DICDIR setting of the
// dictionary package. Replaceable from any thread.
void set_dictionary(const std::filesystem::path& folder);
std::filesystem::path dictionary();
// `text` with every word written in katakana as the dictionary reads it (words it does not know
// stay as written). Throws GenerationError when no dictionary is set or MeCab cannot use it.
std::string to_kana(const std::string& text);
}  // namespace japanese_reader

// ---- VoxCPM ----------------------------------------------------------------------------------

struct VoxCPMOptions {
  std::string text{};
  int inference_timesteps = 10;
  double cfg_value = 2.0;
  std::optional<std::string> instruct{};
  std::optional<std::string> ref_audio{};
  std::optional<std::string> prompt_audio{};
  std::optional<std::string> prompt_text{};
  StopCheck stop{};
};

class VoxCPMModel {
 public:
  virtual ~VoxCPMModel() = default;
  virtual std::vector<GenerationResult> generate(const VoxCPMOptions& options) = 0;
};

// ---- OmniVoice -------------------------------------------------------------------------------

// The opaque clone prompt of a reference clip.
struct VoiceClonePrompt {
  std::string ref_audio;
  std::optional<std::string> ref_text;
  int variant_pitch = 50;  // what the clip's voice sounds like
  bool female = false;
  double seconds = 0;
};

// The model's audio tokenizer, which clone prompts are made with.
struct AudioTokenizer {
  int sample_rate = 24000;
};

struct OmniVoiceOptions {
  std::string text{};
  std::optional<std::string> language{};
  std::optional<std::string> instruct{};
  int num_steps = 32;
  double guidance_scale = 2.0;
  std::optional<std::shared_ptr<const VoiceClonePrompt>> ref_tokens{};
  std::optional<std::string> ref_text{};
  std::optional<double> duration_s{};
  StopCheck stop{};
};

// One list entry per request; num_steps and guidance_scale single values.
struct OmniVoiceBatchOptions {
  std::vector<std::string> text{};
  std::vector<std::optional<std::string>> language{};
  std::vector<std::optional<std::string>> instruct{};
  int num_steps = 32;
  double guidance_scale = 2.0;
  std::optional<std::vector<std::shared_ptr<const VoiceClonePrompt>>> ref_tokens{};
  std::optional<std::vector<std::optional<std::string>>> ref_text{};
  std::optional<std::vector<std::optional<double>>> duration_s{};
  StopCheck stop{};
};

class OmniVoiceModel {
 public:
  virtual ~OmniVoiceModel() = default;
  virtual std::vector<GenerationResult> generate(const OmniVoiceOptions& options) = 0;
  // One result per request, in request order.
  virtual std::vector<GenerationResult> generate_batch(const OmniVoiceBatchOptions& options) = 0;
  virtual int sample_rate() const = 0;
  virtual const AudioTokenizer& audio_tokenizer() const = 0;
};

// The clone prompt of the clip at `ref_audio`; throws GenerationError when it cannot be read.
std::shared_ptr<const VoiceClonePrompt> create_voice_clone_prompt(
    const std::string& ref_audio, const AudioTokenizer& tokenizer,
    const std::optional<std::string>& ref_text);

// Estimates speech length in frames (25 a second) from the text and a reference.
class RuleDurationEstimator {
 public:
  double estimate_duration(const std::string& text, const std::string& ref_text,
                           double ref_length) const;
};

// ---- loading ---------------------------------------------------------------------------------

// Load a snapshot folder of their family. Throw ImportError (knob), FileNotFoundError (no folder,
// config.json or weights) or LoadError (another family's snapshot, "metal_unavailable", a
// weight no parameter takes under `strict`, ...).
std::shared_ptr<VoxCPMModel> load_voxcpm_model(const std::filesystem::path& folder,
                                               bool strict = false);
std::shared_ptr<OmniVoiceModel> load_omnivoice_model(const std::filesystem::path& folder,
                                                     bool strict = false);

}  // namespace ondara::model_runtime
