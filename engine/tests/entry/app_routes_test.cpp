/*
 * Drives three of the engine's GET routes in process: each test gets a newly built application
 * with the handlers registered on it, passes requests straight to its handle method and compares
 * the JSON that comes back. Key lists are compared in order, so adding, dropping or moving a
 * top-level key fails a test. The model list comes from a callback that counts its own runs, and
 * the body carries that count to show which build answered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/routes/model_residency.hpp"
#include "support/layered_app.hpp"

namespace {
namespace http = ondara::sidecar::http;
namespace app = ondara::sidecar::app;
namespace routes = ondara::sidecar::routes;
using ondara::test::json_of;
using ondara::test::loopback_request;

class OwnRoutes : public testing::Test {
 protected:
  void SetUp() override {
    application_ = ondara::test::layered_app([this](http::Application& application) {
      application.get("/v1/runtime/model-residency", routes::model_keeper_snapshot);
      application.get("/health", app::health);
      application.get(
          "/v1/models", app::make_list_models([this] {
            ++catalogue_builds_;
            // The extra brace level makes this an array holding one object; with one level fewer
            // it would hold two small arrays, the first being "id" and "kokoro".
            return std::make_shared<const nlohmann::ordered_json>(
                nlohmann::ordered_json::array({{{"id", "kokoro"}, {"build", catalogue_builds_}}}));
          }));
    });
  }

  http::Response get(const std::string& path) {
    auto request = loopback_request("GET", path);
    return application_->handle(request);
  }

  // ordered_json iterates in insertion order, so the result also shows where each key stands.
  std::vector<std::string> keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> result;
    for (const auto& [key, value] : object.items()) result.push_back(key);
    return result;
  }

  std::unique_ptr<http::Application> application_;
  int catalogue_builds_ = 0;
};

TEST_F(OwnRoutes, HealthReportsStatusVersionAndRuntime) {
  // A value for either name inherited from the shell would add a key and break the exact list
  // below.
  ondara::test::ScopedEnvironment unset({}, {"ONDARA_APP_VERSION", "ONDARA_APP_BUILD"});
  const auto response = get("/health");
  ASSERT_EQ(response.status, 200);
  const auto payload = json_of(response);
  EXPECT_EQ(keys(payload), (std::vector<std::string>{"status", "version", "runtime"}));
  EXPECT_EQ(payload["status"], "ok");
  EXPECT_EQ(payload["version"], ONDARA_ENGINE_VERSION);
  // Taken after the response, so the two are equal only while nothing changes the latch in
  // between.
  EXPECT_EQ(payload["runtime"], ondara::sidecar::runtime_latch::mlx_runtime_snapshot().as_dict());
  EXPECT_EQ(keys(payload["runtime"]),
            (std::vector<std::string>{"mlx_busy", "active_job_id", "active_task",
                                      "active_capability_id", "holder_mode", "queued_gpu_jobs"}));
}

TEST_F(OwnRoutes, HealthAddsAppVersionAndBuildOnlyWhenNonEmpty) {
  struct Case {
    ondara::test::Environment set;
    std::vector<std::string> expected_keys;
  };
  const std::vector<Case> cases = {
      {{{"ONDARA_APP_VERSION", ""}, {"ONDARA_APP_BUILD", ""}}, {"status", "version", "runtime"}},
      {{{"ONDARA_APP_VERSION", "2.4.1"}, {"ONDARA_APP_BUILD", ""}},
       {"status", "version", "runtime", "app_version"}},
      {{{"ONDARA_APP_VERSION", ""}, {"ONDARA_APP_BUILD", "311"}},
       {"status", "version", "runtime", "app_build"}},
      {{{"ONDARA_APP_VERSION", "2.4.1"}, {"ONDARA_APP_BUILD", "311"}},
       {"status", "version", "runtime", "app_version", "app_build"}},
  };
  for (const auto& c : cases) {
    ondara::test::ScopedEnvironment environment(c.set);
    const auto payload = json_of(get("/health"));
    EXPECT_EQ(keys(payload), c.expected_keys);
    // The fallback equals the expected value, so an absent key passes here and the key list above
    // decides presence. With only ONDARA_APP_BUILD set, app_version is missing and 2.4.1 is
    // compared with itself.
    EXPECT_EQ(payload.value("app_version", "2.4.1"), "2.4.1");
    EXPECT_EQ(payload.value("app_build", "311"), "311");
  }
}

TEST_F(OwnRoutes, ModelListWrapsTheCatalogueBuiltPerRequest) {
  const auto first = json_of(get("/v1/models"));
  EXPECT_EQ(first, nlohmann::ordered_json::parse(
                       R"({"object":"list","data":[{"id":"kokoro","build":1}]})"));
  // The counter starts at 0 in each test and rises before the list is made: the first request gave
  // 1, and a cached list would give 1 again.
  EXPECT_EQ(json_of(get("/v1/models"))["data"][0]["build"], 2);
}

TEST_F(OwnRoutes, ResidencyIsTheKeepersSnapshot) {
  const auto response = get("/v1/runtime/model-residency");
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(keys(json_of(response)),
            (std::vector<std::string>{"policy", "active_leases", "trim_count", "preload_trim_count",
                                      "allocator_clear_count", "resident_groups", "mlx",
                                      "over_budget", "budget_kind"}));
}

}  // namespace
