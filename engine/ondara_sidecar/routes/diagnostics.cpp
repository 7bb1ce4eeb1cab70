#include "ondara_sidecar/routes/diagnostics.hpp"

#include <list>
#include <memory>
#include <mutex>

#include "ondara_sidecar/diagnostics.hpp"
#include "ondara_sidecar/jobs.hpp"
#include "ondara_sidecar/log.hpp"
#include "ondara_sidecar/threads.hpp"

namespace ondara::sidecar::routes {
namespace {

// The threads of queued diagnostics; joined when the routes go.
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

}  // namespace

void register_diagnostic_routes(http::Application& app,
                                app_providers::CurrentConfig current_config) {
  app.post("/v1/diagnostics/stt/real-model", [current_config](http::Request&) {
    const config::SidecarConfig config = current_config();
    const jobs::Job job = jobs::default_job_manager().create_job(diagnostics::DIAGNOSTIC_TASK);
    http::Response response = http::Response::json(diagnostics::run_stt_diagnostic(config, job.id));
    response.set_header("X-Ondara-Job-ID", job.id);
    return response;
  });
  auto runners = std::make_shared<DiagnosticThreads>();
  app.post("/v1/jobs/diagnostics/stt/real-model", [current_config, runners](http::Request&) {
    const config::SidecarConfig config = current_config();
    const jobs::Job job = jobs::default_job_manager().create_job(diagnostics::DIAGNOSTIC_TASK);
    runners->start([config, id = job.id] {
      try {
        diagnostics::run_stt_diagnostic(config, id);
      } catch (const std::exception& error) {
        log::get()->warn("stt diagnostic job {} failed: {}", id, error.what());
      }
    });
    return http::Response::json({{"id", job.id}, {"task", job.task}, {"status", "queued"}}, 202);
  });
}

}  // namespace ondara::sidecar::routes
