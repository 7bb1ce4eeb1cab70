/*
 * Turns the members of one JSON object into typed values and adds failures to a problem list
 * shared by reference with the caller and with readers of nested objects. A public read gets its
 * value from member() or list_member(), then converts it or checks its type in place. A failed
 * read still returns a default or an empty result, so results count for nothing until the caller
 * has looked at the list, which raise_invalid turns into a 422 error. The keys asked for are
 * remembered, and refuse_unread_members compares the object with them, so it has to run last.
 */
#include "ondara_sidecar/support/field_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "ondara_sidecar/support/ascii_text.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::field_reader {
namespace {

std::string plural(std::int64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// nlohmann::json holds a parsed non-negative integer as unsigned, so 9223372036854775808 passes
// is_number_integer() although it does not fit. That case is compared as uint64; signed values fit
// by their type.
bool fits_int64(const Json& value) {
  return value.is_number_integer() &&
         !(value.is_number_unsigned() &&
           value.get<std::uint64_t>() >
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

// The text as a whole decimal number: an optional sign and digits, nothing else.
std::optional<std::int64_t> whole_number_text(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  // from_chars takes a leading '-' but no '+', hence the step over one '+' above. What is left
  // must not begin with a second sign, so '++5' and '+-5' are refused, as are an empty text and a
  // lone '+'.
  if (begin == end || *begin == '+' || (*begin == '-' && text.front() == '+')) return std::nullopt;
  std::int64_t number = 0;
  const auto [stop, error] = std::from_chars(begin, end, number);
  // stop != end refuses trailing characters, as in '12a' or '1.0'. A number beyond int64 is an
  // out-of-range error and is refused, not clamped.
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// The text as a finite decimal number ("1.5", "-2", ".5", "1e3"); no hexadecimal, no words.
std::optional<double> decimal_number_text(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end || *begin == '+' || (*begin == '-' && text.front() == '+')) return std::nullopt;
  double number = 0;
  const auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::general);
  // '0x10' is read as 0 up to the 'x', which stop != end refuses. from_chars does accept 'inf' and
  // 'nan', so isfinite is what keeps those out.
  if (error != std::errc() || stop != end || !std::isfinite(number)) return std::nullopt;
  return number;
}

// A whole double as an int64, when it lies inside that range.
std::optional<std::int64_t> integral_value(double number) {
  // The upper test is >= because INT64_MAX has no exact double: the nearest is 2^63, which would
  // overflow the cast. -2^63 is exact and allowed. The caller has already refused fractions, so
  // the cast drops nothing.
  if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

// Three choices a, b, c give 'a', 'b' or 'c'; a single choice stands alone.
std::string quoted_choices(const std::vector<std::string>& choices) {
  std::string text;
  for (std::size_t index = 0; index < choices.size(); ++index) {
    if (index > 0) text += index + 1 == choices.size() ? " or " : ", ";
    text += "'" + choices[index] + "'";
  }
  return text;
}

}  // namespace

Json problem(Json loc, const std::string& msg, const std::string& type) {
  return Json{{"loc", std::move(loc)}, {"msg", msg}, {"type", type}};
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a code point counts once,
// at its lead byte: 'é' is C3 A9 and counts 1. The text is not validated.
std::int64_t code_point_count(std::string_view text) {
  return std::count_if(text.begin(), text.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
  });
}

void raise_invalid(Json problems) {
  throw OndaraError({.code = "invalid_request",
                     .message = "Request validation failed.",
                     .type = "invalid_request_error",
                     .status_code = 422,
                     .retryable = false,
                     .suggestion = "Check request JSON, query parameters, and content type.",
                     .fallback_capability = std::nullopt,
                     .details = std::move(problems)});
}

// Keeps a pointer to `value` and a reference to `problems`, so both must outlive the reader. For a
// non-object, object_ stays null and member() returns null silently, which leaves one model_type
// failure instead of a 'missing' for each required key.
FieldReader::FieldReader(const Json& value, Json loc, Json& problems, Numbers numbers)
    : loc_(std::move(loc)), problems_(problems), numbers_(numbers) {
  if (value.is_object()) {
    object_ = &value;
  } else {
    problems_.push_back(problem(loc_, "Input should be a valid object", "model_type"));
  }
}

// loc_ has to be a JSON array, or null, which push_back turns into one; on other JSON types
// push_back throws. With loc_ ['body'] and key 'name' the result is ['body', 'name'].
Json FieldReader::child(std::string_view key) const {
  Json loc = loc_;
  loc.push_back(std::string(key));
  return loc;
}

// Neither records the key nor adds a failure. object_ is dereferenced unchecked, so the caller
// tests it first, as optional_model_list does.
const Json* FieldReader::find_member(std::string_view key) const {
  const auto found = object_->find(key);
  return found == object_->end() ? nullptr : &*found;
}

void FieldReader::fail(std::string_view key, const std::string& msg, const std::string& type) {
  problems_.push_back(problem(child(key), msg, type));
}

// The pointer leads into the caller's JSON and holds while that object is unchanged. null counts
// as absent for an optional key; for a required or defaulted key it is returned as a value, so the
// conversion that follows reports a type failure and the default does not hide it.
const Json* FieldReader::member(std::string_view key, Presence presence) {
  if (!object_) return nullptr;
  // Recorded whatever the lookup finds, so a member whose conversion fails later is not reported
  // again as extra.
  asked_.emplace_back(key);
  const auto found = object_->find(key);
  if (found == object_->end()) {
    if (presence == Presence::required) fail(key, "Field required", "missing");
    return nullptr;
  }
  if (found->is_null() && presence == Presence::optional) return nullptr;
  return &*found;
}

// A null return covers an omitted list as well as a failed one. The entries are not looked at
// here; their types are the caller's to check.
const Json* FieldReader::list_member(std::string_view key, Presence presence, Length items) {
  const Json* value = member(key, presence);
  if (!value) return nullptr;
  if (!value->is_array()) {
    fail(key, "Input should be a valid list", "list_type");
    return nullptr;
  }
  const auto count = static_cast<std::int64_t>(value->size());
  if (items.min && count < *items.min) {
    fail(key,
         "List should have at least " + plural(*items.min, "item") + " after validation, not " +
             std::to_string(count),
         "too_short");
    return nullptr;
  }
  if (items.max && count > *items.max) {
    fail(key,
         "List should have at most " + plural(*items.max, "item") + " after validation, not " +
             std::to_string(count),
         "too_long");
    return nullptr;
  }
  return value;
}

// Bounds count code points, not bytes: with max 3, 'été' passes although it takes five bytes. The
// text is returned untrimmed.
std::optional<std::string> FieldReader::convert_string(std::string_view key, const Json& value,
                                                       Length length) {
  if (!value.is_string()) {
    fail(key, "Input should be a valid string", "string_type");
    return std::nullopt;
  }
  const auto& text = value.get_ref<const std::string&>();
  const std::int64_t count = code_point_count(text);
  if (length.min && count < *length.min) {
    fail(key, "String should have at least " + plural(*length.min, "character"),
         "string_too_short");
    return std::nullopt;
  }
  if (length.max && count > *length.max) {
    fail(key, "String should have at most " + plural(*length.max, "character"), "string_too_long");
    return std::nullopt;
  }
  return text;
}

// To nlohmann::json a boolean is not a number, so true ends in float_type. An integer above 2^53
// may be rounded on its way to double.
std::optional<double> FieldReader::number_of(std::string_view key, const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (numbers_ == Numbers::lenient && value.is_string()) {
    if (auto number =
            decimal_number_text(unicode_text::strip(value.get_ref<const std::string&>()))) {
      return number;
    }
    fail(key, "Input should be a valid number, unable to parse string as a number",
         "float_parsing");
    return std::nullopt;
  }
  fail(key, "Input should be a valid number", "float_type");
  return std::nullopt;
}

// number_of has already added its failure, so an empty result is passed on without a second one.
// Bounds apply after conversion, so lenient text such as '7' is held to them too.
std::optional<double> FieldReader::convert_number(std::string_view key, const Json& value,
                                                  Bounds bounds) {
  const std::optional<double> read = number_of(key, value);
  if (!read) return std::nullopt;
  const double number = *read;
  if (bounds.min && number < *bounds.min) {
    fail(key, "Input should be greater than or equal to " + json_text::format_double(*bounds.min),
         "greater_than_equal");
    return std::nullopt;
  }
  if (bounds.max && number > *bounds.max) {
    fail(key, "Input should be less than or equal to " + json_text::format_double(*bounds.max),
         "less_than_equal");
    return std::nullopt;
  }
  return number;
}

// Takes a finished loc instead of a key because list entries are located by index. Each exit
// without a value adds exactly one failure. In lenient mode 3.0 gives 3 and 3.5 gives
// int_from_float; in json mode both end in int_type.
std::optional<std::int64_t> FieldReader::integer_of(const Json& loc, const Json& value) {
  if (fits_int64(value)) return value.get<std::int64_t>();
  if (numbers_ == Numbers::lenient && value.is_number_float()) {
    const double number = value.get<double>();  // JSON numbers are finite
    if (std::trunc(number) != number) {
      problems_.push_back(
          problem(loc, "Input should be a valid integer, got a number with a fractional part",
                  "int_from_float"));
      return std::nullopt;
    }
    // A whole float outside int64, such as 1e19, falls through to int_type, as does an integer
    // that fits_int64 refused.
    if (auto whole = integral_value(number)) return whole;
  } else if (numbers_ == Numbers::lenient && value.is_string()) {
    if (auto number = whole_number_text(unicode_text::strip(value.get_ref<const std::string&>()))) {
      return number;
    }
    problems_.push_back(
        problem(loc, "Input should be a valid integer, unable to parse string as an integer",
                "int_parsing"));
    return std::nullopt;
  }
  problems_.push_back(problem(loc, "Input should be a valid integer", "int_type"));
  return std::nullopt;
}

std::optional<std::int64_t> FieldReader::convert_integer(const Json& loc, const Json& value,
                                                         IntBounds bounds) {
  const std::optional<std::int64_t> read = integer_of(loc, value);
  if (!read) return std::nullopt;
  const std::int64_t number = *read;
  if (bounds.min && number < *bounds.min) {
    problems_.push_back(
        problem(loc, "Input should be greater than or equal to " + std::to_string(*bounds.min),
                "greater_than_equal"));
    return std::nullopt;
  }
  if (bounds.max && number > *bounds.max) {
    problems_.push_back(
        problem(loc, "Input should be less than or equal to " + std::to_string(*bounds.max),
                "less_than_equal"));
    return std::nullopt;
  }
  return number;
}

// "" stands for a missing key, a failed conversion or an empty string that was sent; the problem
// list tells them apart.
std::string FieldReader::required_string(std::string_view key, Length length) {
  const Json* value = member(key, Presence::required);
  return value ? convert_string(key, *value, length).value_or("") : "";
}

// The fallback serves an omitted key and a failed conversion alike, and is not held to `length`.
// null is no omission here: it fails as string_type.
std::string FieldReader::string(std::string_view key, std::string fallback, Length length) {
  const Json* value = member(key, Presence::defaulted);
  if (!value) return fallback;
  return convert_string(key, *value, length).value_or(fallback);
}

std::optional<std::string> FieldReader::optional_string(std::string_view key, Length length) {
  const Json* value = member(key, Presence::optional);
  return value ? convert_string(key, *value, length) : std::nullopt;
}

std::optional<std::string> FieldReader::optional_choice(std::string_view key,
                                                        const std::vector<std::string>& choices) {
  auto text = optional_string(key);
  if (text && std::find(choices.begin(), choices.end(), *text) == choices.end()) {
    fail(key, "Input should be " + quoted_choices(choices), "literal_error");
    return std::nullopt;
  }
  return text;
}

std::string FieldReader::required_choice(std::string_view key,
                                         const std::vector<std::string>& choices) {
  const std::string text = required_string(key);
  if (!text.empty() && std::find(choices.begin(), choices.end(), text) != choices.end()) {
    return text;
  }
  // An empty text can mean a missing key, a wrong type or an empty string that was sent. The first
  // two are already reported, so the member is looked at again and a literal_error is added just
  // for a string. The default iterator is not compared, because object_ is tested first.
  const auto found = object_ ? object_->find(key) : Json::const_iterator{};
  if (object_ && found != object_->end() && found->is_string()) {
    fail(key, "Input should be " + quoted_choices(choices), "literal_error");
  }
  return "";
}

bool FieldReader::required_boolean(std::string_view key) {
  const Json* value = member(key, Presence::required);
  if (!value) return false;
  if (!value->is_boolean()) {
    fail(key, "Input should be a valid boolean", "bool_type");
    return false;
  }
  return value->get<bool>();
}

// 1, 0 and "true" fail as bool_type here, also in a reader with Numbers::lenient; lenient_boolean
// is the read that takes them.
bool FieldReader::boolean(std::string_view key, bool fallback) {
  const Json* value = member(key, Presence::defaulted);
  if (!value) return fallback;
  if (!value->is_boolean()) {
    fail(key, "Input should be a valid boolean", "bool_type");
    return fallback;
  }
  return value->get<bool>();
}

std::optional<bool> FieldReader::optional_boolean(std::string_view key) {
  const Json* value = member(key, Presence::optional);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) {
    fail(key, "Input should be a valid boolean", "bool_type");
    return std::nullopt;
  }
  return value->get<bool>();
}

// Lenient whatever numbers_ says. Numbers other than 0 and 1 and unlisted strings fall out of
// their branches to bool_parsing, while null, lists and objects get bool_type. Unlike numeric
// text, the string does not go through strip.
bool FieldReader::lenient_boolean(std::string_view key, bool fallback) {
  const Json* value = member(key, Presence::defaulted);
  if (!value) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) {
    const double number = value->get<double>();
    if (number == 1.0 || number == 0.0) return number == 1.0;
  } else if (value->is_string()) {
    const std::string text = support::ascii_lower(value->get<std::string>());
    for (const char* yes : {"true", "t", "yes", "y", "on", "1"}) {
      if (text == yes) return true;
    }
    for (const char* no : {"false", "f", "no", "n", "off", "0"}) {
      if (text == no) return false;
    }
  } else {
    fail(key, "Input should be a valid boolean", "bool_type");
    return fallback;
  }
  fail(key, "Input should be a valid boolean, unable to interpret input", "bool_parsing");
  return fallback;
}

// 0.0 may stand for a missing or failed member, and may itself lie outside `bounds`.
double FieldReader::required_number(std::string_view key, Bounds bounds) {
  const Json* value = member(key, Presence::required);
  return value ? convert_number(key, *value, bounds).value_or(0.0) : 0.0;
}

double FieldReader::number(std::string_view key, double fallback, Bounds bounds) {
  const Json* value = member(key, Presence::defaulted);
  if (!value) return fallback;
  return convert_number(key, *value, bounds).value_or(fallback);
}

std::optional<double> FieldReader::optional_number(std::string_view key, Bounds bounds) {
  const Json* value = member(key, Presence::optional);
  return value ? convert_number(key, *value, bounds) : std::nullopt;
}

std::int64_t FieldReader::required_integer(std::string_view key, IntBounds bounds) {
  const Json* value = member(key, Presence::required);
  return value ? convert_integer(child(key), *value, bounds).value_or(0) : 0;
}

// The fallback is not held to `bounds`: an omitted key with min 1 and fallback 0 gives 0 and no
// failure.
std::int64_t FieldReader::integer(std::string_view key, std::int64_t fallback, IntBounds bounds) {
  const Json* value = member(key, Presence::defaulted);
  if (!value) return fallback;
  return convert_integer(child(key), *value, bounds).value_or(fallback);
}

std::optional<std::int64_t> FieldReader::optional_integer(std::string_view key, IntBounds bounds) {
  const Json* value = member(key, Presence::optional);
  return value ? convert_integer(child(key), *value, bounds) : std::nullopt;
}

// An omitted list and a refused one both come back empty. optional_string_list keeps nullopt for
// these, so a vector from it means that a list was found.
std::vector<std::string> FieldReader::string_list(std::string_view key, Length items) {
  return read_string_list(key, Presence::defaulted, items).value_or(std::vector<std::string>{});
}

std::vector<std::string> FieldReader::required_string_list(std::string_view key, Length items) {
  return read_string_list(key, Presence::required, items).value_or(std::vector<std::string>{});
}

std::optional<std::vector<std::string>> FieldReader::optional_string_list(std::string_view key,
                                                                          Length items) {
  return read_string_list(key, Presence::optional, items);
}

// A bad entry is reported at its own index and left out, and reading goes on, so one pass names
// every bad entry. For ["a", 2, "c"] under 'tags' the failure's loc ends in 'tags', 1 and the
// result is a, c; positions then no longer match the JSON.
std::optional<std::vector<std::string>> FieldReader::read_string_list(std::string_view key,
                                                                      Presence presence,
                                                                      Length items) {
  const Json* value = list_member(key, presence, items);
  if (!value) return std::nullopt;
  std::vector<std::string> result;
  for (std::size_t index = 0; index < value->size(); ++index) {
    const Json& entry = (*value)[index];
    if (entry.is_string()) {
      result.push_back(entry.get<std::string>());
    } else {
      Json loc = child(key);
      loc.push_back(index);
      problems_.push_back(problem(std::move(loc), "Input should be a valid string", "string_type"));
    }
  }
  return result;
}

// Entries carry no bounds of their own. One that fails conversion is reported at its index and
// left out, as in read_string_list.
std::vector<std::int64_t> FieldReader::integer_list(std::string_view key, Length items) {
  std::vector<std::int64_t> result;
  const Json* value = list_member(key, Presence::defaulted, items);
  if (!value) return result;
  for (std::size_t index = 0; index < value->size(); ++index) {
    Json loc = child(key);
    loc.push_back(index);
    if (const auto number = convert_integer(loc, (*value)[index], {})) result.push_back(*number);
  }
  return result;
}

// Compares by key alone, so a member that was asked for but failed counts as read. For a
// non-object there is nothing to add, since the constructor has reported it.
void FieldReader::refuse_unread_members() {
  if (!object_) return;
  for (const auto& item : object_->items()) {
    if (std::find(asked_.begin(), asked_.end(), item.key()) != asked_.end()) continue;
    fail(item.key(), "Extra inputs are not permitted", "extra_forbidden");
  }
}

Json FieldReader::object(std::string_view key) { return object_member(key, Presence::defaulted); }

Json FieldReader::required_object(std::string_view key) {
  return object_member(key, Presence::required);
}

// Returns a copy of the member, or an empty object on omission and failure alike; null fails as
// dict_type.
Json FieldReader::object_member(std::string_view key, Presence presence) {
  const Json* value = member(key, presence);
  if (!value) return Json::object();
  if (!value->is_object()) {
    fail(key, "Input should be a valid dictionary", "dict_type");
    return Json::object();
  }
  return *value;
}

}  // namespace ondara::sidecar::field_reader
