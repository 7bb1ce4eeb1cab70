/*
 * Supplies the default chat wiring for the text-AI tasks, the single exit for their chat failures,
 * and the cleaning of loosely typed values from JSON. The slots are built on first use around one
 * client and one settings object, which their functions keep alive. Failures are sorted by
 * rethrowing them and leave as an OndaraError. The cleaning functions keep no state, so uniqueness
 * of ids depends on the set the caller passes in and maintains.
 */
#include "ondara_sidecar/text_ai/textai_shared.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/credential_store.hpp"
#include "ondara_sidecar/text_ai/textai_client.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"

namespace ondara::sidecar::textai_shared {

TaskSlots::TaskSlots() {
  auto prefs =
      std::make_shared<textai_prefs::TextaiPrefs>(credential_store::make_secret_service_store());
  auto client = std::make_shared<const textai_client::TextaiClient>(
      textai_client::ClientParts{.prefs = prefs});
  // The lambda holds the client by shared pointer, so the client lives as long as any slot or
  // running task still has this function. Replacing one slot leaves the other two on the same
  // client.
  auto chat = std::make_shared<const ChatFunction>(
      [client](const nlohmann::ordered_json& messages, const nlohmann::ordered_json& options) {
        return client->chat(messages, options);
      });
  voice_titles_chat.store(chat);
  script_split_chat.store(chat);
  trim_plans_chat.store(std::move(chat));
  voice_titles_is_configured.store(
      std::make_shared<const IsConfiguredFunction>(
          [prefs] { return prefs->is_textai_prefsured(); }));
}

TaskSlots& task_slots() {
  // Built by the first call, once even if several threads arrive together.
  static TaskSlots slots;
  return slots;
}

// The failure must not be null, because it is rethrown to choose a handler by its type. An engine
// error keeps its message but not its status: it leaves with 502 and is not retryable.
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
    // The case is recognised by this wording alone, so the client's message and this text must
    // change together.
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
    // Only an error status is sent on: a 200 or a 302 would carry the envelope as a success.
    if (error.status_code() && *error.status_code() >= 400 && *error.status_code() <= 599) {
      status = error.status_code();
    }
  } catch (const std::exception& error) {
    // Its text may hold paths or library messages: the client gets the generic text.
    log::get()->warn("textai.task_failed code={} message={}", code, error.what());
  } catch (...) {  // NOLINT(bugprone-empty-catch): an unknown failure keeps the generic text
  }
  // A client error with status 429 leaves as 429 and one with 302 as 502, both retryable. The
  // original exception stays attached as the cause.
  throw OndaraError({.code = code,
                     .message = text,
                     .status_code = status.value_or(502),
                     .retryable = client_error,
                     .suggestion = generic_suggestion,
                     .cause = failure});
}

// The result is not added to the existing ids; the caller must insert it before asking for the
// next one, or duplicates go unnoticed. For example, "Little Rabbit!" with the fallback
// "speaker_2" gives "speaker_little_rabbit".
std::string normalize_id(std::string_view value, const std::string& fallback,
                         const std::set<std::string>& existing,
                         const std::optional<std::string>& default_prefix) {
  const std::string lowered = unicode_text::lower(unicode_text::strip(value));
  std::string id;
  bool in_run = false;
  // The loop works on bytes, so a run of non-ASCII characters or punctuation becomes a single
  // underscore. A name made only of such characters is empty after the trimming below and takes
  // the fallback.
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
  // Any of the three prefixes is accepted, whichever kind of id is wanted. The fallback passes
  // through here too and gets a prefix if it has none.
  if (!id.starts_with("speaker_") && !id.starts_with("block_") && !id.starts_with("edit_")) {
    const std::string prefix = default_prefix && !default_prefix->empty() ? *default_prefix
                               : fallback.starts_with("speaker_")         ? "speaker"
                                                                          : "block";
    id = prefix + "_" + id;
  }
  if (!existing.contains(id)) return id;
  for (int suffix = 2;; ++suffix) {
    std::string candidate = id + "_" + std::to_string(suffix);
    if (!existing.contains(candidate)) return candidate;
  }
}

std::string normalize_role_kind(std::string_view value) {
  std::string role = unicode_text::lower(unicode_text::strip(value));
  for (char& c : role) {
    if (c == '-') c = '_';
  }
  static constexpr std::array<std::string_view, 5> kRoles{"narrator", "character", "host", "guest",
                                                          "unknown"};
  // Only a whole match counts, so "main character" gives "unknown".
  for (std::string_view known : kRoles) {
    if (role == known) return role;
  }
  return "unknown";
}

std::optional<std::string> optional_clean_string(const nlohmann::ordered_json& value) {
  // Only null and blank texts count as absent, so the number 0 gives "0".
  if (value.is_null()) return std::nullopt;
  std::string text = unicode_text::strip(json_text::py_str(value));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<double> optional_float(const nlohmann::ordered_json& value) {
  if (value.is_null() || value.is_boolean()) return std::nullopt;
  double number = 0.0;
  // The unsigned case comes before the general integer case, which is also true for unsigned
  // numbers; read as signed, values above the int64 range would come out wrong.
  if (value.is_number_float()) {
    number = value.get<double>();
  } else if (value.is_number_unsigned()) {
    number = static_cast<double>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    number = static_cast<double>(value.get<std::int64_t>());
  } else if (value.is_string()) {
    const std::string text = unicode_text::strip(value.get_ref<const std::string&>());
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {  // from_chars takes no plus sign
      ++begin;
      // Without this check "+-5" would be read as -5 once the plus is skipped.
      if (begin != end && (*begin == '-' || *begin == '+')) return std::nullopt;
    }
    const auto [stop, failure] = std::from_chars(begin, end, number);
    // The whole text must be consumed, so "12px" is refused, and "1e999" fails as out of range.
    if (failure != std::errc() || stop != end) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // from_chars accepts "inf" and "nan" as numbers, so they have to be turned away here.
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace ondara::sidecar::textai_shared
