#pragma once
// What the engine family modules share: the text form of their configuration records and the
// failure of an engine that this build cannot run yet.

#include <concepts>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ondara::sidecar::adapters {

// A text value as a record shows it: in single quotes, with "\" and "'" escaped and control
// characters written as \xNN.
std::string quoted_text(std::string_view text);

// "Type(name=value, ...)" from already formatted values, in the given order.
std::string record_text(std::string_view type,
                        std::initializer_list<std::pair<std::string_view, std::string>> fields);

// One value of an engine's event line: text as it is, integers in decimal, truth values as True
// or False, absent as None.
class LogValue {
 public:
  LogValue(const char* text) : text_(text) {}
  LogValue(std::string text) : text_(std::move(text)) {}
  LogValue(const std::optional<std::string>& text) : text_(text.value_or("None")) {}
  LogValue(bool value) : text_(value ? "True" : "False") {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) LogValue(T value) : text_(std::to_string(value)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
using LogField = std::pair<std::string_view, LogValue>;

// "<prefix>.<event> name=value ...", stripped of surrounding white space.
std::string event_line(std::string_view prefix, std::string_view event,
                       std::initializer_list<LogField> fields);

// Writes `line` and a newline to the engine's standard output as one write, flushed at once;
// lines of concurrent callers never interleave.
void write_event_line(std::string_view line);

// True when `failure` is the runtime running out of memory (or std::bad_alloc).
bool is_memory_exhaustion(const std::exception_ptr& failure);

// Throws OndaraError "model_unavailable" (503, "dependency_error", not retryable) naming the
// engine, with `capability` as fallback capability.
[[noreturn]] void raise_engine_unavailable(std::string_view engine_label,
                                           std::string_view capability);

}  // namespace ondara::sidecar::adapters
