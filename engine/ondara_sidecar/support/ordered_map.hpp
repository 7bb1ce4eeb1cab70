#pragma once
// A small map that keeps its keys in insertion order: listing it follows the order in which keys
// were first stored. Meant for a handful of entries (look-ups scan linearly). Storing under an
// existing key replaces the value and keeps the key's place.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ondara::sidecar::support {

template <class Key, class Value>
class OrderedMap {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  // A repeated key keeps its first place and takes its last value.
  OrderedMap(std::initializer_list<value_type> entries) {
    for (const value_type& entry : entries) insert_or_assign(entry.first, entry.second);
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  iterator find(const Key& key) {
    return std::find_if(begin(), end(), [&](const value_type& e) { return e.first == key; });
  }
  const_iterator find(const Key& key) const {
    return std::find_if(begin(), end(), [&](const value_type& e) { return e.first == key; });
  }
  bool contains(const Key& key) const { return find(key) != end(); }
  std::size_t count(const Key& key) const { return contains(key) ? 1 : 0; }

  // std::out_of_range when the key is not stored.
  const Value& at(const Key& key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not in map");
    return it->second;
  }
  Value& at(const Key& key) {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not in map");
    return it->second;
  }

  // The value under `key`, appended default-constructed when the key is new.
  Value& operator[](const Key& key) {
    const auto it = find(key);
    if (it != end()) return it->second;
    return entries_.emplace_back(key, Value{}).second;
  }

  // Stores `value` under `key`: replaced in place, or appended when the key is new.
  void insert_or_assign(const Key& key, Value value) { (*this)[key] = std::move(value); }

  // Appends the entry unless the key is stored: (its position, whether it was added).
  std::pair<iterator, bool> emplace(Key key, Value value) {
    const auto it = find(key);
    if (it != end()) return {it, false};
    entries_.emplace_back(std::move(key), std::move(value));
    return {std::prev(end()), true};
  }

  // Equal when they hold the same entries in the same order.
  bool operator==(const OrderedMap&) const = default;

 private:
  std::vector<value_type> entries_;
};

}  // namespace ondara::sidecar::support
