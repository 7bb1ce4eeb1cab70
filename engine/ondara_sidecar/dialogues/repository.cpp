/*
 * Keeps dialogue projects, their revisions, takes, selections, runs and exports in SQLite.
 * Requests that change something run in one write transaction: look for a receipt of the same key,
 * compare the caller's revisions, change the rows, then store the answer as the new receipt, so
 * that a repeated request gets the first answer without a second change. Content edits raise the
 * project's revision and keep a full copy of it; a change of chosen takes raises only the
 * selection revision. Reads run inside a transaction of their own. Methods that take a Connection
 * join the caller's transaction, so several of them can succeed or fail together.
 */
#include "ondara_sidecar/dialogues/repository.hpp"

#include <algorithm>
#include <set>

#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/store/dialogue_schema.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::dialogues {
namespace {

using sqlite::Connection;

OndaraError store_error(std::string code, std::string message, int status,
                        std::string suggestion = "") {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .status_code = status,
                      .suggestion = std::move(suggestion)});
}

// Declared noreturn and throwing, so callers may use a row right after the test that found it
// present.
[[noreturn]] void not_found(const char* code, const char* message) {
  throw store_error(code, message, 404);
}

// Parses without exceptions: a NULL column and text that is not JSON both give the fallback, for
// example [] for roles and {} for settings.
Json parsed(const std::optional<std::string>& text, Json fallback) {
  if (!text) return fallback;
  Json value = Json::parse(*text, nullptr, false);
  return value.is_discarded() ? fallback : value;
}

std::string dumped(const Json& value) { return value.dump(); }

// The explicit BEGIN makes all queries of `fn` see one state of the database; without it a write
// could land between reading a project and reading its selections. `fn` has to return a finished
// value, since the connection is closed before the caller gets it.
template <class Fn>
auto read(persistence::StateStore& store, Fn&& fn) {
  store.ensure_schema();
  auto scope = store._connect();
  scope.connection().execute("BEGIN");
  auto result = fn(scope.connection());
  scope.close();
  return result;
}

// Leaves the cues out, because callers want a page, a count or the full list of them. Missing
// times read as 0.0.
Json project_record(const sqlite::Row& row) {
  return {{"object", "dialogue.project"},
          {"id", row.text("id")},
          {"status", row.text("status")},
          {"title", row.text("title")},
          {"roles", parsed(row.optional_text("roles_json"), Json::array())},
          {"settings", parsed(row.optional_text("settings_json"), Json::object())},
          {"revision", row.integer("revision")},
          {"selection_revision", row.integer("selection_revision")},
          {"created_at", row.optional_real("created_at").value_or(0.0)},
          {"updated_at", row.optional_real("updated_at").value_or(0.0)}};
}

std::optional<sqlite::Row> project_row(Connection& connection, const std::string& project_id) {
  return connection.execute("SELECT * FROM dialogue_projects WHERE id=?", {project_id}).fetchone();
}

// The full, unpaged list that edits work on. A missing project gives an empty list as well, so
// callers check for the project first.
Json stored_cues(Connection& connection, const std::string& project_id) {
  const auto row =
      connection.execute("SELECT cues_json FROM dialogue_projects WHERE id=?", {project_id})
          .fetchone();
  return row ? parsed(row->optional_text("cues_json"), Json::array()) : Json::array();
}

std::map<std::string, std::string> selection_ids(Connection& connection,
                                                 const std::string& project_id) {
  std::map<std::string, std::string> ids;
  for (const auto& row :
       connection
           .execute("SELECT cue_id, take_id FROM dialogue_selections WHERE project_id=?",
                    {project_id})
           .fetchall()) {
    ids[row.text("cue_id")] = row.text("take_id");
  }
  return ids;
}

// Adds the take id to a copy for the answer; a cue without a selection gets no key rather than a
// null. The key must stay out of the stored cues, as the cue model refuses unknown members and the
// next save would fail.
Json with_selection(Json cue, const std::map<std::string, std::string>& selections) {
  const auto found = selections.find(cue.value("id", std::string()));
  if (found != selections.end()) cue["selected_take_id"] = found->second;
  return cue;
}

// The record with a page of its current cues.
Json paged_record(Connection& connection, const std::string& project_id, std::int64_t offset,
                  std::int64_t limit, const std::optional<std::string>& cue_id) {
  const auto row = project_row(connection, project_id);
  if (!row) not_found("project_not_found", "Dialogue project not found.");
  Json record = project_record(*row);
  const Json cues = parsed(row->optional_text("cues_json"), Json::array());
  const auto selections = selection_ids(connection, project_id);
  Json page = Json::array();
  // A single cue is looked up across the whole list, so offset and limit play no part and no
  // paging fields are added; cues_total still counts the whole script.
  if (cue_id) {
    for (const auto& cue : cues) {
      if (cue.value("id", std::string()) == *cue_id)
        page.push_back(with_selection(cue, selections));
    }
    if (page.empty()) not_found("cue_not_found", "Cue not found.");
    record["cues"] = std::move(page);
    record["cues_total"] = cues.size();
    return record;
  }
  const auto total = static_cast<std::int64_t>(cues.size());
  // Compared without sums: an offset near 2^63 would overflow one.
  for (std::int64_t i = offset; i < total && i - offset < limit; ++i) {
    page.push_back(with_selection(cues[static_cast<std::size_t>(i)], selections));
  }
  record["cues"] = std::move(page);
  record["cues_total"] = total;
  record["offset"] = offset;
  record["limit"] = limit;
  // With 120 cues and a limit of 50, offset 50 leaves 70 and gives true; offset 100 leaves 20 and
  // gives false. An offset past the end stops at the first test.
  record["has_more"] = offset < total && limit < total - offset;
  return record;
}

// Has the same four members as DialogueContent::to_json, so the result can go through
// DialogueContent::from_json before it is saved.
Json content_json(const std::string& title, const Json& roles, const Json& settings,
                  const Json& cues) {
  return {{"title", title}, {"roles", roles}, {"settings", settings}, {"cues", cues}};
}

// Stores the whole content rather than a difference, so a past revision can be read from its one
// row.
void store_revision(Connection& connection, const std::string& project_id, std::int64_t revision,
                    const Json& content, double now) {
  connection.execute("INSERT OR REPLACE INTO dialogue_revisions VALUES (?, ?, ?, ?)",
                     {project_id, revision, dumped(content), now});
}

// Writes the project's new content as its next revision.
void save_content(Connection& connection, const Json& record, const std::string& status,
                  const Json& content) {
  const double now = timefmt::unix_now();
  const std::string id = record["id"];
  // The next number comes from `record`, and the UPDATE below does not compare the old one, so the
  // record has to be read in this same transaction. Every save counts, even one with unchanged
  // content: revision 4 becomes 5.
  const std::int64_t revision = record["revision"].get<std::int64_t>() + 1;
  // The models check the script; a stored script always validates.
  DialogueContent::from_json(content);
  connection.execute(
      "UPDATE dialogue_projects SET status=?, title=?, roles_json=?, settings_json=?, "
      "cues_json=?, revision=?, updated_at=? WHERE id=?",
      {status, content["title"].get<std::string>(), dumped(content["roles"]),
       dumped(content["settings"]), dumped(content["cues"]), revision, now, id});
  // The project row holds the current content and this row the numbered copy; both are written in
  // one transaction so that they agree.
  store_revision(connection, id, revision, content, now);
}

// Receipts are found by operation and key alone, so the project id goes into the fingerprint. The
// same key and body sent for another project then raise a conflict instead of returning the first
// project's answer.
std::string edit_fingerprint(const std::string& project_id, const Json& dump) {
  Json input = {{"project_id", project_id}};
  for (const auto& [key, value] : dump.items()) input[key] = value;
  return repeat_guard::request_fingerprint(input);
}

// Gives the position in the list, or -1 when no cue has the id; callers test the sign before using
// it as an index.
std::int64_t cue_index(const Json& cues, const std::string& cue_id) {
  for (std::size_t i = 0; i < cues.size(); ++i) {
    if (cues[i].value("id", std::string()) == cue_id) return static_cast<std::int64_t>(i);
  }
  return -1;
}

bool has_role(const Json& roles, const std::string& role_id) {
  return std::any_of(roles.begin(), roles.end(),
                     [&](const Json& role) { return role.value("id", std::string()) == role_id; });
}

// The row's id is renamed to take_id. An artifact that is NULL or unreadable becomes a JSON null,
// and missing text columns become empty strings.
Json take_record(const sqlite::Row& row) {
  return {{"take_id", row.text("id")},
          {"cue_id", row.optional_text("cue_id").value_or("")},
          {"run_id", row.optional_text("run_id").value_or("")},
          {"artifact", parsed(row.optional_text("artifact_json"), Json(nullptr))},
          {"generation_fingerprint", row.optional_text("generation_fingerprint").value_or("")},
          {"audio_sha256", row.optional_text("audio_sha256").value_or("")},
          {"created_at", row.optional_real("created_at").value_or(0.0)}};
}

}  // namespace

// The content revision is compared first, so a caller who is behind on both gets
// revision_conflict. An absent selection revision skips the second test. The -1 for a missing
// member matches no revision that the request models accept.
void check_revisions(const Json& record, std::int64_t revision,
                     std::optional<std::int64_t> selection_revision) {
  if (record.value("revision", std::int64_t{-1}) != revision) {
    throw store_error("revision_conflict", "Reload the project before proceeding.", 409);
  }
  if (selection_revision &&
      record.value("selection_revision", std::int64_t{-1}) != *selection_revision) {
    throw store_error("selection_conflict", "Reload selected takes before proceeding.", 409);
  }
}

// Keeps a plain pointer and does not own the store, which has to outlive the repository.
DialogueRepository::DialogueRepository(persistence::StateStore& store) : store_(&store) {}

persistence::ConnectionScope DialogueRepository::connection() {
  store_->ensure_schema();
  return store_->_connect();
}

// Three outcomes: absent means the key is new and the work should go on, a stored result is the
// answer to return as it is, and a key known with another fingerprint throws. A key is looked up
// per operation, so "create" and "edit" may each use the same one.
std::optional<Json> DialogueRepository::replay(Connection& connection, const std::string& operation,
                                               const std::string& key,
                                               const std::string& fingerprint) {
  const auto row = connection
                       .execute(
                           "SELECT fingerprint, result_json FROM dialogue_receipts WHERE "
                           "operation=? AND idempotency_key=?",
                           {operation, key})
                       .fetchone();
  if (!row) return std::nullopt;
  if (row->text("fingerprint") != fingerprint) {
    throw OndaraError(
        {.code = "idempotency_conflict",
         .message = "This key was used with different input.",
         .status_code = 409,
         .suggestion = "Replay the original input, or use a new key for changed work."});
  }
  return parsed(row->optional_text("result_json"), Json::object());
}

// Existence comes before the revision test: an unknown project is a 404 even when the expected
// revision could not have matched. Without an expected revision the current record is returned.
Json DialogueRepository::project(Connection& connection, const std::string& project_id,
                                 std::optional<std::int64_t> expected_revision) {
  const auto row = project_row(connection, project_id);
  if (!row) not_found("project_not_found", "Dialogue project not found.");
  Json record = project_record(*row);
  if (expected_revision) check_revisions(record, *expected_revision, std::nullopt);
  return record;
}

// Has to run in the transaction of the change it records. Written separately, a failure in between
// could leave a change that a retry would carry out again.
void DialogueRepository::receipt(Connection& connection, const std::string& operation,
                                 const std::string& key, const std::string& fingerprint,
                                 const Json& result) {
  connection.execute("INSERT INTO dialogue_receipts VALUES (?, ?, ?, ?, ?)",
                     {operation, key, fingerprint, dumped(result), timefmt::unix_now()});
}

// The id breaks ties between equal update times, so that pages do not shuffle projects that were
// changed at the same moment.
Json DialogueRepository::list_projects(const std::string& status, std::int64_t limit,
                                       std::int64_t offset) {
  return read(*store_, [&](Connection& connection) {
    Json page = Json::array();
    for (const auto& row :
         connection
             .execute("SELECT * FROM dialogue_projects WHERE status=? ORDER BY updated_at DESC, id "
                      "LIMIT ? OFFSET ?",
                      {status, limit, offset})
             .fetchall()) {
      Json summary = project_record(row);
      // Counted before the roles are erased from the summary; the cue count comes straight from
      // the row, since project_record does not carry the cues.
      summary["role_count"] = summary["roles"].size();
      summary.erase("roles");
      summary.erase("settings");
      summary["cue_count"] = parsed(row.optional_text("cues_json"), Json::array()).size();
      page.push_back(std::move(summary));
    }
    return page;
  });
}

Json DialogueRepository::create(const CreateDialogue& request) {
  // The idempotency key is left out because it already finds the receipt; the fingerprint only has
  // to show whether the input is the same.
  const std::string fingerprint =
      repeat_guard::request_fingerprint(request.to_json({"idempotency_key"}));
  return store_->in_write_transaction([&](Connection& connection) {
    if (auto previous = replay(connection, "create", request.idempotency_key, fingerprint)) {
      return *previous;
    }
    const std::string id = new_project_id();
    const double now = timefmt::unix_now();
    const Json content =
        DialogueContent{request.title, request.roles, request.settings, request.cues}.to_json();
    // The values follow the table's column order. The literals make the project active at revision
    // 1 with selection revision 0, and the next call stores the matching copy of revision 1.
    connection.execute("INSERT INTO dialogue_projects VALUES (?, 'active', ?, ?, ?, ?, 1, 0, ?, ?)",
                       {id, request.title, dumped(content["roles"]), dumped(content["settings"]),
                        dumped(content["cues"]), now, now});
    store_revision(connection, id, 1, content, now);
    // Read back on the same connection, which sees its own uncommitted rows. The answer, and so
    // the receipt, holds at most the first 50 cues.
    Json result = paged_record(connection, id, 0, 50, std::nullopt);
    receipt(connection, "create", request.idempotency_key, fingerprint, result);
    return result;
  });
}

Json DialogueRepository::edit(const std::string& project_id, const UpdateDialogue& request) {
  const std::string fingerprint =
      edit_fingerprint(project_id, request.to_json({"idempotency_key"}));
  return store_->in_write_transaction([&](Connection& connection) {
    // The receipt comes before the revision test on purpose. An update sent with expected revision
    // 3 moves the project to 4; when the client repeats it, testing the revision first would
    // answer revision_conflict for work that was in fact done.
    if (auto previous = replay(connection, "update", request.idempotency_key, fingerprint)) {
      return *previous;
    }
    const Json record = project(connection, project_id, request.expected_revision);
    const Json cues = stored_cues(connection, project_id);
    Json roles = record["roles"];
    // New roles replace the whole list, so every stored cue must still find its role there. With
    // cues on a and b, a list holding only a is refused. Checking here gives a clear 409 before
    // save_content would reject the script as invalid.
    if (request.roles) {
      roles = Json::array();
      for (const auto& role : *request.roles) roles.push_back(role.to_json());
      for (const auto& cue : cues) {
        if (!has_role(roles, cue.value("role_id", std::string()))) {
          throw store_error("role_in_use", "Cues still use a role that the new roles leave out.",
                            409, "Reassign or remove those cues first.");
        }
      }
    }
    // Settings are replaced as a whole, not merged: sending only a speed drops a stored model.
    // Title and status fall back to their stored values.
    const Json settings = request.settings ? request.settings->to_json() : record["settings"];
    const std::string title = request.title.value_or(record["title"].get<std::string>());
    const std::string status = request.status.value_or(record["status"].get<std::string>());
    save_content(connection, record, status, content_json(title, roles, settings, cues));
    Json result = paged_record(connection, project_id, 0, 50, std::nullopt);
    receipt(connection, "update", request.idempotency_key, fingerprint, result);
    return result;
  });
}

Json DialogueRepository::edit(const std::string& project_id, const EditCue& request) {
  const std::string fingerprint =
      edit_fingerprint(project_id, request.to_json({"idempotency_key"}));
  return store_->in_write_transaction([&](Connection& connection) {
    if (auto previous = replay(connection, "edit", request.idempotency_key, fingerprint)) {
      return *previous;
    }
    // Reading the record and the cues inside the write transaction keeps the edit from being built
    // on a list that another writer has since changed.
    const Json record = project(connection, project_id, request.expected_revision);
    Json cues = stored_cues(connection, project_id);
    const Json& roles = record["roles"];
    const std::int64_t index = cue_index(cues, request.cue_id);
    const auto check_role = [&](const std::string& role_id) {
      if (!has_role(roles, role_id)) not_found("role_not_found", "Role not found.");
    };
    // Add is the one operation that needs the cue id to be free; the others need it to exist.
    if (request.operation == "add") {
      if (index >= 0) throw store_error("cue_exists", "Cue id already exists.", 409);
      if (!request.text || !request.role_id) {
        throw store_error("invalid_request", "Adding a cue needs text and role_id.", 422);
      }
      if (static_cast<std::int64_t>(cues.size()) >= MAX_CUES) {
        throw store_error("cue_limit_reached", "A project holds at most 200 cues.", 409);
      }
      check_role(*request.role_id);
      Json cue = {{"id", request.cue_id}, {"role_id", *request.role_id}, {"text", *request.text}};
      if (request.instructions) cue["instructions"] = *request.instructions;
      // Clamps the position to the end of the list: with 5 cues, position 9 inserts at 5, as does
      // no position, while 0 puts the cue first.
      const auto at = std::min<std::int64_t>(request.position.value_or(cues.size()), cues.size());
      cues.insert(cues.begin() + at, std::move(cue));
    } else {
      if (index < 0) not_found("cue_not_found", "Cue not found.");
      // A reference into `cues`, so an update changes the list in place. It is no longer valid
      // once the array erases or inserts an element.
      Json& cue = cues[static_cast<std::size_t>(index)];
      if (request.operation == "update") {
        if (request.text) cue["text"] = *request.text;
        if (request.role_id) {
          check_role(*request.role_id);
          cue["role_id"] = *request.role_id;
        }
        // Instructions can be set, cleared or left alone, which the flag and the optional tell
        // apart together; an update without the member skips this block.
        if (request.instructions_given) {
          if (request.instructions) {
            cue["instructions"] = *request.instructions;
          } else {
            cue.erase("instructions");
          }
        }
      } else if (request.operation == "remove") {
        // The content model requires at least one cue, so removing the last one is refused here
        // with its own error.
        if (cues.size() == 1) {
          throw store_error("cue_required", "A project keeps at least one cue.", 409);
        }
        cues.erase(cues.begin() + index);
      } else {
        if (!request.position) {
          throw store_error("invalid_request", "Moving a cue needs a position.", 422);
        }
        // Copied before the erase, which would invalidate `cue`.
        Json moved = cue;
        cues.erase(cues.begin() + index);
        // The position counts in the list without the moved cue, which makes it the final index:
        // in a, b, c, d, moving a to 2 leaves b, c, d and gives b, c, a, d. A position of 9 is cut
        // to 3, the end of the shortened list.
        const auto at = std::min<std::int64_t>(*request.position, cues.size());
        cues.insert(cues.begin() + at, std::move(moved));
      }
    }
    save_content(connection, record, record["status"],
                 content_json(record["title"], roles, record["settings"], cues));
    Json result = paged_record(connection, project_id, 0, 50, std::nullopt);
    receipt(connection, "edit", request.idempotency_key, fingerprint, result);
    return result;
  });
}

Json DialogueRepository::get(const std::string& project_id, std::int64_t offset, std::int64_t limit,
                             const std::optional<std::string>& cue_id,
                             const std::optional<std::int64_t>& revision) {
  return read(*store_, [&](Connection& connection) {
    // Without a revision the current cues are shown with their selected takes. The path below
    // serves a stored copy, whose cues are returned without selections, because selections belong
    // to the project and not to a revision.
    if (!revision) return paged_record(connection, project_id, offset, limit, cue_id);
    // Status, selection revision and times still come from the current project row; only title,
    // roles, settings and cues are taken from the stored copy.
    Json record = project(connection, project_id, std::nullopt);
    const auto row = connection
                         .execute(
                             "SELECT payload_json FROM dialogue_revisions WHERE project_id=? AND "
                             "revision=?",
                             {project_id, *revision})
                         .fetchone();
    if (!row) not_found("revision_not_found", "Revision not found.");
    const Json content = parsed(row->optional_text("payload_json"), Json::object());
    // Saved before the next line overwrites it, so a client can tell how far the shown revision
    // lies behind.
    record["current_revision"] = record["revision"];
    record["revision"] = *revision;
    record["title"] = content.value("title", Json(""));
    record["roles"] = content.value("roles", Json::array());
    record["settings"] = content.value("settings", Json::object());
    const Json cues = content.value("cues", Json::array());
    Json page = Json::array();
    for (const auto& cue : cues) {
      if (cue_id && cue.value("id", std::string()) != *cue_id) continue;
      page.push_back(cue);
    }
    if (cue_id && page.empty()) not_found("cue_not_found", "Cue not found.");
    // Paging applies only to the full list; a lookup by cue id keeps its match whatever the
    // offset. The bounds are compared by difference, as in paged_record.
    if (!cue_id) {
      Json window = Json::array();
      for (std::int64_t i = offset;
           i < static_cast<std::int64_t>(page.size()) && i - offset < limit; ++i) {
        window.push_back(page[static_cast<std::size_t>(i)]);
      }
      const auto size = static_cast<std::int64_t>(page.size());
      record["has_more"] = offset < size && limit < size - offset;
      page = std::move(window);
    }
    record["cues"] = std::move(page);
    // Counts the whole revision, not the page or the single cue returned.
    record["cues_total"] = cues.size();
    return record;
  });
}

// Looks up a receipt without starting a write. An absent result is no reservation of the key:
// another call may use it in the meantime, which is why start looks again inside its own
// transaction.
std::optional<Json> DialogueRepository::submission(const std::string& operation,
                                                   const std::string& key,
                                                   const std::string& fingerprint) {
  return read(*store_, [&](Connection& connection) {
    return replay(connection, operation, key, fingerprint);
  });
}

// The flag is true when this call created the job and false for a replayed answer, which names the
// job of the first call. Job, run or export, and receipt are written in one transaction, so no job
// row is left without its counterpart.
std::pair<Json, bool> DialogueRepository::start(const std::string& project_id,
                                                const StartArgs& args) {
  return store_->in_write_transaction([&](Connection& connection) -> std::pair<Json, bool> {
    if (auto previous = replay(connection, args.operation, args.key, args.fingerprint)) {
      return {*previous, false};
    }
    const Json record = project(connection, project_id, args.revision);
    check_revisions(record, args.revision, args.selection_revision);
    // When the caller names no selection revision, the current one is recorded, so that a later
    // comparison has a fixed value to test against.
    const std::int64_t selection_revision =
        args.selection_revision.value_or(record.value("selection_revision", std::int64_t{0}));
    // Any operation other than "generate" is handled as an export.
    const bool generating = args.operation == "generate";
    const double now = timefmt::unix_now();
    jobs::Job job;
    job.id = ids::new_job_id();
    job.task = generating ? GENERATION_TASK : EXPORT_TASK;
    job.status = jobs::JobStatus::QUEUED;
    job.created_at = now;
    job.updated_at = now;
    connection.execute("INSERT INTO jobs VALUES (?, ?, ?, ?, NULL, NULL, ?, ?)",
                       {job.id, job.task, job.status, 0.0, now, now});
    Json answer = job.to_json();
    answer["job_id"] = job.id;
    answer["project_id"] = project_id;
    if (generating) {
      const std::string run_id = new_run_id();
      connection.execute("INSERT INTO dialogue_runs VALUES (?, ?, ?, ?, ?, ?)",
                         {run_id, project_id, job.id, args.revision, selection_revision, now});
      // One pending item per cue of the payload, numbered from 0 in script order; set_run_item
      // later finds it by run and cue.
      const Json cues = args.payload.value("cues", Json::array());
      for (std::size_t i = 0; i < cues.size(); ++i) {
        connection.execute(
            "INSERT INTO dialogue_run_items VALUES (?, ?, ?, 'pending', NULL)",
            {run_id, cues[i].value("id", std::string()), static_cast<std::int64_t>(i)});
      }
      answer["run_id"] = run_id;
    } else {
      const std::string export_id = new_export_id();
      // A payload without a format stores NULL. finish_export later sets the format and the ids of
      // the audio and manifest artifacts.
      connection.execute("INSERT INTO dialogue_exports VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, ?)",
                         {export_id, project_id, job.id,
                          args.payload.contains("format")
                              ? sqlite::Value(args.payload["format"].get<std::string>())
                              : sqlite::Value(),
                          args.revision, selection_revision, now});
      answer["export_id"] = export_id;
    }
    answer["revision"] = args.revision;
    answer["selection_revision"] = selection_revision;
    // The answer holds the job id and the run or export id, so a repeated request leads back to
    // the same work.
    receipt(connection, args.operation, args.key, args.fingerprint, answer);
    return {answer, true};
  });
}

// Oldest first; rowid settles the order of takes with equal creation times.
std::vector<Json> DialogueRepository::takes(const std::string& project_id,
                                            const std::string& cue_id) {
  return read(*store_, [&](Connection& connection) {
    std::vector<Json> records;
    for (const auto& row :
         connection
             .execute("SELECT * FROM dialogue_takes WHERE project_id=? AND cue_id=? ORDER BY "
                      "created_at, rowid",
                      {project_id, cue_id})
             .fetchall()) {
      records.push_back(take_record(row));
    }
    return records;
  });
}

// The join also compares project and cue, so a selection pointing at a take of another cue or
// project is passed over. A cue without a matching selection is simply missing from the map.
std::map<std::string, Json> DialogueRepository::selected(const std::string& project_id) {
  return read(*store_, [&](Connection& connection) {
    std::map<std::string, Json> map;
    for (const auto& row :
         connection
             .execute(
                 "SELECT t.* FROM dialogue_selections s JOIN dialogue_takes t ON t.id=s.take_id "
                 "WHERE s.project_id=? AND t.project_id=s.project_id AND t.cue_id=s.cue_id",
                 {project_id})
             .fetchall()) {
      Json take = take_record(row);
      // Copied out first, since the next line moves the take into the map.
      std::string cue = take["cue_id"];
      map.emplace(std::move(cue), std::move(take));
    }
    return map;
  });
}

Json DialogueRepository::select(const std::string& project_id, const SelectArgs& args) {
  return store_->in_write_transaction([&](Connection& connection) {
    if (auto previous = replay(connection, "select", args.key, args.fingerprint)) {
      return *previous;
    }
    const Json record = project(connection, project_id, args.revision);
    check_revisions(record, args.revision, args.selection_revision);
    // Matches take, project and cue together: an existing take id is not enough if the take was
    // made for another cue.
    if (!connection
             .execute("SELECT 1 FROM dialogue_takes WHERE id=? AND project_id=? AND cue_id=?",
                      {args.take_id, project_id, args.cue_id})
             .fetchone()) {
      throw store_error("take_incompatible",
                        "Take does not match the current cue or audio is unavailable.", 409);
    }
    const double now = timefmt::unix_now();
    connection.execute("INSERT OR REPLACE INTO dialogue_selections VALUES (?, ?, ?, ?)",
                       {project_id, args.cue_id, args.take_id, now});
    // Only the selection revision rises; the script is unchanged, so the content revision stays. A
    // run that started at selection revision 0 will find 1 here and leave the user's choice in
    // place when apply_selection compares them.
    const std::int64_t selection_revision = record["selection_revision"].get<std::int64_t>() + 1;
    connection.execute("UPDATE dialogue_projects SET selection_revision=?, updated_at=? WHERE id=?",
                       {selection_revision, now, project_id});
    Json result = {{"object", "dialogue.selection"}, {"project_id", project_id},
                   {"cue_id", args.cue_id},          {"take_id", args.take_id},
                   {"revision", record["revision"]}, {"selection_revision", selection_revision}};
    receipt(connection, "select", args.key, args.fingerprint, result);
    return result;
  });
}

// Stores the take and returns its new id without selecting it; that is left to select or
// apply_selection. The artifact's id gets a column beside the full JSON, and is empty if the
// artifact has none.
std::string DialogueRepository::add_take(Connection& connection, const NewTake& take) {
  const std::string id = new_take_id();
  connection.execute(
      "INSERT INTO dialogue_takes VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, take.project_id, take.cue_id, take.run_id, take.artifact.value("id", std::string()),
       dumped(take.artifact), take.generation_fingerprint, take.audio_sha256, timefmt::unix_now()});
  return id;
}

// Overwrites both columns: calling it without a take id sets take_id to NULL, even if one was
// recorded before. An unknown run or cue changes nothing and raises no error.
void DialogueRepository::set_run_item(Connection& connection, const std::string& run_id,
                                      const std::string& cue_id, const std::string& state,
                                      const std::optional<std::string>& take_id) {
  connection.execute("UPDATE dialogue_run_items SET state=?, take_id=? WHERE run_id=? AND cue_id=?",
                     {state, take_id, run_id, cue_id});
}

// Selects a batch of takes only if the project still has both given revisions. False means that it
// is gone or has moved on and nothing was written, so newer edits or choices win. The caller's
// transaction has to cover the comparison and the writes.
bool DialogueRepository::apply_selection(Connection& connection, const std::string& project_id,
                                         std::int64_t revision, std::int64_t selection_revision,
                                         const std::map<std::string, std::string>& takes) {
  const auto row = project_row(connection, project_id);
  if (!row || row->integer("revision") != revision ||
      row->integer("selection_revision") != selection_revision) {
    return false;
  }
  // Nothing to select still counts as success, but leaves the selection revision alone, so other
  // holders of that number are not made stale.
  if (takes.empty()) return true;
  const double now = timefmt::unix_now();
  for (const auto& [cue_id, take_id] : takes) {
    connection.execute("INSERT OR REPLACE INTO dialogue_selections VALUES (?, ?, ?, ?)",
                       {project_id, cue_id, take_id, now});
  }
  // Raised once for the whole batch: three takes applied at selection revision 4 give 5, not 7.
  connection.execute(
      "UPDATE dialogue_projects SET selection_revision=selection_revision+1, updated_at=? WHERE "
      "id=?",
      {now, project_id});
  return true;
}

// Sets the format and both artifact ids in one statement, so an export row does not show an audio
// file without its manifest.
void DialogueRepository::finish_export(Connection& connection, const std::string& export_id,
                                       const std::string& format,
                                       const std::string& audio_artifact_id,
                                       const std::string& manifest_artifact_id) {
  connection.execute(
      "UPDATE dialogue_exports SET format=?, audio_artifact_id=?, manifest_artifact_id=? WHERE "
      "id=?",
      {format, audio_artifact_id, manifest_artifact_id, export_id});
}

}  // namespace ondara::sidecar::dialogues
