#pragma once
// The VoxCPM torch-runtime engine: its model id and settings, the in-process adapter that keeps
// the runtime's module families bound to the "tts-voxcpm" layer, loads the model and generates
// one request, and the client adapter that runs every request in a fresh
// `ondara_sidecar.voxcpm_child` worker.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model_runtime/torch_facet.hpp"
#include "ondara_sidecar/adapters/_worker_exchange.hpp"
#include "ondara_sidecar/adapters/family_support.hpp"
#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/models/runtime_features.hpp"

namespace ondara::sidecar::adapters {

inline constexpr char VOXCPM_MODEL_ID[] = "voxcpm";
inline constexpr char DEFAULT_VOXCPM_MODEL[] = "openbmb/VoxCPM2";
inline constexpr char DEFAULT_VOXCPM_VOICE[] = "default";
inline constexpr char DEFAULT_VOXCPM_DEVICE[] = "auto";
inline constexpr double DEFAULT_VOXCPM_CFG_VALUE = 2.0;
inline constexpr std::int64_t DEFAULT_VOXCPM_INFERENCE_TIMESTEPS = 10;
inline constexpr double VOXCPM_CHILD_TIMEOUT_SECONDS = 600.0;
// "torch", "torchaudio", "transformers", "voxcpm".
extern const std::vector<std::string> VOXCPM_RUNTIME_MODULE_PREFIXES;
// "transformers", "voxcpm": the families dropped from the module table unless they came from the
// runtime.
extern const std::vector<std::string> VOXCPM_RUNTIME_PYTHON_ONLY_MODULE_PREFIXES;

struct VoxCPMConfig {
  std::string model = DEFAULT_VOXCPM_MODEL;
  std::string default_voice = DEFAULT_VOXCPM_VOICE;
  std::string device = DEFAULT_VOXCPM_DEVICE;
  double cfg_value = DEFAULT_VOXCPM_CFG_VALUE;
  std::int64_t inference_timesteps = DEFAULT_VOXCPM_INFERENCE_TIMESTEPS;
  bool optimize = false;

  std::string to_text() const;
  bool operator==(const VoxCPMConfig&) const = default;
};

namespace voxcpm {

using Model = std::shared_ptr<model_runtime::torch_facet::VoxCPMModel>;
using Roots = std::vector<std::string>;

// Whether `name` is one of the four families or a member of one ("torch.nn").
bool module_uses_runtime_family(const std::string& name);
// The module's file, then its package search locations, then its spec's; a placeholder declares
// nothing.
std::vector<std::string> declared_module_paths(const runtime_features::Module& module);
// Whether one declared path, made canonical, lies in (or is) one of `roots`.
bool module_is_loaded_from_runtime(const runtime_features::Module& module, const Roots& roots);

// Brackets "()（）" removed, Unicode white space trimmed; absent when nothing is left.
std::optional<std::string> clean_control_instruction(const std::optional<std::string>& instruction);
// "voxcpm.generate.request has_instructions=... final_text_length=..."
std::string generation_request_line(const TTSRequest& request,
                                    const nlohmann::ordered_json& kwargs);

// While alive, the runtime writes its error stream to the null device.
class SuppressBrokenRuntimeStderr {
 public:
  SuppressBrokenRuntimeStderr();
  ~SuppressBrokenRuntimeStderr();
  SuppressBrokenRuntimeStderr(const SuppressBrokenRuntimeStderr&) = delete;
  SuppressBrokenRuntimeStderr& operator=(const SuppressBrokenRuntimeStderr&) = delete;

 private:
  std::FILE* null_ = nullptr;
  std::FILE* previous_ = nullptr;
};

}  // namespace voxcpm

class VoxCPMLocalTTSAdapter : public TTSAdapter {
 public:
  explicit VoxCPMLocalTTSAdapter(VoxCPMConfig config);

  const VoxCPMConfig& config() const { return config_; }
  std::string config_text() const override { return config_.to_text(); }

  TTSResult generate(const TTSRequest& request) override;
  nlohmann::ordered_json build_generate_kwargs(const TTSRequest& request) const;
  voxcpm::Model load_model(const std::string& model_ref);
  // The selected voice (blank: the configured default) when it is "default"; otherwise
  // OndaraError "voice_unavailable".
  std::string resolve_voice(const std::string& voice) const;

  // The module isolation.
  voxcpm::Roots activate_runtime_paths() const;
  void prepare_runtime_python_modules(const voxcpm::Roots& roots) const;
  void purge_non_runtime_module_family(const std::string& prefix, const voxcpm::Roots& roots) const;
  void assert_runtime_module_origin(const std::string& name, const runtime_features::Module& module,
                                    const voxcpm::Roots& roots) const;
  void ensure_runtime_modules_loaded(const voxcpm::Roots& roots) const;
  static OndaraError missing_dependency_error(std::exception_ptr cause = nullptr);

  std::vector<std::string> loaded_references() const { return models_.keys(); }

 private:
  VoxCPMConfig config_;
  std::mutex lock_;  // held across every look-up and load
  ModelMap<model_runtime::torch_facet::VoxCPMModel> models_;
};

// The worker request object of one request (18 members; the clone prompt is not sent).
nlohmann::ordered_json voxcpm_request_payload(const TTSRequest& request);
// The audio of a worker result; OndaraError "voxcpm_child_invalid_response".
std::string voxcpm_required_worker_audio_bytes(const nlohmann::ordered_json& payload);

struct VoxCPMWorkerSeams {
  worker_exchange::CommandBuilder command = worker_exchange::default_command_builder();
  double timeout_seconds = VOXCPM_CHILD_TIMEOUT_SECONDS;
  std::size_t max_output_bytes = std::size_t{512} << 20;
};

// Runs one worker and returns its `result` object, or raises OndaraError.
nlohmann::ordered_json run_voxcpm_child(const nlohmann::ordered_json& payload,
                                        const VoxCPMWorkerSeams& seams = {});

class VoxCPMSubprocessTTSAdapter : public TTSAdapter {
 public:
  explicit VoxCPMSubprocessTTSAdapter(VoxCPMConfig config, VoxCPMWorkerSeams seams = {});

  const VoxCPMConfig& config() const { return config_; }
  std::string config_text() const override { return config_.to_text(); }
  TTSResult generate(const TTSRequest& request) override;

 private:
  VoxCPMConfig config_;
  VoxCPMWorkerSeams seams_;
};

}  // namespace ondara::sidecar::adapters
