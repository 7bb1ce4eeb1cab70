// The storage routes over HTTP on the engine binary: exact answers, refused bodies, clearing
// local data with its refusals and its guarded deletion, folders that are not the engine's own,
// the temporary clear and the maintenance run at start. Files planted outside the managed
// folders are compared byte for byte after each clean-up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "support/eventually.hpp"
#include "support/planted_files.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::age;
using test::artifact_id;
using test::kDay;
using test::plant;

// The post and get helpers send this header with their requests.
const httplib::Headers kApp{{"X-Ondara-Caller", "Ondara App"}};

// The engine runs as a separate process. The tests talk to it over HTTP, but seed and inspect its
// database through a second StateStore on the same file and look at its folders directly. Rows and
// files can be planted before start, to be met by start-up and the maintenance run, or after it.
class StorageRoutesE2E : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that stops the engine itself has to reset engine_ if no further start follows, or it
    // would be stopped a second time here. The exit code must be 0, so an unclean shutdown fails a
    // test that passed otherwise.
    if (engine_) {
      EXPECT_EQ(engine_->stop(), 0) << engine_->output();
    }
  }

  fs::path outside() const { return home_.root() / "outside"; }
  fs::path voices() const { return home_.data_home() / "Ondara" / "voices"; }
  fs::path runtime() const { return home_.root() / "runtime"; }

  void start(const test::Environment& extra = {}) {
    auto environment = home_.engine_environment();
    environment["ONDARA_RUNTIME_DIR"] = runtime().string();
    environment["ONDARA_FACTORY_VOICE_STAGING_DIR"] = (home_.root() / "staging").string();
    // Applied last, so a test can override any folder set above it, for example to point
    // ONDARA_ARTIFACT_DIR at the home folder.
    for (const auto& [name, value] : extra) environment[name] = value;
    engine_ = std::make_unique<test::EngineProcess>(environment, home_.output_file("engine"));
    ASSERT_TRUE(engine_->wait_healthy());
    // Read after the health check; client() uses this port, so no request can be made before
    // start.
    port_ = engine_->port();
  }

  test::EngineClient client() { return test::EngineClient(port_, home_.token_file()); }

  // A wrong status is recorded as a failure but the body is still returned, so callers can go on
  // to check it. For a 500 the engine's log is added to the message. A body that is not JSON
  // becomes a discarded value instead of an exception, and a missing response becomes null.
  ordered_json post(const std::string& path, const std::string& body, int expected) {
    const auto response = client().post(path, body, "application/json", kApp);
    EXPECT_EQ(test::status_of(response), expected)
        << path << " " << body << " " << (response ? response->body : "no response") << " "
        << (test::status_of(response) == 500 ? test::read_text(home_.engine_log()) : "");
    return response ? ordered_json::parse(response->body, nullptr, false) : ordered_json();
  }
  ordered_json get(const std::string& path) {
    const auto response = client().get(path, kApp);
    EXPECT_EQ(test::status_of(response), 200) << path;
    return response ? ordered_json::parse(response->body, nullptr, false) : ordered_json();
  }

  persistence::StateStore& store() {
    // Opened on first use and not in the fixture's constructor, so a test can lay down a database
    // file of its own first.
    if (!store_) store_ = std::make_unique<persistence::StateStore>(home_.database_file());
    return *store_;
  }
  void sql(const std::string& statement) {
    // Creates the tables if needed, so a test can insert rows before an engine has ever run on
    // this home.
    store().ensure_schema();
    auto scope = store()._connect();
    scope.connection().execute(statement);
    scope.close();
  }
  // One time serves as both creation and update time, so a job is made old by passing an earlier
  // updated_at. A null result leaves the field unset.
  void job(const std::string& id, const std::string& task, const std::string& status,
           const ordered_json& result = nullptr, double updated_at = timefmt::unix_now()) {
    persistence::PersistedJobRecord record;
    record.id = id;
    record.task = task;
    record.status = status;
    if (!result.is_null()) record.result = result;
    record.created_at = updated_at;
    record.updated_at = updated_at;
    store().upsert_job(record);
  }
  // Writes the database row alone; the file has to be planted separately.
  void artifact(const std::string& id, const fs::path& path, const std::string& job_id = "") {
    persistence::PersistedArtifactRecord record;
    record.id = id;
    record.path = path.string();
    record.media_type = "audio/wav";
    record.created_at = timefmt::iso_utc_now();
    if (!job_id.empty()) record.originating_job_id = job_id;
    store().record_artifact(record);
  }
  // Plants the audio file as well as the row. The bytes depend on the id, so a later check can
  // tell whose file it reads.
  void voice(const std::string& id, const std::string& type, const fs::path& audio) {
    plant(audio, "voice " + id);
    const ordered_json payload{{"id", id},
                               {"source_type", type},
                               {"display_name", id},
                               {"reference_audio_path", audio.string()}};
    store().upsert_voice_asset(id, type, payload, timefmt::iso_utc_now(), timefmt::iso_utc_now());
  }

  // Outside files: the home folder, beside the artifact folder, and a folder of their own.
  void plant_outside() {
    plant(outside() / "keep.txt", "outside bytes");
    plant(outside() / "dir" / "inner.txt", "inner bytes");
    plant(home_.home() / "notes.txt", "home bytes");
    plant(home_.root() / "beside.txt", "beside bytes");
  }
  // The file in the home folder matters most where a test gives the engine that folder as one of
  // its own.
  void expect_outside_intact() {
    EXPECT_EQ(test::read_text(outside() / "keep.txt"), "outside bytes");
    EXPECT_EQ(test::read_text(outside() / "dir" / "inner.txt"), "inner bytes");
    EXPECT_EQ(test::read_text(home_.home() / "notes.txt"), "home bytes");
    EXPECT_EQ(test::read_text(home_.root() / "beside.txt"), "beside bytes");
  }

  // Declared first and therefore destroyed last: the store and the engine process are gone before
  // the temporary home is.
  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
  std::unique_ptr<persistence::StateStore> store_;
};

TEST_F(StorageRoutesE2E, FreshEngineAnswersExactly) {
  start();
  EXPECT_EQ(
      get("/v1/storage/retention-policy").dump(),
      R"({"object":"storage.retention_policy","audit_retention_days":30,"history_retention_days":90})");
  // The first body holds the two ends of the accepted range, 0 and 3650. The second has an unknown
  // key, which is ignored, and leaves 7 and 0 behind for the exact check that follows.
  for (const char* body : {R"({"audit_retention_days":0,"history_retention_days":3650})",
                           R"({"audit_retention_days":7,"history_retention_days":0,"extra":1})"}) {
    const ordered_json updated = post("/v1/storage/retention-policy", body, 200);
    // What the update answers must equal what a later read returns, so the answer shows the stored
    // values.
    EXPECT_EQ(get("/v1/storage/retention-policy"), updated);
  }
  EXPECT_EQ(
      get("/v1/storage/retention-policy").dump(),
      R"({"object":"storage.retention_policy","audit_retention_days":7,"history_retention_days":0})");
  // The value set here is read again from the summary at the end of the test.
  EXPECT_EQ(post("/v1/storage/history-policy", R"({"include_external_requests":true})", 200).dump(),
            R"({"object":"storage.history_rules","include_external_requests":true})");
  // The clearing routes take no input: plain text here, an empty body and a JSON array below are
  // all accepted.
  EXPECT_EQ(
      post("/v1/storage/unreferenced-artifacts/clear", "ignored", 200).dump(),
      R"({"object":"storage.unreferenced_artifacts.clear_result","deleted_files":0,"deleted_bytes":0})");
  EXPECT_EQ(
      post("/v1/storage/temporary/clear", "", 200).dump(),
      R"({"object":"storage.temporary.clear_result","deleted_files":0,"deleted_bytecode_files":0,"deleted_bytecode_bytes":0})");
  EXPECT_EQ(
      post("/v1/storage/stale-jobs/purge", "[1]", 200).dump(),
      R"({"object":"storage.stale_jobs.purge_result","model_download_jobs":0,"skipped_history_jobs":0,"failed_jobs":0,"deleted_jobs":0})");
  EXPECT_EQ(
      post("/v1/storage/local-data/clear", "", 200).dump(),
      R"({"object":"storage.local_data.clear_result","deleted_jobs":0,"deleted_artifact_records":0,"deleted_files":0,"deleted_voice_assets":0,"deleted_temporary_files":0,"deleted_audiobook_snapshots":0,"deleted_sketch_routes":0,"kept_model_cache":true,"kept_diagnostic_logs":true})");
  // The epoch goes up with each completed clear, even when there was nothing to delete. It is
  // absent at first, then "1", then "2", and is stored as text.
  EXPECT_EQ(store().get_metadata("voice_import.clear_epoch"), "1");
  post("/v1/storage/local-data/clear", "", 200);
  EXPECT_EQ(store().get_metadata("voice_import.clear_epoch"), "2");

  const ordered_json summary = get("/v1/storage/summary");
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  // The names are compared as a list, so their order in the answer is part of the check.
  EXPECT_EQ(keys, (std::vector<std::string>{"object", "total_bytes", "categories",
                                            "unreferenced_artifacts", "history_rules",
                                            "retention_policy"}));
  std::int64_t sum = 0;
  for (const auto& category : summary.at("categories"))
    sum += category.at("bytes").get<std::int64_t>();
  // The total is exactly the sum of the categories; the separate unreferenced_artifacts entry is
  // not added on top.
  EXPECT_EQ(summary.at("total_bytes"), sum);
  EXPECT_EQ(summary.at("history_rules").at("include_external_requests"), true);
  EXPECT_EQ(summary.at("categories").size(), 10u);
}

TEST_F(StorageRoutesE2E, RefusedBodiesStoreNothing) {
  start();
  // In the first four bodies the history value is valid, so the audit value alone causes the
  // refusal: below the range, above it, a fraction, and a number written as text. Then come a
  // missing field, an array, text that is not JSON and an empty body.
  const std::vector<std::string> retention{
      R"({"audit_retention_days":-1,"history_retention_days":5})",
      R"({"audit_retention_days":3651,"history_retention_days":5})",
      R"({"audit_retention_days":30.5,"history_retention_days":5})",
      R"({"audit_retention_days":"30","history_retention_days":5})",
      R"({"audit_retention_days":5})",
      R"([5, 5])",
      R"(not json)",
      ""};
  for (const auto& body : retention) {
    EXPECT_EQ(post("/v1/storage/retention-policy", body, 422).at("error").at("code"),
              "invalid_request");
  }
  // Only a real boolean will do: neither the text "true" nor the number 1 is converted, and a bare
  // true without the object around it is refused as well.
  for (const char* body :
       {R"({"include_external_requests":"true"})", R"({"include_external_requests":1})", R"({})",
        R"({"include_external_requests":null})", "true"}) {
    EXPECT_EQ(post("/v1/storage/history-policy", body, 422).at("error").at("code"),
              "invalid_request");
  }
  // Read from the database and not over HTTP, because the route answers with defaults when nothing
  // is stored and could not show the difference.
  EXPECT_EQ(store().get_metadata("settings.storage.audit_retention_days"), std::nullopt);
  EXPECT_EQ(store().get_metadata("history.include_external_requests"), std::nullopt);
}

TEST_F(StorageRoutesE2E, ClearAllRefusesActiveWorkAndDeletesNothing) {
  start();
  plant(home_.artifact_dir() / "kept.wav", "kept bytes");
  // setup and cleanup hold one or more SQL statements separated by "; ". The code stays empty
  // where the clear is expected to go through.
  struct Case {
    std::string setup;
    std::string cleanup;
    int status;
    std::string code;
  };
  // Queued, paused and processing generation jobs block the clear, and a model download does not.
  // An audiobook export has a rule and a code of its own: queued it blocks, paused it does not,
  // unlike the paused transcription above it. The last case has both a running job and an active
  // audiobook run, and the job is the one reported, which fixes the order of the checks.
  const std::vector<Case> cases{
      {"INSERT INTO jobs (id, task, status, progress, created_at, updated_at) VALUES ('j1', "
       "'tts.speech', 'queued', 0, 1, 1)",
       "DELETE FROM jobs", 409, "generated_job_active"},
      {"INSERT INTO jobs (id, task, status, progress, created_at, updated_at) VALUES ('j1', "
       "'stt.transcribe', 'paused', 0, 1, 1)",
       "DELETE FROM jobs", 409, "generated_job_active"},
      {"INSERT INTO jobs (id, task, status, progress, created_at, updated_at) VALUES ('j1', "
       "'models.download', 'queued', 0, 1, 1)",
       "DELETE FROM jobs", 200, ""},
      {"INSERT INTO audiobook_runs (id, active) VALUES ('r1', 1)", "DELETE FROM audiobook_runs",
       409, "audiobook_run_active"},
      {"INSERT INTO jobs (id, task, status, progress, created_at, updated_at) VALUES ('j1', "
       "'audio.audiobook.export', 'queued', 0, 1, 1); "
       "INSERT INTO audiobook_exports (id, job_id) VALUES ('e1', 'j1')",
       "DELETE FROM jobs; DELETE FROM audiobook_exports", 409, "audiobook_export_active"},
      {"INSERT INTO jobs (id, task, status, progress, created_at, updated_at) VALUES ('j1', "
       "'audio.audiobook.export', 'paused', 0, 1, 1); "
       "INSERT INTO audiobook_exports (id, job_id) VALUES ('e1', 'j1')",
       "DELETE FROM jobs; DELETE FROM audiobook_exports", 200, ""},
      {"INSERT INTO jobs (id, task, status, progress, created_at, updated_at) VALUES ('j1', "
       "'media.apply_edits', 'processing', 0, 1, 1); "
       "INSERT INTO audiobook_runs (id, active) VALUES ('r1', 1)",
       "DELETE FROM jobs; DELETE FROM audiobook_runs", 409, "generated_job_active"},
  };
  // Runs the statements one at a time. In "DELETE FROM jobs; DELETE FROM audiobook_exports" the
  // separator is at 16, so the second statement starts at 18; it ends at the text's length, 47,
  // and 49 then ends the loop. A statement must not contain "; " inside a literal, as it would be
  // cut there.
  const auto run_all = [&](const std::string& statements) {
    std::size_t start_at = 0;
    while (start_at < statements.size()) {
      auto end = statements.find("; ", start_at);
      if (end == std::string::npos) end = statements.size();
      sql(statements.substr(start_at, end - start_at));
      start_at = end + 2;
    }
  };
  // The cases reuse the ids j1, r1 and e1, so the cleanup has to run before the next setup. A row
  // left behind could also block a case that expects 200.
  for (const Case& c : cases) {
    run_all(c.setup);
    const ordered_json answer = post("/v1/storage/local-data/clear", "", c.status);
    if (c.status == 409) {
      EXPECT_EQ(answer.at("error").at("code"), c.code) << c.setup;
      EXPECT_EQ(test::read_text(home_.artifact_dir() / "kept.wav"), "kept bytes") << c.setup;
    } else {
      // A clear that went through takes the artifact files with it, so the file is planted again
      // for the refusals still to come.
      plant(home_.artifact_dir() / "kept.wav", "kept bytes");
    }
    run_all(c.cleanup);
  }

  // A dialogue worker holding the gate.
  UniqueFd lock(::open((home_.state_dir() / "dialogue-workers.lock").c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(lock);
  // Holders of a shared lock do not exclude one another, but they do keep out an exclusive one.
  // The descriptor stays open to the end of the test body, so the lock is held during the request.
  ASSERT_EQ(::flock(lock.get(), LOCK_SH), 0);
  const ordered_json busy = post("/v1/storage/local-data/clear", "", 409);
  EXPECT_EQ(busy.at("error").at("code"), "project_busy");
  // Unlike a wrong request, this refusal tells the caller that trying again later can succeed.
  EXPECT_EQ(busy.at("error").at("retryable"), true);
  EXPECT_EQ(test::read_text(home_.artifact_dir() / "kept.wav"), "kept bytes");
}

TEST_F(StorageRoutesE2E, AnOlderDatabaseGainsWhatTheClearChecks) {
  fs::create_directories(home_.database_file().parent_path());
  {
    // These tables lack the columns job_id and active, and each holds a row, so the upgrade has to
    // extend tables already in use. The block closes this connection before the engine opens the
    // file.
    auto connection = sqlite::Connection::open(home_.database_file());
    connection.execute(
        "CREATE TABLE audiobook_exports (id TEXT PRIMARY KEY NOT NULL, audio_artifact_id TEXT, "
        "manifest_artifact_id TEXT)");
    connection.execute("INSERT INTO audiobook_exports (id) VALUES ('old_export')");
    connection.execute("CREATE TABLE audiobook_runs (id TEXT PRIMARY KEY NOT NULL)");
    connection.execute("INSERT INTO audiobook_runs (id) VALUES ('old_run')");
  }
  start();
  job("job_export", "audio.audiobook.export", "processing");
  // Works only once the missing column has been added to the old table.
  sql("UPDATE audiobook_exports SET job_id = 'job_export'");
  // The new column makes the old run active until the runner's first recovery releases it;
  // released here so that the check does not race that thread.
  sql("UPDATE audiobook_runs SET active = 0");
  // With the run released, the export is the only thing left to block the clear.
  EXPECT_EQ(post("/v1/storage/local-data/clear", "", 409).at("error").at("code"),
            "audiobook_export_active");
  sql("UPDATE audiobook_runs SET active = 1");
  // The export's job is still processing, so both reasons hold now, and the run is reported ahead
  // of the export.
  EXPECT_EQ(post("/v1/storage/local-data/clear", "", 409).at("error").at("code"),
            "audiobook_run_active");
  sql("UPDATE audiobook_runs SET active = 0");
  sql("UPDATE jobs SET status = 'completed' WHERE id = 'job_export'");
  // The old rows themselves do not block: with the run inactive and the export's job completed,
  // the clear goes through and removes that job.
  post("/v1/storage/local-data/clear", "", 200);
  EXPECT_FALSE(store().get_job("job_export"));
}

TEST_F(StorageRoutesE2E, ClearAllRemovesGeneratedDataAndNothingOutside) {
  plant_outside();
  const fs::path root = home_.artifact_dir();
  plant(root / (artifact_id(1) + ".wav"), "one");
  plant(root / "sub" / "loose.bin", "loose");
  fs::create_symlink(outside() / "keep.txt", root / "file-link.wav");
  fs::create_symlink(outside() / "dir", root / "dir-link");
  // A link in the artifact folder to a voice-library file: the file goes by name before the
  // sweep takes the link.
  const fs::path linked_voice = voices() / "loose" / "v.wav";
  plant(linked_voice, "linked voice");
  fs::create_symlink(linked_voice, root / "voice-link.wav");
  voice("voice_designed", "designed", voices() / "designed" / "reference-audio" / "d.wav");
  voice("voice_cloned", "cloned", voices() / "cloned" / "reference-audio" / "c.wav");
  // Lies inside the voice library, yet must survive together with its row, because factory voices
  // are not generated data.
  const fs::path factory_audio = voices() / "factory" / "f.wav";
  voice("voice_factory", "factory", factory_audio);
  artifact(artifact_id(1), root / (artifact_id(1) + ".wav"), "job_speech");
  // The result names six paths, and the clear tries to delete what a result names. Two lead to
  // files in the managed folders, the artifact and the linked voice file. The others lead out by a
  // direct path, a "..", a file link or a folder link, and their targets must stay.
  job("job_speech", "tts.speech_generation", "completed",
      {{"artifact",
        {{"id", artifact_id(1)}, {"path", (root / (artifact_id(1) + ".wav")).string()}}},
       {"outside_artifact", {{"path", (outside() / "keep.txt").string()}}},
       {"dotted_artifact", {{"path", (root / ".." / "beside.txt").string()}}},
       {"link_artifact", {{"path", (root / "file-link.wav").string()}}},
       {"folder_artifact", {{"path", (root / "dir-link").string()}}},
       {"voice_link_artifact", {{"path", (root / "voice-link.wav").string()}}}});
  // A job result that names the factory file must not be enough to delete it, although its folder
  // is a managed one.
  job("job_swap", "audio.voice_swap", "failed",
      {{"reference_artifact", {{"path", factory_audio.string()}}}});
  // Left processing by an engine that is no longer there. It must not block the clear, which is
  // expected to answer 200, and it must be gone at the end.
  job("job_book", "tts.audiobook", "processing");
  sql("INSERT INTO transcript_edit_drafts VALUES ('job_speech', 1, 1, '{}', 't', 't')");
  sql("INSERT INTO dialogue_revisions (project_id, revision, payload_json) VALUES ('dlg_rev', 1, "
      "'{}')");
  // One file for each of two counters: this one is counted under deleted_temporary_files, the
  // snapshot under deleted_audiobook_snapshots.
  plant(home_.cache_dir() / "temp" / "t.wav", "temp");
  plant(home_.state_dir() / "audiobook-inputs" / "snap.json", "snap");
  start();
  // A queued download seeded before start has no download record: start-up marks it
  // interrupted and the maintenance run then purges it as a finished download. Seeded now, it is
  // a live download that the clear must leave alone.
  job("job_model", "models.download", "queued");

  const ordered_json result = post("/v1/storage/local-data/clear", "", 200);
  EXPECT_EQ(result.at("deleted_jobs"), 2);
  EXPECT_EQ(result.at("deleted_artifact_records"), 1);
  // By name the artifact and the linked voice file, then loose.bin and the three links.
  EXPECT_EQ(result.at("deleted_files"), 6);
  // The designed and the cloned voice; the factory voice is not counted.
  EXPECT_EQ(result.at("deleted_voice_assets"), 2);
  EXPECT_EQ(result.at("deleted_temporary_files"), 1);
  EXPECT_EQ(result.at("deleted_audiobook_snapshots"), 1);
  EXPECT_EQ(result.at("deleted_sketch_routes"), 1);
  expect_outside_intact();
  EXPECT_EQ(test::read_text(factory_audio), "voice voice_factory");
  EXPECT_FALSE(fs::exists(voices() / "designed" / "reference-audio" / "d.wav"));
  // symlink_status looks at the link itself. For voice-link.wav a plain exists would prove
  // nothing, because its target is deleted too and a dangling link also counts as not existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "file-link.wav")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dir-link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "voice-link.wav")));
  EXPECT_FALSE(fs::exists(linked_voice));
  EXPECT_TRUE(store().get_voice_asset("voice_factory"));
  EXPECT_FALSE(store().get_voice_asset("voice_cloned"));
  // The live download keeps both its row and its status; ASSERT guards the dereference that
  // follows.
  const auto download = store().get_job("job_model");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, "queued");
  EXPECT_FALSE(store().get_job("job_book"));
}

TEST_F(StorageRoutesE2E, FoldersThatAreNotTheEnginesOwnAreLeftAlone) {
  plant_outside();
  // Looks just like a forgotten artifact: it has an artifact's name and is old enough for the
  // maintenance run to remove. If the engine took the home folder for its own, this file would go.
  plant(home_.home() / (artifact_id(9) + ".wav"), "home artifact");
  age(home_.home() / (artifact_id(9) + ".wav"), 8 * kDay);
  plant(home_.home() / "temp" / "cached.txt", "home temp");
  // Counts how often the log reports the skipped step. The log outlives a restart within this
  // home, so the number grows by one with each engine and is compared with runs, not with 1.
  const auto skipped_steps = [&] {
    const std::string log = test::read_text(home_.engine_log());
    const std::string line = "storage.maintenance_failed step=unreferenced_artifacts";
    int count = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  };
  int runs = 0;
  for (const char* variable : {"ONDARA_ARTIFACT_DIR", "ONDARA_VOICE_LIBRARY_DIR"}) {
    start({{variable, home_.home().string()}});
    // The maintenance run at start skips its unreferenced-artifact step, saying so.
    ++runs;
    // Polled, because the maintenance run goes on in the background after the engine is already
    // healthy.
    EXPECT_TRUE(test::eventually([&] { return skipped_steps() == runs; })) << variable;
    // Both routes refuse whichever of the two folders is shared, so an unsuitable voice folder
    // also stops the clearing of artifacts.
    for (const char* route :
         {"/v1/storage/local-data/clear", "/v1/storage/unreferenced-artifacts/clear"}) {
      const ordered_json refused = post(route, "", 409);
      EXPECT_EQ(refused.at("error").at("code"), "artifact_root_unsafe") << variable << route;
      EXPECT_EQ(refused.at("error").at("message"),
                "Ondara does not manage this folder alone, so it will not clean it up.");
    }
    EXPECT_EQ(engine_->stop(), 0);
    // Without this TearDown would stop the same engine again if the next start did not replace it.
    engine_.reset();
    expect_outside_intact();
    EXPECT_EQ(test::read_text(home_.home() / (artifact_id(9) + ".wav")), "home artifact");
  }
  // The temporary clear behaves differently: it answers 200 even when the cache folder is the home
  // folder, but leaves that folder's temp alone.
  start({{"ONDARA_CACHE_DIR", home_.home().string()}});
  post("/v1/storage/temporary/clear", "", 200);
  EXPECT_EQ(test::read_text(home_.home() / "temp" / "cached.txt"), "home temp");
  expect_outside_intact();
}

TEST_F(StorageRoutesE2E, TemporaryClearEmptiesManagedFoldersWhateverTheirAge) {
  plant_outside();
  const fs::path cache = home_.cache_dir();
  // The files are new, and still go: this clear has no minimum age.
  for (const char* name : {"temp", "media-edits", "voice-clone-recordings",
                           "transcript-clip-recordings", "postprocessed", "fsCachedData"}) {
    plant(cache / name / "new.bin", "new");
  }
  plant(runtime() / "tmp" / "a", "a");
  plant(runtime() / "temp" / "deep" / "b", "b");
  // The link is removed and counted like a file, while the file it points to, outside the cache,
  // stays.
  fs::create_symlink(outside() / "keep.txt", cache / "temp" / "link.txt");
  // Lies in a folder that is emptied, but the result of a completed job names it, so it is kept.
  const fs::path pinned = cache / "media-edits" / "pinned.mp4";
  plant(pinned, "pinned");
  job("job_edit", "media.apply_edits", "completed",
      {{"artifact", {{"id", "x"}, {"path", pinned.string()}}}});
  start();
  const ordered_json result = post("/v1/storage/temporary/clear", "", 200);
  // Six files in the cache folders, two in the runtime folders and the link make nine. The pinned
  // file is not among them, and the emptied folder deep is not counted.
  EXPECT_EQ(result.at("deleted_files"), 9);
  EXPECT_EQ(test::read_text(pinned), "pinned");
  EXPECT_FALSE(fs::exists(cache / "temp" / "new.bin"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "temp" / "link.txt")));
  // The managed folder itself stays, whereas a folder inside it goes with its contents.
  EXPECT_TRUE(fs::is_directory(runtime() / "tmp"));
  EXPECT_FALSE(fs::exists(runtime() / "temp" / "deep"));
  expect_outside_intact();
}

TEST_F(StorageRoutesE2E, MaintenanceRunsAtStart) {
  // Start and completion get the same time, so the age of the row does not depend on which of them
  // the purge reads.
  const auto audit_row = [&](const std::string& id, double days_ago) {
    const std::string when = timefmt::isoformat_utc(timefmt::unix_now() - days_ago * kDay);
    sql("INSERT INTO request_audit_logs (request_id, method, path, status_code, duration_ms, "
        "started_at, completed_at) VALUES ('" +
        id + "', 'GET', '/x', 200, 1, '" + when + "', '" + when + "')");
  };
  // COUNT gives a row even when nothing matches, so the row can be read without a check.
  const auto count_rows = [&](const std::string& id) {
    auto scope = store()._connect();
    const auto row =
        scope.connection()
            .execute("SELECT COUNT(*) AS n FROM request_audit_logs WHERE request_id = ?", {id})
            .fetchone();
    scope.close();
    return row->integer("n");
  };
  // A completed job whose result names a file of its own, with the job dated back by the given
  // number of days. The file itself is new.
  const auto history_job = [&](const std::string& id, double days_ago) {
    const fs::path file = home_.artifact_dir() / (id + ".wav");
    plant(file, id);
    job(id, "tts.speech_generation", "completed",
        {{"primary_artifact", {{"id", id}, {"path", file.string()}}}},
        timefmt::unix_now() - days_ago * kDay);
  };
  // The rows lie one day on either side of the default limits: 30 days for the audit, 90 days for
  // the history.
  audit_row("old", 31);
  audit_row("recent", 29);
  history_job("speech_old", 91);
  history_job("speech_recent", 89);
  // Two files that nothing refers to, one older and one younger than the minimum age that the
  // maintenance run asks for.
  plant(home_.artifact_dir() / "eight.wav", "8");
  age(home_.artifact_dir() / "eight.wav", 8 * kDay);
  plant(home_.artifact_dir() / "six.wav", "6");
  age(home_.artifact_dir() / "six.wav", 6 * kDay);
  start();
  // The first run starts with the engine; its unreferenced-artifact step comes after the audit
  // and history purges.
  EXPECT_TRUE(test::eventually([&] { return !fs::exists(home_.artifact_dir() / "eight.wav"); }));
  // No polling is needed from here on: once eight.wav is gone, the steps before it are done.
  EXPECT_EQ(count_rows("old"), 0);
  EXPECT_EQ(count_rows("recent"), 1);
  EXPECT_FALSE(store().get_job("speech_old"));
  EXPECT_TRUE(store().get_job("speech_recent"));
  EXPECT_TRUE(fs::exists(home_.artifact_dir() / "six.wav"));
  std::set<std::string> names;
  // Linux lists a process's threads here, with the name of each in its comm file, followed by a
  // line break that is cut off before the comparison.
  for (const auto& task :
       fs::directory_iterator("/proc/" + std::to_string(engine_->pid()) + "/task")) {
    std::string comm = test::read_text(task.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    names.insert(comm);
  }
  // The kernel keeps at most 15 characters of a thread name, so the expected name is exactly that
  // long and ends in a hyphen.
  EXPECT_TRUE(names.contains("ondara-storage-")) << ::testing::PrintToString(names);
  // Stored in the database, so the setting still holds for the second engine.
  post("/v1/storage/retention-policy", R"({"audit_retention_days":0,"history_retention_days":0})",
       200);
  EXPECT_EQ(engine_->stop(SIGTERM, 10), 0);
  engine_.reset();

  // A second start runs again; a retention of 0 removes no audit row and no history entry.
  audit_row("older", 400);
  history_job("speech_older", 400);
  plant(home_.artifact_dir() / "nine.wav", "9");
  age(home_.artifact_dir() / "nine.wav", 9 * kDay);
  start();
  // Also proves that the second run got past the purges. Without this wait the rows below could
  // still be there merely because the run had not reached them.
  EXPECT_TRUE(test::eventually([&] { return !fs::exists(home_.artifact_dir() / "nine.wav"); }));
  EXPECT_EQ(count_rows("older"), 1);
  EXPECT_EQ(count_rows("recent"), 1);
  EXPECT_TRUE(store().get_job("speech_older"));
  EXPECT_EQ(test::read_text(home_.artifact_dir() / "speech_older.wav"), "speech_older");
}

}  // namespace
}  // namespace ondara::sidecar
