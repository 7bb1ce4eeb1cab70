// The hang-up check on a connected socket, and a handler that asks whether its client is still
// there while it works: a closed or reset connection is a hang-up; bytes of a next request and an
// idle connection are not.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/http/server.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "support/eventually.hpp"
#include "support/raw_http.hpp"
#include "support/served_app.hpp"

namespace ondara::test {
namespace {

using sidecar::UniqueFd;
using sidecar::http::Application;
using sidecar::http::Request;
using sidecar::http::Response;
using sidecar::http::detail::peer_hung_up;

// Only the transport sets and asks the connection check; handlers ask client_gone().
template <class R>
concept ExposesConnectionCheck = requires(R request) {
  request.client_connected;
};
static_assert(!ExposesConnectionCheck<Request>);

struct SocketPair {
  UniqueFd ours;
  UniqueFd peer;
};

SocketPair unix_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A connected TCP pair over loopback.
SocketPair tcp_pair() {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {};
  }
  UniqueFd peer(::socket(AF_INET, SOCK_STREAM, 0));
  if (::connect(peer.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return {};
  return {UniqueFd(::accept(listener.get(), nullptr, nullptr)), std::move(peer)};
}

void send_text(const UniqueFd& fd, const std::string& text) {
  ASSERT_EQ(::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(text.size()));
}

// The peer's end goes away so that our side gets a reset rather than an end of stream.
void reset(UniqueFd& fd) {
  const linger abort{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
  fd.reset();
}

TEST(PeerHangUp, OnlyAClosedOrFailedConnectionIsAHangUp) {
  const std::string next_request = "GET /next HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    const char* name;
    std::function<SocketPair()> make;
    std::function<void(UniqueFd& peer)> act;
    bool hung_up;
    std::string left_to_read;  // what our side still reads after the check
  };
  const std::vector<Case> cases = {
      {"idle", unix_pair, [](UniqueFd&) {}, false, ""},
      {"idle over TCP", tcp_pair, [](UniqueFd&) {}, false, ""},
      {"next request sent", unix_pair, [&](UniqueFd& peer) { send_text(peer, next_request); },
       false, next_request},
      {"next request sent, then closed", tcp_pair,
       [&](UniqueFd& peer) {
         send_text(peer, next_request);
         peer.reset();
       },
       false, next_request},
      {"closed", unix_pair, [](UniqueFd& peer) { peer.reset(); }, true, ""},
      {"closed over TCP", tcp_pair, [](UniqueFd& peer) { peer.reset(); }, true, ""},
      {"sending side shut", tcp_pair, [](UniqueFd& peer) { ::shutdown(peer.get(), SHUT_WR); }, true,
       ""},
      {"reset over TCP", tcp_pair, reset, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair = c.make();
    ASSERT_TRUE(pair.ours && pair.peer);
    c.act(pair.peer);
    // The peer's bytes and its close are delivered on loopback before send and close return.
    EXPECT_EQ(peer_hung_up(pair.ours.get()), c.hung_up);
    EXPECT_EQ(peer_hung_up(pair.ours.get()), c.hung_up);  // nothing was taken by the first look
    std::string read(c.left_to_read.size(), '\0');
    if (!read.empty()) {
      EXPECT_EQ(::recv(pair.ours.get(), read.data(), read.size(), MSG_DONTWAIT),
                static_cast<ssize_t>(read.size()));
      EXPECT_EQ(read, c.left_to_read);
    }
  }
}

// A handler that reports, once released, whether its client has gone; its client waits for it
// to start first.
class HandlerSeesItsClient : public ::testing::Test {
 protected:
  HandlerSeesItsClient() {
    app_.get("/hold", [this](Request& request) {
      started_.set_value();
      release_.get_future().wait();
      return Response::text(request.client_gone() ? "gone" : "here", "text/plain");
    });
    app_.get("/until-gone", [this](Request& request) {
      started_.set_value();
      // Bounded so that a check that never fires ends the test instead of hanging it.
      seen_gone_.set_value(
          eventually([&] { return request.client_gone(); }, 30, std::chrono::milliseconds(10)));
      return Response::text("", "text/plain");
    });
    app_.get("/text", [](Request&) { return Response::text("next", "text/plain"); });
  }

  static std::string get(const std::string& target) {
    return build_request("GET", target, {{"Host", "127.0.0.1"}});
  }

  std::promise<void> started_;
  std::promise<void> release_;
  std::promise<bool> seen_gone_;
  Application app_{{"test", "1", ""}};
  ServedApp served_{app_};
};

TEST_F(HandlerSeesItsClient, AClientThatClosesIsSeenGone) {
  RawConnection connection(served_.port());
  ASSERT_TRUE(connection.send(get("/until-gone")));
  started_.get_future().wait();
  connection.close();

  EXPECT_TRUE(seen_gone_.get_future().get());
}

TEST_F(HandlerSeesItsClient, AClientThatSendsItsNextRequestIsStillThere) {
  RawConnection connection(served_.port());
  ASSERT_TRUE(connection.send(get("/hold")));
  started_.get_future().wait();
  ASSERT_TRUE(connection.send(get("/text")));
  release_.set_value();

  EXPECT_EQ(connection.read_response().body, "here");
  EXPECT_EQ(connection.read_response().body, "next");
}

}  // namespace
}  // namespace ondara::test
