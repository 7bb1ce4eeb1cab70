#pragma once
// The engine's HTTP application.

#include <memory>

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::app {

// A new application with its own dispatcher, staging, adapter caches and providers, its request
// layers, error handlers and every route family registered in the engine's fixed order.
std::shared_ptr<http::Application> create_app();

// The module-level application the engine serves, built by create_app on first use.
http::Application& application();

}  // namespace ondara::sidecar::app
