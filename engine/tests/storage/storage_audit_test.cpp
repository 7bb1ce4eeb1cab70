// What the storage routes record for the request audit: the capability and the input summary
// once the body is valid, nothing for a refused body.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ondara_sidecar/http/application.hpp"
#include "ondara_sidecar/routes/storage.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

// Runs the storage routes in process: a request is built by hand, passed to the application, and
// the same request object is then read for what the route wrote into it.
class StorageAuditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::process_home();
    routes::register_storage_routes(app_);
  }

  // The request's audit context after the route ran (or failed).
  ordered_json context_of(const std::string& path, const std::string& body) {
    http::Request request;
    request.method = "POST";
    request.path = path;
    request.preread_body = body;
    // A refusal is an expected outcome here, so both error types are swallowed and the context is
    // read afterwards, as far as the route had filled it. An exception of another type leaves the
    // helper and fails the test.
    try {
      app_.handle(request);
    } catch (const http::ValidationError&) {
    } catch (const OndaraError&) {
    }
    return request.state.audit_context;
  }

  http::Application app_{http::AppInfo{"test", "0", ""}};
};

TEST_F(StorageAuditTest, ValidBodiesRecordTheirSummaryRefusedOnesNothing) {
  struct Case {
    std::string path;
    std::string body;
    ordered_json context;
  };
  // The first two bodies are refused: 3651 is one past the largest accepted number of days, and
  // "yes" is text where a boolean is wanted. Their expected context is null. In the third, the
  // unknown key "other" is let through but stays out of the summary, and 0 days is valid.
  const Case cases[] = {
      {"/v1/storage/retention-policy",
       R"({"audit_retention_days":3651,"history_retention_days":1})", nullptr},
      {"/v1/storage/history-policy", R"({"include_external_requests":"yes"})", nullptr},
      {"/v1/storage/retention-policy",
       R"({"audit_retention_days":7,"history_retention_days":0,"other":true})",
       {{"capability_id", "storage.retention_policy.update"},
        {"input_summary", {{"audit_retention_days", 7}, {"history_retention_days", 0}}}}},
      {"/v1/storage/history-policy",
       R"({"include_external_requests":false})",
       {{"capability_id", "storage.history_rules.update"},
        {"input_summary", {{"include_external_requests", false}}}}},
      {"/v1/storage/unreferenced-artifacts/clear",
       "{}",
       {{"capability_id", "storage.unreferenced_artifacts.clear"},
        {"input_summary", {{"scope", "orphan_files_under_artifact_root"}}}}},
      {"/v1/storage/temporary/clear",
       "",
       {{"capability_id", "storage.temporary.clear"},
        {"input_summary", {{"scope", "app_cache_dir"}}}}},
      {"/v1/storage/stale-jobs/purge",
       "",
       {{"capability_id", "storage.stale_jobs.purge"},
        {"input_summary", {{"scope", "model_download_jobs,skipped_history_jobs,failed_jobs"}}}}},
      {"/v1/storage/local-data/clear",
       "",
       {{"capability_id", "storage.local_data.clear"},
        {"input_summary",
         {{"scope", "generated_artifacts, histories, voice_assets, temporary_files"},
          {"keeps_model_cache", true},
          {"keeps_diagnostic_logs", true}}}}},
  };
  for (const Case& c : cases) {
    // Comparing the serialised text makes member order and number type part of the check; an
    // untouched context prints as null.
    EXPECT_EQ(context_of(c.path, c.body).dump(), c.context.dump()) << c.path << " " << c.body;
  }
}

}  // namespace
}  // namespace ondara::sidecar
