#pragma once
// In-process voice design on the managed engine home: the Qwen3-TTS voice-design adapter on a
// stand-in snapshot, wrapped so a test can act inside each generation.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/error_code.hpp"
#include "support/job_cancel.hpp"

namespace ondara::test {

// Passes every generation to the real adapter; `before_call` (1-based call number) runs first
// and may throw in its place.
class HookedDesignAdapter : public sidecar::adapters::TTSAdapter {
 public:
  explicit HookedDesignAdapter(std::shared_ptr<sidecar::adapters::TTSAdapter> inner);
  sidecar::adapters::TTSResult generate(const sidecar::adapters::TTSRequest& request) override;

  std::function<void(int)> before_call;
  int calls = 0;
  int finished = 0;  // generations that returned
  std::vector<sidecar::adapters::TTSRequest> requests;

 private:
  std::shared_ptr<sidecar::adapters::TTSAdapter> inner_;
};

// The voice-design adapter of the managed home's configuration, its snapshot written into the
// managed model cache with the stand-in knobs of `knobs`.
std::shared_ptr<HookedDesignAdapter> managed_design_adapter(
    const nlohmann::ordered_json& knobs = nlohmann::ordered_json::object());

// Empties what the design tests write: the managed state (reset_managed_state) and the design
// selection receipts.
void reset_design_state();

// The designed voices' reference-audio folder of the managed home's voice library.
std::filesystem::path designed_reference_folder();

// The ids of the stored jobs of task "tts.voice_design", in creation order.
std::vector<std::string> design_job_ids();

}  // namespace ondara::test
