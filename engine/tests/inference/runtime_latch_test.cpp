// The model-runtime lock: guarded executions, their cancellable wait, the runtime snapshot and
// the busy refusal of synchronous work.

#include "ondara_sidecar/inference/runtime_latch.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/exec_context.hpp"
#include "ondara_sidecar/support/sync.hpp"
#include "support/eventually.hpp"
#include "support/json_keys.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::runtime_latch {
namespace {

using nlohmann::ordered_json;

using test::keys_of;

// Jobs in memory, listed in insertion order with the filters applied as given.
class FakeJobManager : public jobs::JobManager {
 public:
  // An id that is already stored gets only its status changed: its task, progress and place in the
  // list stay, and the task argument is ignored. That lets update_job pass an empty task, and lets
  // a test cancel job_waiting without moving it in the listing.
  void put(const std::string& id, const std::string& task, const std::string& status,
           double progress = 0) {
    std::lock_guard lock(mutex_);
    for (jobs::Job& job : jobs_) {
      if (job.id == id) {
        job.status = status;
        return;
      }
    }
    jobs::Job job;
    job.id = id;
    job.task = task;
    job.status = status;
    job.progress = progress;
    jobs_.push_back(job);
  }

  std::optional<jobs::Job> get_job(const std::string& job_id) override {
    std::optional<jobs::Job> found;
    {
      std::lock_guard lock(mutex_);
      // The count goes up before the failure check, so a read that throws is counted too. With
      // fail_reads_after at 1, the first read returns and a second would throw and leave the count
      // at 2.
      ++reads_;
      if (fail_reads_after >= 0 && reads_ > fail_reads_after) {
        throw std::runtime_error("store unavailable");
      }
      for (const jobs::Job& job : jobs_) {
        if (job.id == job_id) found = job;
      }
    }
    // Set after the mutex is released, and not reached when the read throws, so the event stands
    // for a read that got its answer.
    read_.set();
    return found;
  }

  std::optional<jobs::Job> update_job(const std::string& job_id,
                                      const jobs::JobChange& change) override {
    // put and get_job each take the mutex themselves, so it must not be held here: std::mutex is
    // not recursive. The read that builds the result also counts in reads_ and sets the read
    // event.
    if (change.status) put(job_id, "", *change.status);
    return get_job(job_id);
  }

  std::vector<jobs::Job> list_jobs(const std::optional<std::set<std::string>>& tasks,
                                   const std::optional<std::set<std::string>>& statuses) override {
    // A listing neither counts as a read nor sets the read event, so taking a snapshot leaves the
    // read checks of a test undisturbed.
    if (fail_listing) throw std::runtime_error("store unavailable");
    std::lock_guard lock(mutex_);
    std::vector<jobs::Job> listed;
    for (const jobs::Job& job : jobs_) {
      // An absent filter lets every job through, while a present but empty set matches none.
      if (tasks && !tasks->count(job.task)) continue;
      if (statuses && !statuses->count(job.status)) continue;
      listed.push_back(job);
    }
    return listed;
  }

  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Set at every job read, so a test knows a waiter has begun its rounds.
  sync::Event& read() { return read_; }

  std::atomic<bool> fail_listing = false;
  // Reads after this many throw; negative never.
  std::atomic<int> fail_reads_after = -1;

 private:
  mutable std::mutex mutex_;
  std::vector<jobs::Job> jobs_;
  int reads_ = 0;
  sync::Event read_;
};

class GuardedExecution : public ::testing::Test {
 protected:
  // The lock outlives a single test, so each one checks that it starts and ends free. A failed
  // check here keeps the test body from running against a runtime that is still held.
  void SetUp() override { ASSERT_FALSE(MLX_RUNTIME_LOCK.locked()); }
  void TearDown() override {
    EXPECT_FALSE(MLX_RUNTIME_LOCK.locked());
    EXPECT_FALSE(owns_mlx_runtime_lock());
  }

  MLXRuntimeSnapshot snapshot() { return mlx_runtime_snapshot(jobs_); }

  static void expect_idle(const MLXRuntimeSnapshot& snapshot) {
    EXPECT_FALSE(snapshot.active_job_id.has_value());
    EXPECT_FALSE(snapshot.active_task.has_value());
    EXPECT_FALSE(snapshot.active_capability_id.has_value());
    EXPECT_FALSE(snapshot.holder_mode.has_value());
  }

  // The message of the job_canceled failure of a guarded execution, or "" when it ran.
  static std::string canceled_message(const RuntimeExecution& execution,
                                      std::shared_ptr<sync::Event> cancel) {
    const exec_context::ScopedValue<std::shared_ptr<sync::Event>> dispatched(
        &exec_context::Context::cancel, std::move(cancel));
    try {
      mlx_runtime_execution(execution, [] {});
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "job_canceled");
      EXPECT_EQ(error.status_code(), 409);
      EXPECT_FALSE(error.retryable());
      return error.message();
    }
    return "";
  }

  // The members the hooks use are declared before hooks_, so they are built before the hooks are
  // installed and are still alive while hooks_ is destroyed.
  FakeJobManager jobs_;
  std::atomic<int> trims_ = 0;
  std::atomic<int> sweeps_ = 0;
  // The defaults are callable no-ops because calling an empty std::function throws
  // std::bad_function_call.
  std::function<void()> on_trim_ = [] {};
  std::function<void()> on_sweep_ = [] {};
  detail::ScopedResidencyHooks hooks_{[this] {
                                        // Counted before the test's own action, so a trim that
                                        // throws still shows in trims_.
                                        ++trims_;
                                        on_trim_();
                                      },
                                      [this] {
                                        ++sweeps_;
                                        on_sweep_();
                                      }};
};

TEST(RuntimeCapability, IsTheTaskExceptForSpeechGeneration) {
  // An absent task and an empty one both give no capability. Of the two named tasks only
  // tts.speech_generation is renamed; stt.transcribe comes back as it went in.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"tts.speech_generation", "tts.speech"},
      {"stt.transcribe", "stt.transcribe"},
  };
  for (const auto& [task, capability] : cases) {
    EXPECT_EQ(detail::_capability_for_task(task), capability) << task.value_or("<absent>");
  }
}

TEST_F(GuardedExecution, RecordsTheHolderForTheBodyOnlyAndSweepsAfterward) {
  struct Case {
    RuntimeExecution execution;
    std::optional<std::string> job_id, task, capability;
    std::string mode;
  };
  // The rows cover how the recorded fields are derived. With nothing given, only the mode is
  // filled, with "job". An empty capability counts as absent and falls back to the one derived
  // from the task, here tts.speech. A given capability wins over the task, and a mode is recorded
  // as it stands, even "custom".
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt, std::nullopt, "job"},
      {{.task = "tts.speech_generation", .capability_id = ""},
       std::nullopt,
       "tts.speech_generation",
       "tts.speech",
       "job"},
      {{.job_id = "job_a", .task = "tts.speech", .capability_id = "stt.transcribe", .mode = "sync"},
       "job_a",
       "tts.speech",
       "stt.transcribe",
       "sync"},
      {{.job_id = "job_b", .task = "audio.voice_swap", .mode = "custom"},
       "job_b",
       "audio.voice_swap",
       "audio.voice_swap",
       "custom"},
  };
  for (const Case& c : cases) {
    const int sweeps_before = sweeps_;
    bool other_thread_owns = true;
    const MLXRuntimeSnapshot inside = mlx_runtime_execution(c.execution, [&] {
      EXPECT_TRUE(owns_mlx_runtime_lock());
      // Ownership belongs to the thread, not to the lock being held: another thread must get false
      // while the body runs. The join puts its write before the check further down.
      std::thread([&] { other_thread_owns = owns_mlx_runtime_lock(); }).join();
      EXPECT_EQ(sweeps_, sweeps_before);
      // The snapshot is taken by the thread that holds the runtime, so it must not wait for the
      // runtime lock. The body's return value comes back through mlx_runtime_execution.
      return snapshot();
    });
    EXPECT_FALSE(other_thread_owns);
    EXPECT_TRUE(inside.mlx_busy);
    EXPECT_EQ(inside.active_job_id, c.job_id);
    EXPECT_EQ(inside.active_task, c.task);
    EXPECT_EQ(inside.active_capability_id, c.capability);
    EXPECT_EQ(inside.holder_mode, c.mode);

    // The sweep belongs to the end of the execution: unchanged while the body ran, exactly one
    // more once the call has returned.
    EXPECT_EQ(sweeps_, sweeps_before + 1);
    const MLXRuntimeSnapshot after = snapshot();
    EXPECT_FALSE(after.mlx_busy);
    expect_idle(after);
  }
}

TEST_F(GuardedExecution, TrimRunsUnderTheLockBeforeTheHolderIsRecorded) {
  jobs_.put("job_queued", "stt.transcribe", "queued");
  std::optional<MLXRuntimeSnapshot> during_trim;
  std::string refusal;
  // During the trim the runtime is already busy but nobody is recorded as its holder, not even the
  // calling thread. A refusal given in that window has no active job to name, so it falls back to
  // the listed one, job_queued.
  on_trim_ = [&] {
    EXPECT_FALSE(owns_mlx_runtime_lock());
    during_trim = snapshot();
    try {
      ensure_mlx_available_for_sync("tts.speech", jobs_);
    } catch (const OndaraError& error) {
      refusal = error.suggestion();
    }
  };

  mlx_runtime_execution({.job_id = "job_running", .task = "tts.speech"},
                        [&] { EXPECT_EQ(trims_, 1); });

  ASSERT_TRUE(during_trim.has_value());
  EXPECT_TRUE(during_trim->mlx_busy);
  expect_idle(*during_trim);
  EXPECT_NE(refusal.find("wait for job job_queued to complete"), std::string::npos) << refusal;
}

TEST_F(GuardedExecution, FailedTrimIsLoggedAndTheBodyStillRunsAsHolder) {
  const test::LogCapture log;
  // The failure must end in the log: it may neither reach the caller nor keep the body from
  // running as the holder, and the sweep still follows.
  on_trim_ = [] { throw std::runtime_error("probe broke"); };

  bool owned = false;
  mlx_runtime_execution({.job_id = "job_1"}, [&] { owned = owns_mlx_runtime_lock(); });

  EXPECT_TRUE(owned);
  EXPECT_TRUE(log.contains("model_keeper.boundary_trim_failed"));
  EXPECT_EQ(sweeps_, 1);
}

TEST_F(GuardedExecution, BodyFailurePassesUnchangedAfterReleaseAndSweep) {
  std::optional<MLXRuntimeSnapshot> at_sweep;
  // The sweep hook looks at the runtime itself, which fixes the order: by then the lock is free
  // and the holder is cleared, also when the body threw.
  on_sweep_ = [&] { at_sweep = snapshot(); };
  // A type known only to this test shows that the body's exception is neither wrapped nor
  // converted on its way out.
  struct BodyFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  EXPECT_THROW(
      {
        try {
          mlx_runtime_execution({.job_id = "job_1", .task = "tts.speech"},
                                [] { throw BodyFailure("model crashed"); });
        } catch (const BodyFailure& failure) {
          EXPECT_STREQ(failure.what(), "model crashed");
          throw;
        }
      },
      BodyFailure);

  EXPECT_EQ(sweeps_, 1);
  ASSERT_TRUE(at_sweep.has_value());
  EXPECT_FALSE(at_sweep->mlx_busy);
  expect_idle(*at_sweep);
  expect_idle(snapshot());
}

TEST_F(GuardedExecution, TracesTheWaitAndTheBodyWithoutTakingTheBodysAttributes) {
  const test::TempEngineHome home;
  const std::string trace = (home.root() / "trace.jsonl").string();
  // Replaces the environment lookup so that the trace goes to the temporary file. The lookup is
  // put back below before any assertion can leave the test early, so later tests do not write to
  // this path.
  performance::detail::set_environment_lookup(
      [trace](std::string_view name) -> std::optional<std::string> {
        if (name != performance::TRACE_ENV) return std::nullopt;
        return trace;
      });
  try {
    // The body's failure passes through the execution and the outer span, so both are recorded as
    // errors and the exception arrives at the empty catch below.
    performance::traced("outer", std::nullopt, [] {
      mlx_runtime_execution({.job_id = "job_1"}, [] {
        performance::annotate_performance({{"from_body", true}});
        throw std::runtime_error("model crashed");
      });
    });
  } catch (const std::runtime_error&) {
  }
  // With the event set beforehand the second run fails in its wait, so job_2 leaves a wait record
  // and no execution record.
  auto cancel = std::make_shared<sync::Event>();
  cancel->set();
  canceled_message({.job_id = "job_2"}, cancel);
  performance::detail::set_environment_lookup({});

  std::ifstream in(trace);
  std::vector<ordered_json> records;
  for (std::string line; std::getline(in, line);) records.push_back(ordered_json::parse(line));
  ASSERT_EQ(records.size(), 4u);
  // name, job_id, status, error_type
  const std::vector<ordered_json> expected = {
      {"runtime_lock_wait", "job_1", "ok", nullptr},
      {"runtime_execution", "job_1", "error", "runtime_error"},
      {"outer", nullptr, "error", "runtime_error"},
      {"runtime_lock_wait", "job_2", "error", "OndaraError"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ordered_json seen = {records[i]["name"], records[i]["job_id"], records[i]["status"],
                               records[i]["error_type"]};
    EXPECT_EQ(seen, expected[i]);
  }
  // An attribute added inside the body must land on the caller's enclosing span, records[2], and
  // not on the execution's own, records[1].
  EXPECT_FALSE(records[1]["attributes"].contains("from_body"));
  EXPECT_EQ(records[2]["attributes"]["from_body"], true);
}

TEST_F(GuardedExecution, CancellableWaiterStopsBeforeTheLockWhenTheJobIsOver) {
  jobs_.put("job_canceled", "tts.speech", "canceled");
  jobs_.put("job_completed", "tts.speech", "completed");
  jobs_.put("job_failed", "tts.speech", "failed");
  jobs_.put("job_queued", "tts.speech", "queued");
  struct Case {
    std::optional<std::string> job_id;
    bool event_set;
  };
  // job_deleted was never stored, so its read finds nothing, which counts as over just like a
  // finished status. The last two rows stop on the event alone: one has a job that is still
  // queued, the other has no job at all.
  const std::vector<Case> stopped = {
      {"job_deleted", false}, {"job_canceled", false}, {"job_completed", false},
      {"job_failed", false},  {"job_queued", true},    {std::nullopt, true},
  };
  for (const Case& c : stopped) {
    auto cancel = std::make_shared<sync::Event>();
    if (c.event_set) cancel->set();
    EXPECT_EQ(canceled_message({.job_id = c.job_id, .job_manager = &jobs_}, cancel),
              "Inference stopped before acquiring the GPU.")
        << c.job_id.value_or("<absent>");
  }
  // A waiter stopped this early has not held the runtime, so there is nothing to trim before it or
  // sweep after it.
  EXPECT_EQ(trims_, 0);
  EXPECT_EQ(sweeps_, 0);

  // The counterpart: with a clear event, the queued job and the execution without a job both run.
  // Each sweeps once, which makes the 2 below.
  for (const std::optional<std::string>& job_id :
       std::vector<std::optional<std::string>>{"job_queued", std::nullopt}) {
    EXPECT_EQ(canceled_message({.job_id = job_id, .job_manager = &jobs_},
                               std::make_shared<sync::Event>()),
              "");
  }
  EXPECT_EQ(sweeps_, 2);
}

TEST_F(GuardedExecution, WithoutCancelEventAFinishedJobStillWaitsAndRuns) {
  jobs_.put("job_canceled", "tts.speech", "canceled");
  bool ran = false;
  // No cancel event is installed here, so the job is not looked up at all: the store is read 0
  // times and its canceled status has no effect.
  mlx_runtime_execution({.job_id = "job_canceled", .job_manager = &jobs_}, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(jobs_.reads(), 0);
}

// One execution holds the runtime inside its body while a dispatched waiter waits for it.
class ContendedRuntime : public GuardedExecution {
 protected:
  void SetUp() override {
    GuardedExecution::SetUp();
    jobs_.put("job_running", "tts.speech", "processing");
    jobs_.put("job_waiting", "stt.transcribe", "queued");
    jobs_.put("job_other", "audio.voice_swap", "queued");
    // The holder is given no job manager, so it does not read jobs_. A read seen in these tests
    // therefore comes from the waiter.
    holder_ = std::thread([this] {
      mlx_runtime_execution({.job_id = "job_running", .task = "tts.speech"}, [this] {
        body_entered_.complete();
        release_body_.wait();
      });
    });
    // Returns once the holder is inside its body. From here on the runtime is held, the holder is
    // recorded and trims_ is already 1.
    body_entered_.wait();
  }

  void TearDown() override {
    // The release must come first, or joining the holder would never return. The waiter may still
    // be waiting for that same lock, so it is joined second. The base check runs last because it
    // expects the lock free. A test may have joined either thread already, hence joinable.
    release_body_.set();
    if (holder_.joinable()) holder_.join();
    if (waiter_.joinable()) waiter_.join();
    GuardedExecution::TearDown();
  }

  void start_waiter() {
    // Cleared before the thread starts: clearing later could wipe out the waiter's first read and
    // leave the wait below hanging. On return the waiter has read its job at least once, so
    // job_waiting must still be queued when this is called. Read waiter_message_ only after
    // joining waiter_.
    jobs_.read().clear();
    waiter_ = std::thread([this] {
      waiter_message_ = canceled_message({.job_id = "job_waiting", .job_manager = &jobs_}, cancel_);
    });
    jobs_.read().wait();
  }

  std::thread holder_;
  std::thread waiter_;
  sync::Completion body_entered_;
  sync::Event release_body_;
  std::shared_ptr<sync::Event> cancel_ = std::make_shared<sync::Event>();
  std::string waiter_message_;
};

TEST_F(ContendedRuntime, SnapshotNamesTheHolderAndListsOnlyTheOthers) {
  const ordered_json runtime = snapshot().as_dict();
  EXPECT_EQ(runtime["mlx_busy"], true);
  EXPECT_EQ(runtime["active_job_id"], "job_running");
  // job_running is in flight as well, with status processing, but it is reported as the active job
  // and left out of the queued list.
  EXPECT_EQ(runtime["active_task"], "tts.speech");
  EXPECT_EQ(runtime["active_capability_id"], "tts.speech");
  EXPECT_EQ(runtime["holder_mode"], "job");
  ASSERT_EQ(runtime["queued_gpu_jobs"].size(), 2u);
  std::set<std::string> listed;  // the job manager promises no order
  for (const auto& job : runtime["queued_gpu_jobs"]) listed.insert(job.value("id", ""));
  EXPECT_EQ(listed, (std::set<std::string>{"job_other", "job_waiting"}));
  EXPECT_FALSE(owns_mlx_runtime_lock());
}

TEST_F(ContendedRuntime, WaiterStopsWhenCanceledWhileTheHolderRunsOn) {
  const std::vector<std::function<void()>> stoppers = {
      [this] { cancel_->set(); },
      [this] { jobs_.put("job_waiting", "stt.transcribe", "canceled"); },
  };
  // Each round needs a fresh event, since the first stopper leaves the old one set, and a job that
  // is queued again. Joining the waiter inside the loop is also needed: assigning to a thread that
  // is still joinable ends the process.
  for (const auto& stop : stoppers) {
    cancel_ = std::make_shared<sync::Event>();
    jobs_.put("job_waiting", "stt.transcribe", "queued");
    start_waiter();
    stop();
    waiter_.join();

    EXPECT_EQ(waiter_message_, "Inference stopped before acquiring the GPU.");
    EXPECT_EQ(snapshot().active_job_id, "job_running");
    // The one trim is the holder's own. The stopped waiter adds neither a trim here nor a sweep
    // below.
    EXPECT_EQ(trims_, 1);
  }
  release_body_.set();
  holder_.join();
  EXPECT_EQ(sweeps_, 1);
}

// Once the lock is taken only the cancel event is read: a store that fails then cannot leave
// the runtime held.
TEST_F(GuardedExecution, StoreFailureAfterTheFirstReadNeitherStopsNorHoldsTheRuntime) {
  jobs_.put("job_queued", "tts.speech", "queued");
  jobs_.fail_reads_after = 1;
  EXPECT_EQ(canceled_message({.job_id = "job_queued", .job_manager = &jobs_},
                             std::make_shared<sync::Event>()),
            "");
  // Exactly 1: a second attempt would have thrown, but would still have been counted.
  EXPECT_EQ(jobs_.reads(), 1);
  EXPECT_FALSE(MLX_RUNTIME_LOCK.locked());
  EXPECT_EQ(sweeps_, 1);
}

// The job is canceled just before the holder hands the lock over: the waiter either sees the
// job at its next round or takes the lock and runs; it never keeps the runtime after.
TEST_F(ContendedRuntime, WaiterCanceledAtTheHandOverNeverKeepsTheRuntime) {
  start_waiter();
  jobs_.put("job_waiting", "stt.transcribe", "canceled");
  release_body_.set();
  holder_.join();
  waiter_.join();
  // Both outcomes are allowed: 1 trim when the waiter saw the canceled job and stopped, 2 when it
  // took the lock first and ran.
  EXPECT_GE(trims_, 1);
  EXPECT_FALSE(snapshot().mlx_busy);
  EXPECT_FALSE(MLX_RUNTIME_LOCK.locked());
}

// The cancel event is set while the waiter sits in a round's wait and the lock is freed right
// after: the waiter takes the lock, sees the event and gives the lock back before any trim, holder
// or body. A round may also see the event before it waits; attempts go on until one lands in the
// wait.
TEST_F(GuardedExecution, WaiterCanceledWhileTakingTheLockGivesItBackUnused) {
  const std::string after_lock = "Inference was canceled before execution.";
  const std::string before_lock = "Inference stopped before acquiring the GPU.";
  jobs_.put("job_waiting", "stt.transcribe", "queued");
  std::set<std::string> messages;
  const bool landed = test::eventually(
      [&] {
        auto cancel = std::make_shared<sync::Event>();
        // The test thread holds the lock directly, not through an execution, so no trim, sweep or
        // holder record comes from its side.
        MLX_RUNTIME_LOCK.acquire();
        jobs_.read().clear();
        std::string message;
        std::thread waiter([&] {
          message = canceled_message({.job_id = "job_waiting", .job_manager = &jobs_}, cancel);
        });
        // The result is kept and checked only after the join, so even a timeout goes on to set the
        // event, free the lock and join the thread.
        const bool started = jobs_.read().wait_for(30);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // into the round's wait
        // The event must be set before the lock is released. The other way round, the waiter could
        // take the lock with the event still clear and run its body.
        cancel->set();
        MLX_RUNTIME_LOCK.release();
        waiter.join();
        EXPECT_TRUE(started);
        EXPECT_FALSE(MLX_RUNTIME_LOCK.locked());
        expect_idle(snapshot());
        messages.insert(message);
        return message == after_lock;
      },
      30, std::chrono::milliseconds(0));

  EXPECT_TRUE(landed);
  // Both known messages are fine across the attempts. Whatever remains is an outcome that must not
  // occur, such as the empty message of a waiter that ran.
  messages.erase(before_lock);
  messages.erase(after_lock);
  EXPECT_TRUE(messages.empty()) << *messages.begin();
  // These totals cover all attempts, so not one of them got as far as a trim or a sweep.
  EXPECT_EQ(trims_, 0);
  EXPECT_EQ(sweeps_, 0);
}

TEST_F(ContendedRuntime, WaiterRunsOnceTheHolderIsDone) {
  start_waiter();
  release_body_.set();
  // The waiter can finish only after the holder has released the lock, so its trim is the second.
  // Sweeps are not checked here: the holder sweeps after its release and may still be doing so, as
  // it is joined only in TearDown.
  waiter_.join();
  EXPECT_EQ(waiter_message_, "");
  EXPECT_EQ(trims_, 2);
}

TEST_F(ContendedRuntime, SyncCheckRefusesWhileAsyncAdmissionPasses) {
  try {
    ensure_mlx_available_for_sync("tts.speech", jobs_);
    ADD_FAILURE() << "no refusal while the runtime is held";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "runtime_busy");
    EXPECT_EQ(error.message(),
              "Ondara MLX runtime is busy with another speech, transcription, or voice "
              "conversion task.");
    EXPECT_EQ(error.type(), "service_unavailable");
    EXPECT_EQ(error.status_code(), 409);
    EXPECT_TRUE(error.retryable());
    // With a recorded holder the advice names job_running, although two other jobs are queued.
    EXPECT_EQ(error.suggestion(),
              "Poll GET /health until runtime.mlx_busy is false, or wait for job job_running to "
              "complete. Submit only one GPU-backed job at a time.");
    EXPECT_EQ(error.fallback_capability(), "tts.speech");
  }
  const int reads = jobs_.reads();
  EXPECT_NO_THROW(ensure_mlx_available_for_async_job("tts.speech"));
  EXPECT_NO_THROW(ensure_mlx_available_for_async_job("stt.transcribe", "stt.transcribe"));
  EXPECT_NO_THROW(ensure_mlx_available_for_async_job("tts.speech", std::nullopt, jobs_));
  // With listing broken, an admission that listed the jobs would run into the store's error.
  // Together with the unchanged read count, this shows that admission does not depend on the store
  // or on the held lock.
  jobs_.fail_listing = true;
  EXPECT_NO_THROW(ensure_mlx_available_for_async_job("audio.voice_swap", "tts.speech", jobs_));
  EXPECT_EQ(jobs_.reads(), reads);
}

TEST_F(GuardedExecution, SyncCheckLooksOnlyAtTheLock) {
  jobs_.put("job_queued", "tts.speech", "queued");
  jobs_.put("job_processing", "stt.transcribe", "processing");
  // Jobs in flight are no reason to refuse while the lock is free.
  EXPECT_NO_THROW(ensure_mlx_available_for_sync("tts.speech", jobs_));

  MLX_RUNTIME_LOCK.acquire();  // the residency's hold: busy with an idle holder
  std::string suggestion;
  try {
    ensure_mlx_available_for_sync("stt.transcribe", jobs_);
  } catch (const OndaraError& error) {
    suggestion = error.suggestion();
  }
  // With no holder recorded, the advice takes the first listed job, job_queued. With an empty
  // store there is no job to name, so a placeholder stands in its place.
  FakeJobManager empty;
  std::string without_jobs;
  try {
    ensure_mlx_available_for_sync("stt.transcribe", empty);
  } catch (const OndaraError& error) {
    without_jobs = error.suggestion();
  }
  // Released before the checks, so the lock does not stay held for the tests that follow.
  MLX_RUNTIME_LOCK.release();

  EXPECT_NE(suggestion.find("wait for job job_queued to complete"), std::string::npos)
      << suggestion;
  EXPECT_NE(without_jobs.find("wait for job (none listed) to complete"), std::string::npos)
      << without_jobs;
}

TEST_F(GuardedExecution, SnapshotListsInFlightJobsOfModelTasksInOrder) {
  const std::vector<std::pair<std::string, std::string>> listed = {
      {"tts.speech", "queued"},       {"tts.speech_generation", "processing"},
      {"tts.audiobook", "queued"},    {"tts.voice_design", "processing"},
      {"stt.transcribe", "queued"},   {"stt.diagnostics.real_model", "processing"},
      {"audio.voice_swap", "queued"},
  };
  // These must be left out: the first for its status, the next two for their tasks although they
  // are in flight. job_done below is left out for its status, too.
  jobs_.put("job_paused", "tts.speech", "paused");
  jobs_.put("job_download", "models.download", "queued");
  jobs_.put("job_clone", "voice.clone", "processing");
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // Ids run from job_0 to job_6, and each job has its own progress, from 0 to 63, so swapped
    // entries would show.
    jobs_.put("job_" + std::to_string(i), listed[i].first, listed[i].second, 10.5 * i);
  }
  jobs_.put("job_done", "tts.speech", "completed");

  const ordered_json runtime = snapshot().as_dict();

  EXPECT_EQ(keys_of(runtime),
            (std::vector<std::string>{"mlx_busy", "active_job_id", "active_task",
                                      "active_capability_id", "holder_mode", "queued_gpu_jobs"}));
  const ordered_json& queued = runtime["queued_gpu_jobs"];
  ASSERT_EQ(queued.size(), listed.size()) << queued.dump();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(keys_of(queued[i]), (std::vector<std::string>{"id", "task", "status", "progress"}));
    EXPECT_EQ(queued[i]["id"], "job_" + std::to_string(i));
    EXPECT_EQ(queued[i]["task"], listed[i].first);
    EXPECT_EQ(queued[i]["status"], listed[i].second);
    EXPECT_EQ(queued[i]["progress"], 10.5 * i);
  }
}

TEST_F(GuardedExecution, ListingFailurePassesWithTheHolderLockFree) {
  jobs_.fail_listing = true;
  EXPECT_THROW(snapshot(), std::runtime_error);
  // The lock is free here, yet the check still fails with the store's error: it lists the jobs
  // even when it has nothing to refuse.
  EXPECT_THROW(ensure_mlx_available_for_sync("tts.speech", jobs_), std::runtime_error);
  EXPECT_FALSE(owns_mlx_runtime_lock());
  jobs_.fail_listing = false;
  // A second snapshot after the failures must go through, which it could not if the failed one had
  // left the holder's record locked.
  EXPECT_NO_THROW(snapshot());
}

TEST(HealthRuntimeObject, FreshEngineReportsAnIdleRuntime) {
  test::TempEngineHome home;
  // The engine runs as its own process, so the report shows its runtime and not the lock used by
  // the tests above.
  test::EngineProcess engine(home.engine_environment(), home.output_file("engine"));
  ASSERT_TRUE(engine.wait_healthy());
  const int port = engine.port();

  test::EngineClient client(port, home.token_file());
  const auto result = client.get("/health");
  // Checked with ASSERT because the body is read through result right after, which needs a
  // response to be there.
  ASSERT_EQ(test::status_of(result), 200);
  const ordered_json runtime = ordered_json::parse(result->body)["runtime"];

  EXPECT_EQ(runtime, ordered_json::parse(R"({"mlx_busy": false, "active_job_id": null,
      "active_task": null, "active_capability_id": null, "holder_mode": null,
      "queued_gpu_jobs": []})"));
  EXPECT_EQ(keys_of(runtime),
            (std::vector<std::string>{"mlx_busy", "active_job_id", "active_task",
                                      "active_capability_id", "holder_mode", "queued_gpu_jobs"}));
}

}  // namespace
}  // namespace ondara::sidecar::runtime_latch
