#pragma once
// Shared fixtures of the engine test suites.

#include "support/engine_client.hpp"
#include "support/engine_home.hpp"
#include "support/engine_process.hpp"
#include "support/log_capture.hpp"
