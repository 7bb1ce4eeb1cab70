// The audiobook run store on a real state database with a test clock: planning, starts,
// control, claims and leases, checkpoints, takes, the preflight and the digest cache.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "ondara_sidecar/audiobooks/runs.hpp"
#include "ondara_sidecar/audiobooks/segmentation.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/audiobook_clock.hpp"
#include "support/audiobook_snapshots.hpp"
#include "support/engine_home.hpp"
#include "support/error_code.hpp"
#include "support/eventually.hpp"
#include "support/store_sql.hpp"

namespace ondara::sidecar::audiobooks {
namespace {

namespace fs = std::filesystem;
using persistence::StateStore;

using test::code_of;

// Drives the run store in-process, with hand-made outcomes in place of real speech: produced and
// failure build what a runner would hand to checkpoint. A typical test goes from a book to a plan
// to a started run, claims a fragment, checkpoints it and looks at the rows left behind. The
// fixture gives each test its own home, database and clock, and the store's time moves when the
// test changes clock_. Direct SQL sets up states that the public calls do not reach. The
// segmentation tests need no store and call split_chapter directly.
FragmentOutcome produced(Record artifact) {
  FragmentOutcome outcome;
  outcome.artifact = std::move(artifact);
  return outcome;
}

// With no artifact set, a checkpoint of this outcome fails the item, stores the error as its JSON
// and records no take.
FragmentOutcome failure(Record error) {
  FragmentOutcome outcome;
  outcome.error = std::move(error);
  return outcome;
}

// The order of the members matters: the store needs the home's path, the seam reads clock_, and
// runs_ refers to the store. Members are destroyed in reverse, so the store goes before the home
// it lies in.
class RunsTest : public ::testing::Test {
 protected:
  test::TempEngineHome home_;
  StateStore store_{home_.database_file()};
  // Seconds, starting at a round number so that limits can be written out: a plan made now expires
  // at 2800 and a lease taken now ends at 1030.
  double clock_ = 1000.0;
  // The lambda reads clock_ at each call, so a change to it takes effect at once without
  // installing the clock again.
  test::ScopedRunsClock clock_seam_{[this] { return clock_; }};
  AudiobookRuns runs_{store_};

  // A book with one chapter per text; answers the book id.
  std::string book(const std::vector<std::string>& texts) {
    const std::string id = runs_.create_project("Book")["id"];
    std::vector<ImportedChapter> chapters;
    for (const auto& text : texts) chapters.push_back({"C", text, true});
    runs_.import_chapters(id, 1, chapters);
    return id;
  }
  std::int64_t revision(const std::string& id) {
    return runs_.get_project(id)["revision"].get<std::int64_t>();
  }
  // Fills in the current revision whatever the caller set, so tests of a stale revision call
  // runs_.plan directly. A null snapshot gets the minimal one, while an empty object is not null
  // and goes through as it is.
  Record plan(const std::string& id, PlanRequest request = {}) {
    request.expected_revision = revision(id);
    if (request.snapshot.is_null()) request.snapshot = test::minimal_voice_snapshot();
    return runs_.plan(id, request);
  }
  void sql(const std::string& statement, std::vector<sqlite::Value> params = {}) {
    test::run_sql(store_, statement, std::move(params));
  }
  std::optional<sqlite::Row> one(const std::string& statement,
                                 std::vector<sqlite::Value> params = {}) {
    return test::first_row(store_, statement, std::move(params));
  }
  // Rows are fetched before the scope closes, so the result can be used after the connection has
  // been given back.
  std::vector<sqlite::Row> rows(const std::string& statement) {
    auto scope = store_._connect();
    auto found = scope.connection().execute(statement).fetchall();
    scope.close();
    return found;
  }
  // A started run of a one-segment book whose plan item was made blank, as the segmentation
  // never makes one.
  Record blank_run(const std::string& key) {
    const std::string plan_id = plan(book({"One."}))["id"];
    // The change has to fall between plan and start: start is the step that reads the item's text
    // and decides whether to skip it.
    sql("UPDATE audiobook_plan_items SET text=' \r\n\t ' WHERE plan_id=?", {plan_id});
    return runs_.start(plan_id, key);
  }
  std::string job_status(const Record& view) {
    return one("SELECT status FROM jobs WHERE id=?", {view["job_id"].get<std::string>()})->text(0);
  }
  // A WAV-named file with the given bytes, as a checkpoint artifact.
  Record artifact(const std::string& name, const std::string& bytes) {
    // The name gives both the file and the id, zero.wav and art_zero for zero, so each take in a
    // test needs a name of its own.
    const fs::path path = home_.artifact_dir() / "audiobooks" / (name + ".wav");
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the size and digest below
    // describe the complete file. The bytes need not be real audio, as the store compares digests.
    std::ofstream(path, std::ios::binary) << bytes;
    return {{"id", "art_" + name},
            {"path", path.string()},
            {"size", bytes.size()},
            {"duration", 1.0},
            {"created_at", "2026-01-01T00:00:00+00:00"},
            {"sha256", file_sha256(path)}};
  }
};

TEST(Segmentation, AnEditedParagraphKeepsEveryOtherSegment) {
  const std::string before = "One. Two.\n\nThree here.\n\nFour.";
  const auto first = split_chapter(before, {}, 600);
  ASSERT_EQ(first.blocks.size(), 3u);
  ASSERT_EQ(first.segments.size(), 3u);
  EXPECT_EQ(first.segments[1].text, "Three here.");
  // "One. Two." has 9 characters and the blank line adds 2, so the second paragraph starts at 11;
  // its own 11 characters put the end, which is exclusive, at 22.
  EXPECT_EQ(first.segments[1].start, 11);
  EXPECT_EQ(first.segments[1].end, 22);
  // Handing in the earlier blocks is what lets unchanged paragraphs keep their ids. Only the
  // edited one gets a new id, and segment ids follow since they are built from the block id.
  const auto second = split_chapter("One. Two.\n\nThree changed.\n\nFour.", first.blocks, 600);
  EXPECT_EQ(second.blocks[0].id, first.blocks[0].id);
  EXPECT_NE(second.blocks[1].id, first.blocks[1].id);
  EXPECT_EQ(second.blocks[2].id, first.blocks[2].id);
  EXPECT_EQ(second.segments[0].id, first.segments[0].id);
  EXPECT_EQ(second.segments[2].id, first.segments[2].id);
  const Record identity = {{"voice", "v"}};
  // The fingerprint covers identity, text and scheme but no offset. The edit moves "Four." from 24
  // to 27, yet its fingerprint stays, so a take made for it still matches.
  const auto fp = [&](const Segment& s) {
    return digest(Record::array({identity, Record(s.text), Record("paragraph-grapheme-v1")}));
  };
  EXPECT_EQ(fp(second.segments[2]), fp(first.segments[2]));
  EXPECT_EQ(first.segments[0].id, first.blocks[0].id + ":0");
}

TEST(Segmentation, LongSentencesAreCutAtWordsAndNeverInsideAGrapheme) {
  const auto words = split_chapter("alpha beta gamma delta", {}, 12);
  ASSERT_GE(words.segments.size(), 2u);
  // "alpha beta " takes 11 of the 12 characters and gamma no longer fits. The space stays with the
  // left part, so no character is lost, and the cut inside a sentence marks the segment as a hard
  // split.
  EXPECT_EQ(words.segments[0].text, "alpha beta ");
  EXPECT_TRUE(words.segments[0].hard_split);
  // A family emoji (7 scalars joined by ZWJ) with a budget of 3 stays whole.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
      "\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
  const auto emoji = split_chapter(family + family, {}, 3);
  ASSERT_EQ(emoji.segments.size(), 2u);
  EXPECT_EQ(emoji.segments[0].text, family);
  // Offsets count scalars and not bytes: the first family is 7 scalars but 25 bytes long, and the
  // second starts at 7.
  EXPECT_EQ(emoji.segments[1].start, 7);
  const auto packed = split_chapter("A b. C d. E f.", {}, 10);
  ASSERT_EQ(packed.segments.size(), 2u);
  // The first two sentences with their spaces are exactly 10 characters, so a full budget is still
  // accepted. The cut falls between sentences and is therefore no hard split.
  EXPECT_EQ(packed.segments[0].text, "A b. C d. ");
  EXPECT_FALSE(packed.segments[0].hard_split);
}

TEST_F(RunsTest, PlanScopesAndLimits) {
  const std::string id = book({"One.", "Two.", ""});
  const auto chapters = runs_.list_chapters(id);
  const std::string a = chapters[0]["id"];
  const std::string b = chapters[1]["id"];
  // An empty list is not the same as an unset one: unset plans the whole book, empty is refused. A
  // doubled id is refused before anyone asks whether it exists, and a scope whose one chapter has
  // no text leaves nothing to plan.
  const std::vector<std::pair<std::vector<std::string>, std::string>> scopes{
      {{}, "invalid_chapter_scope"},
      {{"x", "x"}, "invalid_chapter_scope"},
      {{a, "chapter_other"}, "chapter_not_found"},
      {{chapters[2]["id"]}, "empty_audiobook"},
  };
  // A snapshot without an identity fails only once a segment is fingerprinted.
  for (const Record& snapshot : {test::minimal_voice_snapshot(), Record::object()}) {
    for (const auto& [scope, code] : scopes) {
      SCOPED_TRACE(code + " " + snapshot.dump());
      PlanRequest request;
      request.chapter_ids = scope;
      request.snapshot = snapshot;
      EXPECT_EQ(code_of([&] { plan(id, request); }), code);
    }
  }
  PlanRequest unidentified;
  unidentified.snapshot = Record::object();
  // The handler for OndaraError stands first, so a coded error fails the test here, while another
  // standard exception is the expected end.
  try {
    plan(id, unidentified);
    ADD_FAILURE() << "planned without an identity";
  } catch (const OndaraError& error) {
    ADD_FAILURE() << error.code();
  } catch (const std::exception&) {
  }
  PlanRequest reversed;
  // The scope is given as b, a, yet item 0 comes from a: chapters are planned in the order of the
  // book and not of the request.
  reversed.chapter_ids = std::vector<std::string>{b, a};
  const Record result = plan(id, reversed);
  EXPECT_EQ(result["segments"], 2);
  EXPECT_EQ(result["expires_in_seconds"], 1800);
  EXPECT_EQ(result["id"].get<std::string>().size(), 37u);
  EXPECT_EQ(one("SELECT chapter_id FROM audiobook_plan_items WHERE ordinal=0")->text(0), a);
  // Planned at 1000 with a life of 1800 seconds, so the stored expiry is 2800.
  EXPECT_EQ(one("SELECT expires_at FROM audiobook_plans")->real(0), 2800.0);
  PlanRequest stale;
  // The import already raised the book to 2, so 1 is stale. The second try, with no identity, gets
  // the same code: the revision is checked before the fingerprints are made.
  stale.expected_revision = 1;
  stale.snapshot = test::minimal_voice_snapshot();
  EXPECT_EQ(code_of([&] { runs_.plan(id, stale); }), "revision_conflict");
  stale.snapshot = Record::object();
  EXPECT_EQ(code_of([&] { runs_.plan(id, stale); }), "revision_conflict");
}

// The book changes while planning checks its takes: the write refuses and stores nothing.
TEST_F(RunsTest, APlanWhoseBookChangedBeforeItsWriteStoresNothing) {
  const std::string id = book({"One."});
  // The first plan is made to learn the segment id and fingerprint, which the planted take must
  // carry for the next plan to consider it.
  plan(id);
  const auto item = one("SELECT segment_id, fingerprint FROM audiobook_plan_items");
  // A take whose audio is a pipe: planning waits in its reading until the test closes it.
  const fs::path pipe = home_.root() / "take.wav";
  // Opening a pipe for reading blocks until a writer opens it, and reading blocks until data or
  // the end comes. That holds planning at its digest check for as long as the test needs.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  sql("INSERT INTO artifacts VALUES ('art_pipe', ?, 'audio/wav', 1, 1.0, 't', NULL)",
      {pipe.string()});
  sql("INSERT INTO audiobook_generations VALUES ('gen_pipe', ?, 'run', ?, ?, 'art_pipe', ?, 1.0)",
      {id, item->text(0), item->text(1), std::string(64, '0')});
  // Plans, items and blocks are counted together, so a write that stored one of them before
  // refusing would show.
  const auto counts = [&] {
    const auto row =
        one("SELECT (SELECT COUNT(*) FROM audiobook_plans), (SELECT COUNT(*) FROM "
            "audiobook_plan_items), (SELECT COUNT(*) FROM audiobook_blocks)");
    return std::vector<std::int64_t>{row->integer(0), row->integer(1), row->integer(2)};
  };
  const auto before = counts();
  PlanRequest request;
  request.expected_revision = revision(id);
  request.snapshot = test::minimal_voice_snapshot();
  std::string code = "none";
  std::thread planning([&] {
    AudiobookRuns mine(store_);
    code = code_of([&] { mine.plan(id, request); });
  });
  int writer = -1;
  const bool reading = test::eventually([&] {
    // With O_NONBLOCK, opening a pipe for writing fails while nobody reads it, so the first
    // success proves that planning has the take open. Failures are simply tried again.
    writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer >= 0;
  });
  if (reading) {
    const std::string chapter = runs_.list_chapters(id)[0]["id"];
    // The chapter changes while planning is held. Closing the writer then ends the read, planning
    // goes on to its write with the old revision, and that write has to notice.
    runs_.update_chapter(id, chapter, 1, std::nullopt, "One changed.");
    ::close(writer);
  }
  // The join comes before the first ASSERT, because a failed ASSERT returns from the test and
  // destroying a thread that was not joined ends the whole process.
  planning.join();
  ASSERT_TRUE(reading);
  EXPECT_EQ(code, "revision_conflict");
  EXPECT_EQ(counts(), before);
}

TEST_F(RunsTest, FiftyThousandSegmentsPassAndOneMoreFails) {
  std::string text;
  // Each "a" is a paragraph of its own and so one segment, which puts the book exactly at the
  // limit.
  for (int i = 0; i < 50'000; ++i) text += "a\n\n";
  const std::string id = book({text});
  EXPECT_EQ(plan(id)["segments"], 50'000);
  // One more chapter with one segment makes 50,001, so the limit counts the whole plan and not a
  // single chapter.
  runs_.add_chapter(id, revision(id), "more", "b");
  EXPECT_EQ(code_of([&] { plan(id); }), "too_many_segments");
}

TEST_F(RunsTest, StartReplaysRefusesAndSkipsBlankItems) {
  // The middle paragraph holds nothing but blanks and yields no item, so the run has two items and
  // none to skip.
  const std::string id = book({"One.\n\n \t\n\nTwo."});
  const Record p = plan(id);
  const std::string plan_id = p["id"];
  const Record view = runs_.start(plan_id, "key-1");
  EXPECT_EQ(view["total"], 2);
  EXPECT_EQ(view["counts"]["pending"], 2);
  EXPECT_EQ(view["status"], "queued");
  // The same key with the same plan answers the existing run instead of making another, so a
  // client can repeat a start whose answer it lost.
  EXPECT_EQ(runs_.start(plan_id, "key-1")["id"], view["id"]);
  // A second plan may be made while a run is active; only starting it is refused.
  const std::string other = plan(id)["id"];
  // Both refusals would fit here, as the book also has an active run. The conflict wins, so the
  // key is looked up before the active run.
  EXPECT_EQ(code_of([&] { runs_.start(other, "key-1"); }), "idempotency_conflict");
  EXPECT_EQ(code_of([&] { runs_.start(other, "key-2"); }), "audiobook_run_active");
  EXPECT_EQ(code_of([&] { runs_.start("plan_none", "key-3"); }), "plan_not_found");
  runs_.control(view["id"], "cancel");
  // A known key answers its run as it is now, finished or not.
  EXPECT_EQ(runs_.start(plan_id, "key-1")["status"], "canceled");
  // A parent that is gone or belongs to another book, still active or stopped.
  const Record elsewhere = runs_.start(plan(book({"Else."}))["id"], "key-else");
  const std::string foreign = elsewhere["id"];
  // An unknown parent and one from another book get the same code. The refused starts do not use
  // up key-4, or the later tries would not be judged afresh.
  EXPECT_EQ(code_of([&] { runs_.start(other, "key-4", "run_none"); }), "invalid_parent_run");
  EXPECT_EQ(code_of([&] { runs_.start(other, "key-4", foreign); }), "invalid_parent_run");
  runs_.control(foreign, "cancel");
  EXPECT_EQ(code_of([&] { runs_.start(other, "key-4", foreign); }), "invalid_parent_run");
  clock_ = 1000.0 + 1800.0;  // expiry exactly now: accepted
  const Record retry = runs_.start(other, "key-5", view["id"].get<std::string>());
  EXPECT_EQ(retry["parent_run_id"], view["id"]);
  runs_.control(retry["id"], "cancel");
  // An empty parent id is stored as given, not as none.
  const Record unparented = runs_.start(other, "key-7", std::string());
  EXPECT_EQ(unparented["parent_run_id"], "");
  runs_.control(unparented["id"], "cancel");
  // Half a second past 2800 is enough for a new key to be refused, while a key that already has a
  // run is answered before the expiry is looked at.
  clock_ += 0.5;
  EXPECT_EQ(code_of([&] { runs_.start(other, "key-6"); }), "plan_expired");
  EXPECT_EQ(runs_.start(other, "key-5")["id"], retry["id"]);  // replayed past the expiry
  // The 10 and 0 are refused as a page, while 50 and 50 are accepted and answer an empty list, as
  // the run has just two items.
  EXPECT_EQ(code_of([&] { runs_.run(view["id"], 10, 0); }), "invalid_page");
  EXPECT_TRUE(runs_.run(view["id"], 50, 50)["items"].empty());
}

TEST_F(RunsTest, StartSkipsItemsBlankAfterSpacesTabsAndLineBreaksOnly) {
  const std::string id = book({"One."});
  const std::string plan_id = plan(id)["id"];
  // Space, tab, carriage return and line feed count as blank, and so does empty text. A no-break
  // space, a vertical tab or a single full stop keeps the item pending.
  const std::vector<std::pair<std::string, std::string>> cases{
      {" \t\r\n ", "skipped"}, {"", "skipped"},   {"\n\n", "skipped"},
      {"\xC2\xA0", "pending"}, {"\v", "pending"}, {" \t.\n", "pending"},
  };
  // The book's own "One." has ordinal 0, so the added items take 1 to 6. They go in after planning
  // because start reads the stored plan items.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    sql("INSERT INTO audiobook_plan_items VALUES (?, ?, 'c', 1, ?, 0, 1, ?, 'f', 0)",
        {plan_id, static_cast<std::int64_t>(i + 1), "s" + std::to_string(i), cases[i].first});
  }
  const Record view = runs_.start(plan_id, "k");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(one("SELECT state FROM audiobook_run_items WHERE ordinal=?",
                  {static_cast<std::int64_t>(i + 1)})
                  ->text(0),
              cases[i].second);
  }
  // The three texts that are not blank and the original "One." make 4 pending; the other three are
  // skipped.
  EXPECT_EQ(view["counts"], Record::parse(R"({"pending": 4, "skipped": 3})"));
  runs_.control(view["id"], "cancel");
  // Nothing but blank items: every one skipped, the job queued all the same.
  const Record blank = blank_run("k2");
  EXPECT_EQ(blank["counts"], Record::parse(R"({"skipped": 1})"));
  EXPECT_EQ(blank["status"], "queued");
}

TEST_F(RunsTest, ControlFollowsItsTable) {
  const std::string id = book({"One."});
  const Record view = runs_.start(plan(id)["id"], "k");
  const std::string run_id = view["id"];
  // "resume" is no known control word, and the word is checked before the run is looked up, hence
  // invalid_control even for a run that does not exist.
  EXPECT_EQ(code_of([&] { runs_.control("run_none", "resume"); }), "invalid_control");
  EXPECT_EQ(code_of([&] { runs_.control("run_none", "pause"); }), "run_not_found");
  // Without a lease nobody is working on the run, so the job turns paused at once, and claim then
  // passes it over.
  EXPECT_EQ(runs_.control(run_id, "pause")["status"], "paused");
  EXPECT_FALSE(runs_.claim("w").has_value());
  // An error is planted in the job to show that "run" clears it as well as queueing the job again.
  sql("UPDATE jobs SET error_json='{\"code\": \"earlier\"}' WHERE id=?",
      {view["job_id"].get<std::string>()});
  const Record resumed = runs_.control(run_id, "run");
  EXPECT_EQ(resumed["status"], "queued");
  EXPECT_TRUE(resumed["error_json"].is_null());
  ASSERT_TRUE(runs_.claim("w"));
  const Record paused = runs_.control(run_id, "pause");
  EXPECT_EQ(paused["status"], "processing");  // a lease is held: only the control changes
  EXPECT_EQ(paused["control"], "pause");
  // Cancelling ends the job right away, but the run stays active while its lease is held; the
  // holder's next checkpoint or the recovery frees it.
  const Record canceled = runs_.control(run_id, "cancel");
  EXPECT_EQ(canceled["status"], "canceled");
  EXPECT_EQ(canceled["active"], 1);
  EXPECT_EQ(code_of([&] { runs_.control(run_id, "run"); }), "job_terminal");
}

TEST_F(RunsTest, FinishDerivesStatusAndProgress) {
  struct Case {
    std::vector<std::string> states;
    std::string control;
    std::string status_before;
    std::string status_after;
    double progress;
    int active;
  };
  // Completed, reused, skipped and failed items all count as done: in the first case 4 + 1 + 2 of
  // 10 give 70. Anything pending keeps the run active, queued or paused by its control. With
  // nothing pending, one failed item fails the job. No items at all give completed with progress
  // 0, not a division by zero, and a cancelled job stays cancelled.
  const std::vector<Case> cases{
      {{"completed", "completed", "completed", "completed", "reused", "skipped", "skipped",
        "pending", "pending", "pending"},
       "run",
       "processing",
       "queued",
       70.0,
       1},
      {{"completed", "pending", "pending"}, "run", "processing", "queued", 100.0 / 3.0, 1},
      {{"completed", "pending"}, "pause", "processing", "paused", 50.0, 1},
      {{"completed", "failed"}, "run", "processing", "failed", 100.0, 0},
      {{"skipped", "skipped"}, "run", "queued", "completed", 100.0, 0},
      {{}, "run", "queued", "completed", 0.0, 0},
      {{"pending"}, "run", "canceled", "canceled", 0.0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string run_id = "run_" + std::to_string(n);
    // The number is raised only after both ids are built, so run_3 and job_3 belong to the same
    // case.
    const std::string job_id = "job_" + std::to_string(n++);
    sql("INSERT INTO jobs VALUES (?, 'tts.audiobook', ?, 0, NULL, NULL, 1, 1)",
        {job_id, c.status_before});
    // A lease owner is set in each case so that the check at the end proves _finish gives the
    // lease back, also when the run stays active.
    sql("INSERT INTO audiobook_runs (id, job_id, idempotency_key, control, lease_owner) VALUES "
        "(?, ?, ?, ?, 'w')",
        {run_id, job_id, run_id, c.control});
    for (std::size_t i = 0; i < c.states.size(); ++i) {
      sql("INSERT INTO audiobook_run_items (run_id, ordinal, state) VALUES (?, ?, ?)",
          {run_id, static_cast<std::int64_t>(i), c.states[i]});
    }
    // _finish works on the caller's connection, inside a transaction it does not open itself, and
    // takes the time from the function it is given.
    store_.transaction([&](sqlite::Connection& connection) {
      AudiobookRuns::_finish(connection, run_id, job_id, [] { return 5.0; });
    });
    const auto job = one("SELECT status, progress, error_json FROM jobs WHERE id=?", {job_id});
    EXPECT_EQ(job->text(0), c.status_after);
    EXPECT_DOUBLE_EQ(job->real(1), c.progress);
    EXPECT_EQ(!job->is_null(2), c.status_after == "failed");
    const auto run = one("SELECT active, lease_owner FROM audiobook_runs WHERE id=?", {run_id});
    EXPECT_EQ(run->integer(0), c.active);
    EXPECT_TRUE(run->is_null(1));
  }
  // job_3 is the case of one completed and one failed item, the one that ends as failed.
  EXPECT_EQ(
      one("SELECT error_json FROM jobs WHERE id='job_3'")->text(0),
      R"({"code": "audiobook_partial_failure", "message": "Some fragments failed; create a new plan to retry.", "retryable": true})");
}

TEST_F(RunsTest, ClaimsGoToTheLeastRecentlyUpdatedJobAndSmallerId) {
  const std::string a = book({"A."});
  const std::string b = book({"B."});
  const Record ra = runs_.start(plan(a)["id"], "ka");
  const Record rb = runs_.start(plan(b)["id"], "kb");
  // The run started first gets the later update time, so a claim in order of creation would pick
  // the wrong one.
  sql("UPDATE jobs SET updated_at=12.0 WHERE id=?", {ra["job_id"].get<std::string>()});
  sql("UPDATE jobs SET updated_at=10.0 WHERE id=?", {rb["job_id"].get<std::string>()});
  auto first = runs_.claim("w1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, rb["id"]);
  EXPECT_EQ(one("SELECT lease_expires_at FROM audiobook_runs WHERE id=?", {first->id})->real(0),
            clock_ + 30);
  auto second = runs_.claim("w2");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, ra["id"]);
  // Both runs are leased by now, so there is nothing left to claim, not even for an owner that
  // already holds one.
  EXPECT_FALSE(runs_.claim("w1"));
  // Equal update times: the smaller run id.
  sql("UPDATE audiobook_runs SET lease_owner=NULL, lease_expires_at=NULL");
  // The earlier claims set their items to running, and a claim needs a pending one, so clearing
  // the leases alone would not be enough.
  sql("UPDATE audiobook_run_items SET state='pending'");
  sql("UPDATE jobs SET updated_at=3.0");
  const std::string smaller = std::min(ra["id"].get<std::string>(), rb["id"].get<std::string>());
  EXPECT_EQ(runs_.claim("w3")->id, smaller);
}

TEST_F(RunsTest, TwoThreadsClaimingGetDifferentRuns) {
  std::vector<std::string> run_ids;
  for (int i = 0; i < 6; ++i) {
    // Each run has a book of its own, because a book allows a single active run.
    run_ids.push_back(runs_.start(plan(book({"T."}))["id"], "k" + std::to_string(i))["id"]);
  }
  std::mutex mutex;
  // A multiset keeps duplicates. Its size of 6 shows that none of the 2 x 3 claims came back
  // empty, and the set of the same size shows that no run was given out twice.
  std::multiset<std::string> claimed;
  auto worker = [&](const std::string& owner) {
    // Each thread has its own AudiobookRuns, so what keeps the claims apart has to lie in the
    // database they share.
    AudiobookRuns mine(store_);
    for (int i = 0; i < 3; ++i) {
      if (auto c = mine.claim(owner)) {
        std::lock_guard guard(mutex);
        claimed.insert(c->id);
      }
    }
  };
  std::thread one_thread(worker, "w1");
  std::thread other(worker, "w2");
  one_thread.join();
  other.join();
  EXPECT_EQ(claimed.size(), 6u);
  EXPECT_EQ(std::set<std::string>(claimed.begin(), claimed.end()).size(), 6u);
}

TEST_F(RunsTest, RecoveryEndsExpiredLeasesAndFreesRunsWhoseJobEnded) {
  const std::string id = book({"One. Two.\n\nThree."});
  const Record view = runs_.start(plan(id)["id"], "k");
  auto claim = runs_.claim("w");
  ASSERT_TRUE(claim);
  clock_ += 30;  // expiry exactly now: left alone
  EXPECT_EQ(runs_.recover_expired(), 0);
  // The heartbeat at 1030 moves the end of the lease to 1060. The one by another owner is refused,
  // so adding 31 brings the clock to 1061, one second past the end.
  EXPECT_TRUE(runs_.heartbeat(claim->id, "w"));
  EXPECT_FALSE(runs_.heartbeat(claim->id, "other"));
  clock_ += 31;
  EXPECT_EQ(runs_.recover_expired(), 1);
  const auto run = one("SELECT active, lease_owner FROM audiobook_runs");
  EXPECT_EQ(run->integer(0), 0);
  EXPECT_TRUE(run->is_null(1));
  EXPECT_EQ(one("SELECT error_json FROM audiobook_run_items WHERE state='failed'")->text(0),
            R"({"code": "job_interrupted"})");
  // Only the fragment that was running is failed. The second paragraph was never begun and stays
  // pending, though its run has ended.
  EXPECT_EQ(one("SELECT COUNT(*) FROM audiobook_run_items WHERE state='pending'")->integer(0), 1);
  const auto job = one("SELECT status, error_json FROM jobs");
  EXPECT_EQ(job->text(0), "failed");
  EXPECT_EQ(job->text(1), R"({"code": "job_interrupted", "retryable": true})");
  // The old runner may still be alive. With its lease taken away, neither its checkpoint nor its
  // heartbeat may touch the run any more.
  EXPECT_FALSE(runs_.checkpoint(*claim));
  EXPECT_FALSE(runs_.heartbeat(claim->id, "w"));

  // An unleased run whose job was cancelled elsewhere, or whose job row is gone, is freed.
  const std::string again = plan(id)["id"];
  const Record second = runs_.start(again, "k2", view["id"].get<std::string>());
  sql("UPDATE jobs SET status='canceled' WHERE id=?", {second["job_id"].get<std::string>()});
  // The result counts expired leases, so it is 0 here although the run is freed in the same call.
  EXPECT_EQ(runs_.recover_expired(), 0);
  EXPECT_EQ(runs_.run(second["id"])["active"], 0);
  // This start succeeds because the second run was freed just before; an active one would still
  // block the book.
  const Record third = runs_.start(plan(id)["id"], "k3");
  sql("DELETE FROM jobs WHERE id=?", {third["job_id"].get<std::string>()});
  runs_.recover_expired();
  EXPECT_EQ(one("SELECT active FROM audiobook_runs WHERE id=?", {third["id"].get<std::string>()})
                ->integer(0),
            0);
}

TEST_F(RunsTest, AClaimOfARunWithNothingPendingCompletesItsJob) {
  const Record blank = blank_run("k");
  // Claim finds no pending item, finishes the run itself and answers nothing, so a run of blank
  // items ends without a runner or a checkpoint.
  EXPECT_FALSE(runs_.claim("w"));
  const Record done = runs_.run(blank["id"]);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_DOUBLE_EQ(done["progress"].get<double>(), 100.0);
  EXPECT_EQ(done["active"], 0);
  EXPECT_TRUE(done["lease_owner"].is_null());
}

TEST_F(RunsTest, AHeartbeatAfterTheExpiryButBeforeRecoveryRenewsTheLease) {
  runs_.start(plan(book({"One."}))["id"], "k");
  const auto claim = runs_.claim("w");
  ASSERT_TRUE(claim);
  // At 1040 the lease that ended at 1030 is out of date, but no recovery has taken it away. The
  // owner is still on the row, so the heartbeat renews it to 1070 and the work is not lost.
  clock_ += 40;
  EXPECT_TRUE(runs_.heartbeat(claim->id, "w"));
  EXPECT_EQ(one("SELECT lease_expires_at FROM audiobook_runs")->real(0), clock_ + 30);
  EXPECT_EQ(runs_.recover_expired(), 0);
  EXPECT_TRUE(runs_.checkpoint(*claim));
}

TEST_F(RunsTest, CheckpointOutcomesAndTakes) {
  const std::string id = book({"One.\n\nTwo.\n\nThree.\n\nFour."});
  const Record view = runs_.start(plan(id)["id"], "k");
  // New audio.
  auto c0 = runs_.claim("w");
  ASSERT_TRUE(c0);
  const Record a0 = artifact("zero", "RIFF-zero");
  ASSERT_TRUE(runs_.checkpoint(*c0, {.artifact = a0}));
  const auto item0 = one("SELECT state, generation_id FROM audiobook_run_items WHERE ordinal=0");
  EXPECT_EQ(item0->text(0), "completed");
  EXPECT_EQ(item0->text(1).substr(0, 4), "gen_");
  EXPECT_EQ(one("SELECT media_type, originating_job_id FROM artifacts")->text(1),
            view["job_id"].get<std::string>());
  // A successful checkpoint also selects the new take for its segment, so the newest audio is the
  // one in use until someone picks another.
  EXPECT_EQ(one("SELECT generation_id FROM audiobook_segment_selections")->text(0), item0->text(1));
  // The job goes back to queued after each fragment while others are pending, which lets any
  // runner claim the next one.
  EXPECT_EQ(job_status(view), "queued");
  // A failure with only an error.
  auto c1 = runs_.claim("w");
  ASSERT_TRUE(runs_.checkpoint(*c1, failure({{"code", "speech_failed"}})));
  EXPECT_EQ(one("SELECT error_json FROM audiobook_run_items WHERE ordinal=1")->text(0),
            R"({"code": "speech_failed"})");
  // A lease expired one second ago: refused, nothing written.
  auto c2 = runs_.claim("w");
  // A checkpoint is judged by the time as well as by the owner: at 31 seconds the lease is over,
  // and it is refused even though no recovery has run.
  clock_ += 31;
  EXPECT_FALSE(runs_.checkpoint(*c2, produced(artifact("late", "late"))));
  // The late file lies on disk, but it gets no artifact row; the one row is that of the first
  // fragment.
  EXPECT_EQ(one("SELECT COUNT(*) FROM artifacts")->integer(0), 1);
  EXPECT_EQ(runs_.recover_expired(), 1);

  const Record takes = runs_.takes(id, view["id"], 0);
  ASSERT_EQ(takes["data"].size(), 1u);
  EXPECT_EQ(takes["data"][0]["selected"], true);
  EXPECT_EQ(code_of([&] { runs_.takes(id, view["id"], 99); }), "run_item_not_found");
  // The item is looked up through the book as well as the run, so a run id paired with the wrong
  // book finds nothing.
  EXPECT_EQ(code_of([&] { runs_.takes("book_other", view["id"], 0); }), "run_item_not_found");
}

TEST_F(RunsTest, SelectionRefusalsAndReuseOrder) {
  const std::string id = book({"One."});
  const Record first = runs_.start(plan(id)["id"], "k1");
  auto claim = runs_.claim("w");
  ASSERT_TRUE(runs_.checkpoint(*claim, produced(artifact("old", "old audio"))));
  const std::string old_gen = one("SELECT generation_id FROM audiobook_run_items")->text(0);
  // The takes need different creation times, 1000 and 1010, for the newest-first order below to be
  // certain.
  clock_ += 10;
  const Record second = runs_.start(plan(id)["id"], "k2", first["id"].get<std::string>());
  auto again = runs_.claim("w");
  ASSERT_TRUE(again);
  // The second run has no take yet, so the one found comes from the first run: takes are matched
  // by book, segment and fingerprint, not by run.
  auto reuse = runs_.reusable(*again);
  ASSERT_TRUE(reuse);
  EXPECT_EQ((*reuse)["id"], old_gen);
  ASSERT_TRUE(runs_.checkpoint(*again, produced(artifact("new", "new audio"))));
  const std::string new_gen = one("SELECT generation_id FROM audiobook_run_items WHERE run_id=?",
                                  {second["id"].get<std::string>()})
                                  ->text(0);
  // The newest is selected now; select the older one back.
  const Record listed = runs_.select_take(id, second["id"], 0, old_gen);
  EXPECT_EQ(listed["selected_generation_id"], old_gen);
  // The list is ordered by age, newest first, and the selection does not change that order, so the
  // older take is selected at place 1.
  EXPECT_EQ(listed["data"][0]["id"], new_gen);
  EXPECT_EQ(listed["data"][1]["selected"], true);
  // Selecting replaces the row of the segment instead of adding one.
  EXPECT_EQ(one("SELECT COUNT(*) FROM audiobook_segment_selections")->integer(0), 1);
  // The selected take is reused first, even though it is older.
  RunClaim probe = *again;
  EXPECT_EQ((*runs_.reusable(probe))["id"], old_gen);
  // A forced claim finds nothing to reuse even though two intact takes exist, so the fragment is
  // spoken again.
  probe.force_regenerate = 1;
  EXPECT_FALSE(runs_.reusable(probe));

  EXPECT_EQ(code_of([&] { runs_.select_take(id, second["id"], 0, "gen_none"); }),
            "incompatible_take");
  const std::string new_path = home_.artifact_dir() / "audiobooks" / "new.wav";
  // The file is still there, but its bytes no longer match the stored digest, which is treated the
  // same as a missing file.
  std::ofstream(new_path, std::ios::trunc) << "changed";
  EXPECT_EQ(code_of([&] { runs_.select_take(id, second["id"], 0, new_gen); }),
            "take_audio_missing");
  probe.force_regenerate = 0;
  EXPECT_EQ((*runs_.reusable(probe))["id"], old_gen);
  // A queued export of the book blocks any change of selection, even to the take already selected,
  // so that an export cannot mix takes from before and after. Once its job has ended, selecting is
  // possible again.
  sql("INSERT INTO jobs VALUES ('job_x', 'audio.audiobook.export', 'queued', 0, NULL, NULL, 1, "
      "1)");
  sql("INSERT INTO audiobook_exports (id, project_id, job_id) VALUES ('aexp_1', ?, 'job_x')", {id});
  EXPECT_EQ(code_of([&] { runs_.select_take(id, second["id"], 0, old_gen); }),
            "audiobook_export_active");
  sql("UPDATE jobs SET status='completed' WHERE id='job_x'");
  // The hook runs in the middle of select_take and moves the artifact's path, as another writer
  // might. The call must notice that what it checked is no longer what is stored, and refuse with
  // an error that may be retried.
  runs_.set_select_take_seam(
      [&] { sql("UPDATE artifacts SET path=path||'.moved' WHERE id='art_old'"); });
  try {
    runs_.select_take(id, second["id"], 0, old_gen);
    ADD_FAILURE() << "no refusal";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "take_selection_stale");
    EXPECT_TRUE(error.retryable());
    EXPECT_EQ(error.suggestion(), "Reload the takes list and select again.");
  }
}

TEST_F(RunsTest, PlanningCountsTakesWhoseAudioIsIntact) {
  const std::string id = book({"One.\n\nTwo.\n\nThree."});
  const Record view = runs_.start(plan(id)["id"], "k");
  for (const char* name : {"r0", "r1", "r2"}) {
    auto c = runs_.claim("w");
    ASSERT_TRUE(c);
    ASSERT_TRUE(runs_.checkpoint(*c, produced(artifact(name, std::string("audio ") + name))));
  }
  EXPECT_EQ(plan(id)["reusable_segments"], 3);
  // r0 is now missing and r1 altered, so one take of three is reusable and two segments have to be
  // spoken.
  fs::remove(home_.artifact_dir() / "audiobooks" / "r0.wav");
  std::ofstream(home_.artifact_dir() / "audiobooks" / "r1.wav", std::ios::trunc) << "altered";
  Record again = plan(id);
  EXPECT_EQ(again["reusable_segments"], 1);
  EXPECT_EQ(again["generate_segments"], 2);
  PlanRequest forced;
  // Forcing leaves the intact r2 out of the count as well, so all three segments are to be
  // generated.
  forced.force_regenerate = true;
  again = plan(id, forced);
  EXPECT_EQ(again["reusable_segments"], 0);
  EXPECT_EQ(again["generate_segments"], 3);
  EXPECT_EQ(again["force_regenerate"], true);
  // An edited chapter changes the fingerprint of its one segment only.
  const std::string chapter = runs_.list_chapters(id)[0]["id"];
  runs_.update_chapter(id, chapter, 1, std::nullopt, "One.\n\nTwo.\n\nThree!");
  EXPECT_EQ(plan(id)["reusable_segments"], 0);  // r2 was the last intact take
}

TEST_F(RunsTest, PlanFingerprintsAreTheDigestOfIdentityTextAndScheme) {
  // Quotes, backslashes, control characters and text outside ASCII are where two ways of writing
  // the same JSON would differ, and with them the fingerprint.
  const std::string id =
      book({"Say \"hi\" to C:\\path.\n\nTabs\there, \x01 and \x7f too.",
            "Ünïcødé — 日本語のテキスト。\n\n\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F"
            "\x91\xA9 family."});
  PlanRequest request;
  request.snapshot = test::minimal_voice_snapshot();
  // The identity gets difficult characters too, since it goes into the same digest as the text.
  request.snapshot["identity"]["note"] = "ß \"quoted\" \u00e9";
  plan(id, request);
  const Record identity = request.snapshot.at("identity");
  const auto items = rows("SELECT text, fingerprint FROM audiobook_plan_items");
  ASSERT_EQ(items.size(), 4u);
  for (const auto& item : items) {
    // The digest is made again from the stored text, so the fingerprint has to belong to exactly
    // what was written to the row and not to some earlier form of it.
    EXPECT_EQ(
        item.text(1),
        digest(Record::array({identity, Record(item.text(0)), Record("paragraph-grapheme-v1")})))
        << item.text(0);
  }
}

TEST_F(RunsTest, PlanningTriesSelectedTakesFirstThenTheNewest) {
  const std::string id = book({"One.\n\nTwo."});
  // This plan is made for its segment ids and fingerprints; the planted takes must carry them to
  // become candidates.
  plan(id);
  const auto items = rows(
      "SELECT segment_id, fingerprint, chapter_id, chapter_revision FROM audiobook_plan_items "
      "ORDER BY ordinal");
  ASSERT_EQ(items.size(), 2u);
  // A take of a segment whose file matches its digest or not.
  const auto take = [&](int segment, const std::string& name, sqlite::Value created, bool intact) {
    const fs::path file = home_.artifact_dir() / "audiobooks" / (name + ".wav");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "audio " << name;
    sql("INSERT INTO artifacts VALUES (?, ?, 'audio/wav', 8, 1.0, 't', NULL)",
        {"art_" + name, file.string()});
    // A broken take keeps its file and gets a digest that does not match, so planning finds out
    // only by reading it. The time is a plain SQL value so that it can also be NULL.
    sql("INSERT INTO audiobook_generations VALUES (?, ?, 'run', ?, ?, ?, ?, ?)",
        {"gen_" + name, id, items[segment].text(0), items[segment].text(1), "art_" + name,
         intact ? file_sha256(file) : std::string(64, '0'), std::move(created)});
  };
  // Segment 0: the older take is selected and intact, the newer one broken.
  take(0, "selected", 1.0, true);
  take(0, "newer", 2.0, false);
  sql("INSERT INTO audiobook_segment_selections VALUES (?, ?, ?, ?, ?, 'gen_selected', 1.0)",
      {id, items[0].text(2), items[0].integer(3), items[0].text(0), items[0].text(1)});
  // Segment 1: no selection; only the second newest take is intact, and a take without a time
  // comes last.
  take(1, "old", 1.0, false);
  take(1, "new", 3.0, false);
  take(1, "unknown", sqlite::Value(), false);
  take(1, "middle", 2.0, true);
  // The counter also holds reads made earlier, so the test compares the difference.
  const std::size_t reads = _hash_reads();
  EXPECT_EQ(plan(id)["reusable_segments"], 2);
  // "selected" alone for segment 0; "new" then "middle" for segment 1.
  EXPECT_EQ(_hash_reads(), reads + 3);
}

TEST_F(RunsTest, CheckpointRecordsReusedFailedAndEmptyOutcomes) {
  const std::string id = book({"A.\n\nB.\n\nC.\n\nD."});
  const Record view = runs_.start(plan(id)["id"], "k");
  auto c0 = runs_.claim("w");
  ASSERT_TRUE(runs_.checkpoint(*c0, produced(artifact("a", "a"))));
  const std::string gen =
      one("SELECT generation_id FROM audiobook_run_items WHERE ordinal=0")->text(0);
  // Reused: no new artifact or take; the selection points at the reused take.
  auto c1 = runs_.claim("w");
  // A reused outcome names an existing take by its id and carries no artifact, so the count of
  // takes stays at 1.
  FragmentOutcome reused;
  reused.reused = {{"id", gen}};
  ASSERT_TRUE(runs_.checkpoint(*c1, reused));
  EXPECT_EQ(one("SELECT state, generation_id FROM audiobook_run_items WHERE ordinal=1")->text(0),
            "reused");
  EXPECT_EQ(one("SELECT COUNT(*) FROM audiobook_generations")->integer(0), 1);
  // An error with audio: the take is registered, the item failed, no selection made.
  auto c2 = runs_.claim("w");
  FragmentOutcome both = produced(artifact("c", "c"));
  // The error decides the state even when audio came with it: the take is kept for the list, but
  // it must not become the selected one by itself.
  both.error = {{"code", "late"}};
  ASSERT_TRUE(runs_.checkpoint(*c2, both));
  EXPECT_EQ(one("SELECT state FROM audiobook_run_items WHERE ordinal=2")->text(0), "failed");
  EXPECT_FALSE(
      one("SELECT 1 FROM audiobook_segment_selections WHERE segment_id=?", {c2->item.segment_id}));
  // Nothing at all, the job cancelled meanwhile: completed without take, job stays cancelled.
  auto c3 = runs_.claim("w");
  // The cancel falls while the lease is held, so the job is cancelled at once and the run waits
  // for this checkpoint to become inactive.
  runs_.control(view["id"], "cancel");
  // The lease is still valid, so the checkpoint of a cancelled run is accepted. It closes the item
  // and leaves the job's status alone.
  ASSERT_TRUE(runs_.checkpoint(*c3));
  const auto item = one("SELECT state, generation_id FROM audiobook_run_items WHERE ordinal=3");
  EXPECT_EQ(item->text(0), "completed");
  EXPECT_TRUE(item->is_null(1));
  const Record done = runs_.run(view["id"]);
  EXPECT_EQ(done["status"], "canceled");
  EXPECT_EQ(done["active"], 0);
}

TEST_F(RunsTest, PreflightListsItsIssuesInOrder) {
  const std::string id = book({"One.\n\nTwo."});
  const Record view = runs_.start(plan(id)["id"], "k");
  auto c0 = runs_.claim("w");
  ASSERT_TRUE(runs_.checkpoint(*c0, produced(artifact("p0", "p0"))));
  Record report = runs_.delivery_preflight(id, view["id"]);
  // One of two items has audio. The other is counted as incomplete, and as the job is still queued
  // the run is reported as not completed too.
  EXPECT_EQ(report["playable_segments"], 1);
  EXPECT_EQ(report["issues"], Record::parse(R"([{"code":"segments_incomplete","count":1},
      {"code":"run_not_completed","count":1}])"));
  auto c1 = runs_.claim("w");
  ASSERT_TRUE(runs_.checkpoint(*c1, produced(artifact("p1", "p1"))));
  report = runs_.delivery_preflight(id, view["id"]);
  EXPECT_EQ(report["ready"], true);
  EXPECT_EQ(report["chapter_count"], 1);
  std::ofstream(home_.artifact_dir() / "audiobooks" / "p1.wav", std::ios::trunc) << "x";
  // The new chapter raises the book's revision, which makes the run outdated, and is itself
  // missing from the plan. With the altered p1 that gives three issues, each counted once.
  runs_.add_chapter(id, revision(id), "New", "Three.");
  report = runs_.delivery_preflight(id, view["id"]);
  EXPECT_EQ(report["ready"], false);
  EXPECT_EQ(report["issues"], Record::parse(R"([{"code":"outdated_run","count":1},
      {"code":"chapters_not_planned","count":1},{"code":"audio_missing_or_changed","count":1}])"));
  EXPECT_EQ(runs_.run(view["id"])["outdated"], true);
  // The run exists but belongs to another book, and that is answered as if it did not exist.
  EXPECT_EQ(code_of([&] { runs_.delivery_preflight(book({"x"}), view["id"]); }), "run_not_found");
}

TEST_F(RunsTest, PreflightOfAnAllSkippedRunHasNoIssueYetIsNotReady) {
  const Record blank = blank_run("k");
  EXPECT_FALSE(runs_.claim("w"));  // completes the run
  const Record report = runs_.delivery_preflight(blank["project_id"], blank["id"]);
  EXPECT_EQ(report["issues"], Record::array());
  // An empty list of issues is not enough: ready also needs something to play, and here 0 of 1
  // segments are playable.
  EXPECT_EQ(report["ready"], false);
  EXPECT_EQ(report["playable_segments"], 0);
  EXPECT_EQ(report["total_segments"], 1);
}

TEST_F(RunsTest, PreflightChecksTheFileOfTheSelectedTake) {
  const std::string id = book({"One."});
  const Record first = runs_.start(plan(id)["id"], "k1");
  ASSERT_TRUE(runs_.checkpoint(*runs_.claim("w"), produced(artifact("old", "old audio"))));
  const std::string old_gen = one("SELECT generation_id FROM audiobook_run_items")->text(0);
  const Record second = runs_.start(plan(id)["id"], "k2", first["id"].get<std::string>());
  ASSERT_TRUE(runs_.checkpoint(*runs_.claim("w"), produced(artifact("new", "new audio"))));
  // The second run made its own take, "new", and the selection now points back to "old", so the
  // two differ from here on.
  runs_.select_take(id, second["id"], 0, old_gen);
  const fs::path folder = home_.artifact_dir() / "audiobooks";
  // The run's own take changed: the selected one is what is delivered.
  std::ofstream(folder / "new.wav", std::ios::trunc) << "changed";
  Record report = runs_.delivery_preflight(id, second["id"]);
  EXPECT_EQ(report["ready"], true);
  EXPECT_EQ(report["playable_segments"], 1);
  // Changing the selected take's file does raise the issue, even though this run never produced
  // it.
  std::ofstream(folder / "old.wav", std::ios::trunc) << "changed";
  report = runs_.delivery_preflight(id, second["id"]);
  EXPECT_EQ(report["issues"], Record::parse(R"([{"code":"audio_missing_or_changed","count":1}])"));
}

TEST_F(RunsTest, TheDigestCacheReadsAnUnchangedFileOnceAndEmptiesAtItsLimit) {
  const fs::path file = home_.root() / "a.bin";
  std::ofstream(file) << "abc";
  const std::size_t reads = _hash_reads();
  EXPECT_EQ(*_cached_sha256(file),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*_cached_sha256(file), *_cached_sha256(file));
  // Three lookups of the unchanged file cost one read.
  EXPECT_EQ(_hash_reads(), reads + 1);
  // The append changes the file, so the cached digest must no longer be answered for it.
  std::ofstream(file, std::ios::app) << "d";
  EXPECT_NE(*_cached_sha256(file),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  fs::remove(file);
  // The cached call answers nothing for a file that is gone, even though its digest was known a
  // moment ago, while file_sha256 throws.
  EXPECT_FALSE(_cached_sha256(file));
  EXPECT_THROW(file_sha256(file), std::system_error);
  std::ofstream(home_.root() / "empty.bin").close();
  EXPECT_EQ(file_sha256(home_.root() / "empty.bin"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The loop watches the size of the cache and not a number of files, because entries from earlier
  // tests may still be in it.
  for (int i = 0; _hash_cache_size() < 4096; ++i) {
    const fs::path f = home_.root() / ("f" + std::to_string(i));
    std::ofstream(f) << i;
    _cached_sha256(f);
  }
  const fs::path last = home_.root() / "last";
  std::ofstream(last) << "last";
  _cached_sha256(last);
  // The file after the 4096th entry empties the whole cache before its own digest goes in, which
  // leaves that single entry.
  EXPECT_EQ(_hash_cache_size(), 1u);
}

TEST_F(RunsTest, TheDigestCacheKeepsNothingForWhatItCannotRead) {
  const fs::path folder = home_.root() / "folder";
  fs::create_directories(folder);
  const std::size_t entries = _hash_cache_size();
  // A folder opens but cannot be read; a missing path does not open.
  EXPECT_FALSE(_cached_sha256(folder));
  EXPECT_FALSE(_cached_sha256(home_.root() / "missing.bin"));
  // A failed read leaves no entry behind, so the path is tried again the next time.
  EXPECT_EQ(_hash_cache_size(), entries);
  EXPECT_THROW(file_sha256(folder), std::system_error);
}

TEST_F(RunsTest, PlanStoresEveryItemInOrderAndEachBlockOnce) {
  // 250 segments: item statements of many rows and a shorter last one.
  std::string text;
  for (int i = 0; i < 249; ++i) text += "Line " + std::to_string(i) + ".\n\n";
  const std::string id = book({text, "Tail."});
  // Checks on the way that ordinals run from 0 without a gap and that nothing was split hard. Id
  // and text are joined, so comparing two plans compares both.
  const auto items_of = [&](const std::string& plan_id) {
    std::vector<std::string> found;
    std::int64_t expected = 0;
    for (const auto& row :
         rows("SELECT ordinal, segment_id, text, hard_split FROM audiobook_plan_items WHERE "
              "plan_id='" + plan_id + "' ORDER BY ordinal")) {
      EXPECT_EQ(row.integer(0), expected++);
      EXPECT_EQ(row.integer(3), 0);
      found.push_back(row.text(1) + " " + row.text(2));
    }
    return found;
  };
  // Chapter, revision, position, id and text go into each line, so an equal list means that no
  // block was added, moved or given a new id.
  const auto blocks = [&] {
    std::vector<std::string> found;
    for (const auto& row :
         rows("SELECT chapter_id, chapter_revision, position, id, text FROM audiobook_blocks "
              "ORDER BY chapter_id, chapter_revision, position")) {
      found.push_back(row.text(0) + " " + std::to_string(row.integer(1)) + " " +
                      std::to_string(row.integer(2)) + " " + row.text(3) + " " + row.text(4));
    }
    return found;
  };
  const Record first = plan(id);
  EXPECT_EQ(first["segments"], 250);
  const auto items = items_of(first["id"]);
  ASSERT_EQ(items.size(), 250u);
  EXPECT_NE(items[0].find(" Line 0."), std::string::npos) << items[0];
  EXPECT_NE(items[248].find(" Line 248."), std::string::npos) << items[248];
  EXPECT_NE(items[249].find(" Tail."), std::string::npos) << items[249];
  const auto stored = blocks();
  EXPECT_EQ(stored.size(), 250u);

  // Planning again keeps the blocks and their ids, so the items come out the same.
  EXPECT_EQ(items_of(plan(id)["id"]), items);
  EXPECT_EQ(blocks(), stored);

  // An edited chapter adds the blocks of its new revision; the older ones stay.
  const std::string tail = runs_.list_chapters(id)[1]["id"];
  // The edit gives the chapter revision 2 with two paragraphs: 249 + 2 items in the new plan, and
  // 250 + 2 blocks in the table.
  runs_.update_chapter(id, tail, 1, std::nullopt, "Tail!\n\nMore.");
  const auto again = items_of(plan(id)["id"]);
  ASSERT_EQ(again.size(), 251u);
  // The 249 items of the untouched chapter come out with the same ids and text, so their takes
  // stay usable.
  EXPECT_TRUE(std::equal(items.begin(), items.begin() + 249, again.begin()));
  EXPECT_EQ(blocks().size(), 252u);
  // One block of revision 1 and two of revision 2; the old one is kept because the earlier plans
  // were made from it.
  EXPECT_EQ(one("SELECT COUNT(*) FROM audiobook_blocks WHERE chapter_id=?", {tail})->integer(0),
            3);
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks
