#pragma once
// Tests and trims of optional texts (record members, request fields, user inputs), with the trim
// set of unicode.hpp.

#include <QString>
#include <optional>

#include "core/text/unicode.hpp"

namespace ondara::core::text {

// A present text that is not empty.
inline bool hasText(const std::optional<QString>& value) { return value && !value->isEmpty(); }

// No text, or only white space and line breaks.
inline bool isBlank(const std::optional<QString>& value) {
  return !value || trimmedWhitespaceAndNewlines(*value).isEmpty();
}

// The trimmed text; none when there is none or it trims to nothing.
inline std::optional<QString> trimmedPresent(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  QString trimmed = trimmedWhitespaceAndNewlines(*value);
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace ondara::core::text
