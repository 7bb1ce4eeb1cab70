#include "ondara_sidecar/routes/diagnostics.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "ondara_sidecar/agent/diagnostics.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/http/body_caps.hpp"
#include "ondara_sidecar/jobs/job_failure.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/task_pool.hpp"
#include "ondara_sidecar/support/threads.hpp"

namespace ondara::sidecar::routes {
namespace {

// The threads of synchronous diagnostics: each runs while its handler waits and watches the
// client, so live ones are bounded by the server's handlers; a run whose client left ends on its
// own. Joined when the routes go.
class DiagnosticThreads {
 public:
  ~DiagnosticThreads() {
    const std::lock_guard guard(mutex_);
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  void start(std::function<void()> body) {
    const std::lock_guard guard(mutex_);
    threads_.remove_if([](threads::NamedThread& thread) {
      if (thread.alive()) return false;
      if (thread.joinable()) thread.join();
      return true;
    });
    threads_.emplace_back("ondara-stt-diagnostic", std::move(body));
  }

 private:
  std::mutex mutex_;
  std::list<threads::NamedThread> threads_;
};

// The outcome of one synchronous run, handed from its thread to the waiting handler.
struct SyncRun {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  nlohmann::ordered_json result;
  std::exception_ptr error;
};

struct Prepared {
  config::SidecarConfig config;
  std::string job_id;
};

Prepared prepare(http::Request& request, const app_providers::CurrentConfig& current_config) {
  config::SidecarConfig config = current_config();
  audit::set_audit_context(request, std::string(diagnostics::DIAGNOSTIC_TASK),
                           nlohmann::ordered_json{{"model", config.qwen3_asr_model}});
  const jobs::Job job = jobs::default_job_manager().create_job(diagnostics::DIAGNOSTIC_TASK);
  return {std::move(config), job.id};
}

}  // namespace

void register_diagnostic_routes(http::Application& app,
                                app_providers::CurrentConfig current_config) {
  auto runners = std::make_shared<DiagnosticThreads>();
  app.post("/v1/diagnostics/stt/real-model", [current_config, runners](http::Request& request) {
    Prepared prepared = prepare(request, current_config);
    auto run = std::make_shared<SyncRun>();
    runners->start([run, config = prepared.config, id = prepared.job_id] {
      nlohmann::ordered_json result;
      std::exception_ptr error;
      try {
        result = diagnostics::run_stt_diagnostic(config, id);
      } catch (...) {
        error = std::current_exception();
      }
      const std::lock_guard guard(run->mutex);
      run->result = std::move(result);
      run->error = error;
      run->finished = true;
      run->done.notify_all();
    });
    std::unique_lock lock(run->mutex);
    // The client's connection is looked at while the run goes on; one that went away cancels
    // the job and gets no answer (the run itself is not stopped).
    while (
        !run->done.wait_for(lock, std::chrono::milliseconds(100), [&] { return run->finished; })) {
      if (request.client_gone()) {
        lock.unlock();
        jobs::JobChange change;
        change.status = jobs::JobStatus::CANCELED;
        jobs::default_job_manager().update_job(prepared.job_id, change);
        log::get()->info("stt diagnostic {} canceled: its client went away", prepared.job_id);
        http::Response gone =
            http::Response::json(nlohmann::ordered_json::object(), kClientClosedRequest);
        gone.close_connection = true;
        return gone;
      }
    }
    if (run->error) std::rethrow_exception(run->error);
    http::Response response = http::Response::json(run->result);
    response.set_header("X-Ondara-Job-ID", prepared.job_id);
    return response;
  });
  app.post("/v1/jobs/diagnostics/stt/real-model", [current_config](http::Request& request) {
    Prepared prepared = prepare(request, current_config);
    // Background work after the answer: the engine's small task pool, in submission order.
    const bool queued =
        support::default_task_pool().submit([config = prepared.config, id = prepared.job_id] {
          try {
            diagnostics::run_stt_diagnostic(config, id);
          } catch (const std::exception& error) {
            log::get()->warn("stt diagnostic job {} failed: {}", id, error.what());
          }
        });
    if (!queued) {
      jobs::update_job_error(
          prepared.job_id,
          std::make_exception_ptr(OndaraError({.code = "job_interrupted",
                                               .message = "The engine is shutting down.",
                                               .status_code = 503,
                                               .retryable = true})));
    }
    return http::Response::json(
        {{"id", prepared.job_id}, {"task", diagnostics::DIAGNOSTIC_TASK}, {"status", "queued"}},
        202);
  });
}

}  // namespace ondara::sidecar::routes
