/*
 * Works out who sent a request and stores audit notes in its state. set_audit_context replaces the
 * whole context, input_summary then opens its summary for additions, and add_output_artifact_id
 * keeps a separate list that does not depend on the context.
 */
#include "ondara_sidecar/audit/audit.hpp"

#include <algorithm>
#include <cctype>

#include "ondara_sidecar/support/ascii_text.hpp"

namespace ondara::sidecar::audit {
namespace {}  // namespace

std::optional<std::string> caller_for_request(const http::Request& request) {
  for (const char* header : {CALLER_HEADER, "User-Agent"}) {
    const auto value = request.header(header);
    if (!value) continue;
    const std::string_view trimmed = support::trim_ascii(*value, support::kHeaderSpace);
    // Copied because trimmed is only a view and value goes out of scope with each pass.
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

void set_audit_context(http::Request& request, std::optional<std::string> capability_id,
                       nlohmann::ordered_json input_summary) {
  nlohmann::ordered_json context = nlohmann::ordered_json::object();
  context["capability_id"] = capability_id ? nlohmann::ordered_json(*capability_id) : nullptr;
  context["input_summary"] = std::move(input_summary);
  request.state.audit_context = std::move(context);
}

nlohmann::ordered_json* input_summary(http::Request& request) {
  nlohmann::ordered_json& context = request.state.audit_context;
  if (!context.is_object()) return nullptr;
  const auto summary = context.find("input_summary");
  if (summary == context.end() || !summary->is_object()) return nullptr;
  // Keys added through this pointer change the stored context directly; calling set_audit_context
  // again makes the pointer invalid.
  return &*summary;
}

void add_output_artifact_id(http::Request& request, const std::string& artifact_id) {
  auto& ids = request.state.audit_output_artifact_ids;
  if (!ids) ids.emplace();
  if (std::find(ids->begin(), ids->end(), artifact_id) == ids->end()) ids->push_back(artifact_id);
}

}  // namespace ondara::sidecar::audit
