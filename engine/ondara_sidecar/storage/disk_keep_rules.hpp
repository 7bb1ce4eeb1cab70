#pragma once
// The storage retention settings the engine keeps in its metadata.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace ondara::sidecar::disk_keep_rules {

// The stored metadata keys of the two retention periods.
inline constexpr const char* AUDIT_RETENTION_DAYS_KEY = "settings.storage.audit_retention_days";
inline constexpr const char* HISTORY_RETENTION_DAYS_KEY = "settings.storage.history_retention_days";
inline constexpr std::int64_t DEFAULT_AUDIT_RETENTION_DAYS = 30;
inline constexpr std::int64_t DEFAULT_HISTORY_RETENTION_DAYS = 90;
inline constexpr std::int64_t MAX_RETENTION_DAYS = 3650;

// A stored text as days: blanks around it trimmed, an optional sign, decimal digits only, and
// the value in 0..3650; absent otherwise.
std::optional<std::int64_t> _normalize_retention_days(std::optional<std::string_view> value);

// The stored audit retention in days when it is a whole number in 0..3650, else 30.
std::int64_t resolved_audit_retention_days();
// The stored history retention in days when it is a whole number in 0..3650, else 90.
std::int64_t resolved_history_retention_days();

// {"object": "storage.retention_policy", "audit_retention_days", "history_retention_days"}.
nlohmann::ordered_json disk_keep_rules_payload();

// Both values written in one metadata batch, then the payload read back. No range check here.
nlohmann::ordered_json set_disk_keep_rules(std::int64_t audit_retention_days,
                                           std::int64_t history_retention_days);

}  // namespace ondara::sidecar::disk_keep_rules
