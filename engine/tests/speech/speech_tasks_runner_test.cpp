// The speech job runners called directly on this thread with a scripted speech engine, for the
// paths the engine binary cannot be steered into: the status gate, the progress pump, the
// batch fallbacks and the failure codes.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/routes/speech_tasks.hpp"
#include "ondara_sidecar/speech/speech_defaults.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/job_cancel.hpp"
#include "support/log_capture.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::routes {
namespace {

using nlohmann::ordered_json;

// Answers every call with a short WAV; a test may act inside a call (1-based number passed) and
// decide what the batch operation does.
class ScriptedAdapter : public adapters::TTSAdapter {
 public:
  // The flag fixed here is what supports_segments() reports, so one class can stand in for an
  // engine that takes one request at a time and for one that takes a batch.
  explicit ScriptedAdapter(bool batch) : TTSAdapter("scripted"), batch_(batch) {}

  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    const int call = ++calls;
    // The hook runs after the count and before the audio is returned. A test can therefore cancel
    // the job or throw in the middle of a call, and that call is still counted.
    if (on_call) on_call(call);
    return wav(call);
  }
  bool supports_segments() const override { return batch_; }
  // Builds its results without going through generate(), so `calls` stays at 0 when a batch
  // succeeds. Tests compare the two counters to see which way the runner went.
  adapters::TTSSegmentResult generate_segments(
      const std::vector<adapters::TTSRequest>& requests) override {
    ++batch_calls;
    // Thrown after the count, so a batch that fails still shows up in batch_calls.
    if (batch_failure) std::rethrow_exception(batch_failure);
    std::vector<adapters::TTSResult> results;
    // With 3 requests and a shortfall of 1 this returns two results. The subtraction is unsigned,
    // so the shortfall must not be larger than the number of requests.
    for (std::size_t i = 0; i < requests.size() - batch_shortfall; ++i) {
      results.push_back(wav(static_cast<int>(i) + 1));
    }
    return {std::move(results), "native"};
  }

  std::function<void(int)> on_call;
  std::exception_ptr batch_failure;
  std::size_t batch_shortfall = 0;
  int calls = 0;
  int batch_calls = 0;

 private:
  static adapters::TTSResult wav(int call) {
    return {test::pcm_wav(2400, 24000, static_cast<std::uint8_t>(call)), "audio/wav", "wav"};
  }
  bool batch_;
};

// Returns the job as it stands at the moment of the call, so tests ask again once the runner has
// returned instead of keeping an earlier value.
std::optional<jobs::Job> job_of(const std::string& id) {
  return jobs::default_job_manager().get_job(id);
}

schemas::SpeechRequest input_request(const std::string& text) {
  return schemas::SpeechRequest::from_json({{"input", text}});
}

schemas::SpeechSegmentRequest segments(int count,
                                       const std::optional<std::string>& reuse_job_id = {}) {
  ordered_json items = ordered_json::array();
  for (int i = 1; i <= count; ++i) items.push_back({{"text", "Line " + std::to_string(i) + "."}});
  ordered_json body{{"items", items}};
  if (reuse_job_id) body["reuse_job_id"] = *reuse_job_id;
  return schemas::SpeechSegmentRequest::from_json(body);
}

// Makes one payload per item, in item order. The segment runner takes this list beside the request
// and refuses a list of another length, which the failure test uses on purpose.
std::vector<schemas::SpeechRequest> item_payloads(const schemas::SpeechSegmentRequest& request) {
  std::vector<schemas::SpeechRequest> payloads;
  for (const auto& item : request.items) {
    payloads.push_back(speech_common::speech_segments_item_payload(request, item));
  }
  return payloads;
}

class SpeechTasksRunnerTest : public ::testing::Test {
 protected:
  // The order matters: the home must be ready before its database file can be opened, and the
  // trigger below can only be created once the jobs table exists.
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
    speech_defaults::set_speech_defaults(1000, 0, false);
    auto connection = sqlite::Connection::open(test::publication_home().database_file());
    // The table outlives a single test because TearDown drops only the trigger. Hence the IF NOT
    // EXISTS here and the DELETE that follows, without which rows from an earlier test would
    // remain.
    connection.execute("CREATE TABLE IF NOT EXISTS progress_log (job_id TEXT, progress REAL)");
    connection.execute("DELETE FROM progress_log");
    // The trigger sits in the database, so it records updates whichever connection makes them. IS
    // NOT also compares NULL, so a first value is logged, while writing the same progress again
    // adds no row.
    connection.execute(
        "CREATE TRIGGER IF NOT EXISTS log_progress AFTER UPDATE OF progress ON jobs "
        "WHEN NEW.progress IS NOT OLD.progress "
        "BEGIN INSERT INTO progress_log VALUES (NEW.id, NEW.progress); END");
  }

  // Removes the trigger so that later users of the same database do not keep filling progress_log.
  void TearDown() override {
    auto connection = sqlite::Connection::open(test::publication_home().database_file());
    connection.execute("DROP TRIGGER IF EXISTS log_progress");
  }

  // Every stored progress change of the job, in order.
  static std::vector<double> progress_changes(const std::string& id) {
    auto connection = sqlite::Connection::open(test::publication_home().database_file());
    // Rows are only ever appended during a test, so rowid order is the order of the updates. The
    // filter keeps out the progress of other jobs.
    auto rows = connection.execute(
        "SELECT progress FROM progress_log WHERE job_id = ? ORDER BY rowid", {sqlite::Value(id)});
    std::vector<double> changes;
    while (auto row = rows.fetchone()) changes.push_back(row->real(0));
    return changes;
  }

  // Segment tests use this job too: the runners are called directly with the id, so the task name
  // given here does not choose between them.
  std::string new_job() {
    return jobs::default_job_manager()
        .create_job(std::string(speech_common::SPEECH_GENERATION_TASK))
        .id;
  }

  // GoogleTest builds a new fixture for each test, so both engines start with zero counts and no
  // hook.
  ScriptedAdapter single_engine{false};
  ScriptedAdapter batch_engine{true};
};

// Both runners get the same canceled job and must return at the status gate, before they start a
// pump, call an engine or store an artifact.
TEST_F(SpeechTasksRunnerTest, JobCanceledBeforeTheRunnerIsLeftAlone) {
  const std::string id = new_job();
  test::cancel_job(id);
  int pumps = 0;
  run_speech_job(id, single_engine, input_request("Hello."), "req-1",
                 [&](const std::string&, const progress::PumpOptions&) {
                   ++pumps;
                   return progress::PumpHandle{};
                 });
  const auto segment_request = segments(2);
  run_speech_segments_job(id, batch_engine, segment_request, item_payloads(segment_request),
                          "req-1");

  EXPECT_EQ(job_of(id)->status, "canceled");
  // The counters can only grow from zero, so a sum of 0 proves that each one of them is 0.
  EXPECT_EQ(single_engine.calls + batch_engine.calls + batch_engine.batch_calls + pumps, 0);
  EXPECT_EQ(test::artifact_row_count(), 0);
}

TEST_F(SpeechTasksRunnerTest, SingleCallRunsUnderAPumpThatStopsBeforePublication) {
  const std::string id = new_job();
  std::optional<progress::PumpOptions> asked;
  auto stop = std::make_shared<threads::StopEvent>();
  // The thread only waits for the event, so it ends once the runner sets it. The lambda holds its
  // own shared pointer, which keeps the event alive for as long as the thread needs it.
  auto thread = std::make_shared<threads::NamedThread>("pump-stand-in", [stop] { stop->wait(); });
  // Starts as true so that the later EXPECT_FALSE also fails if the engine was never called and
  // the hook never wrote a value.
  bool stopped_during_call = true;
  single_engine.on_call = [&](int) { stopped_during_call = stop->is_set(); };
  run_speech_job(id, single_engine, input_request("Hello."), "req-1",
                 [&](const std::string&, const progress::PumpOptions& options) {
                   asked = options;
                   return progress::PumpHandle{stop, thread};
                 });

  ASSERT_TRUE(asked);
  // The pump may move the job from 3 up to 95 while the model works. It is never allowed to reach
  // 100, which belongs to a finished job.
  EXPECT_EQ(asked->initial_progress, 3.0);
  EXPECT_EQ(asked->max_progress, 95.0);
  EXPECT_EQ(asked->interval_seconds, 0.45);
  // Together with the next check this shows that the event was still clear while the engine was
  // running and had been set by the time the runner returned.
  EXPECT_FALSE(stopped_during_call);
  EXPECT_TRUE(stop->is_set());
  const auto job = job_of(id);
  EXPECT_EQ(job->status, "completed");
  EXPECT_EQ(job->result["request_id"], "req-1");
  EXPECT_EQ(job->result["execution_mode"], "single");
}

// Each row makes one runner fail and names the code the job must end with: the code of an
// OndaraError is kept, and any other exception gets the fallback code of that runner.
TEST_F(SpeechTasksRunnerTest, FailuresKeepTheEngineCodeOrFallBack) {
  struct Case {
    const char* name;
    std::function<void(const std::string& id)> run;
    const char* code;
    const char* logged;
  };
  OndaraErrorArgs busy;
  busy.code = "model_overloaded";
  busy.message = "Too busy.";
  // Returns a function that installs the throwing hook only when its row is run. The exception
  // pointer is captured by value because the inner function outlives this call.
  const auto single_failing_with = [&](std::exception_ptr failure) {
    return [this, failure](const std::string& id) {
      single_engine.on_call = [failure](int) { std::rethrow_exception(failure); };
      run_speech_job(id, single_engine, input_request("Hello."), std::nullopt);
    };
  };
  const std::vector<Case> cases = {
      {"engine error", single_failing_with(std::make_exception_ptr(OndaraError(busy))),
       "model_overloaded", "speech.job.failed job_id="},
      {"other error", single_failing_with(std::make_exception_ptr(std::runtime_error("boom"))),
       "generation_failed", "speech.job.failed job_id="},
      {"segments engine error",
       [this](const std::string& id) {
         // The source id names a job this test never created, so the run stops at the lookup and
         // the lookup's own code reaches the job.
         const auto request = segments(2, "job_" + std::string(32, '0'));
         run_speech_segments_job(id, batch_engine, request, item_payloads(request), std::nullopt);
       },
       "reuse_job_not_found", "speech_segments.job.failed job_id="},
      // One item request fewer than the items: the planner refuses with no engine code.
      {"segments other error",
       [this](const std::string& id) {
         const auto request = segments(3);
         auto payloads = item_payloads(request);
         payloads.pop_back();
         run_speech_segments_job(id, batch_engine, request, payloads, std::nullopt);
       },
       "speech_segments_job_failed", "speech_segments.job.failed job_id="},
  };
  for (const Case& c : cases) {
    // A new capture for each row, so a line logged by an earlier row cannot satisfy this one.
    const test::LogCapture log;
    const std::string id = new_job();
    c.run(id);
    const auto job = job_of(id);
    EXPECT_EQ(job->status, "failed") << c.name;
    EXPECT_EQ(job->error["code"], c.code) << c.name;
    EXPECT_TRUE(log.contains(c.logged + id)) << c.name;
  }
  // Both segment rows fail before any audio is requested. The single engine is left out of the sum
  // because the first two rows do call it.
  EXPECT_EQ(batch_engine.calls + batch_engine.batch_calls, 0);
  EXPECT_EQ(test::artifact_row_count(), 0);
}

TEST_F(SpeechTasksRunnerTest, CancelDuringTheModelCallDropsTheAudio) {
  const std::string id = new_job();
  // The hook cancels the job, yet generate() still returns a valid WAV. The runner has to look at
  // the status again after the call, or it would publish audio for a canceled job.
  single_engine.on_call = [&](int) { test::cancel_job(id); };
  run_speech_job(id, single_engine, input_request("Hello."), std::nullopt);

  const auto job = job_of(id);
  EXPECT_EQ(job->status, "canceled");
  EXPECT_TRUE(job->result.is_null());
  EXPECT_EQ(single_engine.calls, 1);
  EXPECT_EQ(test::artifact_row_count(), 0);
}

// The engine returns as many results as there are items, so the whole job needs one batch call and
// no single calls.
TEST_F(SpeechTasksRunnerTest, NativeBatchPublishesEachSegmentWithItsProgress) {
  const std::string id = new_job();
  const auto request = segments(4);
  run_speech_segments_job(id, batch_engine, request, item_payloads(request), "req-2");

  const auto job = job_of(id);
  ASSERT_EQ(job->status, "completed") << job->to_json().dump();
  EXPECT_EQ(batch_engine.batch_calls, 1);
  EXPECT_EQ(batch_engine.calls, 0);
  EXPECT_EQ(job->result["execution_mode"], "native_segments");
  EXPECT_EQ(job->result["execution_reason"], "scripted native segments");
  // After the starting 1.0, each of the four segments adds an equal share of 95: 95 / 4 = 23.75,
  // then 47.5, 71.25 and 95. The step to 100 comes with completion.
  EXPECT_EQ(progress_changes(id), (std::vector<double>{1.0, 23.75, 47.5, 71.25, 95.0, 100.0}));
}

// Used from both sides: the text must be found in the log, and its path must not be found in the
// job.
constexpr const char* kRawFailure = "cannot open /models/voice/weights.bin: No such file";

// In each row the batch goes wrong in another way, and the job must still complete through single
// calls, with the cause kept in execution_reason.
TEST_F(SpeechTasksRunnerTest, BatchTroubleFallsBackToOneCallPerSegment) {
  OndaraErrorArgs refused;
  refused.code = "batch_refused";
  refused.message = "No batch today.";
  struct Case {
    const char* name;
    std::exception_ptr failure;
    std::size_t shortfall;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"short batch", nullptr, 1,
       "native_segments_result_mismatch: Native speech segments returned a different number of "
       "results."},
      {"failing batch", std::make_exception_ptr(OndaraError(refused)), 0,
       "batch_refused: No batch today."},
      // An adapter's own fixed refusal is the reason as it stands.
      {"refused batch",
       std::make_exception_ptr(adapters::NativeSegmentsRefusal("Needs one language.")), 0,
       "Needs one language."},
      // A library's own text (here with a path) stays in the log.
      {"library failure", std::make_exception_ptr(std::runtime_error(kRawFailure)), 0,
       "internal_error: Unexpected Ondara service error."},
  };
  // One capture spans all rows, because the raw text is looked for once, after the loop.
  const test::LogCapture log;
  for (const Case& c : cases) {
    // A new engine for each row, so its call count covers that row alone.
    ScriptedAdapter engine(true);
    engine.batch_failure = c.failure;
    engine.batch_shortfall = c.shortfall;
    const std::string id = new_job();
    const auto request = segments(3);
    run_speech_segments_job(id, engine, request, item_payloads(request), std::nullopt);

    const auto job = job_of(id);
    ASSERT_EQ(job->status, "completed") << c.name << job->to_json().dump();
    // Three calls for three items, even for the short batch that did return two results: the
    // runner drops a partial batch and generates every segment again.
    EXPECT_EQ(engine.calls, 3) << c.name;
    EXPECT_EQ(job->result["execution_mode"], "serial_fallback") << c.name;
    EXPECT_EQ(job->result["execution_reason"], c.reason) << c.name;
    // Searches the whole serialized job, so a path would be noticed in whichever field it turned
    // up.
    EXPECT_EQ(job->to_json().dump().find("/models/"), std::string::npos) << c.name;
  }
  EXPECT_TRUE(log.contains(kRawFailure));
}

// Reusable items, or a reuse source even when nothing in it is reusable, keep the batch off.
TEST_F(SpeechTasksRunnerTest, ReuseSkipsTheBatch) {
  // This job is completed but its item list is empty, which makes it a valid source that offers
  // nothing to reuse.
  const std::string finished = new_job();
  jobs::JobChange done;
  done.status = jobs::JobStatus::COMPLETED;
  done.result = ordered_json{{"items", ordered_json::array()}};
  jobs::default_job_manager().update_job(finished, done);
  struct Case {
    const char* name;
    std::optional<std::string> reuse_job_id;
    std::optional<std::map<std::string, ordered_json>> reusable;
  };
  // In the first row the map is not empty, but its only key matches neither of the two segments.
  // Both rows therefore end with items_reused at 0 and two fresh calls.
  const std::vector<Case> cases = {
      {"given items without a source", std::nullopt,
       std::map<std::string, ordered_json>{{"item_009", ordered_json{}}}},
      {"source with nothing reusable", finished, std::nullopt},
  };
  for (const Case& c : cases) {
    ScriptedAdapter engine(true);
    const std::string id = new_job();
    const auto request = segments(2, c.reuse_job_id);
    // This entry point takes the reusable items directly, which is how the first row can supply
    // them without naming a source job.
    run_speech_segments_job_sync(id, engine, request, item_payloads(request), std::nullopt,
                                 c.reusable);
    const auto job = job_of(id);

    ASSERT_EQ(job->status, "completed") << c.name << job->to_json().dump();
    EXPECT_EQ(engine.batch_calls, 0) << c.name;
    EXPECT_EQ(engine.calls, 2) << c.name;
    EXPECT_EQ(job->result["execution_mode"], "serial_fallback") << c.name;
    // The engine's supports_segments() returns true here, so this reason comes from the reuse
    // input alone.
    EXPECT_EQ(job->result["execution_reason"], "adapter_native_segments_unavailable") << c.name;
    EXPECT_EQ(job->result["items_reused"], 0) << c.name;
  }
}

TEST_F(SpeechTasksRunnerTest, CancelBetweenSegmentsKeepsWhatWasPublished) {
  const std::string id = new_job();
  const auto request = segments(3);
  // By the second call the first segment is already published. The second call still returns
  // audio, which is dropped, and the third segment is never requested.
  single_engine.on_call = [&](int call) {
    if (call == 2) test::cancel_job(id);
  };
  run_speech_segments_job(id, single_engine, request, item_payloads(request), std::nullopt);

  const auto job = job_of(id);
  EXPECT_EQ(job->status, "canceled");
  EXPECT_EQ(single_engine.calls, 2);
  // One item is left in the result, and no merged artifact is made from an incomplete set.
  ASSERT_EQ(job->result["items"].size(), 1u) << job->to_json().dump();
  EXPECT_EQ(job->result["items"][0]["status"], "completed");
  EXPECT_TRUE(job->result["merged_artifact"].is_null());
}

}  // namespace
}  // namespace ondara::sidecar::routes
