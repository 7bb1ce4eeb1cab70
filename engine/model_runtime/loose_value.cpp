/*
 * Builds and reads the composite kinds of a loosely typed value. Mappings and records share one
 * layout, two parallel vectors in which keys_[i] names items_[i], and lookups scan them from the
 * front. The pointers they return lead into the value itself, so they last only while it lives
 * unchanged.
 */
#include "model_runtime/loose_value.hpp"

namespace ondara::model_runtime {

LooseValue LooseValue::list(std::vector<LooseValue> items) {
  LooseValue value;
  value.kind_ = Kind::list;
  value.items_ = std::move(items);
  return value;
}

// Duplicate keys are all kept in order; find_key then answers the first.
LooseValue LooseValue::mapping(std::vector<Entry> entries) {
  LooseValue value;
  value.kind_ = Kind::mapping;
  for (auto& [key, item] : entries) {
    value.keys_.push_back(std::move(key));
    value.items_.push_back(std::move(item));
  }
  return value;
}

LooseValue LooseValue::record(std::vector<Entry> members) {
  LooseValue value;
  value.kind_ = Kind::record;
  for (auto& [name, item] : members) {
    // Skips name and item together, so the two vectors stay aligned.
    if (item.is_null()) continue;
    value.keys_.push_back(std::move(name));
    value.items_.push_back(std::move(item));
  }
  return value;
}

const LooseValue* LooseValue::find_key(std::string_view key) const {
  if (kind_ != Kind::mapping) return nullptr;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return &items_[i];
  }
  return nullptr;
}

const LooseValue* LooseValue::find_member(std::string_view name) const {
  if (kind_ != Kind::record) return nullptr;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == name) return &items_[i];
  }
  return nullptr;
}

const LooseValue* LooseValue::get(std::string_view name) const {
  const LooseValue* found = kind_ == Kind::mapping ? find_key(name) : find_member(name);
  return found != nullptr && !found->is_null() ? found : nullptr;
}

bool LooseValue::operator==(const LooseValue& other) const {
  // Kinds are never converted: integer 1 equals neither true nor 1.0.
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::null:
      return true;
    case Kind::boolean:
    case Kind::integer:
      return integer_ == other.integer_;
    case Kind::real:
      return real_ == other.real_;
    case Kind::text:
      return text_ == other.text_;
    default:
      // Order counts: mappings with the same entries in another order are unequal.
      return keys_ == other.keys_ && items_ == other.items_;
  }
}

}  // namespace ondara::model_runtime
