/*
 * Holds the low-level conversions that turn scanned pieces of text into characters, error
 * positions and numbers. The functions keep no state and do not report bad input by throwing, so a
 * reader has to check the form of a token before passing it in. Numbers outside a type's range are
 * not refused: integers fall back to double, and reals go to zero or infinity.
 */
#pragma once
// Small pieces shared by the two readers of textai_json_repair (text building, escapes, fault
// positions, number values); not for other callers.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "ondara_sidecar/text_ai/textai_json_repair.hpp"

namespace ondara::sidecar::textai_json_repair::detail {

// Expects a code of at most 0x10FFFF, with surrogate pairs already joined. The lead byte tells the
// length and each later byte carries six bits: 0x20AC becomes E2 82 AC.
inline void append_utf8(std::string& out, char32_t code) {
  if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // a lone surrogate
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// -1 marks a character that is no hex digit, since 0 is a valid result.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character of a one-letter escape both notations define, else 0.
inline char shared_escape(char escape) {
  // Zero can stand for "none" because no escape listed here produces a NUL. An escape that one
  // notation alone knows, such as \/ in JSON, ends in the default.
  switch (escape) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return '\0';
  }
}

// "line L column C (char N)" of a byte offset, counted in code points.
inline std::string position_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character whose lead byte was already counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U) continue;
    ++chars;
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column) + " (char " +
         std::to_string(chars) + ")";
}

// Integer digits (an optional '-' then digits) as a JSON integer, or a double beyond 64 bits.
inline Json integer_value(std::string_view digits, int base = 10) {
  const bool negative = !digits.empty() && digits.front() == '-';
  const std::string_view magnitude = negative ? digits.substr(1) : digits;
  std::uint64_t value = 0;
  // from_chars takes no base prefix such as 0x, so the digits must come without one.
  const auto [end, error] =
      std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value, base);
  if (error == std::errc() && end == magnitude.data() + magnitude.size()) {
    if (!negative) {
      // Signed is preferred; the unsigned kind is used from 2^63 up to 2^64 - 1.
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value);
      }
      return value;
    }
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      // Negating 2^63 directly would overflow, so one is taken off before the negation and again
      // after it, which reaches the minimum exactly. Zero is split off because value - 1 would
      // wrap; "-0" thus reads as integer 0.
      return value == 0 ? std::int64_t{0}
                        : static_cast<std::int64_t>(-static_cast<std::int64_t>(value - 1) - 1);
    }
  }
  // Reached when the magnitude does not fit, as with 18446744073709551616. hex_value serves bases
  // up to 16, and a very long number ends as infinity.
  double approximate = 0;
  for (char c : magnitude) approximate = approximate * base + hex_value(c);
  return negative ? -approximate : approximate;
}

inline double real_value(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars leaves value untouched in this case and does not say in which direction the range
  // was left.
  if (error == std::errc::result_out_of_range) {
    const bool negative = !text.empty() && text.front() == '-';
    // Too small rounds to zero, too large to infinity, as the usual readers do: the decimal
    // exponent of the first significant digit tells which.
    long long exponent = 0;
    bool found = false;
    long long integer_digits = 0;
    long long fraction_zeros = 0;
    std::size_t i = text.empty() || (text.front() != '-' && text.front() != '+') ? 0 : 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (found || text[i] != '0') {
        found = true;
        ++integer_digits;
      }
    }
    if (i < text.size() && text[i] == '.') {
      for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!found && text[i] == '0') ++fraction_zeros;
        if (text[i] != '0') found = true;
      }
    }
    // 123.4 gives 2, and 0.001 has two zeros after the point and gives -3.
    exponent = integer_digits > 0 ? integer_digits - 1 : -(fraction_zeros + 1);
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      // from_chars does not accept a leading plus, so it is stepped over.
      const char* from = text.data() + i + 1 + (i + 1 < text.size() && text[i + 1] == '+');
      long long shift = 0;
      const auto read = std::from_chars(from, text.data() + text.size(), shift);
      if (read.ec == std::errc::result_out_of_range) {
        // An exponent too long for 64 bits is replaced by 2^40 with its sign: large enough to
        // outweigh the digit count, small enough for the addition not to overflow.
        shift = *from == '-' ? -(1LL << 40) : (1LL << 40);
      }
      exponent += shift;
    }
    // The sign is enough, as a value out of range is far from 1: 1e400 gives 400 and infinity,
    // -0.001e-400 gives -403 and -0.0.
    if (exponent < 0) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  return value;
}

}  // namespace ondara::sidecar::textai_json_repair::detail
