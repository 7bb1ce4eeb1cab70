#pragma once
// The text-AI routes: the configuration read and update (with a token check of their own), the
// connection test, and the text tasks (speech-script analysis, transcript edits, voice names).

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"
#include "ondara_sidecar/text_ai/textai_shared.hpp"

namespace ondara::sidecar::routes {

// What the routes call; the task routes hand `chat` and `is_configured` to the task modules at
// every request.
struct LlmDependencies {
  std::shared_ptr<const textai_shared::ChatFunction> chat;
  std::shared_ptr<const textai_shared::IsConfiguredFunction> is_configured;
  std::function<nlohmann::ordered_json(const std::optional<std::string>& language)> test_connection;
  std::function<nlohmann::ordered_json()> masked_view;
  std::function<nlohmann::ordered_json()> revealed_view;
  std::function<nlohmann::ordered_json(const textai_prefs::SaveRequest&)> save;
};

// Over the settings file with keys in the desktop keyring, the libcurl wire and the local
// runtime adapter.
LlmDependencies real_llm_dependencies();

void register_llm_routes(http::Application& app,
                         LlmDependencies dependencies = real_llm_dependencies());

}  // namespace ondara::sidecar::routes
