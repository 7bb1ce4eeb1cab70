/*
 * Decides whether the operation a request starts is kept out of the history, from an explicit
 * wish, a stored switch and the caller the request names. The switch is not cached here: reads and
 * writes both go to the default metadata store, so a change takes effect at the next decision.
 * Callers are sorted by name prefix and by whether the caller header is filled in.
 */
#include "ondara_sidecar/history/history_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "ondara_sidecar/audit/audit.hpp"
#include "ondara_sidecar/store/store_metadata.hpp"
#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::history_rules {
namespace {

constexpr std::string_view kIncludeExternalRequestsKey = HISTORY_INCLUDE_EXTERNAL_REQUESTS_KEY;
constexpr std::array<std::string_view, 4> kTrueValues = {"1", "true", "yes", "on"};
constexpr std::array<std::string_view, 3> kAppCallerPrefixes = {"Ondara App", "Ondara/",
                                                                "OndaraApp"};
constexpr std::array<std::string_view, 6> kExternalCallerPrefixes = {
    "Python-urllib/", "python-requests/", "curl/", "Wget/", "HTTPie/", "OpenAI"};

// The match is case-sensitive and only at the start: "curl/8.0" matches "curl/", while "Curl/8.0"
// and "my curl/8.0" do not.
template <std::size_t N>
bool starts_with_any(std::string_view name, const std::array<std::string_view, N>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [name](std::string_view prefix) { return name.starts_with(prefix); });
}

}  // namespace

bool include_external_requests_in_history() {
  const auto stored =
      store_metadata::default_metadata_store().get_metadata(kIncludeExternalRequestsKey);
  if (!stored) return false;
  const std::string value = unicode_text::lower(unicode_text::strip(*stored));
  return std::find(kTrueValues.begin(), kTrueValues.end(), value) != kTrueValues.end();
}

nlohmann::ordered_json set_include_external_requests_in_history(bool enabled) {
  store_metadata::default_metadata_store().set_metadata(kIncludeExternalRequestsKey,
                                                        enabled ? "true" : "false");
  return history_rules_payload();
}

nlohmann::ordered_json history_rules_payload() {
  return {{"object", "storage.history_rules"},
          {"include_external_requests", include_external_requests_in_history()}};
}

bool is_external_history_request(const http::Request& request) {
  const auto caller = audit::caller_for_request(request);
  if (!caller || caller->empty()) return false;
  // The caller name comes from a header: Latin-1 text, trimmed of a header's white space.
  const std::string_view name = support::trim_ascii(*caller, support::kHeaderSpace);
  // This test has to come before the header test: a name such as "OndaraApp" sent in the caller
  // header would otherwise count as external there.
  if (starts_with_any(name, kAppCallerPrefixes)) return false;
  const std::string header = request.header(audit::CALLER_HEADER).value_or("");
  if (!support::trim_ascii(header, support::kHeaderSpace).empty()) return true;
  // With a blank caller header, only a listed client prefix makes the name external: "curl/8.0"
  // gives true, an unlisted name gives false.
  return starts_with_any(name, kExternalCallerPrefixes);
}

bool should_skip_history_for_request(const http::Request& request, bool explicit_skip_history) {
  // An explicit skip wins even while the switch is on, and returns before the metadata store is
  // read.
  if (explicit_skip_history) return true;
  if (include_external_requests_in_history()) return false;
  return is_external_history_request(request);
}

}  // namespace ondara::sidecar::history_rules
