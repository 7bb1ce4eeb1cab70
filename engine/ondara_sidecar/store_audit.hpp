#pragma once
// The request audit log: one row per HTTP request, keyed by its request id.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/store_contract.hpp"

namespace ondara::sidecar::persistence {

struct RequestAuditRecord {
  std::string request_id;
  std::string method;
  std::string path;
  int status_code = 0;
  std::optional<std::string> client_host;
  std::optional<std::string> user_agent;
  double duration_ms = 0.0;
  std::string started_at;
  std::string completed_at;
  std::optional<std::string> capability_id;
  std::optional<std::string> caller;
  nlohmann::ordered_json input_summary;  // null when absent
  std::optional<std::vector<std::string>> output_artifact_ids;
};

class SQLiteRequestAuditMixin : public virtual SQLitePersistenceHost {
 public:
  // Inserts the record, or overwrites every other column of the row with its request id.
  void record_request_audit(const RequestAuditRecord& record);
};

}  // namespace ondara::sidecar::persistence
