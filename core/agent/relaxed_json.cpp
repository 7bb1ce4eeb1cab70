#include "core/agent/relaxed_json.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace ondara::core::relaxed_json {
namespace {

using Json = nlohmann::json;
constexpr int kMaxDepth = 512;

bool isIdentifierStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, std::uint32_t code) {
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

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") position_ = 3;
  }

  Json document() {
    if (!isValidUtf8(text_)) fail("the text is not valid UTF-8");
    Json value = parseValue(0);
    skipSpace();
    if (position_ != text_.size()) fail("unexpected text after the document");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw ParseError(ParseError::Kind::syntax,
                     "invalid JSON at offset " + std::to_string(position_) + ": " + what);
  }

  bool atEnd() const { return position_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return position_ + ahead < text_.size() ? text_[position_ + ahead] : '\0';
  }

  void skipSpace() {
    while (!atEnd()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++position_;
      } else if (text_.substr(position_, 2) == "\xC2\xA0") {
        position_ += 2;
      } else if (text_.substr(position_, 3) == "\xEF\xBB\xBF" ||
                 text_.substr(position_, 3) == "\xE2\x80\xA8" ||
                 text_.substr(position_, 3) == "\xE2\x80\xA9") {
        position_ += 3;
      } else if (c == '/' && peek(1) == '/') {
        while (!atEnd() && peek() != '\n' && peek() != '\r') ++position_;
      } else if (c == '/' && peek(1) == '*') {
        const std::size_t end = text_.find("*/", position_ + 2);
        if (end == std::string_view::npos) fail("unterminated comment");
        position_ = end + 2;
      } else {
        return;
      }
    }
  }

  Json parseValue(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    skipSpace();
    if (atEnd()) fail("unexpected end of the text");
    const char c = peek();
    if (c == '{') return parseObject(depth);
    if (c == '[') return parseArray(depth);
    if (c == '"' || c == '\'') return parseString();
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) return parseNumber();
    if (isIdentifierStart(static_cast<unsigned char>(c))) {
      const std::string word = parseIdentifier();
      if (word == "true") return true;
      if (word == "false") return false;
      if (word == "null") return nullptr;
      if (word == "NaN" || word == "Infinity") nonFinite();
      fail("unexpected word '" + word + "'");
    }
    fail(std::string("unexpected character '") + c + "'");
  }

  [[noreturn]] void nonFinite() const {
    throw ParseError(ParseError::Kind::nonFiniteNumber,
                     "invalid JSON at offset " + std::to_string(position_) +
                         ": NaN and Infinity are no JSON numbers");
  }

  Json parseObject(int depth) {
    ++position_;
    Json object = Json::object();
    while (true) {
      skipSpace();
      if (peek() == '}') {
        ++position_;
        return object;
      }
      std::string key;
      const char c = peek();
      if (c == '"' || c == '\'') {
        key = parseString();
      } else if (!atEnd() && isIdentifierStart(static_cast<unsigned char>(c))) {
        key = parseIdentifier();
      } else {
        fail("expected a key");
      }
      skipSpace();
      if (peek() != ':') fail("expected ':'");
      ++position_;
      object[key] = parseValue(depth + 1);
      skipSpace();
      if (peek() == ',') {
        ++position_;
      } else if (peek() != '}') {
        fail("expected ',' or '}'");
      }
    }
  }

  Json parseArray(int depth) {
    ++position_;
    Json array = Json::array();
    while (true) {
      skipSpace();
      if (peek() == ']') {
        ++position_;
        return array;
      }
      array.push_back(parseValue(depth + 1));
      skipSpace();
      if (peek() == ',') {
        ++position_;
      } else if (peek() != ']') {
        fail("expected ',' or ']'");
      }
    }
  }

  std::string parseIdentifier() {
    const std::size_t start = position_;
    while (!atEnd() && isIdentifierPart(static_cast<unsigned char>(peek()))) ++position_;
    return std::string(text_.substr(start, position_ - start));
  }

  std::uint32_t parseHexDigits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const int digit = hexValue(peek());
      if (digit < 0) fail("expected a hexadecimal digit");
      value = value * 16 + static_cast<std::uint32_t>(digit);
      ++position_;
    }
    return value;
  }

  std::string parseString() {
    const char quote = peek();
    ++position_;
    std::string out;
    while (true) {
      if (atEnd()) fail("unterminated string");
      const char c = peek();
      if (c == quote) {
        ++position_;
        return out;
      }
      if (c == '\n' || c == '\r') fail("line break in a string");
      if (c != '\\') {
        out += c;
        ++position_;
        continue;
      }
      ++position_;
      if (atEnd()) fail("unterminated string");
      const char e = peek();
      ++position_;
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case '0':
          if (peek() >= '0' && peek() <= '9') fail("octal escapes are not allowed");
          out += '\0';
          break;
        case 'x':
          appendUtf8(out, parseHexDigits(2));
          break;
        case 'u': {
          std::uint32_t code = parseHexDigits(4);
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (peek() != '\\' || peek(1) != 'u') fail("lone surrogate");
            position_ += 2;
            const std::uint32_t low = parseHexDigits(4);
            if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            fail("lone surrogate");
          }
          appendUtf8(out, code);
          break;
        }
        case '\r':
          if (peek() == '\n') ++position_;
          break;
        case '\n':
          break;
        default:
          if (e >= '1' && e <= '9') fail("digit escapes are not allowed");
          out += e;
          break;
      }
    }
  }

  Json parseNumber() {
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      ++position_;
    }
    if (isIdentifierStart(static_cast<unsigned char>(peek()))) {
      const std::string word = parseIdentifier();
      if (word == "Infinity" || word == "NaN") nonFinite();
      fail("expected a number");
    }
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      position_ += 2;
      if (hexValue(peek()) < 0) fail("expected a hexadecimal digit");
      std::uint64_t value = 0;
      while (hexValue(peek()) >= 0) {
        if (value > (UINT64_MAX >> 4)) fail("hexadecimal number too large");
        value = value * 16 + static_cast<std::uint64_t>(hexValue(peek()));
        ++position_;
      }
      return integer(value, negative);
    }
    const std::size_t start = position_;
    bool integral = true;
    std::size_t digits = 0;
    while (peek() >= '0' && peek() <= '9') {
      ++position_;
      ++digits;
    }
    if (digits > 1 && text_[start] == '0') fail("leading zeros are not allowed");
    if (peek() == '.') {
      integral = false;
      ++position_;
      while (peek() >= '0' && peek() <= '9') {
        ++position_;
        ++digits;
      }
    }
    if (digits == 0) fail("expected a number");
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++position_;
      if (peek() == '+' || peek() == '-') ++position_;
      if (!(peek() >= '0' && peek() <= '9')) fail("expected an exponent");
      while (peek() >= '0' && peek() <= '9') ++position_;
    }
    const std::string digitsText(text_.substr(start, position_ - start));
    if (integral) {
      errno = 0;
      const unsigned long long value = std::strtoull(digitsText.c_str(), nullptr, 10);
      if (errno == 0) return integer(value, negative);
    }
    // from_chars reads the C locale's form whatever LC_NUMERIC says; strtod would stop at the
    // '.' under a decimal-comma locale.
    double value = 0;
    const auto [last, error] = std::from_chars(digitsText.data(),
                                               digitsText.data() + digitsText.size(), value,
                                               std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
      // Too small to hold reads as zero (as strtod gave); too large is refused.
      const bool tiny = digitsText.find("e-") != std::string::npos ||
                        digitsText.find("E-") != std::string::npos;
      if (!tiny) fail("number out of range");
      value = 0;
    } else if (error != std::errc() || last != digitsText.data() + digitsText.size() ||
               !std::isfinite(value)) {
      fail("number out of range");
    }
    return negative ? -value : value;
  }

  static Json integer(std::uint64_t value, bool negative) {
    if (!negative) return value;
    if (value <= static_cast<std::uint64_t>(INT64_MAX)) return -static_cast<std::int64_t>(value);
    if (value == static_cast<std::uint64_t>(INT64_MAX) + 1) return INT64_MIN;
    return -static_cast<double>(value);
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

nlohmann::json parse(std::string_view text) { return Parser(text).document(); }

std::string write(const nlohmann::json& document) { return document.dump(2) + "\n"; }

}  // namespace ondara::core::relaxed_json
