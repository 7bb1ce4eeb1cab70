#pragma once
// The request audit log: one row per audited HTTP request (table "request_audit_logs"), paged
// newest first by its growing row id, filtered, summarised, listed by caller and purged by age.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ondara_sidecar/store/store_contract.hpp"
#include "ondara_sidecar/store/store_records.hpp"

namespace ondara::sidecar::persistence {

// The filters of the listing and the totals. `cursor`: rows with a smaller id only (text that
// is not a decimal integer counts as 0). `status` "failed": status 400 and above. `query_text`:
// a case-insensitive LIKE search over the text columns ("%" and "_" keep their LIKE meaning).
struct RequestAuditFilter {
  std::optional<std::string> cursor{};
  std::optional<std::string> request_id{};
  std::optional<std::string> capability_id{};
  std::optional<std::string> caller{};
  std::optional<std::string> status{};
  std::optional<std::string> query_text{};
  bool meaningful_only = false;
  // Leaves out the reads of the audit routes themselves.
  bool exclude_audit_queries = true;
};

struct RequestAuditSummary {
  std::int64_t request_count = 0;
  std::int64_t failure_count = 0;
  std::int64_t caller_count = 0;
  std::int64_t artifact_count = 0;

  bool operator==(const RequestAuditSummary&) const = default;
};

// The WHERE clauses and their parameters, in placeholder order. It takes the filter of the list
// and the summary whole, so a default filter leaves out the audit routes' own reads (their
// default); a caller that wants them sets exclude_audit_queries to false.
std::pair<std::vector<std::string>, std::vector<sqlite::Value>> _request_audit_filter_clauses(
    const RequestAuditFilter& filter);

class SQLiteAuditMixin : public virtual SQLitePersistenceHost {
 public:
  // Inserts the record, or overwrites every other column of the row with its request id (the
  // row keeps its id, and so its place in the listing).
  void record_request_audit(const PersistedRequestAuditRecord& record);
  // At most `limit` rows, highest id first. A stored output ids text that is not JSON fails the
  // whole call.
  std::vector<PersistedRequestAuditRecord> load_request_audits(
      std::int64_t limit = 50, const RequestAuditFilter& filter = {});
  // The totals under the filter (its cursor is not used).
  RequestAuditSummary summarize_request_audits(const RequestAuditFilter& filter = {});
  // The distinct non-empty callers, ordered by their lower-case form.
  std::vector<std::string> load_request_audit_callers(
      const std::optional<std::string>& capability_id = std::nullopt, bool meaningful_only = false,
      bool exclude_audit_queries = false);
  // Removes rows completed more than `retention_days` days ago and compacts the database when
  // any went; 0 days or less removes nothing. The rows removed.
  std::int64_t purge_request_audits(std::int64_t retention_days);
  // A size estimate of the table: 384 bytes per row plus its JSON texts. Runs on the caller's
  // connection, without lock or schema step.
  static std::int64_t _estimate_request_audit_bytes_on(sqlite::Connection& connection);
  static PersistedRequestAuditRecord _request_audit_from_row(const sqlite::Row& row);
};

}  // namespace ondara::sidecar::persistence
