#pragma once
// Which answered requests are written to the request audit log, and the matching SQL condition
// for records already stored ("meaningful" entries).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondara::sidecar::audit_keep_rules {

// Capability id -> request paths the audit filter also accepts for that capability, in order.
const std::vector<std::pair<std::string, std::vector<std::string>>>& CAPABILITY_PATH_ALIASES();

// True when the request's audit record is to be written. The path is cut at "?", the
// capability trimmed (blank counts as absent) and the method upper-cased before deciding.
bool should_persist_request_audit(std::string_view method, std::string_view path,
                                  std::optional<std::string_view> capability_id = std::nullopt);

// True for a path (without query) that reads the status of one job: /v1/jobs/<one segment>,
// except the job-creation paths and paths ending in "/cancel".
bool _is_job_status_poll_path(std::string_view path);

// A parenthesised SQL boolean over the columns method, path and capability_id; no placeholders.
const std::string& meaningful_request_audit_sql();

}  // namespace ondara::sidecar::audit_keep_rules
