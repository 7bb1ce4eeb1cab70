#pragma once
// Request audit records (filled by the audit operations).

namespace ondara::core {

struct RequestAuditPage {
  bool operator==(const RequestAuditPage&) const = default;
};
struct RequestAuditSummary {
  bool operator==(const RequestAuditSummary&) const = default;
};

}  // namespace ondara::core
