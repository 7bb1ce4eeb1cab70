/*
 * Keeps audit notes on a request and decides whether the request is persisted. set_audit_context,
 * input_summary and add_output_artifact_id share data through request.state, and input_summary
 * gives null unless an object summary is already stored there. should_persist_request_audit reads
 * none of that state: it decides from the method, path and capability it is given.
 */
#include "ondara_sidecar/audit.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>

namespace ondara::sidecar::audit {
namespace {

using Names = std::span<const std::string_view>;

// Capabilities whose requests are always kept, whatever their method.
constexpr std::array<std::string_view, 0> kKeptCapabilities{};
// An empty table matches nothing, so the step that uses it falls through to the next rule. An
// empty string as a prefix entry, by contrast, would match every value.
constexpr std::array<std::string_view, 0> kKeptCapabilityPrefixes{};
// Paths that are never persisted.
constexpr std::array<std::string_view, 0> kNeverPersistedPaths{};
constexpr std::array<std::string_view, 0> kNeverPersistedPathPrefixes{};
// Capabilities whose requests are skipped.
constexpr std::array<std::string_view, 0> kSkippedCapabilities{};
constexpr std::array<std::string_view, 0> kSkippedCapabilityPrefixes{};

constexpr std::array<std::string_view, 4> kWritingMethods{"POST", "PUT", "PATCH", "DELETE"};
constexpr std::string_view kJobsPrefix = "/v1/jobs/";
// Needed besides kJobsPrefix because "/v1/jobs/models/download/42" leaves "models/download/42"
// after that one, which has a slash, but just "42" after this one.
constexpr std::string_view kModelDownloadJobsPrefix = "/v1/jobs/models/download/";

std::string_view trim(std::string_view text) {
  // The cast matters because isspace is undefined for negative char values, which non-ASCII bytes
  // give where char is signed.
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

bool contains(Names names, std::string_view value) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

bool has_prefix_in(Names prefixes, std::string_view value) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return value.starts_with(prefix); });
}

bool matches(std::string_view value, Names exact, Names prefixes) {
  return contains(exact, value) || has_prefix_in(prefixes, value);
}

// One path segment after `prefix`, non-empty and without a further "/".
bool is_single_segment_under(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return false;
  const std::string_view rest = path.substr(prefix.size());
  // Under "/v1/jobs/", the path "/v1/jobs/42" passes, while "/v1/jobs/42/events" and the bare
  // prefix do not.
  return !rest.empty() && rest.find('/') == std::string_view::npos;
}

// GET of one job's status, or of a model-download job's status.
bool is_job_status_poll(std::string_view method, std::string_view path) {
  if (method != "GET") return false;
  return is_single_segment_under(path, kJobsPrefix) ||
         is_single_segment_under(path, kModelDownloadJobsPrefix);
}

bool is_job_creation(std::string_view method, std::string_view path) {
  return method == "POST" && path.starts_with(kJobsPrefix);
}

}  // namespace

std::optional<std::string> caller_for_request(const http::Request& request) {
  const auto value = request.header(CALLER_HEADER);
  if (!value) return std::nullopt;
  const std::string_view trimmed = trim(*value);
  if (trimmed.empty()) return std::nullopt;
  // trimmed is only a view, so the caller gets its own copy.
  return std::string(trimmed);
}

void set_audit_context(http::Request& request, std::optional<std::string> capability_id,
                       nlohmann::ordered_json input_summary) {
  nlohmann::ordered_json context = nlohmann::ordered_json::object();
  // The explicit ordered_json gives both branches one type. An absent capability is stored as JSON
  // null, so the key is there either way.
  context["capability_id"] = capability_id ? nlohmann::ordered_json(*capability_id) : nullptr;
  context["input_summary"] = std::move(input_summary);
  request.state.audit_context = std::move(context);
}

nlohmann::ordered_json* input_summary(http::Request& request) {
  nlohmann::ordered_json& context = request.state.audit_context;
  if (!context.is_object()) return nullptr;
  const auto summary = context.find("input_summary");
  if (summary == context.end() || !summary->is_object()) return nullptr;
  // The pointer leads into the stored context, so a later set_audit_context on the same request
  // makes it invalid.
  return &*summary;
}

void add_output_artifact_id(http::Request& request, const std::string& artifact_id) {
  auto& ids = request.state.audit_output_artifact_ids;
  // The first id creates the list; ids then stay in the order they were added.
  if (!ids) ids.emplace();
  if (std::find(ids->begin(), ids->end(), artifact_id) == ids->end()) ids->push_back(artifact_id);
}

bool should_persist_request_audit(std::string_view method, std::string_view path,
                                  std::optional<std::string_view> capability_id) {
  path = path.substr(0, path.find('?'));
  const std::string_view capability = capability_id ? trim(*capability_id) : std::string_view{};
  const std::string verb = upper(method);

  // The first rule that matches decides, so a kept capability wins over a never-persisted path.
  if (!capability.empty() && matches(capability, kKeptCapabilities, kKeptCapabilityPrefixes)) {
    return true;
  }
  if (matches(path, kNeverPersistedPaths, kNeverPersistedPathPrefixes)) return false;
  if (is_job_status_poll(verb, path)) return false;
  if (!capability.empty() &&
      matches(capability, kSkippedCapabilities, kSkippedCapabilityPrefixes)) {
    return false;
  }
  if (is_job_creation(verb, path)) return true;
  // A "patch" request to "/v1/voices/7?x=1" arrives here as PATCH on "/v1/voices/7" and is
  // persisted.
  return contains(kWritingMethods, verb);
}

}  // namespace ondara::sidecar::audit
