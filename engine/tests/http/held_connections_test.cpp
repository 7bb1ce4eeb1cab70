// Connections that hold on without sending a whole request: they wait without a worker, so a
// new client is answered however many of them there are, and each is closed at its time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ondara_sidecar/http/application.hpp"
#include "support/raw_http.hpp"
#include "support/served_app.hpp"

namespace ondara::test {
namespace {

using namespace std::chrono_literals;
using sidecar::http::Application;
using sidecar::http::Request;
using sidecar::http::Response;
using sidecar::http::ServerOptions;
using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 32;  // the transport's smallest pool

ServerOptions options(double keep_alive, double read) {
  ServerOptions result;
  result.thread_count = kWorkers;
  result.keep_alive_timeout_seconds = keep_alive;
  result.read_timeout_seconds = read;
  return result;
}

std::string health_request() { return build_request("GET", "/health", {{"Host", "127.0.0.1"}}); }

class HeldConnections : public testing::Test {
 protected:
  HeldConnections() {
    app_.get("/health", [](Request&) { return Response::text("ok", "text/plain"); });
  }

  // Half send nothing, half send a request line and stop.
  std::vector<std::unique_ptr<RawConnection>> hold(int port, int count) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < count; ++i) {
      auto connection = std::make_unique<RawConnection>(port);
      if (i % 2 == 1) {
        EXPECT_TRUE(connection->send("GET /health HTTP/1.1\r\n"));
      }
      held.push_back(std::move(connection));
    }
    return held;
  }

  Application app_{{"test", "1", ""}};
};

TEST_F(HeldConnections, ANewClientIsAnsweredWhileAsManyAsTheWorkersAreHeld) {
  ServedApp served(app_, options(60, 60));
  auto held = hold(served.port(), 2 * kWorkers);

  RawConnection client(served.port());
  client.set_timeout(10000ms);
  const RawResponse answer = client.exchange(health_request());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "ok");
  for (auto& connection : held) EXPECT_FALSE(connection->closed_by_server(0ms));

  // A held request that goes on is answered: the bytes that came first were kept.
  ASSERT_TRUE(held[1]->send("Host: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(held[1]->read_response().body, "ok");
  // And so is one on a connection that was silent.
  EXPECT_EQ(held[0]->exchange(health_request()).body, "ok");
}

TEST_F(HeldConnections, EachHeldConnectionIsClosedAtItsTimeOut) {
  const auto keep_alive = 200ms;
  const auto read = 600ms;
  ServedApp served(app_, options(0.2, 0.6));
  const struct {
    const char* name;
    std::string sent;
    bool answered_first;
    std::chrono::milliseconds timeout;
  } cases[] = {
      {"nothing sent", "", false, keep_alive},
      {"a request line", "GET /health HTTP/1.1\r\n", false, read},
      {"half a header", "GET /health HTTP/1.1\r\nHost: 127.", false, read},
      {"after an answer", health_request(), true, keep_alive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(served.port());
    const auto start = Clock::now();
    if (!c.sent.empty()) {
      ASSERT_TRUE(connection.send(c.sent));
    }
    if (c.answered_first) {
      EXPECT_EQ(connection.read_response().status, 200);
    }
    const auto after_answer = Clock::now();
    EXPECT_TRUE(connection.closed_by_server(5000ms));
    const auto lasted = Clock::now() - (c.answered_first ? after_answer : start);
    EXPECT_GE(lasted, c.timeout - 50ms);
    EXPECT_LT(lasted, c.timeout + 2000ms);
  }
}

}  // namespace
}  // namespace ondara::test
