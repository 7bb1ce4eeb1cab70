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

// Full Unicode case folding ("Straße" and "STRASSE" both give "strasse").
std::string casefold(std::string_view text);

// A Unicode decimal digit (general category Nd).
bool is_decimal_digit(char32_t code_point);

// UTF-8 to code points and back; an ill-formed sequence reads as U+FFFD.
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);

// The first `limit` code points of the text (a UTF-8 sequence is never cut).
std::string truncate_code_points(std::string_view text, std::size_t limit);

// Calls visit(code_point, bytes) for each UTF-8 sequence of the text in order; a sequence cut
// short at the end is decoded from the bytes that are there.
template <class Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t end = text.size() - i < length ? text.size() : i + length;
    char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t j = i + 1; j < end; ++j) {
      code = (code << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    visit(code, text.substr(i, end - i));
    i = end;
  }
}

}  // namespace ondara::sidecar::unicode_text
