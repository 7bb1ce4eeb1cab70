// The searchable transcript text: what rebuilds, what only recolours and what scrolls.

#include "app/transcribe/searchable_transcript_text_view.hpp"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTextCursor>

#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

using Values = SearchableTranscriptTextView::Values;

// The locale is fixed to English so that searching does not depend on the machine's own.
Values values(QString text, QString query, int index, bool visible) {
  return {std::move(text), std::move(query), index, visible, QLocale(QLocale::English)};
}

// Relies on the view keeping one extra selection per match, in match order; `match` must be below
// their number.
QColor backgroundOf(const SearchableTranscriptTextView& view, qsizetype match) {
  return view.extraSelections().at(match).format.background().color();
}

TEST(SearchableTranscriptTextView, FirstApplicationRebuildsAndHighlights) {
  SearchableTranscriptTextView view(
      values(QStringLiteral("one two one"), QStringLiteral(" one\n"), 0, true));
  EXPECT_TRUE(view.isReadOnly());
  EXPECT_EQ(view.toPlainText(), QStringLiteral("one two one"));
  const auto& c = view.coordinator();
  EXPECT_EQ(c.rebuildCount, 1);
  // The query is stored trimmed: " one\n" becomes "one".
  EXPECT_EQ(c.previousSearchText, QStringLiteral("one"));
  // Each range is a start and a length: "one" occurs at 0 and again at 8.
  EXPECT_EQ(c.matches, (QList<TextMatchRange>{{0, 3}, {8, 3}}));
  EXPECT_EQ(c.scrollCount, 1);
  ASSERT_EQ(view.extraSelections().size(), 2);
  // Match 0 is the selected one, and only its background sets it apart.
  EXPECT_NE(backgroundOf(view, 0), backgroundOf(view, 1));
}

TEST(SearchableTranscriptTextView, BlankQueryOrHiddenSearchHighlightsNothing) {
  SearchableTranscriptTextView view(
      values(QStringLiteral("one two"), QStringLiteral("  "), 0, true));
  EXPECT_TRUE(view.coordinator().matches.isEmpty());
  EXPECT_TRUE(view.extraSelections().isEmpty());
  // This query does occur in the text, so the empty result comes from the search being hidden.
  view.apply(values(QStringLiteral("one two"), QStringLiteral("one"), 0, false));
  EXPECT_TRUE(view.coordinator().matches.isEmpty());
  EXPECT_EQ(view.coordinator().scrollCount, 0);
  // Selection moves while hidden neither recolour nor scroll.
  view.apply(values(QStringLiteral("one two"), QStringLiteral("one"), 3, false));
  EXPECT_EQ(view.coordinator().scrollCount, 0);
  // The index is recorded as given, even with no match to select.
  EXPECT_EQ(view.coordinator().previousSelectedMatchIndex, 3);
}

TEST(SearchableTranscriptTextView, SelectionMovesRecolourWithoutRebuilding) {
  SearchableTranscriptTextView view(
      values(QStringLiteral("a b a b a"), QStringLiteral("a"), 0, true));
  // Match 0 is selected here, so match 1 shows the unselected colour that the later checks compare
  // with.
  const QColor plain = backgroundOf(view, 1);
  view.apply(values(QStringLiteral("a b a b a"), QStringLiteral("a"), 1, true));
  // A reference, so the counters read below follow the later `apply` calls.
  const auto& c = view.coordinator();
  EXPECT_EQ(backgroundOf(view, 0), plain);
  EXPECT_NE(backgroundOf(view, 1), plain);
  EXPECT_EQ(c.rebuildCount, 1);
  EXPECT_EQ(c.recolourCount, 1);
  EXPECT_EQ(c.scrollCount, 2);
  EXPECT_EQ(view.selectedMatch(), 1);
  // -3 selects the first match, an index beyond the last the last one.
  view.apply(values(QStringLiteral("a b a b a"), QStringLiteral("a"), -3, true));
  EXPECT_EQ(view.selectedMatch(), 0);
  view.apply(values(QStringLiteral("a b a b a"), QStringLiteral("a"), 99, true));
  // There are three matches, so 99 clamps to index 2.
  EXPECT_EQ(view.selectedMatch(), 2);
  EXPECT_EQ(c.rebuildCount, 1);
  // One recolour for each change of the clamped match: 0 to 1, 1 to 0 and 0 to 2.
  EXPECT_EQ(c.recolourCount, 3);
  // 98 clamps to the same match as 99: nothing to recolour, but it scrolls.
  view.apply(values(QStringLiteral("a b a b a"), QStringLiteral("a"), 98, true));
  EXPECT_EQ(c.recolourCount, 3);
  // The first application and the four calls after it scroll once each, since the index passed
  // differs every time.
  EXPECT_EQ(c.scrollCount, 5);
}

TEST(SearchableTranscriptTextView, OneMatchStillScrollsOnSelectionChange) {
  SearchableTranscriptTextView view(
      values(QStringLiteral("only one"), QStringLiteral("one"), 0, true));
  view.apply(values(QStringLiteral("only one"), QStringLiteral("one"), 1, true));
  // Index 1 clamps back to the only match, so no colour changes; the scroll follows the index as
  // passed, which went from 0 to 1.
  EXPECT_EQ(view.coordinator().recolourCount, 0);
  EXPECT_EQ(view.coordinator().scrollCount, 2);
}

TEST(SearchableTranscriptTextView, IdenticalValuesAndWhiteSpaceEditsChangeNothing) {
  SearchableTranscriptTextView view(
      values(QStringLiteral("one two"), QStringLiteral("two"), 0, true));
  view.apply(values(QStringLiteral("one two"), QStringLiteral("two"), 0, true));
  // Trimming gives "two" again, so the view sees no new query.
  view.apply(values(QStringLiteral("one two"), QStringLiteral(" two  "), 0, true));
  EXPECT_EQ(view.coordinator().rebuildCount, 1);
  EXPECT_EQ(view.coordinator().scrollCount, 1);
}

TEST(SearchableTranscriptTextView, AppearanceChangeRebuildsWithoutScrolling) {
  // These defaults are shared by the whole process, so the test sets its starting mode itself and
  // puts dark back at the end.
  auto& defaults = core::UserDefaults::standard();
  const QString key = QString::fromLatin1(core::OndaraSettingKeys::appAppearanceMode);
  defaults.setValue(key, rawValue(AppAppearanceMode::dark));
  SearchableTranscriptTextView view(
      values(QStringLiteral("one two two"), QStringLiteral("two"), 0, true));
  EXPECT_EQ(view.coordinator().previousAppearance, QStringLiteral("dark"));
  const QColor darkMatch = backgroundOf(view, 1);
  // No `apply` and no event loop follows: the view has to react to the setting within this call.
  defaults.setValue(key, rawValue(AppAppearanceMode::light));
  EXPECT_EQ(view.coordinator().previousAppearance, QStringLiteral("light"));
  EXPECT_EQ(view.coordinator().rebuildCount, 2);
  // Still the scroll of the first application, so a change of theme leaves the reader's place
  // alone.
  EXPECT_EQ(view.coordinator().scrollCount, 1);
  EXPECT_EQ(view.coordinator().matches.size(), 2);
  // The match colours are the appearance's own.
  EXPECT_NE(backgroundOf(view, 1), darkMatch);
  EXPECT_EQ(backgroundOf(view, 1).alphaF(), darkMatch.alphaF());
  defaults.setValue(key, rawValue(AppAppearanceMode::dark));
}

TEST(SearchableTranscriptTextView, TextOrLocaleChangeSearchesAgain) {
  SearchableTranscriptTextView view(values(QStringLiteral("one"), QStringLiteral("two"), 0, true));
  EXPECT_TRUE(view.coordinator().matches.isEmpty());
  view.apply(values(QStringLiteral("two two"), QStringLiteral("two"), 0, true));
  EXPECT_EQ(view.toPlainText(), QStringLiteral("two two"));
  EXPECT_EQ(view.coordinator().matches.size(), 2);
  auto turkish = values(QStringLiteral("two two"), QStringLiteral("two"), 0, true);
  turkish.locale = QLocale(QLocale::Turkish);
  view.apply(turkish);
  // One rebuild each for the first text, the new text and the new locale, though the last finds
  // the same words.
  EXPECT_EQ(view.coordinator().rebuildCount, 3);
}

// Lines stand 4 apart beyond the font's own height, within a paragraph and between paragraphs.
TEST(SearchableTranscriptTextView, LinesAreSpacedByFour) {
  const QString word = QStringLiteral("word ");
  // Forty words of five characters fill positions 0 to 199, which wrap at this width; "next"
  // starts a second paragraph.
  const QString text = word.repeated(40) + QStringLiteral("\nnext");
  SearchableTranscriptTextView view(values(text, {}, 0, false));
  view.resize(200, 400);
  view.show();
  const auto topOf = [&](int position) {
    QTextCursor cursor(view.document());
    cursor.setPosition(position);
    return view.cursorRect(cursor).top();
  };
  const int step = view.fontMetrics().height() + 4;
  int secondLine = topOf(0);
  // Tries the word starts 5, 10, 15 and so on until one sits lower than the first line. If nothing
  // wraps, the difference stays 0 and the check below fails.
  for (int i = 1; i < 40 && secondLine == topOf(0); ++i)
    secondLine = topOf(static_cast<int>(word.size()) * i);
  EXPECT_NEAR(secondLine - topOf(0), step, 1);
  // Position 199 is still on the first paragraph's last line, so the next check measures the gap
  // between paragraphs.
  const int lastWrapped = topOf(static_cast<int>(word.size()) * 40 - 1);
  EXPECT_NEAR(topOf(static_cast<int>(text.size())) - lastWrapped, step, 1);
}

// Stepping to a match scrolls it into view and leaves the user's own selection alone.
TEST(SearchableTranscriptTextView, ScrollingToAMatchKeepsTheUsersSelection) {
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("line %1").arg(i);
  lines[2] = QStringLiteral("needle early");
  // Far enough from the early needle that a view 120 pixels high cannot show both.
  lines[150] = QStringLiteral("needle late");
  const QString text = lines.join(QLatin1Char('\n'));
  SearchableTranscriptTextView view(values(text, {}, 0, false));
  view.resize(320, 120);
  view.show();
  QTextCursor selection(view.document());
  selection.setPosition(static_cast<int>(text.indexOf(QStringLiteral("line 5"))));
  selection.setPosition(static_cast<int>(text.indexOf(QStringLiteral("line 7"))),
                        QTextCursor::KeepAnchor);
  view.setTextCursor(selection);
  const auto selected = [&] {
    const QTextCursor cursor = view.textCursor();
    return std::pair(cursor.selectionStart(), cursor.selectionEnd());
  };
  const auto before = selected();
  // `cursorRect` is relative to the viewport, so a match is visible when its start is not above 0
  // and its end is not below the viewport's height. The search must have been applied first, or
  // `matches` has no such entry.
  const auto matchVisible = [&](int match) {
    const auto& range = view.coordinator().matches.at(match);
    QTextCursor start(view.document());
    start.setPosition(static_cast<int>(range.location));
    QTextCursor end(view.document());
    end.setPosition(static_cast<int>(range.location + range.length));
    return view.cursorRect(start).top() >= 0 &&
           view.cursorRect(end).bottom() < view.viewport()->height();
  };

  view.apply(values(text, QStringLiteral("needle"), 1, true));
  EXPECT_GT(view.verticalScrollBar()->value(), 100);
  EXPECT_TRUE(matchVisible(1));
  // Would fail if the view scrolled by moving its text cursor to the match.
  EXPECT_EQ(selected(), before);
  view.apply(values(text, QStringLiteral("needle"), 0, true));
  // Back up to the third line's top, in pixels.
  EXPECT_LE(view.verticalScrollBar()->value(), 3 * (view.fontMetrics().height() + 4));
  // Checks the way back up too: match 0 had been scrolled out of sight above.
  EXPECT_TRUE(matchVisible(0));
  EXPECT_EQ(selected(), before);
}

}  // namespace
}  // namespace ondara::app
