/*
 * Binds port 0 before the serving thread starts, so that thread listens on a bound server, and
 * stops the server before joining the thread.
 */
#include "support/served_app.hpp"

namespace ondara::test {

ServedApp::ServedApp(sidecar::http::Application& app, sidecar::http::ServerOptions options,
                     const std::string& host)
    : server_(std::make_unique<sidecar::http::Server>(app, options)) {
  server_->bind(host, 0);
  thread_ =
      sidecar::threads::NamedThread("test-http-server", [this] { server_->listen_after_bind(); });
}

ServedApp::~ServedApp() {
  server_->stop();
  thread_.join();
}

}  // namespace ondara::test
