/*
 * Assembles an http::Application with the engine's middleware and error handlers around a test's
 * routes, makes requests that carry the engine token, and reads or clears the audit rows with
 * direct SQL. Token and database both come from layers_home(), so what a request leaves behind can
 * be looked up afterwards by its request id.
 */
#include "support/layered_app.hpp"

#include <filesystem>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/store/persistence.hpp"

namespace ondara::test {
namespace http = sidecar::http;
namespace app = sidecar::app;

const TempEngineHome& layers_home() { return process_home(); }

std::string layers_token() {
  // Called for its effect: the home's environment must be set before the key is looked up or
  // created.
  layers_home();
  return sidecar::local_key::ensure_local_key();
}

std::unique_ptr<http::Application> layered_app(
    const std::function<void(http::Application&)>& add_routes) {
  layers_home();
  auto application = std::make_unique<http::Application>(http::AppInfo{"test", "0", "test"});
  add_routes(*application);
  // The middleware added last is the outer one, so the guard sees a request before the request id
  // layer does. Swapping these two lines would reverse that.
  application->add_middleware(app::make_request_id_middleware());
  application->add_middleware(app::loopback_origin_guard);
  application->set_ondara_error_handler(app::ondara_error_handler);
  application->set_validation_error_handler(app::validation_error_handler);
  application->set_http_error_handler(app::http_error_handler);
  application->set_unhandled_error_handler(app::unhandled_error_handler);
  return application;
}

http::Request loopback_request(const std::string& method, const std::string& path) {
  http::Request request;
  request.method = method;
  request.path = path;
  request.client_host = "127.0.0.1";
  request.client_port = 40000;
  request.headers.emplace("Host", "127.0.0.1:19280");
  request.headers.emplace(sidecar::local_key::LOCAL_KEY_HEADER, layers_token());
  return request;
}

nlohmann::ordered_json json_of(const http::Response& response) {
  // A body that is not JSON makes parse throw, which fails the calling test.
  return nlohmann::ordered_json::parse(response.body);
}

std::optional<sidecar::sqlite::Row> audit_row(const std::string& request_id) {
  auto connection = sidecar::sqlite::Connection::open(layers_home().database_file());
  // Selecting from a table that does not exist is an SQL error, so its presence is checked first.
  // An empty answer therefore means either no table or no row with that id.
  if (!connection.execute("SELECT name FROM sqlite_master WHERE name = 'request_audit_logs'")
           .fetchone()) {
    return std::nullopt;
  }
  return connection.execute("SELECT * FROM request_audit_logs WHERE request_id = ?", {request_id})
      .fetchone();
}

void clear_audit_rows() {
  // Without a database file there is nothing to clear, so no connection is opened.
  if (!std::filesystem::exists(layers_home().database_file())) return;
  auto connection = sidecar::sqlite::Connection::open(layers_home().database_file());
  if (connection.execute("SELECT name FROM sqlite_master WHERE name = 'request_audit_logs'")
          .fetchone()) {
    connection.execute("DELETE FROM request_audit_logs");
  }
}

}  // namespace ondara::test
