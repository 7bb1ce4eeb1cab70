/*
 * Runs a single recognition diagnostic as a tracked job: it marks the job as processing, finds or
 * builds a Qwen3 adapter, runs it through the runtime latch and stores the resulting record on the
 * job before returning it. A failure at any of these steps is first written to the job and then
 * rethrown, so the caller sees the exception too.
 */
#include "ondara_sidecar/agent/diagnostics.hpp"

#include <memory>

#include "ondara_sidecar/adapters/qwen3_listen.hpp"
#include "ondara_sidecar/inference/runtime_latch.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/speech/service.hpp"

namespace ondara::sidecar::diagnostics {

nlohmann::ordered_json run_stt_diagnostic(const config::SidecarConfig& config,
                                          const std::string& job_id) {
  auto& manager = jobs::default_job_manager();
  try {
    manager.update_job(job_id, {.status = jobs::JobStatus::PROCESSING, .progress = 1.0});
    const adapters::STTAdapters built = service::build_stt_adapters(config);
    std::shared_ptr<adapters::Qwen3ListenAdapter> adapter;
    if (const auto found = built.find(adapters::QWEN3_ASR_MODEL_ID); found != built.end()) {
      adapter = std::dynamic_pointer_cast<adapters::Qwen3ListenAdapter>(found->second);
    }
    // Must be worked out before the fallback below fills `adapter`; after that the null test would
    // no longer say whether the configured set held one.
    const bool configured = config.stt_adapter == adapters::QWEN3_ASR_MODEL_ID && adapter;
    if (!adapter) {
      adapter = std::make_shared<adapters::Qwen3ListenAdapter>(
          config.qwen3_asr_model, config.qwen3_alignment_enabled
                                      ? std::optional(config.qwen3_aligner_model)
                                      : std::nullopt);
    }
    // The diagnostic loads models: it runs under the runtime lock like every model task.
    const adapters::Qwen3ASRDiagnosticResult record = runtime_latch::mlx_runtime_execution(
        {.job_id = job_id, .task = DIAGNOSTIC_TASK, .mode = "sync"},
        [&] { return adapter->run_diagnostic(configured); });
    nlohmann::ordered_json body = record.to_dict();
    manager.update_job(job_id,
                       {.status = jobs::JobStatus::COMPLETED, .progress = 100.0, .result = body});
    return body;
  } catch (...) {
    // Recorded before the rethrow, so the job does not stay in processing.
    service::update_job_error(job_id, std::current_exception(), "diagnostic_failed");
    throw;
  }
}

}  // namespace ondara::sidecar::diagnostics
