#pragma once
// The audiobook project routes.

#include <memory>

#include "ondara_sidecar/audiobooks/execution.hpp"
#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::routes {

void register_audiobook_routes(http::Application& app,
                               std::shared_ptr<audiobooks::SpeechExecution> audiobook_execution);

}  // namespace ondara::sidecar::routes
