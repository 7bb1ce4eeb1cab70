#pragma once
// Unicode helpers for UTF-8 text: white space, trimming and lower-casing as the engine's
// language and speech-text rules define them.

#include <string>
#include <string_view>

namespace ondara::sidecar::unicode_text {

// Unicode white space (the White_Space property) and the separators U+001C..U+001F.
bool is_space(char32_t code_point);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The text without leading and trailing white space.
std::string strip(std::string_view text);

// The full Unicode lower-case mapping, the same in every locale ("İ" gives "i̇", a final "Σ"
// gives "ς").
std::string lower(std::string_view text);

}  // namespace ondara::sidecar::unicode_text
