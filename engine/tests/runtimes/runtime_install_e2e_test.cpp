// Runtime installs on the real engine binary: the job's road to completed, the layer it leaves,
// the refusals, a failing package step, an unexpected failure, a second install while one runs,
// and an engine killed in the middle of an install.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "support/eventually.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* kPath = "/v1/jobs/runtime/install";

class RuntimeInstallE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(paths::executable_dir() / "assets" / "runtime-packages", source(),
             fs::copy_options::recursive);
  }
  void TearDown() override {
    if (engine_ && engine_->running()) engine_->stop();
  }

  fs::path runtime() const { return home_.root() / "runtime"; }
  fs::path source() const { return home_.root() / "packages"; }

  // The engine with the reserved-runtime switch on, `extra` laid over and `unset` removed.
  void start(const test::Environment& extra = {}, const std::vector<std::string>& unset = {}) {
    test::Environment environment = home_.engine_environment();
    environment["ONDARA_RUNTIME_DIR"] = runtime().string();
    environment["ONDARA_RUNTIME_PACKAGE_SOURCE"] = source().string();
    environment["ONDARA_ENABLE_RESERVED_RUNTIMES"] = "1";
    for (const auto& [name, value] : extra) environment[name] = value;
    for (const auto& name : unset) environment.erase(name);
    engine_ = std::make_unique<test::EngineProcess>(environment, home_.output_file("engine"));
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
  }
  test::EngineClient client() { return test::EngineClient(port_, home_.token_file()); }

  // (status, body) of a POST for `capability_id`.
  std::pair<int, ordered_json> post(const std::string& capability_id) {
    const auto response =
        client().post(kPath, ordered_json{{"capability_id", capability_id}}.dump());
    return {test::status_of(response),
            response ? ordered_json::parse(response->body, nullptr, false) : ordered_json()};
  }
  ordered_json job(const std::string& id) {
    const auto response = client().get("/v1/jobs/" + id);
    EXPECT_EQ(test::status_of(response), 200);
    return response ? ordered_json::parse(response->body) : ordered_json();
  }
  // The job once `done` says so (polled; installs of the stand-in packages take milliseconds).
  template <class Done>
  ordered_json wait_for(const std::string& id, Done&& done) {
    ordered_json current;
    if (test::eventually([&] { return done(current = job(id)); })) return current;
    ADD_FAILURE() << "job " << id << " never reached the state";
    return job(id);
  }
  static bool ended(const ordered_json& job) {
    return job.value("status", "") == "completed" || job.value("status", "") == "failed";
  }
  ordered_json listing() {
    const auto response = client().get(kPath);
    EXPECT_EQ(test::status_of(response), 200);
    return response ? ordered_json::parse(response->body).at("data") : ordered_json();
  }
  void slow_package(const std::string& name) {
    test::write_text(source() / name / "manifest.json",
                     R"({"name": ")" + name + R"(", "version": "1", "install_delay_ms": 60000})");
  }

  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
};

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(RuntimeInstallE2E, InstallsVoxCPMAndThenRefusesWhatItMust) {
  start();
  const auto [status, started] = post("tts-voxcpm");
  ASSERT_EQ(status, 202) << started.dump();
  EXPECT_EQ(started.at("status"), "processing");
  EXPECT_EQ(started.at("progress"), 0.0);
  EXPECT_EQ(started.at("result"), ordered_json({{"capability_id", "tts-voxcpm"},
                                                {"download_policy", "prompt_on_first_use"}}));

  const ordered_json done = wait_for(started.at("id"), ended);
  ASSERT_EQ(done.at("status"), "completed") << done.dump();
  EXPECT_EQ(done.at("progress"), 100.0);
  const fs::path live = runtime() / "voxcpm" / "site-packages";
  EXPECT_EQ(done.at("result").at("activated_paths"), ordered_json({live.string()}));
  EXPECT_EQ(names(runtime()), std::vector<std::string>{"voxcpm"});
  EXPECT_EQ(names(runtime() / "voxcpm"),
            (std::vector<std::string>{"install.json", "site-packages"}));
  EXPECT_EQ(names(live),
            (std::vector<std::string>{"torch", "torchaudio", "transformers", "voxcpm"}));
  const std::string marker = test::read_text(runtime() / "voxcpm" / "install.json");
  EXPECT_TRUE(
      marker.starts_with("{\n  \"capability_id\": \"tts-voxcpm\",\n  \"dependency_group\": "
                         "\"tts-voxcpm\",\n  \"installed_at\": "));
  EXPECT_TRUE(marker.ends_with("\"site_packages_path\": \"" + live.string() + "\"\n}\n"));

  const ordered_json jobs = listing();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].at("id"), started.at("id"));

  const auto [again, refused] = post("tts-voxcpm");
  EXPECT_EQ(again, 409);
  EXPECT_EQ(refused.at("error").at("code"), "runtime_capability_already_installed");
  EXPECT_EQ(refused.at("error").at("message"), "VoxCPM Runtime is already installed.");
  const auto [core, unknown] = post("core");
  EXPECT_EQ(core, 404);
  EXPECT_EQ(unknown.at("error").at("code"), "runtime_capability_unknown");
  EXPECT_EQ(test::status_of(client().post(kPath, "{}")), 422);

  // Bundled families carry no runtime descriptor.
  const auto models = client().get("/v1/models");
  ASSERT_EQ(test::status_of(models), 200);
  const ordered_json body = ordered_json::parse(models->body);
  const ordered_json& list = body.is_array() ? body : body.at("data");
  ASSERT_FALSE(list.empty());
  for (const auto& model : list) EXPECT_TRUE(model.at("runtime_management").is_null()) << model;
}

TEST_F(RuntimeInstallE2E, SwitchOffAndStoreChannelRefuse) {
  start({{"ONDARA_ENABLE_RESERVED_RUNTIMES", " 0 "}});
  const auto [reserved, body] = post("tts-voxcpm");
  EXPECT_EQ(reserved, 409);
  EXPECT_EQ(body.at("error").at("code"), "runtime_capability_reserved");
  engine_->stop();
  start({{"ONDARA_DISTRIBUTION_CHANNEL", "mas"}});
  const auto [store, refused] = post("tts-voxcpm");
  EXPECT_EQ(store, 403);
  EXPECT_EQ(refused.at("error").at("code"), "runtime_install_unavailable");
  EXPECT_FALSE(fs::exists(runtime()));
}

// The switch passes only as "1" once trimmed, and it is asked after the id and before the
// installed check: an unknown id stays unknown, and an installed capability is refused as
// reserved while the switch is off.
TEST_F(RuntimeInstallE2E, TheSwitchIsTrimmedAndAskedBetweenTheIdAndTheInstalledChecks) {
  fs::create_directories(runtime() / "voxcpm" / "site-packages");
  const struct {
    std::optional<std::string> value;  // absent: the variable is missing
    const char* installed_code;
  } cases[] = {
      {" 1 ", "runtime_capability_already_installed"},
      {"true", "runtime_capability_reserved"},
      {"yes", "runtime_capability_reserved"},
      {"0", "runtime_capability_reserved"},
      {"", "runtime_capability_reserved"},
      {std::nullopt, "runtime_capability_reserved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "missing");
    const std::string name = "ONDARA_ENABLE_RESERVED_RUNTIMES";
    if (c.value) {
      start({{name, *c.value}});
    } else {
      start({}, {name});
    }
    const auto [unknown, unknown_body] = post("tts-elsewhere");
    EXPECT_EQ(unknown, 404);
    EXPECT_EQ(unknown_body.at("error").at("code"), "runtime_capability_unknown");
    const auto [installed, installed_body] = post("tts-voxcpm");
    EXPECT_EQ(installed, 409);
    EXPECT_EQ(installed_body.at("error").at("code"), c.installed_code);
    EXPECT_TRUE(listing().empty());
    EXPECT_EQ(engine_->stop(), 0);
  }
}

TEST_F(RuntimeInstallE2E, AMissingPackageFailsTheJobAndKeepsTheEarlierLayer) {
  test::write_text(runtime() / "voxcpm" / "site-packages" / "voxcpm" / "MARKER", "earlier");
  fs::remove_all(source() / "torchaudio");
  start();
  const auto [status, started] = post("tts-omnivoice");
  ASSERT_EQ(status, 202);
  const ordered_json failed = wait_for(started.at("id"), ended);
  EXPECT_EQ(failed.at("status"), "failed");
  EXPECT_EQ(failed.at("progress"), 20.0);
  EXPECT_EQ(failed.at("result").at("phase"), "installing_runtime:tts-omnivoice");
  EXPECT_EQ(failed.at("error").at("code"), "runtime_install_command_failed");
  EXPECT_NE(failed.at("error").at("message").get<std::string>().find("torchaudio"),
            std::string::npos);
  EXPECT_EQ(test::read_text(runtime() / "voxcpm" / "site-packages" / "voxcpm" / "MARKER"),
            "earlier");
  EXPECT_EQ(names(runtime()), std::vector<std::string>{"voxcpm"});
  EXPECT_EQ(engine_->stop(), 0);
  // Both steps ran and were logged: the bootstrap environment, then the packages through its
  // interpreter.
  const std::string log = test::read_text(home_.engine_log());
  const std::size_t bootstrap =
      log.find("runtime_install.command capability=tts-omnivoice cmd=['" +
               paths::sidecar_executable().string() + "', '--create-bootstrap-environment', '");
  const std::size_t packages =
      log.find("/.bootstrap-venv/bin/python', '--install-runtime-packages', '--upgrade'");
  EXPECT_NE(bootstrap, std::string::npos) << log;
  EXPECT_NE(packages, std::string::npos) << log;
  EXPECT_LT(bootstrap, packages);
}

TEST_F(RuntimeInstallE2E, AnUnexpectedFailureEndsTheJobWithTheGenericErrorAndIsLogged) {
  // A runtime folder that is the home folder: the folder at the layer's place cannot be removed.
  test::write_text(home_.home() / "voxcpm" / "notes.txt", "mine");
  start({{"ONDARA_RUNTIME_DIR", "~"}});
  const auto [status, started] = post("tts-voxcpm");
  ASSERT_EQ(status, 202) << started.dump();
  const ordered_json failed = wait_for(started.at("id"), ended);
  EXPECT_EQ(failed.at("status"), "failed");
  EXPECT_EQ(failed.at("progress"), 90.0);
  EXPECT_EQ(failed.at("result").at("phase"), "activating_runtime");
  EXPECT_EQ(failed.at("error"),
            ordered_json({{"code", "runtime_install_failed"},
                          {"message", "The runtime installation failed unexpectedly."},
                          {"suggestion",
                           "Check runtime install logs and network access, then "
                           "retry."}}));
  EXPECT_EQ(test::read_text(home_.home() / "voxcpm" / "notes.txt"), "mine");
  EXPECT_EQ(engine_->stop(), 0);
  const std::string log = test::read_text(home_.engine_log());
  EXPECT_NE(log.find("runtime_install.failed capability=tts-voxcpm"), std::string::npos) << log;
  EXPECT_NE(log.find("storage.unsafe_root_refused path=" + home_.home().string()),
            std::string::npos);
}

TEST_F(RuntimeInstallE2E, ASecondInstallWhileOneRunsIsRefusedAndAKilledEngineSettlesIt) {
  slow_package("torch");
  start();
  const auto [status, started] = post("tts-voxcpm");
  ASSERT_EQ(status, 202);
  const std::string id = started.at("id");
  wait_for(id, [](const ordered_json& job) { return job.at("progress") == 20.0; });
  const auto [busy, refused] = post("tts-voxcpm");
  EXPECT_EQ(busy, 409);
  EXPECT_EQ(refused.at("error").at("code"), "runtime_install_in_progress");
  EXPECT_EQ(refused.at("error").at("message"), "VoxCPM Runtime is already being installed.");
  EXPECT_EQ(refused.at("error").at("retryable"), true);

  engine_->stop(SIGKILL);
  start();
  const ordered_json jobs = listing();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].at("status"), "failed");
  EXPECT_EQ(jobs[0].at("progress"), 20.0);
  EXPECT_EQ(jobs[0].at("result").at("phase"), "interrupted");
  EXPECT_EQ(jobs[0].at("result").at("capability_id"), "tts-voxcpm");
  EXPECT_EQ(jobs[0].at("error").at("code"), "runtime_install_interrupted");
}

TEST_F(RuntimeInstallE2E, StaleJobsOfAnEarlierProcessAreSettledAtTheFirstListing) {
  const auto seed = [](const std::string& id, const std::string& status,
                       const ordered_json& result) {
    persistence::PersistedJobRecord record;
    record.id = id;
    record.task = "runtime.install";
    record.status = status;
    record.progress = 20.0;
    record.result = result;
    record.created_at = 100.0;
    record.updated_at = 100.5;
    return record;
  };
  const std::string running = "job_00000000000000000000000000000001";
  const std::string waiting = "job_00000000000000000000000000000002";
  {
    persistence::StateStore store(home_.database_file());
    store.upsert_job(seed(running, "processing",
                          {{"capability_id", "tts-voxcpm"},
                           {"phase", "installing_runtime:tts-voxcpm"},
                           {"site_packages_path", "/x"}}));
    store.upsert_job(seed(waiting, "queued", nullptr));
  }
  // The store channel refuses before settling anything; the listing settles them.
  start({{"ONDARA_DISTRIBUTION_CHANNEL", "mas"}});
  EXPECT_EQ(post("tts-voxcpm").first, 403);
  EXPECT_EQ(job(running).at("status"), "processing");
  const ordered_json jobs = listing();
  ASSERT_EQ(jobs.size(), 2u);
  for (const ordered_json& settled : jobs) {
    EXPECT_EQ(settled.at("status"), "failed");
    EXPECT_EQ(settled.at("progress"), 20.0);
    EXPECT_EQ(settled.at("error").at("code"), "runtime_install_interrupted");
    EXPECT_EQ(settled.at("error").at("suggestion"),
              "Retry the runtime installation after the vezuv evezir is running again.");
  }
  EXPECT_EQ(job(running).at("result"), ordered_json({{"capability_id", "tts-voxcpm"},
                                                     {"phase", "interrupted"},
                                                     {"site_packages_path", "/x"}}));
  EXPECT_EQ(job(waiting).at("result"), ordered_json({{"phase", "interrupted"}}));
}

TEST_F(RuntimeInstallE2E, TheListIsNewestUpdatedFirstThenNewestCreatedThenGreatestId) {
  start();
  EXPECT_EQ(listing(), ordered_json::array());
  engine_->stop();
  const double now = static_cast<double>(std::time(nullptr));
  struct Seed {
    std::string id;
    double created_at, updated_at;
  };
  // Listed in this order.
  const std::vector<Seed> seeds = {
      {"job_00000000000000000000000000000001", now - 50, now - 1},
      {"job_00000000000000000000000000000004", now - 40, now - 5},
      {"job_00000000000000000000000000000003", now - 40, now - 5},
      {"job_00000000000000000000000000000002", now - 45, now - 5},
      {"job_00000000000000000000000000000005", now - 10, now - 9},
  };
  {
    persistence::StateStore store(home_.database_file());
    for (std::size_t i = seeds.size(); i-- > 0;) {
      persistence::PersistedJobRecord record;
      record.id = seeds[i].id;
      record.task = "runtime.install";
      record.status = "completed";
      record.progress = 100.0;
      record.created_at = seeds[i].created_at;
      record.updated_at = seeds[i].updated_at;
      store.upsert_job(record);
    }
  }
  start();
  std::vector<std::string> listed;
  for (const ordered_json& job : listing()) listed.push_back(job.at("id"));
  std::vector<std::string> expected;
  for (const Seed& seed : seeds) expected.push_back(seed.id);
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace ondara::sidecar
