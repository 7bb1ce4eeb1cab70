// The transport's connection handling over loopback sockets: requests that arrive together are
// each answered in order, a response head is never lost or doubled whether a body follows or not,
// large bodies reach a reader that falls behind, every request of a connection sees its peer and
// its own headers as they were sent.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ondara_sidecar/http/application.hpp"
#include "support/raw_http.hpp"
#include "support/served_app.hpp"

namespace ondara::test {
namespace {

using sidecar::http::Application;
using sidecar::http::Request;
using sidecar::http::Response;

// Bytes no two offsets of which repeat within a short stretch, so a lost or doubled piece shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

class Transport : public ::testing::Test {
 protected:
  Transport() {
    app_.get("/text", [](Request&) { return Response::text("some text", "text/plain"); });
    app_.get("/empty", [](Request&) { return Response::text("", "text/plain"); });
    app_.get("/big", [](Request&) { return Response::text(pattern(kBigSize), "text/plain"); });
    app_.get("/headers", [](Request& request) {
      nlohmann::ordered_json seen = nlohmann::ordered_json::array();
      for (const auto& [name, value] : request.headers) seen.push_back({name, value});
      return Response::json(seen);
    });
    app_.get("/peer", [](Request& request) {
      return Response::text(
          request.client_host.value_or("?") + " " + std::to_string(request.client_port),
          "text/plain");
    });
  }

  static std::string get(const std::string& target, const char* method = "GET") {
    return build_request(method, target, {{"Host", "127.0.0.1"}});
  }

  static constexpr std::size_t kBigSize = 24 * 1024 * 1024;

  Application app_{{"test", "1", ""}};
  ServedApp served_{app_};
};

TEST_F(Transport, RequestsSentTogetherAreEachAnsweredInOrderOnOneConnection) {
  RawConnection connection(served_.port());
  connection.set_timeout(std::chrono::milliseconds(5000));
  ASSERT_TRUE(connection.send(get("/text") + get("/empty") + get("/text", "HEAD") + get("/text") +
                              get("/empty", "HEAD") + get("/text")));

  const struct {
    const char* name;
    bool head;
    std::string body;
    std::string length;
  } expected[] = {
      {"text", false, "some text", "9"}, {"empty", false, "", "0"},
      {"head", true, "", "9"},           {"text after head", false, "some text", "9"},
      {"empty head", true, "", "0"},     {"last", false, "some text", "9"},
  };
  for (const auto& answer : expected) {
    SCOPED_TRACE(answer.name);
    const auto response = connection.read_response(answer.head);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Length"), answer.length);
    EXPECT_EQ(response.body, answer.body);
  }
  // The server must not close the kept-alive connection: a fixed while gives a close the chance.
  EXPECT_FALSE(connection.closed_by_server(std::chrono::milliseconds(200)));
}

TEST_F(Transport, ALargeBodyReachesAReaderThatFallsBehindAndTheConnectionStaysUsable) {
  RawConnection connection(served_.port());
  connection.set_timeout(std::chrono::milliseconds(20000));
  ASSERT_TRUE(connection.send(get("/big")));
  // The server fills the socket buffers and has to wait for room several times.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const auto big = connection.read_response();
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.header("Content-Length"), std::to_string(kBigSize));
  ASSERT_EQ(big.body.size(), kBigSize);
  EXPECT_TRUE(big.body == pattern(kBigSize));

  const auto next = connection.exchange(get("/text"));
  EXPECT_EQ(next.body, "some text");
}

TEST_F(Transport, EveryRequestOfAConnectionSeesItsPeer) {
  std::set<std::string> peers;
  RawConnection connection(served_.port());
  for (int i = 0; i < 3; ++i) peers.insert(connection.exchange(get("/peer")).body);
  ASSERT_EQ(peers.size(), 1u);
  const std::string peer = *peers.begin();
  EXPECT_TRUE(peer.starts_with("127.0.0.1 ")) << peer;
  EXPECT_GT(std::stoi(peer.substr(peer.find(' ') + 1)), 0) << peer;

  RawConnection other(served_.port());
  EXPECT_NE(other.exchange(get("/peer")).body, peer);
}

// The headers a request reached the application with, in order.
using Seen = std::vector<std::pair<std::string, std::string>>;

TEST_F(Transport, EveryRequestSeesItsHeadersAsTheyWereSent) {
  // Two requests that arrive together, then one more on the same connection.
  const std::string first =
      "GET /headers HTTP/1.1\r\n"
      "Host: 127.0.0.1%3A80\r\n"
      "X-Request-ID: a%2Fb%41+c\r\n"
      "Origin:\r\n"
      "Sec-Fetch-Site:    \r\n"
      "X-Empty: \r\n"
      "X-Padded: \t value  \t\r\n"
      "X-Twice: 1\r\n"
      "not a header line\r\n"
      "X-Twice: 2\r\n"
      "Content-Encoding: gzip\r\n"
      "\r\n";
  const std::string second = "GET /headers HTTP/1.1\r\nHost: second\r\nX-Twice: 3\r\n\r\n";
  const Seen first_seen = {{"Content-Encoding", "gzip"},
                           {"Host", "127.0.0.1%3A80"},
                           {"Origin", ""},
                           {"Sec-Fetch-Site", "   "},
                           {"X-Empty", ""},
                           {"X-Padded", "value"},
                           {"X-Request-ID", "a%2Fb%41+c"},
                           {"X-Twice", "1"},
                           {"X-Twice", "2"}};
  const Seen second_seen = {{"Host", "second"}, {"X-Twice", "3"}};
  const auto seen = [](const RawResponse& response) {
    return nlohmann::json::parse(response.body).get<Seen>();
  };

  RawConnection connection(served_.port());
  ASSERT_TRUE(connection.send(first + second));
  EXPECT_EQ(seen(connection.read_response()), first_seen);
  EXPECT_EQ(seen(connection.read_response()), second_seen);
  EXPECT_EQ(seen(connection.exchange(first)), first_seen);
}

}  // namespace
}  // namespace ondara::test
