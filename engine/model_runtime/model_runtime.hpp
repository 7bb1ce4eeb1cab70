#pragma once
// The model runtime as far as the engine's memory bookkeeping needs it: model snapshot folders
// loaded into memory, and the runtime's byte counters.
//
// A loaded model counts the bytes of its weight files as active memory. When the last reference
// to it goes, those bytes move to the allocator cache, where they stay until clear_cache().

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace ondara::model_runtime {

// A snapshot folder that cannot be loaded: no folder, no or broken config.json, no weights.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One model held in memory. Not copyable: its bytes are accounted once.
class LoadedModel {
 public:
  LoadedModel(std::filesystem::path folder, nlohmann::json config, std::int64_t weight_bytes);
  ~LoadedModel();  // moves the weight bytes from active to cache memory
  LoadedModel(const LoadedModel&) = delete;
  LoadedModel& operator=(const LoadedModel&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  const nlohmann::json& config() const { return config_; }
  std::int64_t weight_bytes() const { return weight_bytes_; }

 private:
  std::filesystem::path folder_;
  nlohmann::json config_;
  std::int64_t weight_bytes_;
};

// Loads the snapshot in `folder`: config.json must hold a JSON object, and the folder (or a
// folder below it) must hold at least one weight file (*.safetensors, *.npz, *.bin, *.pt, *.pth,
// *.gguf). The config member "load_delay_ms" (a test knob) makes the load take that long.
// Throws LoadError.
std::shared_ptr<LoadedModel> load_model(const std::filesystem::path& folder);

// True once any model was loaded in this process.
bool is_loaded();
std::int64_t get_active_memory();
std::int64_t get_cache_memory();
// The highest active figure seen so far.
std::int64_t get_peak_memory();
// Empties the allocator cache.
void clear_cache();

}  // namespace ondara::model_runtime
