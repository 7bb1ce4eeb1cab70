#pragma once
// ASCII text helpers: trimming a set of characters from both ends, the white space of HTTP
// header values, and lower case for A-Z only (no locale; other bytes, UTF-8 included, pass
// unchanged). Text that is no header value is trimmed with unicode_text::strip.

#include <string>
#include <string_view>

namespace ondara::sidecar::support {

// ASCII white space: " \t\n\v\f\r".
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";
// ASCII white space and the separators 0x1c-0x1f, as token files are stripped.
inline constexpr std::string_view kAsciiSpaceAndSeparators = " \t\n\v\f\r\x1c\x1d\x1e\x1f";
// The white space of an HTTP header value, which is Latin-1 text: the above, NEL (0x85) and
// NBSP (0xA0). Read as UTF-8 a header's bytes would be other characters, so header values are
// trimmed byte by byte with this set, not with unicode_text::strip.
inline constexpr std::string_view kHeaderSpace = " \t\n\v\f\r\x1c\x1d\x1e\x1f\x85\xa0";

// The text without the leading and trailing characters that are in `drop`.
constexpr std::string_view trim_ascii(std::string_view text, std::string_view drop = kAsciiSpace) {
  const auto first = text.find_first_not_of(drop);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(drop) - first + 1);
}

// The text without leading and trailing ASCII white space.
inline std::string strip_ascii_space(std::string_view text) {
  return std::string(trim_ascii(text));
}

// The text with A-Z lowered.
inline std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace ondara::sidecar::support
