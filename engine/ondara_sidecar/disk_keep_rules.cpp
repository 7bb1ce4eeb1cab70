/*
 * Turns two retention settings stored as metadata text into day counts, using one shared parser
 * and a separate default for each. The store is asked on every call, so nothing is cached here.
 */
#include "ondara_sidecar/disk_keep_rules.hpp"

#include <charconv>
#include <string>

#include "ondara_sidecar/persistence.hpp"
#include "ondara_sidecar/unicode_text.hpp"

namespace ondara::sidecar::disk_keep_rules {

namespace {

// The stored days under `key` when they are a whole number in 0..MAX_RETENTION_DAYS.
std::int64_t resolved_days(const char* key, std::int64_t fallback) {
  const auto stored = persistence::get_default_state_store().get_metadata(key);
  if (!stored) return fallback;
  const std::string text = unicode_text::strip(*stored);
  std::int64_t days = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
  // from_chars stops at the first character that is no digit, so "30 days" leaves `end` short of
  // the text and gives the fallback. 0 and 3650 are accepted; 3651, "-1" and a number too large
  // for 64 bits are not.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || days < 0 ||
      days > MAX_RETENTION_DAYS) {
    return fallback;
  }
  return days;
}

}  // namespace

std::int64_t resolved_audit_retention_days() {
  return resolved_days(AUDIT_RETENTION_DAYS_KEY, DEFAULT_AUDIT_RETENTION_DAYS);
}

std::int64_t resolved_history_retention_days() {
  return resolved_days(HISTORY_RETENTION_DAYS_KEY, DEFAULT_HISTORY_RETENTION_DAYS);
}

}  // namespace ondara::sidecar::disk_keep_rules
