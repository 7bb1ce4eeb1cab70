/*
 * Turns chat failures into engine errors and reduces free text to ids and role words. The
 * functions keep no state. `normalize_id` only reads `existing`, so a caller naming several items
 * must add each result to the set before the next call.
 */
#include "ondara_sidecar/textai_shared.hpp"

#include <array>

#include "ondara_sidecar/errors.hpp"
#include "ondara_sidecar/textai_client.hpp"
#include "ondara_sidecar/unicode_text.hpp"

namespace ondara::sidecar::textai_shared {

// `failure` must hold an exception: rethrowing it is how its type is recovered. The specific
// handlers come before std::exception because the first match wins.
void raise_text_ai_error(const std::exception_ptr& failure, const std::string& code,
                         const std::string& generic_suggestion) {
  std::string text = "Text AI request failed.";
  std::optional<int> status;
  bool client_error = false;
  try {
    std::rethrow_exception(failure);
  } catch (const OndaraError& error) {
    if (error.code() == "external_text_ai_consent_required") throw;
    text = error.message();
  } catch (const textai_client::TextaiClientError& error) {
    // Recognised by wording alone, so rewording the client's message would send this case down the
    // generic path.
    if (std::string_view(error.what()).find("LLM is not configured") != std::string_view::npos) {
      throw OndaraError(
          {.code = code,
           .message = "Text AI is not configured for the selected provider.",
           .status_code = 400,
           .retryable = false,
           .suggestion =
               "Open Settings > Text AI, select the current provider, fill in its API Key, then "
               "retry.",
           .cause = failure});
    }
    text = error.what();
    client_error = true;
    // A status of 0 counts as none and ends as 502, while 429 passes through.
    if (error.status_code() && *error.status_code() != 0) status = error.status_code();
  } catch (const std::exception& error) {
    text = error.what();
  } catch (...) {  // NOLINT(bugprone-empty-catch): an unknown failure keeps the generic text
  }
  throw OndaraError({.code = code,
                     .message = text,
                     .status_code = status.value_or(502),
                     .retryable = client_error,
                     .suggestion = generic_suggestion,
                     .cause = failure});
}

// With fallback "speaker_1" and no default prefix, " Anna-Maria! " becomes "anna_maria_", then
// "anna_maria", then "speaker_anna_maria".
std::string normalize_id(std::string_view value, const std::string& fallback,
                         const std::set<std::string>& existing,
                         const std::optional<std::string>& default_prefix) {
  const std::string lowered = unicode_text::lower(unicode_text::strip(value));
  std::string id;
  bool in_run = false;
  // Works on bytes: a run of other bytes, including a multi-byte character, gives one underscore.
  // Underscores already in the text are kept, so "a-_b" gives "a__b".
  for (const char c : lowered) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (kept) {
      id += c;
      in_run = false;
    } else if (!in_run) {
      id += '_';
      in_run = true;
    }
  }
  const std::size_t begin = id.find_first_not_of('_');
  id = begin == std::string::npos ? std::string()
                                  : id.substr(begin, id.find_last_not_of('_') - begin + 1);
  if (id.empty()) id = fallback;
  if (!id.starts_with("speaker_") && !id.starts_with("block_") && !id.starts_with("edit_")) {
    const std::string prefix = default_prefix                     ? *default_prefix
                               : fallback.starts_with("speaker_") ? "speaker"
                                                                  : "block";
    id = prefix + "_" + id;
  }
  if (!existing.contains(id)) return id;
  // If "block_a" and "block_a_2" are taken, the result is "block_a_3". The set is finite, so the
  // loop ends.
  for (int suffix = 2;; ++suffix) {
    std::string candidate = id + "_" + std::to_string(suffix);
    if (!existing.contains(candidate)) return candidate;
  }
}

// Only a whole-word match counts: " Host " gives "host", but "Co-Host" becomes "co_host" and so
// "unknown".
std::string normalize_role_kind(std::string_view value) {
  std::string role = unicode_text::lower(unicode_text::strip(value));
  for (char& c : role) {
    if (c == '-') c = '_';
  }
  static constexpr std::array<std::string_view, 5> kRoles{"narrator", "character", "host", "guest",
                                                          "unknown"};
  for (std::string_view known : kRoles) {
    if (role == known) return role;
  }
  return "unknown";
}

}  // namespace ondara::sidecar::textai_shared
