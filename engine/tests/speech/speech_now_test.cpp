/*
 * Exercises the synchronous speech route and the composed speech routes end to end, with a fake
 * engine in place of a model and a real SQLite store behind them. A test sets the fake engine's
 * hooks, sends a request through the fixture's application, then compares the response with the
 * stored job, the artifact rows and the files on disk. The job table, the artifact folder, the
 * stored chunk limit and the runtime lock outlive a single request, so the fixture resets the
 * stored state before each of its tests. Tests that loop over cases either clear that state again
 * between cases or rely on it adding up. Moments inside a request are observed from the engine's
 * hook, from SQLite triggers or from the file publication hook.
 */
#include "ondara_sidecar/routes/speech_now.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/routes/speech.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/speech/speech_defaults.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"
#include "support/eventually.hpp"
#include "support/job_cancel.hpp"
#include "support/log_capture.hpp"
#include "support/publication_state.hpp"
#include "support/speech_fixtures.hpp"

namespace ondara::sidecar::routes {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::kChunkSentence;

// With a stored chunk limit of 100, each repeated sentence becomes one chunk, so the count given
// here is also the number of engine calls expected: chunk_sentences(3) leads to three calls.
std::string chunk_sentences(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kChunkSentence;
  return text;
}

// A speech engine that answers every call with the same short WAV and lets a test act inside
// the call (the call's 1-based number is passed).
class FakeAdapter : public adapters::TTSAdapter {
 public:
  FakeAdapter() : TTSAdapter("fake") {}
  // The call is counted and its text recorded before the hook runs, so a hook that throws still
  // leaves both behind. The hook also runs before any audio exists, which lets a test cancel or
  // inspect the job while the model call is open.
  adapters::TTSResult generate(const adapters::TTSRequest& request) override {
    const int call = ++calls;
    texts.push_back(request.text);
    if (on_call) on_call(call);
    // A tenth of a second of audio whatever the rate: 24000 / 10 is 2400 frames and 22050 / 10 is
    // 2205. The call number goes in as the sample byte, so the audio of one call can be told from
    // that of the next.
    const std::int64_t rate = rate_of_call ? rate_of_call(call) : 24000;
    return {test::pcm_wav(rate / 10, rate, static_cast<std::uint8_t>(call)), "audio/wav", "wav"};
  }
  // Runs on the thread that calls the engine, and whatever it throws leaves generate() as the
  // engine's own failure.
  std::function<void(int)> on_call;
  std::function<std::int64_t(int)> rate_of_call;  // 24000 unless told
  // Counts over the whole life of the adapter. Tests that loop over cases must compare with an
  // earlier value or expect the sum.
  int calls = 0;
  std::vector<std::string> texts;
};

std::vector<jobs::Job> all_jobs() { return jobs::default_job_manager().list_jobs(); }

// The one job a request created.
jobs::Job only_job() {
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. An empty list
  // therefore records a failure and yields a default job instead of reading the front of an empty
  // vector.
  const auto jobs = all_jobs();
  EXPECT_EQ(jobs.size(), 1u);
  return jobs.empty() ? jobs::Job{} : jobs.front();
}

// The zero and the false reappear in a long result as a crossfade of 0 ms and no audio
// normalization. The merged length is then the plain sum of the chunk lengths.
void store_chunk_limit(std::int64_t characters) {
  speech_defaults::set_speech_defaults(characters, 0, false);
}

// Matches the file name only, at any depth below the temporary folder. The prefix tells chunk
// previews, merged files and unkept single outputs apart.
std::vector<fs::path> temporary_files_named(const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& file : test::files_below(test::temporary_folder())) {
    if (file.filename().string().starts_with(prefix)) found.push_back(file);
  }
  return found;
}

// Every write of a job row from its creation on, in writing order (triggers copy each one).
class JobWrites {
 public:
  struct Write {
    std::string status;
    double progress;
    ordered_json result;  // null when none was stored
  };

  // The table is emptied as well as created, since an earlier instance that did not finish could
  // have left rows behind. The triggers belong to the database schema rather than to this
  // connection, so they also record writes made through the store's own connections.
  JobWrites() {
    connection_.execute(
        "CREATE TABLE IF NOT EXISTS job_writes(status TEXT, progress REAL, result_json TEXT)");
    connection_.execute("DELETE FROM job_writes");
    // The event name serves twice, in the trigger's name and in its AFTER clause, giving
    // job_writes_INSERT and job_writes_UPDATE. The destructor must drop exactly these names.
    for (const char* event : {"INSERT", "UPDATE"}) {
      connection_.execute(std::string("CREATE TRIGGER IF NOT EXISTS job_writes_") + event +
                          " AFTER " + event +
                          " ON jobs BEGIN INSERT INTO job_writes VALUES "
                          "(NEW.status, NEW.progress, NEW.result_json); END");
    }
  }
  // The triggers go before the table. In the opposite order a job write in between would fire a
  // trigger that inserts into a missing table, and that job write would fail.
  ~JobWrites() {
    connection_.execute("DROP TRIGGER IF EXISTS job_writes_INSERT");
    connection_.execute("DROP TRIGGER IF EXISTS job_writes_UPDATE");
    connection_.execute("DROP TABLE IF EXISTS job_writes");
  }
  // A copy would drop the shared triggers and table when it is destroyed, while the other instance
  // still needs them.
  JobWrites(const JobWrites&) = delete;
  JobWrites& operator=(const JobWrites&) = delete;

  std::vector<Write> all() {
    std::vector<Write> writes;
    // Rows are only added while recording, so rowid order is the order of the writes. Without the
    // ORDER BY, SQLite promises no order.
    for (const auto& row :
         connection_.execute("SELECT status, progress, result_json FROM job_writes ORDER BY rowid")
             .fetchall()) {
      // A NULL column becomes JSON null, which keeps a write without a result apart from one that
      // stored an empty object.
      const auto result = row.optional_text(2);
      writes.push_back({row.text(0), row.real(1),
                        result ? ordered_json::parse(*result) : ordered_json(nullptr)});
    }
    return writes;
  }

 private:
  sqlite::Connection connection_ =
      sqlite::Connection::open(test::publication_home().database_file());
};

class SyncSpeechTest : public ::testing::Test {
 public:
  // The chunk limit is set anew for each test because clearing the publication state leaves it
  // alone. Tests that store 100 once and then clear inside a loop depend on that, and without this
  // reset their limit would reach the next test.
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
    store_chunk_limit(1000);
    adapter = std::make_shared<FakeAdapter>();
    app.set_ondara_error_handler(app::ondara_error_handler);
    app.set_validation_error_handler(app::validation_error_handler);
    app.set_unhandled_error_handler(app::unhandled_error_handler);
    // The bundle takes its copy of the adapter pointer here. Tests must therefore change the
    // object behind it, through its hooks, since assigning a new pointer to the member would not
    // reach the routes.
    register_sync_speech_routes(
        app, std::make_shared<const speech_common::SpeechRouteDependencies>(dependencies()));
  }

  // The cancel trigger is part of the database file and survives the connection that created it.
  // Left in place, it would cancel jobs in later tests. JobWrites removes its own triggers.
  void TearDown() override {
    auto connection = sqlite::Connection::open(test::publication_home().database_file());
    connection.execute("DROP TRIGGER IF EXISTS cancel_after_first_chunk");
  }

  // The default starter returns an empty handle, so no progress pump runs beside the test and
  // changes the progress values it checks. The composition test passes a starter that records the
  // job ids.
  speech_common::SpeechRouteDependencies dependencies(
      progress::StartIndeterminateJobProgress start =
          [](const std::string&, const progress::PumpOptions&) { return progress::PumpHandle{}; }) {
    auto adapters = std::make_shared<adapters::TTSAdapters>();
    (*adapters)["qwen3-tts"] = adapter;
    return {
        [] { return config::SidecarConfig{}; },
        [this, adapters](const app_providers::OptionalConfig&) {
          // The flag is read each time the provider is called, so a test can turn it on after the
          // routes are registered. The model set below still lists the model, which is why the
          // request gets as far as a job and ends with 503 instead of the 404 for an unknown
          // model.
          return without_adapter ? std::make_shared<const adapters::TTSAdapters>()
                                 : std::shared_ptr<const adapters::TTSAdapters>(adapters);
        },
        [](const app_providers::OptionalConfig&) {
          return std::make_shared<const adapters::STTAdapters>();
        },
        [](const app_providers::OptionalConfig&) {
          return std::make_shared<const adapters::VoiceSwapAdapters>();
        },
        [](const app_providers::OptionalConfig&) { return std::set<std::string>{"qwen3-tts"}; },
        [](const app_providers::OptionalConfig&) {
          service::VoicesByModel voices;
          voices["qwen3-tts"] = {"default", "ryan"};
          return voices;
        },
        [](const app_providers::OptionalConfig&) { return service::ModelRefsByModel{}; },
        std::move(start),
    };
  }

  // Sends the request straight to the application without a socket and keeps what the handler left
  // in the request's audit state. Without a caller the header is left out entirely, which the
  // history rule treats differently from a caller it does not know.
  http::Response post(ordered_json body, const std::optional<std::string>& caller = {}) {
    // A key that is present with a null value counts as contained. That lets the missing-input
    // case send a real null instead of getting the default text.
    if (!body.contains("input")) body["input"] = "Hello there.";
    http::Request request;
    request.method = "POST";
    request.path = "/v1/audio/speech";
    request.preread_body = body.dump();
    request.headers.emplace("Content-Type", "application/json");
    if (caller) request.headers.emplace("X-Ondara-Caller", *caller);
    request.state.request_id = "req-test";
    auto response = app.handle(request);
    // Read after handle() returns, since the handler fills the request's state while it runs. The
    // request is local, so the values are copied into the fixture for the test to see.
    last_audit_outputs = request.state.audit_output_artifact_ids;
    last_audit_context = request.state.audit_context;
    return response;
  }

  // Throws when the body is not JSON or has no "error" member, so a request that unexpectedly
  // succeeds cannot pass for a refusal.
  static ordered_json error_of(const http::Response& response) {
    return ordered_json::parse(response.body).at("error");
  }

  // Cancels the job inside the same statement that stores the first chunk's progress. With three
  // chunks the writes are 1.0, then 95 / 3 = 31.67, so the threshold of 30 lets the opening write
  // pass and catches the first chunk. The inner update sets the status alone, so it does not match
  // the trigger's own condition on the progress column.
  void cancel_when_first_chunk_of_three_is_stored() {
    auto connection = sqlite::Connection::open(test::publication_home().database_file());
    connection.execute(
        "CREATE TRIGGER cancel_after_first_chunk AFTER UPDATE OF progress ON jobs "
        "WHEN NEW.status = 'processing' AND NEW.progress > 30 "
        "BEGIN UPDATE jobs SET status = 'canceled' WHERE id = NEW.id; END");
  }

  http::Application app{{"test", "0", "test"}};
  std::shared_ptr<FakeAdapter> adapter;
  // Makes the adapter provider return an empty map while the model itself stays listed.
  bool without_adapter = false;
  std::optional<std::vector<std::string>> last_audit_outputs;
  ordered_json last_audit_context;
};

TEST_F(SyncSpeechTest, AnswersWithTheAudioAndCompletesTheJob) {
  const auto response = post({{"voice", "ryan"}});

  ASSERT_EQ(response.status, 200) << response.body;
  const jobs::Job job = only_job();
  EXPECT_EQ(response.header("Content-Type"), "audio/wav");
  EXPECT_EQ(response.header("Content-Disposition"), "inline; filename=\"ondara-speech.wav\"");
  EXPECT_EQ(response.header("X-Ondara-Model"), "qwen3-tts");
  EXPECT_EQ(response.header("X-Ondara-Voice"), "ryan");
  // Counts the header as well as reading it, because the header map can hold the same name twice
  // and a lookup would not show it.
  EXPECT_EQ(response.headers.count("X-Ondara-Originating-Job-ID"), 1u);
  EXPECT_EQ(response.header("X-Ondara-Originating-Job-ID"), job.id);
  // 2400 frames at 24000 per second are 0.1 seconds, written with three decimals.
  EXPECT_EQ(response.header("X-Ondara-Artifact-Duration"), "0.100");
  EXPECT_EQ(response.header("X-Ondara-Artifact-Sample-Rate"), "24000");
  // The byte 1 marks the first engine call. Equality shows that WAV output is passed on unchanged,
  // without another encoding.
  EXPECT_EQ(response.body, test::pcm_wav(2400, 24000, 1));

  EXPECT_EQ(job.status, "completed");
  EXPECT_EQ(job.progress, 100.0);
  EXPECT_EQ(job.result["kind"], "speech_generation");
  EXPECT_EQ(job.result["execution_mode"], "single");
  EXPECT_EQ(job.result["request_id"], "req-test");
  EXPECT_FALSE(job.result.contains("_skip_history"));
  const std::string artifact_id = *response.header("X-Ondara-Artifact-ID");
  EXPECT_EQ(job.result["artifact"]["id"], artifact_id);
  EXPECT_TRUE(test::has_artifact_row(artifact_id));
  EXPECT_EQ(last_audit_outputs, std::vector<std::string>{artifact_id});
  EXPECT_EQ(last_audit_context["capability_id"], "tts.speech");
}

// A one-piece generation writes no "processing" state: a poll during the model call sees the
// job queued at 0, and the next write completes it.
TEST_F(SyncSpeechTest, OnePieceJobStaysQueuedUntilItsOutputIsPublished) {
  // Must exist before the request is sent, or the insert of the queued job would go unrecorded.
  JobWrites writes;
  std::optional<jobs::Job> during_call;
  adapter->on_call = [&](int) { during_call = jobs::default_job_manager().get_job(only_job().id); };

  const auto response = post({});

  ASSERT_EQ(response.status, 200) << response.body;
  ASSERT_TRUE(during_call);
  EXPECT_EQ(during_call->status, "queued");
  EXPECT_EQ(during_call->progress, 0.0);
  std::vector<std::pair<std::string, double>> states;
  for (const auto& write : writes.all()) {
    // Neighbouring writes with equal status and progress are folded into one, so the test fixes
    // the states a poll could see and not how many times the row is written.
    if (states.empty() || states.back() != std::pair{write.status, write.progress}) {
      states.emplace_back(write.status, write.progress);
    }
  }
  EXPECT_EQ(states,
            (std::vector<std::pair<std::string, double>>{{"queued", 0.0}, {"completed", 100.0}}));
}

// While the one-piece model call runs, the runtime's holder is the synchronous speech road: no
// job id, task and capability "tts.speech", mode "sync", owned by the thread making the call.
TEST_F(SyncSpeechTest, OnePieceCallHoldsTheRuntimeAsSynchronousSpeech) {
  std::optional<runtime_latch::MLXRuntimeSnapshot> during_call;
  bool owned_by_call = false;
  adapter->on_call = [&](int) {
    during_call = runtime_latch::mlx_runtime_snapshot();
    // Ownership is a property of the calling thread, so it has to be asked here, inside the engine
    // call. The same question after the request would say nothing about who held the runtime.
    owned_by_call = runtime_latch::owns_mlx_runtime_lock();
  };

  const auto response = post({});

  ASSERT_EQ(response.status, 200) << response.body;
  ASSERT_TRUE(during_call);
  EXPECT_TRUE(during_call->mlx_busy);
  EXPECT_EQ(during_call->active_job_id, std::nullopt);
  EXPECT_EQ(during_call->active_task, "tts.speech");
  EXPECT_EQ(during_call->active_capability_id, "tts.speech");
  EXPECT_EQ(during_call->holder_mode, "sync");
  EXPECT_TRUE(owned_by_call);
  // The latch must be empty again once the answer is back, or the next request would be refused as
  // busy.
  EXPECT_EQ(runtime_latch::mlx_runtime_snapshot().holder_mode, std::nullopt);
}

// Takes a snapshot of the database at the moment the artifact file is published. No artifact row,
// no completed job and no answer may exist yet, so a stop at that point cannot leave a row that
// names a missing file. One pass uses a single engine call, the other merges three chunks.
TEST_F(SyncSpeechTest, TheKeptArtifactIsOnDiskForGoodBeforeItsRowCommitsAndTheAnswerGoes) {
  struct Synced {
    fs::path path;
    // Starts at -1, a value no COUNT can return, so a field that was not filled in cannot be
    // mistaken for zero rows.
    std::int64_t rows_then = -1;
    std::int64_t completed_jobs_then = -1;
    bool answered_then = true;
  };
  store_chunk_limit(100);
  for (const auto& [calls, input] :
       {std::pair{1, std::string("Hello there.")}, std::pair{3, chunk_sentences(3)}}) {
    SCOPED_TRACE(calls);
    test::clear_publication_state();
    // The adapter keeps counting across both passes, so the second pass measures 4 - 1 = 3 calls.
    const int calls_before = adapter->calls;
    std::vector<Synced> synced;
    std::mutex synced_mutex;
    std::atomic<bool> answered{false};
    files::detail::set_published_hook([&](const fs::path& path) {
      // Chunk previews are published in the temporary folder and are skipped here. What remains is
      // the kept output, which is why exactly one entry is expected even with three chunks.
      if (path.parent_path() != test::publication_home().artifact_dir()) return;
      // A connection of its own sees only what has committed.
      auto connection = sqlite::Connection::open(test::publication_home().database_file());
      const auto rows =
          connection.execute("SELECT COUNT(*) FROM artifacts WHERE id=?", {path.stem().string()})
              .fetchone()
              ->integer(0);
      const auto completed =
          connection.execute("SELECT COUNT(*) FROM jobs WHERE status='completed'")
              .fetchone()
              ->integer(0);
      std::lock_guard hold(synced_mutex);
      synced.push_back({path, rows, completed, answered.load()});
    });
    const auto response = post({{"input", input}});
    answered = true;
    // The hook holds references to locals of this loop pass. It is removed before the first
    // ASSERT, because an ASSERT that fails returns at once and would leave the hook pointing at
    // dead variables.
    files::detail::set_published_hook({});

    ASSERT_EQ(response.status, 200) << response.body;
    const auto row = persistence::get_default_state_store().get_artifact(
        *response.header("X-Ondara-Artifact-ID"));
    ASSERT_TRUE(row);
    std::lock_guard hold(synced_mutex);
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0].path, row->path);
    EXPECT_EQ(synced[0].rows_then, 0);
    EXPECT_EQ(synced[0].completed_jobs_then, 0);
    EXPECT_FALSE(synced[0].answered_then);
    EXPECT_EQ(only_job().status, "completed");
    EXPECT_EQ(test::read_text(row->path), response.body);
    EXPECT_EQ(adapter->calls - calls_before, calls);
  }
}

// An output that is not kept still has a completed job and a header naming it. It gets no artifact
// row, its file goes to the temporary folder, and the audit names no output.
TEST_F(SyncSpeechTest, UnkeptOutputIsTemporaryAndStaysOutOfHistory) {
  const auto response = post({{"persist_artifact", false}});

  ASSERT_EQ(response.status, 200) << response.body;
  const jobs::Job job = only_job();
  EXPECT_EQ(job.status, "completed");
  EXPECT_EQ(job.result["_skip_history"], true);
  EXPECT_EQ(test::artifact_row_count(), 0);
  EXPECT_EQ(temporary_files_named("speech-temp").size(), 1u);
  EXPECT_EQ(response.header("X-Ondara-Originating-Job-ID"), job.id);
  // Accepts both forms of having nothing to report: the list was not set, or it was set and is
  // empty.
  EXPECT_FALSE(last_audit_outputs && !last_audit_outputs->empty());
}

// The marker is stored when the request asks for it, when the artifact is not kept, or when a
// caller other than the app names itself. A request without the caller header counts like the
// app's own, so the first case stays in the history.
TEST_F(SyncSpeechTest, HistoryRuleFollowsTheCaller) {
  struct Case {
    std::optional<std::string> caller;
    bool skip_history;
    bool persist_artifact;
    bool expect_skip;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, true, false}, {"Ondara App", false, true, false},
      {"curl/8.5", false, true, true},    {std::nullopt, true, true, true},
      {"Ondara App", false, false, true},
  };
  for (const auto& c : cases) {
    test::clear_publication_state();
    const auto response = post(
        {{"skip_history", c.skip_history}, {"persist_artifact", c.persist_artifact}}, c.caller);
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(only_job().result.contains("_skip_history"), c.expect_skip)
        << c.caller.value_or("(no caller)");
  }
}

// A library voice is answered with the voice as sent; its display name goes only into the
// stored result.
TEST_F(SyncSpeechTest, VoiceHeaderRepeatsTheVoiceSentForALibraryVoice) {
  const fs::path sample = test::publication_home().root() / "reader.wav";
  std::ofstream(sample, std::ios::binary) << test::pcm_wav(2400);
  const ordered_json voice = voice_vault::create_cloned_voice_asset(
      {.display_name = "Ann Reader", .reference_text = "Hello.", .reference_audio_path = sample});

  const auto response = post({{"voice", "ryan"}, {"voice_asset_id", voice["id"]}});
  // Deleted before the first ASSERT, since a failing one would return and leave the voice in the
  // library for later tests.
  voice_vault::delete_voice_asset(voice["id"]);

  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.header("X-Ondara-Voice"), "ryan");
  EXPECT_EQ(only_job().result["request"]["voice_display_name"], "Ann Reader");
}

// The keys are compared as an ordered list, so a moved key fails as surely as a missing one.
TEST_F(SyncSpeechTest, AuditSummaryDescribesRawAndProcessedInput) {
  schemas::SpeechRequest request;
  request.input = "Dr.   Smith  arrived.";
  request.text_cleanup = schemas::SpeechTextCleanupRequest{};
  const auto summary = detail::sync_speech_input_summary(request, "Doctor Smith arrived.");

  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"mode", "model", "model_ref", "voice", "voice_asset_id",
                                            "input_chars", "input_preview", "processed_input_chars",
                                            "processed_input_preview", "language",
                                            "persist_artifact", "text_cleanup"}));
  EXPECT_EQ(summary["mode"], "sync");
  // Both counts are 21 by coincidence. The raw text is 3 + 3 + 5 + 2 + 8 with its runs of spaces,
  // and the processed one is 6 + 1 + 5 + 1 + 8. The raw preview folds the spaces although the raw
  // count includes them.
  EXPECT_EQ(summary["input_chars"], 21);
  EXPECT_EQ(summary["input_preview"], "Dr. Smith arrived.");
  EXPECT_EQ(summary["processed_input_chars"], 21);
  EXPECT_TRUE(summary["model_ref"].is_null());
  EXPECT_TRUE(summary["text_cleanup"].is_object());
}

// Through the route, with a cleanup that shortens the text: the audit summary and the log line
// count the raw input, the processed counts come from the cleaned text, and a refused request
// is audited with the same summary.
TEST_F(SyncSpeechTest, RouteCountsTheRawInputAndTheCleanedTextApart) {
  struct Case {
    const char* name;
    const char* voice;
    int status;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"accepted", "default", 200, true},
      {"refused", "nobody", 400, false},
  };
  // The count of the raw text is 3 + 3 + 6 + 2 + 4 + 3 + 8 = 29. Cleaned to "The USA team
  // arrived." it is 3 + 1 + 3 + 1 + 4 + 1 + 8 = 21, so here the two counts cannot be confused. The
  // raw preview folds spaces but keeps the dots of the abbreviation.
  const std::string raw = "The   U.S.A.  team   arrived.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;

    const auto response = post({{"input", raw},
                                {"voice", c.voice},
                                {"text_cleanup",
                                 {{"normalize_spacing", true},
                                  {"fix_abbreviations", true},
                                  {"strip_reference_numbers", false}}}});

    EXPECT_EQ(response.status, c.status) << response.body;
    EXPECT_EQ(last_audit_context["capability_id"], "tts.speech");
    const ordered_json summary = last_audit_context["input_summary"];
    EXPECT_EQ(summary["voice"], c.voice);
    EXPECT_EQ(summary["input_chars"], 29);
    EXPECT_EQ(summary["input_preview"], "The U.S.A. team arrived.");
    EXPECT_EQ(summary["processed_input_chars"], 21);
    EXPECT_EQ(summary["processed_input_preview"], "The USA team arrived.");
    EXPECT_EQ(summary["text_cleanup"], (ordered_json{{"normalize_spacing", true},
                                                     {"fix_abbreviations", true},
                                                     {"strip_reference_numbers", false}}));
    EXPECT_EQ(log.contains("speech.sync.started model=qwen3-tts model_ref=- voice=default "
                           "input_chars=29"),
              c.logged);
  }
  // Checked after both cases without clearing in between. One job and one engine text in total
  // show that the refused request created neither.
  ASSERT_EQ(all_jobs().size(), 1u);
  EXPECT_EQ(adapter->texts, std::vector<std::string>{"The USA team arrived."});
}

// Each of these requests is turned down before a job row is written or the engine is called, so a
// client's mistake does not show up as a failed job.
TEST_F(SyncSpeechTest, RefusalsBeforeTheJobLeaveNoJob) {
  struct Case {
    const char* name;
    ordered_json body;
    int status;
    const char* code;
  };
  store_chunk_limit(100);
  // Filled with whole sentences up to 20000 characters. At a limit of 100 each sentence is a chunk
  // of its own, and sentences shorter than 100 characters then give more than 200 chunks.
  std::string many_chunks;
  while (many_chunks.size() + kChunkSentence.size() <= 20000) many_chunks += kChunkSentence;
  const std::vector<Case> cases = {
      {"missing input", {{"input", nullptr}}, 422, "invalid_request"},
      {"blank input", {{"input", "   "}}, 400, "invalid_input"},
      {"unknown model", {{"model", "nope"}}, 404, "model_unavailable"},
      {"unknown voice", {{"voice", "nobody"}}, 400, "voice_unavailable"},
      {"unsupported format", {{"response_format", "aac"}}, 400, "unsupported_response_format"},
      {"more than 200 chunks", {{"input", many_chunks}}, 422, "invalid_request"},
  };
  for (const auto& c : cases) {
    const auto response = post(c.body);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(error_of(response)["code"], c.code) << c.name;
    EXPECT_TRUE(all_jobs().empty()) << c.name;
  }
  const auto split = post({{"input", many_chunks}});
  // The error points at "items" although the client sent only "input", because the limit applies
  // to the list of segments the input was split into.
  EXPECT_EQ(error_of(split)["details"][0]["loc"], (ordered_json{"body", "items"}));
  EXPECT_EQ(adapter->calls, 0);
}

TEST_F(SyncSpeechTest, BusyRuntimeIsRefusedAtOnce) {
  // Held until the test ends, so a route that waited for the runtime instead of refusing would
  // never return. The refusal also has to come before the job is created.
  std::lock_guard held(runtime_latch::MLX_RUNTIME_LOCK);
  const auto response = post({});

  EXPECT_EQ(response.status, 409);
  EXPECT_EQ(error_of(response)["code"], "runtime_busy");
  EXPECT_TRUE(all_jobs().empty());
}

// Ties the client's answer to what the job keeps for the same failure. The two codes can differ:
// an exception that is not an OndaraError reaches the client as "internal_error", while the job
// stores "speech_generation_failed". In each case no artifact row or file remains and the runtime
// lock is free.
TEST_F(SyncSpeechTest, FailureOutcomesAreRecordedOnTheJob) {
  struct Case {
    const char* name;
    std::function<void(SyncSpeechTest&)> arrange;
    int status;
    const char* client_code;
    const char* job_status;
    const char* job_error_code;  // null: no error object
  };
  const std::vector<Case> cases = {
      {"engine error",
       [](SyncSpeechTest& t) {
         t.adapter->on_call = [](int) {
           OndaraErrorArgs args;
           args.code = "model_generation_failed";
           args.message = "boom";
           args.status_code = 500;
           throw OndaraError(std::move(args));
         };
       },
       500, "model_generation_failed", "failed", "model_generation_failed"},
      {"other failure",
       [](SyncSpeechTest& t) {
         t.adapter->on_call = [](int) { throw std::runtime_error("disk on fire"); };
       },
       500, "internal_error", "failed", "speech_generation_failed"},
      {"no active adapter", [](SyncSpeechTest& t) { t.without_adapter = true; }, 503,
       "speech_model_runtime_unavailable", "failed", "speech_model_runtime_unavailable"},
      {"canceled during the model call",
       [](SyncSpeechTest& t) {
         // The engine returns its audio normally after the cancel. The job must stay canceled, and
         // the finished audio is dropped instead of being published.
         t.adapter->on_call = [](int) { test::cancel_job(all_jobs().front().id); };
       },
       409, "job_canceled", "canceled", nullptr},
  };
  for (const auto& c : cases) {
    test::clear_publication_state();
    // Hook and flag are put back first, since the cases share one fixture and the previous
    // arrangement would still be in force.
    adapter->on_call = nullptr;
    without_adapter = false;
    c.arrange(*this);

    const auto response = post({});

    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(error_of(response)["code"], c.client_code) << c.name;
    const jobs::Job job = only_job();
    EXPECT_EQ(job.status, c.job_status) << c.name;
    if (c.job_error_code) {
      EXPECT_EQ(job.error["code"], c.job_error_code) << c.name;
    } else {
      EXPECT_TRUE(job.error.is_null()) << c.name;
    }
    EXPECT_EQ(test::artifact_row_count(), 0) << c.name;
    EXPECT_TRUE(test::files_below(test::publication_home().artifact_dir()).empty()) << c.name;
    EXPECT_FALSE(runtime_latch::MLX_RUNTIME_LOCK.locked()) << c.name;
  }
}

// A cancel noticed when the output is about to be published has its own message, unlike the check
// between chunks, which names the job.
TEST_F(SyncSpeechTest, CancelDuringTheCallTellsTheClientDeliveryStopped) {
  adapter->on_call = [](int) { test::cancel_job(all_jobs().front().id); };
  const auto response = post({});
  EXPECT_EQ(error_of(response)["message"], "Speech delivery was stopped.");
  EXPECT_EQ(only_job().status, "canceled");
}

// A finished or failed job passes the check, and so does an id that has no row. Only the stored
// status "canceled" makes it throw.
TEST_F(SyncSpeechTest, CancellationCheckRefusesOnlyCanceledJobs) {
  for (const char* status : {"queued", "processing", "completed", "failed"}) {
    EXPECT_NO_THROW(speech_common::ensure_job_not_canceled(test::seed_job(status), "tts.speech"))
        << status;
  }
  EXPECT_NO_THROW(
      speech_common::ensure_job_not_canceled("job_00000000000000000000000000000000", "tts.speech"));
  const std::string job_id = test::seed_job("canceled");
  try {
    speech_common::ensure_job_not_canceled(job_id, "tts.speech");
    FAIL() << "no error";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "job_canceled");
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_EQ(error.message(), "Job '" + job_id + "' was canceled by user request.");
  }
}

// Keeping and deferring are separate choices. A row is written at once only for a kept output
// without a deferred list; with a list the artifact is appended there instead, whether kept or
// not. An output that is not kept carries no originating job id and takes the temporary prefix.
TEST_F(SyncSpeechTest, FinalizedOutputIsSavedAsAsked) {
  struct Case {
    const char* format;
    bool persist;
    bool deferred;
    const char* media_type;
    const char* extension;
    bool row;
  };
  const std::vector<Case> cases = {
      {"wav", true, false, "audio/wav", "wav", true},
      {" .MP3", true, true, "audio/mpeg", "mp3", false},
      {"opus", false, true, "audio/ogg", "opus", false},
      {"wav", false, false, "audio/wav", "wav", false},
  };
  // 12000 frames at 24000 per second give the half second expected for each format, including the
  // encoded ones.
  const std::string wav = test::pcm_wav(12000, 24000, 9);
  for (const Case& c : cases) {
    test::clear_publication_state();
    schemas::SpeechRequest request;
    request.response_format = c.format;
    std::vector<artifacts::Artifact> deferred;
    const std::string job_id = test::seed_job("processing");
    const auto output =
        speech_common::finalize_speech_output({.audio_bytes = wav,
                                               .payload = request,
                                               .job_id = job_id,
                                               .persist_artifact = c.persist,
                                               .temporary_prefix = "speech-stream",
                                               .deferred = c.deferred ? &deferred : nullptr});
    EXPECT_EQ(output.media_type, c.media_type) << c.format;
    EXPECT_EQ(output.extension, c.extension) << c.format;
    EXPECT_EQ(output.artifact.duration_seconds, 0.5) << c.format;
    EXPECT_EQ(test::has_artifact_row(output.artifact.id), c.row) << c.format;
    EXPECT_EQ(deferred.size(), c.deferred ? 1u : 0u) << c.format;
    EXPECT_EQ(output.artifact.originating_job_id.has_value(), c.persist) << c.format;
    if (!c.persist) {
      EXPECT_TRUE(output.artifact.path.filename().string().starts_with("speech-stream"));
    }
    // Only WAV can be compared byte for byte, since the other formats are encoded anew from these
    // bytes.
    if (std::string(c.format) == "wav") {
      EXPECT_EQ(output.data, wav);
    }
  }
  schemas::SpeechRequest aac;
  // The route already refuses this format, but the function is also called directly and has to
  // refuse it by itself.
  aac.response_format = "aac";
  EXPECT_THROW(speech_common::finalize_speech_output({.audio_bytes = wav,
                                                      .payload = aac,
                                                      .job_id = "job_x",
                                                      .persist_artifact = true,
                                                      .temporary_prefix = "speech-stream",
                                                      .deferred = nullptr}),
               OndaraError);
}

// Long input: generated chunk by chunk.

struct JobView {
  std::string status;
  double progress;
  // Is -1 when the stored result has no such member, which keeps a missing count apart from a
  // count of zero.
  std::int64_t items_completed;
};

// The job's result must be a JSON object, because value() throws on null. Calls made during
// chunked generation meet this, as the first partial result is stored before the first engine
// call.
JobView view(const jobs::Job& job) {
  return {job.status, job.progress, job.result.value("items_completed", std::int64_t{-1})};
}

// The engine hook sees the state left by the chunk before it. The first call finds the opening
// write at 1.0 with nothing completed, and the second finds 95 * 1 / 2 = 47.5 with one item
// completed.
TEST_F(SyncSpeechTest, LongInputPublishesEveryChunkThenTheMergedOutput) {
  store_chunk_limit(100);
  std::vector<JobView> seen;
  adapter->on_call = [&](int) { seen.push_back(view(all_jobs().front())); };

  const auto response = post({{"input", chunk_sentences(2)}, {"skip_history", true}});

  ASSERT_EQ(response.status, 200) << response.body;
  ASSERT_EQ(adapter->calls, 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].status, "processing");
  EXPECT_EQ(seen[0].progress, 1.0);
  EXPECT_EQ(seen[0].items_completed, 0);
  EXPECT_EQ(seen[1].progress, 47.5);
  EXPECT_EQ(seen[1].items_completed, 1);

  const jobs::Job job = only_job();
  EXPECT_EQ(job.status, "completed");
  EXPECT_EQ(job.progress, 100.0);
  EXPECT_EQ(job.result["execution_mode"], "auto_segmented");
  EXPECT_EQ(job.result["execution_reason"], "single_endpoint_auto_segmented");
  EXPECT_EQ(job.result["items_total"], 2);
  EXPECT_EQ(job.result["items_completed"], 2);
  EXPECT_EQ(job.result["items"][1]["id"], "seg_002");
  EXPECT_FALSE(job.result["items"][1]["playback_range"].is_null());
  EXPECT_EQ(job.result["merged_artifact"]["id"], *response.header("X-Ondara-Artifact-ID"));
  EXPECT_EQ(job.result["segmentation"], (ordered_json{{"segment_count", 2},
                                                      {"max_chunk_characters", 100},
                                                      {"crossfade_ms", 0},
                                                      {"normalize_audio", false}}));
  EXPECT_EQ(job.result.items().begin().key(), "request_id");
  // The final result ends with "segmentation" even though the history marker is set, unlike the
  // partial results, where the marker comes last.
  EXPECT_EQ((--job.result.end()).key(), "segmentation");
  EXPECT_EQ(job.result["_skip_history"], true);
  EXPECT_EQ(temporary_files_named("speech-segment-preview").size(), 2u);
  // Two chunks of 0.1 seconds, joined without crossfade, last 0.2 seconds.
  EXPECT_EQ(response.header("X-Ondara-Artifact-Duration"), "0.200");
}

// Every chunk publication in order: progress 95·k/N stored as computed, one more completed
// item each time, WAV previews whatever the answer's format, and the history marker last in
// every partial result.
TEST_F(SyncSpeechTest, ChunkPublicationsRaiseTheProgressAndKeepTheirShape) {
  struct Case {
    int chunks;
    const char* format;
    bool skip_history;
    std::vector<double> progress;
    const char* media_type;
  };
  const std::vector<Case> cases = {
      {3, "wav", false, {1.0, 95.0 / 3, 190.0 / 3, 95.0, 100.0}, "audio/wav"},
      {2, "mp3", true, {1.0, 47.5, 95.0, 100.0}, "audio/mpeg"},
  };
  store_chunk_limit(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunks);
    test::clear_publication_state();
    JobWrites writes;

    const auto response = post({{"input", chunk_sentences(c.chunks)},
                                {"response_format", c.format},
                                {"skip_history", c.skip_history}});

    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.header("Content-Type"), c.media_type);
    std::vector<double> progress;
    std::vector<ordered_json> partial;
    for (const auto& write : writes.all()) {
      if (write.status == "queued") continue;
      // Keeps the first write at each progress value. A further write at the same value adds no
      // step to the list and no entry to the partial results.
      if (!progress.empty() && progress.back() == write.progress) continue;
      progress.push_back(write.progress);
      if (write.status == "processing") partial.push_back(write.result);
    }
    // ASSERT, because the loop below uses the index of one list in the other.
    ASSERT_EQ(progress.size(), c.progress.size());
    for (std::size_t i = 0; i < progress.size(); ++i) {
      EXPECT_DOUBLE_EQ(progress[i], c.progress[i]) << i;
    }
    // One partial result per chunk plus the opening one, which has no completed items. Entry k
    // therefore has k completed items, and its first k items carry an artifact.
    ASSERT_EQ(partial.size(), static_cast<std::size_t>(c.chunks) + 1);
    for (std::size_t k = 0; k < partial.size(); ++k) {
      EXPECT_EQ(partial[k]["items_completed"], k);
      // The full list of items is there from the first write on; later writes fill in entries
      // instead of adding them.
      EXPECT_EQ(partial[k]["items"].size(), static_cast<std::size_t>(c.chunks));
      const std::string last = (--partial[k].end()).key();
      EXPECT_EQ(last, c.skip_history ? "_skip_history" : "segmentation") << k;
      for (std::size_t i = 0; i < k; ++i) {
        EXPECT_EQ(partial[k]["items"][i]["artifact"]["media_type"], "audio/wav");
      }
    }
    const auto previews = temporary_files_named("speech-segment-preview");
    EXPECT_EQ(previews.size(), static_cast<std::size_t>(c.chunks));
    for (const auto& preview : previews) EXPECT_EQ(preview.extension(), ".wav");
  }
}

TEST_F(SyncSpeechTest, ChunksInDifferentWavFormatsFailTheMergeWithEveryPreviewKept) {
  store_chunk_limit(100);
  // Only the second chunk gets a different sample rate. Both chunks are generated and published
  // before the merge compares them, so the job fails with two completed items and two previews but
  // no merged file.
  adapter->rate_of_call = [](int call) { return call == 2 ? 22050 : 24000; };

  const auto response = post({{"input", chunk_sentences(2)}});

  EXPECT_EQ(error_of(response)["code"], "speech_segments_merge_incompatible_audio");
  EXPECT_EQ(adapter->calls, 2);
  const jobs::Job job = only_job();
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(job.error["code"], "speech_segments_merge_incompatible_audio");
  EXPECT_EQ(job.result["items_completed"], 2);
  EXPECT_EQ(temporary_files_named("speech-segment-preview").size(), 2u);
  EXPECT_EQ(temporary_files_named("speech-auto-segmented").size(), 0u);
  EXPECT_EQ(test::artifact_row_count(), 0);
  EXPECT_FALSE(runtime_latch::MLX_RUNTIME_LOCK.locked());
}

// Calls the generator without the route around it. The error leaves the job at "processing" with
// progress 1.0, because marking it as failed is up to the caller; through the route, a merge error
// does end as a failed job.
TEST_F(SyncSpeechTest, ASegmentRequestWithoutItemsFailsInTheMergeAfterOneUpdate) {
  const std::string job_id = test::seed_job("queued");
  schemas::SpeechRequest payload;
  payload.input = "Hello there.";
  const schemas::SpeechSegmentRequest no_items;

  try {
    speech_common::generate_auto_segmented_speech_locked(job_id, *adapter, payload, no_items,
                                                         "req-empty");
    ADD_FAILURE() << "no failure";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "speech_segments_merge_no_audio");
  }

  EXPECT_EQ(adapter->calls, 0);
  const jobs::Job job = only_job();
  EXPECT_EQ(job.status, "processing");
  EXPECT_EQ(job.progress, 1.0);
  EXPECT_EQ(job.result["items_total"], 0);
  EXPECT_EQ(job.result["items"], ordered_json::array());
  EXPECT_EQ(job.result["request_id"], "req-empty");
  EXPECT_FALSE(runtime_latch::MLX_RUNTIME_LOCK.locked());
}

// Items keep their own ids; a missing or empty id becomes "seg_" and the 1-based position, in
// the queued entries of the first write as in the completed entries of the final result.
TEST_F(SyncSpeechTest, SegmentItemsKeepTheirIdsOrAreNumberedByPosition) {
  struct Case {
    std::optional<std::string> id;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"intro", "intro"},
      {"", "seg_002"},
      {std::nullopt, "seg_003"},
      {"seg_001", "seg_001"},
  };
  const std::string job_id = test::seed_job("queued");
  schemas::SpeechRequest payload;
  payload.input = "Hello there.";
  schemas::SpeechSegmentRequest segments;
  for (const Case& c : cases) {
    schemas::SpeechSegmentItem item;
    item.id = c.id;
    item.text = "Hello there.";
    segments.items.push_back(item);
  }
  // Created after the job is seeded, so the first recorded write is the generator's own and not
  // the insert.
  JobWrites writes;

  speech_common::generate_auto_segmented_speech_locked(job_id, *adapter, payload, segments,
                                                       "req-ids");

  const auto all = writes.all();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().status, "processing");
  const ordered_json first = all.front().result;
  const ordered_json final_result = only_job().result;
  ASSERT_EQ(first["items"].size(), cases.size());
  ASSERT_EQ(final_result["items"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].stored);
    EXPECT_EQ(first["items"][i]["status"], "queued");
    EXPECT_EQ(first["items"][i]["id"], cases[i].stored);
    EXPECT_EQ(final_result["items"][i]["status"], "completed");
    EXPECT_EQ(final_result["items"][i]["id"], cases[i].stored);
  }
}

// The trigger cancels as the first chunk is stored, and the check before the second chunk finds
// it. The first chunk's result therefore stays on the job, and the engine is called once.
TEST_F(SyncSpeechTest, CancelBetweenChunksStopsBeforeTheNextChunk) {
  store_chunk_limit(100);
  cancel_when_first_chunk_of_three_is_stored();

  const auto response = post({{"input", chunk_sentences(3)}});

  EXPECT_EQ(response.status, 409);
  const jobs::Job job = only_job();
  EXPECT_EQ(error_of(response)["code"], "job_canceled");
  // This wording comes from the cancellation check between chunks. A cancel during a chunk is
  // answered with a different message.
  EXPECT_EQ(error_of(response)["message"], "Job '" + job.id + "' was canceled by user request.");
  EXPECT_EQ(adapter->calls, 1);
  EXPECT_EQ(job.status, "canceled");
  EXPECT_EQ(job.result["items_completed"], 1);
  EXPECT_EQ(test::artifact_row_count(), 0);
}

// The second chunk's audio comes back after the cancel and is not published. The job keeps the
// first item as completed, the other two remain "queued", and one preview is left.
TEST_F(SyncSpeechTest, CancelDuringAChunkDiscardsThatChunk) {
  store_chunk_limit(100);
  adapter->on_call = [](int call) {
    if (call == 2) test::cancel_job(all_jobs().front().id);
  };

  const auto response = post({{"input", chunk_sentences(3)}});

  EXPECT_EQ(response.status, 409);
  EXPECT_EQ(error_of(response)["message"], "Speech chunks were stopped.");
  EXPECT_EQ(adapter->calls, 2);
  const jobs::Job job = only_job();
  EXPECT_EQ(job.status, "canceled");
  EXPECT_EQ(job.result["items_completed"], 1);
  EXPECT_EQ(job.result["items"][1]["status"], "queued");
  EXPECT_EQ(job.result["items"][2]["status"], "queued");
  EXPECT_EQ(temporary_files_named("speech-segment-preview").size(), 1u);
  EXPECT_EQ(test::artifact_row_count(), 0);
}

// A plain exception in a later chunk is handled as in a one-piece call: the job gets the general
// speech failure code and the runtime lock is released.
TEST_F(SyncSpeechTest, ChunkFailureFailsTheJob) {
  store_chunk_limit(100);
  adapter->on_call = [](int call) {
    if (call == 2) throw std::runtime_error("chunk failed");
  };

  const auto response = post({{"input", chunk_sentences(2)}});

  EXPECT_EQ(response.status, 500);
  const jobs::Job job = only_job();
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(job.error["code"], "speech_generation_failed");
  EXPECT_FALSE(runtime_latch::MLX_RUNTIME_LOCK.locked());
}

// Composition.

TEST(SpeechRouteCompositionTest, RegistrarsRunInOrderWithOneBundleUntilOneFails) {
  struct Case {
    int failing;  // 0: none
    std::vector<int> expected;
  };
  // When the third registrar fails, the expected list still has 3 in it, because a step is
  // recorded before it throws. The fourth and fifth must not run.
  for (const Case& c : std::vector<Case>{{0, {1, 2, 3, 4, 5}}, {3, {1, 2, 3}}}) {
    http::Application app({"test", "0", "test"});
    std::vector<int> order;
    std::vector<const speech_common::SpeechRouteDependencies*> bundles;
    std::vector<detail::SpeechRegistrar> registrars;
    for (int step = 1; step <= 5; ++step) {
      registrars.push_back(
          [&, step](http::Application&, const speech_common::SharedSpeechRouteDependencies& deps) {
            order.push_back(step);
            bundles.push_back(deps.get());
            if (step == c.failing) throw std::runtime_error("registrar failed");
          });
    }
    // An empty bundle is enough here, because these registrars record its address and do not call
    // its members. The public registration would refuse it.
    const auto deps = std::make_shared<const speech_common::SpeechRouteDependencies>();
    if (c.failing) {
      EXPECT_THROW(detail::register_speech_route_groups(app, deps, registrars), std::runtime_error);
    } else {
      detail::register_speech_route_groups(app, deps, registrars);
    }
    EXPECT_EQ(order, c.expected);
    for (const auto* bundle : bundles) EXPECT_EQ(bundle, deps.get());
  }
  EXPECT_EQ(detail::speech_registrars().size(), 5u);
  // The ten handlers of the five groups hold that one bundle, no copy of it, while the
  // application lives.
  const auto shared = std::make_shared<const speech_common::SpeechRouteDependencies>();
  {
    http::Application app({"test", "0", "test"});
    detail::register_speech_route_groups(app, shared, detail::speech_registrars());
    // Ten handlers and the local variable make 11. A group that copied the bundle's contents would
    // bring the count below that.
    EXPECT_EQ(shared.use_count(), 11);
  }
  // The handlers went with the application, so the local pointer is the last owner again.
  EXPECT_EQ(shared.use_count(), 1);
  // The public registration refuses a bundle with a missing member before any registrar.
  http::Application app({"test", "0", "test"});
  EXPECT_THROW(register_speech_routes(app, speech_common::SpeechRouteDependencies{}),
               std::invalid_argument);
}

// The real composition: exactly the five groups' routes in group order, and the one bundle
// reaching them (the job route runs its job with the starter handed in).
TEST_F(SyncSpeechTest, ComposedRoutesAreTheFiveGroupsInOrderWithTheOneBundle) {
  // Declared before the application so that they outlive it, because the starter kept by its
  // handlers refers to both. The mutex is there since the job runs apart from the request that
  // created it.
  std::mutex started_mutex;
  std::vector<std::string> started;
  http::Application composed({"test", "0", "test"});
  composed.set_ondara_error_handler(app::ondara_error_handler);
  composed.set_state("model_dispatcher", std::make_shared<model_dispatch::ModelDispatcher>());
  register_speech_routes(composed,
                         dependencies([&](const std::string& job_id, const progress::PumpOptions&) {
                           std::lock_guard hold(started_mutex);
                           started.push_back(job_id);
                           return progress::PumpHandle{};
                         }));

  std::vector<std::string> routes;
  for (const auto& route : composed.routes()) routes.push_back(route.method + " " + route.pattern);
  const std::string project = "/v1/dialogue-projects/{project_id}";
  EXPECT_EQ(routes, (std::vector<std::string>{
                        "POST /v1/audio/speech",
                        "POST /v1/jobs/audio/speech",
                        "POST /v1/jobs/audio/speech-segments",
                        "POST /v1/audio/speech/stream",
                        "POST /v1/audio/speech-segments/stream",
                        "POST /v1/jobs/audio/voice-conversion",
                        "GET /v1/dialogue-projects",
                        "POST /v1/dialogue-projects",
                        "GET " + project,
                        "PATCH " + project,
                        "DELETE " + project,
                        "POST " + project + "/cues",
                        "POST " + project + "/generate",
                        "GET " + project + "/cues/{cue_id}/takes",
                        "POST " + project + "/selection",
                        "POST " + project + "/export",
                    }));

  std::string job_id;
  for (const char* path : {"/v1/audio/speech", "/v1/jobs/audio/speech"}) {
    http::Request request;
    request.method = "POST";
    request.path = path;
    request.preread_body = R"({"input": "Hi there."})";
    request.headers.emplace("Content-Type", "application/json");
    // Unlike the fixture's post(), this names the application, whose state holds the dispatcher
    // set above.
    request.app = &composed;
    const auto response = composed.handle(request);
    ASSERT_LT(response.status, 300) << path << " " << response.body;
    // Only the job route answers 202 with a JSON body. The synchronous route returns audio, which
    // must not be parsed.
    if (response.status == 202) job_id = ordered_json::parse(response.body)["id"];
  }
  ASSERT_FALSE(job_id.empty());
  // The 202 is sent before the job is done, so the test waits for a terminal status and then
  // checks that it is "completed".
  EXPECT_TRUE(test::eventually([&] {
    const auto job = jobs::default_job_manager().get_job(job_id);
    return job && jobs::is_terminal_status(job->status);
  }));
  EXPECT_EQ(jobs::default_job_manager().get_job(job_id)->status, "completed");
  std::lock_guard hold(started_mutex);
  // Only the job route's id is recorded, so the synchronous request did not use the starter. The
  // two engine calls below are one for each route, both through the adapter of the one bundle.
  EXPECT_EQ(started, std::vector<std::string>{job_id});
  EXPECT_EQ(adapter->calls, 2);
}

}  // namespace
}  // namespace ondara::sidecar::routes
