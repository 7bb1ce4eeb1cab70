/*
 * Classifies, trims, case-maps, converts and cuts UTF-8 text, with ICU supplying the Unicode data
 * and the decoding macros. Trimming scans whole code points inwards from both ends and slices the
 * original bytes, so the kept part is unchanged. Case mapping goes through ICU's UTF-16 string and
 * back, which turns ill-formed input into U+FFFD. The functions share no state.
 */
#include "ondara_sidecar/support/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace ondara::sidecar::unicode_text {
namespace {

// The byte offset where the leading white space ends.
std::size_t space_prefix_end(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    std::int32_t next = offset;
    UChar32 code_point;
    U8_NEXT(bytes, next, length, code_point);
    // U8_NEXT gives a negative value for an ill-formed sequence. That counts as text and ends the
    // scan, so broken bytes are not trimmed away.
    if (code_point < 0 || !is_space(static_cast<char32_t>(code_point))) break;
    offset = next;
  }
  return static_cast<std::size_t>(offset);
}

// The byte offset where the trailing white space starts.
std::size_t space_suffix_start(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto offset = static_cast<std::int32_t>(text.size());
  while (offset > 0) {
    std::int32_t previous = offset;
    UChar32 code_point;
    U8_PREV(bytes, 0, previous, code_point);
    if (code_point < 0 || !is_space(static_cast<char32_t>(code_point))) break;
    offset = previous;
  }
  return static_cast<std::size_t>(offset);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 code_point;
    U8_NEXT(data, offset, length, code_point);
    if (code_point < 0) return false;
  }
  return true;
}

bool is_space(char32_t code_point) {
  // U+001C to U+001F lack the White_Space property, so they are tested by range.
  return (code_point >= 0x1C && code_point <= 0x1F) ||
         u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE);
}

std::string strip(std::string_view text) {
  const std::size_t begin = space_prefix_end(text);
  if (begin == text.size()) return {};
  const std::size_t end = space_suffix_start(text);
  return std::string(text.substr(begin, end - begin));
}

std::string lower(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps the result independent of the machine's settings; under Turkish rules
  // "I" would become a dotless "ı".
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

std::string casefold(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.foldCase(U_FOLD_CASE_DEFAULT);
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

bool is_decimal_digit(char32_t code_point) {
  return u_charType(static_cast<UChar32>(code_point)) == U_DECIMAL_DIGIT_NUMBER;
}

std::u32string to_u32(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::u32string out;
  out.reserve(text.size());
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 code_point;
    U8_NEXT(bytes, offset, length, code_point);
    out.push_back(code_point < 0 ? U'\uFFFD' : static_cast<char32_t>(code_point));
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t code : text) {
    // Surrogates and values past U+10FFFF have no UTF-8 form, so they are replaced before encoding
    // and the output stays well-formed.
    const char32_t c = (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ? U'\uFFFD' : code;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string truncate_code_points(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) belong to the code point already counted, so only lead bytes
    // are counted and a cut can fall only in front of one. With "aéb" and limit 2 the cut comes at
    // byte 3, before "b", and gives "aé"; limit 0 cuts at the first lead byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U) continue;
    if (seen == limit) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

}  // namespace ondara::sidecar::unicode_text
