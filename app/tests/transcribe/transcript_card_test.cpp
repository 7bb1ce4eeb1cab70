// The transcript card offscreen: Ctrl+F opens the search, Return steps through the matches with
// wrap, copy takes the edited text and shows the copied notice; the text area dims under the
// transcribing card and shows the empty state without a transcript.
#include "app/transcribe/transcript_card.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

#include "app/transcribe/logic/transcript_card_rules.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "support/event_wait.hpp"
#include "support/stored_setting.hpp"
#include "support/transcript_fixtures.hpp"
#include "support/ui_fixture.hpp"

namespace ondara::app {
namespace {

using test::segment;

// These are plain functions over a match count and an index, so an index left over from a longer
// match list has to give a sensible result, as does one below zero.
TEST(TranscriptCardRulesTest, TheCounterClampsAndStepsWrap) {
  EXPECT_EQ(transcriptSearchCounterText("  \n", 0, 0), "");
  // An index of 5 among 3 matches is clamped to the last one, index 2, and shown counting from
  // one, so the text is "3/3".
  EXPECT_EQ(transcriptSearchCounterText("x", 3, 5), "3/3");
  EXPECT_EQ(nextMatchIndex(5, 3), 0);
  EXPECT_EQ(previousMatchIndex(5, 3), 1);
  // An index of -1 counts as the first match, 0, and the step back from there wraps to the last,
  // 2.
  EXPECT_EQ(previousMatchIndex(-1, 3), 2);
  EXPECT_EQ(clampedSelection(-1, 3), 0);
  // With no matches there is nothing to wrap around, so the index comes back unchanged instead of
  // being divided by a count of zero.
  EXPECT_EQ(nextMatchIndex(4, 0), 4);
}

// The three segments spell the same word plainly, with an accent and in capitals, so one query can
// reach all of them. Tests change state_ and then call refresh() to make the card read it again.
// card_ is declared last and so destroyed first, before the state, the draft store and the notice
// list it works on.
class TranscriptCardTest : public ::testing::Test {
 protected:
  TranscriptCardTest() {
    state_.lastTranscript =
        test::transcript({segment(1, 0, 1, "the cafe opens"), segment(2, 1, 2, "a Café closes"),
                          segment(3, 2, 3, "CAFE again")});
    card_ = std::make_unique<TranscriptCard>(
        state_, store_, [this](const QString& text) { notices_.append(text); });
    card_->resize(600, 400);
    card_->show();
  }
  core::SidecarDisplayState state_;
  TranscribeWorkspaceDraftStore store_;
  QStringList notices_;
  std::unique_ptr<TranscriptCard> card_;
};

TEST_F(TranscriptCardTest, CtrlFOpensTheSearchAndReturnStepsWithWrap) {
  card_->activateWindow();
  // Key presses and focus depend on the window being active, so the test stops here if activation
  // fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(card_.get()));
  card_->textView().setFocus();
  // The shortcut is sent to the text view, not the card, because that is where the focus sits when
  // a reader presses it.
  QTest::keyClick(&card_->textView(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(card_->isSearchVisible());
  // The counter reaches three because the search ignores both case and accents: "cafe", "Café" and
  // "CAFE" all match.
  QTest::keyClicks(&card_->searchField(), "cafe");
  EXPECT_EQ(card_->counter().text(), "1/3");
  for (const char* expected : {"2/3", "3/3", "1/3"}) {
    QTest::keyClick(&card_->searchField(), Qt::Key_Return);
    EXPECT_EQ(card_->counter().text(), expected);
  }
  card_->selectPreviousTranscriptMatch();
  EXPECT_EQ(card_->counter().text(), "3/3");
  // The field now holds "cafex", which no segment contains. The selection falls back from the
  // third match to index 0 and the counter gives way to a message.
  QTest::keyClicks(&card_->searchField(), "x");
  EXPECT_EQ(card_->selectionIndex(), 0);
  EXPECT_EQ(card_->counter().text(), localizedString("transcribe.transcript.no_matches"));
  card_->closeTranscriptSearch();
  EXPECT_FALSE(card_->isSearchVisible());
  EXPECT_TRUE(card_->searchField().text().isEmpty());
}

// The search counter and the transcribing percentage stay in the interface face (not a
// fixed-pitch one), and a count keeps its width as its digits change.
TEST_F(TranscriptCardTest, TheCountsAreInTheInterfaceFaceWithDigitsOfOneWidth) {
  auto& percent = card_->transcribingIndicator().percent();
  for (const QLabel* label : {&card_->counter(), &percent}) {
    EXPECT_FALSE(QFontInfo(label->font()).fixedPitch())
        << QFontInfo(label->font()).family().toStdString();
    EXPECT_EQ(label->font().families(), QGuiApplication::font().families());
  }
  state_.isTranscribing = true;
  card_->refresh();
  // In a face with proportional digits "11" is narrower than "88", so equal size hints show that
  // the label asks for digits of one width.
  card_->setTranscribingPercent(11);
  const int narrow = percent.sizeHint().width();
  card_->setTranscribingPercent(88);
  EXPECT_EQ(percent.sizeHint().width(), narrow);
}

TEST_F(TranscriptCardTest, CopyTakesTheEditedSegmentsJoinedBySpaces) {
  // Without drafts the copy is the transcript's own text.
  card_->copyTranscriptText();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), state_.lastTranscript->text);
  // The flag beside each text marks a removed segment. Segment 2 carries it, so the copy joins the
  // first and third texts with a single space between them.
  store_.setTimelineDrafts(
      {{1, {"the cafe opens", false}}, {2, {"a Café closes", true}}, {3, {"CAFE again", false}}});
  card_->copyTranscriptText();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "the cafe opens CAFE again");
  // Both copies report through the callback given to the constructor, one notice for each.
  EXPECT_EQ(notices_, (QStringList{localizedString("status.shell.copied"),
                                   localizedString("status.shell.copied")}));
}

TEST_F(TranscriptCardTest, TranscribingDimsTheOldTextUnderTheTranscribingCard) {
  EXPECT_FALSE(card_->transcribingCard().isVisible());
  EXPECT_DOUBLE_EQ(drawnOpacity(card_->textContent()), 1);
  state_.isTranscribing = true;
  card_->refresh();
  EXPECT_TRUE(card_->transcribingCard().isVisible());
  // The old text stays visible while transcribing; it is faded to 0.28 and not hidden, so the
  // progress card has something to lie over.
  EXPECT_TRUE(card_->textView().isVisible());
  EXPECT_DOUBLE_EQ(drawnOpacity(card_->textContent()), 0.28);
  EXPECT_TRUE(
      card_->textContent().geometry().contains(card_->transcribingCard().geometry().center()));
  // Before any progress: the title alone; then the number, never above 100.
  auto& indicator = card_->transcribingIndicator();
  card_->setTranscribingPercent(std::nullopt);
  EXPECT_FALSE(indicator.percent().isVisible());
  card_->setTranscribingPercent(130);
  EXPECT_TRUE(indicator.percent().isVisible());
  EXPECT_EQ(indicator.percent().text(), "100%");
  card_->setTranscribingPercent(-3);
  EXPECT_EQ(indicator.percent().text(), "0%");
  // QColor stores its channels as integers, so the opacities are compared with a small tolerance.
  EXPECT_NEAR(TranscribingIndicator::badgeColor(QColor(255, 0, 0), true).alphaF(), 0.2, 1e-3);
  EXPECT_NEAR(TranscribingIndicator::badgeColor(QColor(255, 0, 0), false).alphaF(), 0.12, 1e-3);

  state_.isTranscribing = false;
  card_->refresh();
  EXPECT_FALSE(card_->transcribingCard().isVisible());
  EXPECT_DOUBLE_EQ(drawnOpacity(card_->textContent()), 1);
}

TEST_F(TranscriptCardTest, TheEmptyStateAndTheTextAreNeverShownTogether) {
  EXPECT_TRUE(card_->textView().isVisible());
  EXPECT_FALSE(card_->emptyState().isVisible());
  // Resetting the transcript alone does not update the widgets; refresh() makes the card swap the
  // text view for the empty state.
  state_.lastTranscript.reset();
  card_->refresh();
  EXPECT_FALSE(card_->textView().isVisible());
  EXPECT_TRUE(card_->emptyState().isVisible());
  EXPECT_NE(card_->emptyState().findChild<TranscriptTokenIllustration*>(), nullptr);
  EXPECT_EQ(TranscriptTokenIllustration::barHeights()[3], 28);
}

// The text area has the fixed height; the empty state, taller than it, gets its own height
// with the hint uncut.
TEST_F(TranscriptCardTest, TheTextAreaHasItsFixedHeightAndTheEmptyStateItsOwn) {
  // Layout changes are applied through posted events, so they are drained before each height is
  // measured.
  core::test::drainEvents();
  EXPECT_EQ(card_->textContent().height(), 168);
  card_->setHasMediaPreview(true);
  core::test::drainEvents();
  EXPECT_EQ(card_->textContent().height(), 196);
  // Beside a preview the search bar and a 150 text area stand 8 apart, below the header's 14.
  card_->openTranscriptSearch();
  core::test::drainEvents();
  EXPECT_EQ(card_->textContent().height(), 150);
  const auto* bar = card_->findChild<QFrame*>(QStringLiteral("transcribe.transcript.searchBar"));
  ASSERT_NE(bar, nullptr);
  // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a bar ending at
  // row 53 and text starting at row 62, the gap is 62 - 53 - 1 = 8.
  EXPECT_EQ(card_->textContent().geometry().top() - bar->geometry().bottom() - 1, 8);
  card_->closeTranscriptSearch();
  card_->setHasMediaPreview(false);
  state_.lastTranscript.reset();
  card_->refresh();
  core::test::drainEvents();
  EXPECT_GE(card_->textContent().height(), 168);
  EXPECT_GE(card_->emptyState().height(), card_->emptyState().minimumSizeHint().height());
}

// The outlines are painted on the surfaces' edges, so the paddings start there: the text 12 in,
// the transcribing indicator 24 by 22, the search bar's field row 10 by 8.
TEST_F(TranscriptCardTest, TheSurfacesPadTheirContentFromTheirEdges) {
  // Both surfaces have to be showing to be laid out: transcribing brings up the indicator, and the
  // search is opened for its bar.
  state_.isTranscribing = true;
  card_->refresh();
  card_->openTranscriptSearch();
  core::test::drainEvents();
  EXPECT_EQ(card_->textView().geometry().topLeft(), QPoint(12, 12));
  EXPECT_EQ(card_->transcribingIndicator().geometry().topLeft(), QPoint(24, 22));
  const QWidget& field = card_->searchField();
  const QWidget* bar = field.parentWidget();
  ASSERT_NE(bar, nullptr);
  // If the frame took up width of its own, the contents rectangle would be smaller than the widget
  // and the margins below would start inside the outline.
  EXPECT_EQ(bar->contentsRect(), bar->rect());
  EXPECT_EQ(bar->layout()->contentsMargins(), QMargins(10, 8, 10, 8));
}

// The card empty and with an open search, in each appearance (kept where ONDARA_SNAPSHOT_DIR
// asks).
TEST(TranscriptCardPictureTest, TheCardInBothAppearances) {
  test::UiFixture fixture;
  for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
    // The appearance is stored before the card is built, so the card is created under the mode
    // being pictured.
    const test::StoredSetting appearance(core::OndaraSettingKeys::appAppearanceMode,
                                         rawValue(mode));
    const QString suffix = mode == AppAppearanceMode::light ? QStringLiteral("_light.png")
                                                            : QStringLiteral("_dark.png");
    core::SidecarDisplayState state;
    TranscribeWorkspaceDraftStore store;
    TranscriptCard card(state, store, {});
    card.setAutoFillBackground(true);
    card.resize(640, 300);
    card.show();
    // A picture is taken only once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    test::keepPicture(card, QStringLiteral("transcribe_card_empty") + suffix);
    state.lastTranscript = test::transcript({segment(1, 0, 1, "the cafe opens"),
                                             segment(2, 1, 2, "a Café closes")});
    card.refresh();
    card.openTranscriptSearch();
    // "caf" occurs in both segments, so the picture shows a search that has matches.
    card.searchField().setText(QStringLiteral("caf"));
    card.refresh();
    core::test::drainEvents();
    test::keepPicture(card, QStringLiteral("transcribe_card_search") + suffix);
  }
}

}  // namespace
}  // namespace ondara::app
