/*
 * Decides which requests enter the audit log, once as a C++ function for a single request and once
 * as an SQL condition over stored rows. Both draw on the constant tables below, but parts of the
 * SQL are written out by hand, so a rule change has to be checked in both. The function tries its
 * rules in a fixed order and stops at the first match. The SQL text and the alias list are built
 * on first use and then shared.
 */
#include "ondara_sidecar/audit/audit_keep_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::audit_keep_rules {
namespace {

// Sets are kept sorted: the SQL condition lists them in this order.
constexpr std::array<std::string_view, 7> _KEEP_CAPABILITY_IDS{"artifact.delete",
                                                               "artifact.import",
                                                               "history.clear",
                                                               "history.delete",
                                                               "history.persist_speech_generation",
                                                               "history.purge",
                                                               "jobs.cancel"};
// The array size must equal the number of entries. Too large a size leaves empty strings at the
// end, and an empty prefix matches every non-empty capability; in an id table an empty entry would
// equal an absent capability. "models.download" has no final dot, so it matches that id itself as
// well as longer ones, whereas "tts" alone does not match "tts.".
constexpr std::array<std::string_view, 7> _KEEP_CAPABILITY_PREFIXES{
    "tts.", "stt.", "voice.", "media.", "audio.", "text.", "models.download"};
constexpr std::array<std::string_view, 7> _NEVER_PERSIST_EXACT_PATHS{
    "/agent/manifest",     "/health", "/v1/jobs/events", "/v1/languages", "/v1/models",
    "/v1/storage/summary", "/voices"};
// The SQL repeats these prefixes as literal NOT LIKE lines instead of reading this array, so an
// added prefix has to be written there too.
constexpr std::array<std::string_view, 4> _NEVER_PERSIST_PATH_PREFIXES{
    "/v1/audit/", "/v1/artifacts/", "/v1/transcription-drafts/", "/dev/"};
constexpr std::array<std::string_view, 4> _SKIP_CAPABILITY_IDS{"artifact.get", "history.list",
                                                               "jobs.events", "jobs.get"};
constexpr std::array<std::string_view, 1> _SKIP_CAPABILITY_PREFIXES{"storage."};
constexpr std::array<std::string_view, 4> _JOB_CREATION_PATHS{
    "/v1/jobs/audio/speech", "/v1/jobs/audio/speech-segments", "/v1/jobs/audio/transcriptions",
    "/v1/jobs/audio/voice-conversion"};
constexpr std::array<std::string_view, 4> kWritingMethods{"POST", "PUT", "PATCH", "DELETE"};
constexpr std::string_view kJobsPrefix = "/v1/jobs/";

template <std::size_t N>
bool is_member(const std::array<std::string_view, N>& names, std::string_view value) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

template <std::size_t N>
bool has_prefix_in(const std::array<std::string_view, N>& prefixes, std::string_view value) {
  return !value.empty() && std::any_of(prefixes.begin(), prefixes.end(),
                                       [&](std::string_view p) { return value.starts_with(p); });
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

template <std::size_t N>
std::string quoted_list(const std::array<std::string_view, N>& names) {
  std::string text;
  for (const auto name : names) {
    if (!text.empty()) text += ", ";
    // Quotes inside a name are not escaped, so names must not contain an apostrophe.
    text += "'" + std::string(name) + "'";
  }
  return text;
}

std::string build_meaningful_sql() {
  const std::string creation = quoted_list(_JOB_CREATION_PATHS);
  std::string keep = "capability_id IN (" + quoted_list(_KEEP_CAPABILITY_IDS) + ")";
  for (const auto prefix : _KEEP_CAPABILITY_PREFIXES) {
    // "_" and "%" are wildcards in LIKE, so a prefix holding either would match more here than
    // starts_with does.
    keep += " OR capability_id LIKE '" + std::string(prefix) + "%'";
  }
  // A row passes by a kept capability, by a job-creation path whatever its method, or by a writing
  // method that survives the exclusions. Under /v1/jobs/, that last branch lets only creation
  // paths and those ending in "/cancel" through. The IS NULL test is needed because NOT IN on a
  // NULL capability yields NULL, not true, and would drop rows without one.
  return "\n    (\n        " + keep + "\n        OR path IN (" + creation +
         ")\n        OR (\n            UPPER(method) IN ('POST', 'PUT', 'PATCH', 'DELETE')"
         "\n            AND path NOT IN (" +
         quoted_list(_NEVER_PERSIST_EXACT_PATHS) +
         ")\n            AND path NOT LIKE '/v1/audit/%'"
         "\n            AND path NOT LIKE '/v1/artifacts/%'"
         "\n            AND path NOT LIKE '/v1/transcription-drafts/%'"
         "\n            AND path NOT LIKE '/dev/%'"
         "\n            AND path NOT LIKE '/v1/history/%'"
         "\n            AND NOT (\n                path LIKE '/v1/jobs/%'"
         "\n                AND path NOT IN (" +
         creation +
         ")\n                AND path NOT LIKE '%/cancel'\n            )"
         "\n            AND (\n                capability_id IS NULL\n                OR ("
         "\n                    capability_id NOT IN (" +
         quoted_list(_SKIP_CAPABILITY_IDS) +
         ")\n                    AND capability_id NOT LIKE 'storage.%'"
         "\n                    AND capability_id NOT LIKE 'jobs.get%'"
         "\n                )\n            )\n        )\n    )\n    ";
}

}  // namespace

const std::vector<std::pair<std::string, std::vector<std::string>>>& CAPABILITY_PATH_ALIASES() {
  // A vector of pairs keeps the entries in the order written, which a sorted map would not.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> aliases{
      {"text.analyze.transcript_edits", {"/v1/text/analyze/transcript-edits"}},
      {"text.analyze.speech_script", {"/v1/text/analyze/speech-script"}},
      {"text.suggest.voice_name", {"/v1/text/suggest/voice-name"}},
      {"stt.diagnostics.real_model", {"/v1/diagnostics/stt/real-model"}},
  };
  return aliases;
}

bool _is_job_status_poll_path(std::string_view path) {
  if (is_member(_JOB_CREATION_PATHS, path) || path.ends_with("/cancel")) return false;
  if (!path.starts_with(kJobsPrefix)) return false;
  // "/v1/jobs/42" leaves "42" and counts as a poll; "/v1/jobs/42/events" leaves a slash and
  // "/v1/jobs/" leaves nothing, so neither does.
  const std::string_view rest = path.substr(kJobsPrefix.size());
  return !rest.empty() && rest.find('/') == std::string_view::npos;
}

bool should_persist_request_audit(std::string_view method, std::string_view path,
                                  std::optional<std::string_view> capability_id) {
  path = path.substr(0, path.find('?'));
  const std::string capability =
      capability_id ? unicode_text::strip(*capability_id) : std::string();
  const std::string verb = upper(method);

  // The keep rules come first so that they override the path rules: capability "tts.speech" is
  // persisted even on a path under "/dev/".
  if (is_member(_KEEP_CAPABILITY_IDS, capability)) return true;
  if (has_prefix_in(_KEEP_CAPABILITY_PREFIXES, capability)) return true;
  if (is_member(_NEVER_PERSIST_EXACT_PATHS, path)) return false;
  if (has_prefix_in(_NEVER_PERSIST_PATH_PREFIXES, path)) return false;
  // The method is not looked at here, so a DELETE of "/v1/jobs/42" is dropped too unless its
  // capability was kept above.
  if (_is_job_status_poll_path(path)) return false;
  if (is_member(_SKIP_CAPABILITY_IDS, capability)) return false;
  if (has_prefix_in(_SKIP_CAPABILITY_PREFIXES, capability)) return false;
  // Creation paths pass with any method, but only after the skip rules: a "storage." capability on
  // such a path has already returned false.
  if (is_member(_JOB_CREATION_PATHS, path)) return true;
  return is_member(kWritingMethods, verb);
}

const std::string& meaningful_request_audit_sql() {
  // Initialisation of a local static is thread-safe and happens once, so the returned reference
  // stays valid and its text does not change between calls.
  static const std::string sql = build_meaningful_sql();
  return sql;
}

}  // namespace ondara::sidecar::audit_keep_rules
