// The transcript card offscreen: Ctrl+F opens the search, Return steps through the matches with
// wrap, copy takes the edited text and shows the copied notice.
#include "app/transcribe/transcript_card.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "app/transcribe/logic/transcript_card_rules.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

using test::segment;

TEST(TranscriptCardRulesTest, TheCounterClampsAndStepsWrap) {
  // A query of nothing but white space counts as no query and gives an empty counter instead of
  // "0/0".
  EXPECT_EQ(transcriptSearchCounterText("  \n", 0, 0), "");
  // With three matches the last valid index is 2, so index 5 is clamped to 2 and shown counting
  // from one, as "3/3".
  EXPECT_EQ(transcriptSearchCounterText("x", 3, 5), "3/3");
  EXPECT_EQ(nextMatchIndex(5, 3), 0);
  EXPECT_EQ(previousMatchIndex(5, 3), 1);
  // The index -1 is treated as the first match, 0, and one step back from there wraps to 2. Plain
  // arithmetic modulo 3 on -1 would give 1.
  EXPECT_EQ(previousMatchIndex(-1, 3), 2);
  EXPECT_EQ(clampedSelection(-1, 3), 0);
  // Without matches there is nothing to wrap around, so the index comes back unchanged.
  EXPECT_EQ(nextMatchIndex(4, 0), 4);
}

// `card_` is declared last and so destroyed first, before the state, the store and the notice list
// that its callback appends to.
class TranscriptCardTest : public ::testing::Test {
 protected:
  TranscriptCardTest() {
    // The word appears plain, with a capital and an accent, and in capitals. Finding all three
    // takes a search that ignores both case and accents.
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
  ASSERT_TRUE(QTest::qWaitForWindowActive(card_.get()));
  card_->textView().setFocus();
  QTest::keyClick(&card_->textView(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(card_->isSearchVisible());
  QTest::keyClicks(&card_->searchField(), "cafe");
  EXPECT_EQ(card_->counter().text(), "1/3");
  for (const char* expected : {"2/3", "3/3", "1/3"}) {
    QTest::keyClick(&card_->searchField(), Qt::Key_Return);
    EXPECT_EQ(card_->counter().text(), expected);
  }
  card_->selectPreviousTranscriptMatch();
  EXPECT_EQ(card_->counter().text(), "3/3");
  // The query is now "cafex", which matches nothing; the selection drops from index 2 back to 0.
  QTest::keyClicks(&card_->searchField(), "x");
  EXPECT_EQ(card_->selectionIndex(), 0);
  EXPECT_EQ(card_->counter().text(), localizedString("transcribe.transcript.no_matches"));
  card_->closeTranscriptSearch();
  EXPECT_FALSE(card_->isSearchVisible());
  EXPECT_TRUE(card_->searchField().text().isEmpty());
}

TEST_F(TranscriptCardTest, CopyTakesTheEditedSegmentsJoinedBySpaces) {
  // No drafts are stored yet, so the transcript's own text is copied as it is.
  card_->copyTranscriptText();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), state_.lastTranscript->text);
  // Drafts are keyed by segment id. The flag is true for segment 2, which leaves its text out of
  // the copy.
  store_.setTimelineDrafts(
      {{1, {"the cafe opens", false}}, {2, {"a Café closes", true}}, {3, {"CAFE again", false}}});
  card_->copyTranscriptText();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "the cafe opens CAFE again");
  EXPECT_EQ(notices_, (QStringList{localizedString("status.shell.copied"),
                                   localizedString("status.shell.copied")}));
}

}  // namespace
}  // namespace ondara::app
