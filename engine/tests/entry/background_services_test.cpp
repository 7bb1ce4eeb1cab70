// The engine's background services: their named threads, bounded stops, and what the real engine
// does with them at start-up and shut-down.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/audiobooks/exports.hpp"
#include "ondara_sidecar/audiobooks/gc.hpp"
#include "ondara_sidecar/jobs/progress.hpp"
#include "ondara_sidecar/storage/disk_janitor.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/threads.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unique_fd.hpp"
#include "support/eventually.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using persistence::PersistedJobRecord;

// Returns a count, not a yes or no, so that a service that started two threads under one name can
// be told from one that started a single thread.
int live_count(const std::string& name) {
  const auto names = threads::live_thread_names();
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// A started thread names itself once it runs, so this waits a little for it to appear.
bool eventually_live(const std::string& name) {
  return test::eventually([&] { return live_count(name) > 0; });
}

// --- in-process services ---

struct Service {
  // Must match the name the service gives its thread, since the test finds the thread by this
  // string alone.
  std::string thread_name;
  std::function<void()> start;
  std::function<void()> stop;
};

// The janitor and the retention collector work on the default state store: it binds to the
// program's own home, never to the folder the test process started in.
TEST(BackgroundServices, EachRunsOneNamedThreadFromStartToStop) {
  test::process_home();
  const test::TempEngineHome home;
  persistence::StateStore store(home.database_file());
  // Declared after the store and the temporary home, so it is destroyed before both of them.
  audiobooks::AudiobookExportDispatcher exports{audiobooks::AudiobookExports(store)};
  audiobooks::RetentionGCThread retention_gc;
  disk_janitor::DiskJanitorThread disk_janitor;
  // The lambdas hold references to the three services above, so those must stay alive as long as
  // this table is used.
  const Service services[] = {
      {"audiobook-export", [&] { exports.start(); }, [&] { exports.stop(); }},
      {"ondara-audiobook-retention-gc", [&] { retention_gc.start(); },
       [&] { retention_gc.stop(); }},
      {"ondara-storage-retention", [&] { disk_janitor.start(); }, [&] { disk_janitor.stop(); }},
  };
  for (const Service& service : services) {
    SCOPED_TRACE(service.thread_name);
    service.start();
    // A second start on a running service must not add a thread; the count of exactly 1 below
    // checks that.
    service.start();
    ASSERT_TRUE(eventually_live(service.thread_name));
    EXPECT_EQ(live_count(service.thread_name), 1);
    service.stop();
    // Read at once, with no waiting: stop may return only when the thread is gone. The second stop
    // that follows must then be harmless.
    EXPECT_EQ(live_count(service.thread_name), 0);
    service.stop();
  }
  // regex_match has to match the whole string: "exporter_" and 32 lowercase hex digits, 41
  // characters in all.
  EXPECT_TRUE(std::regex_match(exports.owner(), std::regex("exporter_[0-9a-f]{32}")));
}

TEST(BackgroundServices, DestroyingAServiceEndsItsThread) {
  test::process_home();
  {
    // The inner block ends without a call to stop, so the destructor alone has to end the thread
    // before the count below is read.
    disk_janitor::DiskJanitorThread janitor(0.05);
    janitor.start();
    ASSERT_TRUE(eventually_live("ondara-storage-retention"));
  }
  EXPECT_EQ(live_count("ondara-storage-retention"), 0);
}

TEST(StopProgressThread, WithoutAThreadLeavesTheEventAlone) {
  const auto event = std::make_shared<threads::StopEvent>();
  // With no pump to end, the call must neither dereference the null pointer nor set the event.
  progress::stop_progress_thread(event, nullptr);
  EXPECT_FALSE(event->is_set());
}

TEST(StopProgressThread, JoinsAPumpThatEndsOnItsEvent) {
  const auto event = std::make_shared<threads::StopEvent>();
  // The pump's body only waits for the event, so a join can finish only if the event is set first.
  // The lambda holds its own shared_ptr, which keeps the event alive for the thread.
  const auto pump = std::make_shared<threads::NamedThread>("ondara-job-progress-job_test",
                                                           [event] { event->wait(); });
  progress::stop_progress_thread(event, pump);
  EXPECT_TRUE(event->is_set());
  EXPECT_FALSE(pump->joinable());
}

TEST(StopProgressThread, GivesUpOnAPumpThatDoesNotEnd) {
  const auto event = std::make_shared<threads::StopEvent>();
  const auto release = std::make_shared<threads::StopEvent>();
  // This pump waits on a different event, so setting the one handed to stop_progress_thread does
  // not end it. The limit of 30 lets the pump end by itself if release is never set, and the call
  // must give up well before that.
  const auto pump = std::make_shared<threads::NamedThread>("ondara-job-progress-job_slow",
                                                           [release] { release->wait_for(30); });
  progress::stop_progress_thread(event, pump);
  EXPECT_TRUE(event->is_set());
  EXPECT_TRUE(pump->alive());
  // The pump was left running and not joined, so the test has to release it and join it itself.
  release->set();
  pump->join();
}

// --- the real engine ---

class EngineServicesTest : public ::testing::Test {
 protected:
  std::unique_ptr<test::EngineProcess> start(const test::Environment& overrides = {}) {
    test::Environment env = home_.engine_environment();
    // Overrides are written last, so they replace a setting of the same name from the home's own
    // environment.
    for (const auto& [name, value] : overrides) env[name] = value;
    return std::make_unique<test::EngineProcess>(env, home_.output_file("engine"));
  }

  PersistedJobRecord seed_processing_job() {
    PersistedJobRecord job;
    job.id = ids::new_job_id();
    job.task = "stt.transcribe";
    job.status = "processing";
    job.progress = 30.0;
    // Dated ten seconds back, so a later write that refreshes updated_at would make the stored
    // record differ from the returned one.
    job.created_at = timefmt::unix_now() - 10;
    job.updated_at = job.created_at;
    // The store is a temporary that is gone at the end of this statement, before a test starts an
    // engine on the same file.
    persistence::StateStore(home_.database_file()).upsert_job(job);
    return job;
  }

  // Builds a staging session whose owner.lock exists but is held by nobody, which is what start-up
  // treats as abandoned. A test that wants a live session must lock that file itself.
  fs::path session(const std::string& staging, const std::string& name) {
    const fs::path folder = home_.state_dir() / staging / name;
    fs::create_directories(folder);
    test::write_text(folder / "owner.lock", "");
    return folder;
  }

  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
};

// The kernel names (the first 15 characters) of the process's threads.
std::set<std::string> kernel_thread_names(pid_t pid) {
  std::set<std::string> names;
  // Linux lists one folder per thread under task, and its comm file holds the name followed by a
  // newline, which is removed so that plain strings compare equal.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::string name = test::read_text(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.insert(name);
  }
  return names;
}

TEST_F(EngineServicesTest, RunsEveryBackgroundServiceUnderItsNameAndStopsThemAtShutDown) {
  auto engine = start();
  ASSERT_TRUE(engine->wait_healthy());
  port_ = engine->port();

  // Read once, without retrying, so the services' threads must already be running and named when
  // the engine first reports healthy.
  const std::set<std::string> names = kernel_thread_names(engine->pid());
  // These are cut to 15 characters: "ondara-audiobook-retention-gc" shows as "ondara-audioboo" and
  // "audiobook-export" as "audiobook-expor".
  for (const char* expected : {"ondara-inferenc", "ondara-model-re", "ondara-storage-",
                               "ondara-audioboo", "audiobook-expor"}) {
    EXPECT_TRUE(names.count(expected)) << expected;
  }
  EXPECT_EQ(engine->stop(SIGTERM), 0) << engine->output();
}

TEST_F(EngineServicesTest, StartUpRemovesAbandonedStagingSessionsOnly) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const fs::path abandoned_upload = session("transcription-inputs", "session-11-" + hex);
  const fs::path abandoned_input = session("model-inputs", "session-12-" + hex);
  const fs::path live = session("transcription-inputs", "session-13-" + hex);
  // The lock lasts while this descriptor is open, so owner must outlive the engine's start-up.
  // O_CLOEXEC keeps the descriptor out of the engine program, and LOCK_NB makes a lock already
  // taken fail the test instead of blocking it.
  const UniqueFd owner(::open((live / "owner.lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(owner.get(), LOCK_EX | LOCK_NB), 0);

  auto engine = start();
  ASSERT_TRUE(engine->wait_healthy());
  port_ = engine->port();

  EXPECT_FALSE(fs::exists(abandoned_upload));
  EXPECT_FALSE(fs::exists(abandoned_input));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_EQ(engine->stop(), 0);
}

TEST_F(EngineServicesTest, AnInvalidResidencySettingStopsTheStartBeforeAnyJobChanges) {
  const PersistedJobRecord job = seed_processing_job();

  auto engine = start({{"ONDARA_MODEL_MEMORY_BUDGET_MB", "-1"}});
  // Waits for the exit, not for health, because this engine is expected never to serve.
  const auto status = engine->wait_exit();

  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(engine->output().find(
                "ONDARA_MODEL_MEMORY_BUDGET_MB must be finite and between 0 and 1048576"),
            std::string::npos)
      << engine->output();
  // Compares the whole record, not just its status: the job must still be "processing" with its
  // old updated_at. The missing token file shows that the refusal also comes before the token is
  // written.
  EXPECT_EQ(persistence::StateStore(home_.database_file()).get_job(job.id), job);
  EXPECT_FALSE(fs::exists(home_.token_file()));
}

TEST_F(EngineServicesTest, ResidencyReportFollowsTheEnvironment) {
  auto engine = start({{"ONDARA_MODEL_IDLE_SECONDS", "120"}, {"ONDARA_MODEL_SWEEP_SECONDS", "0"}});
  ASSERT_TRUE(engine->wait_healthy());
  port_ = engine->port();

  test::EngineClient client(port_, home_.token_file());
  const auto response = client.get("/v1/runtime/model-residency");
  // A failed request yields an empty result, so this must hold before the response is
  // dereferenced.
  ASSERT_TRUE(response);
  ASSERT_EQ(response->status, 200) << response->body;
  const ordered_json report = ordered_json::parse(response->body);
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  // The same ordered list is expected in app_routes_test.cpp; a change to the report's keys has to
  // be made in both.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"policy", "active_leases", "trim_count", "preload_trim_count",
                                      "allocator_clear_count", "resident_groups", "mlx",
                                      "over_budget", "budget_kind"}));
  EXPECT_EQ(report["policy"]["idle_seconds"], 120.0);
  // The sweep was set to 0 and is reported as 0.2, while the idle time of 120 comes back
  // unchanged: a zero sweep is replaced, not refused as the negative budget is.
  EXPECT_EQ(report["policy"]["sweep_seconds"], 0.2);
  EXPECT_EQ(report["over_budget"], nullptr);  // no model memory to compare yet
  EXPECT_EQ(engine->stop(), 0);
}

}  // namespace
}  // namespace ondara::sidecar
