// Takes: reuse of an earlier generation whose audio is unchanged, the takes of one run item, and
// the selection of one, checked again inside its write.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/audiobooks/runs_detail.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

using detail::text_or_empty;
using sqlite::Connection;

// Lists takes, finds reusable ones and changes the selected one. A run and ordinal are first
// resolved to the item's project, chapter, revision, segment and fingerprint, and that key drives
// the later queries. Audio counts as usable only while its file still matches the digest stored
// with the generation. reusable() answers a worker's claim through _valid_generation(), while
// select_take() validates first, checks again inside its write and returns the fresh list from
// takes().
Record item_key_row(Connection& c, const std::string& run_id, std::int64_t ordinal, bool& found) {
  auto row = c.execute(
                  "SELECT r.project_id,p.chapter_id,p.chapter_revision,p.segment_id,"
                  "p.fingerprint FROM audiobook_runs r JOIN audiobook_plan_items p ON "
                  "p.plan_id=r.plan_id WHERE r.id=? AND p.ordinal=?",
                  {run_id, ordinal})
                 .fetchone();
  found = row.has_value();
  return row ? AudiobookRepository::row_record(*row) : Record();
}

[[noreturn]] void run_item_not_found() {
  throw make_ondara_error("run_item_not_found", "Run item not found.", 404);
}

}  // namespace

// ---- takes ----

std::optional<Record> AudiobookRuns::reusable(const RunClaim& claim) {
  if (claim.force_regenerate != 0) return std::nullopt;
  store().ensure_schema();
  auto scope = store()._connect();
  auto found = _valid_generation(scope.connection(), claim.project_id, claim.item.segment_id,
                                 claim.item.fingerprint);
  scope.close();
  return found;
}

// Returns the first candidate whose file still has its recorded digest, or none. Chapter and run
// are not part of the match, so audio made by another run of the project can be reused when
// segment and fingerprint agree.
std::optional<Record> AudiobookRuns::_valid_generation(Connection& connection,
                                                       const std::string& project_id,
                                                       const std::string& segment_id,
                                                       const std::string& fingerprint) {
  // Generations that are selected somewhere come first, then the newest. With an unselected take
  // from today and a selected one from yesterday, yesterday's is tried first.
  const auto candidates = row_records(
      connection
          .execute("SELECT g.*, a.path,a.duration_seconds FROM audiobook_generations g JOIN "
                   "artifacts a ON a.id=g.artifact_id WHERE g.project_id=? AND g.segment_id=? "
                   "AND g.fingerprint=? ORDER BY CASE WHEN EXISTS(SELECT 1 FROM "
                   "audiobook_segment_selections s WHERE s.generation_id=g.id) THEN 0 ELSE 1 "
                   "END,g.created_at DESC",
                   {project_id, segment_id, fingerprint})
          .fetchall());
  for (const auto& candidate : candidates) {
    // A file that is gone or unreadable yields no digest and is passed over, so one lost file does
    // not hide an older intact take. Hashing stops at the first match.
    const auto actual = _cached_sha256(text_or_empty(candidate, "path"));
    if (actual && *actual == text_or_empty(candidate, "audio_sha256")) return candidate;
  }
  return std::nullopt;
}

// The selection is looked up by the full key with chapter and revision, but the takes by segment
// and fingerprint alone. The list can therefore hold takes from other runs, and a take chosen for
// one chapter revision is not marked as selected for another.
Record AudiobookRuns::takes(const std::string& project_id, const std::string& run_id,
                            std::int64_t ordinal) {
  auto scope = _connection();
  auto& c = scope.connection();
  bool found = false;
  const Record key = item_key_row(c, run_id, ordinal, found);
  // An item of another project gets the same 404 as one that does not exist.
  if (!found || text_or_empty(key, "project_id") != project_id) run_item_not_found();
  auto selection =
      c.execute(
           "SELECT generation_id FROM audiobook_segment_selections WHERE project_id=? AND "
           "chapter_id=? AND chapter_revision=? AND segment_id=? AND fingerprint=?",
           {project_id, text_or_empty(key, "chapter_id"),
            key["chapter_revision"].get<std::int64_t>(), text_or_empty(key, "segment_id"),
            text_or_empty(key, "fingerprint")})
          .fetchone();
  const auto rows = row_records(
      c.execute("SELECT g.id,g.run_id,g.artifact_id,g.created_at,a.path AS audio_path,"
                "a.duration_seconds FROM audiobook_generations g JOIN artifacts a ON "
                "a.id=g.artifact_id WHERE g.project_id=? AND g.segment_id=? AND g.fingerprint=? "
                "ORDER BY g.created_at DESC",
                {project_id, text_or_empty(key, "segment_id"), text_or_empty(key, "fingerprint")})
          .fetchall());
  scope.close();
  Record result;
  result["ordinal"] = ordinal;
  Record selected_id = selection ? Record(selection->optional_text(0).value_or("")) : Record();
  // A selection row without a generation is reported as null, the same as having no selection row.
  if (selection && selection->is_null(0)) selected_id = Record();
  result["selected_generation_id"] = selected_id;
  Record data = Record::array();
  for (auto entry : rows) {
    entry["selected"] = !selected_id.is_null() && entry["id"] == selected_id;
    data.push_back(std::move(entry));
  }
  result["data"] = data;
  return result;
}

// Works in two phases: the take is read and its file hashed before the write transaction opens, so
// a long read does not hold up other writers. Everything that could have changed meanwhile is then
// compared again inside the transaction, before the selection is stored.
Record AudiobookRuns::select_take(const std::string& project_id, const std::string& run_id,
                                  std::int64_t ordinal, const std::string& generation_id) {
  // Used in both phases. The generation id alone is not enough: project, segment and fingerprint
  // must match as well, so a take made for other text finds no row and ends in incompatible_take.
  static const char* kTake =
      "SELECT g.*,a.path FROM audiobook_generations g JOIN artifacts a ON a.id=g.artifact_id "
      "WHERE g.id=? AND g.project_id=? AND g.segment_id=? AND g.fingerprint=?";
  Record key;
  std::optional<Record> take;
  {
    store().ensure_schema();
    auto scope = store()._connect();
    auto& c = scope.connection();
    bool found = false;
    key = item_key_row(c, run_id, ordinal, found);
    if (!found || text_or_empty(key, "project_id") != project_id) run_item_not_found();
    if (auto row = c.execute(kTake, {generation_id, project_id, text_or_empty(key, "segment_id"),
                                     text_or_empty(key, "fingerprint")})
                       .fetchone()) {
      take = row_record(*row);
    }
    scope.close();
  }
  if (!take) throw make_ondara_error("incompatible_take", "Take does not match this segment.", 409);
  std::string actual;
  try {
    // Reads the whole file instead of asking the digest cache, which trusts an unchanged size and
    // modification time.
    actual = file_sha256(text_or_empty(*take, "path"));
  } catch (const std::system_error&) {
    // An unreadable file leaves the digest empty, so it ends in the same take_audio_missing error
    // as changed content.
    actual.clear();
  }
  if (actual.empty() || actual != text_or_empty(*take, "audio_sha256")) {
    throw make_ondara_error("take_audio_missing", "Take audio is missing or changed.", 409);
  }
  if (select_take_seam_) select_take_seam_();
  {
    persistence::WriteTransaction transaction(_connection());
    auto& c = transaction.connection();
    // Checked inside the write transaction, so the answer still holds when the selection is
    // stored. An export that is queued or processing blocks the change for the whole project,
    // whichever chapter it concerns.
    if (c.execute("SELECT 1 FROM audiobook_exports e JOIN jobs j ON j.id=e.job_id WHERE "
                  "e.project_id=? AND j.status IN ('queued','processing')",
                  {project_id})
            .fetchone()) {
      throw make_ondara_error("audiobook_export_active",
                              "Wait for the active export before changing a take.", 409);
    }
    bool found = false;
    const Record again = item_key_row(c, run_id, ordinal, found);
    std::optional<Record> take_again;
    if (found) {
      if (auto row =
              c.execute(kTake, {generation_id, project_id, text_or_empty(again, "segment_id"),
                                text_or_empty(again, "fingerprint")})
                  .fetchone()) {
        take_again = row_record(*row);
      }
    }
    // Compares the complete item key as well as the take's path and digest with the first phase.
    // The hash computed earlier vouches only for that path and digest; if either differs now, the
    // caller has to reload and choose again.
    if (!found || text_or_empty(again, "project_id") != project_id || again != key || !take_again ||
        text_or_empty(*take_again, "path") != text_or_empty(*take, "path") ||
        text_or_empty(*take_again, "audio_sha256") != text_or_empty(*take, "audio_sha256")) {
      throw OndaraError({.code = "take_selection_stale",
                         .message = "The take or run item changed while it was being validated.",
                         .status_code = 409,
                         .retryable = true,
                         .suggestion = "Reload the takes list and select again."});
    }
    // The key has one selection row: the first choice inserts it, a later one only swaps the
    // generation and the time.
    c.execute(
        "INSERT INTO audiobook_segment_selections VALUES (?,?,?,?,?,?,?) ON "
        "CONFLICT(project_id,chapter_id,chapter_revision,segment_id,fingerprint) DO UPDATE "
        "SET generation_id=excluded.generation_id,updated_at=excluded.updated_at",
        {project_id, text_or_empty(key, "chapter_id"), key["chapter_revision"].get<std::int64_t>(),
         text_or_empty(key, "segment_id"), text_or_empty(key, "fingerprint"), generation_id,
         now()});
    transaction.commit();
  }
  // Runs after the commit, so the returned list already marks the new choice.
  return takes(project_id, run_id, ordinal);
}

}  // namespace ondara::sidecar::audiobooks
