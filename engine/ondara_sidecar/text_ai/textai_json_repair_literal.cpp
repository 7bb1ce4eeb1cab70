// The relaxed literal reader: single quotes, True/False/None, trailing commas, tuples, sets,
// byte strings, complex numbers and the ellipsis, nesting bounded.

#include <unicode/uchar.h>
#include <unicode/utypes.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/text_ai/textai_json_repair.hpp"
#include "ondara_sidecar/text_ai/textai_json_repair_detail.hpp"
#include "ondara_sidecar/text_ai/textai_wire.hpp"

namespace ondara::sidecar::textai_json_repair {
namespace {

using detail::append_utf8;
using detail::hex_value;
using detail::integer_value;
using detail::position_of;
using detail::real_value;
using detail::shared_escape;

// ---- the literal reader ----

// A literal value: JSON kinds as themselves; tuples, sets, byte strings, complex numbers and the
// ellipsis as their literal text, marked so that no array or object test accepts them.
struct Literal {
  // For a plain item this is the JSON itself; for any other it is the rendered text held as a JSON
  // string. The tuple (1, 2) is held as the string "(1, 2)".
  Json value;
  bool plain = true;     // an ordinary JSON kind
  // Lists, objects and sets clear this. A tuple keeps it while each of its elements does, so (1,
  // 2) may be a key and (1, [2]) may not.
  bool hashable = true;  // may stand as an object key or a set element
  // Set for joined string literals that are not byte strings. read_braces tests it to use the text
  // itself as an object key, without the quotes literal_repr would add.
  bool is_text = false;  // a text (for joining adjacent texts)
  bool is_bytes = false;
};

// Renders an item for use inside a tuple or set text, or as an object key. An item that is not
// plain already carries its finished text, so no second quoting takes place.
std::string literal_repr(const Literal& item) {
  if (!item.plain) return item.value.get<std::string>();
  const Json& v = item.value;
  if (v.is_null()) return "None";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_float()) return json_text::format_double(v.get<double>());
  if (v.is_string()) return json_text::quote(v.get<std::string>(), false);
  // Integers, arrays and objects end up here in compact JSON form, so a list inside a tuple reads
  // [1,2] with no space. The replace handler keeps dump from throwing on a string that is not
  // valid UTF-8.
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// b'...' with every byte outside printable ASCII as \xNN.
std::string bytes_repr(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "b'";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash and the single quote are printable but go through the hex branch too, as \x5c
    // and \x27, so neither can end or distort the quoted text.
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
  // Every byte from 0x80 up counts as part of a name, so a multi-byte UTF-8 character is taken
  // whole without decoding. In read_number this also makes a non-ASCII character directly after
  // the digits an error.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool is_identifier_part(unsigned char c) {
  return is_identifier_start(c) || (c >= '0' && c <= '9');
}

class LiteralReader {
 public:
  explicit LiteralReader(std::string_view text) : text_(text) {}

  // Reads one complete value and requires that nothing but white space, line breaks and comments
  // follows it. A syntax fault throws ReaderError; nesting past the bound or an unusable key
  // throws ReaderLimitError.
  Literal read() {
    skip(true);
    if (at_ >= text_.size()) fail("unexpected EOF while parsing");
    Literal value = read_sequence(0, '\0');
    skip(true);
    if (at_ < text_.size()) fail("invalid syntax");
    // Checked last, after the trailing text has been accepted, so that {[1]: 2} x reports the
    // syntax fault and {[1]: 2} alone reports the key.
    if (unusable_) throw ReaderLimitError(*unusable_);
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
  // The depth passed around the reader equals the number of open brackets, so depth 0 means a line
  // break ends the expression.
  void skip_inside(std::size_t brackets) { skip(brackets > 0); }

  // A syntax fault anywhere in the text outranks an unusable key: the first unusable key is
  // raised only once the whole text has read.
  void note_unusable(const char* what) {
    if (!unusable_) unusable_ = std::string(what) + ": " + position_of(text_, at_);
  }

  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

  // An expression, or a bare tuple of them at the top level (`closer` '\0').
  Literal read_sequence(std::size_t depth, char closer) {
    Literal first = read_expression(depth);
    skip_inside(depth);
    // With '\0' as closer a comma makes a tuple without brackets: 1, 2 becomes the text "(1, 2)".
    if (closer != '\0' || !peek(',')) return first;
    std::vector<Literal> items{std::move(first)};
    while (peek(',')) {
      ++at_;
      skip_inside(depth);
      // A comma at the very end of the text is a trailing one. The text 1, leaves a single item,
      // which is rendered as (1,) so that it still reads as a tuple.
      if (at_ >= text_.size()) break;
      items.push_back(read_expression(depth));
      skip_inside(depth);
    }
    return container_text(items, "(", items.size() == 1 ? ",)" : ")");
  }

  // Joins the rendered items between the given brackets. The result can be hashed only if each
  // item can; read_braces clears that again for a set.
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

  // Dispatches on the character at at_, which the caller must have brought past any white space.
  // The order of the tests matters, since several kinds of value share a first character.
  Literal read_expression(std::size_t depth) {
    if (at_ >= text_.size()) fail("unexpected EOF while parsing");
    const char c = text_[at_];
    if (c == '[' || c == '(' || c == '{') {
      // The outermost bracket is seen at depth 0, so kMaxDepth nested brackets are accepted and
      // one more throws. This bounds the recursion, and unlike an unusable key it stops the
      // reading at once.
      if (depth >= kMaxDepth) {
        throw ReaderLimitError("too many nested parentheses: " + position_of(text_, at_));
      }
      ++at_;
      if (c == '[') return read_list(depth + 1);
      if (c == '(') return read_parenthesised(depth + 1);
      return read_braces(depth + 1);
    }
    // A point starts a number only when a digit follows, so .5 is a number while ... falls through
    // to the ellipsis test.
    if (c == '+' || c == '-' || (c >= '0' && c <= '9') ||
        (c == '.' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9')) {
      return read_number_expression(depth);
    }
    if (text_.substr(at_, 3) == "...") {
      at_ += 3;
      return Literal{.value = "Ellipsis", .plain = false};
    }
    // Prefix letters are also valid name starts, so this test has to come before read_name;
    // otherwise b'x' would be read as the name b and rejected.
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
    // An empty set has no brace form, as {} is an empty object, so the call set() is the one name
    // followed by parentheses that is accepted. With an argument inside it falls to the failure
    // below.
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
    // Looks at no more than two letters. The quote must follow directly, so a name such as break
    // is not mistaken for a prefix.
    while (length < 2 && at_ + length < text_.size()) {
      const char c =
          static_cast<char>(std::tolower(static_cast<unsigned char>(text_[at_ + length])));
      if (c != 'r' && c != 'b' && c != 'u') break;
      ++length;
    }
    if (length == 0 || at_ + length >= text_.size()) return 0;
    const char quote = text_[at_ + length];
    if (quote != '"' && quote != '\'') return 0;
    // The loop lets through pairs such as ub or rr; this list admits just the real combinations.
    const std::string prefix = unicode_text::lower(text_.substr(at_, length));
    if (prefix == "r" || prefix == "b" || prefix == "u" || prefix == "br" || prefix == "rb") {
      return length;
    }
    return 0;
  }

  // Joins adjacent literals into one value, so 'a' "b" gives ab. Each piece has its own prefix: a
  // raw piece may stand beside an ordinary one, but byte and text pieces may not mix.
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
      // Outside brackets this stops at a line break, so pieces on separate lines are joined only
      // within brackets.
      skip_inside(depth);
    }
    if (bytes) return Literal{.value = bytes_repr(text), .plain = false};
    joined.value = std::move(text);
    return joined;
  }

  std::string read_one_string(bool raw, bool bytes) {
    const char quote = text_[at_];
    // An empty string '' has no third quote here, so it opens as a single-quoted string and the
    // loop closes it on its first pass.
    const bool triple = text_.substr(at_, 3) == std::string(3, quote);
    at_ += triple ? 3 : 1;
    std::string out;
    while (true) {
      if (at_ >= text_.size()) fail("unterminated string literal");
      const char c = text_[at_];
      // In a triple-quoted string one or two quotes on their own are content; only three in a row
      // close it.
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
      // A raw string keeps the backslash and the character after it. Taking both together means
      // that a quote after a backslash does not end the string: r'\'' holds a backslash and a
      // quote.
      if (raw) {
        out += c;
        out += escape;
        at_ += 2;
        continue;
      }
      // From here at_ is past the backslash and the escape letter, and the cases below read any
      // further characters from there.
      at_ += 2;
      // A zero result means the escape is not one of those both readers share, and the switch
      // decides.
      if (const char plain = shared_escape(escape)) {
        out += plain;
        continue;
      }
      switch (escape) {
        case '\n':
          break;
        case '\r':
          // A carriage return and line feed pair is a single line break, so the escape removes
          // both.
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
        case 'N':
          if (bytes) {
            out += "\\N";
          } else {
            append_utf8(out, read_character_name(quote));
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
            // The first octal digit is already in code, and at most two more follow. '\101' gives
            // 1, 8, then 65, the letter A. '\777' gives 511, which append_code cuts to 255 in a
            // byte string.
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

  // The "{NAME}" after \N, within the text: a character name or alias, in any case.
  char32_t read_character_name(char quote) {
    if (!peek('{')) fail("malformed \\N character escape");
    // The search stops at the closing brace or at the string's own quote, whichever comes first,
    // so a name without its brace cannot run past the end of the string. An empty name is
    // malformed too.
    const std::size_t close = text_.find_first_of(std::string{'}', quote}, at_ + 1);
    if (close == std::string_view::npos || text_[close] != '}' || close == at_ + 1) {
      fail("malformed \\N character escape");
    }
    std::string name(text_.substr(at_ + 1, close - at_ - 1));
    for (char& c : name) {
      const auto byte = static_cast<unsigned char>(c);
      // A zero byte would cut the C string short and let a partial name match, so it is refused
      // along with non-ASCII bytes.
      if (byte == 0 || byte >= 0x80) fail("unknown Unicode character name");
      c = static_cast<char>(std::toupper(byte));
    }
    for (const UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
      // The status starts fresh for each lookup, because ICU functions do nothing when handed a
      // status that already holds a failure.
      UErrorCode status = U_ZERO_ERROR;
      const UChar32 code = u_charFromName(choice, name.c_str(), &status);
      if (U_SUCCESS(status) && code >= 0 && code <= 0x10FFFF) {
        at_ = close + 1;
        return static_cast<char32_t>(code);
      }
    }
    fail("unknown Unicode character name");
  }

  // Needs exactly count digits and leaves at_ after them. The largest count used is 8, which fills
  // the 32 bits of code; the caller then checks the Unicode range.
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
      // An imaginary number has no JSON value, only text, so its sign goes into the text alone.
      if (!imaginary) value = negate(value);
    }
    skip_inside(depth);
    if (!imaginary && (peek('+') || peek('-'))) {
      // Remembered so that the failure below points at the operator. Sums of plain numbers such as
      // 1 + 2 are refused; only an imaginary right side is accepted.
      const std::size_t mark = at_;
      const char op = text_[at_++];
      skip_inside(depth);
      if (at_ < text_.size() &&
          (std::isdigit(static_cast<unsigned char>(text_[at_])) != 0 || text_[at_] == '.')) {
        auto [right, right_imaginary, right_text] = read_number();
        if (!right_imaginary) fail("malformed node or string");
        // The white space around the operator is dropped: -1 + 2j becomes the text "(-1+2j)".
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
      // The magnitude 9223372036854775808 does not fit a signed integer, but its negative is
      // exactly the smallest one and stays an integer. Any other unsigned value becomes a negative
      // double.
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
      // Catches a digit outside the base: 0b12 reads the digit 1, then fails on the 2 instead of
      // leaving it behind.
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
      // The probe looks past an optional sign without moving at_. An e with no digit after it is
      // an error, since a number may not run into a name.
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
    // Imaginary and real numbers return before the leading zero test, so 007j and 007.5 are
    // accepted.
    if (number.imaginary) return number;
    if (real) {
      number.value = real_value(mantissa);
      return number;
    }
    // A row of zeros such as 000 is allowed and means 0, while 007 is refused.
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
    // Only the value is copied, so the marks are lost: [(1, 2)] becomes an array holding the
    // ordinary string "(1, 2)".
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
      // Parentheses round a single expression only group it, so ([1]) is still a list and can be
      // returned by read_literal. It takes a comma to make a tuple.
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
    // What follows the first expression decides the kind: a colon makes an object, and a comma or
    // the closing brace makes a set.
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
        if (!item.hashable) note_unusable("unhashable type in a set");
      }
      Literal set = container_text(items, "{", "}");
      // container_text marks the set as hashable when its elements are, but a set itself may not
      // be a key or an element of another set.
      set.hashable = false;
      return set;
    }
    Json object = Json::object();
    Literal key = std::move(first);
    while (true) {
      // Each pass starts with at_ on the colon, which the test before the loop and the one at its
      // end ensure.
      ++at_;  // the colon
      skip(true);
      Literal value = read_expression(depth);
      if (!key.hashable) note_unusable("unhashable type used as a key");
      // JSON keys are texts, so other keys use their literal form: True becomes "True" and 1
      // becomes "1". The keys 1 and '1' therefore meet in one entry, and the later value wins.
      object[key.is_text ? key.value.get<std::string>() : literal_repr(key)] = value.value;
      skip(true);
      if (peek(',')) {
        ++at_;
        skip(true);
      } else if (!peek('}')) {
        fail("invalid syntax");
      }
      // Reached after a comma as well, which is how a trailing comma before the brace is accepted.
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
  std::optional<std::string> unusable_;
};

}  // namespace

std::optional<Json> read_literal(std::string_view text) {
  // The reader keeps only a view of the cleaned text. Building it and calling read in one
  // expression keeps a temporary text alive until the reading is done, so the two must not be
  // split.
  Literal value = LiteralReader(textai_wire::to_valid_utf8(text)).read();
  // A well-formed literal that is not an object or array, such as a number, a text or a tuple,
  // gives nullopt; malformed text throws instead.
  if (!value.plain || !(value.value.is_object() || value.value.is_array())) return std::nullopt;
  return std::move(value.value);
}

}  // namespace ondara::sidecar::textai_json_repair
