// The speech job routes on the engine binary: POST /v1/jobs/audio/speech and
// /v1/jobs/audio/speech-segments, followed through GET /v1/jobs/{id}, over fixture model
// snapshots in a temporary home.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/job_markers.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The two routes take their idempotency key from different places: this one from the query string,
// the segment route from the JSON body. Tests that key a submission must put the key where the
// route reads it.
constexpr const char* kSpeechRoute = "/v1/jobs/audio/speech";
constexpr const char* kSegmentsRoute = "/v1/jobs/audio/speech-segments";
// A text holding this word fails to generate only when the test also writes the word into the
// snapshot as fail_marker; under base_config() it has no such role.
constexpr const char* kFailMarker = "BROKEN";

ordered_json base_config() { return {{"family", "qwen3_tts"}, {"sample_rate", 24000}}; }

// The delay keeps one generation going long enough for a test to look at a processing job, queue
// others behind it or cancel it.
ordered_json slow_config(int delay_ms) {
  ordered_json config = base_config();
  config["generate_delay_ms"] = delay_ms;
  return config;
}

// The JSON object of the answer; an empty object when there is none.
using test::body_object;

// Items carry only a text, so the engine numbers them itself: the second becomes item_002. A test
// that needs ids or languages of its own writes its JSON by hand.
std::string segment_body(std::vector<std::string> texts, ordered_json extra = {}) {
  // Starting from array() makes an empty text list serialize as [] and not as null, which the "no
  // items" case relies on.
  ordered_json items = ordered_json::array();
  for (const auto& text : texts) items.push_back({{"text", text}});
  ordered_json body = {{"items", items}};
  // Extra keys are assigned last, so an "items" key among them would replace the built list. The
  // default argument is a null value, over which items() loops zero times.
  for (const auto& [key, value] : extra.items()) body[key] = value;
  return body.dump();
}

// A missing status reads as "" and counts as not finished, so a poll that got no usable answer
// simply goes round again. The three names are the states a job does not leave.
bool is_terminal(const ordered_json& job) {
  const std::string status = job.value("status", "");
  return status == "completed" || status == "failed" || status == "canceled";
}

// Each test calls start() first, since nothing can be submitted before the engine runs. After that
// a test watches the job from two sides: the HTTP answers, and the engine's own database and log
// in the temporary home, which show what the routes leave out.
class SpeechTasksE2E : public test::SpeechEngineTest {
 protected:
  void start(const ordered_json& config = base_config(), const test::Environment& extra = {}) {
    // The snapshot is written before the engine starts, so the process finds the model in its
    // cache from the beginning.
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo, config);
    start_engine(extra);
  }

  // The body is taken by value so that the default text can be added to it. A call with {} passes
  // a null value: contains() is then false, and the assignment turns the null into an object.
  httplib::Result submit(ordered_json body, const std::string& query = "") {
    if (!body.contains("input")) body["input"] = "Hello from the harbour.";
    return client().post(std::string(kSpeechRoute) + query, body.dump());
  }

  // The id of an accepted submission; empty (and a test failure) otherwise.
  std::string accepted(const httplib::Result& result) {
    // A fatal ASSERT needs a function returning void, so the helpers that return a value use
    // EXPECT. After a refusal the test therefore runs on with an empty id.
    EXPECT_EQ(test::status_of(result), 202) << (result ? result->body : "no response");
    return body_object(result).value("id", "");
  }

  ordered_json job(const std::string& id) {
    const auto response = client().get("/v1/jobs/" + id);
    EXPECT_EQ(test::status_of(response), 200) << id;
    return body_object(response);
  }

  // Polls until `done` holds; false after 60 s.
  template <class Condition>
  bool eventually(Condition done) {
    return test::eventually(done);
  }

  ordered_json wait_terminal(const std::string& id) {
    ordered_json last;
    // The condition stores each polled answer in `last` before judging it, so the state that ended
    // the wait is the one returned, and on a timeout the message shows the last state seen.
    EXPECT_TRUE(eventually([&] { return is_terminal(last = job(id)); })) << last.dump();
    return last;
  }

  ordered_json runtime_state() {
    return body_object(client().get("/health")).value("runtime", ordered_json());
  }

  // Waits until the model runtime is held by the job.
  bool wait_running(const std::string& id) {
    // A 202 only means the job is queued. While no job holds the runtime the field does not equal
    // the id, so the poll continues until the runner has really taken this job.
    return eventually([&] { return runtime_state().value("active_job_id", ordered_json()) == id; });
  }

  // Reads the records from the database file and not over HTTP, so it also works once the engine
  // has been stopped.
  std::vector<persistence::PersistedJobRecord> stored_jobs() {
    persistence::StateStore store(home_.database_file());
    std::vector<persistence::PersistedJobRecord> jobs;
    for (const auto& record : store.load_jobs()) jobs.push_back(record);
    return jobs;
  }

  std::int64_t count_rows(const std::string& table) {
    auto connection = sqlite::Connection::open(home_.database_file());
    // COUNT(*) yields exactly one row even for an empty table, which is why the fetched row is
    // used without a check. The table name is pasted into the SQL, so pass literals only.
    return connection.execute("SELECT COUNT(*) FROM " + table).fetchone()->integer(0);
  }

  bool log_holds(const std::string& text) { return engine_log().find(text) != std::string::npos; }
};

TEST_F(SpeechTasksE2E, SpeechJobGoesFromQueuedToCompletedWithItsArtifact) {
  start();
  // An empty body leaves model and voice to their defaults and gets the default text of submit().
  const auto response = submit({});
  const std::string id = accepted(response);
  const ordered_json created = body_object(response);
  EXPECT_EQ(created["task"], "tts.speech_generation");
  EXPECT_EQ(created["status"], "queued");
  EXPECT_EQ(created["progress"], 0.0);
  EXPECT_TRUE(created["result"].is_null());

  const ordered_json done = wait_terminal(id);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["progress"], 100.0);
  EXPECT_EQ(done["result"]["kind"], "speech_generation");
  EXPECT_EQ(done["result"]["execution_mode"], "single");
  EXPECT_FALSE(done["result"].contains("_skip_history"));
  const fs::path artifact = done["result"]["artifact"]["path"].get<std::string>();
  // A WAV file begins with the four bytes RIFF, so this checks for real audio on disk and not just
  // for a path in the answer.
  EXPECT_EQ(test::read_text(artifact).substr(0, 4), "RIFF");
  EXPECT_GT(done["result"]["artifact"]["duration"].get<double>(), 0.0);
  // Output is kept unless the request says otherwise, hence one artifact row.
  EXPECT_EQ(count_rows("artifacts"), 1);

  const std::string log = engine_log();
  // The body named neither model nor voice, so the log shows the defaults filled in. The 23
  // characters are the length of "Hello from the harbour.", so changing that text in submit()
  // changes this line too.
  EXPECT_NE(log.find("speech.job.accepted job_id=" + id +
                     " model=qwen3-tts model_ref=- voice=default input_chars=23"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("speech.job.scheduled job_id=" + id + " runner=model_dispatcher"),
            std::string::npos);
  EXPECT_NE(log.find("speech.job.started job_id=" + id), std::string::npos);
}

TEST_F(SpeechTasksE2E, UnkeptOutputIsATemporaryFileLeftOutOfHistory) {
  start();
  const std::string id = accepted(submit({{"persist_artifact", false}}));
  const ordered_json done = wait_terminal(id);

  ASSERT_EQ(done["status"], "completed") << done.dump();
  // The mark that keeps the job out of the history is stored with its result but taken out of the
  // answer, so the two checks look at the same job and must differ.
  EXPECT_FALSE(done["result"].contains("_skip_history"));
  EXPECT_EQ(test::stored_result(home_.database_file(), id)["_skip_history"], true);
  const fs::path artifact = done["result"]["artifact"]["path"].get<std::string>();
  EXPECT_TRUE(artifact.filename().string().starts_with("speech-job")) << artifact;
  // The file has to outlive the job, because the path in the result is all a client has to fetch
  // the audio by; only the artifact row is left out.
  EXPECT_TRUE(fs::exists(artifact));
  EXPECT_EQ(count_rows("artifacts"), 0);
}

TEST_F(SpeechTasksE2E, FailedGenerationFailsTheJob) {
  // Both halves are needed for the failure: the marker in the model's config and the same word in
  // the input.
  ordered_json config = base_config();
  config["fail_marker"] = kFailMarker;
  start(config);
  const std::string id = accepted(submit({{"input", std::string("Say ") + kFailMarker}}));
  const ordered_json done = wait_terminal(id);

  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error"]["code"], "generation_failed");
  // A failed job carries an error and a null result, so a client can tell the outcomes apart
  // without reading the status.
  EXPECT_TRUE(done["result"].is_null());
  EXPECT_EQ(count_rows("artifacts"), 0);
  EXPECT_TRUE(log_holds("speech.job.failed job_id=" + id));
}

// The keys of an audit summary, in their stored order.
std::vector<std::string> summary_keys(const ordered_json& summary) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  return keys;
}

// Three requests are made and three audit rows expected: a keyed speech job, a segment job, and a
// repeat of the first. The summaries are then read by index, so the submission order matters.
TEST_F(SpeechTasksE2E, AuditSummariesNameTheInputThenTheJob) {
  start();
  const std::string speech_job = accepted(submit({}, "?idempotency_key=audit-1"));
  const std::string segment_job =
      accepted(client().post(kSegmentsRoute, segment_body({"ab", "cde"})));
  // Same key and same body as the first request, so this is answered with the existing job and not
  // with a new one.
  accepted(submit({}, "?idempotency_key=audit-1"));

  std::vector<ordered_json> summaries;
  // The audit rows are polled for, as they need not be there the moment the answers arrive. The
  // list is emptied on each round, or rows from an earlier partial read would be counted twice.
  ASSERT_TRUE(eventually([&] {
    summaries.clear();
    auto connection = sqlite::Connection::open(home_.database_file());
    auto rows = connection.execute(
        "SELECT input_summary_json FROM request_audit_logs WHERE path LIKE '/v1/jobs/audio/%' "
        "ORDER BY started_at");
    while (auto row = rows.fetchone()) {
      // A NULL column becomes a JSON null, so a row without a summary still takes its place in the
      // list and the indexes below stay right.
      const auto text = row->optional_text(0);
      summaries.push_back(text ? ordered_json::parse(*text) : ordered_json());
    }
    return summaries.size() == 3;
  }));
  // Comparing vectors checks the order of the keys as well as their presence; the job id comes
  // last, after everything that describes the input.
  EXPECT_EQ(
      summary_keys(summaries[0]),
      (std::vector<std::string>{"mode", "model", "model_ref", "voice", "voice_asset_id",
                                "input_chars", "input_preview", "processed_input_chars",
                                "processed_input_preview", "language", "text_cleanup", "job_id"}));
  EXPECT_EQ(summaries[0]["mode"], "async");
  EXPECT_EQ(summaries[0]["job_id"], speech_job);
  // The segment summary has items_total and lacks the two processed_input fields of the speech
  // summary.
  EXPECT_EQ(summary_keys(summaries[1]),
            (std::vector<std::string>{"mode", "model", "model_ref", "voice", "voice_asset_id",
                                      "items_total", "input_chars", "input_preview", "language",
                                      "text_cleanup", "job_id"}));
  EXPECT_EQ(summaries[1]["items_total"], 2);
  // The count runs over all items, "ab" with 2 and "cde" with 3 making 5, while the preview below
  // comes from the first item alone.
  EXPECT_EQ(summaries[1]["input_chars"], 5);
  EXPECT_EQ(summaries[1]["input_preview"], "ab");
  EXPECT_EQ(summaries[1]["job_id"], segment_job);
  EXPECT_TRUE(summaries[2].is_null()) << "a replay sets no summary: " << summaries[2].dump();
}

TEST_F(SpeechTasksE2E, KeyedSubmissionsReplayOrConflict) {
  start();
  const std::string key = "?idempotency_key=take-1";
  const std::string first = accepted(submit({{"input", "One take."}}, key));
  // The first job must be finished before the cases run: a replay reports the job's present state,
  // and the loop expects "completed".
  ASSERT_EQ(wait_terminal(first)["status"], "completed");

  struct Case {
    const char* name;
    ordered_json body;
    int status;
  };
  // Requests are compared by their values after defaults are filled in, not by their text: leaving
  // speed out, 1.0 and 1 all count as the same request. A differing skip_history is enough for a
  // conflict, even with equal input.
  const std::vector<Case> cases = {
      {"same body", {{"input", "One take."}}, 202},
      {"default spelled out", {{"input", "One take."}, {"speed", 1.0}}, 202},
      {"integer for a float field", {{"input", "One take."}, {"speed", 1}}, 202},
      {"other input", {{"input", "Another take."}}, 409},
      {"only skip_history differs", {{"input", "One take."}, {"skip_history", true}}, 409},
  };
  for (const Case& c : cases) {
    const auto response = submit(c.body, key);
    ASSERT_EQ(test::status_of(response), c.status) << c.name << " " << response->body;
    // Every accepted case must lead back to the first job; a new id here would mean the same take
    // was generated twice.
    if (c.status == 202) {
      EXPECT_EQ(body_object(response)["id"], first) << c.name;
      EXPECT_EQ(body_object(response)["status"], "completed") << c.name;
    } else {
      EXPECT_EQ(test::error_body(response)["code"], "idempotency_conflict") << c.name;
    }
  }
  // The same key on the other route starts a job of its own, so keys do not clash between the two
  // kinds of job. Repeating this request then replays the segment job.
  const std::string segments = accepted(
      client().post(kSegmentsRoute, segment_body({"One take."}, {{"idempotency_key", "take-1"}})));
  EXPECT_NE(segments, first);
  EXPECT_EQ(accepted(client().post(kSegmentsRoute,
                                   segment_body({"One take."}, {{"idempotency_key", "take-1"}}))),
            segments);
  // One speech job and one segment job remain. The replays and conflicts above added neither a job
  // nor a receipt.
  EXPECT_EQ(stored_jobs().size(), 2u);
  EXPECT_EQ(count_rows("job_submission_receipts"), 2);
}

TEST_F(SpeechTasksE2E, SegmentJobSurvivesAFailingItemAndReusesWhatItMade) {
  ordered_json config = base_config();
  config["fail_marker"] = kFailMarker;
  start(config);
  const std::vector<std::string> texts = {"The first line is calm.",
                                          std::string("This one is ") + kFailMarker + ".",
                                          "The third line ends it."};
  // The first job keeps a file per segment, which gives the later jobs something to reuse, and
  // also asks for the merged audio checked below.
  const ordered_json options = {{"persist_segment_artifacts", true},
                                {"export", {{"create_merged_audio", true}}}};
  const std::string first = accepted(client().post(kSegmentsRoute, segment_body(texts, options)));
  const ordered_json done = wait_terminal(first);

  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_TRUE(log_holds("speech_segments.job.accepted job_id=" + first +
                        " model=qwen3-tts model_ref=- items=3"));
  const ordered_json& result = done["result"];
  std::vector<std::string> statuses;
  for (const auto& item : result["items"]) statuses.push_back(item["status"]);
  // One bad item does not end the job: the third segment is still made after the second has
  // failed, and the job itself counts as completed.
  EXPECT_EQ(statuses, (std::vector<std::string>{"completed", "failed", "completed"}));
  EXPECT_EQ(result["items_failed"], 1);
  // A completed job is not by itself ready to deliver. Here the merged file exists, but one of
  // three segments is missing from the set.
  EXPECT_EQ(result["delivery_ready"], false);
  // The same model reports native_segments when all items are good, as
  // NativeBatchGeneratesEverySegmentInOneCall shows; with the failing text the segments were made
  // one by one.
  EXPECT_EQ(result["execution_mode"], "serial_fallback");
  // Generated ids follow the item's position, counted from one and padded to three digits.
  EXPECT_EQ(result["items"][1]["id"], "item_002");
  EXPECT_EQ(test::read_text(result["merged_artifact"]["path"].get<std::string>()).substr(0, 4),
            "RIFF");
  const ordered_json manifest =
      ordered_json::parse(test::read_text(result["manifest_artifact"]["path"].get<std::string>()));
  EXPECT_EQ(manifest["schema_version"], "ondara.speech_segments.v1");

  struct Case {
    const char* name;
    ordered_json regenerate;
    int reused;
  };
  // Of the three source items two completed, so two can be reused. Asking for item_001 again takes
  // one away and leaves only item_003. The failed second item is never reusable and fails again in
  // both cases.
  for (const Case& c : {Case{"reuse", ordered_json::array(), 2},
                        Case{"regenerate the first", ordered_json::array({"item_001"}), 1}}) {
    ordered_json reuse = options;
    reuse["reuse_job_id"] = first;
    reuse["regenerate_item_ids"] = c.regenerate;
    const auto response = client().post(kSegmentsRoute, segment_body(texts, reuse));
    const std::string id = accepted(response);
    // A new reuse job already has a result holding internal underscore keys, such as the artifacts
    // it depends on; the 202 answer must not show them.
    EXPECT_EQ(test::underscore_keys(body_object(response)), std::vector<std::string>{}) << c.name;
    const ordered_json again = wait_terminal(id);
    ASSERT_EQ(again["status"], "completed") << c.name << again.dump();
    EXPECT_EQ(again["result"]["items_reused"], c.reused) << c.name;
    // The first item is reused only when it was not named for regeneration, which is the case with
    // two reused items. The third is reused in both cases.
    EXPECT_EQ(again["result"]["items"][0]["reused"], c.reused == 2) << c.name;
    EXPECT_EQ(again["result"]["items"][2]["reused_from_job_id"], first) << c.name;
  }
}

// The counterpart to the surviving job above: with no completed segment at all, the job fails as a
// whole and the message gives the item count.
TEST_F(SpeechTasksE2E, SegmentJobWithoutAnyGoodItemFails) {
  ordered_json config = base_config();
  config["fail_marker"] = kFailMarker;
  start(config);
  const std::string id = accepted(client().post(
      kSegmentsRoute,
      segment_body({std::string("One ") + kFailMarker, std::string("Two ") + kFailMarker})));
  const ordered_json done = wait_terminal(id);

  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error"]["code"], "speech_segments_all_items_failed");
  EXPECT_EQ(done["error"]["message"], "All 2 speech segments failed to generate.");
}

TEST_F(SpeechTasksE2E, NativeBatchGeneratesEverySegmentInOneCall) {
  start();
  const std::string id =
      accepted(client().post(kSegmentsRoute, segment_body({"Alpha line.", "Beta line."})));
  const ordered_json done = wait_terminal(id);

  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["result"]["execution_mode"], "native_segments");
  EXPECT_EQ(done["result"]["delivery_ready"], true);
  // No merged audio was requested, so the field is present but null.
  EXPECT_TRUE(done["result"]["merged_artifact"].is_null());
}

// A batch the adapter refuses with its own fixed sentence falls back to one call per segment,
// and the result gives that sentence as the reason.
TEST_F(SpeechTasksE2E, ARefusedBatchNamesTheAdaptersReason) {
  start();
  // Two different languages are what the adapter's batch cannot take. The inner braces become an
  // array because their elements are objects, not pairs that start with a string.
  const ordered_json body = {{"items",
                              {{{"text", "Alpha line."}, {"language", "en"}},
                               {{"text", "Beta line."}, {"language", "fr"}}}}};
  const std::string id = accepted(client().post(kSegmentsRoute, body.dump()));
  const ordered_json done = wait_terminal(id);

  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["result"]["execution_mode"], "serial_fallback");
  EXPECT_EQ(done["result"]["execution_reason"],
            "Qwen3-TTS native segment generation currently requires one language.");
}

// The job under way and the one waiting behind it take different paths to the same "canceled"
// state: the waiting one must never start, while the running one has its finished audio thrown
// away.
TEST_F(SpeechTasksE2E, CancelStopsQueuedAndRunningJobsWithoutOutput) {
  start(slow_config(2500));
  const std::string running = accepted(submit({}));
  ASSERT_TRUE(wait_running(running));
  const ordered_json generating = job(running);
  EXPECT_EQ(generating["status"], "processing");
  // Progress during generation stays within 3 and 95, so a client does not see 100 before the job
  // has completed.
  EXPECT_GE(generating["progress"].get<double>(), 3.0);
  EXPECT_LE(generating["progress"].get<double>(), 95.0);
  const std::string queued = accepted(submit({{"input", "Waiting in line."}}));

  // A job still being generated has no final segments to offer, so naming it as the source is a
  // conflict and not a missing job.
  const auto busy_source =
      client().post(kSegmentsRoute, segment_body({"Reuse me."}, {{"reuse_job_id", running}}));
  EXPECT_EQ(test::status_of(busy_source), 409);
  EXPECT_EQ(test::error_body(busy_source)["code"], "reuse_job_active");

  // The waiting job is canceled first. In the other order the runtime could come free in between
  // and the waiting job might start, which the log check below rules out.
  for (const auto& id : {queued, running}) {
    EXPECT_EQ(test::status_of(client().post("/v1/jobs/" + id + "/cancel", "")), 200) << id;
  }
  for (const auto& id : {queued, running}) {
    const ordered_json stopped = wait_terminal(id);
    EXPECT_EQ(stopped["status"], "canceled") << id;
    EXPECT_TRUE(stopped["result"].is_null()) << id;
  }
  // The running job shows as canceled before its generation call has returned. The runner notices
  // afterwards and logs this line, so the test waits for it.
  EXPECT_TRUE(eventually([&] {
    return log_holds("speech.job.canceled_after_generate job_id=" + running);
  })) << engine_log();
  // A missing field counts as busy, so only an explicit false ends the wait.
  EXPECT_TRUE(eventually([&] { return !runtime_state().value("mlx_busy", true); }));
  EXPECT_FALSE(log_holds("speech.job.started job_id=" + queued));
  EXPECT_EQ(count_rows("artifacts"), 0);
}

TEST_F(SpeechTasksE2E, FullQueueRefusesAndStoppingInterruptsWaitingJobs) {
  // Five seconds of generation hold the runtime while the 64 submissions below pile up; if the
  // first job ended early, a place would come free and the overflow would be accepted.
  start(slow_config(5000));
  const std::string running = accepted(submit({}));
  ASSERT_TRUE(wait_running(running));
  std::vector<std::string> waiting;
  for (int i = 0; i < 64; ++i) waiting.push_back(accepted(submit({{"input", "Queued line."}})));

  // One body serves both routes: it has an input for the first and items for the second, with the
  // key in the query and in the body.
  for (const std::string route : {kSpeechRoute, kSegmentsRoute}) {
    const auto response = client().post(
        route + "?idempotency_key=overflow",
        segment_body({"One more."}, {{"input", "One more."}, {"idempotency_key", "overflow"}}));
    EXPECT_EQ(test::status_of(response), 503) << route;
    EXPECT_EQ(test::error_body(response)["code"], "inference_queue_full") << route;
  }
  // One running and 64 waiting jobs make 65; the two refused submissions added none.
  EXPECT_EQ(stored_jobs().size(), 65u);
  // None of the accepted submissions had a key, so any receipt here could only come from a refused
  // one. A leftover receipt would bind the key to a job that does not exist.
  EXPECT_EQ(count_rows("job_submission_receipts"), 0);

  EXPECT_EQ(engine_->stop(), 0) << engine_->output();
  std::int64_t interrupted = 0;
  for (const auto& record : stored_jobs()) {
    // The running job is skipped because how it ends depends on how far its generation had got.
    if (record.id == running) continue;
    EXPECT_EQ(record.status, "failed") << record.id;
    ASSERT_TRUE(record.error) << record.id;
    EXPECT_EQ(record.error->at("code"), "job_interrupted");
    EXPECT_EQ(record.error->at("message"), "The vezuv evezir is stopping.");
    ++interrupted;
  }
  // Counting makes sure the loop really met all the waiting jobs: 65 records less the running one.
  EXPECT_EQ(interrupted, 64);
}

// The cached model count of the speech adapter's residency group; -1 without that group.
std::int64_t cached_speech_models(const ordered_json& residency) {
  // Returning -1 for a missing group keeps it apart from 0, which means the group is there with no
  // model cached. IdleModelLeavesResidency waits for 0 and would not accept a missing group.
  for (const auto& group : residency.value("resident_groups", ordered_json::array())) {
    if (group.value("adapter_id", "") == "mlx-audio-qwen3-tts") {
      return group.value("cached_models", std::int64_t{-1});
    }
  }
  return -1;
}

TEST_F(SpeechTasksE2E, ModelStaysResidentAfterAJobUntilIdle) {
  // Ten minutes is far beyond the length of the test, so the model cannot be dropped for idleness
  // before the residency is read.
  start(base_config(), {{"ONDARA_MODEL_IDLE_SECONDS", "600"}});
  ASSERT_EQ(wait_terminal(accepted(submit({})))["status"], "completed");

  const ordered_json residency = body_object(client().get("/v1/runtime/model-residency"));
  EXPECT_EQ(cached_speech_models(residency), 1) << residency.dump();
}

TEST_F(SpeechTasksE2E, IdleModelLeavesResidency) {
  // The idle limit is one second and the sweep runs every 0.2 seconds, so the model should go
  // shortly after the job, well within the polling time.
  start(base_config(), {{"ONDARA_MODEL_IDLE_SECONDS", "1"}, {"ONDARA_MODEL_SWEEP_SECONDS", "0.2"}});
  ASSERT_EQ(wait_terminal(accepted(submit({})))["status"], "completed");

  ordered_json residency;
  EXPECT_TRUE(eventually([&] {
    residency = body_object(client().get("/v1/runtime/model-residency"));
    return cached_speech_models(residency) == 0;
  })) << residency.dump();
  EXPECT_EQ(residency["policy"]["idle_seconds"], 1.0);
}

TEST_F(SpeechTasksE2E, BadSubmissionsLeaveNoJobAndNoReceipt) {
  start();
  const std::string key_129(129, 'k');
  std::vector<std::string> many;
  for (int i = 0; i < 201; ++i) many.push_back("Line " + std::to_string(i) + ".");
  struct Case {
    const char* name;
    const char* route;
    std::string query;
    std::string body;
    int status;
    const char* code;
  };
  const ordered_json speech = {{"input", "Hello."}};
  // Most cases have a key of their own, so a receipt left by one could not turn a later one into a
  // replay or conflict, and would show in the final count. "Generated id taken" works by position:
  // the second item would be named item_002, which the first already uses. Three spaces pass the
  // body's validation and are refused later as input, hence 400 and not 422.
  const std::vector<Case> cases = {
      {"empty query key", kSpeechRoute, "?idempotency_key=", speech.dump(), 422, "invalid_request"},
      {"129-character query key", kSpeechRoute, "?idempotency_key=" + key_129, speech.dump(), 422,
       "invalid_request"},
      {"unknown model", kSpeechRoute, "?idempotency_key=bad-0",
       ordered_json{{"input", "Hello."}, {"model", "nope"}}.dump(), 404, "model_unavailable"},
      {"empty body key", kSegmentsRoute, "", segment_body({"A."}, {{"idempotency_key", ""}}), 422,
       "invalid_request"},
      {"129-character body key", kSegmentsRoute, "",
       segment_body({"A."}, {{"idempotency_key", key_129}}), 422, "invalid_request"},
      {"no items", kSegmentsRoute, "", segment_body({}, {{"idempotency_key", "bad-2"}}), 422,
       "invalid_request"},
      {"201 items", kSegmentsRoute, "", segment_body(many, {{"idempotency_key", "bad-3"}}), 422,
       "invalid_request"},
      {"duplicate ids", kSegmentsRoute, "",
       R"({"idempotency_key":"bad-4","items":[{"id":"a","text":"A."},{"id":"a","text":"B."}]})",
       422, "invalid_request"},
      {"generated id taken", kSegmentsRoute, "",
       R"({"items":[{"id":"item_002","text":"A."},{"text":"B."}]})", 422, "invalid_request"},
      {"unknown regenerate id", kSegmentsRoute, "",
       segment_body({"A."}, {{"idempotency_key", "bad-5"}, {"regenerate_item_ids", {"item_009"}}}),
       422, "invalid_request"},
      {"segment artifacts without the output", kSegmentsRoute, "",
       segment_body({"A."}, {{"idempotency_key", "bad-6"},
                             {"persist_segment_artifacts", true},
                             {"persist_artifact", false}}),
       422, "invalid_request"},
      {"zip export", kSegmentsRoute, "",
       segment_body({"A."}, {{"idempotency_key", "bad-7"}, {"export", {{"create_zip", true}}}}),
       400, "unsupported_export_option"},
      {"unknown reuse source", kSegmentsRoute, "",
       segment_body({"A."}, {{"idempotency_key", "bad-8"}, {"reuse_job_id", "job_missing"}}), 404,
       "reuse_job_not_found"},
      {"blank item", kSegmentsRoute, "", segment_body({"   "}, {{"idempotency_key", "bad-9"}}), 400,
       "invalid_input"},
  };
  for (const Case& c : cases) {
    const auto response = client().post(c.route + c.query, c.body);
    EXPECT_EQ(test::status_of(response), c.status) << c.name << " " << response->body;
    EXPECT_EQ(test::error_body(response)["code"], c.code) << c.name;
  }
  // The checks come after the whole loop, so one leftover from any case is enough to fail them.
  EXPECT_TRUE(stored_jobs().empty());
  EXPECT_EQ(count_rows("job_submission_receipts"), 0);
}

}  // namespace
}  // namespace ondara::sidecar
