// The configuration routes' own token check, on an application without the engine's general
// loopback guard: a refused reveal or save answers 403 with its own envelope, logs one warning,
// and neither reveals nor saves; the right token passes.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/routes/llm.hpp"
#include "support/engine_home.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

// The handlers keep this struct alive through a shared pointer, because they are called long after
// routes_alone has returned. It is also copied by value as a snapshot, so it holds plain counters
// and nothing else.
struct Calls {
  int revealed = 0;
  int saved = 0;
};

// Registers the real routes over fake dependencies, with no guard installed in front, so a 403 can
// come only from the routes themselves. The masked view is not counted, because showing it gives
// no secret away.
std::unique_ptr<http::Application> routes_alone(const std::shared_ptr<Calls>& calls) {
  auto application = std::make_unique<http::Application>(http::AppInfo{"test", "0", "test"});
  routes::LlmDependencies dependencies;
  dependencies.masked_view = [] { return ordered_json{{"api_key", "****4321"}}; };
  dependencies.revealed_view = [calls] {
    ++calls->revealed;
    return ordered_json{{"api_key", "sk-secret-4321"}};
  };
  dependencies.save = [calls](const textai_prefs::SaveRequest&) {
    ++calls->saved;
    return ordered_json{{"api_key", "****4321"}};
  };
  routes::register_llm_routes(*application, std::move(dependencies));
  // These handlers turn a raised error into the status and JSON envelope that the test reads.
  application->set_ondara_error_handler(app::ondara_error_handler);
  application->set_validation_error_handler(app::validation_error_handler);
  application->set_http_error_handler(app::http_error_handler);
  application->set_unhandled_error_handler(app::unhandled_error_handler);
  return application;
}

// Counts matching lines, not matches: each comparison adds 0 or 1, so a line that holds the text
// twice still counts once.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t count = 0;
  for (const std::string& line : lines) count += line.find(text) != std::string::npos;
  return count;
}

TEST(TextaiRoutesGuard, RevealAndSaveNeedTheToken) {
  const test::TempEngineHome home;
  // The state directory is redirected before the cache is reset and the key requested. In another
  // order the token could belong to a directory used earlier in the same process.
  const test::ScopedEnvironment environment({{"ONDARA_STATE_DIR", home.state_dir().string()}});
  local_key::reset_local_key_cache();
  const std::string token = local_key::ensure_local_key();
  const auto calls = std::make_shared<Calls>();
  const auto application = routes_alone(calls);

  struct Case {
    std::string label;
    std::string method;
    std::optional<std::string> token;  // absent: no header
    int status;
  };
  // The wrong tokens include the right one without its first character, so matching only the tail
  // is not enough. The accepted reveal pads the token with spaces, which shows that surrounding
  // blanks are ignored, while a token of blanks alone is refused.
  for (const Case& c : std::vector<Case>{
           {"reveal without a token", "GET", std::nullopt, 403},
           {"reveal with a blank token", "GET", "   ", 403},
           {"reveal with another token", "GET", std::string(64, 'a'), 403},
           {"save without a token", "PUT", std::nullopt, 403},
           {"save with another token", "PUT", token.substr(1), 403},
           {"reveal with the token", "GET", "  " + token + " ", 200},
           {"save with the token", "PUT", token, 200},
       }) {
    SCOPED_TRACE(c.label);
    // The counters grow over the whole table, so each case compares against its own starting
    // point. At the final save, revealed is already 1 from the case before, yet the difference is
    // 0.
    const Calls before = *calls;
    http::Request request;
    request.method = c.method;
    request.path = "/dev/llm/config";
    request.client_host = "127.0.0.1";
    request.headers.emplace("Host", "127.0.0.1:19280");
    if (c.token) request.headers.emplace(local_key::LOCAL_KEY_HEADER, *c.token);
    if (c.method == "GET") {
      // The request goes straight to handle, with no server to parse a URL, so the raw query and
      // the parsed one are both filled in and must agree.
      request.query_string = "reveal_secrets=true";
      request.query.emplace("reveal_secrets", "true");
    } else {
      request.headers.emplace("Content-Type", "application/json");
      request.preread_body = R"({"api_key": "sk-new-9876"})";
    }
    // Created anew for each case just before the call, so the line counts below cover this one
    // request.
    test::LogCapture log;
    const http::Response response = application->handle(request);
    ASSERT_EQ(response.status, c.status) << response.body;
    const std::vector<std::string> lines = log.messages();
    const int revealed = calls->revealed - before.revealed;
    const int saved = calls->saved - before.saved;
    if (c.status == 403) {
      ordered_json error = ordered_json::parse(response.body)["error"];
      EXPECT_TRUE(error["request_id"].is_string());
      // The id is generated, so only its type is checked. It is then erased to let the rest be
      // compared whole, which also catches an unexpected extra member.
      error.erase("request_id");
      EXPECT_EQ(error,
                (ordered_json{{"code", "local_key_required"},
                              {"message", "This endpoint requires the local loopback token."},
                              {"type", "invalid_request_error"},
                              {"retryable", false},
                              {"suggestion",
                               "Read the token from the state directory's .api-token file (0600, "
                               "same user only) and send it as the X-Ondara-Token header."}}));
      EXPECT_EQ(count_of(lines, "llm.config.local_key_rejected"), 1U);
      EXPECT_EQ(lines.size(), 1U);
      EXPECT_EQ(revealed + saved, 0);
    } else {
      EXPECT_EQ(count_of(lines, "llm.config.local_key_rejected"), 0U);
      // An accepted reveal leaves exactly one line of its own in the log, while an accepted save
      // must not be reported as a reveal.
      EXPECT_EQ(count_of(lines, "llm.config.secrets_revealed"), c.method == "GET" ? 1U : 0U);
      EXPECT_EQ(revealed, c.method == "GET" ? 1 : 0);
      EXPECT_EQ(saved, c.method == "PUT" ? 1 : 0);
    }
  }
  // Drops this home's token, so that later tests in the process do not start with it.
  local_key::reset_local_key_cache();
}

}  // namespace
}  // namespace ondara::sidecar
