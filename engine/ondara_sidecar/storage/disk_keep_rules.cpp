/*
 * Keeps two retention periods, in days, as text in the state store's metadata and turns them back
 * into numbers on reading. Reads go through one lookup, which uses the default when the entry is
 * missing or its text is not an accepted number of days.
 */
#include "ondara_sidecar/storage/disk_keep_rules.hpp"

#include <charconv>
#include <map>
#include <string>

#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::disk_keep_rules {
namespace {

std::int64_t resolved(const char* key, std::int64_t fallback) {
  const auto stored = persistence::get_default_state_store().get_metadata(std::string(key));
  if (!stored) return fallback;
  // A stored 0 is a valid value and is returned as such; only refused text leads to the fallback.
  return _normalize_retention_days(*stored).value_or(fallback);
}

}  // namespace

std::optional<std::int64_t> _normalize_retention_days(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string text = unicode_text::strip(std::string(*value));
  // std::from_chars accepts no leading plus, so one is removed by hand: "+30" gives 30, while
  // "++30" is refused.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t days = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
  // The whole text must be consumed, so "30d" is refused, as is a number too large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (text == "-" || days < 0 || days > MAX_RETENTION_DAYS) return std::nullopt;
  return days;
}

std::int64_t resolved_audit_retention_days() {
  return resolved(AUDIT_RETENTION_DAYS_KEY, DEFAULT_AUDIT_RETENTION_DAYS);
}

std::int64_t resolved_history_retention_days() {
  return resolved(HISTORY_RETENTION_DAYS_KEY, DEFAULT_HISTORY_RETENTION_DAYS);
}

nlohmann::ordered_json disk_keep_rules_payload() {
  nlohmann::ordered_json payload{{"object", "storage.retention_policy"}};
  payload["audit_retention_days"] = resolved_audit_retention_days();
  payload["history_retention_days"] = resolved_history_retention_days();
  return payload;
}

nlohmann::ordered_json set_disk_keep_rules(std::int64_t audit_retention_days,
                                           std::int64_t history_retention_days) {
  persistence::get_default_state_store().set_metadata_entries(
      {{AUDIT_RETENTION_DAYS_KEY, std::to_string(audit_retention_days)},
       {HISTORY_RETENTION_DAYS_KEY, std::to_string(history_retention_days)}});
  // The answer is read back from the store, not copied from the arguments.
  return disk_keep_rules_payload();
}

}  // namespace ondara::sidecar::disk_keep_rules
