// The recognition diagnostic routes in process, behind the engine's request layers: each request
// reads the configuration of its moment, and the job route answers before the run ends.

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/inference/runtime_lock.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/models/config.hpp"
#include "ondara_sidecar/routes/diagnostics.hpp"
#include "support/eventually.hpp"
#include "support/layered_app.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

class DiagnosticRoutes : public testing::Test {
 protected:
  void SetUp() override {
    app_ = test::layered_app([this](http::Application& app) {
      routes::register_diagnostic_routes(app, [this] {
        config::SidecarConfig config = config::load_config();
        config.stt_adapter = "qwen3-asr";
        const std::lock_guard lock(mutex_);
        config.qwen3_asr_model = model_;
        return config;
      });
    });
  }

  void configure(const std::string& model) {
    const std::lock_guard lock(mutex_);
    model_ = model;
  }

  std::unique_ptr<http::Application> app_;
  std::mutex mutex_;
  std::string model_;
};

// Neither model is in the model cache, so each run's checks fail after its answer; the runtime
// lock is held while the answer comes, so the run cannot have ended by then.
TEST_F(DiagnosticRoutes, TheJobRouteAnswersQueuedWithTheModelConfiguredAtEachRequest) {
  for (const std::string model : {"org/first-asr-absent", "org/second-asr-absent"}) {
    configure(model);
    sync::PlainLock& runtime = runtime_latch::MLX_RUNTIME_LOCK;
    runtime.acquire();
    auto request = test::loopback_request("POST", "/v1/jobs/diagnostics/stt/real-model");
    const http::Response response = app_->handle(request);
    const ordered_json answer = test::json_of(response);
    const std::optional<jobs::Job> early =
        jobs::default_job_manager().get_job(answer.value("id", ""));
    runtime.release();

    EXPECT_EQ(response.status, 202) << model;
    ASSERT_TRUE(answer.contains("id")) << answer;
    EXPECT_EQ(answer.dump(), ordered_json({{"id", answer["id"]},
                                           {"task", "stt.diagnostics.real_model"},
                                           {"status", "queued"}})
                                 .dump());
    ASSERT_TRUE(early.has_value());
    EXPECT_FALSE(jobs::is_terminal_status(early->status)) << early->status;

    // What the audit layer records for this request.
    EXPECT_EQ(request.state.audit_context,
              ordered_json({{"capability_id", "stt.diagnostics.real_model"},
                            {"input_summary", {{"model", model}}}}));

    std::optional<jobs::Job> job;
    EXPECT_TRUE(test::eventually([&] {
      job = jobs::default_job_manager().get_job(answer["id"]);
      return job && jobs::is_terminal_status(job->status);
    }));
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->status, "completed") << job->status;
    EXPECT_EQ(job->result["model_ref"], model);
    EXPECT_EQ(job->result["asr_model"]["status"], "error") << job->result.dump();
  }
}

}  // namespace
}  // namespace ondara::sidecar
