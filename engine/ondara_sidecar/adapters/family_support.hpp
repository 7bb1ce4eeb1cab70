#pragma once
// What the engine family modules share: the text form of their configuration records and the
// failure of an engine that this build cannot run yet.

#include <initializer_list>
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

// Throws OndaraError "model_unavailable" (503, "dependency_error", not retryable) naming the
// engine, with `capability` as fallback capability.
[[noreturn]] void raise_engine_unavailable(std::string_view engine_label,
                                           std::string_view capability);

}  // namespace ondara::sidecar::adapters
