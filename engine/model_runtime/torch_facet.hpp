#pragma once
// The torch runtime's face for the OmniVoice and VoxCPM packages, over the stand-in runtime's
// "omnivoice" and "voxcpm" families: no CUDA and no MPS backend, the number types as tokens,
// each package's model class with its load and generation calls, VoxCPM's device resolution,
// and the runtime's own standard-error stream.
//
// Knobs of these snapshots' config.json, besides the families' own:
//   "reject_load_kwargs"  true: from_pretrained refuses its named arguments (ArgumentTypeError)
//   "rate_attribute"      "sample_rate" (default), "sr" or "none": how an OmniVoice model
//                         reports its rate
//   "print_to_stdout"     true: generation prints progress on the process's standard output

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model_runtime/speech_families.hpp"

namespace ondara::model_runtime::torch_facet {

// A call that does not accept one of its named arguments.
class ArgumentTypeError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* type_name() const noexcept override { return "TypeError"; }
};

enum class DType { float16, float32 };
const char* dtype_name(DType dtype);

// This runtime has neither: both answer false.
bool cuda_is_available();
// Whether `torch.backends.mps` exists at all (it does not here).
bool has_mps_backend();
bool mps_is_available();

// The stream the runtime writes its warnings to; stderr unless replaced. Replaceable from any
// thread; the previous stream is returned.
std::FILE* runtime_stderr();
std::FILE* set_runtime_stderr(std::FILE* stream);

using Waveform = std::vector<float>;

// ---- OmniVoice -------------------------------------------------------------------------------

struct OmniVoiceGenerationConfig {
  int num_step = 32;
  double guidance_scale = 2.0;
};

// The keywords of one text; absent ones are not passed.
struct OmniVoiceKeywords {
  std::string text;
  std::optional<std::string> language{};
  std::optional<std::string> ref_audio{};
  std::optional<std::string> ref_text{};
  std::optional<std::string> instruct{};
  std::optional<double> speed{};
  std::optional<OmniVoiceGenerationConfig> generation_config{};
};

// The keywords of parallel lists, one entry per text; an absent list is passed as None.
struct OmniVoiceListKeywords {
  std::vector<std::string> text;
  std::optional<std::vector<std::optional<std::string>>> language{};
  std::optional<std::vector<std::optional<std::string>>> ref_audio{};
  std::optional<std::vector<std::optional<std::string>>> ref_text{};
  std::optional<std::vector<std::optional<std::string>>> instruct{};
  std::optional<std::vector<std::optional<double>>> speed{};
  std::optional<OmniVoiceGenerationConfig> generation_config{};
};

class OmniVoiceModel {
 public:
  virtual ~OmniVoiceModel() = default;
  // One waveform.
  virtual Waveform generate(const OmniVoiceKeywords& keywords) = 0;
  // One waveform per text, in order.
  virtual std::vector<Waveform> generate(const OmniVoiceListKeywords& keywords) = 0;
  // The model's `sample_rate` and `sr` attributes; absent when it has none.
  virtual std::optional<int> sample_rate() const = 0;
  virtual std::optional<int> sr() const = 0;
};

struct OmniVoice {
  // FileNotFoundError when `source` is no snapshot folder; ArgumentTypeError for refused named
  // arguments; the family's own load failures.
  static std::shared_ptr<OmniVoiceModel> from_pretrained(const std::string& source,
                                                         const std::string& device_map,
                                                         std::optional<DType> dtype);
};

// ---- VoxCPM ----------------------------------------------------------------------------------

struct VoxCPMTTSModel {
  std::optional<int> sample_rate;
};

class VoxCPMModel {
 public:
  virtual ~VoxCPMModel() = default;
  // `keywords`: an object of named arguments ("text", "cfg_value", "inference_timesteps",
  // "normalize", "denoise", "reference_wav_path", "prompt_wav_path", "prompt_text"); any other
  // name is an ArgumentTypeError. A leading "(...)" of the text is the control instruction.
  virtual Waveform generate(const nlohmann::ordered_json& keywords) = 0;
  // The `tts_model` member; absent when the model has none.
  virtual std::optional<VoxCPMTTSModel> tts_model() const = 0;
};

struct VoxCPM {
  static std::shared_ptr<VoxCPMModel> from_pretrained(const std::string& source, bool optimize,
                                                      const std::string& device,
                                                      bool load_denoiser);
};

// voxcpm.model.utils.resolve_runtime_device: "cpu" here, whatever was asked.
std::string resolve_runtime_device(const std::string& device, const std::string& configured_device);

}  // namespace ondara::model_runtime::torch_facet
