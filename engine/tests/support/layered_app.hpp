#pragma once
// An application with the engine's request layers in their real order (unhandled-error handler
// outside everything, then the loopback guard, then the request id and audit layer, then the
// error handlers inside the routing) over routes a test adds, and the temporary engine home its
// token file and state database live in.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/engine_home.hpp"

namespace ondara::test {

// The test process's engine home (process_home()); its environment is set on the first call,
// which must come before any thread starts (a fixture's SetUp is early enough).
const TempEngineHome& layers_home();

// The engine token of layers_home() (created on first use).
std::string layers_token();

std::unique_ptr<sidecar::http::Application> layered_app(
    const std::function<void(sidecar::http::Application&)>& add_routes);

// A request from 127.0.0.1 that passes the guard: Host 127.0.0.1:19280 and the engine token.
sidecar::http::Request loopback_request(const std::string& method, const std::string& path);

// The body of a JSON response, parsed.
nlohmann::ordered_json json_of(const sidecar::http::Response& response);

// The request_audit_logs row of that request id, read straight from the database file.
std::optional<sidecar::sqlite::Row> audit_row(const std::string& request_id);

// Removes every request_audit_logs row, so that a case meets no row of an earlier one.
void clear_audit_rows();

}  // namespace ondara::test
