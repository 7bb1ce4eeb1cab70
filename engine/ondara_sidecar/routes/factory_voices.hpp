#pragma once
// The factory voice developer routes under /dev/factory-voices; each answers 404 unless the
// developer tools are switched on.

#include <cstdint>
#include <memory>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_samples.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_shelf.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/speech/provider_types.hpp"

namespace ondara::sidecar::routes {

// A speech adapter whose generate runs with the model runtime to itself; a busy runtime is
// waited for.
class RuntimeLockedTTSAdapter final : public adapters::TTSAdapter {
 public:
  explicit RuntimeLockedTTSAdapter(std::shared_ptr<adapters::TTSAdapter> inner);
  adapters::TTSResult generate(const adapters::TTSRequest& request) override;
  std::string config_text() const override { return inner_->config_text(); }

 private:
  std::shared_ptr<adapters::TTSAdapter> inner_;
};

// The same map with every adapter wrapped in a RuntimeLockedTTSAdapter.
adapters::TTSAdapters runtime_locked_adapters(const adapters::TTSAdapters& adapters);

// An empty text-AI pair stands for the engine's own text AI, built at first use.
void register_factory_voice_routes(http::Application& app,
                                   app_providers::CurrentConfig current_config,
                                   app_providers::CurrentTTSAdapters current_tts_adapters,
                                   stock_voice_samples::TextaiDeps textai = {});

namespace factory_voice_bodies {
// The staging bodies through the shared field reader (422 "invalid_request" for wrong kinds).
stock_voice_shelf::CreateFields read_create_body(const nlohmann::ordered_json& body);
stock_voice_shelf::UpdateFields read_update_body(const nlohmann::ordered_json& body);
stock_voice_samples::PresetTextArgs read_preset_text_body(const nlohmann::ordered_json& body);
struct PlanBody {
  nlohmann::ordered_json languages = nlohmann::ordered_json::array();  // texts
  std::int64_t count_per_language = 0;
  nlohmann::ordered_json engine_model_id;  // text or null
};
PlanBody read_plan_body(const nlohmann::ordered_json& body);
}  // namespace factory_voice_bodies

}  // namespace ondara::sidecar::routes
