#pragma once
// The storage retention settings the engine keeps in its metadata.

#include <cstdint>

namespace ondara::sidecar::disk_keep_rules {

// The stored metadata key of the request audit retention.
inline constexpr const char* AUDIT_RETENTION_DAYS_KEY = "settings.storage.audit_retention_days";
inline constexpr std::int64_t DEFAULT_AUDIT_RETENTION_DAYS = 30;
inline constexpr std::int64_t MAX_RETENTION_DAYS = 3650;

// The stored audit retention in days when it is a whole number in 0..3650, else 30.
std::int64_t resolved_audit_retention_days();

// The stored metadata key of the history retention.
inline constexpr const char* HISTORY_RETENTION_DAYS_KEY = "settings.storage.history_retention_days";
inline constexpr std::int64_t DEFAULT_HISTORY_RETENTION_DAYS = 90;

// The stored history retention in days when it is a whole number in 0..3650, else 90.
std::int64_t resolved_history_retention_days();

}  // namespace ondara::sidecar::disk_keep_rules
