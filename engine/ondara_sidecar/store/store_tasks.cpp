/*
 * Keeps jobs, artifacts and submission receipts in SQLite, and derives from finished jobs a
 * job_history table that serves paged listings. Job writes touch the jobs table, and triggers
 * bring the history entry into line within the same statement. The rule for which jobs enter the
 * history exists twice, as SQL in _history_projection_sql and as C++ in _exception_history_source,
 * and the two must change together. The C++ form handles entries marked 'unresolved', whose result
 * text SQLite does not accept as JSON; load_history_page has them classified before it counts or
 * pages. Public methods run their SQL inside the host's read, write or frame wrappers and turn
 * rows into records.
 */
#include "ondara_sidecar/store/store_tasks.hpp"

#include <algorithm>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"

namespace ondara::sidecar::persistence {
namespace {

using nlohmann::ordered_json;

// Spliced as text into the projection, and so into the stored trigger bodies, where bound
// parameters are not possible.
constexpr const char* kHistoryTasks =
    "('tts.speech_generation', 'stt.transcribe', 'audio.voice_swap', 'media.apply_edits', "
    "'media.repair_synthesis')";

// Ends without a WHERE so that get_job and load_filtered_jobs can append their own. The columns
// are read by name, so their order is free here.
constexpr const char* kJobColumns =
    "SELECT id, task, status, progress, result_json, error_json, created_at, updated_at\n"
    "FROM jobs";

// The column order is a contract with artifact_record_from_row, which reads positions 0 to 6; a
// column added in the middle would shift every later field.
constexpr const char* kArtifactColumns =
    "SELECT id, path, media_type, size_bytes, duration_seconds, created_at, originating_job_id\n"
    "FROM artifacts";

// The same three statuses stand in the WHERE of kUpdateActiveJob. Both lists must agree, or the
// check in C++ and the one in SQL would disagree about which jobs may still change.
bool is_terminal(const std::string& status) {
  return status == "canceled" || status == "completed" || status == "failed";
}

using json_text::truthy;

// A missing name or a non-object yields one shared null value, so look-ups can be chained without
// checks: member(member(item, "metadata"), "speaker") is null when item is a number. The reference
// points into the given object, which must outlive it.
const ordered_json& member(const ordered_json& object, const char* name) {
  static const ordered_json absent;
  if (!object.is_object()) return absent;
  const auto found = object.find(name);
  return found == object.end() ? absent : *found;
}

// The type test has to come first, because get_ref throws when the value is not a string.
bool non_empty_text(const ordered_json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty();
}

// A count of 3 with ", " gives "?, ?, ?"; a count of 0 gives an empty text.
std::string placeholders(std::size_t count, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += separator;
    text += "?";
  }
  return text;
}

// Yields one value per set element, which matches the number of marks that
// placeholders(values.size(), ...) writes.
std::vector<sqlite::Value> text_params(const std::set<std::string>& values) {
  return {values.begin(), values.end()};
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

JobMap job_map(const std::vector<sqlite::Row>& rows) {
  JobMap jobs;
  for (const auto& row : rows) {
    jobs.insert(SQLiteJobsArtifactsMixin::_job_record_from_row(row));
  }
  return jobs;
}

// Reads the columns of kArtifactColumns by position, moving the texts out of the row.
PersistedArtifactRecord artifact_record_from_row(sqlite::Row& row) {
  PersistedArtifactRecord record;
  record.id = row.take_text(0);
  record.path = row.take_text(1);
  record.media_type = row.take_text(2);
  record.size_bytes = row.integer(3);
  record.duration_seconds = row.optional_real(4);
  record.created_at = row.take_text(5);
  record.originating_job_id = row.take_optional_text(6);
  return record;
}

// A NULL column gives no value and no warning; a warning is logged when text is there but
// json_load returns nothing for it. Callers tell the two cases apart by testing the text as well
// as the value.
std::optional<ordered_json> load_logged(const std::optional<std::string>& text,
                                        const std::string& job_id, const char* column) {
  auto value = json_load(text);
  if (text && !value) {
    log::get()->warn("store.job_json_undecodable job_id={} column={}", job_id, column);
  }
  return value;
}

// Does not return, so callers may use the receipt or job right after the check that leads here.
[[noreturn]] void refuse_submission(const char* code, const char* message, const char* suggestion) {
  OndaraErrorArgs args;
  args.code = code;
  args.message = message;
  args.status_code = 409;
  args.retryable = false;
  args.suggestion = suggestion;
  throw OndaraError(std::move(args));
}

// The given result, with the stored "_artifact_dependencies" carried into a non-terminal write.
std::optional<ordered_json> result_to_store(const PersistedJobRecord& previous,
                                            const ActiveJobChange& change) {
  // An absent or null result becomes "no value", for which the COALESCE in kUpdateActiveJob keeps
  // the stored column.
  if (!change.result || change.result->is_null()) return std::nullopt;
  auto result = *change.result;
  // A write that ends the job stores the result exactly as given, so dependencies kept while it
  // was running drop out unless the new result names them itself.
  if (change.status && is_terminal(*change.status)) return result;
  const auto& stored = previous.result ? *previous.result : ordered_json::object();
  const auto& dependencies = member(stored, "_artifact_dependencies");
  // The stored dependencies win over any in the new result. With stored {"_artifact_dependencies":
  // ["a"]} and a new {"step": 2}, the row gets both members. A result that is not an object has no
  // place for them and passes unchanged.
  if (truthy(dependencies) && result.is_object()) result["_artifact_dependencies"] = dependencies;
  return result;
}

// Treats a JSON null like an absent value, so a change cannot blank the stored error by passing
// null.
std::optional<ordered_json> given(const std::optional<ordered_json>& value) {
  if (!value || value->is_null()) return std::nullopt;
  return value;
}

// Builds the record after an update without reading the row again. Result and error are parsed
// back from the very text that was written, so the values and the undecodable flags match what a
// later read of the row would give.
PersistedJobRecord applied_record(const PersistedJobRecord& previous, const ActiveJobChange& change,
                                  const std::optional<std::string>& result_text,
                                  const std::optional<std::string>& error_text) {
  auto current = previous;
  current.status = change.status.value_or(previous.status);
  current.progress = change.progress.value_or(previous.progress);
  if (result_text) {
    current.result = json_load(result_text);
    current.result_undecodable = !current.result;
  }
  if (error_text) {
    current.error = json_load(error_text);
    current.error_undecodable = !current.error;
  }
  current.updated_at = change.updated_at;
  return current;
}

// DO UPDATE changes the existing row in place, so the update triggers maintain its history entry.
// INSERT OR REPLACE would instead delete the job row and insert a new one, which can set off
// foreign-key actions on rows that refer to it.
constexpr const char* kUpsertJob =
    "INSERT INTO jobs (\n"
    "id, task, status, progress, result_json, error_json, created_at, updated_at\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "task=excluded.task,\n"
    "status=excluded.status,\n"
    "progress=excluded.progress,\n"
    "result_json=excluded.result_json,\n"
    "error_json=excluded.error_json,\n"
    "created_at=excluded.created_at,\n"
    "updated_at=excluded.updated_at";

// A NULL parameter leaves its column as it was: a change carrying just progress 0.4 keeps status,
// result and error, and writes progress and updated_at. The status test in the WHERE makes the
// update touch no row once the job has ended, and the caller reads that from the change count.
constexpr const char* kUpdateActiveJob =
    "UPDATE jobs SET\n"
    "status=COALESCE(?, status),\n"
    "progress=COALESCE(?, progress),\n"
    "result_json=COALESCE(?, result_json),\n"
    "error_json=COALESCE(?, error_json),\n"
    "updated_at=?\n"
    "WHERE id=? AND status NOT IN ('canceled', 'completed', 'failed')";

constexpr const char* kRecordArtifact =
    "INSERT INTO artifacts (\n"
    "id, path, media_type, size_bytes, duration_seconds, created_at, originating_job_id\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "path=excluded.path,\n"
    "media_type=excluded.media_type,\n"
    "size_bytes=excluded.size_bytes,\n"
    "duration_seconds=excluded.duration_seconds,\n"
    "created_at=excluded.created_at,\n"
    "originating_job_id=excluded.originating_job_id";

// Deletes by id in batches inside the caller's write transaction, so a list longer than
// SQLite's limit on bound parameters still deletes all or nothing; the rows deleted.
std::int64_t delete_by_ids(sqlite::Connection& connection, const char* table,
                           const std::vector<std::string>& ids) {
  std::int64_t deleted = 0;
  for_id_batches(
      connection, ids, [&](const std::string& marks, const std::vector<sqlite::Value>& values) {
        // A table name cannot be a bound parameter, so it goes into the text; the callers pass the
        // literals "jobs" and "artifacts". The ids are bound.
        const auto sql = std::string("DELETE FROM ") + table + " WHERE id IN (" + marks + ")";
        // Counts rows, not ids: an id with no row, or one listed twice, adds nothing extra, so the
        // total can be below ids.size().
        deleted += connection.execute(sql, values).changes();
      });
  return deleted;
}

}  // namespace

namespace detail {

// Each JSON type gets its own test: {} , [], "", 0, false and null give 0, and other values give
// 1. A missing member has the type NULL and falls to ELSE 0, so the expression does not become
// NULL. That matters for NOT (...) in the projection, since NOT NULL is NULL and would drop the
// job. Both arguments are spliced in unescaped and must be fixed SQL and path texts.
std::string _json_truthy_sql(const std::string& document, const std::string& path) {
  const auto value = "json_extract(" + document + ", '" + path + "')";
  return "CASE json_type(" + document + ", '" + path + "') WHEN 'object' THEN json(" + value +
         ") <> '{}' WHEN 'array' THEN json_array_length(" + value + ") > 0 WHEN 'text' THEN " +
         value + " <> '' WHEN 'integer' THEN " + value + " <> 0 WHEN 'real' THEN " + value +
         " <> 0 WHEN 'true' THEN 1 ELSE 0 END";
}

// Joins two SELECTs that exclude each other, so a job gives at most one row and job_id can be the
// primary key. The first takes valid results with an object as artifact; the second marks results
// that are not valid JSON as 'unresolved'. A completed job with a NULL result matches neither and
// gets no entry.
std::string _history_projection_sql(const std::string& row) {
  const auto& r = row;
  // SQLite's JSON functions raise an error on malformed text, and the WHERE terms have no
  // guaranteed order of evaluation. Replacing bad text by '{}' lets every expression below run on
  // any row.
  const auto d =
      "CASE WHEN json_valid(" + r + ".result_json) THEN " + r + ".result_json ELSE '{}' END";
  const auto primary_truthy = _json_truthy_sql(d, "$.primary_artifact");
  const auto merged_truthy = _json_truthy_sql(d, "$.merged_artifact");
  const auto skip_truthy = _json_truthy_sql(d, "$._skip_history");
  // For speech jobs the first truthy one of primary_artifact and merged_artifact is chosen, then
  // artifact. Truthiness decides the choice and the type is tested afterwards: a primary_artifact
  // of "x" is chosen, has type 'text' and so gives no entry, even if artifact is an object.
  const auto a = "CASE WHEN " + r + ".task = 'tts.speech_generation' THEN CASE WHEN (" +
                 primary_truthy + ") THEN json_type(" + d + ", '$.primary_artifact') WHEN (" +
                 merged_truthy + ") THEN json_type(" + d +
                 ", '$.merged_artifact') ELSE json_type(" + d +
                 ", '$.artifact') END ELSE json_type(" + d + ", '$.artifact') END";
  // Elements of items may be numbers or strings, which are not JSON objects to look into; '{}'
  // stands in for them and has no speaker.
  const std::string i = "CASE WHEN item.type = 'object' THEN item.value ELSE '{}' END";
  // True when the mode is 'script_blocks', the reason contains that word, or an item names a
  // speaker, as in {"items": [{"metadata": {"speaker": "A"}}]}. With execution_mode missing the
  // whole may come out NULL, which the CASE treats as not met, giving 'single'.
  const auto s = "json_extract(" + d + ", '$.execution_mode') = 'script_blocks' OR (json_type(" +
                 d + ", '$.execution_reason') = 'text' AND instr(json_extract(" + d +
                 ", '$.execution_reason'), 'script_blocks') > 0) OR EXISTS (SELECT 1 FROM "
                 "json_each(CASE WHEN json_type(" +
                 d + ", '$.items') = 'array' THEN json_extract(" + d +
                 ", '$.items') ELSE '[]' END) AS item WHERE (json_type(" + i +
                 ", '$.metadata.speaker_id') = 'text' AND json_extract(" + i +
                 ", '$.metadata.speaker_id') <> '') OR (json_type(" + i +
                 ", '$.metadata.speaker') = 'text' AND json_extract(" + i +
                 ", '$.metadata.speaker') <> ''))";
  // Inside a trigger NEW is a row and not a table, so the SELECT has no FROM there; the backfill
  // reads all jobs under the alias.
  const std::string f = r == "existing" ? "FROM jobs AS " + r + " " : "";
  return "SELECT " + r + ".id, " + r + ".task, " + r + ".updated_at, CASE WHEN " + r +
         ".task = 'tts.speech_generation' AND (" + s + ") THEN 'script' ELSE 'single' END " + f +
         "WHERE " + r + ".status = 'completed' AND " + r + ".task IN " + kHistoryTasks +
         " AND json_type(" + d + ") = 'object' AND NOT (" + skip_truthy + ") AND (" + a +
         ") = 'object' UNION ALL SELECT " + r + ".id, " + r + ".task, " + r +
         ".updated_at, 'unresolved' " + f + "WHERE " + r + ".status = 'completed' AND " + r +
         ".task IN " + kHistoryTasks + " AND " + r +
         ".result_json IS NOT NULL AND NOT json_valid(" + r + ".result_json)";
}

// The C++ counterpart of the projection, working on a result parsed by json_load. No value means
// the job does not belong in the history, and the resolver then deletes its entry.
std::optional<std::string> _exception_history_source(const std::string& task,
                                                     const std::optional<ordered_json>& result) {
  if (!result) return std::nullopt;
  if (truthy(member(*result, "_skip_history"))) return std::nullopt;
  const bool speech = task == "tts.speech_generation";
  // Points into *result or at the shared null of member(), so it is never a null pointer.
  const ordered_json* artifact = &member(*result, "artifact");
  // The order of choice must equal that of the artifact expression in _history_projection_sql,
  // including the test for truthiness before the one for an object.
  if (speech && truthy(member(*result, "primary_artifact"))) {
    artifact = &member(*result, "primary_artifact");
  } else if (speech && truthy(member(*result, "merged_artifact"))) {
    artifact = &member(*result, "merged_artifact");
  }
  if (!artifact->is_object()) return std::nullopt;
  // Other tasks are 'single' whatever their result says; the script tests apply to speech jobs.
  if (!speech) return "single";
  const auto& reason = member(*result, "execution_reason");
  if (member(*result, "execution_mode") == "script_blocks" ||
      (reason.is_string() &&
       reason.get_ref<const std::string&>().find("script_blocks") != std::string::npos)) {
    return "script";
  }
  const auto& items = member(*result, "items");
  if (!items.is_array()) return "single";
  for (const auto& item : items) {
    const auto& metadata = member(item, "metadata");
    if (non_empty_text(member(metadata, "speaker_id")) ||
        non_empty_text(member(metadata, "speaker"))) {
      return "script";
    }
  }
  return "single";
}

}  // namespace detail

nlohmann::ordered_json ActiveJobCounts::to_json() const {
  return {{"queued", queued}, {"processing", processing}, {"paused", paused}};
}

void SQLiteJobsArtifactsMixin::_ensure_history_schema(sqlite::Connection& connection) {
  // The check, the creation and the backfill share one transaction. If a table were committed
  // without its backfill, the next start would find it present and leave the older jobs out of the
  // history.
  begin_write(connection);
  // Has to be read before CREATE TABLE, after which the table is found every time.
  const bool needs_backfill =
      !connection.execute("SELECT 1 FROM sqlite_master WHERE type='table' AND name='job_history'")
           .fetchone();
  // SQLite applies the cascade on connections that have foreign keys switched on; the
  // jobs_history_delete trigger removes the entry either way.
  connection.execute(
      "CREATE TABLE IF NOT EXISTS job_history (job_id TEXT PRIMARY KEY REFERENCES jobs(id) ON "
      "DELETE CASCADE, task TEXT NOT NULL, updated_at REAL NOT NULL, source_mode TEXT NOT NULL)");
  // Both indexes end in the sort key of load_history_page, so for a single task a page can be read
  // in order without sorting. This one serves source mode "all", the next one a given mode.
  connection.execute(
      "CREATE INDEX IF NOT EXISTS job_history_task_page ON job_history(task, updated_at DESC, "
      "job_id DESC)");
  connection.execute(
      "CREATE INDEX IF NOT EXISTS job_history_source_page ON job_history(task, source_mode, "
      "updated_at DESC, job_id DESC)");
  const auto projection = detail::_history_projection_sql("NEW");
  // Deletes before inserting because the projection may return no row, and then no older entry may
  // remain. IF NOT EXISTS leaves a trigger already in the database untouched, so a changed
  // projection does not reach it through this statement.
  connection.execute(
      "CREATE TRIGGER IF NOT EXISTS jobs_history_insert AFTER INSERT ON jobs BEGIN DELETE FROM "
      "job_history WHERE job_id = NEW.id; INSERT INTO job_history (job_id, task, updated_at, "
      "source_mode) " +
      projection + "; END");
  // UPDATE OF fires when a column is named in the SET list, even with the same value, and both job
  // writes name all of these. The WHEN clause skips such writes, which saves work and keeps a
  // classified entry from falling back to 'unresolved'. IS NOT also compares NULL correctly.
  connection.execute(
      "CREATE TRIGGER IF NOT EXISTS jobs_history_update AFTER UPDATE OF task, status, "
      "result_json ON jobs WHEN OLD.task IS NOT NEW.task OR OLD.status IS NOT NEW.status OR "
      "OLD.result_json IS NOT NEW.result_json BEGIN DELETE FROM job_history WHERE job_id = "
      "OLD.id; INSERT INTO job_history (job_id, task, updated_at, source_mode) " +
      projection + "; END");
  // A write that changes nothing but the time does not pass the WHEN above, so the sort key of the
  // entry is carried over here.
  connection.execute(
      "CREATE TRIGGER IF NOT EXISTS jobs_history_timestamp AFTER UPDATE OF updated_at ON jobs "
      "BEGIN UPDATE job_history SET updated_at = NEW.updated_at WHERE job_id = NEW.id; END");
  connection.execute(
      "CREATE TRIGGER IF NOT EXISTS jobs_history_delete AFTER DELETE ON jobs BEGIN DELETE FROM "
      "job_history WHERE job_id = OLD.id; END");
  // An older table is already kept current by the triggers, and projecting it again would collide
  // with its primary keys.
  if (needs_backfill) {
    connection.execute("INSERT INTO job_history (job_id, task, updated_at, source_mode) " +
                       detail::_history_projection_sql("existing"));
  }
  connection.commit();
}

void SQLiteJobsArtifactsMixin::_resolve_history_exceptions(sqlite::Connection& connection,
                                                           const std::set<std::string>& tasks) {
  const auto where =
      "h.task IN (" + placeholders(tasks.size(), ", ") + ") AND h.source_mode = 'unresolved'";
  const auto params = text_params(tasks);
  // The usual case ends here with one look-up, leaving the caller's read transaction in place and
  // writing nothing.
  if (!connection.execute("SELECT 1 FROM job_history AS h WHERE " + where + " LIMIT 1", params)
           .fetchone()) {
    return;
  }
  // In WAL mode a read transaction cannot turn into a write once another connection has committed
  // after its snapshot, so it is dropped and a write transaction begun. The entries are then
  // selected afresh, since they may have changed in between.
  connection.rollback();
  begin_write(connection);
  const auto rows = connection
                        .execute(
                            "SELECT j.id, j.task, j.result_json FROM job_history AS h JOIN jobs "
                            "AS j ON j.id = h.job_id WHERE " +
                                where,
                            params)
                        .fetchall();
  for (const auto& row : rows) {
    const auto job_id = row.text("id");
    const auto result = load_logged(row.optional_text("result_json"), job_id, "result_json");
    const auto mode = detail::_exception_history_source(row.text("task"), result);
    // Either branch ends the 'unresolved' state, so an entry is parsed once and not on each page
    // request.
    if (!mode) {
      connection.execute("DELETE FROM job_history WHERE job_id = ?", {job_id});
    } else {
      connection.execute("UPDATE job_history SET source_mode = ? WHERE job_id = ?",
                         {*mode, job_id});
    }
  }
}

HistoryPage SQLiteJobsArtifactsMixin::load_history_page(const std::set<std::string>& tasks,
                                                        std::int64_t limit,
                                                        const HistoryPageOptions& options) {
  ensure_schema();
  // No tasks means an empty page with total 0, and no query with an empty IN list is built.
  if (tasks.empty()) return {};
  std::vector<std::string> clauses{"h.task IN (" + placeholders(tasks.size(), ", ") + ")"};
  auto params = text_params(tasks);
  if (options.source_mode != "all") {
    clauses.push_back("h.source_mode = ?");
    params.emplace_back(options.source_mode);
  }
  auto where = join(clauses, " AND ");
  std::int64_t total = 0;
  const auto rows = in_store_frame([&](sqlite::Connection& connection) {
    // Keeps the count and the page in one snapshot. The resolver may exchange this transaction for
    // a write transaction, and it must run before the count because it deletes entries and changes
    // their source mode.
    connection.execute("BEGIN");
    _resolve_history_exceptions(connection, tasks);
    // Counted before the cursor clause is added, so the total covers the entire listing and not
    // just what remains after the cursor.
    total = connection.execute("SELECT COUNT(*) FROM job_history AS h WHERE " + where, params)
                .fetchone()
                ->integer(0);
    // Compares the pair in the order of the ORDER BY. After the cursor (5.0, "b") come (5.0, "a")
    // and (4.0, "z"), but not (5.0, "b") itself, so equal times neither repeat nor skip entries.
    if (options.cursor) {
      where += " AND (h.updated_at, h.job_id) < (?, ?)";
      params.emplace_back(options.cursor->first);
      params.emplace_back(options.cursor->second);
    }
    // One row more than asked for shows whether another page follows: with limit 20, 21 rows set
    // has_more and the last one is dropped below.
    params.emplace_back(limit + 1);
    params.emplace_back(options.cursor ? 0 : options.offset);
    return connection
        .execute("SELECT j.* FROM job_history AS h JOIN jobs AS j ON j.id = h.job_id WHERE " +
                     where + " ORDER BY h.updated_at DESC, h.job_id DESC LIMIT ? OFFSET ?",
                 params)
        .fetchall();
  });
  HistoryPage page;
  page.total = total;
  page.has_more = static_cast<std::int64_t>(rows.size()) > limit;
  // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned count.
  const auto kept = std::min<std::size_t>(
      rows.size(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
  for (std::size_t i = 0; i < kept; ++i) page.records.push_back(_job_record_from_row(rows[i]));
  return page;
}

std::optional<PersistedJobRecord> SQLiteJobsArtifactsMixin::find_job_submission(
    const std::string& operation, const std::string& request_key, const std::string& fingerprint) {
  return in_store_read([&](sqlite::Connection& connection) {
    // This read takes no store lock, so one read transaction keeps the receipt and its job in
    // the same snapshot: a deletion committed between the two reads cannot split them.
    connection.execute("BEGIN");
    return _find_job_submission(connection, operation, request_key, fingerprint);
  });
}

// No receipt means the key is unused. A receipt whose job is gone is refused instead of being
// treated as unused, so replaying an old key does not quietly start the work again.
std::optional<PersistedJobRecord> SQLiteJobsArtifactsMixin::_find_job_submission(
    sqlite::Connection& connection, const std::string& operation, const std::string& request_key,
    const std::string& fingerprint) {
  const auto receipt =
      connection
          .execute(
              "SELECT fingerprint, job_id FROM job_submission_receipts WHERE operation=? AND "
              "request_key=?",
              {operation, request_key})
          .fetchone();
  if (!receipt) return std::nullopt;
  // Tested before the job is looked up, so different input under a used key reports the conflict
  // even when the job has been removed.
  if (receipt->text("fingerprint") != fingerprint) {
    refuse_submission("idempotency_conflict", "This key was used with different input.",
                      "Replay the original input, or use a new key for changed work.");
  }
  const auto job =
      connection.execute("SELECT * FROM jobs WHERE id=?", {receipt->text("job_id")}).fetchone();
  if (!job) {
    refuse_submission("idempotency_result_missing", "The original job was removed.",
                      "Use a new key only if you intend to create a new job.");
  }
  return _job_record_from_row(*job);
}

std::pair<PersistedJobRecord, bool> SQLiteJobsArtifactsMixin::create_job_submission(
    const PersistedJobRecord& record, const std::string& operation, const std::string& request_key,
    const std::string& fingerprint) {
  // The look-up and both inserts share one write transaction. Of two requests with the same key,
  // the later one finds the receipt of the first and gets its job back with false, rather than
  // creating a second job.
  return in_store_write([&](sqlite::Connection& connection) {
    if (auto found = _find_job_submission(connection, operation, request_key, fingerprint)) {
      return std::pair{std::move(*found), false};
    }
    // Without column names the values follow the column order of the table. A plain INSERT fails
    // on an id already in use, where kUpsertJob would overwrite that job.
    connection.execute(
        "INSERT INTO jobs VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {record.id, record.task, record.status, record.progress, json_dump(record.result),
         json_dump(record.error), record.created_at, record.updated_at});
    connection.execute("INSERT INTO job_submission_receipts VALUES (?, ?, ?, ?)",
                       {operation, request_key, fingerprint, record.id});
    return std::pair{record, true};
  });
}

JobMap SQLiteJobsArtifactsMixin::load_jobs() {
  const auto rows = in_store_read(
      [](sqlite::Connection& connection) { return connection.execute(kJobColumns).fetchall(); });
  // The JSON is parsed after the read has finished, so large results do not prolong it.
  return job_map(rows);
}

ActiveJobCounts SQLiteJobsArtifactsMixin::active_job_counts() {
  ActiveJobCounts counts;
  in_store_read([&](sqlite::Connection& connection) {
    // GROUP BY gives no row for a status without jobs, and its count stays at the default 0. Two
    // queued jobs and one paused job give 2, 0, 1.
    auto cursor = connection.execute(
        "SELECT status,COUNT(*) AS count FROM jobs WHERE status IN "
        "('queued','processing','paused') GROUP BY status");
    while (const auto row = cursor.fetchone()) {
      const auto status = row->text("status");
      const auto count = row->integer("count");
      if (status == "queued") counts.queued = count;
      if (status == "processing") counts.processing = count;
      if (status == "paused") counts.paused = count;
    }
  });
  return counts;
}

JobMap SQLiteJobsArtifactsMixin::load_filtered_jobs(
    const std::optional<std::set<std::string>>& tasks,
    const std::optional<std::set<std::string>>& statuses) {
  ensure_schema();
  // Built with few allocations: /health reads the in-flight jobs through this.
  std::string sql = kJobColumns;
  std::vector<sqlite::Value> params;
  params.reserve((tasks ? tasks->size() : 0) + (statuses ? statuses->size() : 0));
  // An empty params list marks the first clause, which works because each filter applied adds at
  // least one value. Tasks {a, b} with status {queued} give " WHERE task IN (?, ?) AND status IN
  // (?)".
  const auto add_filter = [&](const char* column, const std::optional<std::set<std::string>>& set) {
    if (!set || set->empty()) return;
    sql += params.empty() ? " WHERE " : " AND ";
    sql += column;
    sql += " IN (?";
    for (std::size_t i = 1; i < set->size(); ++i) sql += ", ?";
    sql += ")";
    params.insert(params.end(), set->begin(), set->end());
  };
  add_filter("task", tasks);
  add_filter("status", statuses);
  const auto rows = in_store_read([&](sqlite::Connection& connection) {
    return connection.execute(sql, std::move(params)).fetchall();
  });
  return job_map(rows);
}

PersistedJobRecord SQLiteJobsArtifactsMixin::_job_record_from_row(const sqlite::Row& row) {
  PersistedJobRecord record;
  record.id = row.text("id");
  record.task = row.text("task");
  record.status = row.text("status");
  record.progress = row.real("progress");
  const auto result_text = row.optional_text("result_json");
  record.result = load_logged(result_text, record.id, "result_json");
  // Separates a job without a result from one whose stored text could not be read; both leave
  // record.result empty.
  record.result_undecodable = result_text && !record.result;
  const auto error_text = row.optional_text("error_json");
  record.error = load_logged(error_text, record.id, "error_json");
  record.error_undecodable = error_text && !record.error;
  record.created_at = row.real("created_at");
  record.updated_at = row.real("updated_at");
  return record;
}

// Has no check of the stored status, so it can overwrite a finished job; update_active_job is the
// write that respects the end of a job.
void SQLiteJobsArtifactsMixin::upsert_job(const PersistedJobRecord& record) {
  in_store_frame([&](sqlite::Connection& connection) {
    connection.execute(kUpsertJob, {record.id, record.task, record.status, record.progress,
                                    json_dump(record.result), json_dump(record.error),
                                    record.created_at, record.updated_at});
  });
}

std::optional<PersistedJobRecord> SQLiteJobsArtifactsMixin::get_job(const std::string& job_id) {
  const auto row = in_store_read([&](sqlite::Connection& connection) {
    return connection.execute(std::string(kJobColumns) + "\nWHERE id = ?", {job_id}).fetchone();
  });
  if (!row) return std::nullopt;
  return _job_record_from_row(*row);
}

PersistedJobUpdate SQLiteJobsArtifactsMixin::update_active_job(const std::string& job_id,
                                                               const ActiveJobChange& change) {
  // The row is read and updated in one write transaction, so the returned previous state is the
  // one the change was applied to.
  return in_store_write([&](sqlite::Connection& connection) -> PersistedJobUpdate {
    const auto row = connection.execute("SELECT * FROM jobs WHERE id = ?", {job_id}).fetchone();
    std::optional<PersistedJobRecord> previous;
    if (row) previous = _job_record_from_row(*row);
    // An unknown id returns two empty records and a finished job returns its stored record twice,
    // both with false, so the caller can tell them apart.
    if (!previous || is_terminal(previous->status)) return {previous, previous, false};
    const auto result_text = json_dump(result_to_store(*previous, change));
    const auto error_text = json_dump(given(change.error));
    const bool applied =
        connection
            .execute(kUpdateActiveJob, {change.status, change.progress, result_text, error_text,
                                        change.updated_at, job_id})
            .changes() > 0;
    if (!applied) return {previous, previous, false};
    return {previous, applied_record(*previous, change, result_text, error_text), true};
  });
}

bool SQLiteJobsArtifactsMixin::delete_job(const std::string& job_id) {
  const auto deleted = in_store_frame([&](sqlite::Connection& connection) {
    return connection.execute("DELETE FROM jobs WHERE id = ?", {job_id}).changes();
  });
  return deleted > 0;
}

std::int64_t SQLiteJobsArtifactsMixin::delete_jobs(const std::vector<std::string>& job_ids) {
  // Returns before a write transaction is opened for nothing.
  if (job_ids.empty()) return 0;
  return in_store_write(
      [&](sqlite::Connection& connection) { return delete_by_ids(connection, "jobs", job_ids); });
}

void SQLiteJobsArtifactsMixin::record_artifact(const PersistedArtifactRecord& record) {
  in_store_frame([&](sqlite::Connection& connection) {
    connection.execute(kRecordArtifact,
                       {record.id, record.path, record.media_type, record.size_bytes,
                        record.duration_seconds, record.created_at, record.originating_job_id});
  });
}

std::optional<PersistedArtifactRecord> SQLiteJobsArtifactsMixin::get_artifact(
    const std::string& artifact_id) {
  auto row = in_store_read([&](sqlite::Connection& connection) {
    return connection.execute(std::string(kArtifactColumns) + "\nWHERE id = ?", {artifact_id})
        .fetchone();
  });
  if (!row) return std::nullopt;
  return artifact_record_from_row(*row);
}

std::vector<PersistedArtifactRecord> SQLiteJobsArtifactsMixin::load_artifacts() {
  return in_store_read([](sqlite::Connection& connection) {
    std::vector<PersistedArtifactRecord> records;
    // Sized up front: growing by doubling moves every record several times.
    const auto count = connection.first_integer("SELECT count(*) FROM artifacts");
    // Merely a size hint: if the count is missing or differs from the rows read next, the vector
    // still grows as needed.
    records.reserve(static_cast<std::size_t>(count.value_or(0)));
    auto cursor = connection.execute(kArtifactColumns);
    // One row object is refilled for each record; the texts moved out of it are replaced by the
    // next fetch.
    sqlite::Row row;
    while (cursor.fetch_into(row)) records.push_back(artifact_record_from_row(row));
    return records;
  });
}

// The records are partial. Passing one to record_artifact would overwrite the size, media type and
// times in its row with defaults.
std::vector<PersistedArtifactRecord> SQLiteJobsArtifactsMixin::load_artifact_paths() {
  return in_store_read([](sqlite::Connection& connection) {
    std::vector<PersistedArtifactRecord> records;
    const auto count = connection.first_integer("SELECT count(*) FROM artifacts");
    records.reserve(static_cast<std::size_t>(count.value_or(0)));
    auto cursor = connection.execute("SELECT id, path, originating_job_id FROM artifacts");
    sqlite::Row row;
    while (cursor.fetch_into(row)) {
      // Filled in place to avoid moving a record; the reference is used up before the next
      // emplace_back could invalidate it.
      PersistedArtifactRecord& record = records.emplace_back();
      record.id = row.take_text(0);
      record.path = row.take_text(1);
      record.originating_job_id = row.take_optional_text(2);
    }
    return records;
  });
}

std::int64_t SQLiteJobsArtifactsMixin::delete_artifacts(
    const std::vector<std::string>& artifact_ids) {
  if (artifact_ids.empty()) return 0;
  return in_store_write([&](sqlite::Connection& connection) {
    return delete_by_ids(connection, "artifacts", artifact_ids);
  });
}

std::vector<PersistedArtifactRecord> SQLiteJobsArtifactsMixin::load_job_artifacts(
    const std::string& job_id) {
  // Rows with a NULL originating_job_id never equal the parameter, so artifacts without a job are
  // not returned.
  auto rows = in_store_read([&](sqlite::Connection& connection) {
    return connection
        .execute(std::string(kArtifactColumns) + "\nWHERE originating_job_id = ?", {job_id})
        .fetchall();
  });
  std::vector<PersistedArtifactRecord> records;
  records.reserve(rows.size());
  for (auto& row : rows) records.push_back(artifact_record_from_row(row));
  return records;
}

}  // namespace ondara::sidecar::persistence
