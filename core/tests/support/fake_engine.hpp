#pragma once
// A stand-in engine for tests: a cpp-httplib server on 127.0.0.1 (a free port) that records every
// request and answers from a table of canned answers; paths it does not know get 404 with an
// HTML page. Also a port that accepts connections and never answers.

#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace ondara::core::test {

using HeaderMap = std::multimap<std::string, std::string>;

struct RecordedRequest {
  std::string method;
  std::string path;
  // The raw query text ("a=1&b=2"), empty without one.
  std::string query;
  HeaderMap headers;
  std::string body;

  // The first header of that name (case-insensitive), empty when missing.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

struct CannedAnswer {
  CannedAnswer(int status = 200, std::string body = {},
               std::string contentType = "application/json", HeaderMap headers = {})
      : status(status),
        body(std::move(body)),
        contentType(std::move(contentType)),
        headers(std::move(headers)) {}

  int status;
  std::string body;
  std::string contentType;
  HeaderMap headers;
};

class FakeEngine {
 public:
  FakeEngine();
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  int port() const { return port_; }
  QUrl baseURL() const;

  // Answers `method` `path` (exact path, no query) with `answer` from now on.
  void answer(const std::string& method, const std::string& path, CannedAnswer answer);
  // Answers `method` `path` with what `respond` makes of each request (called on the server's
  // thread); takes precedence over a canned answer.
  void respond(const std::string& method, const std::string& path,
               std::function<CannedAnswer(const RecordedRequest&)> respond);
  // GET /health and GET /agent/manifest as this product's engine answers them.
  void answerAsOndara(const std::string& version = "0.0.0-test");

  std::vector<RecordedRequest> requests() const;
  // The recorded requests for `path`.
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, CannedAnswer> answers_;
  std::map<std::pair<std::string, std::string>, std::function<CannedAnswer(const RecordedRequest&)>>
      responders_;
  std::vector<RecordedRequest> requests_;
};

// A loopback port that accepts connections (the kernel completes them) and never answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  int fd() const { return fd_; }
  QUrl baseURL() const;
  // True once a client connection waits in the accept queue (polls up to `timeoutMs`).
  bool hasPendingConnection(int timeoutMs = 0) const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that accepts every connection and closes it at once, without a word.
class DroppingServer {
 public:
  DroppingServer();
  ~DroppingServer();
  DroppingServer(const DroppingServer&) = delete;
  DroppingServer& operator=(const DroppingServer&) = delete;

  QUrl baseURL() const { return listener_.baseURL(); }
  int dropped() const { return dropped_; }

 private:
  SilentServer listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> dropped_{0};
  std::thread thread_;
};

// A loopback port bound but not listening while this lives: connections to it are refused, and
// no other process can take it meanwhile.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
};

// Processes events until the silent server sees the connection of a request in flight (for up to
// kWaitLimit); answers whether it did.
bool waitForConnection(const SilentServer& server);

}  // namespace ondara::core::test
