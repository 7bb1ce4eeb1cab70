/*
 * Checks how request audits are stored, paged, filtered, summarized, estimated and purged, and
 * which requests are worth keeping at all. Most tests build records with audit(), write them
 * through the store and compare the request ids that come back, newest first. States that the
 * store's own calls would not produce, such as broken JSON, are written straight into the table
 * with the fixture's execute(). The keep rules need no store and are tested as a plain function,
 * while the related SQL condition is run over one made-up row per case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "ondara_sidecar/audit/audit_keep_rules.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::persistence {
namespace {

using nlohmann::ordered_json;

// Gives a successful request that starts and completes at the same moment, now, with caller and
// artifact ids left unset. Purge tests overwrite completed_at, because that is the time a row's
// age is taken from.
PersistedRequestAuditRecord audit(const std::string& request_id, const std::string& method = "POST",
                                  const std::string& path = "/v1/audio/speech",
                                  int status_code = 200) {
  PersistedRequestAuditRecord record;
  record.request_id = request_id;
  record.method = method;
  record.path = path;
  record.status_code = status_code;
  record.duration_ms = 2.5;
  record.started_at = timefmt::iso_utc_now();
  record.completed_at = record.started_at;
  return record;
}

// Keeps the order of the records, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> ids_of(const std::vector<PersistedRequestAuditRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record.request_id);
  return ids;
}

class AuditStoreTest : public ::testing::Test {
 protected:
  AuditStoreTest() : store_(home_.database_file()) {}

  // Runs SQL on a connection scope of its own and closes it before returning, so the store's next
  // call sees the change.
  void execute(const std::string& sql, const std::vector<sqlite::Value>& params = {}) {
    auto scope = store_._connect();
    scope.connection().execute(sql, params);
    scope.close();
  }

  // Must stay above store_, which the constructor opens from home_.database_file().
  test::TempEngineHome home_;
  StateStore store_;
};

TEST_F(AuditStoreTest, EmptyTableAnswersNothing) {
  EXPECT_TRUE(store_.load_request_audits().empty());
  EXPECT_EQ(store_.summarize_request_audits(), RequestAuditSummary{});
  EXPECT_TRUE(store_.load_request_audit_callers().empty());
  // The store must also answer on a table without rows: the purge counts 0, and the size estimate
  // below comes out as the number 0.
  EXPECT_EQ(store_.purge_request_audits(30), 0);
  auto scope = store_._connect();
  EXPECT_EQ(SQLiteAuditMixin::_estimate_request_audit_bytes_on(scope.connection()), 0);
  scope.close();
}

TEST_F(AuditStoreTest, PagesNewestFirstByCursorAndNeverReusesIds) {
  // In a fresh table the row ids run with the numbers, so req_15 has id 15. The cursor tests below
  // count on that.
  for (int i = 1; i <= 120; ++i) store_.record_request_audit(audit("req_" + std::to_string(i)));
  const auto first = store_.load_request_audits();
  ASSERT_EQ(first.size(), 50u);
  EXPECT_EQ(first.front().request_id, "req_120");
  EXPECT_EQ(first.back().request_id, "req_71");
  // The cursor is the id of the last row seen and is itself left out. The first page holds 120
  // down to 71, so the next one starts at 70.
  const auto second =
      store_.load_request_audits(50, {.cursor = std::to_string(first.back().row_id)});
  ASSERT_EQ(second.size(), 50u);
  EXPECT_EQ(second.front().request_id, "req_70");
  // A cursor that is no integer gives an empty page, not the first page again.
  EXPECT_TRUE(store_.load_request_audits(50, {.cursor = "abc"}).empty());
  // Whitespace around the number is ignored, including the no-break space, the ideographic space
  // and the control character 0x1f. Each form means 15, so the page is 14, 13, 12.
  for (const char* cursor : {"15", "\t15\n", "\u00a015\u3000\x1f"}) {
    EXPECT_EQ(ids_of(store_.load_request_audits(3, {.cursor = cursor})),
              (std::vector<std::string>{"req_14", "req_13", "req_12"}))
        << cursor;
  }
  // A sign on its own or twice is no integer; one beyond 64 bits still is, and bounds the page.
  for (const char* cursor : {"+", "-", "+-5", "--5", "1.5"}) {
    EXPECT_TRUE(store_.load_request_audits(50, {.cursor = cursor}).empty()) << cursor;
  }
  // Too large for 64 bits, the bound lies above every id, so the page starts at the newest row.
  // The negative one below lies under every id and leaves nothing.
  EXPECT_EQ(ids_of(store_.load_request_audits(2, {.cursor = " +99999999999999999999999 "})),
            (std::vector<std::string>{"req_120", "req_119"}));
  EXPECT_TRUE(store_.load_request_audits(50, {.cursor = "-99999999999999999999999"}).empty());

  // The largest id, once deleted, is not handed out again.
  const auto top = first.front().row_id;
  // A plain INTEGER PRIMARY KEY in SQLite takes the largest id plus one, so after this delete it
  // would give 120 again. An old cursor could then point at a different request.
  execute("DELETE FROM request_audit_logs WHERE id = ?", {top});
  store_.record_request_audit(audit("req_new"));
  EXPECT_GT(store_.load_request_audits(1).front().row_id, top);
}

TEST_F(AuditStoreTest, ReRecordingReplacesEveryValueAndKeepsThePlace) {
  auto first = audit("req_a");
  first.caller = "agent";
  first.output_artifact_ids = std::vector<std::string>{"art_1", "art_2"};
  store_.record_request_audit(first);
  store_.record_request_audit(audit("req_b"));
  // Has no caller and no artifact ids, so the second write must clear both instead of keeping the
  // earlier values.
  auto again = audit("req_a", "POST", "/v1/audio/speech", 500);
  store_.record_request_audit(again);
  const auto rows = store_.load_request_audits();
  // Newest first, req_a still comes after req_b: writing it again did not move it to the top.
  ASSERT_EQ(ids_of(rows), (std::vector<std::string>{"req_b", "req_a"}));
  EXPECT_EQ(rows[1].status_code, 500);
  EXPECT_EQ(rows[1].caller, std::nullopt);
  EXPECT_EQ(rows[1].output_artifact_ids, std::vector<std::string>{});
}

TEST_F(AuditStoreTest, FiltersAliasesStatusSearchAndAuditReads) {
  // Has no capability id, only a path. The first case expects it next to req_tagged, so the
  // capability filter must also match by path.
  auto analysis = audit("req_alias", "POST", "/v1/text/analyze/speech-script", 422);
  store_.record_request_audit(analysis);
  auto tagged = audit("req_tagged", "POST", "/v1/other");
  tagged.capability_id = "text.analyze.speech_script";
  tagged.input_summary = ordered_json{{"text", "Grüße aus Köln"}};
  store_.record_request_audit(tagged);
  store_.record_request_audit(audit("req_get", "GET", "/v1/jobs/job_1"));
  store_.record_request_audit(audit("req_audit", "GET", "/v1/audit/requests"));
  auto wild = audit("req_wild", "DELETE", "/v1/jobx1");
  store_.record_request_audit(wild);

  struct Case {
    RequestAuditFilter filter;
    std::vector<std::string> ids;
  };
  // Ids are expected newest first. A default filter hides req_audit, which shows up only where
  // exclude_audit_queries is false. The status "other" is not a known one and filters nothing:
  // even the 422 of req_alias is in its list. Search ignores the case of ASCII letters only, so
  // "grüße" finds "Grüße", but "GRÜSSE" does not.
  const std::vector<Case> cases{
      {{.capability_id = "text.analyze.speech_script"}, {"req_tagged", "req_alias"}},
      {{.capability_id = "tts.speech"}, {}},
      {{.status = "failed"}, {"req_alias"}},
      {{.status = "other"}, {"req_wild", "req_get", "req_tagged", "req_alias"}},
      {{.query_text = "get"}, {"req_get"}},
      {{.query_text = "GRÜSSE"}, {}},
      {{.query_text = "grüße"}, {"req_tagged"}},
      {{.query_text = "job_1"}, {"req_wild", "req_get"}},  // "_" is a wildcard
      {{.meaningful_only = true}, {"req_wild", "req_tagged", "req_alias"}},
      {{.exclude_audit_queries = false},
       {"req_wild", "req_audit", "req_get", "req_tagged", "req_alias"}},
      {{.request_id = "req_get"}, {"req_get"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids_of(store_.load_request_audits(50, c.filter)), c.ids);
    // The summary must apply the filter in the same way as the list, so its count equals the
    // number of ids.
    EXPECT_EQ(store_.summarize_request_audits(c.filter).request_count,
              static_cast<std::int64_t>(c.ids.size()));
  }
}

TEST_F(AuditStoreTest, SummaryAndCallersCountDistinctTexts) {
  // Six records give three callers: the empty and the absent one do not count, "Ondara App" counts
  // once, and "ondara app" is a different text.
  const std::vector<std::optional<std::string>> callers{"Ondara App", "ondara app", "",
                                                        std::nullopt, "curl/8.5.0", "Ondara App"};
  int n = 0;
  for (const auto& caller : callers) {
    ++n;
    auto record = audit("req_" + std::to_string(n), "POST", "/v1/x", n == 2 ? 404 : 200);
    record.caller = caller;
    if (n == 1) record.output_artifact_ids = std::vector<std::string>{"a", "b"};
    if (n == 5) record.capability_id = "tts.speech";
    store_.record_request_audit(record);
  }
  EXPECT_EQ(store_.summarize_request_audits(),
            (RequestAuditSummary{
                .request_count = 6, .failure_count = 1, .caller_count = 3, .artifact_count = 2}));
  const auto all = store_.load_request_audit_callers();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], "curl/8.5.0");
  // These two names differ only in case and their order is not fixed here, so they are compared as
  // a set.
  EXPECT_EQ(std::set<std::string>(all.begin() + 1, all.end()),
            (std::set<std::string>{"Ondara App", "ondara app"}));
  EXPECT_EQ(store_.load_request_audit_callers("tts.speech"),
            std::vector<std::string>{"curl/8.5.0"});
}

TEST_F(AuditStoreTest, StoredArtifactIdsDecodeByShapeAndFailWhenBroken) {
  auto written = audit("req_1");
  written.output_artifact_ids = std::vector<std::string>{"a", "\u00e9"};
  store_.record_request_audit(written);
  {
    // Written as an ASCII JSON array with ", " between the items.
    auto scope = store_._connect();
    const auto row = scope.connection()
                         .execute("SELECT output_artifact_ids_json AS ids FROM request_audit_logs")
                         .fetchone();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("ids"), R"(["a", "\u00e9"])");
    scope.close();
  }
  // The table has one row, so the update needs no WHERE. Reading keeps the strings of an array and
  // drops other items, which leaves "a". An object in place of the array reads as an empty list,
  // but text that is not JSON makes the load throw.
  execute("UPDATE request_audit_logs SET output_artifact_ids_json = ?",
          {R"(["a", 1, null, {"x": 1}])"});
  EXPECT_EQ(store_.load_request_audits()[0].output_artifact_ids, std::vector<std::string>{"a"});
  execute("UPDATE request_audit_logs SET output_artifact_ids_json = ?", {R"({"a": 1})"});
  EXPECT_EQ(store_.load_request_audits()[0].output_artifact_ids, std::vector<std::string>{});
  execute("UPDATE request_audit_logs SET output_artifact_ids_json = ?", {"[not json"});
  EXPECT_ANY_THROW(store_.load_request_audits());
}

TEST_F(AuditStoreTest, EstimateIsFixedBytesPerRowPlusTheJsonTexts) {
  auto first = audit("req_1");
  store_.record_request_audit(first);
  store_.record_request_audit(audit("req_2"));
  // The first row now has JSON texts of 10 and 9 characters. With 384 for each of the two rows and
  // 2 for the texts of req_2, the estimate is 768 + 10 + 9 + 2 = 789.
  execute(
      "UPDATE request_audit_logs SET input_summary_json = ?, output_artifact_ids_json = ? "
      "WHERE request_id = 'req_1'",
      {"0123456789", "[\"abcde\"]"});
  auto scope = store_._connect();
  EXPECT_EQ(SQLiteAuditMixin::_estimate_request_audit_bytes_on(scope.connection()),
            2 * 384 + 10 + 9 + 2);
  scope.close();
}

TEST_F(AuditStoreTest, OnlyAPurgeThatRemovesRowsCompactsTheDatabase) {
  const auto free_pages = [this] {
    auto scope = store_._connect();
    const auto row = scope.connection().execute("PRAGMA freelist_count").fetchone();
    const std::int64_t pages = row->integer(0);
    scope.close();
    return pages;
  };
  // The fillers take up pages, and deleting them directly puts those pages on the free list. The
  // file then has something to compact before any purge has run.
  for (int i = 0; i < 60; ++i) {
    auto filler = audit("req_fill_" + std::to_string(i));
    filler.input_summary = {{"text", std::string(2000, 'x')}};
    store_.record_request_audit(filler);
  }
  auto old_row = audit("req_old");
  old_row.completed_at =
      timefmt::isoformat_utc(std::chrono::system_clock::now() - std::chrono::hours(49));
  store_.record_request_audit(old_row);
  execute("DELETE FROM request_audit_logs WHERE request_id LIKE 'req_fill_%'");
  const std::int64_t freed = free_pages();
  ASSERT_GT(freed, 0);

  // Three days are 72 hours, so the row of 49 hours stays and the free pages must not change. One
  // day is 24 hours: the row goes, and the free list must be empty afterwards.
  EXPECT_EQ(store_.purge_request_audits(3), 0);
  EXPECT_EQ(free_pages(), freed);  // nothing removed: the file is left as it is
  EXPECT_EQ(store_.purge_request_audits(1), 1);
  EXPECT_EQ(free_pages(), 0);  // compacted
}

TEST_F(AuditStoreTest, PurgeRemovesRowsOlderThanTheRetention) {
  const auto now = std::chrono::system_clock::now();
  auto old_row = audit("req_old");
  old_row.completed_at = timefmt::isoformat_utc(now - std::chrono::hours(49));
  store_.record_request_audit(old_row);
  auto young = audit("req_young");
  young.completed_at = timefmt::isoformat_utc(now - std::chrono::hours(23));
  store_.record_request_audit(young);
  // Zero or a negative number of days removes nothing; it does not mean that every row is too old.
  EXPECT_EQ(store_.purge_request_audits(0), 0);
  EXPECT_EQ(store_.purge_request_audits(-3), 0);
  // A retention beyond what the clock reaches back to removes nothing, also one whose days
  // still fit in hours but not in the clock's ticks.
  EXPECT_EQ(store_.purge_request_audits(110000), 0);
  EXPECT_EQ(store_.purge_request_audits(200000), 0);
  EXPECT_EQ(store_.purge_request_audits(std::numeric_limits<std::int64_t>::max()), 0);
  EXPECT_EQ(store_.purge_request_audits(3), 0);
  EXPECT_EQ(store_.purge_request_audits(1), 1);
  EXPECT_EQ(ids_of(store_.load_request_audits()), std::vector<std::string>{"req_young"});
}

TEST(AuditKeepRules, DecidesInTheOrderOfTheRules) {
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string_view> capability;
    bool kept;
  };
  // A capability, where there is one, outweighs the path: POST /v1/jobs/audio/speech is dropped as
  // jobs.get, while GET /v1/models is kept as tts.speech. Spaces around a capability are ignored,
  // and a blank one counts as none. Without a capability the method and path decide, with the
  // method in either case, as the lowercase delete shows.
  const std::vector<Case> cases{
      {"GET", "/v1/jobs/job_1", "jobs.get", false},
      {"GET", "/v1/jobs/job_1", std::nullopt, false},
      {"POST", "/v1/jobs/job_1/cancel", "jobs.cancel", true},
      {"POST", "/v1/jobs/job_1/cancel", std::nullopt, true},
      {"GET", "/v1/jobs/events", std::nullopt, false},
      {"GET", "/v1/jobs/activity", std::nullopt, false},
      {"GET", "/v1/jobs/audio/speech?x=1", std::nullopt, true},
      {"GET", "/v1/models", "tts.speech", true},
      {"GET", "/v1/x", "  jobs.cancel ", true},
      {"GET", "/v1/x", "   ", false},
      {"DELETE", "/v1/audit/requests", std::nullopt, false},
      {"DELETE", "/v1/audit/requests", "history.clear", true},
      {"POST", "/v1/x", "storage.cleanup", false},
      {"POST", "/v1/x", "history.list", false},
      {"delete", "/v1/x", std::nullopt, true},
      {"GET", "/v1/jobs/", std::nullopt, false},
      {"POST", "/v1/jobs/", std::nullopt, true},
      {"POST", "/v1/jobs/audio/speech", "jobs.get", false},
      {"GET", "/v1/jobs/models/download/job_1", std::nullopt, false},
      {"POST", "/v1/transcription-drafts/job_1", std::nullopt, false},
      {"PUT", "/dev/llm/config", std::nullopt, false},
      {"POST", "/v1/models/download", "models.download", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    EXPECT_EQ(audit_keep_rules::should_persist_request_audit(c.method, c.path, c.capability),
              c.kept);
  }
  // A single segment after /v1/jobs/ looks like polling a job; audio/speech is two segments and
  // does not.
  EXPECT_FALSE(audit_keep_rules::_is_job_status_poll_path("/v1/jobs/audio/speech"));
  EXPECT_TRUE(audit_keep_rules::_is_job_status_poll_path("/v1/jobs/abc"));
}

TEST_F(AuditStoreTest, MeaningfulConditionFollowsTheStoredValues) {
  const std::string& sql = audit_keep_rules::meaningful_request_audit_sql();
  // The condition is pasted into larger statements ahead of their own parameters. A placeholder
  // inside it would take the first bound value and shift the others.
  EXPECT_EQ(sql.find('?'), std::string::npos);
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string> capability;
    bool meaningful;
  };
  const std::vector<Case> cases{
      {"post", "/v1/x", std::nullopt, true},
      {"GET", "/v1/jobs/job_1", "jobs.get", false},
      {"GET", "/v1/jobs/audio/speech", "jobs.get", true},
      {"DELETE", "/v1/history/x", std::nullopt, false},
      {"DELETE", "/v1/history/x", "history.delete", true},
      {"POST", "/v1/jobs/a/b/cancel", std::nullopt, true},
      {"POST", "/v1/jobs/a/b", std::nullopt, false},
      {"POST", "/v1/x", "jobs.getter", false},
      {"GET", "/v1/x", "TTS.speech", true},  // LIKE ignores ASCII case
  };
  for (const auto& c : cases) {
    auto scope = store_._connect();
    const auto row =
        scope.connection()
            .execute(
                "SELECT CASE WHEN " + sql +
                    " THEN 1 ELSE 0 END AS meaningful FROM (SELECT ? AS method, ? AS path, ? AS "
                    "capability_id)",
                {c.method, c.path, c.capability})
            .fetchone();
    scope.close();
    // The row is read after its scope is closed, so it has to hold its values itself.
    EXPECT_EQ(row->integer("meaningful") != 0, c.meaningful) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace ondara::sidecar::persistence
