// The dialogue store, models, worker gate and deletion in-process, on the process's default
// state store in a temporary engine home.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <system_error>
#include <thread>
#include <variant>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/dialogues/deletion.hpp"
#include "ondara_sidecar/dialogues/execution.hpp"
#include "ondara_sidecar/dialogues/maintenance.hpp"
#include "ondara_sidecar/dialogues/models.hpp"
#include "ondara_sidecar/dialogues/repository.hpp"
#include "ondara_sidecar/store/dialogue_schema.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/managed_store.hpp"
#include "support/pcm_wav.hpp"

// Runs dialogue projects through their life on real SQLite rows: a JSON script becomes a request
// object, the repository stores it as a project, and edits, job starts and deletion act on that
// project by id and expected revision. Refusals are compared as one code-and-status string. The
// state store is shared by the process, so the fixture empties the dialogue tables before a test,
// which lets ids and idempotency keys repeat between tests. Several tests set job and take rows by
// SQL in place of a worker, and pass deletion a callback that records or counts removals. The gate
// test uses real file locks, threads and child processes.
extern char** environ;

namespace ondara::sidecar::dialogues {
namespace {

namespace fs = std::filesystem;

// Builds a valid create request that tests then bend. Cues alternate between the roles: c1 and c3
// are ann's, c2 is bob's. Ann has a plain voice and Bob a voice asset, so both kinds are covered.
// The idempotency key depends on the cue count alone: script(3) twice is the same request, while
// script(2) and script(3) make two projects.
Json script(std::size_t cues = 3) {
  Json body = {{"title", "Scene"},
               {"roles",
                {{{"id", "ann"}, {"name", "Ann"}, {"voice", "af_heart"}},
                 {{"id", "bob"}, {"name", "Bob"}, {"voice_asset_id", "voice_1"}}}},
               {"cues", Json::array()},
               {"settings", {{"model", "kokoro"}, {"speed", 1.25}}},
               {"idempotency_key", "create-" + std::to_string(cues)}};
  for (std::size_t i = 0; i < cues; ++i) {
    body["cues"].push_back({{"id", "c" + std::to_string(i + 1)},
                            {"role_id", i % 2 == 0 ? "ann" : "bob"},
                            {"text", "Line " + std::to_string(i + 1) + "."}});
  }
  return body;
}

// Folds a refusal into one string, such as "revision_conflict:409", and gives "none" when the
// action returns normally. Only OndaraError is caught; another exception type leaves this function
// and fails the calling test.
std::string code_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const OndaraError& error) {
    return error.code() + ":" + std::to_string(error.status_code());
  }
  return "none";
}

class DialogueStore : public ::testing::Test {
 protected:
  // Because the store outlives a single test, leftovers are cleared here and not in a teardown.
  // CLEAR_TABLES is also the list stored_rows() reads, so a table in it is both emptied before a
  // test and compared after a failed deletion.
  void SetUp() override {
    test::managed_store();
    test::reset_managed_state();
    for (std::string_view table : CLEAR_TABLES)
      test::execute_sql("DELETE FROM " + std::string(table));
  }
  DialogueRepository repo() { return DialogueRepository(test::managed_store()); }
  // The gate test examines this file and locks it directly from a child process, so the path has
  // to be the very file the gate locks.
  fs::path lock_file() const { return persistence::state_root() / "dialogue-workers.lock"; }
};

TEST_F(DialogueStore, RequestModelsRefuseWhatTheToolsRefuse) {
  // One change to an otherwise valid body, and whether parsing should still accept it. The name is
  // printed on failure to tell which row broke.
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool accepted;
  };
  // The rows pin both sides of a rule where they can: text of 2000 characters passes and 2001
  // fails. A role needs exactly one voice source, so adding an asset to ann's voice and erasing
  // her voice are both refused.
  const std::vector<Case> cases = {
      {"as written", [](Json&) {}, true},
      {"unknown member", [](Json& b) { b["extra"] = 1; }, false},
      {"unknown role member", [](Json& b) { b["roles"][0]["colour"] = "red"; }, false},
      {"both voices", [](Json& b) { b["roles"][0]["voice_asset_id"] = "v"; }, false},
      {"no voice", [](Json& b) { b["roles"][0].erase("voice"); }, false},
      {"cue names no role", [](Json& b) { b["cues"][0]["role_id"] = "zed"; }, false},
      {"duplicate cue", [](Json& b) { b["cues"][1]["id"] = "c1"; }, false},
      {"no cues", [](Json& b) { b["cues"] = Json::array(); }, false},
      {"empty key", [](Json& b) { b["idempotency_key"] = ""; }, false},
      {"long key", [](Json& b) { b["idempotency_key"] = std::string(129, 'k'); }, false},
      {"slow speed", [](Json& b) { b["settings"]["speed"] = 0.4; }, false},
      {"cue text 2000", [](Json& b) { b["cues"][0]["text"] = std::string(2000, 'a'); }, true},
      {"cue text 2001", [](Json& b) { b["cues"][0]["text"] = std::string(2001, 'a'); }, false},
  };
  for (const auto& c : cases) {
    // A fresh body for each row keeps one change from leaking into the next.
    Json body = script();
    c.change(body);
    EXPECT_EQ(code_of([&] { CreateDialogue::from_json(body); }),
              c.accepted ? "none" : "invalid_request:422")
        << c.name;
  }
  Json roles = script();
  roles["roles"] = Json::array();
  for (int i = 0; i < 33; ++i) {
    roles["roles"].push_back({{"id", "r" + std::to_string(i)}, {"name", "R"}, {"voice", "v"}});
  }
  EXPECT_EQ(code_of([&] { CreateDialogue::from_json(roles); }), "invalid_request:422");
  // The cue limit is inclusive: 200 cues parse and 201 do not.
  EXPECT_EQ(code_of([&] { CreateDialogue::from_json(script(201)); }), "invalid_request:422");
  EXPECT_EQ(code_of([&] { CreateDialogue::from_json(script(200)); }), "none");

  // A null member counts as given: the flag is true while the value stays empty, which keeps an
  // explicit null apart from a member that was left out. Without an operation the edit is an
  // update.
  const auto edit = EditCue::from_json({{"expected_revision", 1},
                                        {"idempotency_key", "k"},
                                        {"cue_id", "c1"},
                                        {"instructions", nullptr}});
  EXPECT_EQ(edit.operation, "update");
  EXPECT_TRUE(edit.instructions_given);
  EXPECT_FALSE(edit.instructions);
  EXPECT_EQ(EditCue::from_json(edit.to_json()), edit);
  // Positions count from zero, so with at most 200 cues the last usable position is 199 and 200 is
  // refused while parsing, before a project is looked at.
  EXPECT_EQ(code_of([] {
              EditCue::from_json({{"expected_revision", 1},
                                  {"idempotency_key", "k"},
                                  {"cue_id", "c1"},
                                  {"position", 200}});
            }),
            "invalid_request:422");
  // The format falls back to wav when absent. The argument to to_json names members to leave out,
  // so the idempotency key is missing from the result while the defaulted format is present.
  const auto exported = ExportDialogue::from_json(
      {{"expected_revision", 1}, {"expected_selection_revision", 0}, {"idempotency_key", "k"}});
  EXPECT_EQ(exported.format, "wav");
  EXPECT_EQ(
      exported.to_json({"idempotency_key"}),
      (Json{{"expected_revision", 1}, {"expected_selection_revision", 0}, {"format", "wav"}}));
  // An unsupported format is refused, not quietly replaced by the default.
  EXPECT_EQ(code_of([] {
              ExportDialogue::from_json({{"expected_revision", 1},
                                         {"expected_selection_revision", 0},
                                         {"idempotency_key", "k"},
                                         {"format", "aac"}});
            }),
            "invalid_request:422");
}

TEST_F(DialogueStore, SpeechRequestTakesVoicesFromRolesAndCueInstructionsWin) {
  // Ann gets a language and instructions for the role, and c3, also hers, gets instructions of its
  // own. So c1 shows the role's values being inherited and c3 shows the cue's value overriding
  // them.
  Json body = script();
  body["roles"][0]["language"] = "en";
  body["roles"][0]["instructions"] = "calm";
  body["cues"][2]["instructions"] = "shout";
  const auto create = CreateDialogue::from_json(body);
  // The content is assembled straight from the parsed request; turning it into a speech request
  // needs no stored project.
  const DialogueContent content{create.title, create.roles, create.settings, create.cues};
  const auto request = content.speech_request();
  EXPECT_EQ(request.model, "kokoro");
  EXPECT_DOUBLE_EQ(request.speed, 1.25);
  ASSERT_EQ(request.items.size(), 3u);
  EXPECT_EQ(request.items[0].id, "c1");
  EXPECT_EQ(request.items[0].voice, "af_heart");
  EXPECT_EQ(request.items[0].language, "en");
  EXPECT_EQ(request.items[0].instructions, "calm");
  // Bob has only a voice asset, so the plain voice must stay empty and not take a default that
  // would compete with the asset.
  EXPECT_EQ(request.items[1].voice, std::nullopt);
  EXPECT_EQ(request.items[1].voice_asset_id, "voice_1");
  EXPECT_EQ(request.items[2].instructions, "shout");
  // With empty settings the model comes from the speech request's own default. Comparing with a
  // default-built request, not a literal name, keeps this check valid if that default changes.
  const DialogueContent plain{"T", create.roles, {}, create.cues};
  EXPECT_EQ(plain.speech_request().model, schemas::SpeechSegmentRequest{}.model);
}

// Follows one project through its revisions: creation gives 1, the text edit 2 and the move 3. A
// refused call does not advance the number, which the next successful edit proves by still
// expecting the old one.
TEST_F(DialogueStore, EditsRevisionsReceiptsAndLimits) {
  auto store = repo();
  const auto created = store.create(CreateDialogue::from_json(script()));
  const std::string id = created["id"];
  // The id is the four-character prefix followed by 32 more characters, 36 together.
  EXPECT_TRUE(id.starts_with("dlg_") && id.size() == 36) << id;
  EXPECT_EQ(store.create(CreateDialogue::from_json(script())), created);  // replayed
  const auto edit = [&](Json body) { return store.edit(id, EditCue::from_json(body)); };
  // The project is at revision 1, so expecting 2 is as much a conflict as expecting an outdated
  // one. The edit below still succeeds from revision 1.
  EXPECT_EQ(
      code_of([&] {
        edit(
            {{"expected_revision", 2}, {"idempotency_key", "e0"}, {"cue_id", "c1"}, {"text", "x"}});
      }),
      "revision_conflict:409");
  const auto updated = edit(
      {{"expected_revision", 1}, {"idempotency_key", "e1"}, {"cue_id", "c1"}, {"text", "New."}});
  EXPECT_EQ(updated["revision"], 2);
  EXPECT_EQ(updated["cues"][0]["text"], "New.");
  // The expected revision is now the current one, so the only thing wrong is that key e1 was
  // already used for a different text. A key is bound to the request that first used it.
  EXPECT_EQ(code_of([&] {
              edit({{"expected_revision", 2},
                    {"idempotency_key", "e1"},
                    {"cue_id", "c1"},
                    {"text", "Other."}});
            }),
            "idempotency_conflict:409");
  // The last argument picks a revision. Revision 1 still has the old line after the edit, so an
  // edit keeps earlier content readable instead of overwriting it.
  EXPECT_EQ(store.get(id, 0, 50, std::nullopt, 1)["cues"][0]["text"], "Line 1.");
  EXPECT_EQ(code_of([&] { store.get(id, 0, 50, std::nullopt, 7); }), "revision_not_found:404");
  EXPECT_EQ(code_of([&] { store.get(id, 0, 50, std::string("zz")); }), "cue_not_found:404");
  EXPECT_EQ(code_of([&] { store.get("dlg_missing"); }), "project_not_found:404");
  // Moving c3 to position 0 puts it in front of c1 and c2.
  const auto moved = edit({{"expected_revision", 2},
                           {"idempotency_key", "e2"},
                           {"operation", "move"},
                           {"cue_id", "c3"},
                           {"position", 0}});
  EXPECT_EQ(moved["cues"][0]["id"], "c3");
  // The new role list drops bob while c2 still speaks as bob. The request is valid by itself,
  // since it holds no cues, so only the repository can find the clash. Expecting revision 3 also
  // shows that the move raised the number.
  EXPECT_EQ(code_of([&] {
              store.edit(id, UpdateDialogue::from_json(
                                 {{"expected_revision", 3},
                                  {"idempotency_key", "u1"},
                                  {"roles", {{{"id", "ann"}, {"name", "Ann"}, {"voice", "v"}}}}}));
            }),
            "role_in_use:409");

  // The project starts exactly at the limit. A single add request cannot know how many cues are
  // stored, so this limit has to be enforced again in the repository, here with a 409 and not the
  // parser's 422.
  auto big = store.create(CreateDialogue::from_json(script(200)));
  EXPECT_EQ(code_of([&] {
              store.edit(big["id"], EditCue::from_json({{"expected_revision", 1},
                                                        {"idempotency_key", "add"},
                                                        {"operation", "add"},
                                                        {"cue_id", "c201"},
                                                        {"role_id", "ann"},
                                                        {"text", "One more."}}));
            }),
            "cue_limit_reached:409");
  // Reading back with a page size of 200 confirms that the refused cue was not stored.
  EXPECT_EQ(store.get(big["id"], 0, 200)["cues"].size(), 200u);
}

TEST_F(DialogueStore, StartAnswersTheJobSnapshotWithItsIds) {
  auto store = repo();
  const std::string id = store.create(CreateDialogue::from_json(script()))["id"];
  const auto content = store.get(id, 0, 200);
  // Start returns the job snapshot and a flag telling whether this call made the job. Callers need
  // the flag because a replay returns the same snapshot.
  const auto [run, created] = store.start(id, {.revision = 1,
                                               .selection_revision = 0,
                                               .key = "g",
                                               .fingerprint = "f",
                                               .operation = "generate",
                                               .payload = Json{{"cues", content["cues"]}}});
  EXPECT_TRUE(created);
  EXPECT_EQ(run["id"], run["job_id"]);
  EXPECT_EQ(run["task"], "tts.dialogue.project");
  EXPECT_EQ(run["status"], "queued");
  EXPECT_TRUE(run["run_id"].get<std::string>().starts_with("dlgrun_"));
  // Same key and fingerprint, so the first run is returned unchanged. The payload is left out here
  // and does not matter: the fingerprint alone decides whether two submissions are the same.
  const auto [again, created_again] = store.start(id, {.revision = 1,
                                                       .selection_revision = 0,
                                                       .key = "g",
                                                       .fingerprint = "f",
                                                       .operation = "generate"});
  EXPECT_FALSE(created_again);
  EXPECT_EQ(again, run);
  // The same key with another fingerprint is a different request, and is refused instead of
  // starting a second run or returning the first.
  EXPECT_EQ(code_of([&] {
              store.start(id, {.revision = 1,
                               .selection_revision = 0,
                               .key = "g",
                               .fingerprint = "other",
                               .operation = "generate"});
            }),
            "idempotency_conflict:409");
  // The project's selection revision is 0, so pinning 4 fails. The refusal leaves key x unused:
  // the next start takes the same key and still reports a new job.
  EXPECT_EQ(code_of([&] {
              store.start(id, {.revision = 1,
                               .selection_revision = 4,
                               .key = "x",
                               .fingerprint = "f",
                               .operation = "export"});
            }),
            "selection_conflict:409");
  const auto [exported, made] = store.start(id, {.revision = 1,
                                                 .selection_revision = 0,
                                                 .key = "x",
                                                 .fingerprint = "f",
                                                 .operation = "export"});
  EXPECT_TRUE(made);
  EXPECT_TRUE(exported["export_id"].get<std::string>().starts_with("dlgexp_"));
  EXPECT_EQ(exported["task"], "audio.dialogue.export");
  EXPECT_EQ(exported["selection_revision"], 0);

  // No selection revision given: nothing is checked, and the export keeps the project's.
  test::execute_sql("UPDATE dialogue_projects SET selection_revision=3 WHERE id='" + id + "'");
  const auto [unpinned, started] = store.start(id, {.revision = 1,
                                                    .selection_revision = std::nullopt,
                                                    .key = "y",
                                                    .fingerprint = "f",
                                                    .operation = "export"});
  EXPECT_TRUE(started);
  EXPECT_EQ(unpinned["selection_revision"], 3);
  const std::string unpinned_id = unpinned["export_id"].get<std::string>();
  // Reads the column itself, because the snapshot could show 3 even if the export row had stored
  // something else. The row must exist, since the fetched result is dereferenced unchecked.
  std::int64_t stored = 0;
  test::managed_store().transaction([&](sqlite::Connection& connection) {
    stored = connection
                 .execute("SELECT selection_revision FROM dialogue_exports WHERE id=?",
                          {unpinned_id})
                 .fetchone()
                 ->integer(0);
  });
  EXPECT_EQ(stored, 3);
}

TEST_F(DialogueStore, TheGateKeepsDeletionFromWorkersAcrossThreadsAndProcesses) {
  // Starts without the file so that the gate has to create it. Permissions given at creation do
  // not apply to a file that already exists, so the mode check below would otherwise say nothing
  // about the gate.
  fs::remove(lock_file());
  {  // Two leases at once, nested in one thread; deletion refused meanwhile.
    // Called without an argument the gate gives a shared lease, so a second one in the same thread
    // succeeds instead of blocking. With true it asks for exclusive use and is refused at once
    // while a lease is out.
    auto outer = dialogue_worker_gate();
    auto inner = dialogue_worker_gate();
    EXPECT_EQ(code_of([] { auto gate = dialogue_worker_gate(true); }), "project_busy:409");
    // Repeats the refusal with a handler of its own, since code_of keeps only the code and status
    // and drops the nested cause.
    try {
      auto gate = dialogue_worker_gate(true);
      ADD_FAILURE() << "deletion got the gate";
    } catch (const OndaraError& busy) {
      // The operating system's would-block error is kept as the cause.
      ASSERT_TRUE(busy.cause());
      try {
        std::rethrow_exception(busy.cause());
      } catch (const std::system_error& cause) {
        EXPECT_EQ(cause.code().value(), EWOULDBLOCK);
      }
    }
  }
  struct stat info {};
  // The mask strips the file type bits, leaving read and write for the owner only. The size stays
  // zero because the lock lives on the open file and nothing is written into it.
  ASSERT_EQ(::stat(lock_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);

  // A lease in another thread.
  std::promise<void> held, release;
  // The worker signals held only after it has its lease, then keeps the lease until release is
  // set. Without the first signal the main thread could ask for the gate too early and be granted
  // it.
  std::thread worker([&] {
    auto lease = dialogue_worker_gate();
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  try {
    auto gate = dialogue_worker_gate(true);
    ADD_FAILURE() << "the gate was granted beside a lease";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.message(), "Dialogue workers are still using project audio.");
    EXPECT_TRUE(error.retryable());
    EXPECT_EQ(error.suggestion(),
              "Wait for dialogue generation/export workers to exit, then retry.");
  }
  // The join matters as well as the signal: the lease is a local of the thread's function, so it
  // is certainly gone once the thread has ended, and the exclusive gate below can be taken.
  release.set_value();
  worker.join();

  // A deletion's gate makes a wrapped worker wait until it is left.
  std::atomic<bool> ran{false};
  // Declared outside the block on purpose. A future from std::async waits for its task when
  // destroyed; declared inside after the gate, it would be destroyed first and wait for a worker
  // that is itself waiting for the gate.
  std::future<int> result;
  {
    auto gate = dialogue_worker_gate(true);
    // Wrapping takes no lease. It happens here while this thread holds the exclusive gate and
    // returns at once; the lease is sought only when the wrapped function is called.
    auto leased = dialogue_worker([&](int value) {
      ran = true;
      return value * 2;
    });
    result = std::async(std::launch::async, [leased] { return leased(21); });
    // A zero wait only polls. As the task was launched with std::launch::async it cannot report
    // deferred, so timeout means it has not finished, and the flag shows that its body has not
    // begun.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_FALSE(ran);
  }
  // The gate was released at the end of the block, so the worker can now take its lease and return
  // 21 * 2. The argument and result pass through the wrapper.
  EXPECT_EQ(result.get(), 42);

  // An exception passes after the release.
  auto failing = dialogue_worker([] { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing(), std::runtime_error);
  // Getting the exclusive gate proves that the failing worker's lease was released during
  // unwinding.
  EXPECT_EQ(code_of([] { auto gate = dialogue_worker_gate(true); }), "none");
  // An exception thrown while the gate is held comes out with its own type, not turned into
  // project_busy.
  EXPECT_THROW(
      {
        auto gate = dialogue_worker_gate(true);
        throw std::logic_error("inside");
      },
      std::logic_error);

  // A lease held by a child process, then a child spawned during a lease.
  int ready[2], go[2];
  // One pipe per direction: the child reports on ready that it holds the lock, and the parent
  // tells it on go to finish.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  // The child sticks to plain system calls and leaves through _exit, because a fork copies only
  // the calling thread and the child must not run the test framework's or the process's exit
  // handlers.
  if (child == 0) {
    // Opening the file again matters: flock belongs to the open file, so this descriptor holds a
    // lock independent of anything inherited from the parent.
    const int fd = ::open(lock_file().c_str(), O_RDWR);
    ::flock(fd, LOCK_SH);
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(go[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child's byte arrives, which it writes after its flock call, so the refusal
  // below does not depend on timing.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(code_of([] { auto gate = dialogue_worker_gate(true); }), "project_busy:409");
  // The byte lets the child exit, and its exit closes the descriptor and so drops the lock.
  // Waiting for the child also reaps it.
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child's lease is gone; a worker an earlier test started in this process may still be
  // finishing its own.
  EXPECT_TRUE(test::eventually(
      [] { return code_of([] { auto gate = dialogue_worker_gate(true); }) == "none"; }, 20));

  pid_t sleeper = 0;
  {
    // The spawned sleep outlives the lease. Descriptors inherited from one open share one flock,
    // so a copy that survived exec could keep deletion out for as long as the sleep runs.
    auto lease = dialogue_worker_gate();
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(::posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  }
  // The spawner goes on once the child execs, a moment before the child's copy of the lease
  // closes on exec: the gate is free once that copy is gone.
  EXPECT_TRUE(test::eventually(
      [] { return code_of([] { auto gate = dialogue_worker_gate(true); }) == "none"; }, 20));
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, &status, 0);
  ASSERT_EQ(::stat(lock_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
}

TEST_F(DialogueStore, ReclaimRemovesIdsInBatchesThenPathsAndLogsAFailure) {
  std::set<std::string> ids;
  // Starting at 1000 keeps the numbers at four digits, so the set's text order equals the numeric
  // order and the first and last ids are known: art_1000 and art_1299.
  for (int i = 0; i < 300; ++i) ids.insert("art_" + std::to_string(1000 + i));
  std::vector<std::vector<std::string>> id_calls, path_calls;
  const std::vector<std::string> paths = {"/a", "/b"};
  // The callback replaces real removal and records the batches. With batches of at most 128, 300
  // ids come as 128, 128 and 44, then the paths in a call of their own; a call carries ids or
  // paths, not both.
  reclaim_artifacts(test::managed_store(), "dlg_x", ids, paths,
                    [&](persistence::StateStore&, const std::vector<std::string>& batch,
                        const std::vector<std::string>& path_batch) {
                      if (!batch.empty()) id_calls.push_back(batch);
                      if (!path_batch.empty()) path_calls.push_back(path_batch);
                      EXPECT_TRUE(batch.empty() != path_batch.empty());
                    });
  ASSERT_EQ(id_calls.size(), 3u);
  EXPECT_EQ(id_calls[0].size(), 128u);
  EXPECT_EQ(id_calls[1].size(), 128u);
  EXPECT_EQ(id_calls[2].size(), 44u);
  EXPECT_EQ(id_calls[0].front(), "art_1000");
  EXPECT_EQ(id_calls[2].back(), "art_1299");
  EXPECT_TRUE(std::is_sorted(id_calls[1].begin(), id_calls[1].end()));
  EXPECT_EQ(path_calls, (std::vector<std::vector<std::string>>{paths}));

  test::LogCapture capture;
  // The second call throws. The count staying at 2 shows that the third id batch and the paths are
  // then skipped, and that the exception is logged instead of reaching the caller.
  int calls = 0;
  reclaim_artifacts(test::managed_store(), "dlg_x", ids, paths,
                    [&](persistence::StateStore&, const std::vector<std::string>&,
                        const std::vector<std::string>&) {
                      if (++calls == 2) throw std::runtime_error("disk gone");
                    });
  EXPECT_EQ(calls, 2);
  const auto messages = capture.messages();
  // Exactly one line is expected, carrying the project id, the exception's type and its message.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& line) {
                            return line.find(
                                       "dialogue.project_reclaim_failed project_id=dlg_x "
                                       "error_type=std::runtime_error error=disk gone") !=
                                   std::string::npos;
                          }),
            1);
}

TEST_F(DialogueStore, DeletionRefusesThenRemovesEveryRowAndTombstonesReceipts) {
  auto store = repo();
  // The two scripts differ in cue count and therefore in key; with equal scripts the second create
  // would replay the first and there would be no other project to check.
  const std::string id = store.create(CreateDialogue::from_json(script()))["id"];
  const std::string other = store.create(CreateDialogue::from_json(script(2)))["id"];
  const auto mutation = [](std::int64_t revision, const std::string& key) {
    return Mutation::from_json({{"expected_revision", revision}, {"idempotency_key", key}});
  };
  // The revision is right, so the refusal is due to the status alone: a project has to be trashed
  // before it can be deleted.
  EXPECT_EQ(code_of([&] { delete_project(store, id, mutation(1, "d1")); }),
            "project_not_trashed:409");
  store.edit(id, UpdateDialogue::from_json(
                     {{"expected_revision", 1}, {"idempotency_key", "t"}, {"status", "trashed"}}));
  // Trashing raised the revision to 2, and a run can still be started on a trashed project. Its
  // queued job is what makes the next deletion fail with project_busy, the same code the worker
  // gate uses.
  const auto [run, created] = store.start(id, {.revision = 2,
                                               .selection_revision = 0,
                                               .key = "g",
                                               .fingerprint = "f",
                                               .operation = "generate"});
  EXPECT_EQ(code_of([&] { delete_project(store, id, mutation(2, "d2")); }), "project_busy:409");
  // Marks the job finished directly in its row, so the following deletion no longer finds active
  // work.
  test::execute_sql("UPDATE jobs SET status='completed' WHERE id='" +
                    run["job_id"].get<std::string>() + "'");
  std::vector<std::string> removed;
  const auto remove = [&](persistence::StateStore&, const std::vector<std::string>& batch,
                          const std::vector<std::string>&) {
    removed.insert(removed.end(), batch.begin(), batch.end());
  };
  const Json result = delete_project(store, id, mutation(2, "d3"), remove);
  EXPECT_EQ(
      result,
      (Json{{"object", "dialogue.project.delete.result"}, {"project_id", id}, {"deleted", true}}));
  // Key d3 replays the stored result although the project is gone, so a client that lost the first
  // answer can repeat the request without getting a not-found error.
  EXPECT_EQ(delete_project(store, id, mutation(2, "d3"), remove), result);
  // The old generation key now finds a tombstone, not the ids of a run that no longer exists, and
  // still not an empty answer as for an unused key.
  EXPECT_EQ(*store.submission("generate", "g", "f"),
            (Json{{"_deleted", true}, {"project_id", id}}));
  EXPECT_EQ(store.get(other)["id"], other);
  EXPECT_EQ(code_of([&] { store.get(id); }), "project_not_found:404");
  EXPECT_FALSE(test::managed_store().get_job(run["job_id"]));
}

// A trashed project whose generation and export have finished: the generation's result names
// an artifact by id and path, the export job has no result, a take names no artifact, another
// take and the export's audio name the same one, the export has no manifest, and one artifact
// row came from the generation job.
struct TrashedProject {
  std::string id, generation_job, export_job;
};

// Creation gives revision 1 and trashing gives 2, so both starts, and the caller's deletion later,
// must name revision 2. The jobs are started through the repository so that their receipts and
// export row are real; only their outcome is filled in by SQL.
TrashedProject trashed_with_finished_jobs(DialogueRepository& store) {
  TrashedProject project;
  project.id = store.create(CreateDialogue::from_json(script(3)))["id"];
  store.edit(project.id, UpdateDialogue::from_json({{"expected_revision", 1},
                                                    {"idempotency_key", "trash-" + project.id},
                                                    {"status", "trashed"}}));
  project.generation_job = store.start(project.id, {.revision = 2,
                                                    .selection_revision = 0,
                                                    .key = "gen-" + project.id,
                                                    .fingerprint = "f",
                                                    .operation = "generate"})
                               .first["job_id"];
  project.export_job = store.start(project.id, {.revision = 2,
                                                .selection_revision = 0,
                                                .key = "exp-" + project.id,
                                                .fingerprint = "f",
                                                .operation = "export"})
                           .first["job_id"];
  // Both jobs must be finished, as a queued one would make deletion answer project_busy.
  test::execute_sql("UPDATE jobs SET status='completed' WHERE id IN ('" + project.generation_job +
                    "','" + project.export_job + "')");
  // The artifact sits inside a list in the result, so deletion has to search the nested JSON to
  // find its id and path.
  test::execute_sql(
      "UPDATE jobs SET result_json='{\"items\":[{\"artifact\":{\"id\":\"art_result\",\"path\":"
      "\"/gone/result.wav\"}}]}' WHERE id='" +
      project.generation_job + "'");
  test::execute_sql("UPDATE jobs SET result_json=NULL WHERE id='" + project.export_job + "'");
  test::execute_sql("INSERT INTO dialogue_takes (id, project_id, cue_id, artifact_id) VALUES "
                    "('take_a','" + project.id + "','c1','art_shared'), ('take_b','" +
                    project.id + "','c2',NULL)");
  test::execute_sql(
      "UPDATE dialogue_exports SET audio_artifact_id='art_shared', manifest_artifact_id=NULL "
      "WHERE project_id='" + project.id + "'");
  // This artifact is tied to the project only by the job that made it; no result, take or export
  // names it.
  test::add_artifact("art_origin", test::managed_home().artifact_dir() / "origin.wav", "audio",
                     project.generation_job);
  return project;
}

using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;

// Every row of the dialogue tables, the jobs and the artifacts, by table, in rowid order.
std::map<std::string, std::vector<std::vector<Cell>>> stored_rows() {
  std::vector<std::string> tables(CLEAR_TABLES.begin(), CLEAR_TABLES.end());
  tables.insert(tables.end(), {"jobs", "artifacts"});
  std::map<std::string, std::vector<std::vector<Cell>>> rows;
  test::managed_store().transaction([&](sqlite::Connection& connection) {
    for (const auto& table : tables) {
      // Indexing the map makes an entry even for an empty table, so a table that gains its first
      // row shows up as a difference.
      auto& cells = rows[table];
      // The fixed order makes two snapshots comparable with a plain equality check. The table name
      // is joined into the text because SQL parameters can stand for values but not for table
      // names.
      for (const auto& row :
           connection.execute("SELECT * FROM " + table + " ORDER BY rowid").fetchall()) {
        auto& values = cells.emplace_back();
        for (std::size_t column = 0; column < row.size(); ++column)
          values.push_back(row.value(column).get());
      }
    }
  });
  return rows;
}

// Each receipt's stored result, by operation and key.
std::map<std::string, Json> receipts() {
  // Keys look like "delete_project/del", so the same idempotency key used for two operations stays
  // two entries.
  std::map<std::string, Json> found;
  test::managed_store().transaction([&](sqlite::Connection& connection) {
    for (const auto& row :
         connection.execute("SELECT operation, idempotency_key, result_json FROM dialogue_receipts")
             .fetchall()) {
      found[row.text("operation") + "/" + row.text("idempotency_key")] =
          Json::parse(row.text("result_json"));
    }
  });
  return found;
}

TEST_F(DialogueStore, DeletionRemovesEachNamedArtifactOnceAndLeavesOtherProjectsAlone) {
  auto store = repo();
  const auto project = trashed_with_finished_jobs(store);
  // Another project, with a run, a take and an artifact of its own.
  const std::string other = store.create(CreateDialogue::from_json(script(2)))["id"];
  // The other project gets the same kinds of links, a job result, a take and an artifact row, so a
  // deletion that selected too widely would put one of these ids into the recorded calls.
  const std::string other_job = store.start(other, {.revision = 1,
                                                    .selection_revision = 0,
                                                    .key = "gen-other",
                                                    .fingerprint = "f",
                                                    .operation = "generate"})
                                    .first["job_id"];
  test::execute_sql("UPDATE jobs SET status='completed', result_json='{\"artifact\":{\"id\":"
                    "\"art_other_result\"}}' WHERE id='" + other_job + "'");
  test::execute_sql("INSERT INTO dialogue_takes (id, project_id, cue_id, artifact_id) VALUES "
                    "('take_o','" + other + "','c1','art_other')");
  test::add_artifact("art_other_origin", test::managed_home().artifact_dir() / "other.wav",
                     "audio", other_job);
  const auto before = receipts();

  std::vector<std::vector<std::string>> id_calls, path_calls;
  const auto remove = [&](persistence::StateStore&, const std::vector<std::string>& ids,
                          const std::vector<std::string>& paths) {
    if (!ids.empty()) id_calls.push_back(ids);
    if (!paths.empty()) path_calls.push_back(paths);
  };
  delete_project(store, project.id,
                 Mutation::from_json({{"expected_revision", 2}, {"idempotency_key", "del"}}),
                 remove);
  // The null take and manifest add nothing; the shared artifact comes once; the export job
  // without result adds nothing.
  EXPECT_EQ(id_calls, (std::vector<std::vector<std::string>>{
                          {"art_origin", "art_result", "art_shared"}}));
  // Only the path written in the job's result is passed on. The file behind art_origin is not
  // listed here, as that artifact is handled by id.
  EXPECT_EQ(path_calls, (std::vector<std::vector<std::string>>{{"/gone/result.wav"}}));

  // This project's receipts become the tombstone; the other project's stay as they were.
  const Json tombstone = {{"_deleted", true}, {"project_id", project.id}};
  const auto after = receipts();
  int tombstoned = 0, kept = 0;
  // Goes over the receipts as they were before deletion, so one that vanished is noticed as well
  // as one with the wrong content.
  for (const auto& [key, result] : before) {
    ASSERT_TRUE(after.contains(key)) << key;
    // Two members are checked because receipts name the project differently: a created project
    // carries its id as id, whereas in a start receipt id is the job's and project_id names the
    // project.
    if (result.value("id", "") == project.id || result.value("project_id", "") == project.id) {
      EXPECT_EQ(after.at(key), tombstone) << key;
      ++tombstoned;
    } else {
      EXPECT_EQ(after.at(key), result) << key;
      ++kept;
    }
  }
  EXPECT_EQ(tombstoned, 4);  // create, trash, generation, export
  EXPECT_EQ(kept, 2);        // the other's create and generation
  EXPECT_EQ(store.get(other)["id"], other);
  EXPECT_TRUE(test::managed_store().get_job(other_job));

  // A trashed project that made nothing removes nothing.
  const std::string bare = store.create(CreateDialogue::from_json(script(1)))["id"];
  store.edit(bare, UpdateDialogue::from_json(
                       {{"expected_revision", 1}, {"idempotency_key", "trash-bare"},
                        {"status", "trashed"}}));
  // Nothing to remove means the callback is not called at all, not called with empty lists.
  int calls = 0;
  delete_project(store, bare,
                 Mutation::from_json({{"expected_revision", 2}, {"idempotency_key", "del-bare"}}),
                 [&](persistence::StateStore&, const std::vector<std::string>&,
                     const std::vector<std::string>&) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(code_of([&] { store.get(bare); }), "project_not_found:404");
}

TEST_F(DialogueStore, ADeletionThatFailsInsideTheGateChangesNothingAndFreesTheGate) {
  auto store = repo();
  const auto project = trashed_with_finished_jobs(store);
  // Taken after the setup and before the failure, so the later comparison covers the project, its
  // jobs, its artifacts and its receipts together.
  const auto before = stored_rows();
  // A project list that cannot be read stops the reference check.
  fs::create_directories(test::project_list_file().parent_path());
  // The text is cut off in the middle of an object and cannot be parsed. Deletion then refuses,
  // since it cannot tell whether something in the list still refers to the project's artifacts.
  std::ofstream(test::project_list_file()) << "[{";
  int calls = 0;
  const auto remove = [&](persistence::StateStore&, const std::vector<std::string>&,
                          const std::vector<std::string>&) { ++calls; };
  const auto mutation =
      Mutation::from_json({{"expected_revision", 2}, {"idempotency_key", "del"}});
  EXPECT_EQ(code_of([&] { delete_project(store, project.id, mutation, remove); }),
            "project_references_unavailable:409");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(stored_rows(), before);
  EXPECT_NO_THROW({ auto gate = dialogue_worker_gate(true); });
  // The failed attempt must leave no receipt: the same key is used again below and has to perform
  // the deletion, not replay an earlier outcome.
  EXPECT_FALSE(receipts().contains("delete_project/del"));

  // Once the list reads again, the same request deletes the project.
  fs::remove(test::project_list_file());
  EXPECT_EQ(delete_project(store, project.id, mutation, remove)["deleted"], true);
  // One call for the three artifact ids, which fit in one batch, and one for the single path.
  EXPECT_EQ(calls, 2);
}

// Supplies an engine identity for the fingerprints and nothing more. Generating throws, so the
// test would fail if checking takes ever tried to synthesise speech.
class FixedAdapter : public adapters::TTSAdapter {
 public:
  FixedAdapter() : TTSAdapter("kokoro") {}
  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    throw std::logic_error("not used");
  }
};

TEST_F(DialogueStore, CompatibleTakesNameUnselectedStaleAndMissingCues) {
  auto store = repo();
  const auto request = CreateDialogue::from_json(script(4));
  const std::string id = store.create(request)["id"];
  // Built from the same request that was stored, so the fingerprints computed from it describe the
  // stored cues.
  const DialogueContent content{request.title, request.roles, request.settings, request.cues};
  const auto speech = content.speech_request();
  FixedAdapter adapter;
  std::vector<fs::path> files;
  test::managed_store().transaction([&](sqlite::Connection& connection) {
    // Only c1 to c3 get a take and a selection; c4 is left without one to be reported as
    // unselected.
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string audio = "RIFF take " + std::to_string(i);
      const fs::path file =
          artifacts::artifact_root() / ("dialogue-take-" + std::to_string(i) + ".wav");
      fs::create_directories(file.parent_path());
      // The temporary stream closes at the end of the statement, so the bytes are written out
      // before anything reads the file. They need not be real audio, because the take is checked
      // by digest.
      std::ofstream(file, std::ios::binary) << audio;
      files.push_back(file);
      const std::string artifact_id = "art_take" + std::to_string(i);
      connection.execute("INSERT INTO artifacts VALUES (?, ?, 'audio/wav', 1, 1.0, 't', NULL)",
                         {artifact_id, file.string()});
      // The second take, for c2, gets a fingerprint that cannot match its cue, which makes it
      // stale while its file is intact.
      const std::string fingerprint =
          i == 1 ? "another model's" : cue_fingerprint(speech, speech.items[i], adapter);
      const std::string take_id = DialogueRepository::add_take(
          connection, {id, speech.items[i].id.value(), "dlgrun_t", Json{{"id", artifact_id}},
                       fingerprint, digest::sha256_hex(audio)});
      connection.execute("INSERT INTO dialogue_selections VALUES (?, ?, ?, 0)",
                         {id, speech.items[i].id.value(), take_id});
    }
  });
  // The takes of c1 and c3 match in both fingerprint and file, so two are usable; the other two
  // cues are reported in script order.
  auto [takes, issues] = compatible_takes(store, id, content, adapter);
  EXPECT_EQ(takes.size(), 2u);
  EXPECT_EQ(issues, (std::vector<TakeIssue>{{"c2", "stale"}, {"c4", "unselected"}}));
  // Breaks the two good takes in different ways: the file of c3 no longer matches its stored
  // digest and the file of c1 is gone. Both count as missing, so a changed file is treated like an
  // absent one.
  std::ofstream(files[2], std::ios::binary) << "changed";
  fs::remove(files[0]);
  std::tie(takes, issues) = compatible_takes(store, id, content, adapter);
  EXPECT_TRUE(takes.empty());
  EXPECT_EQ(issues,
            (std::vector<TakeIssue>{
                {"c1", "missing"}, {"c2", "stale"}, {"c3", "missing"}, {"c4", "unselected"}}));
}

TEST_F(DialogueStore, AVoiceARoleUsesCannotBeDeletedUntilTheProjectIs) {
  const fs::path sample = persistence::state_root() / "dialogue-voice.wav";
  // 2400 samples at 24000 Hz make a tenth of a second of constant signal, enough for a voice asset
  // to be created from.
  test::write_pcm16_wav(sample, std::vector<float>(2400, 0.25f), 24000);
  const auto voice = voice_vault::create_cloned_voice_asset(
      {.display_name = "Bob", .reference_text = "Hi.", .reference_audio_path = sample});
  const std::string voice_id = voice.at("id");
  Json body = script();
  // Bob's placeholder asset id is replaced with the real one, which links the project to the
  // stored voice.
  body["roles"][1]["voice_asset_id"] = voice_id;
  auto store = repo();
  const std::string id = store.create(CreateDialogue::from_json(body))["id"];
  EXPECT_EQ(code_of([&] { voice_vault::delete_voice_asset(voice_id); }), "voice_in_use:409");
  store.edit(id,
             UpdateDialogue::from_json(
                 {{"expected_revision", 1}, {"idempotency_key", "trash"}, {"status", "trashed"}}));
  // No callback is passed, so this deletion runs with the default removal. Once the project is
  // gone its role no longer holds the voice, and the same voice deletion that was refused above
  // succeeds.
  delete_project(store, id,
                 Mutation::from_json({{"expected_revision", 2}, {"idempotency_key", "del"}}));
  EXPECT_EQ(voice_vault::delete_voice_asset(voice_id)["deleted"], true);
}

}  // namespace
}  // namespace ondara::sidecar::dialogues
