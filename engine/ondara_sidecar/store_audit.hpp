#pragma once
// The request audit log: one row per HTTP request, keyed by its request id.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ondara::sidecar::persistence {

class SQLitePersistenceHost;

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

class SQLiteRequestAuditMixin {
 public:
  // Inserts the record, or replaces every field of the row with the same request id.
  void record_request_audit(const RequestAuditRecord& record);

 protected:
  explicit SQLiteRequestAuditMixin(SQLitePersistenceHost& host) : host_(host) {}
  ~SQLiteRequestAuditMixin() = default;

 private:
  SQLitePersistenceHost& host_;
};

}  // namespace ondara::sidecar::persistence
