// Audiobook exports on a real state database: records and idempotency keys, the delivery check,
// claims and leases across owners, outcomes, rendering with Debian's ffmpeg or a fake one, the
// cancellable runner, the streaming WAV writer and the export worker.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "ondara_sidecar/audiobooks/export_render.hpp"
#include "ondara_sidecar/audiobooks/exports.hpp"
#include "ondara_sidecar/audiobooks/ffmpeg_runner.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/child_process.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "support/audiobook_snapshots.hpp"
#include "support/engine_home.hpp"
#include "support/error_code.hpp"
#include "support/eventually.hpp"
#include "support/pcm_wav.hpp"
#include "support/store_sql.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

namespace fs = std::filesystem;
using persistence::StateStore;

using test::code_of;

// Hands back the error itself, so a case can check its code, message and status together. If
// nothing is thrown the result has an empty code and message, and the comparisons that follow
// fail. An exception of another type passes through and fails the test.
OndaraError error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const OndaraError& error) {
    return error;
  }
  return make_ondara_error("", "");
}

// The value with its members unordered, for comparisons.
nlohmann::json unordered(const Record& value) { return nlohmann::json::parse(value.dump()); }

// A mono 16-bit tone of `frames` frames.
std::string tone(std::size_t frames, std::uint32_t rate, std::uint16_t channels = 1) {
  // Samples are interleaved and i / channels is a whole-number division, so the channels of one
  // frame get the same value: in stereo, samples 0 and 1 both belong to frame 0.
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < frames * channels; ++i) {
    samples.push_back(static_cast<std::int16_t>(
        8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i / channels) / rate)));
  }
  return test::pcm16_wav_bytes(samples, rate, channels);
}

using test::names_in;

// Lets a case list its expected names in any order before comparing them with names_in. It works
// on a copy, so the caller's list is unchanged.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Returns standard output alone. The exit status is not looked at, so a tool that fails shows up
// as output the caller cannot match.
std::string tool_output(const std::vector<std::string>& argv) {
  child_process::ChildRequest request;
  request.argv = argv;
  request.environment = child_process::inherited_environment();
  return child_process::run(request).standard_output;
}

// Gives each case a temporary home, with the runs and the exports working on one store. The
// members are built in the order written: the environment needs the home, the store needs its
// database path, and the last two hold the store. Cases also change rows directly with sql() to
// reach states that would otherwise need waiting or a second process.
class ExportsTest : public ::testing::Test {
 protected:
  test::TempEngineHome home_;
  test::ScopedEnvironment environment_{home_.environment()};
  StateStore store_{home_.database_file()};
  AudiobookRuns runs_{store_};
  AudiobookExports exports_{store_};
  // Counts the fragments written. fragment() raises it while naming the file, so code that reads
  // it afterwards is one ahead: f0.wav belongs to art_f1.
  int artifacts_ = 0;

  // Writes the bytes under a new name at each call, so fragments with equal content still have
  // files of their own.
  fs::path fragment(const std::string& bytes) {
    const fs::path path =
        home_.artifact_dir() / "audiobooks" / ("f" + std::to_string(artifacts_++) + ".wav");
    fs::create_directories(path.parent_path());
    test::write_text(path, bytes);
    return path;
  }
  struct Book {
    std::string id;
    Record run;
  };
  // A book whose chapters hold these texts (each paragraph one fragment), planned over its
  // included chapters and generated to the end with 1600-frame tones.
  Book completed(const std::vector<std::string>& texts, const std::vector<bool>& included = {}) {
    const std::string id = runs_.create_project("Book")["id"];
    std::vector<ImportedChapter> chapters;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // An empty list means that all chapters are included. The cast turns the proxy that
      // vector<bool> returns into a plain bool.
      chapters.push_back({"Chapter " + std::to_string(i + 1), texts[i],
                          included.empty() ? true : bool(included[i])});
    }
    runs_.import_chapters(id, 1, chapters);
    PlanRequest request;
    // Read after the import, because the import moves the revision and a plan must name the
    // current one.
    request.expected_revision = revision(id);
    request.snapshot = test::minimal_voice_snapshot();
    // The key contains the book's id, so a case can complete several books without one run
    // replaying another.
    const Record run = runs_.start(runs_.plan(id, request)["id"], "run-" + id);
    // Acts as the worker: each claim yields one fragment, and the loop ends when nothing is left
    // to claim.
    while (auto claim = runs_.claim("w")) {
      const fs::path path = fragment(tone(1600, 16000));
      FragmentOutcome outcome;
      // The record has to agree with the file, because the delivery check compares the digest
      // later. The duration is 1600 / 16000 = 0.1 seconds.
      outcome.artifact = {{"id", "art_f" + std::to_string(artifacts_)},
                          {"path", path.string()},
                          {"size", fs::file_size(path)},
                          {"duration", 0.1},
                          {"created_at", "2026-01-01T00:00:00+00:00"},
                          {"sha256", file_sha256(path)}};
      runs_.checkpoint(*claim, outcome);
    }
    // The run is read again, so the book carries its finished state and not the one from the
    // start.
    return {id, runs_.run(run["id"])};
  }
  std::int64_t revision(const std::string& id) {
    return runs_.get_project(id)["revision"].get<std::int64_t>();
  }
  void sql(const std::string& statement, std::vector<sqlite::Value> params = {}) {
    test::run_sql(store_, statement, std::move(params));
  }
  std::optional<sqlite::Row> one(const std::string& statement,
                                 std::vector<sqlite::Value> params = {}) {
    return test::first_row(store_, statement, std::move(params));
  }
  // The argument is pasted into the statement unchanged, which is why callers can add a condition,
  // as in "jobs WHERE task='...'".
  std::int64_t count(const std::string& table) {
    return one("SELECT COUNT(*) FROM " + table)->integer(0);
  }
  // Without a key it uses one made from the book's id, so a second call for the same book and
  // format would replay the first. Cases that want several exports of a book pass their own keys.
  Record queued(const Book& book, const std::string& format = "wav", const std::string& key = "") {
    return exports_.create(book.id, book.run["id"], format, key.empty() ? "k-" + book.id : key);
  }
  std::string job_status(const Record& view) {
    return one("SELECT status FROM jobs WHERE id=?", {view["job_id"].get<std::string>()})->text(0);
  }
};

// ---- records ----

TEST_F(ExportsTest, CreateQueuesOneJobAndReplaysItsKey) {
  const Book book = completed({"One.\n\nTwo."});
  const Record created = queued(book, "m4b", "key-1");
  EXPECT_EQ(created["id"].get<std::string>().substr(0, 5), "aexp_");
  // Five characters of prefix and 32 of id.
  EXPECT_EQ(created["id"].get<std::string>().size(), 37u);
  EXPECT_EQ(created["status"], "queued");
  EXPECT_EQ(created["progress"], 0);
  EXPECT_TRUE(created["result"].is_null());
  EXPECT_TRUE(created["error"].is_null());
  // While a value is null its raw column stays in the record beside the decoded member.
  // GetAndLatest shows that the raw one goes once there is something to decode.
  EXPECT_TRUE(created.contains("result_json"));
  EXPECT_TRUE(created.contains("error_json"));
  EXPECT_EQ(created["project_revision"], revision(book.id));
  const auto job = one("SELECT task, created_at, updated_at FROM jobs WHERE id=?",
                       {created["job_id"].get<std::string>()});
  EXPECT_EQ(job->text(0), "audio.audiobook.export");
  // The job and the export are stamped with one and the same time.
  EXPECT_EQ(job->real(1), created["created_at"].get<double>());
  EXPECT_EQ(job->real(2), created["created_at"].get<double>());

  const std::int64_t jobs = count("jobs");
  // Makes the book outdated and the job failed before the key is repeated. A new export would be
  // refused now, so getting the old one back shows that the key is looked up before readiness is
  // checked. The replay reports the job's present status, not the one at creation.
  runs_.add_chapter(book.id, revision(book.id), "Late", "Added.");
  sql("UPDATE jobs SET status='failed' WHERE id=?", {created["job_id"].get<std::string>()});
  const Record replay = queued(book, "m4b", "key-1");
  EXPECT_EQ(replay["id"], created["id"]);
  EXPECT_EQ(replay["job_id"], created["job_id"]);
  EXPECT_EQ(replay["status"], "failed");
  EXPECT_EQ(count("jobs"), jobs);

  const OndaraError conflict = error_of([&] { queued(book, "mp3", "key-1"); });
  EXPECT_EQ(conflict.code(), "idempotency_conflict");
  EXPECT_EQ(conflict.message(), "Key was used for another export.");
  EXPECT_EQ(conflict.status_code(), 409);
  // The key has been used already, yet the answer is about the format: it is checked before the
  // key. Names are case-sensitive, so "MP3" is refused like an unknown format.
  for (const char* format : {"MP3", "flac"}) {
    EXPECT_EQ(code_of([&] { queued(book, format, "key-1"); }), "invalid_export_format");
  }
}

TEST_F(ExportsTest, CreateRefusesForeignRunsUnreadyRunsAndABookEditedMeanwhile) {
  const Book book = completed({"One."});
  const Book other = completed({"Other."});
  // The run exists but belongs to another book, and is reported as not found.
  const OndaraError foreign =
      error_of([&] { exports_.create(other.id, book.run["id"], "wav", "k1"); });
  EXPECT_EQ(foreign.code(), "run_not_found");
  EXPECT_EQ(foreign.status_code(), 404);

  // The fragments are all in place; the job's status alone makes the run unready.
  sql("UPDATE jobs SET status='processing' WHERE id=?", {book.run["job_id"].get<std::string>()});
  const OndaraError unready = error_of([&] { queued(book); });
  EXPECT_EQ(unready.code(), "audiobook_not_ready");
  EXPECT_EQ(unready.message(), "The audiobook failed delivery checks.");
  EXPECT_EQ(unready.status_code(), 409);
  EXPECT_EQ(unready.suggestion(),
            "Resolve incomplete or outdated chapters and check delivery again.");
  // Restored so that the edit made through the seam is the only reason left to refuse.
  sql("UPDATE jobs SET status='completed' WHERE id=?", {book.run["job_id"].get<std::string>()});

  const std::int64_t jobs = count("jobs");
  // The seam runs inside create, after the delivery check has passed and before the rows are
  // written. An edit there must be caught by a second look at the revision.
  exports_.set_create_seam([&] { runs_.add_chapter(book.id, revision(book.id), "New", "Text."); });
  const OndaraError changed = error_of([&] { queued(book); });
  EXPECT_EQ(changed.message(), "The book changed while the export was being prepared.");
  EXPECT_EQ(changed.suggestion(), "Check delivery again and retry the export.");
  // Neither a job nor an export row may remain from the refused attempt.
  EXPECT_EQ(count("jobs"), jobs);
  EXPECT_EQ(count("audiobook_exports"), 0);
}

TEST_F(ExportsTest, TwoCreatesWithOneNewKeyGiveOneExport) {
  const Book book = completed({"One."});
  // A second object on the same store plays the rival. The seam is set on exports_ alone, so the
  // inner create does not run it again.
  AudiobookExports racing(store_);
  Record first_inserted;
  exports_.set_create_seam(
      [&] { first_inserted = racing.create(book.id, book.run["id"], "wav", "shared"); });
  // The rival took the key while this call was under way. The call must notice that when it
  // writes, and return the rival's export instead of adding one.
  const Record replayed = exports_.create(book.id, book.run["id"], "wav", "shared");
  EXPECT_EQ(replayed["id"], first_inserted["id"]);
  EXPECT_EQ(count("audiobook_exports"), 1);
  EXPECT_EQ(count("jobs WHERE task='audio.audiobook.export'"), 1);

  // The same race, but the rival asked for mp3, so the key now stands for another export. The two
  // rows counted below are the shared wav and this mp3.
  exports_.set_create_seam([&] { racing.create(book.id, book.run["id"], "mp3", "other"); });
  EXPECT_EQ(code_of([&] { exports_.create(book.id, book.run["id"], "wav", "other"); }),
            "idempotency_conflict");
  EXPECT_EQ(count("audiobook_exports"), 2);
}

TEST_F(ExportsTest, GetAndLatest) {
  const Book book = completed({"One."});
  const Book empty = completed({"Two."});
  // A known book without exports gives an empty result; an unknown book is an error.
  EXPECT_FALSE(exports_.latest(empty.id));
  EXPECT_EQ(code_of([&] { exports_.latest("book_missing"); }), "audiobook_not_found");
  const OndaraError missing = error_of([&] { exports_.get("aexp_missing"); });
  EXPECT_EQ(missing.code(), "export_not_found");
  EXPECT_EQ(missing.message(), "Audiobook export not found.");
  EXPECT_EQ(missing.status_code(), 404);
  queued(book, "wav", "a");
  const Record newer = queued(book, "mp3", "b");
  EXPECT_EQ((*exports_.latest(book.id))["id"], newer["id"]);
  // The result is written by hand, since no worker runs here, to see how get decodes it.
  sql("UPDATE jobs SET result_json='{\"x\": 1}' WHERE id=?", {newer["job_id"].get<std::string>()});
  const Record read = exports_.get(newer["id"]);
  EXPECT_EQ(read["result"], Record({{"x", 1}}));
  // Only the column that held something was replaced by its decoded form; the error is still null
  // and keeps its raw member.
  EXPECT_FALSE(read.contains("result_json"));
  EXPECT_TRUE(read.contains("error_json"));
}

// ---- delivery check ----

TEST(DeliveryPreflight, ReadinessTable) {
  test::TempEngineHome home;
  const fs::path good = home.root() / "good.wav";
  test::write_text(good, "audio");
  const std::string digest = file_sha256(good);
  const fs::path unreadable = home.root() / "locked.wav";
  test::write_text(unreadable, "audio");
  ::chmod(unreadable.c_str(), 0);
  // A process running as root can read the file despite its mode, so the "unreadable" case is
  // added only where the lock has an effect.
  const bool can_read_locked = ::access(unreadable.c_str(), R_OK) == 0;  // root reads anyway
  const auto row = [](const std::string& state, const std::string& sha, const std::string& path) {
    return Record{{"state", state}, {"audio_sha256", sha}, {"path", path}};
  };
  const auto snapshot = [&](std::vector<Record> rows) {
    DeliverySnapshot s;
    s.project = {{"id", "book_1"}, {"revision", 4}};
    s.run = {{"status", "completed"}, {"project_revision", 4}};
    s.expected = {"c1", "c2"};
    s.planned = {"c1", "c2"};
    s.rows = std::move(rows);
    return s;
  };
  struct Case {
    const char* name;
    DeliverySnapshot snapshot;
    bool ready;
  };
  // A skipped item does not stand in the way, but a book with nothing but skipped items has
  // nothing to deliver. The "running" and "failed" rows point to an intact file, so it is their
  // state that refuses them.
  std::vector<Case> cases{
      {"intact", snapshot({row("completed", digest, good), row("skipped", "", "")}), true},
      {"reused", snapshot({row("reused", digest, good)}), true},
      {"all skipped", snapshot({row("skipped", "", ""), row("skipped", "", "")}), false},
      {"pending", snapshot({row("completed", digest, good), row("pending", "", "")}), false},
      {"running", snapshot({row("running", digest, good)}), false},
      {"failed", snapshot({row("failed", digest, good)}), false},
      {"file gone", snapshot({row("completed", digest, (home.root() / "x.wav").string())}), false},
      {"no artifact", snapshot({row("completed", digest, "")}), false},
      {"changed", snapshot({row("completed", std::string(64, '0'), good)}), false},
      {"empty digest", snapshot({row("completed", "", good)}), false},
  };
  if (!can_read_locked) {
    cases.push_back({"unreadable", snapshot({row("completed", digest, unreadable)}), false});
  }
  // The book is at revision 5 while the run was made from 4.
  DeliverySnapshot outdated = snapshot({row("completed", digest, good)});
  outdated.project["revision"] = 5;
  cases.push_back({"outdated", outdated, false});
  // The chapters planned and the chapters now expected must be the same set: one too many is
  // refused here, one too few in the next case.
  DeliverySnapshot excluded = snapshot({row("completed", digest, good)});
  excluded.expected = {"c1"};
  cases.push_back({"chapter excluded after planning", excluded, false});
  DeliverySnapshot added = snapshot({row("completed", digest, good)});
  added.expected = {"c1", "c2", "c3"};
  cases.push_back({"chapter added after planning", added, false});
  // Every fragment is intact; the run's own status is what holds delivery back.
  for (const char* status : {"processing", "paused"}) {
    DeliverySnapshot active = snapshot({row("completed", digest, good)});
    active.run["status"] = status;
    cases.push_back({status, active, false});
  }
  for (const auto& c : cases) EXPECT_EQ(delivery_preflight_ready(c.snapshot), c.ready) << c.name;
}

// ---- claims, leases and outcomes ----

TEST_F(ExportsTest, ClaimsTakeTheOldestAcrossOwnersAndRecoverLapsedLeases) {
  EXPECT_FALSE(exports_.claim("a"));
  const Book book = completed({"One."});
  const Record older = queued(book, "wav", "k1");
  const Record newer = queued(book, "mp3", "k2");
  // Puts ten seconds between the two, so the order does not hang on how close together they were
  // created.
  sql("UPDATE audiobook_exports SET created_at=created_at+10 WHERE id=?",
      {newer["id"].get<std::string>()});
  const auto a = exports_.claim("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, older["id"]);
  EXPECT_EQ(a->owner, "a");
  EXPECT_EQ(a->title, "Book");
  EXPECT_EQ(a->settings_json, one("SELECT settings_json FROM audiobook_plans")->text(0));
  // Empty at this point; source_items fills the list later.
  EXPECT_TRUE(a->excluded_chapters.empty());
  Record view = exports_.get(older["id"]);
  EXPECT_EQ(view["status"], "processing");
  EXPECT_EQ(view["progress"], 2);
  EXPECT_EQ(view["lease_owner"], "a");
  // The lease runs 15 seconds from the claim, whose time is also the job's updated_at.
  EXPECT_NEAR(view["lease_expires_at"].get<double>() -
                  one("SELECT updated_at FROM jobs WHERE id=?", {a->job_id})->real(0),
              15.0, 1e-6);

  const auto b = exports_.claim("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->id, newer["id"]);
  // Both exports are held under live leases, so there is nothing to take.
  EXPECT_FALSE(exports_.claim("b"));

  // Heartbeats: only the holder renews; the progress passed is stored.
  EXPECT_FALSE(exports_.heartbeat(a->id, "b", 45));
  EXPECT_TRUE(exports_.heartbeat(a->id, "a", 45));
  EXPECT_EQ(exports_.get(a->id)["progress"], 45);

  // A lease that lapsed a second ago: still renewable by its holder until a claim clears it,
  // then the next claim of any owner takes it up again in that call.
  sql("UPDATE audiobook_exports SET lease_expires_at=? WHERE id=?",
      {wall_clock_seconds() - 1, a->id});
  EXPECT_TRUE(exports_.heartbeat(a->id, "a", 45));
  // The heartbeat just renewed the lease, so it has to be made to lapse again before another owner
  // can take the export.
  sql("UPDATE audiobook_exports SET lease_expires_at=? WHERE id=?",
      {wall_clock_seconds() - 1, a->id});
  const auto again = exports_.claim("c");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, a->id);
  EXPECT_EQ(exports_.get(a->id)["lease_owner"], "c");
  // The former holder is refused from now on, which is how a worker learns that it has lost its
  // export.
  EXPECT_FALSE(exports_.heartbeat(a->id, "a", 45));

  // With nothing queued a claim still clears lapsed leases and requeues their jobs.
  sql("UPDATE audiobook_exports SET lease_expires_at=? WHERE id=?",
      {wall_clock_seconds() - 1, b->id});
  sql("UPDATE jobs SET status='canceled' WHERE id=?", {a->job_id});
  // Gives the cancelled export a live lease, so the last check can tell a refusal due to the job
  // from one due to the lease.
  sql("UPDATE audiobook_exports SET lease_owner='z', lease_expires_at=? WHERE id=?",
      {wall_clock_seconds() + 100, a->id});
  // A paused job is not put back in the queue, so this claim finds nothing; it still clears the
  // lapsed lease on its way.
  sql("UPDATE jobs SET status='paused' WHERE id=?", {b->job_id});
  EXPECT_FALSE(exports_.claim("d"));
  EXPECT_TRUE(exports_.get(b->id)["lease_owner"].is_null());
  // A job marked as processing that nobody holds counts as abandoned, so the next claim takes it.
  sql("UPDATE jobs SET status='processing' WHERE id=?", {b->job_id});
  const auto requeued = exports_.claim("d");
  ASSERT_TRUE(requeued);
  EXPECT_EQ(requeued->id, b->id);
  // The owner matches and the lease is live; the job's status alone makes the heartbeat fail.
  EXPECT_FALSE(exports_.heartbeat(a->id, "z", 45));  // the job was cancelled
}

// The run row is deleted directly. The claim passes over an export it cannot join to a run, and
// leaves its job queued.
TEST_F(ExportsTest, AnExportWhoseRunIsGoneIsNeverClaimed) {
  const Book book = completed({"One."});
  const Record view = queued(book);
  sql("DELETE FROM audiobook_runs");
  EXPECT_FALSE(exports_.claim("a"));
  EXPECT_EQ(job_status(view), "queued");
}

TEST_F(ExportsTest, SourceItemsRecheckTheBookAndListExcludedChapters) {
  const Book book = completed({"One.\n\nTwo.", "Skipped.", "Three."}, {true, false, true});
  queued(book);
  auto claim = exports_.claim("a");
  ASSERT_TRUE(claim);
  // Does two things: it returns the fragments in order and writes the excluded chapters into the
  // claim, which is why the claim is not const.
  const auto items = exports_.source_items(*claim);
  // Two fragments from the first chapter and one from the third; the excluded second chapter gives
  // none.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ordinal, 0);
  EXPECT_EQ(items[0].chapter_title, "Chapter 1");
  EXPECT_EQ(items[2].chapter_title, "Chapter 3");
  EXPECT_EQ(items[0].chapter_id, items[1].chapter_id);
  EXPECT_EQ(items[1].audio_sha256, file_sha256(items[1].path));
  const auto chapters = runs_.list_chapters(book.id);
  EXPECT_EQ(claim->excluded_chapters, std::vector<std::string>{chapters[1]["id"]});

  // A changed fragment: not ready any more, the excluded list still set.
  test::write_text(items[2].path, tone(10, 16000));
  // Emptied first, so finding the entry again shows that the list is filled even when the call
  // ends in an error.
  claim->excluded_chapters.clear();
  const OndaraError changed = error_of([&] { exports_.source_items(*claim); });
  EXPECT_EQ(changed.code(), "audiobook_not_ready");
  EXPECT_EQ(changed.message(), "The audiobook is no longer ready.");
  EXPECT_EQ(claim->excluded_chapters.size(), 1u);

  // Renaming raises the book's revision. The changed fragment is still in place, so getting
  // outdated_run shows that the revision is checked before the files.
  runs_.update_project_title(book.id, revision(book.id), "Renamed");
  const OndaraError outdated = error_of([&] { exports_.source_items(*claim); });
  EXPECT_EQ(outdated.code(), "outdated_run");
  EXPECT_EQ(outdated.message(), "The book changed after export was queued.");
}

TEST_F(ExportsTest, SourceItemsUseThePickedTakeAndOnlyFinishedItems) {
  const Book book = completed({"One.\n\nTwo.\n\nThree."});
  const std::string run_id = book.run["id"];
  // A second take of the middle fragment, picked for the book; the last fragment skipped.
  const auto planned = one("SELECT segment_id,fingerprint FROM audiobook_plan_items WHERE ordinal=1");
  // Half as long as the generated tones, 800 / 16000 = 0.05 seconds, so its digest differs from
  // theirs.
  const fs::path take = fragment(tone(800, 16000));
  const std::string digest = file_sha256(take);
  sql("INSERT INTO artifacts VALUES ('art_pick', ?, 'audio/wav', ?, 0.05, 't', NULL)",
      {take.string(), static_cast<std::int64_t>(fs::file_size(take))});
  sql("INSERT INTO audiobook_generations VALUES ('gen_pick', ?, ?, ?, ?, 'art_pick', ?, 1.0)",
      {book.id, run_id, planned->text(0), planned->text(1), digest});
  runs_.select_take(book.id, run_id, 1, "gen_pick");
  // A skipped item has nothing to deliver and must not appear among the sources.
  sql("UPDATE audiobook_run_items SET state='skipped' WHERE run_id=? AND ordinal=2", {run_id});
  // The first fragment has no picked take, so its own generation is the one expected.
  const std::string own = one("SELECT generation_id FROM audiobook_run_items WHERE run_id=? AND "
                              "ordinal=0",
                              {run_id})
                              ->text(0);
  queued(book);
  auto claim = exports_.claim("a");
  ASSERT_TRUE(claim);
  const auto items = exports_.source_items(*claim);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].ordinal, 0);
  EXPECT_EQ(items[0].generation_id, own);
  EXPECT_EQ(items[1].ordinal, 1);
  EXPECT_EQ(items[1].generation_id, "gen_pick");
  EXPECT_EQ(items[1].path, take.string());
  EXPECT_EQ(items[1].audio_sha256, digest);
}

// Takes four exports to their ends: completed, cancelled, failed with a foreign exception and
// failed with an error of the engine. A write needs both the lease and a job that is still active,
// and each part removes one of the two or changes what is reported.
TEST_F(ExportsTest, CompleteAndFailWriteOnlyForTheHolderOfAnActiveJob) {
  const Book book = completed({"One."});
  const ExportArtifact audio{"art_a", "/x/a.wav", "audio/wav", 10, 1.5, "t"};
  const ExportArtifact manifest{"art_m", "/x/m.json", "application/json", 5, std::nullopt, "t"};
  const Record details = {
      {"format", "wav"}, {"duration_seconds", 1.5}, {"chapter_count", 1}, {"audio_sha256", "abc"}};

  const Record first = queued(book, "wav", "k1");
  auto claim = exports_.claim("a");
  // A copy of the real claim with another owner, so nothing but the lease can be the reason for
  // the refusal.
  ExportClaim stranger = *claim;
  stranger.owner = "b";
  EXPECT_FALSE(exports_.complete(stranger, audio, manifest, details));
  exports_.fail(stranger, std::make_exception_ptr(std::runtime_error("x")));
  EXPECT_EQ(job_status(first), "processing");
  // The generated fragments have ids that start with art_f, so the pattern matches only what
  // complete would have written.
  EXPECT_EQ(count("artifacts WHERE id LIKE 'art_a%' OR id='art_m'"), 0);
  // Details that are not an object are refused, and the claim stays usable: the next line
  // completes with it.
  EXPECT_THROW(exports_.complete(*claim, audio, manifest, Record()), std::invalid_argument);
  ASSERT_TRUE(exports_.complete(*claim, audio, manifest, details));
  const Record done = exports_.get(first["id"]);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["progress"], 100);
  // The stored result is the details with four members added, an id and a path for each of the two
  // artifacts.
  EXPECT_EQ(unordered(done["result"]), nlohmann::json::parse(R"({"format":"wav",
      "duration_seconds":1.5,"chapter_count":1,"audio_sha256":"abc","audio_artifact_id":"art_a",
      "audio_path":"/x/a.wav","manifest_artifact_id":"art_m","manifest_path":"/x/m.json"})"));
  EXPECT_EQ(done["audio_artifact_id"], "art_a");
  EXPECT_EQ(done["manifest_artifact_id"], "art_m");
  EXPECT_TRUE(done["completed_at"].is_number());
  EXPECT_TRUE(done["lease_owner"].is_null());
  // SQLite gives 0 or 1 for a comparison, so the sums count rows: both belong to the job, and one,
  // the manifest, has no duration.
  const auto rows =
      one("SELECT COUNT(*), SUM(originating_job_id=?), SUM(duration_seconds IS NULL)"
          " FROM artifacts WHERE id IN ('art_a','art_m')",
          {first["job_id"].get<std::string>()});
  EXPECT_EQ(rows->integer(0), 2);
  EXPECT_EQ(rows->integer(1), 2);
  EXPECT_EQ(rows->integer(2), 1);

  // Cancelled while rendering: no completion, the lease stays until a failure releases it.
  const Record second = queued(book, "mp3", "k2");
  claim = exports_.claim("a");
  sql("UPDATE jobs SET status='canceled', error_json='{\"code\": \"job_canceled\"}' WHERE id=?",
      {second["job_id"].get<std::string>()});
  // Cancelling the job is enough to refuse the completion, although the lease is still held by
  // this owner.
  EXPECT_FALSE(exports_.complete(*claim, audio, manifest, details));
  EXPECT_EQ(exports_.get(second["id"])["lease_owner"], "a");
  // The failure only releases the lease here. The status and the error written by the cancellation
  // stay as they were.
  exports_.fail(*claim, std::make_exception_ptr(AudiobookExportCanceled()));
  Record canceled = exports_.get(second["id"]);
  EXPECT_EQ(canceled["status"], "canceled");
  EXPECT_EQ(canceled["error"], Record({{"code", "job_canceled"}}));
  EXPECT_TRUE(canceled["lease_owner"].is_null());

  // A failure that is no OndaraError: the export's code with a generic message; its own text
  // (a path here) stays out of the job.
  const Record third = queued(book, "m4a", "k3");
  claim = exports_.claim("a");
  exports_.fail(*claim, std::make_exception_ptr(std::runtime_error("/private/path: bad header")));
  const Record failed = exports_.get(third["id"]);
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["error"], Record({{"code", "audiobook_export_failed"},
                                     {"message", "Unexpected Ondara service error."},
                                     {"retryable", true}}));
  EXPECT_TRUE(failed["lease_owner"].is_null());

  // An error's own code is kept and its message is cut to 500 characters (not bytes), while a
  // non-retryable error is still stored as retryable.
  std::string long_message;
  for (int i = 0; i < 600; ++i) long_message += "é";
  const Record fourth = queued(book, "wav", "k4");
  claim = exports_.claim("a");
  // The text is 600 characters in 1200 bytes. Cutting by bytes would keep 250 characters, so the
  // 1000 bytes expected below show that characters are counted.
  exports_.fail(*claim,
                std::make_exception_ptr(make_ondara_error("incompatible_audio", long_message)));
  const Record error = exports_.get(fourth["id"])["error"];
  EXPECT_EQ(error["code"], "incompatible_audio");
  EXPECT_EQ(error["message"], long_message.substr(0, 1000));  // 500 two-byte characters
  EXPECT_EQ(error["retryable"], true);
}

// ---- rendering ----

class RenderTest : public ExportsTest {
 protected:
  fs::path folder() { return home_.artifact_dir() / "audiobook-exports"; }
  ExportClaim claim(const std::string& format, const std::string& title = "Book") {
    ExportClaim c;
    c.owner = "a";
    c.id = "aexp_1";
    c.project_id = "book_1";
    c.project_revision = 3;
    c.run_id = "run_1";
    c.job_id = "job_1";
    c.format = format;
    c.title = title;
    c.settings_json = R"({"voice": "default", "speed": 1.0})";
    c.excluded_chapters = {"chapter_x"};
    return c;
  }
  // fragment() raises the counter before it is read here, so the first item has ordinal 1 and
  // generation gen_1. The digest is taken now, so a later change to the file makes the item stale.
  ExportItem item(const std::string& chapter, const std::string& bytes,
                  const std::string& title = "") {
    const fs::path path = fragment(bytes);
    return {.ordinal = artifacts_,
            .chapter_id = chapter,
            .chapter_revision = 1,
            .chapter_title = title.empty() ? "Title " + chapter : title,
            .generation_id = "gen_" + std::to_string(artifacts_),
            .path = path.string(),
            .audio_sha256 = file_sha256(path)};
  }
  // A folder holding only an executable "ffmpeg" running `script` under /bin/sh.
  fs::path fake_ffmpeg(const std::string& script) {
    const fs::path bin = home_.root() / "fake-bin";
    fs::create_directories(bin);
    // Cases set PATH to this folder alone, so the script restores the system folders for the tools
    // it calls itself.
    test::write_text(bin / "ffmpeg", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + script);
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    return bin;
  }
};

TEST_F(RenderTest, AWavExportJoinsFragmentsIntoChaptersWithoutFfmpeg) {
  // Points PATH at a folder without an ffmpeg, so a wav export that needed the tool would fail.
  const test::ScopedEnvironment no_tools({{"PATH", (home_.root() / "empty").string()}});
  // Only neighbouring fragments of one chapter are joined. The last c1 comes after c2, so it opens
  // a third chapter instead of extending the first.
  const std::vector<ExportItem> items{item("c1", tone(1000, 16000), "Eins ü"),
                                      item("c1", tone(2000, 16000)), item("c2", tone(3000, 16000)),
                                      item("c1", tone(1000, 16000))};
  const RenderedExport out = render_export(claim("wav", "Bücher"), items);
  EXPECT_EQ(out.audio.media_type, "audio/wav");
  EXPECT_EQ(fs::path(out.audio.path).parent_path(), folder());
  EXPECT_EQ(fs::path(out.audio.path).filename(), out.audio.id + ".wav");
  // 1000 + 2000 + 3000 + 1000 = 7000 frames at 16000 a second.
  EXPECT_EQ(out.audio.duration, 0.4375);
  // The streaming writer's header takes 80 bytes, followed by 7000 frames of 2 bytes.
  EXPECT_EQ(out.audio.size, 80 + 7000 * 2);
  EXPECT_EQ(out.manifest.created_at, out.audio.created_at);
  EXPECT_FALSE(out.manifest.duration);
  EXPECT_EQ(names_in(folder()), sorted({out.audio.id + ".wav", out.manifest.id + ".json"}));
  const support::WavHeader header = support::read_wav_file_header(out.audio.path);
  EXPECT_EQ(header.frame_count, 7000u);
  EXPECT_EQ(header.frame_rate, 16000u);
  // The joined samples are the fragments' samples in order.
  std::string joined;
  for (const auto& i : items) {
    const std::string bytes = test::read_text(i.path);
    // The fragments have plain 44-byte headers while the joined file has one of 80, hence the two
    // offsets.
    joined += bytes.substr(44);
  }
  EXPECT_EQ(test::read_text(out.audio.path).substr(80), joined);

  const std::string text = test::read_text(out.manifest.path);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("\"title\": \"Bücher\""), std::string::npos);
  const Record manifest = Record::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : manifest.items()) keys.push_back(key);
  // The manifest's members are written in alphabetical order, and this list checks the order too.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "audio_artifact_id", "audio_sha256", "chapters", "created_at", "duration_ms",
                      "duration_seconds", "excluded_chapters", "export_id", "format",
                      "outdated_chapters", "project_id", "project_revision", "run_id",
                      "schema_version", "scope", "settings_snapshot", "title"}));
  EXPECT_EQ(manifest["schema_version"], "ondara.audiobook.v2");
  EXPECT_EQ(manifest["duration_ms"], 438);  // 437.5 to the even neighbour
  EXPECT_EQ(manifest["audio_sha256"], file_sha256(out.audio.path));
  EXPECT_EQ(unordered(manifest["settings_snapshot"]),
            nlohmann::json::parse(R"({"voice":"default","speed":1.0})"));
  EXPECT_EQ(manifest["excluded_chapters"], Record::array({"chapter_x"}));
  EXPECT_EQ(manifest["outdated_chapters"], Record::array());
  ASSERT_EQ(manifest["chapters"].size(), 3u);
  const Record& first = manifest["chapters"][0];
  EXPECT_EQ(first["id"], "c1");
  EXPECT_EQ(first["title"], "Eins ü");
  EXPECT_EQ(first["start_seconds"], 0.0);
  // The first chapter covers two fragments, (1000 + 2000) / 16000 = 0.1875 seconds.
  EXPECT_EQ(first["end_seconds"], 0.1875);
  EXPECT_EQ(first["generation_ids"],
            Record::array({items[0].generation_id, items[1].generation_id}));
  EXPECT_EQ(manifest["chapters"][2]["id"], "c1");
  // The third chapter begins after 6000 frames, 6000 / 16000 = 0.375 seconds.
  EXPECT_EQ(manifest["chapters"][2]["start_seconds"], 0.375);
  EXPECT_EQ(out.details.dump(), R"({"format":"wav","duration_seconds":0.4375,"chapter_count":3,)"
                                R"("audio_sha256":")" +
                                    manifest["audio_sha256"].get<std::string>() + "\"}");

  // Formats that need FFmpeg fail without it and leave nothing.
  const OndaraError missing =
      error_of([&] { render_export(claim("m4b"), {item("c1", tone(100, 16000))}); });
  EXPECT_EQ(missing.code(), "ffmpeg_unavailable");
  EXPECT_EQ(missing.message(), "FFmpeg is required for this export format.");
  // The two files are those of the wav export above; the failed m4b added nothing.
  EXPECT_EQ(names_in(folder()).size(), 2u);
}

TEST_F(RenderTest, RefusedFragmentsLeaveNoFileBehind) {
  struct Case {
    const char* name;
    std::vector<std::string> fragments;
    bool change_second;
    std::string code;
  };
  // In each case the first fragment is good and the second is refused, so the render has already
  // begun when it fails and has something to clean up.
  const std::vector<Case> cases{
      {"rate", {tone(100, 16000), tone(100, 24000)}, false, "incompatible_audio"},
      {"channels", {tone(100, 16000), tone(100, 16000, 2)}, false, "incompatible_audio"},
      {"changed", {tone(100, 16000), tone(100, 16000)}, true, "audio_missing_or_changed"},
  };
  for (const auto& c : cases) {
    std::vector<ExportItem> items;
    for (const auto& bytes : c.fragments) items.push_back(item("c1", bytes));
    // Written after the item took its digest, so the file no longer matches it.
    if (c.change_second) test::write_text(items[1].path, tone(101, 16000));
    EXPECT_EQ(code_of([&] { render_export(claim("wav"), items); }), c.code) << c.name;
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{}) << c.name;
  }
  const std::vector<ExportItem> items{item("c1", tone(100, 16000))};
  // The callable says stop at the first question, so the render ends as cancelled although the
  // fragment is good.
  EXPECT_EQ(code_of([&] { render_export(claim("wav"), items, [] { return false; }); }),
            "audiobook_export_canceled");
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
}

TEST_F(RenderTest, AnM4bCarriesTheChapterMarksAndLeavesOnlyItsTwoFiles) {
  // The title holds characters with a meaning in FFmpeg's metadata format: an equals sign, a
  // semicolon, a hash, a backslash and a line break. All come back as written except the line
  // break, which becomes a space.
  const std::vector<ExportItem> items{item("c1", tone(1000, 16000), "A=B; #1\\\nx"),
                                      item("c2", tone(3000, 16000), "Second")};
  const RenderedExport out = render_export(claim("m4b", "T=1"), items);
  EXPECT_EQ(out.audio.media_type, "audio/mp4");
  EXPECT_EQ(names_in(folder()), sorted({out.audio.id + ".m4b", out.manifest.id + ".json"}));
  const Record probe =
      Record::parse(tool_output({"/usr/bin/ffprobe", "-v", "error", "-show_chapters",
                                 "-show_format", "-of", "json", out.audio.path}));
  ASSERT_EQ(probe["chapters"].size(), 2u) << probe.dump();
  // 1000 / 16000 is 62.5 ms, rounded to the even 62. The next chapter starts on the same mark, so
  // there is no gap, and ends at 4000 / 16000 = 0.25 seconds.
  EXPECT_EQ(probe["chapters"][0]["end_time"], "0.062000");
  EXPECT_EQ(probe["chapters"][1]["start_time"], "0.062000");
  EXPECT_EQ(probe["chapters"][1]["end_time"], "0.250000");
  EXPECT_EQ(probe["chapters"][0]["tags"]["title"], "A=B; #1\\ x");
  EXPECT_EQ(probe["format"]["tags"]["title"], "T=1");
  EXPECT_EQ(probe["format"]["tags"]["album"], "Ondara Audiobook");
  EXPECT_EQ(out.details["audio_sha256"], file_sha256(out.audio.path));
}

TEST_F(RenderTest, FfmpegFailuresReportTheirDiagnosticsAndCleanUp) {
  struct Case {
    std::string script;
    std::string message;
  };
  // The second script writes a y, 1199 x and a line break. The message keeps the last 500
  // characters, 499 x and the line break, so the y is gone. The third ends with success but writes
  // no file, which also counts as a failure.
  const std::vector<Case> cases{
      {"exit 1\n", "FFmpeg export failed."},
      {"printf '%01200d\\n' 0 | tr 0 x | sed 's/^x/y/' >&2; exit 1\n",
       std::string(499, 'x') + "\n"},
      {"exit 0\n", "FFmpeg export failed."},  // no output file
  };
  for (const auto& c : cases) {
    const test::ScopedEnvironment path({{"PATH", fake_ffmpeg(c.script).string()}});
    const OndaraError failure =
        error_of([&] { render_export(claim("mp3"), {item("c1", tone(100, 16000))}); });
    EXPECT_EQ(failure.code(), "audiobook_export_failed") << c.script;
    EXPECT_EQ(failure.message(), c.message) << c.script;
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{}) << c.script;
  }
}

TEST_F(RenderTest, FfmpegGetsTheJoinedWavAndTheMetadataFileWithTheFormatsCodec) {
  const fs::path recorded = home_.root() / "arguments.txt";
  // The script writes its own path and each argument on a line, then creates an empty file named
  // by the last argument. The loop with an empty body is there to leave that argument in a
  // variable. Without an output file the render would fail.
  const test::ScopedEnvironment path(
      {{"PATH", fake_ffmpeg("printf '%s\\n' \"$0\" \"$@\" > '" + recorded.string() +
                            "'\nfor last; do :; done\n: > \"$last\"\n")
                    .string()}});
  const std::map<std::string, std::vector<std::string>> codecs{
      {"mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
      {"m4a", {"-c:a", "aac", "-b:a", "192k"}},
      {"m4b", {"-c:a", "aac", "-b:a", "192k"}},
  };
  for (const auto& [format, codec] : codecs) {
    const RenderedExport out = render_export(claim(format), {item("c1", tone(100, 16000))});
    // Work files begin with a dot and carry the id of the audio they lead to, so they cannot be
    // taken for delivered files.
    const std::string base = (folder() / ("." + out.audio.id)).string();
    // The order of the inputs matters: the joined wav is input 0 and gives the audio, and the
    // metadata file is input 1 and gives the tags and chapters.
    std::vector<std::string> expected{(home_.root() / "fake-bin" / "ffmpeg").string(),
                                      "-nostdin",
                                      "-y",
                                      "-v",
                                      "error",
                                      "-i",
                                      base + ".staging.wav",
                                      "-i",
                                      base + ".ffmetadata",
                                      "-map",
                                      "0:a",
                                      "-map_metadata",
                                      "1",
                                      "-map_chapters",
                                      "1"};
    expected.insert(expected.end(), codec.begin(), codec.end());
    expected.push_back(base + ".staging." + format);
    std::vector<std::string> arguments;
    std::istringstream lines(test::read_text(recorded));
    for (std::string line; std::getline(lines, line);) arguments.push_back(line);
    EXPECT_EQ(arguments, expected) << format;
  }
}

TEST_F(RenderTest, ACancellationWhileFfmpegRunsEndsItAndRemovesEveryFile) {
  const fs::path marker = home_.root() / "started";
  // Creates the output and then the marker, so there is a partial file to remove once the marker
  // is seen. With exec the sleep takes the place of the shell, so the signal sent to the child
  // ends the sleep itself.
  const test::ScopedEnvironment path(
      {{"PATH", fake_ffmpeg("for last; do :; done\n: > \"$last\"\n: > '" + marker.string() +
                            "'\nexec sleep 600\n")
                    .string()}});
  std::atomic<bool> go_on{true};
  // Waits for the marker, so the cancellation falls while the child is running and not before it
  // starts. The flag is atomic because the render reads it on the other thread.
  std::thread canceller([&] {
    test::eventually([&] { return fs::exists(marker); }, 60);
    go_on.store(false);
  });
  const OndaraError failure = error_of([&] {
    render_export(claim("m4a"), {item("c1", tone(100, 16000))}, [&] { return go_on.load(); });
  });
  canceller.join();
  EXPECT_EQ(failure.code(), "audiobook_export_canceled");
  EXPECT_EQ(failure.suggestion(), "Start the export again if you still want it.");
  EXPECT_FALSE(failure.retryable());
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
}

TEST_F(RenderTest, LeftoversOfUnfinishedRendersGoAndEverythingElseStays) {
  const std::string a = "art_" + std::string(32, 'a');
  const std::string b = "art_" + std::string(32, 'b');
  const std::string c = "art_" + std::string(32, 'c');
  // Hidden work files go even though the audio with id a was published. The two files named after
  // c look like deliveries, but no artifact is recorded for them.
  const std::vector<std::string> leftovers{"." + a + ".staging.wav",
                                           "." + a + ".staging.m4a",
                                           "." + a + ".ffmetadata",
                                           "." + a + ".stderr.log",
                                           c + ".wav",
                                           c + ".json"};
  // Published files (one by its id, one by its path), and names no render gives.
  const std::vector<std::string> kept{a + ".m4b",
                                      "renamed.json",
                                      "." + a + ".staging.wav.keep",
                                      "." + a + ".staging.flac",
                                      ".art_abc.staging.wav",
                                      a + ".txt",
                                      "notes.wav"};
  for (const auto& name : leftovers) test::write_text(folder() / name, "x");
  for (const auto& name : kept) test::write_text(folder() / name, "x");
  // The recorded path lies elsewhere, so a.m4b in the folder can be kept only because of its id.
  persistence::PersistedArtifactRecord audio;
  audio.id = a;
  audio.path = "/elsewhere/" + a + ".m4b";
  audio.created_at = "2026-01-01T00:00:00+00:00";
  store_.record_artifact(audio);
  // The other way round: the id b does not occur in the file name, so renamed.json is kept because
  // of its recorded path.
  persistence::PersistedArtifactRecord manifest = audio;
  manifest.id = b;
  manifest.path = (folder() / "renamed.json").string();
  store_.record_artifact(manifest);
  // A folder of a joined WAV's name stays; a link of one goes, what it names stays.
  fs::create_directories(folder() / ("." + b + ".staging.wav"));
  test::write_text(home_.root() / "outside.wav", "outside");
  // The link bears the name of a work file and is removed, but the file outside that it points to
  // must not be touched.
  fs::create_symlink(home_.root() / "outside.wav", folder() / ("." + c + ".staging.wav"));

  remove_unfinished_render_files(store_);
  std::vector<std::string> expected = kept;
  // This one is the folder made above; only files and links of such names are removed.
  expected.push_back("." + b + ".staging.wav");
  EXPECT_EQ(names_in(folder()), sorted(expected));
  EXPECT_EQ(test::read_text(home_.root() / "outside.wav"), "outside");
}

TEST(FfmpegRunner, ResultsAndStops) {
  test::TempEngineHome home;
  const fs::path root = home.root();
  const auto sh = [](const std::string& script) {
    return std::vector<std::string>{"/bin/sh", "-c", script};
  };
  // A null callable means that nobody is asked and the child runs to its end.
  FfmpegOutcome plain = _run_ffmpeg_cancellable(sh("exit 1"), root, "s1", nullptr);
  EXPECT_EQ(plain.exit_status, 1);
  EXPECT_EQ(plain.diagnostics, "");
  // Octal 377 is the byte 0xFF, which is not valid UTF-8 and comes back as the replacement
  // character, the three bytes EF BF BD.
  FfmpegOutcome bytes =
      _run_ffmpeg_cancellable(sh("printf 'a\\377b\\n' >&2"), root, "s2", [] { return true; });
  EXPECT_EQ(bytes.exit_status, 0);
  // The literal is split because the b would otherwise be read as another digit of the hexadecimal
  // escape.
  EXPECT_EQ(bytes.diagnostics,
            "a\xEF\xBF\xBD"
            "b\n");
  // A child ended by a signal reports the signal's number as a negative status, here 9 for KILL.
  EXPECT_EQ(_run_ffmpeg_cancellable(sh("kill -KILL $$"), root, "s3", nullptr).exit_status, -9);
  int asked = 0;
  // The first question is answered with yes and the second with no, so the child is stopped at the
  // second look instead of sleeping for ten minutes.
  EXPECT_THROW(
      _run_ffmpeg_cancellable(sh("exec sleep 600"), root, "s4", [&] { return ++asked < 2; }),
      AudiobookExportCanceled);
  // A child that ignores the terminate request is killed.
  EXPECT_THROW(_run_ffmpeg_cancellable(sh("trap '' TERM; while :; do sleep 1; done"), root, "s5",
                                       [] { return false; }),
               AudiobookExportCanceled);
  // A program that cannot be started raises an error of the system; it does not give an exit
  // status.
  EXPECT_THROW(_run_ffmpeg_cancellable({(root / "missing").string()}, root, "s6", nullptr),
               std::system_error);
  // The file that collects standard error has to go on every way out, including the runs that
  // ended in an exception.
  for (const char* id : {"s1", "s2", "s3", "s4", "s5", "s6"}) {
    EXPECT_FALSE(fs::exists(root / ("." + std::string(id) + ".stderr.log"))) << id;
  }
  EXPECT_NO_THROW(_ensure_export_should_continue(nullptr));
  EXPECT_NO_THROW(_ensure_export_should_continue([] { return true; }));
}

// Standard error reaches the diagnostics as FFmpeg wrote it: nothing added after an unterminated
// last line, a line longer than 1 MiB in one piece.
TEST(FfmpegRunner, DiagnosticsAreTheChildsStandardErrorAsWritten) {
  test::TempEngineHome home;
  const auto sh = [](const std::string& script) {
    return std::vector<std::string>{"/bin/sh", "-c", script};
  };
  EXPECT_EQ(
      _run_ffmpeg_cancellable(sh("printf 'one\\ntwo' >&2"), home.root(), "t", nullptr).diagnostics,
      "one\ntwo");
  // 1,500,000 characters are more than the 1,048,576 of one MiB, so the line would show any limit
  // or split at that size.
  const FfmpegOutcome long_line =
      _run_ffmpeg_cancellable(sh("head -c 1500000 /dev/zero | tr '\\000' x >&2; printf 'y\\n' >&2"),
                              home.root(), "u", nullptr);
  EXPECT_EQ(long_line.diagnostics, std::string(1500000, 'x') + "y\n");
}

// While set, the parent of every fork waits a second before it goes on, so a child that exits at
// once has ended before the runner first looks at it.
std::atomic<bool> hold_up_forks{false};

// Runs in the parent right after each fork once it is registered, and does nothing while the flag
// is off.
void hold_up_parent() {
  if (hold_up_forks.load()) ::usleep(1'000'000);
}

// Each turn looks at the child before it asks: a child that ended before the first look is never
// asked about, even by a callable that would stop it.
TEST(FfmpegRunner, AChildThatEndedBeforeTheFirstLookIsNeverAskedAbout) {
  // A fork handler cannot be taken back, so the static registers it once per process, and the flag
  // keeps it idle for other tests.
  static const int registered = ::pthread_atfork(nullptr, hold_up_parent, nullptr);
  ASSERT_EQ(registered, 0);
  test::TempEngineHome home;
  int asked = 0;
  hold_up_forks.store(true);
  FfmpegOutcome outcome;
  // The callable would cancel the run if it were asked. The exit status 4, the missing exception
  // and the count of 0 show together that it was not.
  EXPECT_NO_THROW(outcome =
                      _run_ffmpeg_cancellable({"/bin/sh", "-c", "exit 4"}, home.root(), "q", [&] {
                        ++asked;
                        return false;
                      }));
  hold_up_forks.store(false);
  EXPECT_EQ(outcome.exit_status, 4);
  EXPECT_EQ(asked, 0);
}

TEST(ExportFormatting, EscapesAndRounding) {
  EXPECT_EQ(_ffmetadata_escape("A=B"), "A\\=B");
  // Four characters get a backslash before them, a line feed becomes a space and a carriage return
  // stays as it is.
  EXPECT_EQ(_ffmetadata_escape("a=b;c#d\\e\nf\rg"), "a\\=b\\;c\\#d\\\\e f\rg");
  // Ties go to the even neighbour: 62.5 becomes 62 and 187.5 becomes 188.
  EXPECT_EQ(_milliseconds(0.0625), 62);
  EXPECT_EQ(_milliseconds(0.1875), 188);
  EXPECT_EQ(_milliseconds(1000.0 / 16000.0 * 3), 188);
  EXPECT_EQ(_milliseconds(0.0), 0);
}

// ---- the streaming WAV writer ----

TEST(WavStreamWriter, WritesAPlainWaveAndSwitchesToRf64PastTheRiffLimit) {
  test::TempEngineHome home;
  const fs::path path = home.root() / "out.wav";
  {
    // Two channels of 2-byte samples make a frame of 4 bytes. The two writes of 6 bytes each end
    // inside a frame, yet together they are 3 whole frames.
    support::WavStreamWriter writer(path, 2, 2, 24000);
    writer.write(std::string(6, 'a'));
    writer.write(std::string(6, 'b'));
    writer.close();
  }
  const std::string bytes = test::read_text(path);
  const support::WavHeader header = support::read_wav_header(bytes);
  EXPECT_EQ(header.channels, 2);
  EXPECT_EQ(header.frame_rate, 24000u);
  EXPECT_EQ(header.frame_count, 3u);
  EXPECT_EQ(support::wav_sample_bytes(bytes, header), "aaaaaabbbbbb");
  {
    // Writes over the longer file from before, so the exact size checked below also shows that no
    // old bytes remain.
    support::WavStreamWriter odd(path, 1, 1, 8000);
    odd.write("xyz");
    odd.close();
  }
  const std::string padded = test::read_text(path);
  // 80 bytes of header, 3 of data and 1 pad byte, since a chunk must end at an even offset. The
  // pad is not counted in the data size.
  EXPECT_EQ(padded.size(), 84u);
  EXPECT_EQ(support::read_wav_header(padded).data_size, 3u);

  // Reads n bytes with the lowest first. The cast to unsigned char keeps bytes of 0x80 and above
  // from turning negative when they are widened.
  const auto le = [](const std::string& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(static_cast<unsigned char>(b[at + i])) << 8 * i;
    return v;
  };
  // The 72 is the part of the 80-byte header that the RIFF size counts, everything but its first 8
  // bytes. The limit itself is odd, which decides the two cases below.
  const std::uint64_t limit = 0xFFFFFFFFull - 72;  // the largest data a RIFF size describes
  const std::string fits = support::wav_stream_header(1, 2, 24000, limit - 1);
  EXPECT_EQ(fits.substr(0, 4), "RIFF");
  // limit - 1 is even and needs no pad byte, so the size is limit - 1 + 72 = 0xFFFFFFFE.
  EXPECT_EQ(le(fits, 4, 4), 0xFFFFFFFEull);
  EXPECT_EQ(le(fits, 76, 4), limit - 1);
  // One byte more, with its pad byte, no longer fits.
  EXPECT_EQ(support::wav_stream_header(1, 2, 24000, limit).substr(0, 4), "RF64");
  const std::uint64_t big = 5'000'000'000ull;
  const std::string rf64 = support::wav_stream_header(1, 2, 24000, big);
  ASSERT_EQ(rf64.size(), support::WAV_STREAM_HEADER_SIZE);
  EXPECT_EQ(rf64.substr(0, 4), "RF64");
  // In the RF64 form both 32-bit sizes are filled with ones, and the true values stand in the ds64
  // chunk: the RIFF size at 20, the data size at 28 and the frame count at 36.
  EXPECT_EQ(le(rf64, 4, 4), 0xFFFFFFFFull);
  EXPECT_EQ(rf64.substr(12, 4), "ds64");
  EXPECT_EQ(le(rf64, 20, 8), big + 72);
  EXPECT_EQ(le(rf64, 28, 8), big);
  // Mono 16-bit frames are 2 bytes, so there are half as many frames as bytes.
  EXPECT_EQ(le(rf64, 36, 8), big / 2);
  EXPECT_EQ(rf64.substr(72, 4), "data");
  EXPECT_EQ(le(rf64, 76, 4), 0xFFFFFFFFull);

  // FFmpeg reads the RF64 form: a sparse file of that size lasts its 64-bit frame count.
  const fs::path sparse = home.root() / "sparse.wav";
  // Only the header is written. Extending the file then gives it its nominal 5 GB length without
  // writing any samples.
  test::write_text(sparse, rf64);
  fs::resize_file(sparse, support::WAV_STREAM_HEADER_SIZE + big);
  const std::string duration = tool_output({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                            "format=duration", "-of", "csv=p=0", sparse.string()});
  // 2,500,000,000 frames at 24000 a second last about 104,166.67 seconds; a reader that used the
  // 32-bit size would arrive at less.
  EXPECT_NEAR(std::stod(duration), static_cast<double>(big / 2) / 24000.0, 0.01);
}

// ---- the worker ----

class ExportDispatcherTest : public ExportsTest {
 protected:
  // A renderer that waits until it is told to stop (or 60 s pass) and then raises the
  // cancellation, signalling when it started.
  ExportRenderer waiting_renderer() {
    return [this](const ExportClaim&, const std::vector<ExportItem>&,
                  const std::function<bool()>& should_continue) -> RenderedExport {
      {
        std::lock_guard lock(mutex_);
        rendering_ = true;
      }
      changed_.notify_all();
      // Polls the way a real render does. When the answer turns to stop, the next line raises the
      // cancellation; the error after it is reached only if the 60 seconds pass without a stop.
      test::eventually([&] { return !should_continue(); }, 60);
      _ensure_export_should_continue(should_continue);
      throw std::runtime_error("never told to stop");
    };
  }
  void wait_rendering() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [&] { return rendering_; }));
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  // A flag beside the condition variable, so a render that started before the test began to wait
  // is still noticed.
  bool rendering_ = false;
};

TEST_F(ExportDispatcherTest, StepRendersOldestFirstAndCompletes) {
  AudiobookExportDispatcher dispatcher{AudiobookExports(store_)};
  EXPECT_EQ(dispatcher.owner().substr(0, 9), "exporter_");
  // Nine characters of prefix and 32 of id.
  EXPECT_EQ(dispatcher.owner().size(), 41u);
  // The return value tells whether an export was taken, and the queue is still empty.
  EXPECT_FALSE(dispatcher.step());
  const Book book = completed({"One.\n\nTwo.", "Three."});
  const Record first = queued(book, "wav", "k1");
  const Record second = queued(book, "wav", "k2");
  EXPECT_TRUE(dispatcher.step());
  EXPECT_EQ(exports_.get(first["id"])["status"], "completed");
  // One step handles one export; the second waits for the next call.
  EXPECT_EQ(exports_.get(second["id"])["status"], "queued");
  EXPECT_TRUE(dispatcher.step());
  const Record done = exports_.get(second["id"]);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["result"]["chapter_count"], 2);
  // Three fragments of 0.1 seconds each.
  EXPECT_NEAR(done["result"]["duration_seconds"].get<double>(), 0.3, 1e-9);
  EXPECT_EQ(file_sha256(done["result"]["audio_path"].get<std::string>()),
            done["result"]["audio_sha256"]);
  // Two exports with an audio file and a manifest each.
  EXPECT_EQ(names_in(home_.artifact_dir() / "audiobook-exports").size(), 4u);

  // A book edited after queueing fails with outdated_run.
  const Record third = queued(book, "wav", "k3");
  runs_.update_project_title(book.id, revision(book.id), "Renamed");
  // Still true, because an export was taken and dealt with, although it failed.
  EXPECT_TRUE(dispatcher.step());
  const Record outdated = exports_.get(third["id"]);
  EXPECT_EQ(outdated["status"], "failed");
  EXPECT_EQ(outdated["error"]["code"], "outdated_run");
  EXPECT_EQ(outdated["error"]["retryable"], true);
}

TEST_F(ExportDispatcherTest, FilesOfARefusedOrFailedCompletionAreRemoved) {
  const Book book = completed({"One."});
  const fs::path folder = home_.artifact_dir() / "audiobook-exports";
  // complete raises (details that are no record): the failure is kept and the delivered files
  // stay for the start-up sweep.
  AudiobookExportDispatcher raising{
      AudiobookExports(store_), [](const ExportClaim& claim, const std::vector<ExportItem>& items,
                                   const std::function<bool()>& should_continue) {
        RenderedExport out = render_export(claim, items, should_continue);
        // Details that are no object make complete throw after the files are already in place.
        out.details = nullptr;
        return out;
      }};
  const Record first = queued(book, "wav", "k1");
  EXPECT_TRUE(raising.step());
  EXPECT_EQ(exports_.get(first["id"])["status"], "failed");
  const std::vector<std::string> kept = names_in(folder);
  EXPECT_EQ(kept.size(), 2u);

  // complete refuses (another worker took the lease): the files go, its outcome stands.
  AudiobookExportDispatcher stolen{
      AudiobookExports(store_),
      [this](const ExportClaim& claim, const std::vector<ExportItem>& items,
             const std::function<bool()>& should_continue) {
        RenderedExport out = render_export(claim, items, should_continue);
        // Moves the lease after the render and before complete, the moment when a slow worker
        // would find that it has lost the export.
        sql("UPDATE audiobook_exports SET lease_owner='exporter_other' WHERE id=?", {claim.id});
        return out;
      }};
  const Record second = queued(book, "wav", "k2");
  EXPECT_TRUE(stolen.step());
  const Record view = exports_.get(second["id"]);
  // The losing worker must not write an outcome of its own: the job still runs under the new
  // holder.
  EXPECT_EQ(view["status"], "processing");
  EXPECT_EQ(view["lease_owner"], "exporter_other");
  // The files of the refused export are gone, while those of the first case are the same as
  // before.
  EXPECT_EQ(names_in(folder), kept);
  // Fragments are wav files, so a JSON artifact could only be a manifest; neither export recorded
  // one.
  EXPECT_EQ(count("artifacts WHERE media_type='application/json'"), 0);
}

TEST_F(ExportDispatcherTest, AnErrorWhileRecordingAFailureLeavesTheStep) {
  const Book book = completed({"One."});
  const Record view = queued(book);
  // The jobs table refuses the failed status, so recording the render's failure raises.
  sql("CREATE TRIGGER refuse_failed BEFORE UPDATE ON jobs WHEN NEW.status='failed' BEGIN "
      "SELECT RAISE(ABORT, 'jobs refuse failed'); END");
  AudiobookExportDispatcher dispatcher{
      AudiobookExports(store_),
      [](const ExportClaim&, const std::vector<ExportItem>&,
         const std::function<bool()>&) -> RenderedExport {
        throw std::runtime_error("render broke");
      }};
  std::string raised;
  // step() is called on this thread, so the database's error comes straight out of it and can be
  // read here.
  try {
    dispatcher.step();
  } catch (const std::exception& error) {
    raised = error.what();
  }
  EXPECT_NE(raised.find("jobs refuse failed"), std::string::npos) << raised;
  // Nothing of the failure was kept: the job is still the dispatcher's, under its lease.
  const Record left = exports_.get(view["id"]);
  EXPECT_EQ(left["status"], "processing");
  EXPECT_EQ(left["lease_owner"], dispatcher.owner());
  EXPECT_TRUE(left["error"].is_null());
}

TEST_F(ExportDispatcherTest, ACancelledJobStopsTheRenderAndKeepsItsStatus) {
  const Book book = completed({"One."});
  const Record view = queued(book);
  AudiobookExportDispatcher dispatcher{AudiobookExports(store_), waiting_renderer()};
  // step() does not return until the render ends, so it needs a thread of its own while this one
  // cancels the job.
  std::thread worker([&] { dispatcher.step(); });
  wait_rendering();
  sql("UPDATE jobs SET status='canceled' WHERE id=?", {view["job_id"].get<std::string>()});
  // The join waits for the whole step, so the record read next already contains what it wrote.
  worker.join();
  const Record done = exports_.get(view["id"]);
  EXPECT_EQ(done["status"], "canceled");
  // The cancelled status stays, but the lease is released, as in the direct call to fail.
  EXPECT_TRUE(done["lease_owner"].is_null());
  EXPECT_EQ(count("artifacts WHERE originating_job_id='" + view["job_id"].get<std::string>() + "'"),
            0);
}

TEST_F(ExportDispatcherTest, AStopDuringARenderLeavesTheJobForTheNextEngine) {
  const Book book = completed({"One."});
  const Record view = queued(book);
  AudiobookExportDispatcher dispatcher{AudiobookExports(store_), waiting_renderer()};
  dispatcher.start();
  wait_rendering();
  // Ends the render through the same callable as a cancellation, but no failure is recorded: the
  // job keeps its status and its lease.
  dispatcher.stop();
  const Record left = exports_.get(view["id"]);
  EXPECT_EQ(left["status"], "processing");
  EXPECT_EQ(left["lease_owner"], dispatcher.owner());
  EXPECT_TRUE(left["error"].is_null());
  // A worker started after stop ends without claiming, even with the lease lapsed; a new
  // dispatcher takes the export.
  const double lapsed = wall_clock_seconds() - 1;
  // With the lease lapsed the export could be claimed, so only the earlier stop can keep this
  // dispatcher from taking it.
  sql("UPDATE audiobook_exports SET lease_expires_at=?", {lapsed});
  dispatcher.start();
  dispatcher.stop();
  const Record untouched = exports_.get(view["id"]);
  EXPECT_EQ(untouched["status"], "processing");
  EXPECT_EQ(untouched["lease_owner"], dispatcher.owner());
  // The expiry is exactly the value written above, so it was neither renewed nor cleared.
  EXPECT_EQ(untouched["lease_expires_at"], lapsed);
  // A new dispatcher with the real renderer finds the lapsed lease, takes the export and finishes
  // it in one step.
  AudiobookExportDispatcher next{AudiobookExports(store_)};
  EXPECT_TRUE(next.step());
  EXPECT_EQ(exports_.get(view["id"])["status"], "completed");
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks
