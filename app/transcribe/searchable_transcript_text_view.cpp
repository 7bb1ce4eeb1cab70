/*
 * Shows a transcript and colours its search matches as extra selections laid over the document, so
 * highlighting leaves the text and the user's own selection alone. Values enter through apply,
 * which compares them with the coordinator's record of the previous call, rebuilds or recolours
 * what changed, scrolls if needed and stores the new record last. Highlighting works from shared
 * state, the match list and the flashing index. The flash timer and an appearance change arrive
 * later and work from the last values.
 */
#include "app/transcribe/searchable_transcript_text_view.hpp"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

// The platform's system yellow and orange, each in its light and dark appearance form.
QColor systemYellow(bool light, double alpha) {
  return withOpacity(light ? QColor(255, 204, 0) : QColor(255, 214, 10), alpha);
}
QColor systemOrange(bool light, double alpha) {
  return withOpacity(light ? QColor(255, 149, 0) : QColor(255, 159, 10), alpha);
}
constexpr int kFlashMilliseconds = 500;

}  // namespace

// With 3 matches, -1 gives 0 and 7 gives 2; with none, even index 0 gives no match.
std::optional<qsizetype> clampedMatchIndex(int index, qsizetype count) {
  if (count <= 0) return std::nullopt;
  if (index < 0) return 0;
  if (index >= count) return count - 1;
  return index;
}

SearchableTranscriptTextView::SearchableTranscriptTextView(const Values& values, QWidget* parent)
    : QTextEdit(parent), flashTimer_(new QTimer(this)) {
  // A text edit rather than a plain one: only its layout honours the blocks' line spacing.
  setAcceptRichText(false);
  setUndoRedoEnabled(false);
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setLineWrapMode(QTextEdit::WidgetWidth);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QTextEdit { background: transparent; %1 }")
                    .arg(QLatin1String(kStyleSheetTextColor)));
  document()->setDocumentMargin(0);
  QFont textFont = font();
  setDesignSize(textFont, 14);
  setFont(textFont);
  setCursorWidth(0);
  flashTimer_->setSingleShot(true);
  flashTimer_->setInterval(kFlashMilliseconds);
  connect(flashTimer_, &QTimer::timeout, this, [this] {
    // The index goes first, so the recolouring drops the match from the flash tone to the normal
    // selected one.
    flashing_.reset();
    updateHighlights(last_.selectedMatchIndex);
  });
  // Colours follow the appearance: a change rebuilds the text without scrolling.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    if (coordinator_.previousAppearance) apply(last_);
  });
  apply(values);
}

QString SearchableTranscriptTextView::appearanceName() const {
  return AppearanceContext::shared().isLight() ? QStringLiteral("light") : QStringLiteral("dark");
}

std::optional<qsizetype> SearchableTranscriptTextView::selectedMatch() const {
  return clampedMatchIndex(last_.selectedMatchIndex, coordinator_.matches.size());
}

void SearchableTranscriptTextView::apply(const Values& values) {
  auto& c = coordinator_;
  const QString query = core::text::trimmedWhitespaceAndNewlines(values.searchText);
  const QString appearance = appearanceName();
  const bool textChanged = values.text != c.previousText;
  const bool searchChanged =
      query != c.previousSearchText || values.isSearchVisible != c.previousIsSearchVisible;
  // An unset locale makes the first call count as a change, so the text is built even when all the
  // other values equal the defaults.
  const bool localeChanged = !c.previousLocale || values.locale != *c.previousLocale;
  const bool appearanceChanged = !c.previousAppearance || appearance != *c.previousAppearance;
  const bool selectionChanged = values.selectedMatchIndex != c.previousSelectedMatchIndex;
  last_ = values;

  if (textChanged || searchChanged || localeChanged) {
    // Runs before the rebuild, whose highlights use these ranges as positions in the new text. A
    // hidden search gives an empty list, which clears the highlights.
    c.matches = values.isSearchVisible ? searchMatchRanges(values.text, query, values.locale)
                                       : QList<TextMatchRange>{};
    rebuild(values.text, values.selectedMatchIndex);
  } else if (appearanceChanged) {
    // The text and query are unchanged here, so the existing ranges still fit and no search is
    // run.
    rebuild(values.text, values.selectedMatchIndex);
  } else {
    if (!selectionChanged) return;
    if (values.isSearchVisible && !c.matches.isEmpty()) {
      const auto before = clampedMatchIndex(c.previousSelectedMatchIndex, c.matches.size());
      const auto after = clampedMatchIndex(values.selectedMatchIndex, c.matches.size());
      // Compared after clamping: with 3 matches, going from 2 to 5 stays on match 2, so nothing is
      // recoloured here, though the step below still scrolls to it and flashes it.
      if (before != after) {
        updateHighlights(values.selectedMatchIndex);
        ++c.recolourCount;
      }
    }
  }
  if (values.isSearchVisible && !c.matches.isEmpty() &&
      (textChanged || searchChanged || selectionChanged || localeChanged))
    scrollToMatch(values.selectedMatchIndex);

  // Stored last, because the comparisons above need the previous values.
  c.previousText = values.text;
  c.previousSearchText = query;
  c.previousSelectedMatchIndex = values.selectedMatchIndex;
  c.previousIsSearchVisible = values.isSearchVisible;
  c.previousLocale = values.locale;
  c.previousAppearance = appearance;
}

void SearchableTranscriptTextView::rebuild(const QString& text, int selectedIndex) {
  ++coordinator_.rebuildCount;
  // The index counts in a match list that may just have been replaced. A timer still running then
  // only recolours.
  flashing_.reset();
  // Setting the text again would lose the user's selection and scroll position, so it is skipped
  // when the document already holds it.
  if (document()->toPlainText() != text) setPlainText(text);
  // Label colour and line spacing 4 over the whole text.
  QTextCursor all(document());
  all.select(QTextCursor::Document);
  QTextBlockFormat block;
  block.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
  all.mergeBlockFormat(block);
  QTextCharFormat characters;
  characters.setForeground(tones::labelText(AppearanceContext::shared().scheme()));
  all.mergeCharFormat(characters);
  updateHighlights(selectedIndex);
}

// Builds the complete list on each call, since setExtraSelections replaces the previous one.
void SearchableTranscriptTextView::updateHighlights(int selectedIndex) {
  QList<QTextEdit::ExtraSelection> selections;
  const auto& matches = coordinator_.matches;
  const auto selected = clampedMatchIndex(selectedIndex, matches.size());
  selections.reserve(matches.size());
  const bool light = AppearanceContext::shared().isLight();
  for (qsizetype i = 0; i < matches.size(); ++i) {
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(document());
    // The first call sets both ends of the selection, the second moves one: location 10 with
    // length 4 selects from 10 to 14.
    selection.cursor.setPosition(static_cast<int>(matches[i].location));
    selection.cursor.setPosition(static_cast<int>(matches[i].location + matches[i].length),
                                 QTextCursor::KeepAnchor);
    const bool isSelected = selected && *selected == i;
    const bool isFlashing = isSelected && flashing_ && *flashing_ == i;
    selection.format.setBackground(isFlashing   ? systemOrange(light, 0.85)
                                   : isSelected ? systemOrange(light, 0.38)
                                                : systemYellow(light, 0.32));
    selections.append(selection);
  }
  setExtraSelections(selections);
}

// Scrolls as little as brings the range into view, through the scroll bar alone: the text cursor
// and the user's selection stay as they are. The range's top wins when it is taller than the view.
void SearchableTranscriptTextView::scrollRangeIntoView(int start, int end) {
  QScrollBar* bar = verticalScrollBar();
  QTextCursor startCursor(document());
  startCursor.setPosition(start);
  QTextCursor endCursor(document());
  endCursor.setPosition(end);
  // cursorRect counts from the viewport's top, so the scroll value is added to compare with the
  // bar: 30 in a view scrolled by 200 is 230.
  const int top = cursorRect(startCursor).top() + bar->value();
  const int bottom = cursorRect(endCursor).bottom() + bar->value();
  const int visible = viewport()->height();
  if (top < bar->value()) {
    bar->setValue(top);
  } else if (bottom >= bar->value() + visible) {
    // In a view 100 high at 0, a range from 150 to 169 scrolls to 70, which puts its last row at
    // the bottom edge. One from 150 to 299 scrolls to 150, keeping its top in view.
    bar->setValue(std::min(top, bottom - visible + 1));
  }
}

void SearchableTranscriptTextView::scrollToMatch(int selectedIndex) {
  const auto selected = clampedMatchIndex(selectedIndex, coordinator_.matches.size());
  if (!selected) return;
  ++coordinator_.scrollCount;
  const auto& match = coordinator_.matches[*selected];
  scrollRangeIntoView(static_cast<int>(match.location),
                      static_cast<int>(match.location + match.length));
  // The find indicator: a short, stronger flash of the selected match.
  flashing_ = *selected;
  updateHighlights(selectedIndex);
  // Starting a running timer restarts it, so stepping quickly through matches gives the latest one
  // its full flash.
  flashTimer_->start();
}

}  // namespace ondara::app
