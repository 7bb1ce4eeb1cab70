/*
 * Sends failing requests through an application built by layered_app() and checks the error
 * envelope that comes back. The fixture's routes throw three kinds of exception, and the echo
 * route fails when the body is not valid JSON. An error raised in a route returns from handle() as
 * a Response, with one request id in both the X-Request-ID header and the body. Two tests skip the
 * fixture and call the handlers in app directly with a request built by hand.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "support/layered_app.hpp"
#include "support/log_capture.hpp"

namespace {
namespace http = ondara::sidecar::http;
namespace app = ondara::sidecar::app;
using ondara::sidecar::OndaraError;
using ondara::sidecar::OndaraErrorArgs;
using ondara::test::audit_row;
using ondara::test::json_of;
using ondara::test::loopback_request;

class ErrorEnvelopes : public testing::Test {
 protected:
  void SetUp() override {
    application_ = ondara::test::layered_app([](http::Application& application) {
      application.post("/v1/voices/{voice_id}", [](http::Request& request) -> http::Response {
        // Neither the type nor the retryable flag is set here, so the "invalid_request_error" and
        // false in the expected body are filled in outside the route.
        OndaraErrorArgs args;
        args.code = "voice_not_found";
        args.message = "Voice '" + request.path_param("voice_id") + "' was not found.";
        args.status_code = 404;
        args.suggestion = "Refresh the voice list.";
        throw OndaraError(std::move(args));
      });
      application.post("/v1/echo", [](http::Request& request) {
        return http::Response::json(request.json_body());
      });
      application.post("/v1/teapot", [](http::Request&) -> http::Response {
        throw http::HttpError(418, "I'm a teapot");
      });
      application.post("/v1/explode", [](http::Request&) -> http::Response {
        throw std::runtime_error("sqlite at /home/u/secret.db is locked");
      });
    });
  }

  // handle() takes the request by non-const reference, so callers need a named request and cannot
  // pass a temporary.
  http::Response send(http::Request& request) { return application_->handle(request); }

  std::unique_ptr<http::Application> application_;
};

TEST_F(ErrorEnvelopes, OndaraErrorKeepsItsOwnFields) {
  auto request = loopback_request("POST", "/v1/voices/v9");
  request.headers.emplace("X-Request-ID", "own");
  const auto response = send(request);
  ASSERT_EQ(response.status, 404);
  // The id the client sent comes back with a "req_" prefix ("own" becomes "req_own"), and the
  // audit row is stored under the prefixed form.
  EXPECT_EQ(response.header("X-Request-ID"), "req_own");
  EXPECT_EQ(response.body,
            R"({"error":{"code":"voice_not_found","message":"Voice 'v9' was not found.",)"
            R"("type":"invalid_request_error","retryable":false,"request_id":"req_own",)"
            R"("suggestion":"Refresh the voice list."}})");
  ASSERT_TRUE(audit_row("req_own").has_value());
  EXPECT_EQ(audit_row("req_own")->integer("status_code"), 404);
}

TEST_F(ErrorEnvelopes, InvalidJsonIs422WithTheProblemList) {
  auto request = loopback_request("POST", "/v1/echo");
  request.headers.emplace("Content-Type", "application/json");
  // The route calls json_body(), which throws on this text before the echo lambda can build a
  // response.
  request.preread_body = "{not json";
  const auto response = send(request);
  ASSERT_EQ(response.status, 422);
  const auto error = json_of(response)["error"];
  EXPECT_EQ(error["code"], "invalid_request");
  EXPECT_EQ(error["message"], "Request validation failed.");
  EXPECT_EQ(error["type"], "invalid_request_error");
  EXPECT_EQ(error["retryable"], false);
  EXPECT_EQ(error["suggestion"], "Check request JSON, query parameters, and content type.");
  ASSERT_TRUE(error["details"].is_array());
  EXPECT_FALSE(error["details"].empty());
  EXPECT_EQ(error["request_id"], response.header("X-Request-ID").value_or(""));
}

TEST(ValidationErrorHandler, PassesTheProblemsAsDetails) {
  http::Request request;
  request.state.request_id = "req_v";
  // The braces build an array with one object: pairs that start with a string become members,
  // while "loc" holds a plain array of two strings. The handler must pass this on unchanged as
  // "details".
  const nlohmann::ordered_json problems = {
      {{"loc", {"body", "text"}}, {"msg", "Field required"}, {"type", "missing"}}};
  const auto response = app::validation_error_handler(request, http::ValidationError(problems));
  EXPECT_EQ(response.status, 422);
  EXPECT_EQ(json_of(response)["error"]["details"], problems);
  EXPECT_EQ(response.header("X-Request-ID"), "req_v");
}

TEST_F(ErrorEnvelopes, HttpErrorsMapTo404NotFoundOrHttpError) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* code;
  };
  // The code depends on the status: 404 gives "not_found", while 405 and 418 give "http_error".
  // GET /v1/echo is a 405 because the path exists but is registered for POST only.
  for (const auto& c :
       {Case{"GET", "/v1/nowhere", 404, "not_found"}, Case{"GET", "/v1/echo", 405, "http_error"},
        Case{"POST", "/v1/teapot", 418, "http_error"}}) {
    SCOPED_TRACE(c.path);
    auto request = loopback_request(c.method, c.path);
    const auto response = send(request);
    ASSERT_EQ(response.status, c.status);
    const auto error = json_of(response)["error"];
    EXPECT_EQ(error["code"], c.code);
    EXPECT_EQ(error["type"], "invalid_request_error");
    EXPECT_EQ(error["retryable"], false);
    EXPECT_EQ(error["suggestion"], "Check the endpoint path and HTTP method.");
    // The "?" fallback makes a missing header fail the comparison, as long as the body does not
    // hold that same text.
    EXPECT_EQ(error["request_id"], response.header("X-Request-ID").value_or("?"));
  }
  // The text given to HttpError reaches the client as the message, unlike the text of an
  // unexpected exception, which goes to the log.
  auto teapot = loopback_request("POST", "/v1/teapot");
  EXPECT_EQ(json_of(send(teapot))["error"]["message"], "I'm a teapot");
}

TEST_F(ErrorEnvelopes, UnexpectedErrorGivesTheGeneric500AndLogsTheText) {
  // The capture has to exist before the request is sent, because the log line is written while
  // handle() runs.
  ondara::test::LogCapture log;
  auto request = loopback_request("POST", "/v1/explode");
  request.headers.emplace("X-Request-ID", "fire");
  const auto response = send(request);
  ASSERT_EQ(response.status, 500);
  EXPECT_EQ(response.header("X-Request-ID"), "req_fire");
  EXPECT_EQ(response.body,
            R"({"error":{"code":"internal_error","message":"Unexpected Ondara service error.",)"
            R"("type":"server_error","retryable":true,"request_id":"req_fire","suggestion":)"
            R"("Retry once, then inspect Diagnostics Logs if the error persists."}})");
  // The exception text names a database path. It must stay out of the response, and the log line,
  // which carries the same request id, is where a maintainer finds it.
  EXPECT_EQ(response.body.find("secret"), std::string::npos);
  EXPECT_TRUE(
      log.contains("request.unhandled_error request_id=req_fire "
                   "error=sqlite at /home/u/secret.db is locked"));
}

TEST(UnhandledErrorHandler, GivesAFreshIdWhenTheRequestHasNone) {
  // No layer has run on this request, so state.request_id is empty and the handler must make an id
  // itself: "req_" and 32 lower-case hex digits. The same id must appear in the header and the
  // body, so it is generated once per response.
  http::Request request;
  const auto response = app::unhandled_error_handler(
      request, std::make_exception_ptr(std::logic_error("inside the guard")));
  ASSERT_EQ(response.status, 500);
  const auto id = response.header("X-Request-ID").value_or("");
  EXPECT_TRUE(std::regex_match(id, std::regex("req_[0-9a-f]{32}"))) << id;
  EXPECT_EQ(json_of(response)["error"]["request_id"], id);

  // An int does not derive from std::exception and has no what(), so the handler also needs a path
  // for exceptions of unknown type.
  const auto odd = app::unhandled_error_handler(request, std::make_exception_ptr(42));
  EXPECT_EQ(odd.status, 500);
}

}  // namespace
