/*
 * Keeps one draft row per transcription job and guards it with a revision number that the saver
 * must know. A save reads the stored revision and writes the next one in a single write
 * transaction, so a caller holding an old revision gets a conflict instead of overwriting newer
 * text. Load and lookup run under the store lock without an explicit transaction. Deletion and
 * lookup by id list go through for_id_batches, because one statement binds a limited number of
 * values.
 */
#include "ondara_sidecar/store/store_drafts.hpp"

#include <chrono>

#include "ondara_sidecar/store/store_records.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::persistence {

std::string draft_timestamp_iso() {
  return timefmt::isoformat_utc(std::chrono::system_clock::now());
}

namespace {

// 409 "revision_conflict"; `current_revision` is the stored revision or "missing".
OndaraError _revision_conflict_error(const std::string& transcription_job_id,
                                     std::int64_t expected_revision,
                                     const std::string& current_revision) {
  return OndaraError(
      {.code = "revision_conflict",
       .message = "Draft for transcription job '" + transcription_job_id +
                  "' changed on disk (expected revision " + std::to_string(expected_revision) +
                  ", found " + current_revision + ").",
       .type = "invalid_request_error",
       .status_code = 409,
       .retryable = true,
       .suggestion = "Reload the draft, then save again with the current revision."});
}

}  // namespace

std::optional<TranscriptEditDraftRecord> SQLiteSketchRoutesMixin::load_transcript_edit_draft(
    const std::string& transcription_job_id) {
  // fetchone() gives an optional row that is used after the frame has closed its connection and
  // released the lock, so JSON parsing does not hold up other store operations.
  const auto row = in_store_frame([&](sqlite::Connection& connection) {
    return connection
        .execute(
            "SELECT revision, schema_version, payload_json, created_at, updated_at FROM "
            "transcript_edit_drafts WHERE transcription_job_id = ?",
            {transcription_job_id})
        .fetchone();
  });
  if (!row) return std::nullopt;
  auto payload = json_load(row->optional_text("payload_json"));
  // A row whose text is not a JSON object reads as no draft, but it still counts as a row when
  // saving. With such a row at revision 4, load returns absent and a save expecting 0 conflicts
  // with "found 4".
  if (!payload) return std::nullopt;
  return TranscriptEditDraftRecord{.transcription_job_id = transcription_job_id,
                                   .revision = row->integer("revision"),
                                   .schema_version = row->integer("schema_version"),
                                   .payload = std::move(*payload),
                                   .created_at = row->text("created_at"),
                                   .updated_at = row->text("updated_at")};
}

TranscriptEditDraftRecord SQLiteSketchRoutesMixin::save_transcript_edit_draft(
    const DraftSave& save) {
  const std::string& job_id = *save.transcription_job_id;
  const std::int64_t expected_revision = *save.expected_revision;
  const std::int64_t schema_version = *save.schema_version;
  // Stamped after the schema check, so a migration's time is not counted before the save.
  ensure_schema();
  // The clock is read before the wait for the store lock, so two competing saves may commit in the
  // other order than their stamps. The revision, not updated_at, tells which save came last.
  const std::string now = draft_timestamp_iso();
  // The read of the revision and the write share one BEGIN IMMEDIATE transaction. If two saves
  // both expect revision 3, the first stores 4; the second gets its turn afterwards, reads 4 and
  // conflicts.
  return in_store_write([&](sqlite::Connection& connection) {
    const auto row = connection
                         .execute(
                             "SELECT revision, created_at FROM transcript_edit_drafts WHERE "
                             "transcription_job_id = ?",
                             {job_id})
                         .fetchone();
    // revision and created_at are left at their defaults here, since their values depend on
    // whether a row exists; each branch below sets both.
    TranscriptEditDraftRecord record{.transcription_job_id = job_id,
                                     .schema_version = schema_version,
                                     .payload = *save.payload,
                                     .updated_at = now};
    if (!row) {
      // Zero is the caller's way of saying "no draft yet". Any other number means the draft it
      // loaded has since been deleted, and the save must not bring it back unnoticed.
      if (expected_revision != 0) {
        throw _revision_conflict_error(job_id, expected_revision, "missing");
      }
      const std::string payload_text = json_dump(*save.payload).value_or("null");
      connection.execute(
          "INSERT INTO transcript_edit_drafts (transcription_job_id, revision, schema_version, "
          "payload_json, created_at, updated_at) VALUES (?, 1, ?, ?, ?, ?)",
          {job_id, schema_version, payload_text, now, now});
      record.revision = 1;
      record.created_at = now;
    } else {
      const std::int64_t current = row->integer("revision");
      if (expected_revision != current) {
        throw _revision_conflict_error(job_id, expected_revision, std::to_string(current));
      }
      // json_dump gives no text for a null payload, and the column then gets the JSON text "null".
      // A payload with NaN or an infinity throws here, which rolls the transaction back and leaves
      // the old draft in place.
      const std::string payload_text = json_dump(*save.payload).value_or("null");
      connection.execute(
          "UPDATE transcript_edit_drafts SET revision = ?, schema_version = ?, payload_json = ?, "
          "updated_at = ? WHERE transcription_job_id = ? AND revision = ?",
          {current + 1, schema_version, payload_text, now, job_id, current});
      record.revision = current + 1;
      // An update keeps the first save's created_at; the UPDATE above leaves that column alone as
      // well.
      record.created_at = row->text("created_at");
    }
    connection.commit();
    return record;
  });
}

std::int64_t SQLiteSketchRoutesMixin::delete_transcript_edit_drafts(
    const std::vector<std::string>& transcription_job_ids) {
  // Returning here spares an empty list the schema check, the store lock and a write transaction.
  if (transcription_job_ids.empty()) return 0;
  // Every batch in one write transaction: a failing batch deletes nothing.
  return in_store_write([&](sqlite::Connection& connection) {
    std::int64_t deleted = 0;
    for_id_batches(connection, transcription_job_ids,
                   [&](const std::string& marks, const std::vector<sqlite::Value>& values) {
                     // Adds up the rows removed by each statement, so ids without a draft and
                     // repeated ids do not inflate the total. With three values per batch and ids
                     // a, b, c, a, all having drafts, the batches remove 3 and 0 rows.
                     deleted += connection
                                    .execute(
                                        "DELETE FROM transcript_edit_drafts WHERE "
                                        "transcription_job_id IN (" +
                                            marks + ")",
                                        values)
                                    .changes();
                   });
    return deleted;
  });
}

std::set<std::string> SQLiteSketchRoutesMixin::transcript_edit_draft_job_ids(
    const std::vector<std::string>& transcription_job_ids) {
  if (transcription_job_ids.empty()) return {};
  // The store lock spans all batches, so an in_store_write on the same store cannot land between
  // two of them. The set folds repeated ids into one.
  return in_store_frame([&](sqlite::Connection& connection) {
    std::set<std::string> found;
    for_id_batches(connection, transcription_job_ids,
                   [&](const std::string& marks, const std::vector<sqlite::Value>& values) {
                     for (const auto& row :
                          connection
                              .execute("SELECT transcription_job_id FROM transcript_edit_drafts "
                                       "WHERE transcription_job_id IN (" +
                                           marks + ")",
                                       values)
                              .fetchall()) {
                       found.insert(row.text("transcription_job_id"));
                     }
                   });
    return found;
  });
}

}  // namespace ondara::sidecar::persistence
