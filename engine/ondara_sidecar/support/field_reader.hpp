#pragma once
// Reads the members of one JSON object into typed values for the request models: defaults for
// omitted keys, null-or-omitted as absent for optional fields, inclusive bounds, string lengths
// in code points of the text as sent. Every failure is added to a shared problem list as
// {loc, msg, type}; the reader never throws for bad input. Keys it is not asked for are ignored
// unless the model refuses them with refuse_unread_members(). Numbers take JSON numbers only,
// or, for a model read with Numbers::lenient, also numeric text and integral floats.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::sidecar::field_reader {

using Json = nlohmann::ordered_json;

// Inclusive bounds on a length (code points of a string, items of a list).
struct Length {
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;
};

// Inclusive bounds on a number.
struct Bounds {
  std::optional<double> min;
  std::optional<double> max;
};

// Inclusive bounds on an integer.
struct IntBounds {
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;
};

// One failure entry.
Json problem(Json loc, const std::string& msg, const std::string& type);

// The number of code points of UTF-8 text.
std::int64_t code_point_count(std::string_view text);

// OndaraError 422 "invalid_request", "Request validation failed.", with `problems` as details.
[[noreturn]] void raise_invalid(Json problems);

// How number fields convert. `json`: an integer field takes a JSON integer, a number field any
// JSON number. `lenient` also takes, for an integer field, a float without a fractional part and
// a text of a whole decimal number, and for a number field a text of a finite decimal number;
// the text may carry surrounding white space. Nested models read as their parent does.
enum class Numbers { json, lenient };

class FieldReader;

// Reads one nested model from the object `reader` looks at.
template <class Model>
using ModelReader = Model (*)(FieldReader& reader);

class FieldReader {
 public:
  // `value` is the JSON found at `loc`; when it is not an object a "model_type" failure is
  // added and every read gives its default.
  FieldReader(const Json& value, Json loc, Json& problems, Numbers numbers = Numbers::json);

  bool is_object() const { return object_ != nullptr; }
  const Json& loc() const { return loc_; }
  Json& problems() { return problems_; }

  std::string required_string(std::string_view key, Length length = {});
  std::string string(std::string_view key, std::string fallback, Length length = {});
  std::optional<std::string> optional_string(std::string_view key, Length length = {});
  // A string that must be one of `choices` ("literal_error" otherwise).
  std::optional<std::string> optional_choice(std::string_view key,
                                             const std::vector<std::string>& choices);
  std::string required_choice(std::string_view key, const std::vector<std::string>& choices);

  bool required_boolean(std::string_view key);
  bool boolean(std::string_view key, bool fallback);
  std::optional<bool> optional_boolean(std::string_view key);
  // Also takes the numbers 1 and 0 and, in any case, the strings "true", "t", "yes", "y", "on",
  // "1" and "false", "f", "no", "n", "off", "0" ("bool_parsing" for other numbers and strings).
  bool lenient_boolean(std::string_view key, bool fallback);

  double required_number(std::string_view key, Bounds bounds = {});
  double number(std::string_view key, double fallback, Bounds bounds = {});
  std::optional<double> optional_number(std::string_view key, Bounds bounds = {});

  std::int64_t required_integer(std::string_view key, IntBounds bounds = {});
  std::int64_t integer(std::string_view key, std::int64_t fallback, IntBounds bounds = {});
  std::optional<std::int64_t> optional_integer(std::string_view key, IntBounds bounds = {});

  std::vector<std::string> string_list(std::string_view key, Length items = {});
  std::vector<std::string> required_string_list(std::string_view key, Length items = {});
  std::optional<std::vector<std::string>> optional_string_list(std::string_view key,
                                                               Length items = {});
  std::vector<std::int64_t> integer_list(std::string_view key, Length items = {});

  // A map from string to any JSON value; an empty object when omitted.
  Json object(std::string_view key);
  Json required_object(std::string_view key);

  // For a model that forbids extra members: an "extra_forbidden" failure for each member of the
  // object that no read so far asked for, in the object's order. Call it after the last read.
  void refuse_unread_members();

  template <class Model>
  Model required_model(std::string_view key, ModelReader<Model> read) {
    const Json* value = member(key, Presence::required);
    return value ? nested(*value, child(key), read) : Model{};
  }
  template <class Model>
  Model model(std::string_view key, ModelReader<Model> read) {
    const Json* value = member(key, Presence::defaulted);
    return value ? nested(*value, child(key), read) : Model{};
  }
  template <class Model>
  std::optional<Model> optional_model(std::string_view key, ModelReader<Model> read) {
    const Json* value = member(key, Presence::optional);
    if (!value) return std::nullopt;
    return nested(*value, child(key), read);
  }
  template <class Model>
  std::vector<Model> model_list(std::string_view key, ModelReader<Model> read, bool required,
                                Length items = {}) {
    std::vector<Model> result;
    const Json* value =
        list_member(key, required ? Presence::required : Presence::defaulted, items);
    if (!value) return result;
    for (std::size_t index = 0; index < value->size(); ++index) {
      Json loc = child(key);
      loc.push_back(index);
      result.push_back(nested((*value)[index], std::move(loc), read));
    }
    return result;
  }
  // A list that may be omitted or null (absent then).
  template <class Model>
  std::optional<std::vector<Model>> optional_model_list(std::string_view key,
                                                        ModelReader<Model> read,
                                                        Length items = {}) {
    const Json* found = object_ ? find_member(key) : nullptr;
    if (!found || found->is_null()) {
      if (object_) asked_.emplace_back(key);
      return std::nullopt;
    }
    return model_list<Model>(key, read, false, items);
  }

 private:
  enum class Presence { required, defaulted, optional };

  Json child(std::string_view key) const;
  const Json* find_member(std::string_view key) const;
  // The member to convert, or null when there is none (omitted, or null where null means
  // absent); an omitted required key adds "missing".
  const Json* member(std::string_view key, Presence presence);
  // The same for a list, with its type and item count checked (null when either fails).
  const Json* list_member(std::string_view key, Presence presence, Length items);
  std::optional<std::vector<std::string>> read_string_list(std::string_view key, Presence presence,
                                                           Length items);
  void fail(std::string_view key, const std::string& msg, const std::string& type);
  Json object_member(std::string_view key, Presence presence);

  template <class Model>
  Model nested(const Json& value, Json loc, ModelReader<Model> read) {
    FieldReader reader(value, std::move(loc), problems_, numbers_);
    return read(reader);
  }

  std::optional<std::string> convert_string(std::string_view key, const Json& value, Length length);
  std::optional<double> convert_number(std::string_view key, const Json& value, Bounds bounds);
  std::optional<std::int64_t> convert_integer(const Json& loc, const Json& value, IntBounds bounds);
  std::optional<double> number_of(std::string_view key, const Json& value);
  std::optional<std::int64_t> integer_of(const Json& loc, const Json& value);

  const Json* object_ = nullptr;
  std::vector<std::string> asked_;  // the keys read so far
  Json loc_;
  Json& problems_;
  Numbers numbers_;
};

}  // namespace ondara::sidecar::field_reader
