/*
 * Answers two requests on one path: POST starts a runtime install and GET lists the install jobs.
 * A start checks the body, sets the audit context, obtains a job id from the install manager,
 * reads that job back and only then launches the work. Both handlers build their answers from the
 * job manager's records, and failures leave as exceptions.
 */
#include "ondara_sidecar/model_fetch_routes.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ondara_sidecar/audit.hpp"
#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/jobs.hpp"
#include "ondara_sidecar/runtime_setup.hpp"

namespace ondara::sidecar::model_fetch_routes {
namespace {

using nlohmann::ordered_json;

std::string capability_id_of(http::Request& request) {
  const ordered_json body = request.json_body();
  const auto field_error = [&](const char* type, const char* message, const ordered_json& input) {
    return http::ValidationError(
        ordered_json::array({{{"type", type},
                              {"loc", ordered_json::array({"body", "capability_id"})},
                              {"msg", message},
                              {"input", input}}}));
  };
  // A body that is not an object counts as a missing field, and the error echoes the whole body.
  // For a wrong type only the value is echoed: {"capability_id": 5} reports "string_type" with
  // input 5.
  if (!body.is_object() || !body.contains("capability_id")) {
    throw field_error("missing", "Field required", body);
  }
  // The body is const, so operator[] cannot add a key; the contains check above must come first.
  const ordered_json& value = body["capability_id"];
  if (!value.is_string()) throw field_error("string_type", "Input should be a valid string", value);
  return value.get<std::string>();
}

http::Response start_runtime_install(http::Request& request) {
  const std::string capability_id = capability_id_of(request);
  audit::set_audit_context(request, "runtime.install", {{"capability_id", capability_id}});
  auto& manager = runtime_setup::default_runtime_install_manager();
  const std::string job_id = manager.start_install(capability_id);
  // Read before the install starts, so the answer shows the job as started.
  const std::optional<jobs::Job> job = jobs::default_job_manager().get_job(job_id);
  // Throwing here keeps launch_install from running for a job that the client could not be told
  // about.
  if (!job) {
    OndaraErrorArgs args;
    args.code = "job_not_found";
    args.message = "The runtime install job could not be read back.";
    args.status_code = 500;
    throw OndaraError(std::move(args));
  }
  manager.launch_install(capability_id, job_id);
  return http::Response::json(job->to_json(), 202);
}

http::Response list_runtime_installs(http::Request&) {
  // Runs before the listing, so the answer already reflects what it changes.
  runtime_setup::default_runtime_install_manager().reconcile_interrupted_jobs();
  std::vector<jobs::Job> found =
      jobs::default_job_manager().list_jobs(std::set<std::string>{"runtime.install"});
  // Oldest first; equal creation times fall back to the id, which keeps the order the same between
  // calls.
  std::sort(found.begin(), found.end(), [](const jobs::Job& a, const jobs::Job& b) {
    return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
  });
  ordered_json data = ordered_json::array();
  for (const jobs::Job& job : found) data.push_back(job.to_json());
  return http::Response::json({{"data", std::move(data)}});
}

}  // namespace

// The model download routes arrive with their own issue; the runtime installs are served here.
void register_model_fetch_routes(http::Application& app, app_providers::CurrentConfig,
                                 app_providers::CurrentModels) {
  app.post("/v1/jobs/runtime/install", start_runtime_install);
  app.get("/v1/jobs/runtime/install", list_runtime_installs);
}

}  // namespace ondara::sidecar::model_fetch_routes
