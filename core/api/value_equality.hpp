#pragma once
// Field-by-field equality of value records: text by canonical equivalence, numbers numerically
// (a not-a-number value equals nothing), optionals present-and-equal or both absent, lists in
// order, maps by content and nested records by their own equality.

#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <tuple>
#include <utility>

#include "core/text/unicode.hpp"

namespace ondara::core {

inline bool sameValue(const QString& left, const QString& right) {
  return text::canonicallyEquivalent(left, right);
}

template <typename T>
bool sameValue(const T& left, const T& right) {
  return left == right;
}

template <typename T>
bool sameValue(const std::optional<T>& left, const std::optional<T>& right) {
  if (left.has_value() != right.has_value()) return false;
  return !left || sameValue(*left, *right);
}

template <typename T>
bool sameValue(const QList<T>& left, const QList<T>& right) {
  if (left.size() != right.size()) return false;
  for (qsizetype index = 0; index < left.size(); ++index) {
    if (!sameValue(left.at(index), right.at(index))) return false;
  }
  return true;
}

// By content, whatever order the keys sort in: every left entry pairs with its own right entry
// of an equal key and value (keys that differ only in normalisation sort apart).
template <typename K, typename V>
bool sameValue(const QMap<K, V>& left, const QMap<K, V>& right) {
  if (left.size() != right.size()) return false;
  QList<bool> paired(right.size(), false);
  for (auto leftIt = left.cbegin(); leftIt != left.cend(); ++leftIt) {
    qsizetype index = 0;
    bool found = false;
    for (auto rightIt = right.cbegin(); rightIt != right.cend(); ++rightIt, ++index) {
      if (paired.at(index) || !sameValue(leftIt.key(), rightIt.key()) ||
          !sameValue(leftIt.value(), rightIt.value())) {
        continue;
      }
      paired[index] = true;
      found = true;
      break;
    }
    if (!found) return false;
  }
  return true;
}

// Compares two tuples of field references (from std::tie) field by field with sameValue.
template <typename... Fields>
bool sameFields(const std::tuple<Fields...>& left, const std::tuple<Fields...>& right) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (sameValue(std::get<I>(left), std::get<I>(right)) && ...);
  }
  (std::index_sequence_for<Fields...>{});
}

}  // namespace ondara::core
