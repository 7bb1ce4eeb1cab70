// The HTTP application (router, layers, error handlers) and its transport, driven over loopback
// sockets.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/http/server.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/raw_http.hpp"
#include "support/served_app.hpp"

namespace ondara::test {
namespace {

namespace fs = std::filesystem;
using sidecar::OndaraError;
using sidecar::OndaraErrorArgs;
using sidecar::http::Application;
using sidecar::http::HttpError;
using sidecar::http::Next;
using sidecar::http::Request;
using sidecar::http::Response;
using sidecar::http::StreamSink;
using sidecar::http::ValidationError;

Response text(std::string body) { return Response::text(std::move(body), "text/plain"); }

// Host goes first in the list and extra is appended after it, so a Host in extra would stand
// beside the first one and not replace it.
std::string get(int port, const std::string& target, const HeaderList& extra = {}) {
  HeaderList headers = {{"Host", loopback_host(port)}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  return build_request("GET", target, headers);
}

// Error handlers that show which handler answered.
void add_error_handlers(Application& app) {
  // Each handler writes its own "handler" value, and the first three also pass on data from the
  // error, so a test can tell from the body which handler ran and what it was given.
  app.set_ondara_error_handler([](Request&, const OndaraError& error) {
    return Response::json({{"handler", "ondara"}, {"code", error.code()}}, error.status_code());
  });
  app.set_validation_error_handler([](Request&, const ValidationError& error) {
    return Response::json({{"handler", "validation"}, {"problems", error.problems()}}, 422);
  });
  app.set_http_error_handler([](Request&, const HttpError& error) {
    return Response::json({{"handler", "http"}, {"detail", error.detail()}}, error.status());
  });
  // The exception is neither rethrown nor read here, so its text has no way into the answer.
  app.set_unhandled_error_handler([](Request&, std::exception_ptr) {
    return Response::json({{"handler", "unhandled"}}, 500);
  });
}

// parse() throws on text that is not JSON, an empty body included, so a wrong kind of answer ends
// the test with an exception and not with a failed comparison.
nlohmann::json json_of(const RawResponse& response) { return nlohmann::json::parse(response.body); }

TEST(HttpRouter, MatchesFirstRouteInRegistrationOrderWithParameters) {
  Application app({"test", "1", ""});
  add_error_handlers(app);
  // This path also fits the {job_id} pattern below. It is registered first because the first match
  // wins; the other way round the answer would be "job events".
  app.get("/v1/jobs/events", [](Request&) { return text("event stream"); });
  app.get("/v1/jobs/{job_id}", [](Request& r) { return text("job " + r.path_param("job_id")); });
  // A second registration of the same pattern is accepted but not reached: /v1/jobs/job_1 still
  // answers "job job_1".
  app.get("/v1/jobs/{job_id}", [](Request&) { return text("second registration"); });
  // A :path parameter runs across slashes and may be empty: /files/a/b/c.wav gives "a/b/c.wav" and
  // /files/ gives "". The slash in front belongs to the pattern, so /files alone is a 404.
  app.get("/files/{rest:path}", [](Request& r) { return text("file " + r.path_param("rest")); });
  app.get("/v1/{kind}/{id}/tail",
          [](Request& r) { return text(r.path_param("kind") + "|" + r.path_param("id")); });
  ServedApp served(app);

  // A plain parameter takes one segment that is not empty, so /v1/jobs/ and /v1/jobs/job_1/extra
  // find no route. The query takes no part in matching, as the ?x=1 case shows.
  const struct {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/v1/jobs/events", 200, "event stream"},
      {"/v1/jobs/job_1", 200, "job job_1"},
      {"/v1/jobs/job_1?x=1", 200, "job job_1"},
      {"/files/a/b/c.wav", 200, "file a/b/c.wav"},
      {"/files/", 200, "file "},
      {"/v1/voices/v_2/tail", 200, "voices|v_2"},
      {"/v1/jobs/", 404, ""},
      {"/v1/jobs", 404, ""},
      {"/files", 404, ""},
      {"/v1/jobs/job_1/extra", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = raw_exchange(served.port(), get(served.port(), c.target));
    EXPECT_EQ(response.status, c.status);
    // The 404 rows leave their body blank because it is not compared.
    if (c.status == 200) {
      EXPECT_EQ(response.body, c.body);
    }
  }
}

TEST(HttpRouter, AnswersHeadOnGetRoutesWithoutBody) {
  Application app({"test", "1", ""});
  // The body names the method the handler saw, so the two answers differ in length: "method HEAD"
  // has 11 bytes, "method GET" has 10. A Content-Length of 11 thus shows that the GET route ran
  // for the HEAD request and still saw HEAD.
  app.get("/health", [](Request& r) { return text("method " + r.method); });
  ServedApp served(app);

  // Both requests share this connection on purpose: stray bytes can only show up in front of a
  // later response on the same socket.
  RawConnection connection(served.port());
  const auto head =
      connection.exchange(build_request("HEAD", "/health", {{"Host", "x"}}), /*head_request=*/true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "11");  // "method HEAD"
  // A body after the HEAD answer would show up in front of the next response.
  const auto next = connection.exchange(get(served.port(), "/health"));
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "method GET");
}

TEST(HttpRouter, UnknownPathIs404AndWrongMethodIs405ThroughHttpErrorHandler) {
  Application app({"test", "1", ""});
  add_error_handlers(app);
  // Only POST is registered, so a GET finds the path but not the method. That has to give 405,
  // while a path that no route knows gives 404.
  app.post("/v1/jobs", [](Request&) { return text("created"); });
  ServedApp served(app);

  const auto missing = raw_exchange(served.port(), get(served.port(), "/nowhere"));
  EXPECT_EQ(missing.status, 404);
  // The whole object is compared, so an extra field would fail too. The parentheses around the
  // braces keep their commas from splitting the macro's arguments.
  EXPECT_EQ(json_of(missing), (nlohmann::json{{"handler", "http"}, {"detail", "Not Found"}}));

  const auto wrong = raw_exchange(served.port(), get(served.port(), "/v1/jobs"));
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(json_of(wrong),
            (nlohmann::json{{"handler", "http"}, {"detail", "Method Not Allowed"}}));
}

TEST(HttpLayers, LayerAddedLastRunsFirst) {
  Application app({"test", "1", ""});
  // The route and the layers hold this vector by reference, so it is declared before served and
  // outlives it.
  std::vector<std::string> order;  // requests run one at a time here
  app.get("/trace", [&order](Request&) {
    order.push_back("route");
    return text("ok");
  });
  for (const std::string name : {"first-added", "second-added"}) {
    // The name is captured by value because the loop variable is gone by the time a request runs
    // the layer.
    app.add_middleware([name, &order](Request& r, const Next& next) {
      order.push_back(name + " in");
      // next(r) runs everything further in, down to the route. What stands before it happens on
      // the way in, what follows on the way out, which is why the expected list is symmetric
      // around "route".
      Response response = next(r);
      order.push_back(name + " out");
      return response;
    });
  }
  ServedApp served(app);
  EXPECT_EQ(raw_exchange(served.port(), get(served.port(), "/trace")).status, 200);
  EXPECT_EQ(order, (std::vector<std::string>{"second-added in", "first-added in", "route",
                                             "first-added out", "second-added out"}));
}

// Each layer marks the responses that pass back out through it.
void add_marking_layers(Application& app) {
  for (const std::string name : {"inner", "outer"}) {
    app.add_middleware([name](Request& r, const Next& next) {
      Response response = next(r);
      // Both layers add the same header name, and emplace keeps the earlier entry, so the number
      // of X-Passed headers is the number of layers the response went through.
      response.headers.emplace("X-Passed", name);
      return response;
    });
  }
}

// Two X-Passed headers mean that next(r) returned a response in both layers, so the typed error
// had become an answer further in. None means that no layer got as far as its emplace, which is
// expected for a std::runtime_error. The unknown path /nowhere counts as a typed error as well.
TEST(HttpLayers, TypedErrorsPassOutThroughEveryLayerUnexpectedOnesOnlyReachUnhandledHandler) {
  Application app({"test", "1", ""});
  add_error_handlers(app);
  add_marking_layers(app);
  // The return type is written out because a lambda that only throws would be deduced to return
  // void.
  app.get("/ondara", [](Request&) -> Response {
    OndaraErrorArgs args;
    args.code = "not_found";
    args.message = "No such job.";
    args.status_code = 404;
    throw OndaraError(std::move(args));
  });
  app.get("/invalid", [](Request&) -> Response { throw ValidationError(nlohmann::json::array()); });
  app.get("/http", [](Request&) -> Response { throw HttpError(409, "Conflict"); });
  // The message holds a word that the loop below looks for in each body: the text of an unexpected
  // exception must not reach the client.
  app.get("/boom", [](Request&) -> Response { throw std::runtime_error("secret path /etc"); });
  ServedApp served(app);

  const struct {
    std::string target;
    int status;
    std::string handler;
    bool through_layers;
  } cases[] = {
      {"/ondara", 404, "ondara", true},   {"/invalid", 422, "validation", true},
      {"/http", 409, "http", true},       {"/nowhere", 404, "http", true},
      {"/boom", 500, "unhandled", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = raw_exchange(served.port(), get(served.port(), c.target));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(json_of(response)["handler"], c.handler);
    EXPECT_EQ(response.headers.count("X-Passed"), c.through_layers ? 2u : 0u);
    EXPECT_EQ(response.body.find("secret"), std::string::npos);
  }
}

// No handlers are set here, so the answers come from the application's defaults. The unhandled and
// the HTTP error give a "detail" text, while an OndaraError puts its code under "error".
TEST(HttpLayers, UnsetHandlersFallBackToPlainJson) {
  Application app({"test", "1", ""});
  app.get("/boom", [](Request&) -> Response { throw std::runtime_error("boom"); });
  app.get("/ondara", [](Request&) -> Response {
    OndaraErrorArgs args;
    args.code = "busy";
    args.message = "Busy.";
    args.status_code = 409;
    throw OndaraError(std::move(args));
  });
  // The GET sent to this route has no body, so json_body() has nothing to parse and raises the
  // validation error that becomes the 422.
  app.get("/invalid", [](Request& r) { return Response::json(r.json_body()); });
  ServedApp served(app);

  const auto boom = raw_exchange(served.port(), get(served.port(), "/boom"));
  EXPECT_EQ(boom.status, 500);
  EXPECT_EQ(json_of(boom), (nlohmann::json{{"detail", "Internal Server Error"}}));
  const auto missing = raw_exchange(served.port(), get(served.port(), "/nowhere"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(json_of(missing), (nlohmann::json{{"detail", "Not Found"}}));
  const auto ondara = raw_exchange(served.port(), get(served.port(), "/ondara"));
  EXPECT_EQ(ondara.status, 409);
  EXPECT_EQ(json_of(ondara)["error"]["code"], "busy");
  EXPECT_EQ(raw_exchange(served.port(), get(served.port(), "/invalid")).status, 422);
}

TEST(HttpRequest, InvalidJsonBodyRaisesValidationErrorWithProblemList) {
  Application app({"test", "1", ""});
  add_error_handlers(app);
  app.post("/echo", [](Request& r) { return Response::json(r.json_body()); });
  ServedApp served(app);

  // Content-Length is taken from the text itself, so the empty case is sent as a request with a
  // declared length of 0.
  const auto send = [&](const std::string& body) {
    return raw_exchange(
        served.port(),
        build_request("POST", "/echo",
                      {{"Host", "x"}, {"Content-Length", std::to_string(body.size())}}, body));
  };
  const auto good = send(R"({"b": 1, "a": [true]})");
  EXPECT_EQ(good.status, 200);
  // "b" stays in front of "a", so the parsed body keeps the order of its keys; a plain
  // nlohmann::json object would sort them.
  EXPECT_EQ(good.body, R"({"b":1,"a":[true]})");
  // As deep as the limit is fine; deeper, or a number too large for a double, is as malformed
  // as a syntax error.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // nested(2) is "[[]]", so 512 is the deepest body accepted and nested(513) in the list below is
  // one level too deep.
  EXPECT_EQ(send(nested(512)).status, 200);
  // The 600 brackets are characters of a string and open no level, so a check that merely counted
  // brackets would refuse this body wrongly.
  EXPECT_EQ(send("{\"a\": \"" + std::string(600, '[') + "\"}").status, 200) << "inside a text";
  // "\xff" is not valid UTF-8, and 1e400 lies beyond the largest double, which is about 1.8e308.
  // These have to be reported just like the unclosed brace, the empty body and the trailing comma.
  for (const std::string& bad :
       {std::string("{"), std::string(), std::string("{\"a\": 1,}"), std::string("\xff"),
        std::string("1e400"), std::string("{\"speed\": -1e999}"), nested(513)}) {
    const auto response = send(bad);
    EXPECT_EQ(response.status, 422);
    // auto copies the element here; a reference would dangle as soon as the parsed temporary is
    // gone.
    const auto problem = json_of(response)["problems"][0];
    EXPECT_EQ(problem["loc"], nlohmann::json::array({"body"}));
    EXPECT_EQ(problem["type"], "json_invalid");
  }
}

TEST(HttpRequest, CarriesRequestFieldsAndBodyBytesAsSent) {
  Application app({"test", "1", ""});
  // The handler reports what it saw as JSON, and value_or("") turns an absent value into an empty
  // text. A lost field then shows as a failed comparison in the test and not as an error inside
  // the handler.
  app.post("/v1/{name}", [](Request& r) {
    nlohmann::ordered_json seen;
    seen["method"] = r.method;
    seen["path"] = r.path;
    seen["query_string"] = r.query_string;
    seen["limit"] = r.query_param("limit").value_or("");
    seen["name"] = r.path_param("name");
    seen["client_host"] = r.client_host.value_or("");
    seen["content_type"] = r.header("content-type").value_or("");
    // This name is asked for in upper case and the one above in lower case, though both are sent
    // in mixed case: the lookup must ignore case.
    seen["content_encoding"] = r.header("CONTENT-ENCODING").value_or("");
    // The two counts are added, so 0 means that neither name shows up among the request's headers.
    seen["transport_headers"] = r.headers.count("REMOTE_ADDR") + r.headers.count("LOCAL_PORT");
    seen["body"] = r.body();
    return Response::json(seen);
  });
  ServedApp served(app);

  // The body has line ends and an empty line of its own, like a request head, so it arrives whole
  // only if its end is taken from Content-Length.
  const std::string multipart =
      "--zz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhi\r\n--zz--\r\n";
  const auto response = json_of(raw_exchange(
      served.port(), build_request("POST", "/v1/uploads?limit=5&x=a+b",
                                   {{"Host", "x"},
                                    {"Content-Type", "multipart/form-data; boundary=zz"},
                                    {"Content-Encoding", "identity"},
                                    {"Content-Length", std::to_string(multipart.size())}},
                                   multipart)));
  EXPECT_EQ(response["method"], "POST");
  EXPECT_EQ(response["path"], "/v1/uploads");
  // The query string is kept as sent: the plus sign is not turned into a space, and the question
  // mark belongs to neither path nor query.
  EXPECT_EQ(response["query_string"], "limit=5&x=a+b");
  EXPECT_EQ(response["limit"], "5");
  EXPECT_EQ(response["name"], "uploads");
  EXPECT_EQ(response["client_host"], "127.0.0.1");
  EXPECT_EQ(response["content_type"], "multipart/form-data; boundary=zz");
  EXPECT_EQ(response["content_encoding"], "identity");
  EXPECT_EQ(response["transport_headers"], 0);
  EXPECT_EQ(response["body"], multipart);
}

// By the HTTP standard a request with neither Content-Length nor Transfer-Encoding has no body, so
// the server must answer and not wait for bytes or for the connection to close.
TEST(HttpTransport, BodyWithoutFramingIsEmptyAndAnsweredAtOnce) {
  Application app({"test", "1", ""});
  app.post("/size", [](Request& r) { return text(std::to_string(r.body().size())); });
  ServedApp served(app);

  RawConnection connection(served.port());
  connection.set_timeout(std::chrono::milliseconds(5000));
  const auto first = connection.exchange(build_request("POST", "/size", {{"Host", "x"}}));
  EXPECT_EQ(first.body, "0");
  // The chunks "abc" and "de" make 5 bytes: the size lines between them are not part of the body.
  // Using the same connection also shows that the first request left it in order.
  const auto second = connection.exchange(build_request(
      "POST", "/size", {{"Host", "x"}, {"Transfer-Encoding", "chunked"}}, chunked({"abc", "de"})));
  EXPECT_EQ(second.body, "5");
}

TEST(HttpTransport, ClosesConnectionWhenAskedOrWhenBodyBytesStayUnread) {
  Application app({"test", "1", ""});
  app.get("/close", [](Request&) {
    auto response = text("bye");
    response.close_connection = true;
    return response;
  });
  app.get("/plain", [](Request&) { return text("plain"); });
  app.post("/ignore-body", [](Request&) { return text("ignored"); });
  ServedApp served(app);

  // A follow-up request hidden in the unread body must never run.
  const std::string hidden = get(served.port(), "/close");
  // None of these handlers calls body(). With a length of 0 nothing is left unread, so the
  // connection may stay; any bytes left over must close it, whatever the method.
  const struct {
    std::string name;
    std::string request;
    bool closes;
  } cases[] = {
      {"asked", get(served.port(), "/close"), true},
      {"plain", get(served.port(), "/plain"), false},
      {"post empty body unread",
       build_request("POST", "/ignore-body", {{"Host", "x"}, {"Content-Length", "0"}}), false},
      {"post body unread",
       build_request("POST", "/ignore-body",
                     {{"Host", "x"}, {"Content-Length", std::to_string(hidden.size())}}, hidden),
       true},
      {"get with body",
       build_request("GET", "/plain",
                     {{"Host", "x"}, {"Content-Length", std::to_string(hidden.size())}}, hidden),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(served.port());
    const auto response = connection.exchange(c.request);
    EXPECT_EQ(response.status, 200);
    // Both sides are bools, so a connection that stays open must not announce "close" either.
    EXPECT_EQ(response.header("Connection") == "close", c.closes);
    // A close that must come is awaited; one that must not is given a fixed while to show.
    EXPECT_EQ(connection.closed_by_server(std::chrono::milliseconds(c.closes ? 5000 : 300)),
              c.closes);
  }
}

TEST(HttpTransport, AcceptedSocketsAreCloseOnExec) {
  Application app({"test", "1", ""});
  // The handler runs in the test's own process while its connection is open, so the accepted
  // socket is among those listed. The client's end and the listening socket are listed too, and
  // the expected 0 covers them as well.
  app.get("/inheritable-sockets", [](Request&) {
    int inheritable = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ignored;
      // The link of a socket descriptor reads "socket:[number]". If the link cannot be read, the
      // path is empty and the entry is skipped.
      if (fs::read_symlink(entry.path(), ignored).string().rfind("socket:", 0) != 0) continue;
      const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
      // fcntl gives -1 for a descriptor closed since it was listed; that one is not counted.
      if (flags >= 0 && !(flags & FD_CLOEXEC)) ++inheritable;
    }
    return text(std::to_string(inheritable));
  });
  ServedApp served(app);
  EXPECT_EQ(raw_exchange(served.port(), get(served.port(), "/inheritable-sockets")).body, "0");
}

TEST(HttpTransport, ServesTheIpv6Loopback) {
  Application app({"test", "1", ""});
  app.get("/peer", [](Request& r) { return text(r.client_host.value_or("none")); });
  ServedApp served(app, {}, "::1");
  RawConnection connection(served.port(), "::1");
  // An IPv6 address stands in brackets in a Host header, but client_host gives it without them.
  EXPECT_EQ(connection.exchange(build_request("GET", "/peer", {{"Host", "[::1]"}})).body, "::1");
}

TEST(HttpTransport, BindFailsOnPortInUseAndStopBeforeListenReturns) {
  Application app({"test", "1", ""});
  ServedApp served(app);
  sidecar::http::Server second(app);
  // served still holds the port at this point, so the second bind must report the failure by
  // throwing.
  EXPECT_THROW(second.bind("127.0.0.1", served.port()), std::runtime_error);

  sidecar::http::Server idle(app);
  // Port 0 lets the system pick a free port, so this bind cannot clash with the server above.
  idle.bind("127.0.0.1", 0);
  // The stop comes before there is a loop to end, so the server has to remember it. If it were
  // lost, the next call would block and the test would hang.
  idle.stop();
  idle.listen_after_bind();  // returns at once
}

// Counts the end-of-stream callbacks of streamed responses.
class StreamEnds {
 public:
  // Runs on the server's side while the test thread may be waiting, so the count changes under the
  // mutex before the waiter is woken.
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  // Returns the count as it stands, also after ten seconds without success, so the caller's
  // EXPECT_EQ shows the real number. Since the wait ends on >=, a count that has gone too far is
  // returned too: waiting for 1 can give 2.
  int wait_for_count(int expected) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= expected; });
    return count_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(HttpStreaming, ChunksArriveInOrderAndStreamEndRunsOnceWhenComplete) {
  Application app({"test", "1", ""});
  // Declared before served and so destroyed after it, because the end callbacks hold it by
  // reference.
  StreamEnds ends;
  app.get("/events", [&ends](Request&) {
    // Each request makes its own counter, and the shared pointer keeps it one counter even if the
    // producer is copied.
    auto next_event = std::make_shared<int>(0);
    auto response = Response::event_stream([next_event](StreamSink& sink) {
      // The producer is called again and again until it returns false. Calls one to five write
      // events 0 to 4, and the sixth ends the stream.
      if (*next_event == 5) return false;
      return sink.write("data: " + std::to_string((*next_event)++) + "\n\n");
    });
    response.on_stream_end = [&ends] { ends.add(); };
    return response;
  });
  ServedApp served(app);

  RawConnection connection(served.port());
  // The request is queued, not exchanged, so that the test can take the head and then each chunk
  // by itself.
  connection.queue(get(served.port(), "/events"));
  const auto head = connection.read_head();
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Type"), "text/event-stream");
  ASSERT_TRUE(head.is_chunked());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(connection.read_chunk(), "data: " + std::to_string(i) + "\n\n");
  // No value stands for the end of the stream, which is different from a chunk with text in it.
  EXPECT_EQ(connection.read_chunk(), std::nullopt);
  // The client can have the last chunk before the callback has run, so the count is waited for.
  EXPECT_EQ(ends.wait_for_count(1), 1);

  // The connection stays usable after a complete stream.
  EXPECT_EQ(connection.exchange(get(served.port(), "/nowhere")).status, 404);
  EXPECT_EQ(ends.count(), 1);
}

TEST(HttpStreaming, StreamEndRunsOnceWhenClientLeavesOrProducerFailsOrRequestIsHead) {
  Application app({"test", "1", ""});
  StreamEnds ends;
  // This producer has no end of its own: it stops once write() returns false, which is how a
  // client that has left is noticed.
  app.get("/endless", [&ends](Request&) {
    auto response = Response::event_stream([](StreamSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return sink.write(": heartbeat\n\n");
    });
    response.on_stream_end = [&ends] { ends.add(); };
    return response;
  });
  app.get("/failing", [&ends](Request&) {
    auto response = Response::event_stream([](StreamSink& sink) -> bool {
      // The event is written before the throw, so the head and one chunk are already out when the
      // producer fails.
      sink.write("data: 1\n\n");
      throw std::runtime_error("producer failed");
    });
    response.on_stream_end = [&ends] { ends.add(); };
    return response;
  });
  ServedApp served(app);

  {
    // Leaving this block destroys the connection after a single chunk; that is the client going
    // away in the middle of the stream.
    RawConnection connection(served.port());
    connection.queue(get(served.port(), "/endless"));
    connection.read_head();
    EXPECT_EQ(connection.read_chunk(), ": heartbeat\n\n");
  }
  // The count runs on through all three cases, 1, 2, 3. Each is awaited before the next starts, so
  // a missing end is found at the case it belongs to.
  EXPECT_EQ(ends.wait_for_count(1), 1);

  {
    RawConnection connection(served.port());
    connection.queue(get(served.port(), "/failing"));
    connection.read_head();
    EXPECT_EQ(connection.read_chunk(), "data: 1\n\n");
    // The status 200 is already sent, so the failure can no longer become an error answer; the
    // close tells the client that the stream broke off.
    EXPECT_TRUE(connection.closed_by_server());
  }
  EXPECT_EQ(ends.wait_for_count(2), 2);

  // A HEAD request gets no body, so this endless producer must not hold up the answer, yet the end
  // callback is still due.
  const auto head = raw_exchange(served.port(), build_request("HEAD", "/endless", {{"Host", "x"}}),
                                 /*head_request=*/true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(ends.wait_for_count(3), 3);
  // A fourth end must not follow: a fixed while gives a late one the chance to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ends.count(), 3);
}

}  // namespace
}  // namespace ondara::test
