// The request audit routes over HTTP on the engine binary: which requests leave a row, paging,
// filters, totals, callers and purge; and an engine started on an earlier build's database.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

// Requests sent with this header are listed under the caller "Ondara App". A request without it is
// listed under its User-Agent, as the scripted job shows.
const httplib::Headers kApp{{"X-Ondara-Caller", "Ondara App"}};

using test::body_object;

// Keeps the order of the page, which the tests compare directly. The path is the concrete one with
// the job id in it, not a route pattern. A missing key throws through at() and fails the test.
std::vector<std::string> paths_of(const ordered_json& page) {
  std::vector<std::string> paths;
  for (const auto& entry : page.at("data")) {
    paths.push_back(entry.at("method").get<std::string>() + " " +
                    entry.at("path").get<std::string>());
  }
  return paths;
}

// Runs the engine on a temporary setup from the base fixture and talks to it over HTTP. The engine
// is not started on set-up: each test calls start() itself, so that one of them can first write a
// database for the engine to find. run_session() then produces a fixed sequence of requests, whose
// audit rows are read back through audit_get().
class AuditRoutesE2E : public test::SpeechEngineTest {
 protected:
  // The model snapshot is written to the cache before the engine starts, so the model is in place
  // for the first speech request.
  void start() {
    ordered_json config{
        {"family", "qwen3_tts"}, {"sample_rate", 24000}, {"generate_delay_ms", 1500}};
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo, config);
    start_engine();
  }

  // The status check is not fatal, so after a failure the body is still parsed and returned.
  // Reading the audit routes leaves no rows itself: the summary still counts exactly the session's
  // rows after many of these calls.
  ordered_json audit_get(const std::string& path_and_query) {
    const auto result = client().get(path_and_query, kApp);
    EXPECT_EQ(test::status_of(result), 200)
        << path_and_query << " " << (result ? result->body : "no response");
    return body_object(result);
  }

  // The headers decide which caller the row names. The job is accepted with 202 and runs on after
  // the reply. A reply without an id yields an empty string.
  std::string submit_speech(const httplib::Headers& headers) {
    const auto result = client().post("/v1/jobs/audio/speech",
                                      ordered_json{{"input", "Hello from the harbour."}}.dump(),
                                      "application/json", headers);
    EXPECT_EQ(test::status_of(result), 202) << (result ? result->body : "no response");
    return body_object(result).value("id", "");
  }

  // The requests of one app session, then one job from a script.
  void run_session() {
    // Health and model list requests leave no row.
    EXPECT_EQ(test::status_of(client().get("/health", kApp)), 200);
    EXPECT_EQ(test::status_of(client().get("/v1/models", kApp)), 200);
    // This is the one request that asks for a stored artifact, and the summary later expects an
    // artifact_count of 1.
    const auto now = client().post(
        "/v1/audio/speech", ordered_json{{"input", "Short."}, {"persist_artifact", true}}.dump(),
        "application/json", kApp);
    EXPECT_EQ(test::status_of(now), 200) << (now ? now->body.substr(0, 300) : "no response");
    const std::string job = submit_speech(kApp);
    // Polling a job leaves no rows, however often it is repeated.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(test::status_of(client().get("/v1/jobs/" + job, kApp)), 200);
    EXPECT_EQ(
        test::status_of(client().post("/v1/jobs/" + job + "/cancel", "", "application/json", kApp)),
        200);
    read_one_event(kApp);
    // The path takes POST, so GET gives 405. Unlike the successful polls, this failed GET does
    // leave a row, and the status filter looks for it later.
    EXPECT_EQ(test::status_of(client().get("/v1/jobs/audio/speech", kApp)), 405);
    // The reply is not checked. What matters is that saving a draft adds no row to the list
    // expected by the test.
    client().put(
        "/v1/transcription-drafts/job_none",
        ordered_json{{"expected_revision", 0}, {"schema_version", 1}, {"payload", {}}}.dump(),
        "application/json", kApp);
    // Empty text is refused, yet the request must still be recorded with its capability.
    const auto analysis =
        client().post("/v1/text/analyze/speech-script", ordered_json{{"text", ""}}.dump(),
                      "application/json", kApp);
    EXPECT_GE(test::status_of(analysis), 400);
    // The submission carries just a User-Agent, but the cancel below is sent as the app. Filtering
    // by the curl caller must therefore find one row, not two.
    const std::string scripted = submit_speech({{"User-Agent", "curl/8.5.0"}});
    client().post("/v1/jobs/" + scripted + "/cancel", "", "application/json", kApp);
  }

  // Opens the job event stream, reads its first bytes and hangs up.
  void read_one_event(const httplib::Headers& headers) {
    // A plain httplib client is used because its content receiver can break off an endless stream.
    // The read timeout of 5 seconds keeps a silent stream from hanging the test; received then
    // stays false and the check fails.
    httplib::Client raw("127.0.0.1", port_);
    raw.set_read_timeout(5, 0);
    httplib::Headers all = headers;
    // The plain client does not add the engine's token, so it is copied over from the fixture's
    // client when there is one.
    if (auto token = client().current_token()) all.emplace("X-Ondara-Token", *token);
    bool received = false;
    // Returning false makes httplib abort the transfer and report an error, so the result of Get
    // is ignored and the flag is checked instead.
    raw.Get("/v1/jobs/events", all, [&](const char*, size_t) {
      received = true;
      return false;
    });
    EXPECT_TRUE(received);
  }
};

// Works through one session in a fixed order: listing, paging, filters, totals, refused input and
// last the purge. The purge changes the rows, so checks that rely on the full list must stay ahead
// of it.
TEST_F(AuditRoutesE2E, ListsPagesFiltersCountsAndPurges) {
  start();
  run_session();
  // Newest first, so this is run_session() read backwards. Of its 14 requests 7 are listed. The
  // braces mark paths whose job id is not known here.
  const std::vector<std::string> kept{"POST /v1/jobs/{scripted}/cancel",
                                      "POST /v1/jobs/audio/speech",
                                      "POST /v1/text/analyze/speech-script",
                                      "GET /v1/jobs/audio/speech",
                                      "POST /v1/jobs/{job}/cancel",
                                      "POST /v1/jobs/audio/speech",
                                      "POST /v1/audio/speech"};
  const ordered_json all = audit_get("/v1/audit/requests");
  auto paths = paths_of(all);
  // Fatal, because the loop below indexes paths by the positions of kept.
  ASSERT_EQ(paths.size(), kept.size()) << all.dump(1);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].find('{') != std::string::npos) {
      EXPECT_TRUE(paths[i].starts_with("POST /v1/jobs/job_") && paths[i].ends_with("/cancel"))
          << paths[i];
    } else {
      EXPECT_EQ(paths[i], kept[i]);
    }
  }
  EXPECT_EQ(all["has_more"], false);
  EXPECT_TRUE(all["next_cursor"].is_null());
  // Row 0 is the cancel sent as the app, row 1 the scripted submission and row 2 the text
  // analysis.
  EXPECT_EQ(all["data"][1]["caller"], "curl/8.5.0");
  EXPECT_EQ(all["data"][2]["caller"], "Ondara App");

  // Pages of two are disjoint, cover everything and end without more.
  std::vector<std::string> request_ids;
  std::string cursor;
  // Seven rows in pages of two take four requests: 2, 2, 2 and 1. The bound of 10 ends the loop
  // should has_more never turn false.
  for (int page = 0; page < 10; ++page) {
    const ordered_json body =
        audit_get("/v1/audit/requests?limit=2" + (cursor.empty() ? "" : "&cursor=" + cursor));
    for (const auto& entry : body["data"]) request_ids.push_back(entry["request_id"]);
    if (!body["has_more"].get<bool>()) {
      EXPECT_TRUE(body["next_cursor"].is_null());
      break;
    }
    cursor = body["next_cursor"].get<std::string>();
  }
  std::vector<std::string> expected_ids;
  for (const auto& entry : all["data"]) expected_ids.push_back(entry["request_id"]);
  // Comparing the sequences in order catches a repeated row, a skipped one and a changed order
  // alike.
  EXPECT_EQ(request_ids, expected_ids);

  // The refused text analysis may be in this page as well, so the test looks for one entry rather
  // than comparing the whole list.
  const ordered_json failed = audit_get("/v1/audit/requests?status=failed");
  auto failed_paths = paths_of(failed);
  EXPECT_NE(std::find(failed_paths.begin(), failed_paths.end(), "GET /v1/jobs/audio/speech"),
            failed_paths.end());
  EXPECT_EQ(paths_of(audit_get("/v1/audit/requests?capability_id=text.analyze.speech_script")),
            std::vector<std::string>{"POST /v1/text/analyze/speech-script"});
  // The slash in the caller is percent-encoded, so the engine must decode the value before
  // comparing it.
  EXPECT_EQ(paths_of(audit_get("/v1/audit/requests?caller=curl%2F8.5.0")),
            std::vector<std::string>{"POST /v1/jobs/audio/speech"});

  const ordered_json summary = audit_get("/v1/audit/summary");
  // ordered_json keeps the order of the reply, so the order of the keys is checked along with
  // their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"request_count", "failure_count", "caller_count",
                                            "artifact_count"}));
  EXPECT_EQ(summary["request_count"], kept.size());
  EXPECT_EQ(summary["artifact_count"], 1) << all.dump(1);
  EXPECT_EQ(summary["caller_count"], 2);
  // Plain byte order would put "Ondara App" first, as "O" sorts below "c", so the expected order
  // does not follow it.
  EXPECT_EQ(audit_get("/v1/audit/callers")["data"], (ordered_json{"curl/8.5.0", "Ondara App"}));

  // Bad input is refused and changes nothing.
  for (const char* query : {"?limit=0", "?limit=201", "?limit=x", "?meaningful_only=perhaps"}) {
    EXPECT_EQ(test::status_of(client().get(std::string("/v1/audit/requests") + query, kApp)), 422)
        << query;
  }
  // The number of days must be a JSON integer: "30" in quotes is refused even though its value
  // would fit.
  for (const char* body : {R"({"retention_days": 3651})", R"({"retention_days": "30"})",
                           R"({"retention_days": -1})"}) {
    EXPECT_EQ(test::status_of(client().post("/v1/audit/purge", body, "application/json", kApp)),
              422)
        << body;
  }
  // A malformed cursor is treated differently from a malformed limit: the reply is 200 with an
  // empty page.
  EXPECT_TRUE(audit_get("/v1/audit/requests?cursor=abc")["data"].empty());

  // Two rows dated two days back go; the rest stay.
  {
    // Opens the database file while the engine is running. The enclosing block closes this
    // connection before the purge is requested.
    auto connection = sqlite::Connection::open(home_.database_file());
    const std::string old =
        timefmt::isoformat_utc(std::chrono::system_clock::now() - std::chrono::hours(48));
    // Lowers the date of the two lowest ids, the oldest rows. At 48 hours they are past a
    // retention of 1 day, while the other five are moments old.
    connection.execute(
        "UPDATE request_audit_logs SET completed_at = ? WHERE id IN (SELECT id FROM "
        "request_audit_logs ORDER BY id LIMIT 2)",
        {old});
  }
  const auto purge =
      client().post("/v1/audit/purge", R"({"retention_days": 1})", "application/json", kApp);
  EXPECT_EQ(body_object(purge), (ordered_json{{"retention_days", 1}, {"deleted_rows", 2}}));
  // Leaves 5 of 7. The purge request has not added a row of its own, or the count would be 6.
  EXPECT_EQ(audit_get("/v1/audit/summary")["request_count"], kept.size() - 2);
  // An empty body falls back to 30 days. The remaining rows are far younger, so none is deleted.
  const auto fallback = client().post("/v1/audit/purge", "", "application/json", kApp);
  EXPECT_EQ(body_object(fallback), (ordered_json{{"retention_days", 30}, {"deleted_rows", 0}}));
}

// Builds tables in an older layout by hand, starts the engine on them and checks that the old rows
// can still be read and paged. The audit table here is keyed by request_id and has no id column,
// though the other test orders by one.
TEST_F(AuditRoutesE2E, AnEarlierDatabaseOpensAndPagesItsRows) {
  {
    // SQLite creates a missing database file but not its directory, and the engine has not run yet
    // to create it.
    std::filesystem::create_directories(home_.state_dir());
    auto connection = sqlite::Connection::open(home_.database_file());
    connection.execute(
        "CREATE TABLE request_audit_logs (request_id TEXT PRIMARY KEY NOT NULL, method TEXT NOT "
        "NULL, path TEXT NOT NULL, status_code INTEGER NOT NULL, client_host TEXT, user_agent "
        "TEXT, duration_ms REAL NOT NULL, started_at TEXT NOT NULL, completed_at TEXT NOT NULL, "
        "capability_id TEXT, caller TEXT, input_summary_json TEXT, output_artifact_ids_json TEXT "
        "NOT NULL)");
    connection.execute(
        "CREATE TABLE dialogue_exports (id TEXT PRIMARY KEY NOT NULL, audio_artifact_id TEXT, "
        "manifest_artifact_id TEXT)");
    connection.execute(
        "CREATE TABLE voice_import_receipts (request_key TEXT PRIMARY KEY NOT NULL, fingerprint "
        "TEXT NOT NULL, voice_id TEXT NOT NULL)");
    connection.execute(
        "CREATE TABLE transcript_edit_drafts (transcription_job_id TEXT PRIMARY KEY NOT NULL, "
        "revision INTEGER NOT NULL, schema_version INTEGER NOT NULL, payload_json TEXT NOT NULL, "
        "created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
    const std::string stamp = timefmt::iso_utc_now();
    // The three rows share one timestamp, so time alone cannot order them. Pages must list them as
    // req_a, req_m, req_z, the reverse of this insertion order.
    for (const char* id : {"req_z", "req_m", "req_a"}) {
      connection.execute(
          "INSERT INTO request_audit_logs VALUES (?, 'POST', '/v1/x', 200, NULL, NULL, 1.0, ?, ?, "
          "NULL, 'Ondara App', NULL, '[]')",
          {id, stamp, stamp});
    }
    connection.execute("INSERT INTO dialogue_exports VALUES ('exp_1', NULL, NULL)");
    connection.execute("INSERT INTO voice_import_receipts VALUES ('key', 'fp', 'voice_1')");
    connection.execute("INSERT INTO transcript_edit_drafts VALUES ('job_t', 2, 1, '{}', ?, ?)",
                       {stamp, stamp});
  }
  // Must come after the block above, so that the tables exist and the connection is closed when
  // the engine opens the file.
  start();
  const ordered_json first = audit_get("/v1/audit/requests?limit=2");
  ASSERT_EQ(first["data"].size(), 2u);
  EXPECT_EQ(first["data"][0]["request_id"], "req_a");
  EXPECT_EQ(first["data"][1]["request_id"], "req_m");
  // Fatal, because next_cursor is null without a further page and reading it as a string would
  // throw.
  ASSERT_EQ(first["has_more"], true);
  const ordered_json second =
      audit_get("/v1/audit/requests?limit=2&cursor=" + first["next_cursor"].get<std::string>());
  ASSERT_EQ(second["data"].size(), 1u);
  EXPECT_EQ(second["data"][0]["request_id"], "req_z");

  auto connection = sqlite::Connection::open(home_.database_file());
  // The table created above has no job_id column, so this query works only if the engine has added
  // one. The old row must be kept, with NULL in it.
  EXPECT_EQ(connection.execute("SELECT COUNT(*) FROM dialogue_exports WHERE job_id IS NULL")
                .fetchone()
                ->integer(0),
            1);
  EXPECT_EQ(connection.execute("SELECT COUNT(*) FROM voice_import_receipts").fetchone()->integer(0),
            1);
  // The value 2 is the one inserted before the start, so the draft was carried over and not reset.
  EXPECT_EQ(
      connection.execute("SELECT revision FROM transcript_edit_drafts").fetchone()->integer(0), 2);
}

}  // namespace
}  // namespace ondara::sidecar
