// The strict JSON reader: RFC 8259 with NaN and the infinities, integers beyond 64 bits as
// doubles, a repeated key keeping its first place and its last value, nesting bounded.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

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

// ---- the strict reader ----

class StrictReader {
 public:
  explicit StrictReader(std::string_view text) : text_(text) {}

  // Reads one value and refuses anything but white space after it. Several faults surface here: 01
  // reads as 0 and nullx as null, and the rest is then reported as extra data.
  Json read() {
    skip_space();
    Json value = read_value(0);
    skip_space();
    if (at_ < text_.size()) fail("Extra data");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { fail_at(what, at_); }
  // Reports a chosen offset, for faults best shown where a token began, such as the opening quote
  // of an unterminated string.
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
      // The outermost bracket is at depth 0, so kMaxDepth levels are accepted. The limit has its
      // own exception type, which lets a caller tell it from a syntax fault.
      if (depth >= kMaxDepth) {
        throw ReaderLimitError("Nesting too deep: " + position_of(text_, at_));
      }
      // at_ still stands on the bracket here; read_object and read_array step over it themselves.
      return c == '{' ? read_object(depth + 1) : read_array(depth + 1);
    }
    if (c == '"') return read_string();
    if (take_word("true")) return true;
    if (take_word("false")) return false;
    if (take_word("null")) return nullptr;
    if (take_word("NaN")) return std::numeric_limits<double>::quiet_NaN();
    if (take_word("Infinity")) return std::numeric_limits<double>::infinity();
    // Must be tried before the number branch, which would take the minus sign and then fail for
    // want of a digit.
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
    // A leading zero stands alone, so no further whole digits are taken after it.
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (digit()) ++at_;
    }
    bool real = false;
    // The point is taken only with a digit behind it. For 1. the number ends at 1, and the point
    // is left for the caller to reject.
    if (at_ + 1 < text_.size() && text_[at_] == '.' && text_[at_ + 1] >= '0' &&
        text_[at_ + 1] <= '9') {
      real = true;
      ++at_;
      while (digit()) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      // The exponent is probed first and at_ moves only once a digit is found, so 1e yields 1 with
      // the e left unread.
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
      // A raw line break or tab inside a string is an error and has to be written as an escape.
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
          // The four digits start two places on, as at_ is still on the backslash. read_hex4 has
          // checked that they exist, so the step of 6 cannot pass the end and the substr below
          // stays in range.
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
          // Goes round the loop directly, because at_ has already moved past the whole escape and
          // the step of 2 below would skip content.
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
      // Also reached after a comma, so a trailing comma before the closing brace is an error here.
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
      // After a comma a value is required, so [1,] fails in read_value on the bracket.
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

}  // namespace

Json read_strict_json(std::string_view text) {
  // The reader holds only a view, so it is built and run in one expression, while a temporary
  // returned by to_valid_utf8 still exists.
  return StrictReader(textai_wire::to_valid_utf8(text)).read();
}

}  // namespace ondara::sidecar::textai_json_repair
