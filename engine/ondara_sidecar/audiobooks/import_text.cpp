/*
 * Turns the bytes of a text file into normalized UTF-8 and supplies the white space rule and the
 * refusal that the import code shares. _decode tries one encoding after another, and the first
 * strict decoder that accepts the whole input wins, so both the order and the strictness decide
 * the outcome. The decoders report a mismatch by returning false; only when none fits does
 * fail_import throw.
 */
#include "ondara_sidecar/audiobooks/import_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

#include "ondara_sidecar/audiobooks/repository.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::audiobooks::importing {
namespace {

// Expects the byte order mark that _decode has checked: the first byte picks the byte order, and
// reading starts at byte 2. An odd length, a lone surrogate or a pair cut off at the end fails and
// leaves `out` untouched.
bool decode_utf16(std::string_view data, std::string& out) {
  if (data.size() % 2 != 0) return false;
  const bool little = static_cast<unsigned char>(data[0]) == 0xFF;
  std::u32string scalars;
  scalars.reserve(data.size() / 2);
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(data[i]);
    const auto b = static_cast<unsigned char>(data[i + 1]);
    return little ? (b << 8 | a) : (a << 8 | b);
  };
  for (std::size_t i = 2; i < data.size(); i += 2) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= data.size()) return false;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      scalars += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    } else {
      scalars += u;
    }
  }
  out = unicode_text::to_utf8(scalars);
  return true;
}

// Strict decoding through an ICU converter: any illegal, unassigned or cut-off sequence fails.
bool decode_icu(const char* name, std::string_view data, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name, &status),
                                                               &ucnv_close);
  if (U_FAILURE(status)) return false;
  // ICU's default callback puts in a substitute character and goes on; stopping makes a wrong
  // guess of the encoding show as a failure.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return false;
  // Room for one UTF-16 unit per input byte, plus one for the terminator.
  std::u16string units(data.size() + 1, u'\0');
  const int32_t length =
      ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), data.data(),
                    static_cast<int32_t>(data.size()), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return false;
  units.resize(static_cast<std::size_t>(length));
  out.clear();
  icu::UnicodeString(false, units.data(), length).toUTF8String(out);
  return true;
}

}  // namespace

void fail_import(const char* code, const char* message) {
  throw OndaraError(OndaraErrorArgs{.code = code, .message = message});
}

bool is_import_space(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  // The category catches separators such as U+00A0, whose bidirectional class is not white space.
  // The classes below add tab and the line breaks, which are control characters by category.
  if (u_charType(cp) == U_SPACE_SEPARATOR) return true;
  const auto direction = u_charDirection(cp);
  return direction == U_WHITE_SPACE_NEUTRAL || direction == U_SEGMENT_SEPARATOR ||
         direction == U_BLOCK_SEPARATOR;
}

std::string trim_import_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Walks whole UTF-8 sequences from either end.
  while (begin < end) {
    std::size_t length = 1;
    while (begin + length < end &&
           (static_cast<unsigned char>(text[begin + length]) & 0xC0) == 0x80) {
      ++length;
    }
    const std::u32string c = unicode_text::to_u32(text.substr(begin, length));
    if (c.size() != 1 || !is_import_space(c[0])) break;
    begin += length;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::u32string c = unicode_text::to_u32(text.substr(start, end - start));
    if (c.size() != 1 || !is_import_space(c[0])) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::pair<std::string, std::string> _decode(std::string_view data) {
  const auto starts = [&](std::string_view prefix) {
    return data.substr(0, prefix.size()) == prefix;
  };
  std::string text;
  if ((starts("\xFF\xFE") || starts("\xFE\xFF")) && decode_utf16(data, text)) {
    return {AudiobookRepository::normalize_text(text), "utf-16"};
  }
  // Has to come before the plain UTF-8 test, which would accept the same data with the three mark
  // bytes still in front.
  if (starts("\xEF\xBB\xBF") && unicode_text::is_valid_utf8(data.substr(3))) {
    return {AudiobookRepository::normalize_text(data.substr(3)), "utf-8-sig"};
  }
  if (unicode_text::is_valid_utf8(data)) {
    return {AudiobookRepository::normalize_text(data), "utf-8"};
  }
  // Tried after UTF-8, because bytes of valid UTF-8 text can also be legal here and would give
  // wrong characters. Big5 is reached only by data that this decoder refuses.
  if (decode_icu("gb18030", data, text)) {
    return {AudiobookRepository::normalize_text(text), "gb18030"};
  }
  // Taiwan Big5 with the ETEN extensions; the Windows code page would accept stray bytes.
  if (decode_icu("ibm-1373_P100-2002", data, text)) {
    return {AudiobookRepository::normalize_text(text), "big5"};
  }
  // The function can end without a return because fail_import is declared [[noreturn]].
  fail_import("unsupported_text_encoding", "The text encoding is not supported.");
}

}  // namespace ondara::sidecar::audiobooks::importing
