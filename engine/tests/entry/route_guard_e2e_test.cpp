// Every route of the engine's own route table, sent to the engine binary without the token, with
// a wrong token, with a foreign Host and with a foreign Origin: each is refused by the front door
// before any route runs, and no refusal leaves an audit row.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ondara_sidecar/entry/app.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/layered_app.hpp"
#include "support/raw_http.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

// A path the pattern matches: "{name}" becomes one segment, "{name:path}" two.
std::string concrete_path(const std::string& pattern) {
  static const std::regex rest(R"(\{[A-Za-z_]+:path\})");
  static const std::regex param(R"(\{[A-Za-z_]+\})");
  return std::regex_replace(std::regex_replace(pattern, rest, "guard/rest"), param, "guard_x");
}

bool sends_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

struct Refusal {
  const char* name;
  bool with_token;
  const char* token;  // used instead of the real one when set
  const char* host;   // instead of the loopback host when set
  const char* origin;
  const char* code;
};

class RouteGuardE2E : public testing::Test {
 protected:
  void SetUp() override {
    test::layers_home();
    engine_ = std::make_unique<test::EngineProcess>(home_.engine_environment(),
                                                    home_.output_file("engine"));
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
    token_ = *test::EngineClient(port_, home_.token_file()).current_token();
  }
  void TearDown() override { EXPECT_EQ(engine_->stop(), 0) << engine_->output(); }

  test::RawResponse send(const http::RouteEntry& route, const test::HeaderList& extra,
                         const std::string& request_id, const std::string& host,
                         const std::string& json = "{}") {
    test::HeaderList headers = {{"Host", host}, {"X-Request-ID", request_id}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    std::string body;
    if (sends_body(route.method)) {
      body = json;
      headers.emplace_back("Content-Type", "application/json");
      headers.emplace_back("Content-Length", std::to_string(body.size()));
    }
    headers.emplace_back("Connection", "close");
    test::RawConnection connection(port_);
    return connection.exchange(
        test::build_request(route.method, concrete_path(route.pattern), headers, body),
        route.method == "HEAD");
  }

  std::int64_t count(const std::string& sql) {
    auto connection = sqlite::Connection::open(home_.database_file());
    return connection.execute(sql).fetchone()->integer(0);
  }

  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
  std::string token_;
};

TEST_F(RouteGuardE2E, EveryRouteIsRefusedAtTheFrontDoor) {
  const std::vector<http::RouteEntry> routes = app::create_app()->routes();
  ASSERT_GT(routes.size(), 10u);
  const Refusal refusals[] = {
      {"no token", false, nullptr, nullptr, nullptr, "local_key_required"},
      {"wrong token", true, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
       nullptr, nullptr, "local_key_required"},
      {"foreign host", true, nullptr, "attacker.example", nullptr, "loopback_host_forbidden"},
      {"foreign origin", true, nullptr, nullptr, "http://attacker.example",
       "cross_origin_request_forbidden"},
  };
  int sent = 0;
  for (const auto& route : routes) {
    const bool health = route.pattern == "/health";
    for (const Refusal& refusal : refusals) {
      const bool exempt = health && refusal.host == nullptr && refusal.origin == nullptr;
      test::HeaderList headers;
      if (refusal.with_token) {
        headers.emplace_back("X-Ondara-Token", refusal.token ? refusal.token : token_);
      }
      if (refusal.origin) headers.emplace_back("Origin", refusal.origin);
      const std::string request_id = "req_guard_" + std::to_string(++sent);
      const std::string host = refusal.host
                                   ? std::string(refusal.host) + ":" + std::to_string(port_)
                                   : test::loopback_host(port_);
      const test::RawResponse answer = send(route, headers, request_id, host);
      const std::string what = route.method + " " + route.pattern + ": " + refusal.name;
      if (exempt) {
        EXPECT_EQ(answer.status, 200) << what;
        continue;
      }
      ASSERT_EQ(answer.status, 403) << what << "\n" << answer.body;
      const ordered_json envelope = ordered_json::parse(answer.body);
      EXPECT_EQ(envelope["error"]["code"], refusal.code) << what;
      EXPECT_EQ(envelope["error"]["request_id"], request_id) << what;
      EXPECT_EQ(answer.header("X-Request-ID").value_or(""), request_id) << what;
    }
  }
  // No refused request ran a route or reached the audit layer.
  EXPECT_EQ(count("SELECT COUNT(*) FROM request_audit_logs WHERE request_id LIKE 'req_guard_%'"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);

  // With the token the request reaches the routes and the audit layer; a number too large for
  // a double is malformed JSON like any other, refused with the validation envelope.
  const http::RouteEntry speech{"POST", "/v1/audio/speech"};
  const test::RawResponse accepted =
      send(speech, {{"X-Ondara-Token", token_}}, "req_control_1", test::loopback_host(port_),
           R"({"input": "Hello.", "speed": 1e400})");
  EXPECT_EQ(accepted.status, 422) << accepted.body;
  const ordered_json envelope = ordered_json::parse(accepted.body);
  EXPECT_EQ(envelope["error"]["code"], "invalid_request");
  EXPECT_EQ(envelope["error"]["details"][0]["type"], "json_invalid") << accepted.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM request_audit_logs WHERE request_id = 'req_control_1'"), 1);
}

}  // namespace
}  // namespace ondara::sidecar
