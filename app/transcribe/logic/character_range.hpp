#pragma once
// Half-open ranges of UTF-16 positions in a row's text; both ends lie on grapheme boundaries.

#include <QtGlobal>

namespace ondara::app {

struct CharacterRange {
  qsizetype lower = 0;
  qsizetype upper = 0;

  qsizetype length() const { return upper - lower; }
  bool isEmpty() const { return upper <= lower; }
  bool contains(const CharacterRange& other) const {
    return lower <= other.lower && other.upper <= upper;
  }
  bool operator==(const CharacterRange&) const = default;
};

}  // namespace ondara::app
