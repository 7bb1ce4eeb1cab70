#pragma once
// ASCII white space (" \t\n\r\f\v") trimmed from both ends of a text.

#include <string>
#include <string_view>

namespace ondara::sidecar::support {

// The text without leading and trailing ASCII white space.
inline std::string strip_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace ondara::sidecar::support
