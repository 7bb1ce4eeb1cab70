/*
 * Checks what create_app() assembles, first in process and then as a running engine. FactoryTest
 * calls handle() on applications it creates itself, to show which objects belong to one
 * application and which are shared by the process. ServedFactory starts an engine process in a
 * temporary home and talks to it over its port. Its tests cover the order of the guard and the
 * body limit, the event stream route, and a model catalogue that must match the disk at the next
 * request, so they change folders between requests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ondara_sidecar/artifacts/scribe_stage.hpp"
#include "ondara_sidecar/entry/app.hpp"
#include "ondara_sidecar/inference/model_dispatch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "support/layered_app.hpp"
#include "support/raw_http.hpp"
#include "support/support.hpp"

namespace ondara::sidecar::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

class FactoryTest : public testing::Test {
 protected:
  // Called for its effect on the test environment, and before create_app(), which the test bodies
  // call only after SetUp.
  void SetUp() override { test::layers_home(); }
};

TEST_F(FactoryTest, EachApplicationHasItsOwnDispatcherAndStaging) {
  // Both applications stay alive to the end of the test, so two different addresses really mean
  // two objects and not one address used again.
  const auto first = create_app();
  const auto second = create_app();
  const auto first_dispatcher = first->state<model_dispatch::ModelDispatcher>("model_dispatcher");
  const auto first_staging = first->state<scribe_stage::ScribeStage>("scribe_stage");
  // The first application's pointers are checked for null before they serve as the values the
  // second application's are compared with.
  ASSERT_NE(first_dispatcher, nullptr);
  ASSERT_NE(first_staging, nullptr);
  EXPECT_NE(second->state<model_dispatch::ModelDispatcher>("model_dispatcher"), first_dispatcher);
  EXPECT_NE(second->state<scribe_stage::ScribeStage>("scribe_stage"), first_staging);

  EXPECT_EQ(first->info().title, "Ondara Sidecar");
  EXPECT_EQ(first->info().version, ONDARA_ENGINE_VERSION);
  EXPECT_EQ(first->info().description,
            "Local-first audio service for humans, scripts, and AI agents.");
}

TEST_F(FactoryTest, ApplicationsShareTheOneModelKeeper) {
  const auto first = create_app();
  const auto second = create_app();
  auto request = test::loopback_request("GET", "/v1/runtime/model-residency");
  // Each application gets its own request object, because handle() may write to the request it is
  // given.
  auto again = test::loopback_request("GET", "/v1/runtime/model-residency");
  const auto from_first = test::json_of(first->handle(request));
  const auto from_second = test::json_of(second->handle(again));
  EXPECT_EQ(from_first["policy"], from_second["policy"]);
  EXPECT_EQ(from_first["budget_kind"], "soft_process_mlx_active_allocation");
}

TEST_F(FactoryTest, JobRouteAnswersTheJobOrTheEnvelope) {
  const auto application = create_app();
  // The job is created through the process-wide manager and not through the application, so the
  // route finds it only if it reads from that same manager.
  const jobs::Job job = jobs::default_job_manager().create_job("tts.speech");
  auto request = test::loopback_request("GET", "/v1/jobs/" + job.id);
  const http::Response found = application->handle(request);
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(test::json_of(found), job.to_json());

  auto unknown = test::loopback_request("GET", "/v1/jobs/job_unknown");
  const http::Response missing = application->handle(unknown);
  EXPECT_EQ(missing.status, 404);
  const ordered_json error = test::json_of(missing)["error"];
  EXPECT_EQ(error["code"], "job_not_found");
  EXPECT_EQ(error["message"], "Job 'job_unknown' was not found.");
  // The fallback "absent" keeps a missing header from matching the id in the body.
  EXPECT_EQ(error["request_id"], missing.header("X-Request-ID").value_or("absent"));
}

TEST_F(FactoryTest, AgentManifestNamesTheServiceAndListsTheCatalogue) {
  const auto application = create_app();
  auto request = test::loopback_request("GET", "/agent/manifest");
  const http::Response response = application->handle(request);
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(test::json_of(response)["service"], "Ondara");
  auto models = test::loopback_request("GET", "/v1/models");
  // The manifest's "models" must equal the "data" list of /v1/models, so a change to the shape of
  // one has to be made in the other as well.
  EXPECT_EQ(test::json_of(response)["models"], test::json_of(application->handle(models))["data"]);
}

// A fixed path registered first wins over a parameterised path registered later.
TEST(RouteOrder, FixedPathRegisteredFirstWinsOverAParameterisedPath) {
  http::Application application({"test", "0", "test"});
  application.get("/v1/jobs/events",
                  [](http::Request&) { return http::Response::text("events", "text/plain"); });
  // This pattern matches /v1/jobs/events too, with job_id "events". If it were chosen for that
  // path, the body would be "job events" instead of "events".
  application.get("/v1/jobs/{job_id}", [](http::Request& r) {
    return http::Response::text("job " + r.path_param("job_id"), "text/plain");
  });
  // A method and a path are enough here, since this application is built by hand and has no guard
  // that asks for a Host or a token.
  http::Request events;
  events.method = "GET";
  events.path = "/v1/jobs/events";
  EXPECT_EQ(application.handle(events).body, "events");
  http::Request job;
  job.method = "GET";
  job.path = "/v1/jobs/job_1";
  EXPECT_EQ(application.handle(job).body, "job job_1");
}

// The engine binary: layers in their order, and a catalogue that follows the model folders at
// every request.
class ServedFactory : public testing::Test {
 protected:
  void SetUp() override {
    // The folder is made before the engine starts and left empty. The hub cache folder is not
    // created, so the whisper model starts out as not downloaded.
    fs::create_directories(kokoro_folder());
    test::Environment env = home_.engine_environment();
    env["ONDARA_KOKORO_MODEL"] = kokoro_folder().string();
    env["ONDARA_MODEL_CACHE_ROOT"] = hub_cache().string();
    env["ONDARA_WHISPER_MODEL"] = "mlx-community/whisper-tiny";
    engine_ = std::make_unique<test::EngineProcess>(env, home_.output_file("engine"));
    // A fatal failure here makes GoogleTest skip the test body, but TearDown() still runs and
    // stops the engine.
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
  }
  // A result other than 0 from stop() fails the test that used the engine, and the engine's output
  // is added to the failure message.
  void TearDown() override { EXPECT_EQ(engine_->stop(), 0) << engine_->output(); }

  fs::path kokoro_folder() const { return home_.root() / "models" / "kokoro"; }
  fs::path hub_cache() const { return home_.root() / "hub"; }
  // The hub cache names a repository folder "models--" plus the repository id with "/" written as
  // "--", so mlx-community/whisper-tiny becomes models--mlx-community--whisper-tiny.
  fs::path whisper_repository() const {
    return hub_cache() / "models--mlx-community--whisper-tiny";
  }

  // The catalogue entry `id`, or null when the list cannot be read.
  ordered_json model(const std::string& id) {
    const auto response = client().get("/v1/models");
    if (!response || response->status != 200) return nullptr;
    const ordered_json body = ordered_json::parse(response->body);
    for (const auto& entry : body["data"]) {
      if (entry["id"] == id) return entry;
    }
    return nullptr;
  }
  test::EngineClient client() { return test::EngineClient(port_, home_.token_file()); }

  // Declared before engine_ and so destroyed after it: the home outlives the process object that
  // uses it.
  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
};

TEST_F(ServedFactory, GuardRefusesAForeignHostBeforeTheBodySizeIsChecked) {
  // 16 * 1024 * 1024 + 1 is 16777217. Only the Content-Length header claims this size; no body is
  // sent, so both answers must come from the headers alone.
  const std::string oversized = std::to_string(16 * 1024 * 1024 + 1);
  const auto refused = test::raw_exchange(
      port_, test::build_request("POST", "/v1/unknown",
                                 {{"Host", "evil.example"}, {"Content-Length", oversized}}));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(ordered_json::parse(refused.body)["error"]["code"], "loopback_host_forbidden");

  // With an accepted Host and token, the same declared length now reaches the size check. The
  // answer is 413 and not 404, so the limit applies before the unknown path is looked up.
  const auto too_large =
      test::raw_exchange(port_, test::build_request("POST", "/v1/unknown",
                                                    {{"Host", test::loopback_host(port_)},
                                                     {"X-Ondara-Token", *client().current_token()},
                                                     {"Content-Length", oversized}}));
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(ordered_json::parse(too_large.body)["error"]["code"], "request_body_too_large");
}

TEST_F(ServedFactory, JobEventsPathReachesTheEventStreamNotTheJobRoute) {
  // An event stream has no fixed end, so only the response head is read and the test then closes
  // the connection itself.
  test::RawConnection connection(port_);
  ASSERT_TRUE(connection.send(test::build_request(
      "GET", "/v1/jobs/events",
      {{"Host", test::loopback_host(port_)}, {"X-Ondara-Token", *client().current_token()}})));
  const test::RawResponseHead head = connection.read_head();
  EXPECT_EQ(head.status, 200);
  // rfind with position 0 tests for a prefix, so parameters after "text/event-stream", such as a
  // charset, are allowed.
  EXPECT_EQ(head.header("Content-Type").value_or("").rfind("text/event-stream", 0), 0u);
  connection.close();
}

TEST_F(ServedFactory, ModelListFollowsTheModelFolderOnEveryRequest) {
  // Each call sends a new GET /v1/models, so each expectation below sees the folder as it is at
  // that moment.
  const auto kokoro = [this]() -> ordered_json {
    const auto response = client().get("/v1/models");
    if (!response || response->status != 200) return nullptr;
    const ordered_json body = ordered_json::parse(response->body);
    for (const auto& entry : body["data"]) {
      if (entry["id"] == "kokoro") return entry;
    }
    return nullptr;
  };
  // The folder is still empty, so its existence alone is enough for "available".
  EXPECT_EQ(kokoro()["status"], "available");
  EXPECT_EQ(kokoro()["active_variant"], kokoro_folder().string());

  fs::remove_all(kokoro_folder());
  EXPECT_EQ(kokoro()["status"], "not_downloaded");
  // The first readiness issue names the missing path, which tells the user which folder the engine
  // looked for.
  EXPECT_EQ(kokoro()["runtime_readiness"]["issues"][0]["requirement"], kokoro_folder().string());
  fs::create_directories(kokoro_folder());
  EXPECT_EQ(kokoro()["status"], "available");
}

// Files this test process writes are another process's changes to the model cache.
TEST_F(ServedFactory, TheCatalogueShowsHubSnapshotsAddedChangedOrRemovedAtTheNextRequest) {
  const fs::path snapshots = whisper_repository() / "snapshots";
  const auto whisper = [this] { return model("whisper"); };
  // Where the catalogue finds the configured variant's snapshot (null when not cached).
  const auto whisper_path = [this]() -> ordered_json {
    const ordered_json entry = model("whisper");
    for (const auto& variant : entry["variants"]) {
      if (variant["model_ref"] == "mlx-community/whisper-tiny") {
        return variant.contains("local_path") ? variant["local_path"] : ordered_json(nullptr);
      }
    }
    // A text instead of null keeps a variant missing from the list apart from a variant that is
    // listed but not cached.
    return "no such variant";
  };
  // Asked twice while the repository is absent, so a remembered "not downloaded" answer would show
  // up as stale once the first snapshot exists.
  EXPECT_EQ(whisper()["status"], "not_downloaded");
  EXPECT_EQ(whisper()["status"], "not_downloaded");
  EXPECT_EQ(whisper_path(), nullptr);

  fs::create_directories(snapshots / "aaaa");
  EXPECT_EQ(whisper_path(), (snapshots / "aaaa").string());  // the only snapshot
  EXPECT_EQ(whisper()["status"], "available");

  fs::create_directories(snapshots / "bbbb");
  EXPECT_EQ(whisper()["status"], "not_downloaded");  // two snapshots and no ref: none is chosen

  fs::create_directories(whisper_repository() / "refs");
  // The ref decides between the two snapshots. Its trailing newline must be dropped, or the name
  // would not match the folder "bbbb".
  test::write_text(whisper_repository() / "refs" / "main", "bbbb\n");
  EXPECT_EQ(whisper_path(), (snapshots / "bbbb").string());
  // Both versions of the ref are 5 bytes long, so a check that compared only file sizes would miss
  // this change.
  test::write_text(whisper_repository() / "refs" / "main", "aaaa\n");  // same size, in place
  EXPECT_EQ(whisper_path(), (snapshots / "aaaa").string());

  // A link that leads nowhere leaves the snapshot incomplete.
  fs::create_symlink(snapshots / "aaaa" / "gone.bin", snapshots / "aaaa" / "weights.bin");
  EXPECT_EQ(whisper()["status"], "not_downloaded");
  // fs::remove deletes the link itself and does not follow it, which makes the snapshot complete
  // again.
  fs::remove(snapshots / "aaaa" / "weights.bin");
  EXPECT_EQ(whisper()["status"], "available");

  fs::remove_all(snapshots / "aaaa");
  // refs/main names a snapshot that is gone: the only one left is chosen.
  EXPECT_EQ(whisper_path(), (snapshots / "bbbb").string());
  // This removes refs/main along with the snapshots, so the repository renamed in below has no ref
  // and the snapshot count decides again.
  fs::remove_all(whisper_repository());
  EXPECT_EQ(whisper()["status"], "not_downloaded");
  // The other model keeps its status: changes in the hub cache do not touch the folder set by
  // ONDARA_KOKORO_MODEL.
  EXPECT_EQ(model("kokoro")["status"], "available");

  // A repository put together elsewhere and renamed into the cache, as a copy by hand does.
  const fs::path staged = home_.root() / "staging" / whisper_repository().filename();
  fs::create_directories(staged / "snapshots" / "cccc");
  // The rename makes the whole repository appear in one step, with "snapshots" already filled.
  // Source and target both lie under the temporary home.
  fs::rename(staged, whisper_repository());
  EXPECT_EQ(whisper_path(), (snapshots / "cccc").string());
  // A snapshot renamed in beside it: two snapshots and no ref.
  fs::create_directories(staged.parent_path() / "dddd");
  fs::rename(staged.parent_path() / "dddd", snapshots / "dddd");
  EXPECT_EQ(whisper()["status"], "not_downloaded");
}

}  // namespace
}  // namespace ondara::sidecar::app
