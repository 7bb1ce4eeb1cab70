#include "ondara_sidecar/text_ai/textai_json_repair.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_wire.hpp"

namespace ondara::sidecar::textai_json_repair {
namespace {

// ---- shared pieces of both readers ----

void append_utf8(std::string& out, char32_t code) {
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character of a one-letter escape both notations define, else 0.
char shared_escape(char escape) {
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
std::string position_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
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
Json integer_value(std::string_view digits, int base = 10) {
  const bool negative = !digits.empty() && digits.front() == '-';
  const std::string_view magnitude = negative ? digits.substr(1) : digits;
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value, base);
  if (error == std::errc() && end == magnitude.data() + magnitude.size()) {
    if (!negative) {
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value);
      }
      return value;
    }
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      return value == 0 ? std::int64_t{0}
                        : static_cast<std::int64_t>(-static_cast<std::int64_t>(value - 1) - 1);
    }
  }
  double approximate = 0;
  for (char c : magnitude) approximate = approximate * base + hex_value(c);
  return negative ? -approximate : approximate;
}

double real_value(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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
    exponent = integer_digits > 0 ? integer_digits - 1 : -(fraction_zeros + 1);
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      const char* from = text.data() + i + 1 + (i + 1 < text.size() && text[i + 1] == '+');
      long long shift = 0;
      const auto read = std::from_chars(from, text.data() + text.size(), shift);
      if (read.ec == std::errc::result_out_of_range) {
        shift = *from == '-' ? -(1LL << 40) : (1LL << 40);
      }
      exponent += shift;
    }
    if (exponent < 0) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  return value;
}

// ---- the strict reader ----

class StrictReader {
 public:
  explicit StrictReader(std::string_view text) : text_(text) {}

  Json read() {
    skip_space();
    Json value = read_value(0);
    skip_space();
    if (at_ < text_.size()) fail("Extra data");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { fail_at(what, at_); }
  [[noreturn]] void fail_at(const std::string& what, std::size_t offset) const {
    throw ReaderError(what + ": " + position_of(text_, offset));
  }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  Json read_value(std::size_t depth) {
    if (at_ >= text_.size()) fail("Expecting value");
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      if (depth >= kMaxDepth) fail("Nesting too deep");
      return c == '{' ? read_object(depth + 1) : read_array(depth + 1);
    }
    if (c == '"') return read_string();
    if (take_word("true")) return true;
    if (take_word("false")) return false;
    if (take_word("null")) return nullptr;
    if (take_word("NaN")) return std::numeric_limits<double>::quiet_NaN();
    if (take_word("Infinity")) return std::numeric_limits<double>::infinity();
    if (take_word("-Infinity")) return -std::numeric_limits<double>::infinity();
    if (c == '-' || (c >= '0' && c <= '9')) return read_number();
    fail("Expecting value");
  }

  Json read_number() {
    const std::size_t start = at_;
    if (text_[at_] == '-') ++at_;
    const auto digit = [this] {
      return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9';
    };
    if (!digit()) fail_at("Expecting value", start);
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (digit()) ++at_;
    }
    bool real = false;
    if (at_ + 1 < text_.size() && text_[at_] == '.' && text_[at_ + 1] >= '0' &&
        text_[at_ + 1] <= '9') {
      real = true;
      ++at_;
      while (digit()) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      std::size_t probe = at_ + 1;
      if (probe < text_.size() && (text_[probe] == '+' || text_[probe] == '-')) ++probe;
      if (probe < text_.size() && text_[probe] >= '0' && text_[probe] <= '9') {
        real = true;
        at_ = probe;
        while (digit()) ++at_;
      }
    }
    const std::string_view number = text_.substr(start, at_ - start);
    if (real) return real_value(number);
    return integer_value(number);
  }

  std::string read_string() {
    const std::size_t start = at_;
    ++at_;  // the opening quote
    std::string out;
    while (true) {
      if (at_ >= text_.size()) fail_at("Unterminated string starting at", start);
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) fail("Invalid control character at");
      if (c != '\\') {
        out += c;
        ++at_;
        continue;
      }
      if (at_ + 1 >= text_.size()) fail_at("Unterminated string starting at", start);
      const char escape = text_[at_ + 1];
      if (const char plain = shared_escape(escape)) {
        out += plain;
        at_ += 2;
        continue;
      }
      switch (escape) {
        case '/':
          out += '/';
          break;
        case 'u': {
          char32_t code = read_hex4(at_ + 2);
          at_ += 6;
          if (code >= 0xD800 && code <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
            const char32_t low = read_hex4(at_ + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
              at_ += 6;
            }
          }
          append_utf8(out, code);
          continue;
        }
        default:
          fail("Invalid \\escape");
      }
      at_ += 2;
    }
  }

  char32_t read_hex4(std::size_t offset) const {
    if (offset + 4 > text_.size()) fail_at("Invalid \\uXXXX escape", offset);
    char32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = hex_value(text_[offset + i]);
      if (digit < 0) fail_at("Invalid \\uXXXX escape", offset);
      code = (code << 4) | static_cast<char32_t>(digit);
    }
    return code;
  }

  Json read_object(std::size_t depth) {
    ++at_;
    Json object = Json::object();
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return object;
    }
    while (true) {
      if (at_ >= text_.size() || text_[at_] != '"') {
        fail("Expecting property name enclosed in double quotes");
      }
      std::string key = read_string();
      skip_space();
      if (at_ >= text_.size() || text_[at_] != ':') fail("Expecting ':' delimiter");
      ++at_;
      skip_space();
      object[key] = read_value(depth);
      skip_space();
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return object;
      }
      if (at_ >= text_.size() || text_[at_] != ',') fail("Expecting ',' delimiter");
      ++at_;
      skip_space();
    }
  }

  Json read_array(std::size_t depth) {
    ++at_;
    Json array = Json::array();
    skip_space();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return array;
    }
    while (true) {
      array.push_back(read_value(depth));
      skip_space();
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return array;
      }
      if (at_ >= text_.size() || text_[at_] != ',') fail("Expecting ',' delimiter");
      ++at_;
      skip_space();
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// ---- the literal reader ----

// A literal value: JSON kinds as themselves; tuples, sets, byte strings, complex numbers and the
// ellipsis as their literal text, marked so that no array or object test accepts them.
struct Literal {
  Json value;
  bool plain = true;     // an ordinary JSON kind
  bool hashable = true;  // may stand as an object key or a set element
  bool is_text = false;  // a text (for joining adjacent texts)
  bool is_bytes = false;
};

std::string literal_repr(const Literal& item) {
  if (!item.plain) return item.value.get<std::string>();
  const Json& v = item.value;
  if (v.is_null()) return "None";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_float()) return json_text::format_double(v.get<double>());
  if (v.is_string()) return json_text::quote(v.get<std::string>(), false);
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// b'...' with every byte outside printable ASCII as \xNN.
std::string bytes_repr(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "b'";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '\'') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out + "'";
}

bool is_identifier_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool is_identifier_part(unsigned char c) {
  return is_identifier_start(c) || (c >= '0' && c <= '9');
}

class LiteralReader {
 public:
  explicit LiteralReader(std::string_view text) : text_(text) {}

  Literal read() {
    skip(true);
    if (at_ >= text_.size()) fail("unexpected EOF while parsing");
    Literal value = read_sequence(0, '\0');
    skip(true);
    if (at_ < text_.size()) fail("invalid syntax");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw ReaderError(what + ": " + position_of(text_, at_));
  }

  // White space and comments; line breaks only inside brackets (or around the whole text).
  void skip(bool line_breaks) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\f') {
        ++at_;
      } else if ((c == '\n' || c == '\r') && line_breaks) {
        ++at_;
      } else if (c == '\\' && at_ + 1 < text_.size() &&
                 (text_[at_ + 1] == '\n' || text_[at_ + 1] == '\r')) {
        at_ += 2;
      } else if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
      } else {
        return;
      }
    }
  }
  void skip_inside(std::size_t brackets) { skip(brackets > 0); }

  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

  // An expression, or a bare tuple of them at the top level (`closer` '\0').
  Literal read_sequence(std::size_t depth, char closer) {
    Literal first = read_expression(depth);
    skip_inside(depth);
    if (closer != '\0' || !peek(',')) return first;
    std::vector<Literal> items{std::move(first)};
    while (peek(',')) {
      ++at_;
      skip_inside(depth);
      if (at_ >= text_.size()) break;
      items.push_back(read_expression(depth));
      skip_inside(depth);
    }
    return container_text(items, "(", items.size() == 1 ? ",)" : ")");
  }

  static Literal container_text(const std::vector<Literal>& items, const char* open,
                                const char* close) {
    std::string text = open;
    bool hashable = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text += ", ";
      text += literal_repr(items[i]);
      hashable = hashable && items[i].hashable;
    }
    text += close;
    return Literal{.value = text, .plain = false, .hashable = hashable};
  }

  Literal read_expression(std::size_t depth) {
    if (at_ >= text_.size()) fail("unexpected EOF while parsing");
    const char c = text_[at_];
    if (c == '[' || c == '(' || c == '{') {
      if (depth >= kMaxDepth) fail("too many nested parentheses");
      ++at_;
      if (c == '[') return read_list(depth + 1);
      if (c == '(') return read_parenthesised(depth + 1);
      return read_braces(depth + 1);
    }
    if (c == '+' || c == '-' || (c >= '0' && c <= '9') ||
        (c == '.' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9')) {
      return read_number_expression(depth);
    }
    if (text_.substr(at_, 3) == "...") {
      at_ += 3;
      return Literal{.value = "Ellipsis", .plain = false};
    }
    if (c == '"' || c == '\'' || string_prefix_length() > 0) return read_strings(depth);
    if (is_identifier_start(static_cast<unsigned char>(c))) return read_name(depth);
    fail("invalid syntax");
  }

  Literal read_name(std::size_t depth) {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_identifier_part(static_cast<unsigned char>(text_[at_]))) ++at_;
    const std::string_view name = text_.substr(start, at_ - start);
    if (name == "True") return Literal{.value = true};
    if (name == "False") return Literal{.value = false};
    if (name == "None") return Literal{.value = nullptr};
    skip_inside(depth);
    if (name == "set" && peek('(')) {
      ++at_;
      skip(true);
      if (peek(')')) {
        ++at_;
        return Literal{.value = "set()", .plain = false, .hashable = false};
      }
    }
    fail("malformed node or string");
  }

  // The length of a string prefix (r, b, u, br, rb in any case) followed by a quote, else 0.
  std::size_t string_prefix_length() const {
    std::size_t length = 0;
    while (length < 2 && at_ + length < text_.size()) {
      const char c =
          static_cast<char>(std::tolower(static_cast<unsigned char>(text_[at_ + length])));
      if (c != 'r' && c != 'b' && c != 'u') break;
      ++length;
    }
    if (length == 0 || at_ + length >= text_.size()) return 0;
    const char quote = text_[at_ + length];
    if (quote != '"' && quote != '\'') return 0;
    const std::string prefix = unicode_text::lower(text_.substr(at_, length));
    if (prefix == "r" || prefix == "b" || prefix == "u" || prefix == "br" || prefix == "rb") {
      return length;
    }
    return 0;
  }

  Literal read_strings(std::size_t depth) {
    Literal joined{.value = std::string(), .is_text = true};
    std::string text;
    bool first = true;
    bool bytes = false;
    while (at_ < text_.size()) {
      const std::size_t prefix_length = string_prefix_length();
      if (prefix_length == 0 && !peek('"') && !peek('\'')) break;
      const std::string prefix = unicode_text::lower(text_.substr(at_, prefix_length));
      const bool piece_bytes = prefix.find('b') != std::string::npos;
      const bool raw = prefix.find('r') != std::string::npos;
      if (!first && piece_bytes != bytes) fail("cannot mix bytes and nonbytes literals");
      bytes = piece_bytes;
      first = false;
      at_ += prefix_length;
      text += read_one_string(raw, bytes);
      skip_inside(depth);
    }
    if (bytes) return Literal{.value = bytes_repr(text), .plain = false};
    joined.value = std::move(text);
    return joined;
  }

  std::string read_one_string(bool raw, bool bytes) {
    const char quote = text_[at_];
    const bool triple = text_.substr(at_, 3) == std::string(3, quote);
    at_ += triple ? 3 : 1;
    std::string out;
    while (true) {
      if (at_ >= text_.size()) fail("unterminated string literal");
      const char c = text_[at_];
      if (c == quote && (!triple || text_.substr(at_, 3) == std::string(3, quote))) {
        at_ += triple ? 3 : 1;
        return out;
      }
      if ((c == '\n' || c == '\r') && !triple) fail("unterminated string literal");
      if (bytes && static_cast<unsigned char>(c) >= 0x80) {
        fail("bytes can only contain ASCII literal characters");
      }
      if (c != '\\') {
        out += c;
        ++at_;
        continue;
      }
      if (at_ + 1 >= text_.size()) fail("unterminated string literal");
      const char escape = text_[at_ + 1];
      if (raw) {
        out += c;
        out += escape;
        at_ += 2;
        continue;
      }
      at_ += 2;
      if (const char plain = shared_escape(escape)) {
        out += plain;
        continue;
      }
      switch (escape) {
        case '\n':
          break;
        case '\r':
          if (peek('\n')) ++at_;
          break;
        case '\'':
          out += '\'';
          break;
        case 'a':
          out += '\a';
          break;
        case 'v':
          out += '\v';
          break;
        case 'x':
          append_code(out, read_hex_digits(2), bytes);
          break;
        case 'u':
          if (bytes) {
            out += "\\u";
          } else {
            append_utf8(out, read_hex_digits(4));
          }
          break;
        case 'U':
          if (bytes) {
            out += "\\U";
          } else {
            const char32_t code = read_hex_digits(8);
            if (code > 0x10FFFF) fail("illegal Unicode character");
            append_utf8(out, code);
          }
          break;
        default:
          if (escape >= '0' && escape <= '7') {
            char32_t code = static_cast<char32_t>(escape - '0');
            for (int i = 0; i < 2 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7';
                 ++i) {
              code = code * 8 + static_cast<char32_t>(text_[at_++] - '0');
            }
            append_code(out, code, bytes);
          } else {
            out += '\\';  // an escape the notation does not define keeps its backslash
            --at_;        // and its character, read again as an ordinary one
          }
      }
    }
  }

  void append_code(std::string& out, char32_t code, bool bytes) const {
    if (bytes) {
      out += static_cast<char>(code & 0xFF);
    } else {
      append_utf8(out, code);
    }
  }

  char32_t read_hex_digits(int count) {
    char32_t code = 0;
    for (int i = 0; i < count; ++i) {
      const int digit = at_ < text_.size() ? hex_value(text_[at_]) : -1;
      if (digit < 0) fail("truncated escape");
      code = (code << 4) | static_cast<char32_t>(digit);
      ++at_;
    }
    return code;
  }

  // A signed number, or a real plus or minus an imaginary number.
  Literal read_number_expression(std::size_t depth) {
    bool negative = false;
    if (peek('+') || peek('-')) {
      negative = text_[at_] == '-';
      ++at_;
      skip_inside(depth);
    }
    auto [value, imaginary, text] = read_number();
    if (negative) {
      text = "-" + text;
      if (!imaginary) value = negate(value);
    }
    skip_inside(depth);
    if (!imaginary && (peek('+') || peek('-'))) {
      const std::size_t mark = at_;
      const char op = text_[at_++];
      skip_inside(depth);
      if (at_ < text_.size() &&
          (std::isdigit(static_cast<unsigned char>(text_[at_])) != 0 || text_[at_] == '.')) {
        auto [right, right_imaginary, right_text] = read_number();
        if (!right_imaginary) fail("malformed node or string");
        return Literal{.value = "(" + text + op + right_text + ")", .plain = false};
      }
      at_ = mark;
      fail("malformed node or string");
    }
    if (imaginary) return Literal{.value = text, .plain = false};
    return Literal{.value = value};
  }

  static Json negate(const Json& value) {
    if (value.is_number_float()) return -value.get<double>();
    if (value.is_number_unsigned()) {
      const auto magnitude = value.get<std::uint64_t>();
      if (magnitude == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        return std::numeric_limits<std::int64_t>::min();
      }
      return -static_cast<double>(magnitude);
    }
    return -value.get<std::int64_t>();
  }

  struct Number {
    Json value;
    bool imaginary = false;
    std::string text;
  };

  // Digits with single underscores between them; false when none.
  bool read_digits(std::string& out, int base) {
    bool any = false;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      const int digit = hex_value(c);
      if (digit >= 0 && digit < base && !(base <= 10 && (c < '0' || c > '9'))) {
        out += c;
        any = true;
        ++at_;
      } else if (c == '_' && any && at_ + 1 < text_.size()) {
        const int next = hex_value(text_[at_ + 1]);
        if (next < 0 || next >= base ||
            (base <= 10 && (text_[at_ + 1] < '0' || text_[at_ + 1] > '9'))) {
          fail("invalid decimal literal");
        }
        ++at_;
      } else {
        break;
      }
    }
    return any;
  }

  Number read_number() {
    const std::size_t start = at_;
    Number number;
    if (peek('0') && at_ + 1 < text_.size() &&
        std::string_view("xXoObB").find(text_[at_ + 1]) != std::string_view::npos) {
      const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[at_ + 1])));
      const int base = kind == 'x' ? 16 : kind == 'o' ? 8 : 2;
      at_ += 2;
      if (peek('_')) ++at_;
      std::string digits;
      if (!read_digits(digits, base)) fail("invalid literal");
      if (at_ < text_.size() && is_identifier_part(static_cast<unsigned char>(text_[at_]))) {
        fail("invalid literal");
      }
      number.value = integer_value(digits, base);
      number.text = std::string(text_.substr(start, at_ - start));
      return number;
    }
    std::string mantissa;
    const bool whole = read_digits(mantissa, 10);
    bool real = false;
    if (peek('.')) {
      real = true;
      mantissa += '.';
      ++at_;
      std::string fraction;
      const bool has_fraction = read_digits(fraction, 10);
      if (!whole && !has_fraction) fail("invalid syntax");
      mantissa += fraction;
    }
    if (!whole && !real) fail("invalid syntax");
    if (peek('e') || peek('E')) {
      std::size_t probe = at_ + 1;
      if (probe < text_.size() && (text_[probe] == '+' || text_[probe] == '-')) ++probe;
      if (probe < text_.size() && text_[probe] >= '0' && text_[probe] <= '9') {
        mantissa += 'e';
        mantissa.append(text_.substr(at_ + 1, probe - at_ - 1));
        at_ = probe;
        std::string exponent;
        read_digits(exponent, 10);
        mantissa += exponent;
        real = true;
      } else {
        fail("invalid decimal literal");
      }
    }
    if (peek('j') || peek('J')) {
      ++at_;
      number.imaginary = true;
    }
    if (at_ < text_.size() && is_identifier_part(static_cast<unsigned char>(text_[at_]))) {
      fail("invalid decimal literal");
    }
    number.text = std::string(text_.substr(start, at_ - start));
    if (number.imaginary) return number;
    if (real) {
      number.value = real_value(mantissa);
      return number;
    }
    if (mantissa.size() > 1 && mantissa.find_first_not_of('0') != std::string::npos &&
        mantissa.front() == '0') {
      fail("leading zeros in decimal integer literals are not permitted");
    }
    number.value = integer_value(mantissa);
    return number;
  }

  // Elements up to `closer`, a trailing comma allowed.
  std::vector<Literal> read_elements(std::size_t depth, char closer) {
    std::vector<Literal> items;
    skip(true);
    while (!peek(closer)) {
      items.push_back(read_expression(depth));
      skip(true);
      if (peek(',')) {
        ++at_;
        skip(true);
        continue;
      }
      if (!peek(closer)) fail("invalid syntax");
    }
    ++at_;
    return items;
  }

  Literal read_list(std::size_t depth) {
    const std::vector<Literal> items = read_elements(depth, ']');
    Json array = Json::array();
    for (const Literal& item : items) array.push_back(item.value);
    return Literal{.value = std::move(array), .hashable = false};
  }

  Literal read_parenthesised(std::size_t depth) {
    skip(true);
    if (peek(')')) {
      ++at_;
      return Literal{.value = "()", .plain = false};
    }
    Literal first = read_expression(depth);
    skip(true);
    if (peek(')')) {
      ++at_;
      return first;
    }
    if (!peek(',')) fail("invalid syntax");
    ++at_;
    std::vector<Literal> rest = read_elements(depth, ')');
    rest.insert(rest.begin(), std::move(first));
    return container_text(rest, "(", rest.size() == 1 ? ",)" : ")");
  }

  Literal read_braces(std::size_t depth) {
    skip(true);
    if (peek('}')) {
      ++at_;
      return Literal{.value = Json::object(), .hashable = false};
    }
    Literal first = read_expression(depth);
    skip(true);
    if (!peek(':')) {
      std::vector<Literal> items{std::move(first)};
      if (peek(',')) {
        ++at_;
        std::vector<Literal> rest = read_elements(depth, '}');
        items.insert(items.end(), rest.begin(), rest.end());
      } else if (peek('}')) {
        ++at_;
      } else {
        fail("invalid syntax");
      }
      for (const Literal& item : items) {
        if (!item.hashable) throw ReaderError("unhashable type in a set");
      }
      Literal set = container_text(items, "{", "}");
      set.hashable = false;
      return set;
    }
    Json object = Json::object();
    Literal key = std::move(first);
    while (true) {
      ++at_;  // the colon
      skip(true);
      Literal value = read_expression(depth);
      if (!key.hashable) throw ReaderError("unhashable type used as a key");
      object[key.is_text ? key.value.get<std::string>() : literal_repr(key)] = value.value;
      skip(true);
      if (peek(',')) {
        ++at_;
        skip(true);
      } else if (!peek('}')) {
        fail("invalid syntax");
      }
      if (peek('}')) {
        ++at_;
        return Literal{.value = std::move(object), .hashable = false};
      }
      key = read_expression(depth);
      skip(true);
      if (!peek(':')) fail("invalid syntax");
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// ---- repairs ----

std::string left_trimmed(std::string_view text) {
  std::size_t begin = 0;
  bool done = false;
  unicode_text::for_each_code_point(text, [&](char32_t code, std::string_view bytes) {
    if (done) return;
    if (unicode_text::is_space(code)) {
      begin += bytes.size();
    } else {
      done = true;
    }
  });
  return std::string(text.substr(begin));
}

std::string without_fences(std::string_view raw) {
  std::string cleaned = unicode_text::strip(raw);
  if (!cleaned.starts_with("```")) return cleaned;
  std::string_view rest = std::string_view(cleaned).substr(3);
  if (rest.size() >= 4 && unicode_text::lower(rest.substr(0, 4)) == "json") rest.remove_prefix(4);
  std::string opened = left_trimmed(rest);
  if (opened.ends_with("```")) {
    opened.resize(opened.size() - 3);
    // The white space before the closing fence goes with it.
    std::string trimmed = unicode_text::strip("x" + opened);
    opened = trimmed.substr(1);
  }
  return opened;
}

const char* kind_name(const Json& value) {
  if (value.is_string()) return "text";
  if (value.is_number_float()) return "real";
  if (value.is_number()) return "integer";
  if (value.is_boolean()) return "boolean";
  if (value.is_null()) return "null";
  if (value.is_array()) return "array";
  return "object";
}

[[noreturn]] void raise_invalid(const std::string& code, const std::string& message,
                                const std::string& suggestion) {
  OndaraErrorArgs args;
  args.code = code;
  args.message = message;
  args.suggestion = suggestion;
  throw OndaraError(std::move(args));
}

}  // namespace

Json read_strict_json(std::string_view text) {
  return StrictReader(textai_wire::to_valid_utf8(text)).read();
}

std::optional<Json> read_literal(std::string_view text) {
  Literal value = LiteralReader(textai_wire::to_valid_utf8(text)).read();
  if (!value.plain || !(value.value.is_object() || value.value.is_array())) return std::nullopt;
  return std::move(value.value);
}

std::string replace_raw_newlines_inside_json_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  char quote = '\0';
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        out += c;
        escaped = false;
      } else if (c == '\\') {
        out += c;
        escaped = true;
      } else if (c == quote) {
        out += c;
        in_string = false;
      } else if (c == '\n' || c == '\r') {
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      in_string = true;
      quote = c;
    }
    out += c;
  }
  return out;
}

std::string escape_unescaped_quotes_inside_json_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (!in_string) {
      out += c;
      if (c == '"') {
        in_string = true;
        escaped = false;
      }
    } else if (escaped) {
      out += c;
      escaped = false;
    } else if (c == '\\') {
      out += c;
      escaped = true;
    } else if (c == '"') {
      std::size_t next = index + 1;
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\r' ||
                                    text[next] == '\n')) {
        ++next;
      }
      const char next_char = next < text.size() ? text[next] : '\0';
      if (next_char == ':' || next_char == ',' || next_char == '}' || next_char == ']') {
        out += c;
        in_string = false;
      } else {
        out += "\\\"";
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> extract_first_balanced_json_container(std::string_view text, char opener,
                                                                 char closer) {
  const std::size_t start = text.find(opener);
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  char quote = '\0';
  for (std::size_t index = start; index < text.size(); ++index) {
    const char c = text[index];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == quote) {
        in_string = false;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      in_string = true;
      quote = c;
    } else if (c == opener) {
      ++depth;
    } else if (c == closer) {
      --depth;
      if (depth == 0) return std::string(text.substr(start, index - start + 1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> extract_first_balanced_json_object(std::string_view text) {
  return extract_first_balanced_json_container(text, '{', '}');
}

std::optional<std::string> extract_first_balanced_json_array(std::string_view text) {
  return extract_first_balanced_json_container(text, '[', ']');
}

std::string log_preview(std::string_view text, std::size_t limit) {
  const std::string trimmed = unicode_text::strip(text);
  std::string collapsed;
  collapsed.reserve(trimmed.size());
  bool in_space = false;
  unicode_text::for_each_code_point(trimmed, [&](char32_t code, std::string_view bytes) {
    if (unicode_text::is_space(code)) {
      if (!in_space) collapsed += ' ';
      in_space = true;
    } else {
      collapsed.append(bytes);
      in_space = false;
    }
  });
  return unicode_text::truncate_code_points(collapsed, limit);
}

Json unwrap_analysis_payload(const Json& value) {
  if (value.is_array()) return Json{{"speakers", Json::array()}, {"blocks", value}};
  if (!value.is_object()) return value;
  const auto speakers = value.find("speakers");
  const auto blocks = value.find("blocks");
  if (speakers != value.end() && speakers->is_array() && blocks != value.end() &&
      blocks->is_array()) {
    return value;
  }
  static constexpr const char* kOrder[] = {"analysis", "result",        "data",
                                           "script",   "speech_script", "speechScript"};
  for (const char* key : kOrder) {
    const auto member = value.find(key);
    if (member == value.end() || !(member->is_object() || member->is_array())) continue;
    Json unwrapped = unwrap_analysis_payload(*member);
    if (unwrapped.is_object()) return unwrapped;
  }
  return value;
}

Json parse_jsonish_payload(std::string_view cleaned_input, const PayloadOptions& options) {
  const std::string cleaned = textai_wire::to_valid_utf8(cleaned_input);
  std::vector<std::string> candidates;
  const auto add = [&candidates](const std::string& candidate) {
    for (const std::string& existing : candidates) {
      if (existing == candidate) return false;
    }
    candidates.push_back(candidate);
    return true;
  };
  const auto contains = [&candidates](const std::string& candidate) {
    for (const std::string& existing : candidates) {
      if (existing == candidate) return true;
    }
    return false;
  };
  add(cleaned);
  add(replace_raw_newlines_inside_json_strings(cleaned));
  const std::string repaired_quotes = escape_unescaped_quotes_inside_json_strings(cleaned);
  if (repaired_quotes != cleaned) {
    add(repaired_quotes);
    add(replace_raw_newlines_inside_json_strings(repaired_quotes));
  }
  for (const auto& extracted :
       {extract_first_balanced_json_object(cleaned), extract_first_balanced_json_array(cleaned)}) {
    if (!extracted || contains(*extracted)) continue;
    add(*extracted);
    add(replace_raw_newlines_inside_json_strings(*extracted));
    const std::string quotes = escape_unescaped_quotes_inside_json_strings(*extracted);
    if (!contains(quotes)) {
      add(quotes);
      add(replace_raw_newlines_inside_json_strings(quotes));
    }
  }
  std::string last_error;
  for (const std::string& candidate : candidates) {
    try {
      return read_strict_json(candidate);
    } catch (const ReaderError& error) {
      last_error = error.what();
    }
    try {
      if (std::optional<Json> value = read_literal(candidate)) return std::move(*value);
    } catch (const ReaderError& error) {
      last_error = error.what();
    }
  }
  log::get()->warn("{}.invalid_json error={} preview={}", options.log_label, last_error,
                   log_preview(cleaned));
  raise_invalid(options.invalid_code, options.invalid_message, options.invalid_suggestion);
}

Json parse_json_object(std::string_view raw_input, const ObjectOptions& options) {
  const std::string raw = textai_wire::to_valid_utf8(raw_input);
  const std::string cleaned = without_fences(raw);
  Json value;
  try {
    value = read_strict_json(cleaned);
  } catch (const ReaderError&) {
    value = parse_jsonish_payload(
        cleaned, PayloadOptions{.invalid_code = options.invalid_code,
                                .invalid_message = "Text AI response was not valid JSON.",
                                .invalid_suggestion = options.invalid_shape_suggestion,
                                .log_label = options.log_label});
  }
  Json unwrapped = unwrap_analysis_payload(value);
  if (unwrapped.is_object()) return unwrapped;
  log::get()->warn("{}.invalid_shape type={} preview={}", options.log_label, kind_name(unwrapped),
                   log_preview(raw));
  raise_invalid(options.invalid_code, options.invalid_shape_message,
                options.invalid_shape_suggestion);
}

}  // namespace ondara::sidecar::textai_json_repair
