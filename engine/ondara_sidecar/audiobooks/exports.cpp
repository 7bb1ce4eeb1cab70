/*
 * Keeps each audiobook export as a pair of rows, one in audiobook_exports and one in jobs, and
 * moves the pair from queued through processing to completed or failed. create verifies that a run
 * can be delivered and inserts the pair, claim leases the oldest queued export to a worker,
 * heartbeat extends the lease, and complete or fail ends it. The lease_owner column guards those
 * last three: a caller that no longer holds the lease changes nothing, so a late worker cannot
 * overwrite a newer outcome. Delivery checks read their rows inside a database scope and hash the
 * files after it has ended.
 */
#include "ondara_sidecar/audiobooks/exports.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

using sqlite::Connection;

constexpr std::size_t kErrorMessageLimit = 500;

OndaraError not_ready(std::string message, std::string suggestion) {
  return OndaraError({.code = "audiobook_not_ready",
                      .message = std::move(message),
                      .status_code = 409,
                      .suggestion = std::move(suggestion)});
}

[[noreturn]] void idempotency_conflict() {
  throw make_ondara_error("idempotency_conflict", "Key was used for another export.", 409);
}

// A missing member, a null and a value of another type all come out as an empty string, so callers
// test for emptiness alone.
std::string text_of(const Record& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Missing, null and non-numeric members count as 0, and a fractional number is cut toward zero, so
// 3.9 gives 3.
std::int64_t integer_of(const Record& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number()) return static_cast<std::int64_t>(it->get<double>());
  return 0;
}

// These are SQLite's extended result codes, so other constraint failures, such as a NOT NULL one,
// do not match and are raised to the caller.
bool is_unique_violation(const sqlite::Error& failure) {
  return failure.code() == SQLITE_CONSTRAINT_UNIQUE ||
         failure.code() == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// Moves a JSON text column into its parsed member: `result_json` holding text becomes `result`
// and leaves the record; an empty or null one stays beside a null `result`.
void parse_json_column(Record& record, const char* column, const char* member) {
  const std::string text = text_of(record, column);
  if (text.empty()) {
    record[member] = nullptr;
    return;
  }
  // Parsing comes before the erase, so text that is not valid JSON throws and leaves the record as
  // it was.
  Record parsed = Record::parse(text);
  record.erase(column);
  record[member] = std::move(parsed);
}

}  // namespace

bool is_export_format(std::string_view format) {
  return std::find(EXPORT_FORMATS.begin(), EXPORT_FORMATS.end(), format) != EXPORT_FORMATS.end();
}

// ---- records ----

Record AudiobookExports::create(const std::string& project_id, const std::string& run_id,
                                const std::string& format, const std::string& key) {
  // Checked before the database is touched. The renderer later uses the stored format as a file
  // extension and to choose the codec, so other values must not get into the table.
  if (!is_export_format(format)) {
    throw make_ondara_error("invalid_export_format", "Expected m4b, m4a, mp3 or wav.");
  }
  // The key's export, when it names this book, run and format; a conflict otherwise.
  const auto replayable = [&](Connection& c) -> std::optional<std::string> {
    auto row =
        c.execute("SELECT * FROM audiobook_exports WHERE idempotency_key=?", {key}).fetchone();
    if (!row) return std::nullopt;
    // The same key with a different book, run or format is a conflict rather than a replay,
    // because answering with the stored export would hand back something the caller did not ask
    // for.
    if (row->optional_text("project_id").value_or("") != project_id ||
        row->optional_text("run_id").value_or("") != run_id ||
        row->optional_text("format").value_or("") != format) {
      idempotency_conflict();
    }
    return row->text("id");
  };
  std::optional<std::string> replay;
  DeliverySnapshot snapshot;
  {
    // The key lookup and the delivery rows are read in one transaction so that they describe the
    // same state. It ends before delivery_preflight_ready, which hashes every playable file and
    // would otherwise keep the transaction open.
    persistence::WriteTransaction transaction(_connection());
    auto& c = transaction.connection();
    replay = replayable(c);
    if (!replay) snapshot = _delivery_preflight_rows(c, _project(c, project_id), run_id);
    transaction.commit();
  }
  // A replay is answered before the delivery check, so repeating a request still returns its
  // export after the book has changed.
  if (replay) return get(*replay);
  if (!delivery_preflight_ready(snapshot)) {
    throw not_ready("The audiobook failed delivery checks.",
                    "Resolve incomplete or outdated chapters and check delivery again.");
  }
  // When set, this runs in the gap between the check and the insert, which is where the book can
  // change or another create can take the key.
  if (create_seam_) create_seam_();
  const Record& book = snapshot.project;
  const std::string export_id = "aexp_" + ids::uuid4_hex();
  const std::string job_id = "job_" + ids::uuid4_hex();
  try {
    persistence::WriteTransaction transaction(_connection());
    auto& c = transaction.connection();
    const Record current = _project(c, project_id);
    // The files were checked outside a transaction, so the revision is compared again. If the
    // check saw revision 7 and an edit made it 8, nothing is inserted.
    if (integer_of(current, "revision") != integer_of(book, "revision")) {
      throw not_ready("The book changed while the export was being prepared.",
                      "Check delivery again and retry the export.");
    }
    const double now = wall_clock_seconds();
    // Both rows go in with one commit, because get and claim join them and would not find an
    // export without its job. The values are positional, so they must follow the column order of
    // the jobs table.
    c.execute("INSERT INTO jobs VALUES (?, ?, 'queued', 0, NULL, NULL, ?, ?)",
              {job_id, std::string(EXPORT_TASK), now, now});
    c.execute(
        "INSERT INTO audiobook_exports (id,project_id,run_id,job_id,idempotency_key,format,"
        "project_revision,created_at) VALUES (?,?,?,?,?,?,?,?)",
        {export_id, project_id, run_id, job_id, key, format, integer_of(current, "revision"), now});
    transaction.commit();
  } catch (const sqlite::Error& failure) {
    // Another create stored this key meanwhile: its export is the answer.
    if (!is_unique_violation(failure)) throw;
    std::optional<std::string> stored;
    {
      // Leaving the try block has already ended the failed transaction, so the lookup opens a
      // connection scope of its own. It can still raise the conflict if the winning row names
      // another book, run or format.
      auto scope = _connection();
      stored = replayable(scope.connection());
      scope.close();
    }
    // No row under this key means that the violation concerned another unique column, so the
    // original error goes on.
    if (!stored) throw;
    return get(*stored);
  }
  return get(export_id);
}

Record AudiobookExports::get(const std::string& export_id) {
  std::optional<sqlite::Row> row;
  {
    auto scope = _connection();
    // Status, progress, result and error live in the job row, so the export is read together with
    // it.
    row = scope.connection()
              .execute(
                  "SELECT e.*,j.status,j.progress,j.result_json,j.error_json FROM "
                  "audiobook_exports e JOIN jobs j ON j.id=e.job_id WHERE e.id=?",
                  {export_id})
              .fetchone();
    scope.close();
  }
  if (!row) throw make_ondara_error("export_not_found", "Audiobook export not found.", 404);
  Record record = row_record(*row);
  parse_json_column(record, "result_json", "result");
  parse_json_column(record, "error_json", "error");
  return record;
}

std::optional<Record> AudiobookExports::latest(const std::string& project_id) {
  std::optional<sqlite::Row> row;
  {
    auto scope = _connection();
    auto& c = scope.connection();
    _project(c, project_id);
    row = c.execute(
               "SELECT id FROM audiobook_exports WHERE project_id=? ORDER BY created_at DESC "
               "LIMIT 1",
               {project_id})
              .fetchone();
    scope.close();
  }
  // A book without exports is a normal answer, not an error. The id is read first and get then
  // loads the full record in a scope of its own.
  if (!row) return std::nullopt;
  return get(row->text(0));
}

// ---- delivery check ----

DeliverySnapshot AudiobookExports::_delivery_preflight_rows(Connection& c, const Record& project,
                                                            const std::string& run_id) {
  const std::string project_id = text_of(project, "id");
  // The run is looked up together with the book's id, so a run of another book is reported as not
  // found.
  auto run = c.execute(
                  "SELECT r.*,j.status,p.project_revision FROM audiobook_runs r JOIN jobs j "
                  "ON j.id=r.job_id JOIN audiobook_plans p ON p.id=r.plan_id WHERE r.id=? "
                  "AND r.project_id=?",
                  {run_id, project_id})
                 .fetchone();
  if (!run) throw make_ondara_error("run_not_found", "Run not found in this book.", 404);
  DeliverySnapshot snapshot;
  snapshot.project = project;
  snapshot.run = row_record(*run);
  const std::string plan_id = run->text("plan_id");
  // `expected` is what the book includes now and `planned` is what the run's plan covered.
  // Comparing the two sets later reveals chapters added to the book as well as chapters taken out
  // of it.
  for (const auto& row : c.execute("SELECT id FROM audiobook_nodes WHERE project_id=? AND "
                                   "status='active' AND included=1",
                                   {project_id})
                             .fetchall()) {
    snapshot.expected.insert(row.text(0));
  }
  for (const auto& row :
       c.execute("SELECT DISTINCT chapter_id FROM audiobook_plan_items WHERE plan_id=?", {plan_id})
           .fetchall()) {
    snapshot.planned.insert(row.text(0));
  }
  // A generation selected for the segment wins over the one the run produced. The LEFT JOINs keep
  // items that have no generation or artifact: they arrive with a null path and make the book not
  // ready, where an inner join would hide them. The middle parameter, the book's id, belongs to
  // the placeholder inside SEGMENT_SELECTION_JOIN.
  snapshot.rows = row_records(
      c.execute("SELECT i.state,g.audio_sha256,a.path FROM audiobook_run_items i JOIN "
                "audiobook_plan_items p ON p.plan_id=? AND p.ordinal=i.ordinal " +
                    std::string(SEGMENT_SELECTION_JOIN) +
                    "LEFT JOIN audiobook_generations g ON "
                    "g.id=COALESCE(s.generation_id,i.generation_id) LEFT JOIN artifacts a ON "
                    "a.id=g.artifact_id WHERE i.run_id=?",
                {plan_id, project_id, run_id})
          .fetchall());
  return snapshot;
}

// The plan must match the book's current revision and chapter set, the run must be completed, and
// every item that is not skipped must have an unchanged file on disk.
bool delivery_preflight_ready(const DeliverySnapshot& snapshot) {
  bool ready =
      integer_of(snapshot.run, "project_revision") == integer_of(snapshot.project, "revision") &&
      snapshot.expected == snapshot.planned && text_of(snapshot.run, "status") == "completed";
  std::int64_t playable = 0;
  for (const auto& row : snapshot.rows) {
    const std::string state = text_of(row, "state");
    // Skipped items neither block delivery nor count as playable.
    if (state == "skipped") continue;
    const std::string path = text_of(row, "path");
    const std::string recorded = text_of(row, "audio_sha256");
    std::error_code ec;
    if ((state != "completed" && state != "reused") || path.empty() ||
        !std::filesystem::is_regular_file(path, ec) || recorded.empty()) {
      ready = false;
      continue;
    }
    bool matches = false;
    try {
      matches = file_sha256(path) == recorded;
    } catch (const std::system_error&) {
      // A file that cannot be read is treated as changed, so the answer is "not ready" instead of
      // an exception.
      matches = false;
    }
    ready = ready && matches;
    if (matches) ++playable;
  }
  // At least one playable item is required: a run whose items were all skipped passes the loop
  // with `ready` still true but `playable` at 0, and is refused.
  return ready && playable > 0;
}

// ---- claims, leases and outcomes ----

std::optional<ExportClaim> AudiobookExports::claim(const std::string& owner) {
  const double now = wall_clock_seconds();
  persistence::WriteTransaction transaction(_connection());
  auto& c = transaction.connection();
  // Lapsed leases are cleared first because the next statement looks for exports without an owner.
  // Together they put work abandoned by a stopped worker back in the queue, including jobs the
  // dispatcher leaves at 'processing' on shut-down.
  c.execute(
      "UPDATE audiobook_exports SET lease_owner=NULL,lease_expires_at=NULL WHERE "
      "lease_expires_at IS NOT NULL AND lease_expires_at<?",
      {now});
  c.execute(
      "UPDATE jobs SET status='queued',updated_at=? WHERE id IN (SELECT job_id FROM "
      "audiobook_exports WHERE lease_owner IS NULL) AND status='processing'",
      {now});
  // Oldest first. Choosing the row and leasing it happen in the same write transaction, so two
  // workers do not get the same export.
  auto row = c.execute(
                  "SELECT e.*,p.title,j.status,plan.settings_json FROM audiobook_exports e "
                  "JOIN audiobook_projects p ON p.id=e.project_id JOIN jobs j ON "
                  "j.id=e.job_id JOIN audiobook_runs r ON r.id=e.run_id JOIN "
                  "audiobook_plans plan ON plan.id=r.plan_id WHERE e.lease_owner IS NULL "
                  "AND j.status='queued' ORDER BY e.created_at LIMIT 1")
                 .fetchone();
  if (!row) {
    // The commit is needed even when nothing is claimed, or the cleared leases and requeued jobs
    // above would be rolled back.
    transaction.commit();
    return std::nullopt;
  }
  ExportClaim claim;
  claim.row = row_record(*row);
  claim.id = text_of(claim.row, "id");
  claim.job_id = text_of(claim.row, "job_id");
  claim.project_id = text_of(claim.row, "project_id");
  claim.project_revision = integer_of(claim.row, "project_revision");
  claim.run_id = text_of(claim.row, "run_id");
  claim.format = text_of(claim.row, "format");
  claim.title = text_of(claim.row, "title");
  claim.settings_json = text_of(claim.row, "settings_json");
  claim.owner = owner;
  c.execute("UPDATE audiobook_exports SET lease_owner=?,lease_expires_at=? WHERE id=?",
            {owner, now + EXPORT_LEASE_SECONDS, claim.id});
  c.execute("UPDATE jobs SET status='processing',progress=2,updated_at=? WHERE id=?",
            {now, claim.job_id});
  transaction.commit();
  // The row was read before the UPDATE, so its lease fields are brought up to date by hand.
  claim.row["lease_owner"] = owner;
  claim.row["lease_expires_at"] = now + EXPORT_LEASE_SECONDS;
  return claim;
}

// A false answer tells the worker to give up: the dispatcher then makes should_continue false and
// the render stops. Ownership is matched by name and not by expiry, so a lapsed lease that no
// claim has cleared yet can still be renewed.
bool AudiobookExports::heartbeat(const std::string& export_id, const std::string& owner,
                                 double progress) {
  persistence::WriteTransaction transaction(_connection());
  auto& c = transaction.connection();
  auto held = c.execute("SELECT job_id FROM audiobook_exports WHERE id=? AND lease_owner=?",
                        {export_id, owner})
                  .fetchone();
  if (!held) return false;
  const std::string job_id = held->text(0);
  auto job = c.execute("SELECT status FROM jobs WHERE id=?", {job_id}).fetchone();
  if (!job) return false;
  const std::string status = job->optional_text(0).value_or("");
  // A job that was ended elsewhere, for example canceled, is not renewed, which is how a
  // cancellation reaches a running render.
  if (status != "queued" && status != "processing") return false;
  c.execute("UPDATE audiobook_exports SET lease_expires_at=? WHERE id=?",
            {wall_clock_seconds() + EXPORT_LEASE_SECONDS, export_id});
  c.execute("UPDATE jobs SET progress=?,updated_at=? WHERE id=?",
            {progress, wall_clock_seconds(), job_id});
  transaction.commit();
  return true;
}

std::vector<ExportItem> AudiobookExports::source_items(ExportClaim& claim) {
  std::vector<ExportItem> items;
  DeliverySnapshot snapshot;
  {
    auto scope = _connection();
    auto& c = scope.connection();
    const Record book = _project(c, claim.project_id);
    // The claim holds the revision stored by create. An edit made while the export waited in the
    // queue stops it here, before any audio is read.
    if (integer_of(book, "revision") != claim.project_revision) {
      throw make_ondara_error("outdated_run", "The book changed after export was queued.");
    }
    snapshot = _delivery_preflight_rows(c, book, claim.run_id);
    const std::string plan_id = text_of(snapshot.run, "plan_id");
    // Filled in on the caller's claim because the renderer writes the list into the manifest.
    // Clearing it first keeps a repeated call from doubling the entries.
    claim.excluded_chapters.clear();
    for (const auto& row : c.execute("SELECT id FROM audiobook_nodes WHERE project_id=? AND "
                                     "status='active' AND included=0 ORDER BY position",
                                     {claim.project_id})
                               .fetchall()) {
      claim.excluded_chapters.push_back(row.text(0));
    }
    // The inner joins drop items without a generation or artifact, so this list alone does not
    // show that something is missing; the snapshot check below does. Ordinal order matters because
    // the renderer joins the audio in this order and merges neighbouring items into chapters.
    const std::string query =
        "SELECT i.ordinal,p.chapter_id,p.chapter_revision,n.title AS "
        "chapter_title,COALESCE(s.generation_id,i.generation_id) AS generation_id,a.path,"
        "g.audio_sha256 FROM audiobook_run_items i JOIN audiobook_plan_items p ON p.plan_id=? AND "
        "p.ordinal=i.ordinal JOIN audiobook_nodes n ON n.id=p.chapter_id " +
        std::string(SEGMENT_SELECTION_JOIN) +
        "JOIN audiobook_generations g ON g.id=COALESCE(s.generation_id,i.generation_id) JOIN "
        "artifacts a ON a.id=g.artifact_id WHERE i.run_id=? AND i.state IN "
        "('completed','reused') ORDER BY i.ordinal";
    for (const auto& row : c.execute(query, {plan_id, claim.project_id, claim.run_id}).fetchall()) {
      items.push_back({.ordinal = row.integer(0),
                       .chapter_id = row.optional_text(1).value_or(""),
                       .chapter_revision = row.optional_integer(2).value_or(0),
                       .chapter_title = row.optional_text(3).value_or(""),
                       .generation_id = row.optional_text(4).value_or(""),
                       .path = row.optional_text(5).value_or(""),
                       .audio_sha256 = row.optional_text(6).value_or("")});
    }
    scope.close();
  }
  // Hashing starts after the connection scope has closed. The check made by create is repeated
  // because files can change while the export is queued.
  if (!delivery_preflight_ready(snapshot)) {
    throw make_ondara_error("audiobook_not_ready", "The audiobook is no longer ready.");
  }
  return items;
}

bool AudiobookExports::complete(const ExportClaim& claim, const ExportArtifact& audio,
                                const ExportArtifact& manifest, const Record& details) {
  if (!details.is_object()) throw std::invalid_argument("export details must be an object");
  persistence::WriteTransaction transaction(_connection());
  auto& c = transaction.connection();
  auto held = c.execute(
                   "SELECT e.job_id,j.status FROM audiobook_exports e JOIN jobs j ON "
                   "j.id=e.job_id WHERE e.id=? AND e.lease_owner=?",
                   {claim.id, claim.owner})
                  .fetchone();
  // On false the dispatcher deletes the rendered files, so this must be returned before any
  // artifact row names them.
  if (!held) return false;
  const std::string status = held->optional_text(1).value_or("");
  if (status != "queued" && status != "processing") return false;
  const std::string job_id = held->text(0);
  // The artifact rows are committed together with the job's completion. The start-up sweep keeps a
  // delivered file only when a row names it, so a crash before this commit leaves files that the
  // next start removes.
  for (const ExportArtifact* artifact : {&audio, &manifest}) {
    c.execute("INSERT INTO artifacts VALUES (?,?,?,?,?,?,?)",
              {artifact->id, artifact->path, artifact->media_type, artifact->size,
               artifact->duration, artifact->created_at, job_id});
  }
  // The ids and paths are set after the copy, so they replace members of the same name in
  // `details`.
  Record result = details;
  result["audio_artifact_id"] = audio.id;
  result["audio_path"] = audio.path;
  result["manifest_artifact_id"] = manifest.id;
  result["manifest_path"] = manifest.path;
  // The lease is released in the same commit that completes the job, so no later claim finds a
  // finished export that is still leased.
  c.execute(
      "UPDATE audiobook_exports SET audio_artifact_id=?,manifest_artifact_id=?,"
      "lease_owner=NULL,lease_expires_at=NULL,completed_at=? WHERE id=?",
      {audio.id, manifest.id, wall_clock_seconds(), claim.id});
  c.execute(
      "UPDATE jobs SET status='completed',progress=100,result_json=?,updated_at=? WHERE "
      "id=?",
      {canonical_json(result), wall_clock_seconds(), job_id});
  transaction.commit();
  return true;
}

void AudiobookExports::fail(const ExportClaim& claim, const std::exception_ptr& failure) {
  std::string code = "audiobook_export_failed";
  std::string message;
  try {
    // A null failure throws nothing and is recorded with the default code and an empty message.
    if (failure) std::rethrow_exception(failure);
  } catch (const OndaraError& raised) {
    // Errors raised through OndaraError keep their own code and text, which is how FFmpeg's
    // diagnostics reach the job record.
    code = raised.code();
    message = raised.message();
  } catch (const std::exception& raised) {
    // The failure's own text may hold paths or library messages: it stays in the log.
    log::get()->error("audiobook.export_failed export_id={} error={}", claim.id, raised.what());
    message = "Unexpected Ondara service error.";
  } catch (...) {
    message = "Unknown failure.";
  }
  Record record;
  record["code"] = code;
  record["message"] = unicode_text::truncate_code_points(message, kErrorMessageLimit);
  record["retryable"] = true;
  persistence::WriteTransaction transaction(_connection());
  auto& c = transaction.connection();
  auto held = c.execute("SELECT job_id FROM audiobook_exports WHERE id=? AND lease_owner=?",
                        {claim.id, claim.owner})
                  .fetchone();
  // A worker whose lease was taken over records nothing, because the export now belongs to another
  // worker's attempt.
  if (!held) return;
  // A job that already has a final status keeps it, so a cancellation is not turned into a
  // failure. The lease is released below in either case.
  c.execute(
      "UPDATE jobs SET status='failed',error_json=?,updated_at=? WHERE id=? AND status NOT "
      "IN ('completed','failed','canceled')",
      {canonical_json(record), wall_clock_seconds(), held->text(0)});
  c.execute("UPDATE audiobook_exports SET lease_owner=NULL,lease_expires_at=NULL WHERE id=?",
            {claim.id});
  transaction.commit();
}

}  // namespace ondara::sidecar::audiobooks
