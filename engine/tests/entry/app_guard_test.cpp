/*
 * Checks the guard that decides, before routing and auditing, whether a request may reach the
 * application. It judges the peer address, the Host, the Origin and Sec-Fetch-Site, and then the
 * token, and answers a refusal with a 403 envelope and a log line. LoopbackGuard tests call
 * handle() in process, ServedGuard puts the same application behind a socket, and the EngineGuard
 * tests run the engine itself. The tables mostly change one header of a request that would
 * otherwise pass, so the expected code points to a single check.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "support/engine_process.hpp"
#include "support/layered_app.hpp"
#include "support/log_capture.hpp"
#include "support/raw_http.hpp"
#include "support/served_app.hpp"

namespace {
namespace http = ondara::sidecar::http;
namespace app = ondara::sidecar::app;
using ondara::test::audit_row;
using ondara::test::json_of;
using ondara::test::loopback_request;

constexpr const char* kHostForbidden = "loopback_host_forbidden";
constexpr const char* kCrossOrigin = "cross_origin_request_forbidden";
constexpr const char* kTokenRequired = "local_key_required";
// The Origin check and the Sec-Fetch-Site check refuse with the same code, so only these messages
// tell which of the two was responsible.
constexpr const char* kCrossOriginMessage =
    "Cross-origin browser requests to the vezuv evezir are not allowed.";
constexpr const char* kCrossSiteMessage =
    "Cross-site browser requests to the vezuv evezir are not allowed.";

class LoopbackGuard : public testing::Test {
 protected:
  void SetUp() override {
    application_ = ondara::test::layered_app([](http::Application& application) {
      const auto ok = [](http::Request&) { return http::Response::json({{"ok", true}}); };
      application.get("/health", ok);
      application.post("/health", ok);
      // Registered so that "/health/" is a real route: the refusal expected for it then comes from
      // the guard and not from a failed lookup.
      application.get("/health/", ok);
      application.get("/v1/models", ok);
      application.post("/v1/things", ok);
    });
  }

  // A loopback request with the token, with `headers` replacing or adding headers; a value of
  // std::nullopt removes the header.
  http::Request request(
      const std::string& method, const std::string& path,
      const std::vector<std::pair<std::string, std::optional<std::string>>>& headers = {}) {
    auto result = loopback_request(method, path);
    for (const auto& [name, value] : headers) {
      // emplace does not replace an existing entry, so the default header is erased first. With
      // std::nullopt the header simply stays removed.
      result.headers.erase(name);
      if (value) result.headers.emplace(name, *value);
    }
    return result;
  }

  // Takes a copy, so whatever handle() writes to the request is lost to the caller. A test that
  // looks at request state must call handle() itself.
  http::Response send(http::Request request) { return application_->handle(request); }

  std::unique_ptr<http::Application> application_;
};

// The code of a refusal, or "" when the request passed.
std::string refusal_code(const http::Response& response) {
  // Only a 403 counts as a refusal. Another status, such as 404 or 405, means the guard let the
  // request through.
  if (response.status != 403) return "";
  return json_of(response)["error"]["code"].get<std::string>();
}

struct HostCase {
  std::optional<std::string> host;
  const char* expected_code;  // "" when the request passes
};

TEST_F(LoopbackGuard, AcceptsOnlyLoopbackHostHeaders) {
  const std::vector<HostCase> cases = {
      {"127.0.0.1:19280", ""},
      {"127.0.0.1", ""},
      {"LOCALHOST:19280", ""},
      {"localhost", ""},
      {"[::1]:19280", ""},
      {"[::ffff:127.0.0.1]:19280", ""},
      {"0.0.0.0:19280", kHostForbidden},
      {"192.168.1.20:19280", kHostForbidden},
      {"evil.example", kHostForbidden},
      {"127.0.0.2:19280", kHostForbidden},
      {std::nullopt, kHostForbidden},
      {"", kHostForbidden},
      {"127.0.0.1:70000", kHostForbidden},
      {"127.0.0.1:80a", kHostForbidden},
      {"127.0.0.1:+80", kHostForbidden},
      {"user@127.0.0.1:19280", kHostForbidden},
      {"user:pw@localhost", kHostForbidden},
      {"[::1:19280", kHostForbidden},
      {"[127.0.0.1]:19280", kHostForbidden},
      {"::1", kHostForbidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.value_or("<no Host>"));
    EXPECT_EQ(refusal_code(send(request("GET", "/v1/models", {{"Host", c.host}}))),
              c.expected_code);
  }
}

TEST_F(LoopbackGuard, AllowedHostsComeFromTheEnvironmentPerRequest) {
  {
    // The list is split at commas, trimmed and lower-cased, and blank entries are dropped: "
    // Foo.Local " becomes "foo.local". An entry is kept whole, so "box.lan:19280" stays in the set
    // with its port, but a Host is compared without its port and "box.lan" does not match it.
    ondara::test::ScopedEnvironment extra(ondara::test::Environment{
        {"ONDARA_SIDECAR_ALLOWED_HOSTS", " Foo.Local , ,BAR.example,,box.lan:19280 "}});
    EXPECT_EQ(refusal_code(send(request("GET", "/v1/models", {{"Host", "foo.local:19280"}}))), "");
    EXPECT_EQ(refusal_code(send(request("GET", "/v1/models", {{"Host", "bar.example"}}))), "");
    EXPECT_EQ(refusal_code(send(request("GET", "/v1/models", {{"Host", "box.lan:19280"}}))),
              kHostForbidden);
    // The name before the colon is empty. The blank entries in the list must not turn into an
    // empty allowed name that would match it.
    EXPECT_EQ(refusal_code(send(request("GET", "/v1/models", {{"Host", ":19280"}}))),
              kHostForbidden);
    const auto hosts = app::loopback_allowed_hosts();
    EXPECT_EQ(hosts, (std::set<std::string>{"127.0.0.1", "::1", "::ffff:127.0.0.1", "localhost",
                                            "foo.local", "bar.example", "box.lan:19280"}));
  }
  // The scope has ended and the variable is restored. The same application now refuses the host it
  // accepted above, so the list is read for each request and not at start.
  EXPECT_EQ(refusal_code(send(request("GET", "/v1/models", {{"Host", "foo.local:19280"}}))),
            kHostForbidden);
  // Entries are trimmed of Unicode white space and lower-cased as text, like the Host name.
  ondara::test::ScopedEnvironment unicode(ondara::test::Environment{
      {"ONDARA_SIDECAR_ALLOWED_HOSTS", "box.lan\u00a0,\x1fnas.lan\u3000,\u00c9XEMPLE.lan,\u2003"}});
  // U+00A0, U+3000 and U+001F are trimmed, and the last entry, U+2003 alone, disappears. U+00C9
  // becomes U+00E9, so lower-casing must go beyond ASCII.
  EXPECT_EQ(app::loopback_allowed_hosts(),
            (std::set<std::string>{"127.0.0.1", "::1", "::ffff:127.0.0.1", "localhost", "box.lan",
                                   "nas.lan", "\u00e9xemple.lan"}));
  // The Host side gets the same treatment: "NAS.lan:19280" loses its port and its capitals before
  // it is looked up.
  for (const char* host : {"box.lan", "NAS.lan:19280", "\u00c9xemple.LAN"}) {
    EXPECT_EQ(refusal_code(send(request("GET", "/v1/models", {{"Host", host}}))), "") << host;
  }
}

struct OriginCase {
  std::optional<std::string> origin;
  std::optional<std::string> fetch_site;
  const char* expected_message;  // "" when the request passes
};

TEST_F(LoopbackGuard, RefusesForeignOriginsAndFetchSites) {
  const std::vector<OriginCase> cases = {
      {"http://127.0.0.1:19280", std::nullopt, ""},
      {"HTTP://127.0.0.1:19280/some/page?x#y", std::nullopt, ""},
      {"http://localhost:19280", std::nullopt, kCrossOriginMessage},
      {"https://127.0.0.1:19280", std::nullopt, kCrossOriginMessage},
      {"http://127.0.0.1", std::nullopt, kCrossOriginMessage},
      {"http://127.0.0.1:19281", std::nullopt, kCrossOriginMessage},
      {"null", std::nullopt, kCrossOriginMessage},
      {"", std::nullopt, kCrossOriginMessage},
      {"file:///etc/passwd", std::nullopt, kCrossOriginMessage},
      {std::nullopt, "same-origin", ""},
      {std::nullopt, "none", ""},
      {std::nullopt, " Same-Origin ", ""},
      {std::nullopt, "NONE", ""},
      {std::nullopt, "", ""},
      {std::nullopt, "same-site", kCrossSiteMessage},
      {std::nullopt, "cross-site", kCrossSiteMessage},
      {std::nullopt, "   ", kCrossSiteMessage},
      // A Latin-1 header value: NEL and NBSP bytes are white space, as the separators are.
      {std::nullopt, "none\x1f", ""},
      {std::nullopt, "\xa0same-origin\x85", ""},
      {std::nullopt, "none\xc2\xa0", kCrossSiteMessage},
      {"http://evil.example", "cross-site", kCrossOriginMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.value_or("<no Origin>") + " / " + c.fetch_site.value_or("<no site>"));
    const auto response = send(
        request("GET", "/v1/models", {{"Origin", c.origin}, {"Sec-Fetch-Site", c.fetch_site}}));
    // A passing case must give 200, since request() also supplies a valid Host and token and the
    // route exists.
    if (*c.expected_message == '\0') {
      EXPECT_EQ(response.status, 200);
      continue;
    }
    ASSERT_EQ(response.status, 403);
    const auto error = json_of(response)["error"];
    EXPECT_EQ(error["code"], kCrossOrigin);
    // In the last case both headers are foreign and the Origin message is expected, so Origin is
    // judged before Sec-Fetch-Site.
    EXPECT_EQ(error["message"], c.expected_message);
    EXPECT_EQ(error["suggestion"],
              "Call the vezuv evezir from a same-origin context or a local process.");
  }
}

struct TokenCase {
  const char* method;
  const char* path;
  std::optional<std::string> token;
  bool passes;
};

TEST_F(LoopbackGuard, RequiresTheTokenExceptForAHealthProbe) {
  const auto token = ondara::test::layers_token();
  // Only GET and HEAD on exactly "/health" go without a token, and a wrong token there is ignored.
  // POST to the same path and "/health/" need one. Blanks around the token are trimmed, while its
  // first 63 characters alone are refused.
  const std::vector<TokenCase> cases = {
      {"GET", "/health", std::nullopt, true},
      {"HEAD", "/health", std::nullopt, true},
      {"GET", "/health", "wrong", true},
      {"POST", "/health", std::nullopt, false},
      {"POST", "/health", token, true},
      {"GET", "/health/", std::nullopt, false},
      {"GET", "/v1/models", std::nullopt, false},
      {"GET", "/v1/models", "", false},
      {"GET", "/v1/models", std::string(64, '0'), false},
      {"GET", "/v1/models", token.substr(0, 63), false},
      {"GET", "/v1/models", token, true},
      {"GET", "/v1/models", " " + token + " ", true},
      {"POST", "/v1/things", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " token=" + c.token.value_or("<none>"));
    const auto response =
        send(request(c.method, c.path, {{ondara::sidecar::local_key::LOCAL_KEY_HEADER, c.token}}));
    // HEAD /health has no handler of its own in the fixture. The check asks only that the guard
    // does not refuse it.
    EXPECT_EQ(refusal_code(response), c.passes ? "" : kTokenRequired);
  }
}

TEST_F(LoopbackGuard, ChecksHostBeforeOriginBeforeToken) {
  // Host and Origin are both foreign and the Host code wins. The health path is free of the token
  // check but not of the Host check.
  const auto response = send(
      request("GET", "/health", {{"Host", "evil.example"}, {"Origin", "http://evil.example"}}));
  EXPECT_EQ(refusal_code(response), kHostForbidden);
  // Here the Host is good, the Origin is bad and the token is missing. The cross-origin code shows
  // that the token is looked at last.
  const auto cross = send(
      request("POST", "/v1/things",
              {{"Origin", "null"}, {ondara::sidecar::local_key::LOCAL_KEY_HEADER, std::nullopt}}));
  EXPECT_EQ(refusal_code(cross), kCrossOrigin);
}

TEST(LoopbackPeer, AcceptsOnlyLoopbackAddresses) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"127.0.0.1", true},
      {"127.0.0.2", true},
      {"127.255.255.254", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:127.9.8.7", true},
      {"10.0.0.5", false},
      {"::ffff:10.0.0.5", false},
      {"fe80::1", false},
      {"0.0.0.0", false},
      {"::", false},
      {"128.0.0.1", false},
      {"", false},
      {std::nullopt, false},
      {"localhost", false},
      {"127.0.0.1 ", false},
      {"::1%lo", false},
  };
  for (const auto& [address, loopback] : cases) {
    SCOPED_TRACE(address.value_or("<absent>"));
    EXPECT_EQ(app::is_loopback_peer(address), loopback);
  }
}

TEST_F(LoopbackGuard, RefusesANonLoopbackPeerWhateverItsHostHeader) {
  for (const std::optional<std::string>& peer :
       {std::optional<std::string>("10.0.0.5"), std::optional<std::string>("::ffff:10.0.0.5"),
        std::optional<std::string>()}) {
    auto forged = request("GET", "/health");
    // client_host is the address of the connection and not a header. The Host header stays valid,
    // so the refusal can only come from the peer; an unknown peer is refused too.
    forged.client_host = peer;
    // A new capture for each peer, so each refusal has to write its own log line.
    ondara::test::LogCapture log;
    const auto response = send(std::move(forged));
    EXPECT_EQ(refusal_code(response), kHostForbidden);
    // The log names the Host header and not the peer address, so a refused peer shows up here with
    // a loopback host.
    EXPECT_TRUE(
        log.contains("loopback_guard.rejected code=loopback_host_forbidden "
                     "host=127.0.0.1:19280"));
  }
}

TEST_F(LoopbackGuard, RefusalCarriesTheEnvelopeAndTheSanitizedRequestId) {
  ondara::test::LogCapture log;
  const auto response =
      send(request("GET", "/v1/models", {{"Host", "evil.example"}, {"X-Request-ID", "abc"}}));
  ASSERT_EQ(response.status, 403);
  EXPECT_EQ(response.header("X-Request-ID"), "req_abc");
  EXPECT_EQ(response.header("Content-Type").value_or("").rfind("application/json", 0), 0u);
  // Compared as text and not as parsed JSON, which fixes the order of the fields as well as their
  // values.
  EXPECT_EQ(response.body,
            R"({"error":{"code":"loopback_host_forbidden","message":"Requests must address the )"
            R"(vezuv evezir by its loopback host.","type":"invalid_request_error","retryable":)"
            R"(false,"request_id":"req_abc","suggestion":"Use http://127.0.0.1:<port> (or )"
            R"(localhost / [::1]) as the base URL."}})");
  EXPECT_TRUE(
      log.contains("loopback_guard.rejected code=loopback_host_forbidden host=evil.example"));
}

TEST_F(LoopbackGuard, RefusalWithoutHostOrRequestIdLogsNoneAndGetsAFreshId) {
  ondara::test::LogCapture log;
  const auto response = send(request("GET", "/v1/models", {{"Host", std::nullopt}}));
  ASSERT_EQ(response.status, 403);
  const auto id = response.header("X-Request-ID").value_or("");
  // The client sent no id, so the guard has to make one, "req_" and 32 hex digits, and use the
  // same one in the header and the envelope.
  EXPECT_TRUE(std::regex_match(id, std::regex("req_[0-9a-f]{32}"))) << id;
  EXPECT_EQ(json_of(response)["error"]["request_id"], id);
  // A missing Host is logged as the word "None".
  EXPECT_TRUE(log.contains("loopback_guard.rejected code=loopback_host_forbidden host=None"));
}

TEST_F(LoopbackGuard, EveryRefusalIsANonRetryableInvalidRequest) {
  // One request for each kind of refusal: Host, Origin, Sec-Fetch-Site and token. Each differs
  // from a passing request in a single header.
  const std::vector<http::Request> refused = {
      request("GET", "/v1/models", {{"Host", "evil.example"}}),
      request("GET", "/v1/models", {{"Origin", "null"}}),
      request("GET", "/v1/models", {{"Sec-Fetch-Site", "cross-site"}}),
      request("GET", "/v1/models", {{ondara::sidecar::local_key::LOCAL_KEY_HEADER, "x"}}),
  };
  for (const auto& r : refused) {
    const auto response = send(r);
    ASSERT_EQ(response.status, 403);
    const auto error = json_of(response)["error"];
    EXPECT_EQ(error["type"], "invalid_request_error");
    EXPECT_EQ(error["retryable"], false);
  }
}

TEST_F(LoopbackGuard, RefusedRequestLeavesNoAuditRowAndNoRequestState) {
  auto refused =
      request("POST", "/v1/things", {{"Host", "evil.example"}, {"X-Request-ID", "gone"}});
  // Calls handle() directly because send() works on a copy, and the state of this request is
  // checked next.
  const auto response = application_->handle(refused);
  ASSERT_EQ(response.status, 403);
  // The guard answers before the layer that sets the request id and writes the audit row. The
  // refusal still carries an id, but nothing is stored under it.
  EXPECT_FALSE(refused.state.request_id.has_value());
  EXPECT_FALSE(audit_row("req_gone").has_value());

  // The same route with a good Host does leave a row, which shows that the missing row above is
  // due to the refusal.
  const auto passed = send(request("POST", "/v1/things", {{"X-Request-ID", "kept"}}));
  ASSERT_EQ(passed.status, 200);
  EXPECT_TRUE(audit_row("req_kept").has_value());
}

struct OriginParseCase {
  const char* text;
  std::optional<app::Origin> origin;
};

TEST(UrlOrigin, ParsesHttpOriginsAndRefusesTheRest) {
  const std::vector<OriginParseCase> cases = {
      {"http://127.0.0.1:19280", app::Origin{"http", "127.0.0.1", 19280}},
      {"http://LocalHost", app::Origin{"http", "localhost", 80}},
      {"https://LocalHost", app::Origin{"https", "localhost", 443}},
      {"http://[::1]:8080/path", app::Origin{"http", "::1", 8080}},
      {"http://[::FFFF:127.0.0.1]", app::Origin{"http", "::ffff:127.0.0.1", 80}},
      {"http://127.0.0.1:", app::Origin{"http", "127.0.0.1", 80}},
      {"http://127.0.0.1:000080", app::Origin{"http", "127.0.0.1", 80}},
      {"http://127.0.0.1:0", app::Origin{"http", "127.0.0.1", 0}},
      {"http://127.0.0.1:65535", app::Origin{"http", "127.0.0.1", 65535}},
      {"http://127.0.0.1:65536", std::nullopt},
      {"http://127.0.0.1:-1", std::nullopt},
      {"http://127.0.0.1: 80", std::nullopt},
      {"http://a@127.0.0.1", std::nullopt},
      {"http://@127.0.0.1", std::nullopt},
      {"http://[::1", std::nullopt},
      {"http://::1]", std::nullopt},
      {"http://[nothost]", std::nullopt},
      {"http://", std::nullopt},
      {"http://:80", std::nullopt},
      {"http:127.0.0.1", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(app::url_origin(c.text), c.origin);
  }
}

class ServedGuard : public LoopbackGuard {
 protected:
  void SetUp() override {
    // The base class builds application_, which must exist before the server gets a reference to
    // it.
    LoopbackGuard::SetUp();
    served_ = std::make_unique<ondara::test::ServedApp>(*application_);
  }
  // Ends the server while the application it refers to is still alive. application_ belongs to the
  // base class and is destroyed later.
  void TearDown() override { served_.reset(); }

  int port() const { return served_->port(); }

  ondara::test::RawResponse exchange(const std::string& method, const std::string& path,
                                     const ondara::test::HeaderList& headers,
                                     const std::string& body = "") {
    // The last argument marks a HEAD request, whose response has headers but no body to wait for.
    return ondara::test::raw_exchange(
        port(), ondara::test::build_request(method, path, headers, body), method == "HEAD");
  }

  std::unique_ptr<ondara::test::ServedApp> served_;
};

// The counterpart of refusal_code() for a response read from the socket. Here too, "" stands for
// any status other than 403.
std::string wire_code(const ondara::test::RawResponse& response) {
  if (response.status != 403) return "";
  return nlohmann::json::parse(response.body)["error"]["code"].get<std::string>();
}

TEST_F(ServedGuard, ChecksTheHostHeaderThatArrivesOnTheSocket) {
  const auto host = ondara::test::loopback_host(port());
  // The Host values use the port the server really got. The requests go to /health without a
  // token, so only the Host, Origin and Sec-Fetch-Site checks can refuse them.
  const std::vector<std::pair<ondara::test::HeaderList, const char*>> cases = {
      {{{"Host", host}}, ""},
      {{{"Host", "LocalHost:" + std::to_string(port())}}, ""},
      {{{"Host", "[::1]:" + std::to_string(port())}}, ""},
      {{{"Host", "evil.example"}}, kHostForbidden},
      {{{"Host", "0.0.0.0:" + std::to_string(port())}}, kHostForbidden},
      {{{"Host", "127.0.0.1:70000"}}, kHostForbidden},
      {{}, kHostForbidden},
      {{{"Host", host}, {"Origin", "http://localhost:" + std::to_string(port())}}, kCrossOrigin},
      {{{"Host", host}, {"Sec-Fetch-Site", "cross-site"}}, kCrossOrigin},
  };
  for (const auto& [headers, expected] : cases) {
    SCOPED_TRACE(headers.empty() ? "<no Host>" : headers.front().second);
    const auto response = exchange("GET", "/health", headers);
    EXPECT_EQ(wire_code(response), expected);
    if (response.status == 403) {
      // The "?" fallback lets a missing header show up as a mismatch with the id in the envelope.
      EXPECT_EQ(nlohmann::json::parse(response.body)["error"]["request_id"],
                response.header("X-Request-ID").value_or("?"));
    }
  }
}

TEST_F(ServedGuard, RequiresTheTokenOverTheWire) {
  const auto host = ondara::test::loopback_host(port());
  // The same Host header is used in the three requests, so the difference lies in the token and in
  // the exemption for the health probe.
  EXPECT_EQ(wire_code(exchange("GET", "/v1/models", {{"Host", host}})), kTokenRequired);
  EXPECT_EQ(wire_code(exchange("HEAD", "/health", {{"Host", host}})), "");
  EXPECT_EQ(exchange("GET", "/v1/models",
                     {{"Host", host}, {"X-Ondara-Token", ondara::test::layers_token()}})
                .status,
            200);
}

TEST_F(ServedGuard, ARefusedBodyDoesNotCorruptTheConnection) {
  const auto host = ondara::test::loopback_host(port());
  ondara::test::RawConnection connection(port());
  // The 10 bytes of the body look like the start of a request line. If they stayed unread on a
  // connection kept open, the next request would be read as "GET /v1/moGET /v1/models".
  const auto refused = connection.exchange(ondara::test::build_request(
      "POST", "/v1/things",
      {{"Host", "evil.example"}, {"Content-Length", "10"}, {"Content-Type", "text/plain"}},
      "GET /v1/mo"));
  EXPECT_EQ(wire_code(refused), kHostForbidden);
  // Two outcomes are accepted: the server closes the connection within two seconds, or it keeps it
  // open and then answers the next request correctly.
  if (connection.closed_by_server(std::chrono::milliseconds(2000))) return;
  const auto next = connection.exchange(ondara::test::build_request(
      "GET", "/v1/models", {{"Host", host}, {"X-Ondara-Token", ondara::test::layers_token()}}));
  EXPECT_EQ(next.status, 200);
}

// The real engine: its guard refuses a forged Host before the request id and audit layer, and
// that layer records the writes that pass.
TEST(EngineGuard, RefusesForgedHostsAndAuditsOnlyAdmittedWrites) {
  ondara::test::TempEngineHome home;
  // Declared after home, so the engine object is destroyed first, while the folder with its
  // database and log still exists.
  ondara::test::EngineProcess engine(home.engine_environment(), home.output_file("engine"));
  ASSERT_TRUE(engine.wait_healthy());
  const int port = engine.port();
  // Read after wait_healthy() has succeeded, when the engine is up and its token file can be used.
  const std::string token = ondara::test::read_text(home.token_file());
  const auto send = [&](const std::string& host, const std::string& request_id) {
    return ondara::test::raw_exchange(
        port, ondara::test::build_request("POST", "/v1/nowhere",
                                          {{"Host", host},
                                           {"X-Ondara-Token", token},
                                           {"X-Ondara-Caller", "guard-test"},
                                           {"X-Request-ID", request_id},
                                           {"Content-Length", "2"}},
                                          "{}"));
  };
  const auto refused = send("evil.example", "forged");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.header("X-Request-ID"), "req_forged");
  const auto admitted = send(ondara::test::loopback_host(port), "admitted");
  EXPECT_EQ(admitted.status, 404);
  EXPECT_EQ(admitted.header("X-Request-ID"), "req_admitted");
  // The engine is stopped before its database is opened, so the rows are read after the process
  // has finished with the file.
  EXPECT_EQ(engine.stop(), 0);

  auto db = ondara::sidecar::sqlite::Connection::open(home.database_file());
  const auto rows =
      db.execute("SELECT request_id, status_code, caller FROM request_audit_logs").fetchall();
  // Two requests were sent and one row is expected. A second row would mean that the refused
  // request had reached the audit layer.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("request_id"), "req_admitted");
  EXPECT_EQ(rows[0].integer("status_code"), 404);
  EXPECT_EQ(rows[0].optional_text("caller"), "guard-test");
  EXPECT_NE(ondara::test::read_text(home.engine_log())
                .find("loopback_guard.rejected code=loopback_host_forbidden host=evil.example"),
            std::string::npos);
}

struct SentHeaderCase {
  const char* name;
  ondara::test::HeaderList headers;  // after a loopback Host, or instead of it
  const char* expected_code;         // "" when the request passes
  const char* expected_message;
  const char* expected_request_id;  // checked when set
};

// The real engine judges the header values a client sends as they are: nothing decodes "%"
// escapes, and an empty Origin or a blank Sec-Fetch-Site is a header like any other.
TEST(EngineGuard, JudgesHeaderValuesAsTheClientSentThem) {
  ondara::test::TempEngineHome home;
  ondara::test::EngineProcess engine(home.engine_environment(), home.output_file("engine"));
  ASSERT_TRUE(engine.wait_healthy());
  const std::string port = std::to_string(engine.port());
  const std::string host = "127.0.0.1:" + port;
  const SentHeaderCase cases[] = {
      {"escaped Host", {{"Host", "127.0.0.1%3A" + port}}, kHostForbidden, nullptr, nullptr},
      {"escaped Origin",
       {{"Origin", "http://127.0.0.1%3A" + port}},
       kCrossOrigin,
       kCrossOriginMessage,
       nullptr},
      {"same Origin", {{"Origin", "http://" + host}}, "", nullptr, nullptr},
      {"empty Origin", {{"Origin", ""}}, kCrossOrigin, kCrossOriginMessage, nullptr},
      {"blank Sec-Fetch-Site",
       {{"Sec-Fetch-Site", "    "}},
       kCrossOrigin,
       kCrossSiteMessage,
       nullptr},
      {"empty Sec-Fetch-Site", {{"Sec-Fetch-Site", ""}}, "", nullptr, nullptr},
      {"escaped request id", {{"X-Request-ID", "a%2Fb%41"}}, "", nullptr, "req_a2Fb41"},
      {"escaped request id, refused",
       {{"Host", "evil.example"}, {"X-Request-ID", "a%2Fb%41"}},
       kHostForbidden,
       nullptr,
       "req_a2Fb41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ondara::test::HeaderList headers = c.headers;
    // A good Host is put in front unless the case brings its own as the first header. front()
    // requires that no case has an empty header list.
    if (c.headers.front().first != "Host") headers.insert(headers.begin(), {"Host", host});
    const auto response = ondara::test::raw_exchange(
        engine.port(), ondara::test::build_request("GET", "/health", headers));
    EXPECT_EQ(wire_code(response), c.expected_code) << response.body;
    if (c.expected_message) {
      EXPECT_EQ(nlohmann::json::parse(response.body)["error"]["message"], c.expected_message);
    }
    if (c.expected_request_id) {
      // Checked for a passing and for a refused request, so the guard and the request id layer
      // must clean the id in the same way.
      EXPECT_EQ(response.header("X-Request-ID"), c.expected_request_id);
      if (response.status == 403) {
        EXPECT_EQ(nlohmann::json::parse(response.body)["error"]["request_id"],
                  c.expected_request_id);
      }
    }
  }
  EXPECT_EQ(engine.stop(), 0);
  // The log keeps the Host as it was sent, with "%3A" still escaped.
  EXPECT_NE(ondara::test::read_text(home.engine_log())
                .find("code=loopback_host_forbidden host=127.0.0.1%3A" + port),
            std::string::npos);
}

}  // namespace
