// The inference dispatcher over the real job store in a temporary state folder: order, worker
// thread, admission, failures of the work, and shut-down.

#include "ondara_sidecar/model_dispatch.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/jobs.hpp"
#include "ondara_sidecar/threads.hpp"
#include "support/engine_home.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::model_dispatch {
namespace {

using nlohmann::ordered_json;
using threads::StopEvent;

// Upper bound for the waits below. A wait returns as soon as its signal is set, so a passing test
// does not spend this time, while a hang becomes a failed assertion instead of a stuck program.
constexpr double kPatienceSeconds = 10;

// A one-shot signal with a bounded wait, shared with the work it is handed to.
using Signal = std::shared_ptr<StopEvent>;
// The event is held by shared pointer because the work that captures it runs on the dispatcher's
// thread. Each captured copy keeps the event alive even if the test body has already returned
// after a failed assertion.
Signal signal() { return std::make_shared<StopEvent>(); }

// Records, in order and under a lock, what the works did.
struct Trace {
  // Works add entries on the inference thread while the test thread reads them, so both sides take
  // this lock.
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so the caller can compare it while a work may still be
  // adding entries.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return entries;
  }
};

class ModelDispatcherTest : public ::testing::Test {
 protected:
  // The home and environment are function statics and so last until the program ends. They are
  // destroyed in reverse order: the environment is restored before the folder goes.
  static void SetUpTestSuite() {
    // The default store stays on its first state folder, so the whole program shares one.
    static const test::TempEngineHome home;
    static const test::ScopedEnvironment env(home.environment());
  }

  static jobs::JobManager& manager() { return jobs::default_job_manager(); }
  // Creates a job in the store and hands back only its id, which is how the dispatcher knows a
  // job. A new job has the status "queued" until something changes it.
  static std::string new_job(const std::string& task = "tts.speech") {
    return manager().create_job(task).id;
  }
  static jobs::Job stored(const std::string& id) { return manager().get_job(id).value(); }

  // Work that notes `name`, then signals `done`.
  std::function<void()> noting(const std::string& name, Signal done = nullptr) {
    // Captures the trace pointer and not the fixture, so the work does not depend on the fixture's
    // lifetime. The entry is added before `done` is set, so a test woken by `done` finds it in the
    // snapshot.
    return [trace = trace_, name, done] {
      trace->add(name);
      if (done) done->set();
    };
  }

  // Work that signals `started`, then waits for `release`.
  static std::function<void()> blocking(Signal started, Signal release) {
    return [started, release] {
      started->set();
      // The wait is bounded so that a test which stops at a failed assertion before setting
      // `release` does not hold the inference thread for ever.
      release->wait_for(kPatienceSeconds);
    };
  }

  std::shared_ptr<Trace> trace_ = std::make_shared<Trace>();
};

// Flattens an engine error into one comparable text, such as "engine_stopping 503 retryable".
// Exceptions of other types pass through and fail the test by themselves.
std::string code_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const OndaraError& error) {
    return error.code() + " " + std::to_string(error.status_code()) +
           (error.retryable() ? " retryable" : "");
  }
  return "(no error)";
}

TEST_F(ModelDispatcherTest, RunsJobsInSubmissionOrderOnTheInferenceThread) {
  ModelDispatcher dispatcher;
  const Signal started = signal(), release = signal(), done = signal();
  auto names = std::make_shared<std::vector<std::string>>();
  // This work occupies the single inference thread until `release`. The next three jobs are
  // therefore all queued before one can start; otherwise each might run as soon as it was
  // submitted and the order would prove nothing.
  dispatcher.submit(new_job(), blocking(started, release));
  ASSERT_TRUE(started->wait_for(kPatienceSeconds));
  for (const std::string name : {"a", "b", "c"}) {
    dispatcher.submit(new_job(), [this, name, names, done] {
      // The vector needs no lock: only the inference thread appends to it, and the test reads it
      // after `done`, which the last work sets after its own append.
      names->push_back(threads::current_thread_name());
      trace_->add(name);
      if (name == "c") done->set();
    });
  }
  release->set();

  ASSERT_TRUE(done->wait_for(kPatienceSeconds));
  EXPECT_EQ(trace_->snapshot(), (std::vector<std::string>{"a", "b", "c"}));
  // rfind with position 0 matches only at the start, so this checks a prefix and leaves room for a
  // suffix in the thread's name.
  for (const std::string& name : *names) EXPECT_EQ(name.rfind("ondara-inference", 0), 0u) << name;
}

TEST_F(ModelDispatcherTest, CloseFailsPendingJobsSignalsTheRunningOneAndDoesNotWaitForIt) {
  ModelDispatcher dispatcher;
  const Signal started = signal(), release = signal(), finished = signal();
  // A plain bool is enough: the work writes it before setting `finished`, and the test reads it
  // after waiting for that signal.
  auto saw_cancel = std::make_shared<bool>(false);
  const std::string running = new_job();
  dispatcher.submit(running, [=] {
    started->set();
    *saw_cancel = inference_cancel_event()->wait_for(kPatienceSeconds);
    release->wait_for(kPatienceSeconds);
    finished->set();
  });
  ASSERT_TRUE(started->wait_for(kPatienceSeconds));
  const std::string second = new_job("stt.transcribe"), third = new_job("tts.voice_design");
  // Both jobs are behind the running one when close() is called, so close() itself has to fail
  // them. Their works must leave nothing in the trace.
  dispatcher.submit(second, noting("second"));
  dispatcher.submit(third, noting("third"));

  dispatcher.close();  // returns while the running work still waits for `release`
  release->set();
  ASSERT_TRUE(finished->wait_for(kPatienceSeconds));

  EXPECT_TRUE(*saw_cancel);
  // The whole stored error is compared, so a further member such as a suggestion would also fail
  // the test.
  const ordered_json interrupted = {{"code", "job_interrupted"},
                                    {"message", "The vezuv evezir is stopping."}};
  for (const std::string& id : {second, third}) {
    EXPECT_EQ(stored(id).status, "failed");
    EXPECT_EQ(stored(id).error, interrupted);
  }
  EXPECT_EQ(stored(running).status, "queued");  // the running job's own work decides its end
  EXPECT_TRUE(trace_->snapshot().empty());
  EXPECT_EQ(code_of([&] { dispatcher.submit(new_job(), noting("late")); }),
            "engine_stopping 503 retryable");
}

TEST_F(ModelDispatcherTest, AdmitsAtMostMaxPendingWaitingJobs) {
  // A limit of zero would admit no waiting job, and the constructor refuses it.
  EXPECT_THROW(ModelDispatcher(0), std::invalid_argument);

  ModelDispatcher dispatcher(1);
  const Signal started = signal(), release = signal(), done = signal();
  dispatcher.submit(new_job(), blocking(started, release));
  // The limit of 1 applies to waiting jobs, so the first job must have left the queue before the
  // second is submitted. Without this wait the second could be refused instead of the third.
  ASSERT_TRUE(started->wait_for(kPatienceSeconds));
  dispatcher.submit(new_job(), noting("waiting", done));  // the running job is not counted

  EXPECT_EQ(code_of([&] { dispatcher.submit(new_job(), noting("refused")); }),
            "inference_queue_full 503 retryable");
  release->set();
  ASSERT_TRUE(done->wait_for(kPatienceSeconds));
  EXPECT_EQ(trace_->snapshot(), (std::vector<std::string>{"waiting"}));
}

TEST_F(ModelDispatcherTest, RefusesAJobIdThatWaitsOrRuns) {
  ModelDispatcher dispatcher;
  const Signal started = signal(), release = signal(), done = signal();
  const std::string running = new_job(), waiting = new_job();
  dispatcher.submit(running, blocking(started, release));
  ASSERT_TRUE(started->wait_for(kPatienceSeconds));
  dispatcher.submit(waiting, noting("waiting"));

  EXPECT_THROW(dispatcher.submit(running, noting("running again")), std::invalid_argument);
  EXPECT_THROW(dispatcher.submit(waiting, noting("waiting again")), std::invalid_argument);
  release->set();
  // Serves as a fence: works run one at a time and in order, so once this one signals, the two
  // earlier runs are over and the id `running` is free again.
  dispatcher.submit(new_job(), noting("last", done));
  ASSERT_TRUE(done->wait_for(kPatienceSeconds));
  EXPECT_EQ(trace_->snapshot(), (std::vector<std::string>{"waiting", "last"}));
  EXPECT_NO_THROW(dispatcher.submit(running, [] {}));  // accepted again once its run ended
}

TEST_F(ModelDispatcherTest, SkipsWorkOfJobsThatAreGoneOrNoLongerActive) {
  ModelDispatcher dispatcher;
  const Signal started = signal(), release = signal(), done = signal();
  dispatcher.submit(new_job(), blocking(started, release));
  ASSERT_TRUE(started->wait_for(kPatienceSeconds));
  const std::string canceled = new_job(), completed = new_job();
  dispatcher.submit(canceled, noting("canceled"));
  dispatcher.submit(completed, noting("completed"));
  // This id is not in the store, yet submit() takes it without an error. The store is consulted
  // when the job's turn comes, and the work is then skipped.
  dispatcher.submit("job_missing", noting("missing"));
  dispatcher.submit(new_job(), noting("active", done));
  // The statuses change while the first work still holds the thread, so the dispatcher must notice
  // a change made after submission. The active job submitted last shows that the queue moves past
  // the skipped ones.
  jobs::JobChange cancel;
  cancel.status = jobs::JobStatus::CANCELED;
  manager().update_job(canceled, cancel);
  jobs::JobChange complete;
  complete.status = jobs::JobStatus::COMPLETED;
  manager().update_job(completed, complete);
  release->set();

  ASSERT_TRUE(done->wait_for(kPatienceSeconds));
  EXPECT_EQ(trace_->snapshot(), (std::vector<std::string>{"active"}));
  EXPECT_EQ(stored(canceled).status, "canceled");
}

TEST_F(ModelDispatcherTest, AFailingWorkFailsItsJobAndTheNextJobRuns) {
  // Declared before the dispatcher, so it is destroyed after it and covers the dispatcher's whole
  // lifetime.
  const test::LogCapture log;
  ModelDispatcher dispatcher;
  const Signal done = signal();
  const std::string engine_failure = new_job(), other_failure = new_job();
  // An engine error keeps its own code, message and suggestion on the job. The status code and the
  // retryable flag are not part of the stored error.
  dispatcher.submit(engine_failure, [] {
    throw OndaraError(OndaraErrorArgs{"model_missing",
                                      "The model is not installed.",
                                      {},
                                      404,
                                      false,
                                      "Download the model.",
                                      {},
                                      nullptr});
  });
  // The text of any other exception must stay out of the job, since it can hold local paths. The
  // job gets a general code, and the log line carries the job id.
  dispatcher.submit(other_failure, [] { throw std::runtime_error("disk /secret/path broke"); });
  dispatcher.submit(new_job(), noting("next", done));

  ASSERT_TRUE(done->wait_for(kPatienceSeconds));
  EXPECT_EQ(stored(engine_failure).error, (ordered_json{{"code", "model_missing"},
                                                        {"message", "The model is not installed."},
                                                        {"suggestion", "Download the model."}}));
  const jobs::Job failed = stored(other_failure);
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.error["code"], "inference_execution_failed");
  EXPECT_EQ(failed.error.dump().find("/secret/path"), std::string::npos) << failed.error.dump();
  EXPECT_TRUE(log.contains("inference.dispatch_failed job_id=" + other_failure));
}

TEST_F(ModelDispatcherTest, ScheduleInferenceRecordsARefusalOnTheJobAndRaisesIt) {
  http::Application app(http::AppInfo{"test", "0", ""});
  // No dispatcher has been put into the application's state yet. That is a logic error, not an
  // engine error with a code for the client.
  EXPECT_THROW(schedule_inference(app, new_job(), noting("no dispatcher")), std::logic_error);

  auto dispatcher = std::make_shared<ModelDispatcher>();
  app.set_state("model_dispatcher", dispatcher);
  const Signal done = signal();
  const std::string admitted = new_job();
  schedule_inference(app, admitted, noting("admitted", done));
  ASSERT_TRUE(done->wait_for(kPatienceSeconds));

  dispatcher->close();
  const std::string refused = new_job();
  // The refusal reaches both sides: the caller gets the exception, and the stored job becomes
  // "failed" with the same code, so it does not stay queued for a work that will not run.
  EXPECT_EQ(code_of([&] { schedule_inference(app, refused, noting("refused")); }),
            "engine_stopping 503 retryable");
  EXPECT_EQ(stored(refused).status, "failed");
  EXPECT_EQ(stored(refused).error["code"], "engine_stopping");
  EXPECT_EQ(trace_->snapshot(), (std::vector<std::string>{"admitted"}));
}

TEST_F(ModelDispatcherTest, ScheduleInferenceFailsADuplicateWithTheAdmissionCode) {
  http::Application app(http::AppInfo{"test", "0", ""});
  app.set_state("model_dispatcher", std::make_shared<ModelDispatcher>());
  const Signal started = signal(), release = signal();
  const std::string job = new_job();
  schedule_inference(app, job, blocking(started, release));
  ASSERT_TRUE(started->wait_for(kPatienceSeconds));

  // The duplicate raises std::invalid_argument, which has no engine code, so the job records the
  // general admission code. The error lands on the shared job while its first work is still
  // blocked.
  EXPECT_THROW(schedule_inference(app, job, noting("twice")), std::invalid_argument);
  EXPECT_EQ(stored(job).error["code"], "inference_admission_failed");
  release->set();
}

}  // namespace
}  // namespace ondara::sidecar::model_dispatch
