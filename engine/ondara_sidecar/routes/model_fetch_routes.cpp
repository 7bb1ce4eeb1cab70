/*
 * Starts and steers model downloads, clears download leftovers, and lists and starts runtime
 * installs. Handlers turn the body into a typed request, set the audit context and pass the work
 * to the download or install manager, while job records are read from the job manager. Both kinds
 * of start follow the same order: obtain a job id, read the record, then launch the work on the
 * manager's thread and answer 202. Launching last keeps the answer a picture of the job before its
 * work began. The same body readers serve the routes and the parse functions at the end.
 */
#include "ondara_sidecar/routes/model_fetch_routes.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ondara_sidecar/agent/catalog.hpp"
#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/model_downloads/manager.hpp"
#include "ondara_sidecar/models/registry.hpp"
#include "ondara_sidecar/runtimes/runtime_setup.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::model_fetch_routes {
namespace {

using field_reader::FieldReader;
using nlohmann::ordered_json;

// The readers do not stop at a bad field: problems gather in the FieldReader's list, so the
// returned struct may only be used once parse_json has found that list empty.
ModelDownloadRequest read_download(FieldReader& reader) {
  ModelDownloadRequest body;
  body.model = reader.required_string("model");
  body.model_ref = reader.optional_string("model_ref");
  return body;
}

ModelDownloadCacheClearRequest read_cache_clear(FieldReader& reader) {
  return {reader.required_string("model_ref")};
}

RuntimeCapabilityInstallRequest read_install(FieldReader& reader) {
  return {reader.required_string("capability_id")};
}

// The request model read from the body; 422 with every field problem.
template <class Model>
Model parse_json(const ordered_json& body, field_reader::ModelReader<Model> read) {
  ordered_json problems = ordered_json::array();
  // The reader writes into `problems`, which is why the list is checked only after `read` has run.
  // The "body" element starts the path under which a problem is reported.
  FieldReader reader(body, ordered_json::array({"body"}), problems);
  Model model = read(reader);
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return model;
}

template <class Model>
Model parse_body(http::Request& request, field_reader::ModelReader<Model> read) {
  return parse_json(request.json_body(), read);
}

using model_downloads::refuse;

// A 500 marked retryable, for the case where a manager returned an id but the job manager has no
// record under it.
[[noreturn]] void job_creation_failed(const char* message, const char* suggestion) {
  OndaraErrorArgs args;
  args.code = "job_creation_failed";
  args.message = message;
  args.type = "server_error";
  args.status_code = 500;
  args.retryable = true;
  args.suggestion = suggestion;
  throw OndaraError(std::move(args));
}

// Returns a pointer into `models`, so the caller must keep that value alive and unchanged while
// using it. Entries that are not objects are skipped, because value() throws on them; a missing id
// reads as null and matches no name.
const ordered_json* descriptor_of(const ordered_json& models, const std::string& model) {
  if (!models.is_array()) return nullptr;
  for (const ordered_json& descriptor : models) {
    if (descriptor.is_object() && descriptor.value("id", ordered_json()) == model)
      return &descriptor;
  }
  return nullptr;
}

// Checks go from the model to the variant, and no job exists until all have passed. The model must
// be in the registry and also in the list currently exposed; the variant must then be one the
// registry holds for that model.
http::Response create_model_download_job(http::Request& request,
                                         const app_providers::CurrentConfig& current_config,
                                         const app_providers::CurrentModels& current_models) {
  const ModelDownloadRequest body = parse_body(request, read_download);
  audit::set_audit_context(
      request, "models.download",
      {{"model", body.model},
       {"model_ref", body.model_ref ? ordered_json(*body.model_ref) : nullptr}});
  // Kept in a local for the whole function, because `descriptor` points into it.
  const ordered_json models = current_models(current_config());
  const registry::RegistryEntry* entry = registry::find_entry(body.model);
  if (entry == nullptr) {
    refuse("model_unavailable", "Model '" + body.model + "' is not registered.",
           "Call GET /v1/models and choose a registered model id.", 404);
  }
  const ordered_json* descriptor = descriptor_of(models, body.model);
  if (descriptor == nullptr) {
    refuse("model_unavailable", "Model '" + body.model + "' is not currently exposed.",
           "Reload models and choose a registered model.", 404);
  }
  // Only an explicit false refuses the download. A missing or non-boolean flag lets the request go
  // on.
  if (const auto it = descriptor->find("requires_download");
      it != descriptor->end() && it->is_boolean() && !it->get<bool>()) {
    refuse("model_download_not_supported",
           "Model '" + body.model +
               "' is served by an external runtime and does not support Ondara-managed downloads.",
           "Configure the external runtime directly, then retry the speech request.", 400);
  }
  ordered_json picked = nullptr;
  // The order is the preference: the caller's variant, then the active one, then the descriptor's
  // own model_ref. With no model_ref in the request and an active_variant of "org/a", "org/a" is
  // picked and the third candidate is never looked at.
  for (const ordered_json& candidate :
       {body.model_ref ? ordered_json(*body.model_ref) : ordered_json(nullptr),
        descriptor->value("active_variant", ordered_json()),
        descriptor->value("model_ref", ordered_json())}) {
    if (json_text::truthy(candidate)) {
      picked = candidate;
      break;
    }
  }
  // Covers both no usable candidate, where `picked` is still null, and a descriptor that holds
  // something other than a string.
  if (!picked.is_string()) {
    refuse("model_variant_unavailable",
           "Model '" + body.model + "' does not expose a downloadable active variant.",
           "Call GET /v1/models and choose a model with an active variant.", 400);
  }
  const std::string model_ref = picked.get<std::string>();
  // The chosen variant is checked wherever it came from, so a caller cannot have an arbitrary
  // repository downloaded by naming it in model_ref.
  const bool registered = std::any_of(
      entry->variants.begin(), entry->variants.end(),
      [&](const registry::RegistryVariant& variant) { return variant.model_ref == model_ref; });
  if (!registered) {
    refuse("model_variant_unavailable",
           "Model variant '" + model_ref + "' is not registered for '" + body.model + "'.",
           "Call GET /v1/models and choose a listed variant.", 400);
  }
  auto& manager = model_downloads::default_model_download_manager();
  // `created` decides both the change to processing below and the launch at the end. When it is
  // false, the job behind the id keeps its status and progress and gets no second launch, and the
  // caller still receives that job with a 202.
  const auto [job_id, created] = manager.start_download(*entry, model_ref);
  std::optional<jobs::Job> job = jobs::default_job_manager().get_job(job_id);
  if (!job) {
    job_creation_failed("Ondara could not create the model download job.",
                        "Retry the download once.");
  }
  if (created) {
    jobs::JobChange change;
    change.status = jobs::JobStatus::PROCESSING;
    change.progress = 0.0;
    // If the update finds no job, the record read above is kept, so the answer always has one to
    // show.
    if (std::optional<jobs::Job> updated = jobs::default_job_manager().update_job(job_id, change)) {
      job = std::move(updated);
    }
  }
  ordered_json response = job->to_json();
  // Taken after the status change; without a snapshot the answer simply has no "download" field.
  if (std::optional<ordered_json> snapshot = manager.snapshot_for_job(job_id)) {
    response["download"] = std::move(*snapshot);
  }
  // The run starts once the answer is whole, so nothing of it shows in the answer. The HTTP
  // server has no tasks that run after the answer is sent; the manager's own thread stands in.
  if (created) manager.launch_download(*entry, model_ref, job_id);
  return http::Response::json(response, 202);
}

// The manager's method is a template argument, so pause, resume and cancel share this one body and
// differ only in the method and the audit name. It does not look the job up first: an unknown id
// is left to the manager.
template <ordered_json (model_downloads::ModelDownloadManager::*Operation)(const std::string&)>
http::Response job_operation(http::Request& request, const char* capability) {
  const std::string job_id = request.path_param("job_id");
  audit::set_audit_context(request, capability, {{"job_id", job_id}});
  return http::Response::json(
      (model_downloads::default_model_download_manager().*Operation)(job_id));
}

http::Response clear_model_download_cache(http::Request& request) {
  const ModelDownloadCacheClearRequest body = parse_body(request, read_cache_clear);
  audit::set_audit_context(request, "models.download.cache.clear", {{"model_ref", body.model_ref}});
  // Stripping serves only this blank test; the manager gets the ref exactly as it was sent. The
  // audit context is already set, so a refused blank ref has one too.
  if (unicode_text::strip(body.model_ref).empty()) {
    refuse("invalid_request", "Model ref is required.",
           "Choose a specific model variant and try again.", 400);
  }
  // Runs before the size cache is dropped, so sizes measured afterwards reflect the removal. If it
  // throws, the cache stays as it was.
  ordered_json cleared =
      model_downloads::default_model_download_manager().clear_download_cache(body.model_ref);
  // The removed files would otherwise keep counting in the catalogue's sizes until they expire.
  catalog::invalidate_directory_size_cache();
  return http::Response::json(std::move(cleared));
}

http::Response clear_completed_model_downloads(http::Request& request) {
  audit::set_audit_context(request, "models.download.completed.clear", ordered_json::object());
  return http::Response::json(
      model_downloads::default_model_download_manager().clear_completed_downloads());
}

http::Response list_runtime_install_jobs(http::Request& request) {
  audit::set_audit_context(request, "runtime.install.list", ordered_json::object());
  // Comes before the listing, so any job it changes is listed in its new state.
  runtime_setup::default_runtime_install_manager().reconcile_interrupted_jobs();
  std::vector<jobs::Job> found =
      jobs::default_job_manager().list_jobs(std::set<std::string>{"runtime.install"});
  // Greater-than puts the largest updated_at first. Equal times fall back to created_at and then
  // to id, so jobs updated at the same moment still come out in a fixed order.
  std::sort(found.begin(), found.end(), [](const jobs::Job& a, const jobs::Job& b) {
    return std::tie(a.updated_at, a.created_at, a.id) > std::tie(b.updated_at, b.created_at, b.id);
  });
  ordered_json data = ordered_json::array();
  for (const jobs::Job& job : found) data.push_back(job.to_json());
  return http::Response::json({{"data", std::move(data)}});
}

http::Response create_runtime_install_job(http::Request& request) {
  const RuntimeCapabilityInstallRequest body = parse_body(request, read_install);
  audit::set_audit_context(request, "runtime.install", {{"capability_id", body.capability_id}});
  auto& manager = runtime_setup::default_runtime_install_manager();
  // Only yields the job id; the install itself begins with launch_install below, which needs both
  // the capability and this id.
  const std::string job_id = manager.start_install(body.capability_id);
  // Read before the install starts, so the answer shows the job as started.
  const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(job_id);
  if (!job) {
    job_creation_failed("Ondara could not create the runtime installation job.",
                        "Retry the installation once.");
  }
  // The HTTP server has no tasks that run after the answer is sent, so the install starts on the
  // manager's own thread here; the answer is the record read above either way.
  manager.launch_install(body.capability_id, job_id);
  return http::Response::json(job->to_json(), 202);
}

}  // namespace

// This and the next two functions apply the routes' own field rules to JSON already in hand,
// without an HTTP request, and raise the same validation error.
ModelDownloadRequest parse_model_download_request(const ordered_json& body) {
  return parse_json(body, read_download);
}
ModelDownloadCacheClearRequest parse_cache_clear_request(const ordered_json& body) {
  return parse_json(body, read_cache_clear);
}
RuntimeCapabilityInstallRequest parse_runtime_install_request(const ordered_json& body) {
  return parse_json(body, read_install);
}

void register_model_fetch_routes(http::Application& app,
                                 app_providers::CurrentConfig current_config,
                                 app_providers::CurrentModels current_models) {
  // The providers are captured, not their results, so each download request sees the configuration
  // and models of that moment.
  app.post("/v1/jobs/models/download", [current_config, current_models](http::Request& request) {
    return create_model_download_job(request, current_config, current_models);
  });
  // The placeholder must stay named job_id in these three paths, since job_operation reads the
  // path parameter under that name.
  app.post("/v1/jobs/models/download/{job_id}/pause", [](http::Request& request) {
    return job_operation<&model_downloads::ModelDownloadManager::pause_download>(
        request, "models.download.pause");
  });
  app.post("/v1/jobs/models/download/{job_id}/resume", [](http::Request& request) {
    return job_operation<&model_downloads::ModelDownloadManager::resume_download>(
        request, "models.download.resume");
  });
  app.post("/v1/jobs/models/download/{job_id}/cancel", [](http::Request& request) {
    return job_operation<&model_downloads::ModelDownloadManager::cancel_download>(
        request, "models.download.cancel");
  });
  app.post("/v1/models/download/cache/clear", clear_model_download_cache);
  app.post("/v1/models/download/completed/clear", clear_completed_model_downloads);
  app.get("/v1/jobs/runtime/install", list_runtime_install_jobs);
  app.post("/v1/jobs/runtime/install", create_runtime_install_job);
}

}  // namespace ondara::sidecar::model_fetch_routes
