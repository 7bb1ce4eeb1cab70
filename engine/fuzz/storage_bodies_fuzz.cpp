// Storage route input: the bytes split at the first newline into a retention-policy body and a
// history-policy body; the first line is also read as a stored retention text. Accepted day
// counts lie in 0..3650; everything else is a validation error.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/http/request.hpp"
#include "ondara_sidecar/http/response.hpp"
#include "ondara_sidecar/routes/storage.hpp"
#include "ondara_sidecar/storage/disk_keep_rules.hpp"
#include "ondara_sidecar/support/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string first = input.substr(0, newline);

  const auto stored = disk_keep_rules::_normalize_retention_days(first);
  ondara::fuzz::check(!stored || (*stored >= 0 && *stored <= 3650), "a stored text is in range");

  http::Request retention;
  retention.method = "POST";
  retention.preread_body = first;
  try {
    const auto update = routes::_disk_keep_rules_update(retention);
    ondara::fuzz::check(update.audit_retention_days >= 0 && update.audit_retention_days <= 3650 &&
                            update.history_retention_days >= 0 &&
                            update.history_retention_days <= 3650,
                        "accepted day counts are in range");
  } catch (const http::ValidationError&) {
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "invalid_request", "a refusal is a validation error");
  }
  if (newline == std::string::npos) return 0;
  http::Request policy;
  policy.method = "POST";
  policy.preread_body = input.substr(newline + 1);
  try {
    (void)routes::_history_rules_update(policy);
  } catch (const http::ValidationError&) {
  } catch (const OndaraError& error) {
    ondara::fuzz::check(error.code() == "invalid_request", "a refusal is a validation error");
  }
  return 0;
}
