#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/audit/audit_keep_rules.hpp"
#include "ondara_sidecar/entry/app_layers.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/timefmt.hpp"

namespace ondara::sidecar::app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestIdLength = 64;
constexpr std::string_view kRequestIdPrefix = "req_";

bool is_request_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// What the audit row needs of a request.
struct AuditSubject {
  std::string method;
  std::string path;
  std::optional<std::string> client_host;
  std::optional<std::string> user_agent;
  std::optional<std::string> caller;
  http::RequestState state;
};

AuditSubject subject_of(const http::Request& request) {
  return AuditSubject{request.method,
                      request.path,
                      request.client_host,
                      request.header("user-agent"),
                      audit::caller_for_request(request),
                      request.state};
}

// The request's timing up to one recording point.
struct AuditTiming {
  std::string request_id;
  int status_code = 0;
  double duration_ms = 0.0;
  std::string started_at;
  std::string completed_at;
};

// The timing and the bookkeeping of one request, from the layer's start to a recording point.
// The time stamps are written out only for a request that is recorded; the start's is the one
// persistence::current_timestamp_iso() would have given then.
class RequestClock {
 public:
  explicit RequestClock(std::string request_id)
      : request_id_(std::move(request_id)),
        started_at_(std::chrono::system_clock::now()),
        start_(Clock::now()) {}

  const std::string& request_id() const { return request_id_; }

  AuditTiming until_now(int status_code) const {
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start_;
    return AuditTiming{request_id_, status_code, elapsed.count(),
                       timefmt::isoformat_utc(started_at_), persistence::current_timestamp_iso()};
  }

 private:
  std::string request_id_;
  std::chrono::system_clock::time_point started_at_;
  Clock::time_point start_;
};

// The audit context's capability id when it is a text.
std::optional<std::string> context_capability_id(const nlohmann::ordered_json& context) {
  if (!context.is_object()) return std::nullopt;
  const auto it = context.find("capability_id");
  if (it == context.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool policy_keeps(const std::string& method, const std::string& path,
                  const http::RequestState& state) {
  return audit_keep_rules::should_persist_request_audit(method, path,
                                                        context_capability_id(state.audit_context));
}

// The row for the request, or absent when the audit policy does not keep it.
std::optional<persistence::PersistedRequestAuditRecord> build_record(const AuditSubject& subject,
                                                                     const AuditTiming& timing) {
  if (!policy_keeps(subject.method, subject.path, subject.state)) return std::nullopt;
  const auto& context = subject.state.audit_context;
  const auto capability_id = context_capability_id(context);
  nlohmann::ordered_json input_summary = nullptr;
  if (context.is_object()) {
    if (auto it = context.find("input_summary"); it != context.end()) input_summary = *it;
  }
  return persistence::PersistedRequestAuditRecord{
      .request_id = timing.request_id,
      .method = subject.method,
      .path = subject.path,
      .status_code = timing.status_code,
      .client_host = subject.client_host,
      .user_agent = subject.user_agent,
      .duration_ms = timing.duration_ms,
      .started_at = timing.started_at,
      .completed_at = timing.completed_at,
      .capability_id = capability_id,
      .caller = subject.caller,
      .input_summary = std::move(input_summary),
      .output_artifact_ids =
          subject.state.audit_output_artifact_ids.value_or(std::vector<std::string>{})};
}

void log_audit_failure(const std::string& request_id, std::string_view what) {
  log::get()->error("request.audit_log_failed request_id={} error={}", request_id, what);
}

// Writes the request's audit row on the calling thread. A failure to build (caller detection
// included) or write the row is logged and swallowed; a failure to obtain the state store passes
// on.
void record_request_audit_log(const http::Request& request, const AuditTiming& timing) {
  std::optional<persistence::PersistedRequestAuditRecord> record;
  try {
    record = build_record(subject_of(request), timing);
  } catch (const std::exception& error) {
    log_audit_failure(timing.request_id, error.what());
    return;
  }
  if (!record) return;
  auto& store = persistence::get_default_state_store();
  try {
    store.record_request_audit(*record);
  } catch (const std::exception& error) {
    log_audit_failure(timing.request_id, error.what());
  }
}

// Records a request that did not open an event stream, when the audit policy keeps it.
void audit_finished_request(const http::Request& request, const RequestClock& clock,
                            int status_code) {
  bool kept = false;
  try {
    kept = policy_keeps(request.method, request.path, request.state);
  } catch (const std::exception& error) {
    log_audit_failure(clock.request_id(), error.what());
    return;
  }
  if (kept) record_request_audit_log(request, clock.until_now(status_code));
}

// Records an event stream once, when it ends; the stream's own end callback runs first.
void audit_after_stream(http::Response& response, const http::Request& request,
                        std::shared_ptr<const RequestClock> clock) {
  if (!response.stream) {
    throw std::logic_error("SSE response must expose an asynchronous body iterator");
  }
  // The request outlives its stream (the transport keeps it until the stream's end callback has
  // run), and the producer may still mark the audit state while streaming: read it at the end.
  const int response_status = response.status;
  response.on_stream_end = [previous = std::move(response.on_stream_end), &request, clock,
                            response_status] {
    std::exception_ptr failure;
    try {
      if (previous) previous();
    } catch (...) {
      failure = std::current_exception();
    }
    const int status = request.state.audit_stream_status_code.value_or(response_status);
    const AuditTiming timing = clock->until_now(status);
    try {
      record_request_audit_log(request, timing);
    } catch (const std::exception& error) {
      log_audit_failure(timing.request_id, error.what());
    }
    if (failure) std::rethrow_exception(failure);
  };
}

http::Response request_id_layer(http::Request& request, const http::Next& next) {
  const std::string request_id = sanitize_request_id(request.header(REQUEST_ID_HEADER));
  request.state.request_id = request_id;
  const RequestClock clock(request_id);
  http::Response response;
  try {
    response = next(request);
  } catch (...) {
    audit_finished_request(request, clock, 500);
    throw;
  }
  if (is_sse_streaming_response(response)) {
    audit_after_stream(response, request, std::make_shared<const RequestClock>(clock));
  } else {
    audit_finished_request(request, clock, response.status);
  }
  response.set_header(REQUEST_ID_HEADER, request_id);
  return response;
}

}  // namespace

std::string sanitize_request_id(const std::optional<std::string>& value) {
  if (!value || value->empty()) return ids::new_request_id();
  std::string kept;
  for (const char c : *value) {
    if (is_request_id_char(c)) kept += c;
    if (kept.size() == kMaxRequestIdLength) break;
  }
  if (kept.empty()) return ids::new_request_id();
  if (kept.starts_with(kRequestIdPrefix)) return kept;
  return std::string(kRequestIdPrefix) +
         kept.substr(0, kMaxRequestIdLength - kRequestIdPrefix.size());
}

bool is_sse_streaming_response(const http::Response& response) {
  const auto content_type = response.header("content-type");
  return content_type && content_type->starts_with("text/event-stream");
}

http::Middleware make_request_id_middleware() { return request_id_layer; }

}  // namespace ondara::sidecar::app
