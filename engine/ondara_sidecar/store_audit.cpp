#include "ondara_sidecar/store_audit.hpp"

namespace ondara::sidecar::persistence {

void SQLiteRequestAuditMixin::record_request_audit(const RequestAuditRecord&) {}

}  // namespace ondara::sidecar::persistence
