#pragma once
// The loosely typed values the recognition models of the runtime answer with: a member may be
// missing or null, a value may be one item or a list, and an item may be a mapping (read by key)
// or a record (read by member name). A mapping keeps a key whose value is null; a record has no
// null members: reading one gives nothing, as for a member it lacks.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondara::model_runtime {

class LooseValue {
 public:
  enum class Kind { null, boolean, integer, real, text, list, mapping, record };
  using Entry = std::pair<std::string, LooseValue>;

  LooseValue() = default;  // null
  LooseValue(std::nullptr_t) {}
  LooseValue(bool value) : kind_(Kind::boolean), integer_(value ? 1 : 0) {}
  LooseValue(int value) : kind_(Kind::integer), integer_(value) {}
  LooseValue(std::int64_t value) : kind_(Kind::integer), integer_(value) {}
  LooseValue(double value) : kind_(Kind::real), real_(value) {}
  LooseValue(const char* value) : kind_(Kind::text), text_(value) {}
  LooseValue(std::string value) : kind_(Kind::text), text_(std::move(value)) {}

  static LooseValue list(std::vector<LooseValue> items = {});
  static LooseValue mapping(std::vector<Entry> entries = {});
  // Null members are left out.
  static LooseValue record(std::vector<Entry> members = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_number() const {
    return kind_ == Kind::boolean || kind_ == Kind::integer || kind_ == Kind::real;
  }
  bool is_text() const { return kind_ == Kind::text; }
  bool is_list() const { return kind_ == Kind::list; }
  bool is_mapping() const { return kind_ == Kind::mapping; }
  bool is_record() const { return kind_ == Kind::record; }

  bool as_bool() const { return integer_ != 0; }
  std::int64_t as_integer() const { return integer_; }
  // Any number as a double (booleans as 0 or 1).
  double as_number() const { return kind_ == Kind::real ? real_ : static_cast<double>(integer_); }
  const std::string& as_text() const { return text_; }
  // The items of a list; empty for other kinds.
  const std::vector<LooseValue>& items() const { return items_; }
  // The keys of a mapping or the member names of a record, beside items().
  const std::vector<std::string>& keys() const { return keys_; }

  // A mapping's value under `key`, null-valued keys included; null when the key is missing or
  // this is no mapping.
  const LooseValue* find_key(std::string_view key) const;
  // A record's member `name`; null when missing or this is no record.
  const LooseValue* find_member(std::string_view name) const;
  // find_key for a mapping, find_member for a record; a null value counts as missing.
  const LooseValue* get(std::string_view name) const;

  void push_back(LooseValue item) { items_.push_back(std::move(item)); }

  bool operator==(const LooseValue& other) const;

 private:
  Kind kind_ = Kind::null;
  std::int64_t integer_ = 0;
  double real_ = 0.0;
  std::string text_;
  std::vector<std::string> keys_;
  std::vector<LooseValue> items_;
};

}  // namespace ondara::model_runtime
