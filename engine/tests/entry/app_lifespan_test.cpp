/*
 * Checks that start-up and shutdown run their steps in a fixed order and that a failure midway
 * stops only the services that had started. The first tests hand Lifespan steps that merely log
 * their names, so one event list shows what ran and when. A further test runs the application in
 * this process and looks at its live thread names. The last two seed a job database, launch the
 * engine binary on it and judge the outcome by exit status, output, stored records and HTTP
 * replies.
 */
#include "ondara_sidecar/entry/app_lifespan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/entry/app.hpp"
#include "ondara_sidecar/http/local_key.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/threads.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "support/eventually.hpp"
#include "support/layered_app.hpp"
#include "support/paused_download.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::app {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// Steps that record what ran; the step named in `failing` throws.
struct RecordedSteps {
  Events events;
  // Compared when a step runs, not when it is built, so a test can set it before start-up or
  // between start-up and shutdown.
  std::string failing;

  // Logs the name before it may throw, so a failing step is still the last event. The closure
  // points at this object, which has to stay in place and outlive the Lifespan that holds the
  // steps.
  std::function<void()> step(const std::string& name) {
    return [this, name] {
      events.push_back(name);
      if (name == failing) throw std::runtime_error(name + " failed");
    };
  }
  // The trailing call runs the build step at once, inside the factory; if it throws, no
  // BackgroundService comes back and there is nothing to start or stop.
  std::function<BackgroundService()> service(const std::string& name) {
    return [this, name] {
      step("build " + name)();
      return BackgroundService{step("start " + name), step("stop " + name)};
    };
  }
  LifespanSteps steps() {
    return {
        .read_residency_policy = step("policy"),
        .restore_persisted_downloads = step("downloads"),
        .reconcile_interrupted_jobs = step("reconcile"),
        .recover_abandoned_transcription_inputs = step("transcription inputs"),
        .recover_abandoned_model_inputs = step("model inputs"),
        .prune_managed_temporary_artifacts = step("temporary artifacts"),
        .prune_obsolete_bytecode = step("bytecode"),
        .ensure_local_key = step("local key"),
        .remove_unfinished_export_renders = step("unfinished exports"),
        .build_audiobook_dispatcher = service("audiobook dispatcher"),
        .build_export_dispatcher = service("export dispatcher"),
        .build_retention_gc = service("retention gc"),
        .build_disk_janitor = service("disk janitor"),
        .model_keeper = {step("start keeper"), step("stop keeper")},
        .close_model_dispatcher = step("close dispatcher"),
        .close_scribe_stage = step("close staging"),
        // No download children nor task pool here: the lifespan skips empty steps.
        .close_model_downloads = {},
        .close_task_pool = {},
    };
  }
};

// Both dispatchers are built before either starts, while the retention gc and the disk janitor are
// each built and started in turn. A failure in "build export dispatcher" thus comes when no
// service is running yet.
const Events kStartup = {
    "policy",
    "downloads",
    "reconcile",
    "transcription inputs",
    "model inputs",
    "temporary artifacts",
    "bytecode",
    "local key",
    "unfinished exports",
    "build audiobook dispatcher",
    "build export dispatcher",
    "start audiobook dispatcher",
    "start export dispatcher",
    "build retention gc",
    "start retention gc",
    "build disk janitor",
    "start disk janitor",
    "start keeper",
};

// Not the plain reverse of start-up: the keeper goes first and the dispatchers stop in reverse,
// but the retention gc stops before the disk janitor although it also started before it.
const Events kShutdown = {
    "stop keeper",
    "close dispatcher",
    "close staging",
    "stop retention gc",
    "stop disk janitor",
    "stop export dispatcher",
    "stop audiobook dispatcher",
};

Events after(const Events& events, std::size_t count) {
  return Events(events.begin() + static_cast<std::ptrdiff_t>(count), events.end());
}

TEST(Lifespan, RunsStartUpAndShutDownStepsInTheirOrder) {
  RecordedSteps recorded;
  Lifespan lifespan(recorded.steps());
  lifespan.startup();
  EXPECT_EQ(recorded.events, kStartup);
  lifespan.shutdown();
  EXPECT_EQ(after(recorded.events, kStartup.size()), kShutdown);
  lifespan.shutdown();
  EXPECT_EQ(recorded.events.size(), kStartup.size() + kShutdown.size());
}

TEST(Lifespan, FailedStartUpEndsAtItsStepAndShutDownStopsOnlyWhatStarted) {
  // Closing the dispatcher and staging is expected in every case, even when the very first step
  // fails. A service whose own start threw gets no stop: with "start export dispatcher" only the
  // audiobook dispatcher is stopped, and "start keeper" leaves out "stop keeper".
  const struct {
    std::string failing;
    Events stopped;
  } cases[] = {
      {"policy", {"close dispatcher", "close staging"}},
      {"reconcile", {"close dispatcher", "close staging"}},
      {"local key", {"close dispatcher", "close staging"}},
      {"build export dispatcher", {"close dispatcher", "close staging"}},
      {"start export dispatcher",
       {"close dispatcher", "close staging", "stop audiobook dispatcher"}},
      {"start retention gc",
       {"close dispatcher", "close staging", "stop export dispatcher",
        "stop audiobook dispatcher"}},
      {"start keeper",
       {"close dispatcher", "close staging", "stop retention gc", "stop disk janitor",
        "stop export dispatcher", "stop audiobook dispatcher"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    RecordedSteps recorded;
    recorded.failing = c.failing;
    Lifespan lifespan(recorded.steps());
    EXPECT_THROW(lifespan.startup(), std::runtime_error);
    ASSERT_EQ(recorded.events.back(), c.failing);
    const auto failed_at = std::find(kStartup.begin(), kStartup.end(), c.failing);
    // The log has to match start-up through the failing step: "reconcile" is at index 2, so three
    // events are expected. Each name in the table must occur in kStartup, or `failed_at + 1` would
    // step past the end.
    EXPECT_EQ(recorded.events, Events(kStartup.begin(), failed_at + 1));

    const std::size_t started = recorded.events.size();
    lifespan.shutdown();
    EXPECT_EQ(after(recorded.events, started), c.stopped);
  }
}

TEST(Lifespan, ShutDownRunsEveryStepAndRaisesTheFirstError) {
  RecordedSteps recorded;
  Lifespan lifespan(recorded.steps());
  lifespan.startup();
  // Set only now so that start-up succeeds. It is the second of seven shutdown steps, so the
  // comparison with kShutdown below proves that the five after it still ran.
  recorded.failing = "close dispatcher";
  try {
    lifespan.shutdown();
    ADD_FAILURE() << "shutdown did not raise";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "close dispatcher failed");
  }
  EXPECT_EQ(after(recorded.events, kStartup.size()), kShutdown);
}

// Whether a thread of that name comes to run (a new thread names itself first thing).
bool becomes_live(const std::string& name) {
  // Polls because start-up can return before a new thread has set its name; a single look could
  // miss it.
  return test::eventually([&] {
    const auto names = threads::live_thread_names();
    return std::find(names.begin(), names.end(), name) != names.end();
  });
}

const char* const kServiceThreads[] = {
    "ondara-audiobook-runs",    "audiobook-export",       "ondara-audiobook-retention-gc",
    "ondara-storage-retention", "ondara-model-residency",
};

TEST(ApplicationLifespan, StartsTheServiceThreadsAndStopsThemAll) {
  // Earlier tests of the program may have made and cached the token already.
  fs::remove(test::layers_home().token_file());
  local_key::reset_local_key_cache();
  const auto application = create_app();
  ASSERT_FALSE(fs::exists(test::layers_home().token_file()));
  application->run_startup();
  EXPECT_TRUE(fs::exists(test::layers_home().token_file()));
  for (const char* name : kServiceThreads) EXPECT_TRUE(becomes_live(name)) << name;
  application->run_shutdown();
  // Every stop joins its thread, so none is left once the shut-down returns.
  const auto names = threads::live_thread_names();
  for (const char* name : kServiceThreads) {
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

// The engine binary on a temporary state folder.
class EngineStartUp : public testing::Test {
 protected:
  // Overrides are assigned last and so replace entries of the same name. Jobs have to be seeded
  // before this call, as the engine reconciles them while starting.
  std::unique_ptr<test::EngineProcess> start(const test::Environment& overrides = {}) {
    test::Environment env = home_.engine_environment();
    for (const auto& [name, value] : overrides) env[name] = value;
    return std::make_unique<test::EngineProcess>(env, home_.output_file("engine"));
  }

  // Writes the record straight to the database file through a store that lives for this one
  // statement, and returns a copy to compare with what the engine leaves behind.
  persistence::PersistedJobRecord seed(const std::string& task, const std::string& status) {
    const double now = timefmt::unix_now();
    persistence::PersistedJobRecord job;
    job.id = ids::new_job_id();
    job.task = task;
    job.status = status;
    job.progress = 40.0;
    job.created_at = now - 10;
    job.updated_at = now - 5;
    persistence::StateStore(home_.database_file()).upsert_job(job);
    return job;
  }

  // Needs `port_` set from a healthy engine. The status code is not looked at, so an error body is
  // parsed like a job; no response at all gives JSON null.
  nlohmann::ordered_json job_over_http(const std::string& id) {
    const auto response = test::EngineClient(port_, home_.token_file()).get("/v1/jobs/" + id);
    if (!response) return nullptr;
    return nlohmann::ordered_json::parse(response->body);
  }

  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
};

TEST_F(EngineStartUp, InvalidResidencySettingFailsBeforeAnyJobChanges) {
  // A "processing" job is one that reconciliation would mark "failed", so finding the record
  // unchanged below shows that start-up ended before that step.
  const auto job = seed("tts.speech", "processing");
  auto engine = start({{"ONDARA_MODEL_MEMORY_BUDGET_MB", "-1"}});
  const auto status = engine->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(engine->output().find("ONDARA_MODEL_MEMORY_BUDGET_MB must be finite"),
            std::string::npos)
      << engine->output();
  EXPECT_EQ(persistence::StateStore(home_.database_file()).get_job(job.id), job);
  // The local key step comes after the policy step, so a start-up that ends there leaves no token
  // file.
  EXPECT_FALSE(fs::exists(home_.token_file()));
}

TEST_F(EngineStartUp, ReconcilesInterruptedJobsBeforeServing) {
  const auto speech = seed("tts.speech_generation", "processing");
  const auto queued = seed("tts.speech", "queued");
  const auto download = seed("models.download", "paused");
  persistence::StateStore(home_.database_file())
      .upsert_model_download_snapshot(test::paused_download_snapshot(download.id, 0.0));
  const auto paused = seed("tts.speech", "paused");
  const auto done = seed("tts.speech", "completed");
  auto engine = start();
  ASSERT_TRUE(engine->wait_healthy());
  port_ = engine->port();

  // Queued and processing jobs both become "failed", yet keep the progress of 40 they were seeded
  // with.
  for (const auto* job : {&speech, &queued}) {
    const auto body = job_over_http(job->id);
    EXPECT_EQ(body["status"], "failed") << body;
    EXPECT_EQ(body["progress"], 40.0) << body;
    EXPECT_EQ(body["error"]["code"], "job_interrupted") << body;
  }
  EXPECT_EQ(job_over_http(paused.id)["status"], "paused");
  // The download manager keeps a paused download with its record paused.
  EXPECT_EQ(job_over_http(download.id)["status"], "paused");
  EXPECT_EQ(job_over_http(done.id)["status"], "completed");

  const auto missing = job_over_http("job_missing");
  EXPECT_EQ(missing["error"]["code"], "job_not_found");
  EXPECT_EQ(missing["error"]["message"], "Job 'job_missing' was not found.");
  EXPECT_EQ(engine->stop(), 0) << engine->output();
}

}  // namespace
}  // namespace ondara::sidecar::app
