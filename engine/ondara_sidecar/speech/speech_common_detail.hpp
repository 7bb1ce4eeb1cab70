#pragma once
// Small pieces shared by the speech_common source files; not for other callers.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::speech_common::detail {

inline nlohmann::ordered_json optional_value(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

template <class T>
nlohmann::ordered_json optional_value(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The member `key` of `object`; null when `object` is no object or has no such member.
inline nlohmann::ordered_json member_or_null(const nlohmann::ordered_json& object,
                                             const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nlohmann::ordered_json(nullptr) : *found;
}

struct ErrorText {
  std::string code{};
  std::string message{};
  std::string type{};
  int status_code = 400;
  bool retryable = false;
  std::string suggestion{};
  std::string fallback_capability{};
};

inline OndaraError engine_error(const ErrorText& text) {
  OndaraErrorArgs args;
  args.code = text.code;
  args.message = text.message;
  args.type = text.type;
  args.status_code = text.status_code;
  args.retryable = text.retryable;
  args.suggestion = text.suggestion;
  args.fallback_capability = text.fallback_capability;
  return OndaraError(std::move(args));
}

}  // namespace ondara::sidecar::speech_common::detail
