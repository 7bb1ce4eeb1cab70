/*
 * Turns a segment and its timed units into tokens over a display text, then lays token views out
 * in lines and follows a drag across them. Placement runs in steps: selectedUnits picks and orders
 * the units, normalizedCharacterSpans reduces the display text to a searchable form, and
 * matchUnits searches it forwards, mapping each hit back to display positions. placements and
 * unitPlacements go through the same steps, so their ranges agree. The layout methods all build on
 * rows, while the drag selection keeps state from its first update until end.
 */
#include "app/transcribe/logic/transcript_timeline_token_builder.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>

#include "app/transcribe/logic/grapheme_text.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

// White space and the punctuation a unit's text may carry that the display text spells apart.
bool isIgnored(char32_t scalar) {
  // The table is built once, on first use; the check above keeps the index below its 128 entries.
  if (scalar < 0x80) {
    static const std::array<bool, 128> ascii = [] {
      std::array<bool, 128> table{};
      for (const char c : std::string_view(" \t\n\v\f\r.,!?;:\"'()[]{}<>-")) {
        table[static_cast<unsigned char>(c)] = true;
      }
      return table;
    }();
    return ascii[scalar];
  }
  if (core::text::isWhitespaceOrNewline(scalar)) return true;
  // Only scalars from 0x80 up get this far, so the ASCII members of this set are already answered
  // by the table.
  static const std::u32string ignored =
      U".,!?;:\uFF0C\u3002\uFF01\uFF1F\uFF1B\uFF1A\u201C\u201D\"'\u2018\u2019\u3001\u2026\u00B7"
      U"()[]{}<>\u300A\u300B\u3010\u3011\u300C\u300D\u300E\u300F-";
  return ignored.find(scalar) != std::u32string::npos;
}

// Lower-cased with the ignored scalars removed.
QString normalizedTokenText(const QString& text) {
  // Plain ASCII needs no Unicode case mapping.
  if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
    // "Don't" becomes "dont" and " Hello," becomes "hello". Text of ignored characters alone
    // becomes empty, which matchUnits treats as impossible to place.
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
      if (!isIgnored(c.unicode())) kept.append(c.toLower());
    }
    return kept;
  }
  QString kept;
  // Lower-casing comes first and covers the whole string, as a case mapping may change the number
  // of scalars; the result's length therefore says nothing about positions in the source.
  for (const char32_t scalar : core::text::lowercased(text).toUcs4()) {
    if (!isIgnored(scalar)) kept.append(QString::fromUcs4(&scalar, 1));
  }
  return kept;
}

// Display text reduced for searching, with the way back. `offsets` has one entry more than
// `displayRanges`, and entry i of both belongs to the same normalized character. For "Hi, Bo" the
// text is "hibo", the offsets are 0 to 4 and the display ranges start at 0, 1, 4 and 5.
struct NormalizedSpans {
  QString text;
  // Start of each normalized character in `text`, plus the end.
  QList<qsizetype> offsets;
  QList<CharacterRange> displayRanges;
};

NormalizedSpans normalizedCharacterSpans(const QString& display,
                                         const QList<CharacterRange>& characters) {
  NormalizedSpans spans;
  spans.text.reserve(display.size());
  spans.offsets.reserve(characters.size() + 1);
  spans.displayRanges.reserve(characters.size());
  for (const CharacterRange& range : characters) {
    if (range.length() == 1 && display[range.lower].unicode() < 0x80) {
      const QChar c = display[range.lower];
      if (!isIgnored(c.unicode())) {
        spans.offsets.append(spans.text.size());
        spans.text.append(c.toLower());
        spans.displayRanges.append(range);
      }
      continue;
    }
    // A display character that normalizes to several characters gets an entry for each, all
    // pointing at the same display range, so a match on a part of it still covers it whole.
    const QString piece = normalizedTokenText(display.mid(range.lower, range.length()));
    const QList<CharacterRange> pieceCharacters =
        piece.size() == 1 ? QList<CharacterRange>{{0, 1}} : graphemeRanges(piece);
    for (const CharacterRange& character : pieceCharacters) {
      spans.offsets.append(spans.text.size());
      spans.text.append(piece.mid(character.lower, character.length()));
      spans.displayRanges.append(range);
    }
  }
  // The closing offset lets a match that ends with the text find its upper boundary in the list.
  spans.offsets.append(spans.text.size());
  return spans;
}

// The units overlapping the segment with a text, in time order (stable); `units` holds unit
// values or pointers to them.
template <typename Units>
QList<const core::TranscriptSegment*> selectedUnits(const core::TranscriptSegment& segment,
                                                    const Units& units) {
  // The result points into the caller's units, so that list must outlive it. The loop below binds
  // by reference for the same reason: a copied item would leave its pointer dangling.
  QList<const core::TranscriptSegment*> selected;
  bool sorted = true;
  for (const auto& item : units) {
    const core::TranscriptSegment* unit;
    if constexpr (std::is_pointer_v<std::decay_t<decltype(item)>>) {
      unit = item;
    } else {
      unit = &item;
    }
    // Touching is not overlapping: for a segment from 10 to 12, a unit from 9.5 to 10 is left out
    // and one from 9.5 to 10.1 is taken.
    if (unit->end > segment.start && unit->start < segment.end && !unit->text.isEmpty()) {
      if (!selected.isEmpty()) {
        const auto* last = selected.last();
        // This must state the same order as the comparator below, with equal units counting as
        // sorted; otherwise the sort could be skipped for a list that needs it.
        sorted = sorted &&
                 (last->start != unit->start ? last->start < unit->start : last->end <= unit->end);
      }
      selected.append(unit);
    }
  }
  if (!sorted) {
    std::stable_sort(selected.begin(), selected.end(), [](const auto* left, const auto* right) {
      return left->start != right->start ? left->start < right->start : left->end < right->end;
    });
  }
  return selected;
}

QList<const core::TranscriptSegment*> selectedUnits(
    const core::TranscriptSegment& segment,
    const std::optional<QList<core::TranscriptSegment>>& units) {
  if (!units) return {};
  // The list itself is an exact match for the template, so this call goes there and not back into
  // this overload.
  return selectedUnits(segment, *units);
}

// Where each selected unit lies in `display`, in the order of `selected`.
QList<std::optional<CharacterRange>> matchUnits(
    const QList<const core::TranscriptSegment*>& selected, const QString& display,
    const QList<CharacterRange>& characters) {
  // Gets one entry per selected unit, found or not, because callers pair the two lists by index.
  QList<std::optional<CharacterRange>> ranges;
  ranges.reserve(selected.size());
  const NormalizedSpans spans = normalizedCharacterSpans(display, characters);
  // Both cursors mark the end of the last placed unit, this one in the display text and the next
  // in normalized characters. With "go go" and two units "go", the first takes 0 to 2, and the
  // second is searched from normalized character 2 and takes 3 to 5.
  qsizetype textCursor = 0;
  qsizetype normalizedCursor = 0;  // in normalized characters
  for (const auto* unit : selected) {
    const QString key = normalizedTokenText(unit->text);
    std::optional<CharacterRange> displayRange;
    qsizetype matchEnd = 0;
    if (!key.isEmpty() && normalizedCursor < spans.offsets.size()) {
      for (qsizetype at = spans.text.indexOf(key, spans.offsets[normalizedCursor]); at != -1;
           at = spans.text.indexOf(key, at + 1)) {
        // Both ends of the hit must be character boundaries. A plain "e" is thus not matched
        // inside an "e" followed by a combining accent; the search goes on one code unit further.
        const auto lo = std::lower_bound(spans.offsets.begin(), spans.offsets.end(), at);
        const auto hi =
            std::lower_bound(spans.offsets.begin(), spans.offsets.end(), at + key.size());
        if (lo == spans.offsets.end() || *lo != at || hi == spans.offsets.end() ||
            *hi != at + key.size()) {
          continue;  // not on character boundaries of the normalized text
        }
        const qsizetype i = lo - spans.offsets.begin();
        const qsizetype j = hi - spans.offsets.begin();
        if (i >= j || j > spans.displayRanges.size()) break;
        // Ignored characters inside the match are covered, those at its edges are not: in "don't,
        // Bo" the key "dont" takes 0 to 5, and the comma is left for a text-only token.
        displayRange =
            CharacterRange{spans.displayRanges[i].lower, spans.displayRanges[j - 1].upper};
        matchEnd = j;
        break;
      }
    }
    // A match can start before the cursor when the previous one ended within a display character
    // that has several entries. A unit without a place moves neither cursor, so the next unit is
    // searched from the same spot.
    if (displayRange && displayRange->lower >= textCursor) {
      ranges.append(displayRange);
      textCursor = displayRange->upper;
      normalizedCursor = matchEnd;
    } else {
      ranges.append(std::nullopt);
    }
  }
  return ranges;
}

}  // namespace

QList<TranscriptTimelineTokenPlacement> TranscriptTimelineTokenBuilder::placements(
    const core::TranscriptSegment& segment,
    const std::optional<QList<core::TranscriptSegment>>& units,
    const std::optional<QString>& text) {
  QList<TranscriptTimelineTokenPlacement> result;
  const auto selected = selectedUnits(segment, units);
  // Without selected units there are no tokens at all, not even text-only ones for a text that is
  // not blank.
  if (selected.isEmpty()) return result;
  const QString display = text.value_or(segment.text);
  const QList<CharacterRange> characters = graphemeRanges(display);
  const auto matches = matchUnits(selected, display, characters);

  qsizetype textCursor = 0;
  qsizetype nextCharacter = 0;  // the first character not yet emitted or covered
  int counter = 0;
  // Emits one token per character that is not blank, from the end of the last placed unit up to
  // `upTo`. nextCharacter only moves forwards, so no character comes out twice. The counter skips
  // blanks: for segment 7 and "Hi, Bo" with both words placed, the comma is "text:7:0" and the
  // space gives nothing.
  const auto emitTextOnly = [&](qsizetype upTo) {
    while (nextCharacter < characters.size() && characters[nextCharacter].lower < textCursor) {
      ++nextCharacter;
    }
    for (; nextCharacter < characters.size() && characters[nextCharacter].upper <= upTo;
         ++nextCharacter) {
      const CharacterRange& character = characters[nextCharacter];
      if (character.length() == 1 &&
          core::text::isWhitespaceOrNewline(display[character.lower].unicode())) {
        continue;
      }
      const QString piece = display.mid(character.lower, character.length());
      if (core::text::trimmedWhitespaceAndNewlines(piece).isEmpty()) continue;
      result.append({{QStringLiteral("text:") + QString::number(segment.id) + u':' +
                          QString::number(counter++),
                      piece, std::nullopt, std::nullopt},
                     character});
    }
  };

  for (qsizetype k = 0; k < selected.size(); ++k) {
    const core::TranscriptSegment& unit = *selected[k];
    const TranscriptTimelineToken::TimedUnit kind{unit.id, unit.start, unit.end};
    const QString id = QStringLiteral("unit:") + QString::number(unit.id);
    if (const auto& range = matches[k]) {
      // The text before the unit has to go out while textCursor still marks the previous unit's
      // end; once the cursor moves past this unit, those characters would be skipped as covered.
      emitTextOnly(range->lower);
      // A placed token shows the display text's spelling; one without a place falls back on the
      // unit's own text and keeps its turn in time order.
      result.append(
          {{id, display.mid(range->lower, range->length()), kind, unit.timingOrigin}, range});
      textCursor = range->upper;
    } else {
      result.append({{id, unit.text, kind, unit.timingOrigin}, std::nullopt});
    }
  }
  emitTextOnly(display.size());
  return result;
}

QList<UnitPlacement> TranscriptTimelineTokenBuilder::unitPlacements(
    const core::TranscriptSegment& segment, const QList<const core::TranscriptSegment*>& units,
    const QString& text) {
  QList<UnitPlacement> result;
  const auto selected = selectedUnits(segment, units);
  if (selected.isEmpty()) return result;
  const auto matches = matchUnits(selected, text, graphemeRanges(text));
  result.reserve(selected.size());
  for (qsizetype k = 0; k < selected.size(); ++k) {
    if (matches[k]) result.append({selected[k]->id, *matches[k]});
  }
  return result;
}

QList<TranscriptTimelineToken> TranscriptTimelineTokenBuilder::tokenList(
    const core::TranscriptSegment& segment,
    const std::optional<QList<core::TranscriptSegment>>& units) {
  QList<TranscriptTimelineToken> tokens;
  for (const auto& placement : placements(segment, units)) tokens.append(placement.token);
  return tokens;
}

std::set<qint64> TranscriptTimelineTokenBuilder::timedUnitIDs(
    const core::TranscriptSegment& segment,
    const std::optional<QList<core::TranscriptSegment>>& units) {
  std::set<qint64> ids;
  // Counts every selected unit, including those whose text has no place in the segment's text, so
  // no matching is needed.
  for (const auto* unit : selectedUnits(segment, units)) ids.insert(unit->id);
  return ids;
}

QList<TranscriptTokenWrapLayout::Row> TranscriptTokenWrapLayout::rows(const QList<QSizeF>& sizes,
                                                                      double maxWidth) const {
  maxWidth = std::max(maxWidth, 1.0);
  QList<Row> result;
  Row row;
  for (const QSizeF& size : sizes) {
    const double candidate = row.count == 0 ? size.width() : row.width + spacing + size.width();
    // The count check puts a view that is too wide into an empty row instead of closing that row.
    // With a spacing of 2 and a limit of 100, widths 40, 40 and 30 give 82 for the first two; 114
    // would be too much, so the third starts a new row.
    if (row.count > 0 && candidate > maxWidth) {
      result.append(row);
      row = {1, size.width(), size.height()};
      continue;
    }
    row = {row.count + 1, candidate, std::max(row.height, size.height())};
  }
  if (row.count > 0) result.append(row);
  return result;
}

QSizeF TranscriptTokenWrapLayout::sizeThatFits(const QList<QSizeF>& sizes, double maxWidth) const {
  const QList<Row> lines = rows(sizes, maxWidth);
  if (lines.isEmpty()) return {0, 0};
  double width = 0;
  // Gaps lie only between lines, and the early return above keeps the count from going to minus
  // one.
  double height = lineSpacing * double(lines.size() - 1);
  for (const Row& row : lines) {
    width = std::max(width, row.width);
    height += row.height;
  }
  return {width, height};
}

QList<QRectF> TranscriptTokenWrapLayout::placements(const QList<QSizeF>& sizes,
                                                    double width) const {
  QList<QRectF> result;
  double y = 0;
  // Runs on across the rows; this works because rows() takes the sizes in order and leaves none
  // out.
  qsizetype index = 0;
  for (const Row& row : rows(sizes, width)) {
    double x = 0;
    for (int i = 0; i < row.count; ++i, ++index) {
      const QSizeF size = sizes[index];
      result.append(QRectF(QPointF(x, y + (row.height - size.height()) / 2), size));
      x += size.width() + spacing;
    }
    y += row.height + lineSpacing;
  }
  return result;
}

std::optional<TranscriptTokenDragSelection::Step> TranscriptTokenDragSelection::update(
    QPointF start, QPointF point, const std::map<QString, QRectF>& frames,
    const std::set<QString>& selection) {
  // The first update fixes the start, the baseline and the direction; later calls ignore their
  // `start` until end() is called.
  if (!start_) {
    start_ = start;
    baseline_ = selection;
    previous_.clear();
    std::optional<QString> under;
    for (const auto& [id, frame] : frames) {
      if (frame.contains(start)) {
        under = id;
        break;
      }
    }
    selects_ = !under || selection.count(*under) == 0;
  }
  // Normalizing allows a drag in any direction. The margin gives even an unmoved pointer a band of
  // 4 by 12, as an empty rectangle would intersect nothing.
  const QRectF band = QRectF(*start_, point).normalized().adjusted(-2, -6, 2, 6);
  std::set<QString> covered;
  for (const auto& [id, frame] : frames) {
    if (frame.intersects(band)) covered.insert(id);
  }
  if (covered == previous_) return std::nullopt;
  Step step;
  // Tokens the band has left go back to the baseline, but only where the current selection differs
  // from it.
  for (const QString& id : previous_) {
    if (covered.count(id) != 0) continue;
    const bool wasSelected = baseline_.count(id) != 0;
    const bool isSelected = selection.count(id) != 0;
    if (wasSelected && !isSelected) step.select.insert(id);
    if (!wasSelected && isSelected) step.deselect.insert(id);
  }
  for (const QString& id : covered) {
    const bool isSelected = selection.count(id) != 0;
    if (selects_ && !isSelected) step.select.insert(id);
    if (!selects_ && isSelected) step.deselect.insert(id);
  }
  // Stored even when the step turns out empty, so the next update compares with what the band
  // covers now.
  previous_ = std::move(covered);
  if (step.select.empty() && step.deselect.empty()) return std::nullopt;
  return step;
}

void TranscriptTokenDragSelection::end() {
  start_.reset();
  baseline_.clear();
  previous_.clear();
}

}  // namespace ondara::app
