#pragma once
// Optional texts: whether one holds a non-empty text, and one as a JSON value (null when
// absent).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ondara::sidecar::support {

// True when the text is present and not empty.
inline bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The text as a JSON string; null when absent.
inline nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace ondara::sidecar::support
