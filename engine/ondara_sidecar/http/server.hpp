#pragma once
// The transport: cpp-httplib carries requests to an Application. One catch-all handler per
// method; bodies of POST/PUT/PATCH/DELETE are handed to the application unread and as sent
// (multipart and encoded bodies are not parsed or decoded, Range is left to the routes).
// Accepted sockets are close-on-exec; the listening socket is not shared with another process.

#include <memory>
#include <string>

#include "ondara_sidecar/http/application.hpp"

namespace ondara::sidecar::http {

// A connection holds a worker thread only while a request of it is served: between requests,
// and until a whole request head has come, it waits without one. A connection that sends nothing
// for the keep-alive time-out, or no whole head within the read time-out of its first byte, is
// closed.
struct ServerOptions {
  int thread_count = 64;  // open event streams hold a thread each; /health must never starve
  double keep_alive_timeout_seconds = 5;
  double read_timeout_seconds = 60;
  double write_timeout_seconds = 60;
};

class Server {
 public:
  Server(Application& app, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket; throws std::runtime_error when the address cannot be bound.
  // Port 0 picks a free port.
  void bind(const std::string& host, int port);
  int port() const;
  // Serves until stop(); returns when the server has stopped and every connection has ended.
  // Returns at once when stop() came first. The server must outlive this call.
  void listen_after_bind();
  // Stops accepting connections; open keep-alive connections and streams end soon after. Safe
  // from any thread, before or while listening, and more than once.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {

// True when the peer of the connected socket `fd` has closed the connection or it failed: a
// read would see the end of the stream or an error. Bytes waiting to be read (a client's next
// request) and an idle connection are no hang-up. Reads nothing and never waits.
bool peer_hung_up(int fd);

}  // namespace detail

}  // namespace ondara::sidecar::http
