#pragma once
// What the engine family modules share: the text form of their configuration records and the
// failure of an engine that this build cannot run yet.

#include <algorithm>
#include <concepts>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::adapters {

// An adapter's models by model reference, in insertion order, under a mutex of its own: the
// keeper reads it from any thread while the adapter's lock is held elsewhere.
template <class M>
class ModelMap {
 public:
  using Model = std::shared_ptr<M>;

  std::vector<std::string> keys() const {
    const std::lock_guard guard(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : models_) out.push_back(entry.first);
    return out;
  }
  // Null when there is no entry.
  Model find(const std::string& key) const {
    const std::lock_guard guard(mutex_);
    for (const auto& [held_key, model] : models_) {
      if (held_key == key) return model;
    }
    return nullptr;
  }
  // Replaces the entry's model, or appends an entry.
  void store(const std::string& key, Model model) {
    const std::lock_guard guard(mutex_);
    for (auto& [held_key, held] : models_) {
      if (held_key == key) {
        held = std::move(model);
        return;
      }
    }
    models_.emplace_back(key, std::move(model));
  }
  // False when there is no entry.
  bool erase(const std::string& key) {
    const std::lock_guard guard(mutex_);
    const auto found = std::find_if(models_.begin(), models_.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found == models_.end()) return false;
    models_.erase(found);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Model>> models_;
};

// An engine error of a speech engine: fallback capability "tts.speech".
OndaraError speech_engine_error(std::string code, std::string message, std::string type,
                                int status_code, bool retryable, std::string suggestion,
                                std::exception_ptr cause = nullptr);

// A text value as a record shows it: in single quotes (double quotes when it holds a single
// quote and no double quote), with "\" and the enclosing quote escaped, line feed, carriage
// return and tab as \n, \r, \t and other control characters as \xNN.
std::string quoted_text(std::string_view text);

// "Type(name=value, ...)" from already formatted values, in the given order.
std::string record_text(std::string_view type,
                        std::initializer_list<std::pair<std::string_view, std::string>> fields);

// One value of an engine's event line: text as it is, integers in decimal, truth values as True
// or False, absent as None, floating-point numbers in the shortest text that reads back as the
// same double ("1.0", "1e-05", "nan", "inf").
class LogValue {
 public:
  LogValue(const char* text) : text_(text) {}
  LogValue(std::string text) : text_(std::move(text)) {}
  LogValue(const std::optional<std::string>& text) : text_(text.value_or("None")) {}
  LogValue(bool value) : text_(value ? "True" : "False") {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) LogValue(T value) : text_(std::to_string(value)) {}
  // A constructor of its own, so a double never turns into True or False.
  template <std::floating_point T>
  LogValue(T value) : text_(float_text(static_cast<double>(value))) {}
  const std::string& text() const { return text_; }

 private:
  static std::string float_text(double value);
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
