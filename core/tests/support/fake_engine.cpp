/*
 * Provides loopback peers for HTTP client tests: an engine that records and answers, a port that
 * stays silent, one that hangs up and one that refuses. FakeEngine's handler runs on server
 * threads while tests call in from their own, so mutex_ guards the recorded requests, the canned
 * answers and the responders. SilentServer never accepts, and DroppingServer builds on it by
 * accepting and closing from a polling thread. The kernel picks the ports, so a URL can be read
 * only after construction.
 */
#include "support/fake_engine.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <system_error>

#include "support/event_wait.hpp"
#include "support/listening_server.hpp"

namespace ondara::core::test {
namespace {

QUrl loopbackURL(int port) { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }

// A loopback socket bound to a free port; returns the port.
int bindLoopback(int fd) {
  // The port stays 0 from the zero-initialisation, which asks the kernel for a free one;
  // getsockname() then tells which it chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind 127.0.0.1");
  }
  return ntohs(address.sin_port);
}

int loopbackSocket() {
  // With SOCK_CLOEXEC a program started by the test doesn't inherit the socket and can't keep the
  // port in use after it is closed here.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  return fd;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  // The map orders its keys case-sensitively, so a lookup of "x-request-id" would miss
  // "X-Request-ID"; hence the scan.
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
  for (const auto& entry : headers) {
    if (::strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

FakeEngine::FakeEngine() : server_(std::make_unique<httplib::Server>()) {
  // Route handlers, not a pre-routing handler: only they see the request body.
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.path, {}, {}, request.body};
    // The path comes without the query, the target with it: "/jobs?limit=5" gives path "/jobs" and
    // query "limit=5".
    const auto question = request.target.find('?');
    if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) recorded.headers.emplace(name, value);
    // Held until the handler returns, which keeps the reference into answers_ valid. A responder
    // therefore runs under this lock and must not call back into this engine's answer(), respond()
    // or requests(). Requests that end in 404 are recorded too.
    std::lock_guard lock(mutex_);
    requests_.push_back(recorded);
    std::optional<CannedAnswer> made;
    if (auto responder = responders_.find({request.method, request.path});
        responder != responders_.end()) {
      made = responder->second(recorded);
    }
    auto found = answers_.find({request.method, request.path});
    if (!made && found == answers_.end()) {
      response.status = 404;
      response.set_content("<html><body>Not Found</body></html>", "text/html");
      return;
    }
    const CannedAnswer& answer = made ? *made : found->second;
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.set_content(answer.body, answer.contentType);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  // One request per connection, so stopping never waits for an idle keep-alive connection.
  server_->set_keep_alive_max_count(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake engine could not bind a loopback port");
  listenOnThread(*server_, thread_, "the fake engine");
}

FakeEngine::~FakeEngine() {
  // The thread must be joined here: mutex_ and the maps are declared after thread_, so they would
  // be destroyed before it while the handler still uses them.
  server_->stop();
  thread_.join();
}

QUrl FakeEngine::baseURL() const { return loopbackURL(port_); }

void FakeEngine::answer(const std::string& method, const std::string& path, CannedAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[{method, path}] = std::move(answer);
}

void FakeEngine::answerAsOndara(const std::string& version) {
  answer("GET", "/health",
         {200,
          R"({"status":"ok","version":")" + version + R"("})",
          "application/json",
          {{"X-Request-ID", "req_health"}}});
  answer("GET", "/agent/manifest", {200, R"({"service":"Ondara","capabilities":[]})"});
}

void FakeEngine::respond(const std::string& method, const std::string& path,
                         std::function<CannedAnswer(const RecordedRequest&)> respond) {
  std::lock_guard lock(mutex_);
  responders_[{method, path}] = std::move(respond);
}

std::vector<RecordedRequest> FakeEngine::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeEngine::requestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  // requests() takes the lock and returns a copy; locking here as well would deadlock.
  for (auto& request : requests()) {
    if (request.path == path) out.push_back(request);
  }
  return out;
}

SilentServer::SilentServer() : fd_(loopbackSocket()) {
  // The destructor doesn't run when a constructor throws, so the descriptor is closed here.
  try {
    port_ = bindLoopback(fd_);
    if (::listen(fd_, 16) != 0) throw std::system_error(errno, std::generic_category(), "listen");
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

SilentServer::~SilentServer() { ::close(fd_); }

QUrl SilentServer::baseURL() const { return loopbackURL(port_); }

bool SilentServer::hasPendingConnection(int timeoutMs) const {
  // A listening socket polls readable while a connection waits. Nothing is accepted, so repeated
  // calls keep answering true; a failed poll counts as no connection.
  pollfd entry{fd_, POLLIN, 0};
  return ::poll(&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN) != 0;
}

DroppingServer::DroppingServer() {
  thread_ = std::thread([this]() {
    while (!stop_) {
      // The 20 ms bound lets the loop notice stop_ soon, so the destructor's join is short.
      if (!listener_.hasPendingConnection(20)) continue;
      const int connection = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ::close(connection);
      // Counted after the close, so a client may see its connection end just before dropped()
      // rises.
      ++dropped_;
    }
  });
}

DroppingServer::~DroppingServer() {
  stop_ = true;
  thread_.join();
}

ClosedLoopbackPort::ClosedLoopbackPort() : fd_(loopbackSocket()), port_(bindLoopback(fd_)) {}

ClosedLoopbackPort::~ClosedLoopbackPort() { ::close(fd_); }

bool waitForConnection(const SilentServer& server) {
  // Polls with a zero timeout: a blocking poll would hold up the event loop that has to make the
  // connection.
  return spinUntil([&] { return server.hasPendingConnection(); });
}

}  // namespace ondara::core::test
