#include "ondara_sidecar/disk_keep_rules.hpp"

#include <charconv>
#include <string>

#include "ondara_sidecar/persistence.hpp"
#include "ondara_sidecar/unicode_text.hpp"

namespace ondara::sidecar::disk_keep_rules {

std::int64_t resolved_audit_retention_days() {
  const auto stored = persistence::get_default_state_store().get_metadata(AUDIT_RETENTION_DAYS_KEY);
  if (!stored) return DEFAULT_AUDIT_RETENTION_DAYS;
  const std::string text = unicode_text::strip(*stored);
  std::int64_t days = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || days < 0 ||
      days > MAX_RETENTION_DAYS) {
    return DEFAULT_AUDIT_RETENTION_DAYS;
  }
  return days;
}

}  // namespace ondara::sidecar::disk_keep_rules
