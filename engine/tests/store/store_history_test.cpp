/*
 * Checks how finished jobs become entries in job_history and how those entries are read back in
 * pages. The projection is tested as SQL text, then by its effect on seeded rows, and against a
 * second rule that works on the parsed result. Most fixture tests insert raw job rows, let the
 * database derive the history entry, and look at its source_mode: single, script, unresolved, or
 * no entry at all. Page reads add a step, since they settle unresolved entries of the requested
 * tasks first. The last test covers a database whose jobs predate the history table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar::persistence {
namespace {

using nlohmann::ordered_json;

// The projection as written out in the store's contract, with {R} the row alias, {D} the
// result document, {T:path} the truthiness of a member, {I} an items element, {F} the source.
constexpr const char* kProjectionTemplate =
    "SELECT {R}.id, {R}.task, {R}.updated_at, CASE WHEN {R}.task = 'tts.speech_generation' AND "
    "(json_extract({D}, '$.execution_mode') = 'script_blocks' OR (json_type({D}, "
    "'$.execution_reason') = 'text' AND instr(json_extract({D}, '$.execution_reason'), "
    "'script_blocks') > 0) OR EXISTS (SELECT 1 FROM json_each(CASE WHEN json_type({D}, "
    "'$.items') = 'array' THEN json_extract({D}, '$.items') ELSE '[]' END) AS item WHERE "
    "(json_type({I}, '$.metadata.speaker_id') = 'text' AND json_extract({I}, "
    "'$.metadata.speaker_id') <> '') OR (json_type({I}, '$.metadata.speaker') = 'text' AND "
    "json_extract({I}, '$.metadata.speaker') <> ''))) THEN 'script' ELSE 'single' END {F}WHERE "
    "{R}.status = 'completed' AND {R}.task IN ('tts.speech_generation', 'stt.transcribe', "
    "'audio.voice_swap', 'media.apply_edits', 'media.repair_synthesis') AND json_type({D}) = "
    "'object' AND NOT ({T:$._skip_history}) AND (CASE WHEN {R}.task = 'tts.speech_generation' "
    "THEN CASE WHEN ({T:$.primary_artifact}) THEN json_type({D}, '$.primary_artifact') WHEN "
    "({T:$.merged_artifact}) THEN json_type({D}, '$.merged_artifact') ELSE json_type({D}, "
    "'$.artifact') END ELSE json_type({D}, '$.artifact') END) = 'object' UNION ALL SELECT "
    "{R}.id, {R}.task, {R}.updated_at, 'unresolved' {F}WHERE {R}.status = 'completed' AND "
    "{R}.task IN ('tts.speech_generation', 'stt.transcribe', 'audio.voice_swap', "
    "'media.apply_edits', 'media.repair_synthesis') AND {R}.result_json IS NOT NULL AND NOT "
    "json_valid({R}.result_json)";

// The search resumes after the inserted text, so a replacement that contains its own pattern is
// not expanded again. The pattern must not be empty, or the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Builds SQL that is 1 for a truthy member and 0 otherwise. A missing path has a NULL type and
// falls to ELSE 0, so NOT around it gives 1; a NULL there would drop jobs that have no
// _skip_history. An empty object compares as '{}' <> '{}', which is 0.
std::string truthy_text(const std::string& d, const std::string& p) {
  const auto v = "json_extract(" + d + ", '" + p + "')";
  return "CASE json_type(" + d + ", '" + p + "') WHEN 'object' THEN json(" + v +
         ") <> '{}' WHEN 'array' THEN json_array_length(" + v + ") > 0 WHEN 'text' THEN " + v +
         " <> '' WHEN 'integer' THEN " + v + " <> 0 WHEN 'real' THEN " + v +
         " <> 0 WHEN 'true' THEN 1 ELSE 0 END";
}

std::string expected_projection(const std::string& r) {
  // Invalid or NULL JSON is read as '{}', which has no artifact, so the first SELECT gives no row
  // and its JSON functions get valid input. Invalid text is then picked up as 'unresolved' by the
  // second SELECT, and NULL by neither.
  const auto d =
      "CASE WHEN json_valid(" + r + ".result_json) THEN " + r + ".result_json ELSE '{}' END";
  std::string text = kProjectionTemplate;
  // These must be expanded before {D}, because their replacement text contains {D} itself.
  for (const char* path : {"$._skip_history", "$.primary_artifact", "$.merged_artifact"}) {
    replace_all(text, std::string("{T:") + path + "}", truthy_text("{D}", path));
  }
  // Array elements that are not objects are read as '{}', so the 1 in the speaker_letter case has
  // no speaker and causes no error.
  replace_all(text, "{I}", "CASE WHEN item.type = 'object' THEN item.value ELSE '{}' END");
  // A trigger reads its row through NEW and needs no FROM, while the backfill scans the jobs
  // table.
  replace_all(text, "{F}", r == "existing" ? "FROM jobs AS existing " : "");
  replace_all(text, "{D}", d);
  replace_all(text, "{R}", r);
  return text;
}

// The comparison is exact, so even a change of spacing in the generated SQL fails here.
TEST(HistoryProjectionSql, EqualsTheContractTextForTriggersAndBackfill) {
  EXPECT_EQ(detail::_history_projection_sql("NEW"), expected_projection("NEW"));
  EXPECT_EQ(detail::_history_projection_sql("existing"), expected_projection("existing"));
}

class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() : store_(home_.database_file()) {}

  // A raw row, so that any stored text (valid JSON or not) can be seeded.
  void insert_job(const std::string& id, const std::string& task, const std::string& status,
                  const std::optional<std::string>& result_json, double updated_at = 1.0) {
    auto scope = store_._connect();
    // Values are positional and must follow the column order of jobs. This bypasses the store, so
    // an entry that appears in job_history comes from the database's own triggers.
    scope.connection().execute("INSERT INTO jobs VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                               {id, task, status, 0.0, result_json, nullptr, 1.0, updated_at});
    scope.close();
  }

  void seed(const std::string& id, const std::string& task, const std::string& status,
            const std::optional<std::string>& result_json, double updated_at = 1.0) {
    store_.ensure_schema();
    insert_job(id, task, status, result_json, updated_at);
  }

  std::optional<std::string> source_mode(const std::string& job_id) {
    auto scope = store_._connect();
    auto row = scope.connection()
                   .execute("SELECT source_mode FROM job_history WHERE job_id = ?", {job_id})
                   .fetchone();
    scope.close();
    if (!row) return std::nullopt;
    return row->text(0);
  }

  // Changes the history entry and leaves the job alone, so the stored result is still there for a
  // page read to classify again. Without an entry it does nothing.
  void mark_unresolved(const std::string& job_id) {
    auto scope = store_._connect();
    scope.connection().execute("UPDATE job_history SET source_mode = 'unresolved' WHERE job_id = ?",
                               {job_id});
    scope.close();
  }

  std::vector<std::string> page_ids(const HistoryPage& page) {
    std::vector<std::string> ids;
    for (const auto& record : page.records) ids.push_back(record.id);
    return ids;
  }

  test::TempEngineHome home_;
  StateStore store_;
};

// The name also serves as the job id, and all cases share one database, so names must be unique.
struct ProjectionCase {
  const char* name;
  const char* task;
  const char* status;
  std::optional<std::string> result_json;
  std::optional<std::string> mode;  // absent: no history entry
};

const char* const kSpeech = "tts.speech_generation";
const char* const kStt = "stt.transcribe";

// An entry needs an artifact that is a JSON object, even an empty one. For speech, the first
// truthy one of primary and merged is chosen, then the plain artifact: in the first case primary
// is {}, so merged decides and gives single. Script mode is for speech alone, and needs the mode,
// a reason naming it, or an item with a non-empty text speaker.
std::vector<ProjectionCase> projection_cases() {
  return {
      {"empty_primary_nonempty_merged", kSpeech, "completed",
       R"({"primary_artifact": {}, "merged_artifact": {"id": "art_1"}})", "single"},
      {"text_artifact_only", kSpeech, "completed", R"({"artifact": "art_1"})", std::nullopt},
      {"primary_artifact", kSpeech, "completed", R"({"primary_artifact": {"id": "a"}})", "single"},
      {"empty_artifact_object_counts", kStt, "completed", R"({"artifact": {}})", "single"},
      {"skip_true", kStt, "completed", R"({"artifact": {}, "_skip_history": true})", std::nullopt},
      {"skip_one", kStt, "completed", R"({"artifact": {}, "_skip_history": 1})", std::nullopt},
      {"skip_text", kStt, "completed", R"({"artifact": {}, "_skip_history": "y"})", std::nullopt},
      {"skip_false", kStt, "completed", R"({"artifact": {}, "_skip_history": false})", "single"},
      {"skip_zero", kStt, "completed", R"({"artifact": {}, "_skip_history": 0})", "single"},
      {"skip_empty_text", kStt, "completed", R"({"artifact": {}, "_skip_history": ""})", "single"},
      {"skip_null", kStt, "completed", R"({"artifact": {}, "_skip_history": null})", "single"},
      {"transcribe_script_mode_stays_single", kStt, "completed",
       R"({"artifact": {}, "execution_mode": "script_blocks"})", "single"},
      {"speech_script_mode", kSpeech, "completed",
       R"({"artifact": {}, "execution_mode": "script_blocks"})", "script"},
      {"speech_script_reason", kSpeech, "completed",
       R"({"artifact": {}, "execution_reason": "fell back from script_blocks"})", "script"},
      {"speaker_letter", kSpeech, "completed",
       R"({"artifact": {}, "items": [1, {"metadata": {"speaker": "A"}}]})", "script"},
      {"speaker_id", kSpeech, "completed",
       R"({"artifact": {}, "items": [{"metadata": {"speaker_id": "v1"}}]})", "script"},
      {"speaker_empty", kSpeech, "completed",
       R"({"artifact": {}, "items": [{"metadata": {"speaker": ""}}]})", "single"},
      {"speaker_number", kSpeech, "completed",
       R"({"artifact": {}, "items": [{"metadata": {"speaker": 5}}]})", "single"},
      {"items_not_array", kSpeech, "completed",
       R"({"artifact": {}, "items": {"metadata": {"speaker": "A"}}})", "single"},
      {"other_task", "models.download", "completed", R"({"artifact": {}})", std::nullopt},
      {"processing", kStt, "processing", R"({"artifact": {}})", std::nullopt},
      {"null_result", kStt, "completed", std::nullopt, std::nullopt},
      {"array_result", kStt, "completed", R"([{"artifact": {}}])", std::nullopt},
      {"unparsable_result", kStt, "completed", "{not json", "unresolved"},
      {"media_edit", "media.apply_edits", "completed", R"({"artifact": {"id": "a"}})", "single"},
  };
}

TEST_F(HistoryTest, ProjectsEachJobAndTheParsedRuleAgrees) {
  for (const auto& c : projection_cases()) {
    seed(c.name, c.task, c.status, c.result_json);
    EXPECT_EQ(source_mode(c.name), c.mode) << c.name;
    // The parsed rule is given no status, so it cannot tell a processing job from a completed one.
    const bool history_row =
        std::string(c.status) == "completed" && std::string(c.task) != "models.download";
    // An absent mode also differs from "unresolved", so cases without an entry are compared too.
    if (history_row && c.mode != "unresolved") {
      // The rule over the parsed result gives the same answer as the SQL projection.
      EXPECT_EQ(detail::_exception_history_source(c.task, json_load(c.result_json)), c.mode)
          << c.name;
    }
  }
}

TEST_F(HistoryTest, UpdateToCompletedCreatesTheEntryAndTimestampFollows) {
  seed("job_a", kStt, "processing", std::nullopt);
  EXPECT_EQ(source_mode("job_a"), std::nullopt);
  ActiveJobChange change;
  change.status = "completed";
  change.result = ordered_json{{"artifact", {{"id", "art_1"}}}};
  change.updated_at = 50.0;
  ASSERT_TRUE(store_.update_active_job("job_a", change).applied);
  EXPECT_EQ(source_mode("job_a"), "single");

  // Raw SQL from here on, so the database itself, not store code, must carry the new time and the
  // deletion over to job_history.
  auto scope = store_._connect();
  scope.connection().execute("UPDATE jobs SET updated_at = 60.0 WHERE id = 'job_a'");
  EXPECT_DOUBLE_EQ(scope.connection()
                       .execute("SELECT updated_at FROM job_history WHERE job_id = 'job_a'")
                       .fetchone()
                       ->real(0),
                   60.0);
  scope.connection().execute("DELETE FROM jobs WHERE id = 'job_a'");
  scope.close();
  EXPECT_EQ(source_mode("job_a"), std::nullopt);
}

TEST_F(HistoryTest, PageReadReclassifiesUnresolvedEntriesOfItsTasksOnly) {
  seed("bad", kStt, "completed", "{not json");
  seed("single", kStt, "completed", R"({"artifact": {}})", 2.0);
  seed("script", kSpeech, "completed", R"({"artifact": {}, "execution_mode": "script_blocks"})");
  seed("other", "audio.voice_swap", "completed", R"({"artifact": {}})");
  // These three have valid results and were classified on insert, so they are set back by hand;
  // "bad" is unresolved already.
  mark_unresolved("single");
  mark_unresolved("script");
  mark_unresolved("other");

  const auto page = store_.load_history_page({kStt, kSpeech}, 10);
  // Three entries belong to the two tasks, but "bad" cannot be parsed and its entry is removed,
  // which leaves two. "other" has a different task and stays unresolved.
  EXPECT_EQ(page.total, 2);
  EXPECT_EQ(page_ids(page), (std::vector<std::string>{"single", "script"}));
  EXPECT_EQ(source_mode("bad"), std::nullopt);
  EXPECT_EQ(source_mode("single"), "single");
  EXPECT_EQ(source_mode("script"), "script");
  EXPECT_EQ(source_mode("other"), "unresolved");
}

TEST_F(HistoryTest, PagesNewestFirstWithTiesByIdAndAKeysetCursor) {
  seed("job_1", kStt, "completed", R"({"artifact": {}})", 10.0);
  seed("job_2", kStt, "completed", R"({"artifact": {}})", 20.0);
  seed("job_3", kStt, "completed", R"({"artifact": {}})", 20.0);
  seed("job_4", kSpeech, "completed", R"({"artifact": {}, "execution_mode": "script_blocks"})",
       30.0);
  seed("job_5", "models.download", "completed", R"({"artifact": {}})", 40.0);
  const std::set<std::string> tasks{kStt, kSpeech};

  // The full order is job_4 (30), job_3 (20), job_2 (20), job_1 (10): equal times put the higher
  // id first. job_5 is newest, but its task is not asked for.
  auto page = store_.load_history_page(tasks, 2);
  EXPECT_EQ(page_ids(page), (std::vector<std::string>{"job_4", "job_3"}));
  EXPECT_EQ(page.total, 4);
  EXPECT_TRUE(page.has_more);

  HistoryPageOptions options;
  // The cursor is the last record of the previous page, and reading goes on strictly after it, so
  // job_2 with the same time is not lost. The total still counts all four.
  options.cursor = std::pair{20.0, std::string("job_3")};
  options.offset = 5;  // ignored with a cursor
  page = store_.load_history_page(tasks, 2, options);
  EXPECT_EQ(page_ids(page), (std::vector<std::string>{"job_2", "job_1"}));
  EXPECT_EQ(page.total, 4);
  EXPECT_FALSE(page.has_more);

  options = {};
  options.offset = 3;
  page = store_.load_history_page(tasks, 2, options);
  EXPECT_EQ(page_ids(page), (std::vector<std::string>{"job_1"}));
  EXPECT_EQ(page.total, 4);

  options = {};
  // Unlike a cursor or an offset, this filter does reduce the total.
  options.source_mode = "script";
  page = store_.load_history_page(tasks, 10, options);
  EXPECT_EQ(page_ids(page), (std::vector<std::string>{"job_4"}));
  EXPECT_EQ(page.total, 1);
}

TEST_F(HistoryTest, LimitZeroAndEmptyTasks) {
  seed("job_1", kStt, "completed", R"({"artifact": {}})");
  auto page = store_.load_history_page({kStt}, 0);
  EXPECT_TRUE(page.records.empty());
  // The single entry lies beyond a page of size zero, so more remain.
  EXPECT_TRUE(page.has_more);
  EXPECT_EQ(page.total, 1);

  // An empty task set selects nothing; it does not mean all tasks.
  page = store_.load_history_page({}, 10);
  EXPECT_TRUE(page.records.empty());
  EXPECT_EQ(page.total, 0);
  EXPECT_FALSE(page.has_more);
}

TEST_F(HistoryTest, PageRecordsAreFullJobRecords) {
  seed("job_1", kStt, "completed", R"({"artifact": {"id": "art_1"}, "text": "hi"})", 7.0);
  const auto page = store_.load_history_page({kStt}, 1);
  ASSERT_EQ(page.records.size(), 1u);
  // get_job() returns an optional, so a missing job would compare unequal and fail.
  EXPECT_EQ(page.records[0], store_.get_job("job_1"));
}

TEST(HistoryBackfill, ProjectsExistingJobsOnceWhenTheTableIsNew) {
  test::TempEngineHome home;
  std::filesystem::create_directories(home.state_dir());
  {
    auto connection = sqlite::Connection::open(home.database_file());
    connection.execute(
        "CREATE TABLE jobs (id TEXT PRIMARY KEY, task TEXT, status TEXT, progress REAL, "
        "result_json TEXT, error_json TEXT, created_at REAL, updated_at REAL)");
    connection.execute(
        "INSERT INTO jobs VALUES ('old_1', 'stt.transcribe', 'completed', 100.0, "
        "'{\"artifact\": {}}', NULL, 1.0, 2.0)");
    connection.execute(
        "INSERT INTO jobs VALUES ('old_2', 'stt.transcribe', 'processing', 5.0, NULL, NULL, "
        "1.0, 2.0)");
  }
  // Opens the file directly, so that looking at the table does not run the store's schema setup.
  const auto history_ids = [&] {
    auto connection = sqlite::Connection::open(home.database_file());
    std::vector<std::string> ids;
    for (const auto& row : connection.execute("SELECT job_id FROM job_history").fetchall()) {
      ids.push_back(row.text(0));
    }
    return ids;
  };
  {
    StateStore store(home.database_file());
    store.ensure_schema();
  }
  // old_2 is still processing and gets no entry.
  EXPECT_EQ(history_ids(), std::vector<std::string>{"old_1"});

  // The table stays but is emptied. A backfill that ran on every setup would bring old_1 back, and
  // a new StateStore is used so that no state held in the first one can hide that.
  sqlite::Connection::open(home.database_file()).execute("DELETE FROM job_history");
  {
    StateStore store(home.database_file());
    store.ensure_schema();
  }
  EXPECT_TRUE(history_ids().empty());
}

}  // namespace
}  // namespace ondara::sidecar::persistence
