/*
 * Checks how requests get their id and how writes end up in the audit table. Some tests call the
 * id, content type and caller functions directly; the fixtures send requests through an
 * application with its layers, first in process and then over a real connection. A plain response
 * has its row as soon as it is returned. An event stream gets its row only when its end hook runs,
 * so in-process tests must call drain before they look, and tests on the wire have to wait for the
 * row.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/layered_app.hpp"
#include "support/log_capture.hpp"
#include "support/raw_http.hpp"
#include "support/served_app.hpp"

namespace {
namespace http = ondara::sidecar::http;
namespace app = ondara::sidecar::app;
namespace audit = ondara::sidecar::audit;
using ondara::test::audit_row;
using ondara::test::json_of;
using ondara::test::loopback_request;

// A generated id has 4 + 32 = 36 characters, well inside the limit of 64 that client ids are held
// to.
const std::regex kFreshId("req_[0-9a-f]{32}");

TEST(SanitizeRequestId, FollowsTheRequestIdRule) {
  const std::string letters100(100, 'a');
  // The rule drops characters other than letters, digits, dot, underscore and hyphen, sets aside a
  // leading "req_", keeps 60 characters and puts the prefix in front. The 70 spaces before "abc"
  // show that dropping comes before cutting; the other way round nothing would be left. The
  // literal is split before "d" because a hex escape would otherwise swallow that letter.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"abc", "req_abc"},
      {"req_abc", "req_abc"},
      {"req_", "req_"},
      {"a b/c\xc3\xa9"
       "d",
       "req_abcd"},
      {"x.y_z-1", "req_x.y_z-1"},
      {letters100, "req_" + letters100.substr(0, 60)},
      {"req_" + letters100, "req_" + letters100.substr(0, 60)},
      {"REQ_abc", "req_REQ_abc"},
      {std::string(70, ' ') + "abc", "req_abc"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.value_or("<absent>"));
    const auto id = app::sanitize_request_id(value);
    EXPECT_EQ(id, expected);
    // The longest result is the prefix plus the kept part, 4 + 60 = 64.
    EXPECT_LE(id.size(), 64u);
  }
}

TEST(SanitizeRequestId, GivesAFreshIdWhenNothingUsableIsLeft) {
  // No value, an empty value and a value whose characters are all dropped lead to the same
  // outcome. A bare "req_" is different: the cases above keep it as it is.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" /\xc3\xa9 !")}) {
    const auto id = app::sanitize_request_id(value);
    EXPECT_TRUE(std::regex_match(id, kFreshId)) << id;
  }
  EXPECT_NE(app::sanitize_request_id(std::nullopt), app::sanitize_request_id(std::nullopt));
}

TEST(IsSseStreamingResponse, LooksAtTheContentTypeAsWritten) {
  // A parameter after the media type is accepted, but the comparison is case-sensitive, so a
  // differently capitalised type does not count as a stream.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"text/event-stream", true},  {"text/event-stream; charset=utf-8", true},
      {"Text/Event-Stream", false}, {"application/json", false},
      {std::nullopt, false},
  };
  for (const auto& [content_type, expected] : cases) {
    http::Response response;
    // For the last case the header is left out altogether, which is not the same as an empty
    // header.
    if (content_type) response.headers.emplace("content-type", *content_type);
    EXPECT_EQ(app::is_sse_streaming_response(response), expected)
        << content_type.value_or("<none>");
  }
}

TEST(AuditComponent, CallerIsTheCallerHeaderElseTheUserAgent) {
  http::Request request;
  EXPECT_EQ(audit::caller_for_request(request), std::nullopt);
  // A caller of blanks counts as absent. There is no user agent yet, so the result is empty; once
  // one is added below it is used although the blank header is still there.
  request.headers.emplace("x-ondara-caller", "   ");
  EXPECT_EQ(audit::caller_for_request(request), std::nullopt);
  request.headers.emplace("User-Agent", " curl/8.5.0 ");
  EXPECT_EQ(audit::caller_for_request(request), "curl/8.5.0");
  // Needed because emplace does not overwrite the blank caller header that is already present.
  request.headers.clear();
  request.headers.emplace("X-Ondara-Caller", "  claude-code \t");
  request.headers.emplace("User-Agent", "curl/8.5.0");
  EXPECT_EQ(audit::caller_for_request(request), "claude-code");
}

// Mounts one route for each way a request can end: plain, failing, or streamed with various
// endings. Some handlers use members of the fixture, so stream_status_ has to be set before the
// request is sent.
class RequestIdLayer : public testing::Test {
 protected:
  // The cases name their request ids, so none may meet the audit row of an earlier run.
  void SetUp() override {
    ondara::test::clear_audit_rows();
    application_ = ondara::test::layered_app([this](http::Application& application) {
      application.get("/v1/plain", [](http::Request&) {
        return http::Response::json({{"ok", 1}});
      });
      application.post("/v1/work", [](http::Request& request) {
        audit::set_audit_context(request, "tts.speech", {{"chars", 12}, {"voice", "af"}});
        // The repeated id and the unsorted order are deliberate: the row must list each artifact
        // once, in the order of first use.
        audit::add_output_artifact_id(request, "art_b");
        audit::add_output_artifact_id(request, "art_a");
        audit::add_output_artifact_id(request, "art_b");
        // Dereferencing the id relies on the layer having set it before the handler runs.
        return http::Response::json({{"request_id", *request.state.request_id}}, 201);
      });
      // The return type is spelled out because a body that only throws would be deduced as void.
      application.post("/v1/explode", [](http::Request&) -> http::Response {
        throw std::runtime_error("disk /secret/path is on fire");
      });
      application.get("/v1/jobs/{job_id}", [](http::Request&) {
        return http::Response::json({{"status", "queued"}});
      });
      application.post("/v1/stream", [this](http::Request& request) {
        // When this holds a value, it is recorded instead of the response status; when empty, the
        // response status stands.
        request.state.audit_stream_status_code = stream_status_;
        auto response = http::Response::event_stream([this](http::StreamSink& sink) {
          // Two chunks of 40 ms each give the stream a length of at least 80 ms, which the
          // duration checks depend on.
          std::this_thread::sleep_for(std::chrono::milliseconds(40));
          sink.write("data: " + std::to_string(++chunks_) + "\n\n");
          // The first call returns true (1 < 2) and the second false, after its chunk has been
          // written. The counter lives in the fixture, so a second stream in the same test would
          // end after one chunk.
          return chunks_ < 2;
        });
        // The layer needs the end of the stream for its own record; this counter shows that the
        // handler's hook still runs, and runs once.
        response.on_stream_end = [this] { ++own_end_calls_; };
        return response;
      });
      // Marks its audit state while streaming, after the handler has returned.
      application.post("/v1/stream-marks", [](http::Request& request) {
        // The request is captured by reference and used after the handler has returned, so whoever
        // sends it must keep it alive until the stream has ended.
        return http::Response::event_stream([&request](http::StreamSink& sink) {
          audit::add_output_artifact_id(request, "art_streamed");
          request.state.audit_stream_status_code = 503;
          sink.write("event: error\ndata: {}\n\n");
          return false;
        });
      });
      application.post("/v1/stream-fails", [](http::Request&) {
        auto response = http::Response::event_stream([](http::StreamSink&) { return false; });
        response.on_stream_end = [] { throw std::runtime_error("producer clean-up failed"); };
        return response;
      });
      application.post("/v1/endless", [](http::Request&) {
        // Ends only when a write is refused. RecordingSink accepts every write, so draining this
        // route in process would never finish.
        return http::Response::event_stream([](http::StreamSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return sink.write(": tick\n\n");
        });
      });
    });
  }

  http::Response send(http::Request& request) { return application_->handle(request); }

  std::unique_ptr<http::Application> application_;
  std::optional<int> stream_status_;
  // Atomic because the served tests read these counters while handlers may run on other threads.
  std::atomic<int> chunks_ = 0;
  std::atomic<int> own_end_calls_ = 0;
};

TEST_F(RequestIdLayer, EchoesTheIdInTheHeaderTheStateAndTheAuditRow) {
  auto request = loopback_request("POST", "/v1/work");
  request.headers.emplace("User-Agent", "layers-test/1");
  request.headers.emplace("X-Ondara-Caller", " agent-x ");
  // The space and the slash are dropped, so "job a/b" becomes "jobab" and then "req_jobab".
  request.headers.emplace("X-Request-ID", "job a/b");
  const auto response = send(request);
  ASSERT_EQ(response.status, 201);
  EXPECT_EQ(response.header("X-Request-ID"), "req_jobab");
  EXPECT_EQ(json_of(response)["request_id"], "req_jobab");

  const auto row = audit_row("req_jobab");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->text("method"), "POST");
  EXPECT_EQ(row->text("path"), "/v1/work");
  EXPECT_EQ(row->integer("status_code"), 201);
  EXPECT_EQ(row->optional_text("client_host"), "127.0.0.1");
  EXPECT_EQ(row->optional_text("user_agent"), "layers-test/1");
  EXPECT_EQ(row->optional_text("caller"), "agent-x");
  EXPECT_EQ(row->optional_text("capability_id"), "tts.speech");
  EXPECT_EQ(nlohmann::json::parse(row->text("input_summary_json")),
            nlohmann::json({{"chars", 12}, {"voice", "af"}}));
  EXPECT_EQ(row->text("output_artifact_ids_json"), R"(["art_b", "art_a"])");
  EXPECT_GE(row->real("duration_ms"), 0.0);
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)");
  EXPECT_TRUE(std::regex_match(row->text("started_at"), iso)) << row->text("started_at");
  EXPECT_TRUE(std::regex_match(row->text("completed_at"), iso)) << row->text("completed_at");
  // Comparing as text works because both times have the same layout and offset. It holds even if
  // one lacks the fraction: "+" sorts before ".", so a full second comes before any later part of
  // that second.
  EXPECT_LE(row->text("started_at"), row->text("completed_at"));
}

TEST_F(RequestIdLayer, AFreshIdIsTheSameInHeaderEnvelopeAndRow) {
  auto request = loopback_request("POST", "/v1/unknown");
  const auto response = send(request);
  ASSERT_EQ(response.status, 404);
  const auto id = response.header("X-Request-ID").value_or("");
  EXPECT_TRUE(std::regex_match(id, kFreshId)) << id;
  EXPECT_EQ(json_of(response)["error"]["request_id"], id);
  const auto row = audit_row(id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->integer("status_code"), 404);
  EXPECT_EQ(row->text("output_artifact_ids_json"), "[]");
  // No handler ran for the unknown path, so nothing set an audit context; the row is written all
  // the same.
  EXPECT_TRUE(row->is_null("capability_id"));
  EXPECT_TRUE(row->is_null("caller"));
}

TEST_F(RequestIdLayer, ReadsAndJobPollsLeaveNoRowAndNoLogLine) {
  ondara::test::layers_token();  // its creation is logged
  ondara::test::LogCapture log;
  for (const char* path : {"/v1/jobs/job_1", "/v1/plain"}) {
    auto request = loopback_request("GET", path);
    // The response still has an id in its header, and that id is used to show that no row was
    // written.
    const auto response = send(request);
    ASSERT_EQ(response.status, 200);
    EXPECT_FALSE(audit_row(response.header("X-Request-ID").value_or("")).has_value()) << path;
  }
  EXPECT_EQ(log.messages(), std::vector<std::string>{});
}

TEST_F(RequestIdLayer, AnUnexpectedErrorIsRecordedAs500UnderTheClientsId) {
  auto request = loopback_request("POST", "/v1/explode");
  request.headers.emplace("X-Request-ID", "boom");
  const auto response = send(request);
  ASSERT_EQ(response.status, 500);
  EXPECT_EQ(json_of(response)["error"]["request_id"], "req_boom");
  EXPECT_EQ(response.header("X-Request-ID"), "req_boom");
  const auto row = audit_row("req_boom");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->integer("status_code"), 500);
}

class RecordingSink : public http::StreamSink {
 public:
  bool write(std::string_view bytes) override {
    written += bytes;
    return true;
  }
  bool is_writable() const override { return true; }
  std::string written;
};

// Runs a streamed response the way the transport does.
std::string drain(http::Response& response) {
  RecordingSink sink;
  // The producer is called until it returns false, as the loop body has nothing else to do.
  while (response.stream(sink)) {
  }
  // The hook runs after the last chunk, and this is where the audit row is written. An exception
  // from it passes on to the caller of drain.
  if (response.on_stream_end) response.on_stream_end();
  return sink.written;
}

TEST_F(RequestIdLayer, AnEventStreamRecordsWhatItsProducerMarkedWhileStreaming) {
  auto request = loopback_request("POST", "/v1/stream-marks");
  request.headers.emplace("X-Request-ID", "marks");
  auto response = send(request);
  ASSERT_EQ(response.status, 200);
  drain(response);
  const auto row = audit_row("req_marks");
  ASSERT_TRUE(row.has_value());
  // The client was sent 200 before the producer marked 503, so the layer must read the audit state
  // at the end of the stream and not when the handler returns.
  EXPECT_EQ(row->integer("status_code"), 503);
  EXPECT_EQ(row->text("output_artifact_ids_json"), R"(["art_streamed"])");
}

TEST_F(RequestIdLayer, AnEventStreamIsRecordedOnceWhenItEnds) {
  stream_status_ = 499;
  auto request = loopback_request("POST", "/v1/stream");
  request.headers.emplace("X-Request-ID", "stream1");
  auto response = send(request);
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.header("X-Request-ID"), "req_stream1");
  // The response exists but its stream has not run yet, so there must be no row.
  EXPECT_FALSE(audit_row("req_stream1").has_value());

  EXPECT_EQ(drain(response), "data: 1\n\ndata: 2\n\n");
  EXPECT_EQ(own_end_calls_, 1);
  const auto row = audit_row("req_stream1");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->integer("status_code"), 499);
  // Counts the time spent streaming; a measurement that stopped when the handler returned would
  // stay far below the two pauses.
  EXPECT_GE(row->real("duration_ms"), 80.0);
}

TEST_F(RequestIdLayer, AnEventStreamWithoutStreamStatusRecordsTheResponseStatus) {
  auto request = loopback_request("POST", "/v1/stream");
  request.headers.emplace("X-Request-ID", "stream2");
  auto response = send(request);
  drain(response);
  const auto row = audit_row("req_stream2");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->integer("status_code"), 200);
}

TEST_F(RequestIdLayer, AnEventStreamIsRecordedEvenWhenItsOwnEndFails) {
  auto request = loopback_request("POST", "/v1/stream-fails");
  request.headers.emplace("X-Request-ID", "stream3");
  auto response = send(request);
  // The failure of the handler's own hook still reaches the transport, but it must not keep the
  // row from being written.
  EXPECT_THROW(drain(response), std::runtime_error);
  EXPECT_TRUE(audit_row("req_stream3").has_value());
}

TEST_F(RequestIdLayer, AFailingAuditWriteIsLoggedAndTheResponseIsUnaffected) {
  {
    auto warm = loopback_request("POST", "/v1/work");
    ASSERT_EQ(send(warm).status, 201);  // the store has created its schema
  }
  // A second connection to the same database file adds a trigger that makes each insert into the
  // audit table fail, while the rest of the store keeps working.
  auto db = ondara::sidecar::sqlite::Connection::open(ondara::test::layers_home().database_file());
  db.execute(
      "CREATE TRIGGER refuse_audit BEFORE INSERT ON request_audit_logs "
      "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  ondara::test::LogCapture log;
  auto request = loopback_request("POST", "/v1/work");
  request.headers.emplace("X-Request-ID", "nowrite");
  const auto response = send(request);
  // Removed before the first check, so that a failing assertion cannot leave the table refusing
  // rows.
  db.execute("DROP TRIGGER refuse_audit");

  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.header("X-Request-ID"), "req_nowrite");
  EXPECT_FALSE(audit_row("req_nowrite").has_value());
  EXPECT_TRUE(log.contains("request.audit_log_failed request_id=req_nowrite"));
  EXPECT_TRUE(log.contains("audit refused"));
}

// The audit row of that id once it is there (a streamed request is recorded after its last
// chunk, which the client may read first).
std::optional<ondara::sidecar::sqlite::Row> await_audit_row(const std::string& request_id) {
  std::optional<ondara::sidecar::sqlite::Row> row;
  // The result of the wait is not looked at here; if no row came, the optional stays empty and the
  // callers assert on it.
  ondara::test::eventually([&] { return (row = audit_row(request_id)).has_value(); });
  return row;
}

class ServedRequestIdLayer : public RequestIdLayer {
 protected:
  void SetUp() override {
    // The base class has to create the application before it can be served.
    RequestIdLayer::SetUp();
    served_ = std::make_unique<ondara::test::ServedApp>(*application_);
  }
  // Ends the server while the application and the counters used by its handlers still exist.
  void TearDown() override { served_.reset(); }

  std::string wire_request(const std::string& method, const std::string& path,
                           const std::string& request_id) {
    return ondara::test::build_request(method, path,
                                       {{"Host", ondara::test::loopback_host(served_->port())},
                                        {"X-Ondara-Token", ondara::test::layers_token()},
                                        {"X-Request-ID", request_id},
                                        {"Content-Length", "0"}});
  }

  std::unique_ptr<ondara::test::ServedApp> served_;
};

TEST_F(ServedRequestIdLayer, RecordsThePeerAddressOfAWrite) {
  const auto response =
      ondara::test::raw_exchange(served_->port(), wire_request("POST", "/v1/work", "wire0"));
  ASSERT_EQ(response.status, 201);
  EXPECT_EQ(response.header("X-Request-ID"), "req_wire0");
  // Read without waiting: for a plain response the test expects the row to be there by the time
  // the client has the answer.
  const auto row = audit_row("req_wire0");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->optional_text("client_host"), "127.0.0.1");
}

TEST_F(ServedRequestIdLayer, RecordsAnEventStreamAfterItsLastChunk) {
  // A value unlike the 200 sent to the client, so that the row shows which of the two was
  // recorded.
  stream_status_ = 299;
  ondara::test::RawConnection connection(served_->port());
  connection.queue(wire_request("POST", "/v1/stream", "wire1"));
  const auto head = connection.read_head();
  ASSERT_EQ(head.status, 200);
  EXPECT_EQ(head.header("X-Request-ID"), "req_wire1");
  EXPECT_EQ(connection.read_chunk(), "data: 1\n\n");
  // The producer pauses 40 ms before its second chunk, which leaves time to see that no row exists
  // in the middle of the stream.
  EXPECT_FALSE(audit_row("req_wire1").has_value());
  EXPECT_EQ(connection.read_chunk(), "data: 2\n\n");
  EXPECT_EQ(connection.read_chunk(), std::nullopt);

  const auto row = await_audit_row("req_wire1");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->integer("status_code"), 299);
  EXPECT_GE(row->real("duration_ms"), 80.0);
  // Checked after the row has appeared, which relies on the handler's hook running before the row
  // is written.
  EXPECT_EQ(own_end_calls_, 1);
}

TEST_F(ServedRequestIdLayer, RecordsAnEventStreamTheClientLeft) {
  ondara::test::RawConnection connection(served_->port());
  connection.queue(wire_request("POST", "/v1/endless", "wire2"));
  ASSERT_EQ(connection.read_head().status, 200);
  EXPECT_EQ(connection.read_chunk(), ": tick\n\n");
  EXPECT_FALSE(audit_row("req_wire2").has_value());
  // After the close, a later tick finds its write refused, the producer returns false and the end
  // hook records the request. The route sets no stream status, so the row has the 200 of the
  // response.
  connection.close();
  const auto row = await_audit_row("req_wire2");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->integer("status_code"), 200);
}

}  // namespace
