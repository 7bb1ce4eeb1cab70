#include "app/transcribe/logic/transcript_search.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QStringView>
#include <array>
#include <vector>

namespace ondara::app {
namespace {

// The fold of one scalar: up to three UTF-16 units (full case folding expands at most to three).
struct FoldedScalar {
  std::array<char16_t, 3> units{};
  std::uint8_t length = 0;
};

// Its canonical decomposition without non-spacing marks, case folded. A scalar that loses
// nothing keeps its composed form, so Hangul syllables stay whole. Under Turkic rules the dotted
// capital I folds to i itself: stripping its dot first would leave an I that folds to ı.
FoldedScalar foldScalar(char32_t scalar, uint32_t options) {
  icu::UnicodeString source(static_cast<UChar32>(scalar));
  icu::UnicodeString stripped;
  bool strippedSomething = false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const bool keepsDot = options == U_FOLD_CASE_EXCLUDE_SPECIAL_I && scalar == 0x130;
  if (U_SUCCESS(status) && !keepsDot) {
    const icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_SUCCESS(status)) {
      for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) == U_NON_SPACING_MARK)
          strippedSomething = true;
        else
          stripped.append(c);
        i += U16_LENGTH(c);
      }
    }
  }
  icu::UnicodeString folded = strippedSomething ? stripped : source;
  folded.foldCase(options);
  FoldedScalar result;
  result.length = static_cast<std::uint8_t>(std::min<int32_t>(folded.length(), 3));
  for (int i = 0; i < result.length; ++i) result.units[i] = folded.charAt(i);
  return result;
}

// The folds of the scalars below U+0800 (Latin, Greek, Cyrillic, Hebrew, Arabic...), computed
// once per folding rule.
constexpr char32_t kTableSize = 0x800;
const std::vector<FoldedScalar>& foldTable(uint32_t options) {
  static const std::vector<FoldedScalar> standard = [] {
    std::vector<FoldedScalar> table(kTableSize);
    for (char32_t c = 0; c < kTableSize; ++c) table[c] = foldScalar(c, U_FOLD_CASE_DEFAULT);
    return table;
  }();
  static const std::vector<FoldedScalar> turkic = [] {
    std::vector<FoldedScalar> table(kTableSize);
    for (char32_t c = 0; c < kTableSize; ++c)
      table[c] = foldScalar(c, U_FOLD_CASE_EXCLUDE_SPECIAL_I);
    return table;
  }();
  return options == U_FOLD_CASE_EXCLUDE_SPECIAL_I ? turkic : standard;
}

// A text folded for comparison, with the original position of the scalar each folded unit came
// from. Marks that fold to nothing belong to the unit before them: a unit's original range ends
// where the next unit of another scalar starts.
struct FoldedText {
  std::vector<char16_t> units;
  std::vector<std::int32_t> sourceStart;
};

class Folder {
 public:
  explicit Folder(const QLocale& locale)
      : options_(locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani
                     ? U_FOLD_CASE_EXCLUDE_SPECIAL_I
                     : U_FOLD_CASE_DEFAULT),
        table_(foldTable(options_)) {}

  FoldedText fold(const QString& text) {
    FoldedText result;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const auto size = static_cast<std::int32_t>(text.size());
    result.units.resize(static_cast<std::size_t>(size));
    result.sourceStart.resize(static_cast<std::size_t>(size));
    std::size_t out = 0;
    const auto emit = [&](char16_t unit, std::int32_t start) {
      if (out == result.units.size()) {
        result.units.resize(out * 2 + 4);
        result.sourceStart.resize(out * 2 + 4);
      }
      result.units[out] = unit;
      result.sourceStart[out] = start;
      ++out;
    };
    std::int32_t index = 0;
    while (index < size) {
      const std::int32_t start = index;
      const char16_t unit = units[index];
      if (unit < 0x80) {
        // Plain ASCII: lower-casing is the whole fold.
        ++index;
        emit((unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 32) : unit, start);
        continue;
      }
      char32_t scalar = unit;
      if (QChar::isHighSurrogate(unit) && index + 1 < size &&
          QChar::isLowSurrogate(units[index + 1])) {
        scalar = QChar::surrogateToUcs4(unit, units[index + 1]);
        index += 2;
      } else {
        ++index;
      }
      const FoldedScalar& piece = scalar < kTableSize ? table_[scalar] : cached(scalar);
      for (int k = 0; k < piece.length; ++k) emit(piece.units[k], start);
    }
    result.units.resize(out);
    result.sourceStart.resize(out);
    return result;
  }

 private:
  const FoldedScalar& cached(char32_t scalar) {
    const auto found = cache_.constFind(scalar);
    if (found != cache_.constEnd()) return *found;
    return *cache_.insert(scalar, foldScalar(scalar, options_));
  }

  uint32_t options_;
  const std::vector<FoldedScalar>& table_;
  QHash<char32_t, FoldedScalar> cache_;
};

}  // namespace

QList<TextMatchRange> searchMatchRanges(const QString& text, const QString& query,
                                        const QLocale& locale) {
  QList<TextMatchRange> matches;
  if (text.isEmpty() || query.isEmpty()) return matches;
  Folder folder(locale);
  const FoldedText needle = folder.fold(query);
  if (needle.units.empty()) return matches;
  const FoldedText haystack = folder.fold(text);
  const QStringView folded(haystack.units.data(), static_cast<qsizetype>(haystack.units.size()));
  const QStringView pattern(needle.units.data(), static_cast<qsizetype>(needle.units.size()));
  const auto foldedSize = static_cast<qsizetype>(haystack.units.size());
  // Where the original range of the folded unit at `index` ends.
  const auto sourceEnd = [&](qsizetype index) -> qsizetype {
    const auto start = haystack.sourceStart[static_cast<std::size_t>(index)];
    for (qsizetype next = index + 1; next < foldedSize; ++next) {
      const auto nextStart = haystack.sourceStart[static_cast<std::size_t>(next)];
      if (nextStart != start) return nextStart;
    }
    return text.size();
  };
  qsizetype from = 0;
  qsizetype previousEnd = 0;
  while (from < foldedSize) {
    const qsizetype found = folded.indexOf(pattern, from, Qt::CaseSensitive);
    if (found < 0) break;
    from = found + pattern.size();
    const qsizetype start = haystack.sourceStart[static_cast<std::size_t>(found)];
    const qsizetype end = sourceEnd(from - 1);
    // A match starting inside the expansion of a character already matched is skipped, so the
    // original ranges never overlap.
    if (start < previousEnd) continue;
    matches.append({start, end - start});
    previousEnd = end;
    if (end >= text.size()) break;
  }
  return matches;
}

}  // namespace ondara::app
