/*
 * Turns failures into stored job errors and derives look-up tables from the configuration and the
 * model catalogue. A failed job's exception is rethrown here to learn its type, logged, turned
 * into a JSON error object and handed to the job manager. The look-ups are built anew on each call
 * and keep no state, and malformed catalogue entries are passed over without an error.
 */
#include "ondara_sidecar/service.hpp"

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/log.hpp"

namespace ondara::sidecar::service {
namespace {

// Adds one reference, or nothing when the item is no object or either text is missing. A reference
// already present takes the newer status.
void add_reference(std::map<std::string, std::string>& refs, const nlohmann::ordered_json& item) {
  if (!item.is_object()) return;
  const auto ref = item.find("model_ref");
  const auto status = item.find("status");
  if (ref == item.end() || status == item.end()) return;
  if (!ref->is_string() || !status->is_string()) return;
  refs[ref->get<std::string>()] = status->get<std::string>();
}

nlohmann::ordered_json engine_error_object(const OndaraError& error) {
  nlohmann::ordered_json object = {{"code", error.code()},
                                   {"message", error.message()},
                                   {"suggestion", error.suggestion()}};
  // Without details the object ends at its three basic keys; type, retryable and status_code
  // appear only together with details.
  if (error.details().is_null()) return object;
  // Details are stored as a list in either case: {"a": 1} becomes [{"a": 1}], and a list stays as
  // it is.
  object["details"] = error.details().is_array() ? error.details()
                                                 : nlohmann::ordered_json::array({error.details()});
  object["type"] = error.type();
  object["retryable"] = error.retryable();
  object["status_code"] = error.status_code();
  return object;
}

std::string failure_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void update_job_error(const std::string& job_id, const std::exception_ptr& error,
                      const std::string& fallback_code, jobs::JobManager& manager) {
  // Only a job found as CANCELED stops here; when none is found, the update below is still
  // attempted.
  const auto job = manager.get_job(job_id);
  if (job && job->status == jobs::JobStatus::CANCELED) {
    log::get()->info("job.error_ignored_after_cancel job_id={} code={}", job_id, fallback_code);
    return;
  }
  nlohmann::ordered_json object;
  try {
    // Rethrowing is the way to reach the exception's real type. `error` must hold an exception, as
    // rethrowing an empty pointer is undefined.
    std::rethrow_exception(error);
  } catch (const OndaraError& failure) {
    log::get()->error("job.failed job_id={} code={} message={} suggestion={}", job_id,
                      failure.code(), failure.message(),
                      failure.suggestion().empty() ? "-" : failure.suggestion());
    object = engine_error_object(failure);
  } catch (...) {
    // The failure's own text may hold paths or library messages: it stays in the log.
    log::get()->error("job.failed job_id={} code={} message={}", job_id, fallback_code,
                      failure_text(error));
    object = {{"code", fallback_code},
              {"message", "Unexpected Ondara service error."},
              {"suggestion", "Check sidecar logs."}};
  }
  manager.update_job(job_id, {.status = jobs::JobStatus::FAILED, .error = std::move(object)});
}

// No engine is built into this program yet: every builder returns an empty set.
adapters::TTSAdapters build_tts_adapters(const config::SidecarConfig&) { return {}; }
adapters::STTAdapters build_stt_adapters(const config::SidecarConfig&) { return {}; }
adapters::VoiceSwapAdapters build_voice_swap_adapters(const config::SidecarConfig&) { return {}; }

VoicesByModel voices_by_model(const config::SidecarConfig& config) {
  // The inner sets drop duplicates: a configured kokoro voice of "default" leaves two names, not
  // three.
  return {{"kokoro", {"af_heart", "default", config.kokoro_voice}},
          {"qwen3-tts-custom-voice", {config.qwen3_tts_voice}},
          {"voxcpm", {config.voxcpm_voice}}};
}

ModelRefsByModel model_refs_by_model(const nlohmann::ordered_json& models) {
  ModelRefsByModel result;
  if (!models.is_array()) return result;
  for (const auto& entry : models) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    // Creates the model's entry even if no reference follows, so a model without usable references
    // maps to an empty map. A repeated id adds to the same entry.
    auto& refs = result[id->get<std::string>()];
    add_reference(refs, entry);
    const auto variants = entry.find("variants");
    if (variants == entry.end() || !variants->is_array()) continue;
    // Variants come after the entry itself, so on an equal model_ref the variant's status wins.
    for (const auto& variant : *variants) add_reference(refs, variant);
  }
  return result;
}

}  // namespace ondara::sidecar::service
