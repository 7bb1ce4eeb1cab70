// The worker's side of a run: recovery of expired leases, claims and their heartbeat, the
// checkpoint of one fragment, and the run's finish.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/ids.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

using sqlite::Connection;
using sqlite::Value;

// Moves runs forward one fragment at a time, with database rows as the only shared state. claim()
// first lets recover_expired() end runs whose lease lapsed, then leases one run to an owner and
// marks its lowest pending item running. The owner extends the lease through heartbeat() and
// passes the same claim to checkpoint(), which stores the outcome and calls _finish() to recompute
// the job and drop the lease. A run with items left can then be claimed again, by the same owner
// or another.
bool present(const Record& value) { return !value.is_null() && !value.empty(); }

}  // namespace

// ---- claims, leases, recovery ----

std::int64_t AudiobookRuns::recover_expired() {
  // Both clean-up passes share one transaction, so a run never shows as inactive while its
  // interrupted item still reads as running.
  persistence::WriteTransaction transaction(_connection());
  auto& c = transaction.connection();
  // The comparison is strict, as in checkpoint(): a lease taken at 1000 ends at 1030, still counts
  // at exactly 1030, and is recovered at 1030.5.
  const auto expired = c.execute(
                            "SELECT r.id,r.job_id,j.status FROM audiobook_runs r JOIN jobs j ON "
                            "j.id=r.job_id WHERE r.active=1 AND r.lease_owner IS NOT NULL AND "
                            "r.lease_expires_at < ?",
                            {now()})
                           .fetchall();
  const std::string item_error = canonical_json({{"code", "job_interrupted"}});
  const std::string job_error = canonical_json({{"code", "job_interrupted"}, {"retryable", true}});
  for (const auto& row : expired) {
    const std::string run_id = row.text(0);
    c.execute(
        "UPDATE audiobook_runs SET active=0,lease_owner=NULL,lease_expires_at=NULL WHERE "
        "id=?",
        {run_id});
    // Only the item in flight is failed. Completed items keep their results and pending ones stay
    // pending, although the run is now inactive and claim() no longer picks it.
    c.execute(
        "UPDATE audiobook_run_items SET state='failed', error_json=? WHERE run_id=? AND "
        "state='running'",
        {item_error, run_id});
    // A job that already ended keeps its status and error; a canceled job must not turn into a
    // failed one because its worker stopped.
    if (!is_terminal(row.text(2))) {
      c.execute("UPDATE jobs SET status='failed', error_json=?,updated_at=? WHERE id=?",
                {job_error, now(), row.text(1)});
    }
  }
  // A run whose job ended or went away while nobody held its lease (its job cancelled through
  // the jobs route, or purged) gives its book's slot back.
  c.execute(
      "UPDATE audiobook_runs SET active=0 WHERE active=1 AND lease_owner IS NULL AND NOT "
      "EXISTS (SELECT 1 FROM jobs j WHERE j.id=audiobook_runs.job_id AND j.status NOT IN "
      "('completed','failed','canceled'))");
  transaction.commit();
  // Counts the lapsed leases only; slots given back by the second update are not included.
  return static_cast<std::int64_t>(expired.size());
}

// Leases the run and marks its item in one transaction, so two workers cannot both leave with the
// same fragment. An empty result means that no run was eligible, or that the chosen run had
// nothing pending and was settled instead.
std::optional<RunClaim> AudiobookRuns::claim(const std::string& owner) {
  recover_expired();
  persistence::WriteTransaction transaction(_connection());
  auto& c = transaction.connection();
  // The job updated longest ago goes first. Claims and checkpoints both stamp updated_at, so runs
  // take turns: with A at 100 and B at 105, A is claimed, its checkpoint at 110 moves it behind B,
  // and B is next. Paused runs drop out through the control column.
  auto row = c.execute(
                  "SELECT r.*,p.snapshot_json,p.force_regenerate FROM audiobook_runs r JOIN "
                  "jobs j ON j.id=r.job_id JOIN audiobook_plans p ON p.id=r.plan_id WHERE "
                  "r.active=1 AND r.control='run' AND r.lease_owner IS NULL AND j.status IN "
                  "('queued','processing') ORDER BY j.updated_at,r.id LIMIT 1")
                 .fetchone();
  if (!row) {
    transaction.commit();
    return std::nullopt;
  }
  RunClaim claim;
  claim.id = row->text("id");
  claim.job_id = row->text("job_id");
  claim.project_id = row->text("project_id");
  claim.snapshot_json = row->optional_text("snapshot_json").value_or("");
  claim.force_regenerate = row->optional_integer("force_regenerate").value_or(0);
  claim.owner = owner;
  const std::string plan_id = row->text("plan_id");
  c.execute("UPDATE audiobook_runs SET lease_owner=?,lease_expires_at=? WHERE id=?",
            {owner, now() + LEASE_SECONDS, claim.id});
  // Items are taken in plan order: with ordinal 0 completed, 1 failed and 2 pending, ordinal 2 is
  // returned. A failed item is not tried again within the run.
  auto item = c.execute(
                   "SELECT p.* FROM audiobook_run_items i JOIN audiobook_plan_items p ON "
                   "p.plan_id=? AND p.ordinal=i.ordinal WHERE i.run_id=? AND "
                   "i.state='pending' ORDER BY i.ordinal LIMIT 1",
                   {plan_id, claim.id})
                  .fetchone();
  // Nothing is pending, so the run is settled here; _finish() also clears the lease written just
  // above.
  if (!item) {
    _finish(c, claim.id, claim.job_id, &AudiobookRuns::now);
    transaction.commit();
    return std::nullopt;
  }
  claim.item = {item->integer("ordinal"),          item->text("chapter_id"),
                item->integer("chapter_revision"), item->text("segment_id"),
                item->text("fingerprint"),         item->text("text")};
  c.execute("UPDATE audiobook_run_items SET state='running' WHERE run_id=? AND ordinal=?",
            {claim.id, claim.item.ordinal});
  c.execute("UPDATE jobs SET status='processing',updated_at=? WHERE id=?", {now(), claim.job_id});
  transaction.commit();
  return claim;
}

// Matching on owner and active makes the changed row count the answer: once recovery has cleared
// the lease, or another owner holds it, no row matches and the worker learns that it lost the run.
bool AudiobookRuns::heartbeat(const std::string& run_id, const std::string& owner) {
  auto scope = _connection();
  auto cursor = scope.connection().execute(
      "UPDATE audiobook_runs SET lease_expires_at=? WHERE id=? AND lease_owner=? AND active=1",
      {now() + LEASE_SECONDS, run_id, owner});
  const bool renewed = cursor.changes() == 1;
  scope.close();
  return renewed;
}

// ---- finish and checkpoint ----

void AudiobookRuns::_finish(Connection& c, const std::string& run_id, const std::string& job_id,
                            const WallClock& clock) {
  // The state is recomputed from the item rows instead of being counted up, so the caller must
  // write its item change before calling.
  std::map<std::string, std::int64_t> counts;
  for (const auto& row :
       c.execute("SELECT state,COUNT(*) FROM audiobook_run_items WHERE run_id=? GROUP BY state",
                 {run_id})
           .fetchall()) {
    counts[row.text(0)] = row.integer(1);
  }
  const auto job = c.execute("SELECT status FROM jobs WHERE id=?", {job_id}).fetchone();
  const std::string status = job ? job->optional_text(0).value_or("") : std::string();
  const auto run = c.execute("SELECT control FROM audiobook_runs WHERE id=?", {run_id}).fetchone();
  const std::string control = run ? run->optional_text(0).value_or("run") : std::string("run");
  const auto count = [&](const char* state) {
    const auto it = counts.find(state);
    return it == counts.end() ? std::int64_t{0} : it->second;
  };
  // A running item counts as unfinished, so a job cannot complete while a fragment is still out.
  const std::int64_t remaining = count("pending") + count("running");
  std::string next = status;
  // A terminal status is final and is carried through unchanged. Otherwise leftover work puts the
  // job back to queued, which claim() accepts, or to paused when control asks for it; with no work
  // left, a single failed item fails the whole job.
  if (!is_terminal(status)) {
    if (remaining > 0) {
      next = control == "pause" ? "paused" : "queued";
    } else {
      next = count("failed") != 0 ? "failed" : "completed";
    }
  }
  std::int64_t total = 0;
  for (const auto& [state, n] : counts) total += n;
  const std::int64_t done = total - remaining;
  // Written only on the step into failure, so an error stored by an earlier end of the job is not
  // replaced.
  if (next == "failed" && !is_terminal(status)) {
    c.execute("UPDATE jobs SET error_json=? WHERE id=?",
              {canonical_json({{"code", "audiobook_partial_failure"},
                               {"message", "Some fragments failed; create a new plan to retry."},
                               {"retryable", true}}),
               job_id});
  }
  // Failed items count as done: of 10 items with 3 pending and 1 running, progress is 60. The
  // floor of 1 avoids dividing by zero for a run without items.
  c.execute(
      "UPDATE jobs SET status=?,progress=?,updated_at=? WHERE id=?",
      {next,
       100.0 * static_cast<double>(done) / static_cast<double>(std::max<std::int64_t>(1, total)),
       clock(), job_id});
  // The lease is dropped after every fragment, not only at the end. A paused run stays active and
  // so keeps its book's slot.
  c.execute("UPDATE audiobook_runs SET active=?,lease_owner=NULL,lease_expires_at=NULL WHERE id=?",
            {is_terminal(next) ? 0 : 1, run_id});
}

bool AudiobookRuns::checkpoint(const RunClaim& claim, const FragmentOutcome& outcome) {
  persistence::WriteTransaction transaction(_connection());
  auto& c = transaction.connection();
  auto run = c.execute("SELECT * FROM audiobook_runs WHERE id=?", {claim.id}).fetchone();
  // A missing expiry reads as 0 and so counts as lapsed. The check shares a transaction with the
  // writes below, so a worker that lost its lease cannot overwrite what recovery or a newer owner
  // recorded.
  if (!run || run->optional_text("lease_owner") != claim.owner ||
      run->optional_real("lease_expires_at").value_or(0) < now()) {
    transaction.commit();
    return false;
  }
  const auto job = c.execute("SELECT status FROM jobs WHERE id=?", {claim.job_id}).fetchone();
  // Cancellation does not discard the fragment: its artifact, generation and item state are still
  // stored, but the selection is left alone and _finish() keeps the canceled status.
  const bool canceled = job && job->optional_text(0) == "canceled";
  std::optional<std::string> generation_id;
  if (present(outcome.reused)) generation_id = outcome.reused.at("id").get<std::string>();
  if (present(outcome.artifact)) {
    const Record& a = outcome.artifact;
    generation_id = "gen_" + ids::uuid4_hex();
    const Record& duration = a.at("duration");
    c.execute("INSERT INTO artifacts VALUES (?, ?, ?, ?, ?, ?, ?)",
              {a.at("id").get<std::string>(), a.at("path").get<std::string>(), "audio/wav",
               a.at("size").get<std::int64_t>(),
               duration.is_null() ? Value() : Value(duration.get<double>()),
               a.at("created_at").get<std::string>(), claim.job_id});
    // The generation refers to the artifact inserted just before and keeps the audio's digest,
    // which later reuse and selection compare with the file on disk.
    c.execute(
        "INSERT INTO audiobook_generations VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {*generation_id, claim.project_id, claim.id, claim.item.segment_id, claim.item.fingerprint,
         a.at("id").get<std::string>(), a.at("sha256").get<std::string>(), now()});
  }
  const bool failed = present(outcome.error);
  const std::string state = failed ? "failed" : present(outcome.reused) ? "reused" : "completed";
  c.execute(
      "UPDATE audiobook_run_items SET state=?,generation_id=?,error_json=? WHERE run_id=? "
      "AND ordinal=?",
      {state, generation_id ? Value(*generation_id) : Value(),
       failed ? Value(canonical_json(outcome.error)) : Value(), claim.id, claim.item.ordinal});
  // A new or reused take becomes the selected one for this exact chapter revision and fingerprint,
  // replacing an earlier choice under the same key.
  if (generation_id && !failed && !canceled) {
    c.execute(
        "INSERT INTO audiobook_segment_selections VALUES (?,?,?,?,?,?,?) ON "
        "CONFLICT(project_id,chapter_id,chapter_revision,segment_id,fingerprint) DO UPDATE "
        "SET generation_id=excluded.generation_id,updated_at=excluded.updated_at",
        {claim.project_id, claim.item.chapter_id, claim.item.chapter_revision,
         claim.item.segment_id, claim.item.fingerprint, *generation_id, now()});
  }
  _finish(c, claim.id, claim.job_id, &AudiobookRuns::now);
  transaction.commit();
  return true;
}

}  // namespace ondara::sidecar::audiobooks
