#include "ondara_sidecar/runtimes/child_parcels.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::child_parcels {
namespace {

using nlohmann::ordered_json;

constexpr const char* kNotObject = "Worker payload must be a JSON object.";
constexpr const char* kNotNumber = "Worker numeric values must be numbers or numeric strings.";
constexpr const char* kNotFinite = "Worker numeric values must be finite.";
constexpr const char* kNotInteger = "Worker integer values must be integers or integer strings.";
constexpr const char* kNotWhole = "Worker integer values must be finite whole numbers.";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void unreadable(const std::string& text, const char* kind) {
  throw WorkerValueError("could not convert string to " + std::string(kind) + ": '" + text + "'");
}

// Digits with single "_" between two digits, from `pos`; appends the digits to `out`. Returns
// the number of digits read (0 when none), or -1 for a misplaced "_".
int digit_run(std::string_view text, std::size_t& pos, std::string& out) {
  int digits = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (is_digit(c)) {
      out += c;
      ++digits;
      ++pos;
    } else if (c == '_') {
      if (digits == 0 || pos + 1 >= text.size() || !is_digit(text[pos + 1])) return -1;
      ++pos;
    } else {
      break;
    }
  }
  return digits;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether |digits × 10^exponent| >= 1, where `digits` holds `whole_digits` digits before an
// optional "." and the fraction, and `exponent` is an optional sign and decimal digits. A value of
// zero answers false.
bool at_least_one(std::string_view digits, std::size_t whole_digits, std::string_view exponent) {
  std::size_t index = 0;
  for (; index < digits.size(); ++index) {
    if (digits[index] == '.') continue;
    if (digits[index] != '0') break;
  }
  if (index == digits.size()) return false;
  // The power of ten of the first non-zero digit.
  const std::int64_t order = index < whole_digits
                                 ? static_cast<std::int64_t>(whole_digits - index - 1)
                                 : -static_cast<std::int64_t>(index - whole_digits);
  // The exponent saturates far beyond any text length; ten times it still fits.
  constexpr std::int64_t kSaturated = 1'000'000'000'000'000;
  const bool negative = !exponent.empty() && exponent.front() == '-';
  std::int64_t power = 0;
  for (const char c : exponent) {
    if (!is_digit(c)) continue;
    power = std::min(kSaturated, power * 10 + (c - '0'));
  }
  return order + (negative ? -power : power) >= 0;
}

double text_to_double(const std::string& original) {
  const std::string stripped = unicode_text::strip(original);
  std::string_view text = stripped;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::string plain;
  std::size_t pos = 0;
  const int whole = digit_run(text, pos, plain);
  const std::size_t whole_digits = plain.size();
  if (whole < 0) unreadable(original, "float");
  int fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    plain += '.';
    ++pos;
    if (pos < text.size() && text[pos] == '_') unreadable(original, "float");
    fraction = digit_run(text, pos, plain);
    if (fraction < 0) unreadable(original, "float");
  }
  if (whole + fraction == 0) unreadable(original, "float");
  const std::string mantissa = plain;
  std::string exponent;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) exponent += text[pos++];
    if (pos < text.size() && text[pos] == '_') unreadable(original, "float");
    if (digit_run(text, pos, exponent) <= 0) unreadable(original, "float");
    plain += 'e' + exponent;
  }
  if (pos != text.size()) unreadable(original, "float");
  double value = 0.0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error == std::errc::result_out_of_range) {
    // The value rounds to zero (below the smallest subnormal) or to infinity (above the largest
    // double), leaving `value` unset; which one follows from its size: at least 1 overflows.
    value = at_least_one(mantissa, whole_digits, exponent) ? std::numeric_limits<double>::infinity()
                                                           : 0.0;
  } else if (error != std::errc() || end != plain.data() + plain.size()) {
    unreadable(original, "float");
  }
  return negative ? -value : value;
}

std::int64_t text_to_int(const std::string& original) {
  const std::string stripped = unicode_text::strip(original);
  std::string_view text = stripped;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string digits = negative ? "-" : "";
  std::size_t pos = 0;
  if (digit_run(text, pos, digits) <= 0 || pos != text.size()) unreadable(original, "int");
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) {
    throw WorkerValueError("Worker integer value is out of range: '" + original + "'");
  }
  if (error != std::errc() || end != digits.data() + digits.size()) unreadable(original, "int");
  return value;
}

bool is_structure_or_boolean(const ordered_json& value) {
  return value.is_boolean() || value.is_array() || value.is_object() || value.is_binary() ||
         value.is_discarded();
}

}  // namespace

ordered_json object_payload(const ordered_json& value) {
  if (!value.is_object()) throw WorkerValueError(kNotObject);
  return value;
}

std::optional<double> optional_float(const ordered_json& value) {
  if (value.is_null()) return std::nullopt;
  if (is_structure_or_boolean(value)) throw WorkerValueError(kNotNumber);
  double number = 0.0;
  if (value.is_number_float()) {
    number = value.get<double>();
  } else if (value.is_number_unsigned()) {
    // Every 64-bit integer has a nearest double. An integer too large for a double never gets
    // here: the JSON decoder refuses it ("number overflow", out_of_range 406), so the worker's
    // payload fails as a whole and no overflow error is raised here.
    number = static_cast<double>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    number = static_cast<double>(value.get<std::int64_t>());
  } else {
    number = text_to_double(value.get<std::string>());
  }
  if (!std::isfinite(number)) throw WorkerValueError(kNotFinite);
  return number;
}

std::optional<std::int64_t> optional_int(const ordered_json& value) {
  if (value.is_null()) return std::nullopt;
  if (is_structure_or_boolean(value)) throw WorkerValueError(kNotInteger);
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::trunc(number) != number) throw WorkerValueError(kNotWhole);
    // 2^63 is the first double beyond int64_t.
    if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
      throw WorkerValueError("Worker integer value is out of range: " + value.dump());
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw WorkerValueError("Worker integer value is out of range: " + value.dump());
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return text_to_int(value.get<std::string>());
}

}  // namespace ondara::sidecar::child_parcels
