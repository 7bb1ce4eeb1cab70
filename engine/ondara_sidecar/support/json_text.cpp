/*
 * Turns nlohmann JSON values into text in two styles: JSON, laid out as Options asks, and the text
 * Python's str() would give. For JSON, dumps() hands the value to a Writer that walks it
 * recursively and appends to a single string. For the Python style, py_str() and py_repr() call
 * each other for nested values. Both styles share decode_utf8() for characters and format_double()
 * for numbers, and nothing is kept between calls.
 */
#include "ondara_sidecar/support/json_text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace ondara::sidecar::json_text {

// Appends the JSON string literal of `text` (see quote()).
void append_quoted(std::string& out, const std::string& text, bool ensure_ascii);
namespace {

// The mask keeps the code to four digits, so the six characters and the closing null fit in the
// buffer. Codes above 0xFFFF must be split into surrogates by the caller.
void append_u_escape(std::string& out, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", code & 0xFFFFu);
  out += buf;
}

// Decodes one UTF-8 sequence at text[i] and advances i; an invalid sequence gives U+FFFD.
unsigned decode_utf8(const std::string& text, size_t& i) {
  // The cast matters where char is signed: a byte such as 0xE2 would otherwise come out negative.
  // The caller makes sure that i is inside the text.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned c = byte(i);
  int extra = 0;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    c &= 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    c &= 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    c &= 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    // A sequence that is cut short or broken uses up its first byte only, so decoding resumes at
    // the very next one: E2 41 gives U+FFFD and then "A".
    if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  return c;
}

// Holds references to the options and the output, so both must outlive it. Json is either the
// sorted or the ordered nlohmann type; they share one value_t, which lets a single switch serve
// both.
template <class Json>
class Writer {
 public:
  Writer(const Options& options, std::string& out) : o_(options), out_(out) {}

  void write(const Json& v, int depth) {
    switch (v.type()) {
      case nlohmann::json::value_t::null:
        out_ += "null";
        break;
      case nlohmann::json::value_t::boolean:
        out_ += v.template get<bool>() ? "true" : "false";
        break;
      // The JSON value holds integers of 64 bits only: the parser reads a larger one as a
      // double, so it is written as a double here.
      case nlohmann::json::value_t::number_integer:
        out_ += std::to_string(v.template get<std::int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned:
        out_ += std::to_string(v.template get<std::uint64_t>());
        break;
      case nlohmann::json::value_t::number_float:
        write_double(v.template get<double>());
        break;
      case nlohmann::json::value_t::string:
        append_quoted(out_, v.template get_ref<const std::string&>(), o_.ensure_ascii);
        break;
      case nlohmann::json::value_t::array:
        write_array(v, depth);
        break;
      case nlohmann::json::value_t::object:
        write_object(v, depth);
        break;
      case nlohmann::json::value_t::binary:
      case nlohmann::json::value_t::discarded:
        // Neither kind has a JSON form. The exception leaves text already appended in the output,
        // which dump_any() then drops.
        throw std::invalid_argument("value is not JSON serializable");
    }
  }

 private:
  void write_double(double d) {
    // NaN and the infinities are not part of standard JSON; with allow_nan they are written as the
    // bare words from format_double().
    if (!std::isfinite(d) && !o_.allow_nan) throw NonFiniteNumber();
    out_ += format_double(d);
  }

  // Reads the indent without a check, so callers test o_.indent first. An indent of 2 at depth 3
  // gives six spaces.
  void newline(int depth) {
    out_ += '\n';
    out_.append(static_cast<size_t>(*o_.indent) * depth, ' ');
  }

  // When indenting, a line break follows the separator, so its trailing spaces are cut (", "
  // becomes ",") and no line ends in a blank.
  std::string item_separator() const {
    if (!o_.indent) return o_.item_separator;
    std::string sep = o_.item_separator;
    while (!sep.empty() && sep.back() == ' ') sep.pop_back();
    return sep;
  }

  void write_array(const Json& v, int depth) {
    // An empty array stays "[]" even when indenting, with no line break between the brackets.
    if (v.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& item : v) {
      if (!first) out_ += item_separator();
      first = false;
      if (o_.indent) newline(depth + 1);
      write(item, depth + 1);
    }
    // The closing bracket goes back to the depth of the array itself, one level above its items.
    if (o_.indent) newline(depth);
    out_ += ']';
  }

  void write_object(const Json& v, int depth) {
    if (v.empty()) {
      out_ += "{}";
      return;
    }
    // Sorting moves pointers, not members, so the value stays untouched and nothing is copied. The
    // pointers hold as long as the value is not changed.
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
    if (o_.sort_keys) {
      // Keys compare byte by byte, which for valid UTF-8 is the order of code points: "Z" comes
      // before "a". Without sorting, ordered_json keeps its insertion order.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return *a.first < *b.first; });
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, value] : members) {
      if (!first) out_ += item_separator();
      first = false;
      if (o_.indent) newline(depth + 1);
      append_quoted(out_, *key, o_.ensure_ascii);
      out_ += o_.key_separator;
      write(*value, depth + 1);
    }
    if (o_.indent) newline(depth);
    out_ += '}';
  }

  const Options& o_;
  std::string& out_;
};

template <class Json>
std::string dump_any(const Json& value, const Options& options) {
  std::string out;
  Writer<Json>(options, out).write(value, 0);
  return out;
}

}  // namespace

// Sorted keys make objects that differ only in member order give the same text. Non-ASCII
// characters stay as UTF-8, and a NaN or infinity throws.
Options canonical() {
  Options o;
  o.sort_keys = true;
  o.ensure_ascii = false;
  o.allow_nan = false;
  return o;
}

// Separators without blanks, as in "a":1,"b":2. A NaN or infinity throws here too.
Options compact() {
  Options o;
  o.ensure_ascii = false;
  o.allow_nan = false;
  o.item_separator = ",";
  o.key_separator = ":";
  return o;
}

std::string dumps(const nlohmann::ordered_json& value, const Options& options) {
  return dump_any(value, options);
}

std::string dumps(const nlohmann::json& value, const Options& options) {
  return dump_any(value, options);
}

void append_quoted(std::string& out, const std::string& text, bool ensure_ascii) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    // A run of bytes that stand for themselves goes in at once.
    const size_t run_start = i;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80 || (ensure_ascii && c == 0x7F)) break;
      ++i;
    }
    if (i > run_start) out.append(text, run_start, i - run_start);
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      append_u_escape(out, c);
      ++i;
      continue;
    }
    const size_t sequence_start = i;
    unsigned code = decode_utf8(text, i);
    // Here the byte is 0x80 or above, since DEL stops the run only under ensure_ascii.
    // decode_utf8() moves on by one such byte only when it starts no whole sequence, so the length
    // of the step tells a stray byte from a genuine U+FFFD, which takes three.
    if (!ensure_ascii) {
      // A whole sequence stays as it is; a stray byte becomes U+FFFD, so the text stays UTF-8.
      if (i - sequence_start > 1) {
        out.append(text, sequence_start, i - sequence_start);
      } else {
        out += "\xEF\xBF\xBD";
      }
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      append_u_escape(out, 0xD800 | (code >> 10));
      append_u_escape(out, 0xDC00 | (code & 0x3FF));
    } else {
      append_u_escape(out, code);
    }
  }
  out += '"';
}

std::string quote(const std::string& text, bool ensure_ascii) {
  std::string out;
  append_quoted(out, text, ensure_ascii);
  return out;
}

// Writes a double as Python's repr() does, except for the words for NaN and infinity. These return
// first, as the steps below need digits and an exponent.
std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double, so
  // 0.1 stays 0.1.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string sci(buf, end);  // e.g. "-1.2345e+05"
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const auto epos = sci.find('e');
  std::string mantissa = sci.substr(0, epos);
  const int exponent = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char ch : mantissa)
    if (ch != '.') digits += ch;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // Plain notation covers exponents from -4 to 15: 1e15 is written out in full, while 1e16 becomes
  // "1e+16".
  if (exponent >= -4 && exponent < 16) {
    std::string text;
    if (exponent >= 0) {
      const size_t int_len = static_cast<size_t>(exponent) + 1;
      // Digits that end before the decimal point are padded with zeros and get ".0", so the text
      // still reads as a float: 100.0 has the digit "1" and exponent 2, giving "100.0". With
      // 1234.5 the point goes after four digits.
      if (digits.size() <= int_len) {
        text = digits + std::string(int_len - digits.size(), '0') + ".0";
      } else {
        text = digits.substr(0, int_len) + "." + digits.substr(int_len);
      }
    } else {
      // 0.00012 has the digits "12" and exponent -4, so three zeros follow the point.
      text = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return sign + text;
  }
  std::string text = digits.substr(0, 1);
  if (digits.size() > 1) text += "." + digits.substr(1);
  char exp_buf[16];
  // The exponent has a sign and at least two digits: 1.5e-7 becomes "1.5e-07".
  std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return sign + text + exp_buf;
}

namespace {

// Python's str.isprintable() for one code point: not a control, format, surrogate, private-use,
// unassigned or separator character, the ASCII space excepted.
bool printable(unsigned code) {
  if (code == 0x20) return true;
  switch (u_charType(static_cast<UChar32>(code))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// A text as Python's repr() quotes it: single quotes unless the text holds one and no double
// quote; backslash, the quote, \n, \r and \t escaped, other non-printable characters as \xNN,
// \uNNNN or \UNNNNNNNN. Ill-formed UTF-8 is copied as it is.
std::string py_repr_text(const std::string& text) {
  // it's comes out as "it's"; a text with both kinds of quote keeps single quotes outside and
  // escapes those inside.
  const bool doubled = text.find('\'') != std::string::npos && text.find('"') == std::string::npos;
  const char quote_char = doubled ? '"' : '\'';
  std::string out(1, quote_char);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t start = i;
    const unsigned code = decode_utf8(text, i);
    if (c == '\\' || c == quote_char) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (!printable(code)) {
      char buf[16];
      if (code <= 0xFF) {
        std::snprintf(buf, sizeof buf, "\\x%02x", code);
      } else if (code <= 0xFFFF) {
        std::snprintf(buf, sizeof buf, "\\u%04x", code);
      } else {
        std::snprintf(buf, sizeof buf, "\\U%08x", code);
      }
      out += buf;
    } else {
      // A stray byte lands here as well: it decodes to U+FFFD, which counts as printable, and the
      // original byte is copied rather than the replacement.
      out.append(text, start, i - start);
    }
  }
  out += quote_char;
  return out;
}

// Strings inside a list or dict are quoted, while py_str() returns a string at the top as it is:
// ["a", null] gives ['a', None].
std::string py_repr(const nlohmann::ordered_json& value) {
  return value.is_string() ? py_repr_text(value.get_ref<const std::string&>()) : py_str(value);
}

}  // namespace

std::string py_str(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "None";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_string()) return value.get<std::string>();
  // Must come before the signed test, which is also true for unsigned values; reading one above
  // 2^63 - 1 as int64 would give a wrong number.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Python spells these in lower case, unlike the words format_double() uses for JSON.
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    return format_double(number);
  }
  std::string text;
  if (value.is_array()) {
    text = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) text += ", ";
      text += py_repr(value[i]);
    }
    return text + "]";
  }
  text = "{";
  bool first = true;
  for (const auto& item : value.items()) {
    if (!first) text += ", ";
    first = false;
    text += py_repr_text(item.key()) + ": " + py_repr(item.value());
  }
  return text + "}";
}

// Follows Python's bool(): null, false, zero and empty strings, arrays and objects are false. NaN
// is true because it differs from 0.0, and so is the string "0", which is not empty.
bool truthy(const nlohmann::ordered_json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

}  // namespace ondara::sidecar::json_text
