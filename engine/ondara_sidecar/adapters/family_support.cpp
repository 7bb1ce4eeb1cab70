/*
 * Builds one-line text for configuration records and event logs, and the OndaraError values for
 * engine failures. record_text joins its values exactly as given, so text that needs quoting has
 * to pass through quoted_text first. A LogValue turns into text when it is constructed, event_line
 * joins such fields into one line, and write_event_line prints a finished line. The only state
 * shared between calls is the mutex around standard output.
 */
#include "ondara_sidecar/adapters/family_support.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

#include "model_runtime/model_runtime.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::adapters {

std::string quoted_text(std::string_view text) {
  // Double quotes only when the text holds a single quote and no double quote.
  const bool has_single = text.find('\'') != std::string_view::npos;
  // The text it's gets double quotes and needs no escape. Text with both kinds of quote stays in
  // single quotes, and its single quotes are escaped below.
  const char quote = has_single && text.find('"') == std::string_view::npos ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // Zero stands in at the end of the text, so a trailing 0xC2 fails the range test and is copied
    // unchanged.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control character (U+0080..U+009F), escaped as %r writes it.
      out += fmt::format("\\x{:02x}", next);
      // Skips the second byte of the pair. UTF-8 writes U+0085 as C2 85, so that second byte
      // already equals the code point and the pair comes out as \x85.
      ++i;
    } else if (c == '\\' || c == quote) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      // Bytes of other multi-byte UTF-8 characters are 0x80 or above, so they land here one by one
      // and the character survives whole.
      out += c;
    }
  }
  return out + quote;
}

std::string record_text(std::string_view type,
                        std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string out(type);
  out += '(';
  bool first = true;
  for (const auto& [name, value] : fields) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '=';
    out += value;
  }
  return out + ')';
}

OndaraError speech_engine_error(std::string code, std::string message, std::string type,
                                int status_code, bool retryable, std::string suggestion,
                                std::exception_ptr cause) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .type = std::move(type),
                      .status_code = status_code,
                      .retryable = retryable,
                      .suggestion = std::move(suggestion),
                      .fallback_capability = "tts.speech",
                      .cause = std::move(cause)});
}

void write_event_line(std::string_view line) {
  static std::mutex mutex;
  // The newline joins the text before the lock is taken, so the lock covers just one write and its
  // flush.
  std::string text(line);
  text += '\n';
  const std::lock_guard guard(mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string LogValue::float_text(double value) {
  // NaN and the infinities are settled first, so format_double receives finite values only.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return json_text::format_double(value);
}

std::string event_line(std::string_view prefix, std::string_view event,
                       std::initializer_list<LogField> fields) {
  std::string line(prefix);
  line += '.';
  line += event;
  line += ' ';
  bool first = true;
  for (const auto& [name, value] : fields) {
    if (!first) line += ' ';
    first = false;
    line += name;
    line += '=';
    line += value.text();
  }
  // With no fields the line still ends in the space added after the event, as in "tts.ready ", and
  // this removes it. White space at the end of the last value goes too.
  return unicode_text::strip(line);
}

void raise_engine_unavailable(std::string_view engine_label, std::string_view capability) {
  throw OndaraError({.code = "model_unavailable",
                     .message = fmt::format("{} is not available in this build.", engine_label),
                     .type = "dependency_error",
                     .status_code = 503,
                     .retryable = false,
                     .suggestion = "Choose another model.",
                     .fallback_capability = std::string(capability)});
}

// An exception_ptr shows its type only by being thrown again, so the catch clauses do the sorting.
// The pointer must not be null, since rethrowing a null one is undefined.
bool is_memory_exhaustion(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const model_runtime::OutOfMemoryError&) {
    return true;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace ondara::sidecar::adapters
