#pragma once
// An Application served by the engine's HTTP transport on a free loopback port, on a thread of its
// own, for as long as the object lives.

#include <memory>
#include <string>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/http/server.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::test {

class ServedApp {
 public:
  explicit ServedApp(sidecar::http::Application& app, sidecar::http::ServerOptions options = {},
                     const std::string& host = "127.0.0.1");
  ~ServedApp();
  ServedApp(const ServedApp&) = delete;
  ServedApp& operator=(const ServedApp&) = delete;

  int port() const { return server_->port(); }

 private:
  std::unique_ptr<sidecar::http::Server> server_;
  sidecar::threads::NamedThread thread_;
};

}  // namespace ondara::test
