#pragma once
// The text-AI configuration and text routes.

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_llm_routes(http::Application& app);

}  // namespace ondara::sidecar::routes
