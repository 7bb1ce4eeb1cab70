// The timeline card offscreen: a long transcript makes widgets only for the rows in view, a mode
// switch keeps the passage in view, rows redraw only when their values change, token clicks
// and row buttons reach the draft; the header, filter, note and placeholder sections follow the
// transcript, the draft and the screen's values.
#include "app/transcribe/timeline_card.hpp"

#include <gtest/gtest.h>

#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include "app/transcribe/transcript_timeline_row.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"
#include "support/text_fit.hpp"
#include "support/timeline_fixture.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

using test::segment;

// `count` segments of two timed words each, one second per segment.
core::TranscriptResult longTranscript(int count) {
  QList<core::TranscriptSegment> segments;
  QList<core::TranscriptSegment> units;
  for (int i = 0; i < count; ++i) {
    segments.append(segment(i, i, i + 1, QStringLiteral("word%1 next%1").arg(i)));
    units.append(segment(10000 + 2 * i, i, i + 0.5, QStringLiteral("word%1").arg(i)));
    units.append(segment(10001 + 2 * i, i + 0.5, i + 1, QStringLiteral("next%1").arg(i)));
  }
  return test::transcript(segments, units);
}

class TimelineCardTest : public test::TimelineFixture {
 protected:
  void show(const core::TranscriptResult& transcript) {
    bind(transcript);
    card_ = std::make_unique<TimelineCard>(model_, store_);
    card_->resize(800, 600);
    card_->show();
    core::test::drainEvents();
    card_->refresh();
  }

  std::unique_ptr<TimelineCard> card_;
};

TEST_F(TimelineCardTest, ALongTimelineMakesWidgetsOnlyForVisibleRowsAndKeepsThePassageOnSwitch) {
  show(longTranscript(2000));
  auto& list = card_->list();
  EXPECT_EQ(list.rowCount(), 2001);
  EXPECT_GT(list.liveWidgetCount(), 0);
  EXPECT_LT(list.liveWidgetCount(), 40);

  list.scrollTo(TimelineModel::timelineRowScrollID(1000, "segment"),
                TimelineListView::ScrollAnchor::top);
  EXPECT_EQ(list.rowTop("timeline:segment:row:1000"), 0);
  EXPECT_LT(list.liveWidgetCount(), 40);
  ASSERT_TRUE(view_.timelineVisibleAnchor);
  EXPECT_EQ(view_.timelineVisibleAnchor->rowID, 1000);

  // The scroll after a mode change comes on the next turn of the loop.
  QTest::mouseClick(&card_->unitModeButton(), Qt::LeftButton);
  EXPECT_EQ(model_.effectiveMode(), "unit");
  EXPECT_EQ(list.rowCount(), 4001);
  EXPECT_TRUE(QTest::qWaitFor([&] { return list.rowTop("timeline:unit:row:12000") == 0; }, 5000))
      << "the first unit of row 1000";
  EXPECT_LT(list.liveWidgetCount(), 40);

  QTest::mouseClick(&card_->segmentModeButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return list.rowTop("timeline:segment:row:1000") == 0; }, 5000));
}

TEST_F(TimelineCardTest, RowsRedrawOnlyWhenTheirValueChangesAndTokenClicksMarkUnits) {
  show(longTranscript(3));
  auto* row =
      qobject_cast<TranscriptTimelineRow*>(card_->list().rowWidget("timeline:segment:row:1"));
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->setValue(model_.segmentRow(state_.lastTranscript->segments[1]), 2));

  // A click on the first word marks its unit and strikes it through.
  const auto token = model_.timelineTokenAt(state_.lastTranscript->segments[1], 1);
  ASSERT_EQ(token, "unit:10002");
  model_.toggleTimelineToken(*token, 1);
  card_->refresh();
  EXPECT_EQ(store_.mediaRemovalUnitIDs(), (IDSet{10002}));
  EXPECT_EQ(row->value().modificationStatusTitle, "transcribe.timeline.status.cut_applied");

  // The row's remove button removes the whole row.
  auto* removed =
      qobject_cast<TranscriptTimelineRow*>(card_->list().rowWidget("timeline:segment:row:2"));
  ASSERT_NE(removed, nullptr);
  model_.toggleTimelineRowRemoved(2);
  card_->refresh();
  EXPECT_TRUE(removed->value().isRemoved);
  QTextCursor cursor(const_cast<QTextDocument*>(&removed->textDocument()));
  cursor.setPosition(1);
  EXPECT_TRUE(cursor.charFormat().fontStrikeOut());

  // With a cut and a removed row, the column titles show whole and no row's state text or
  // actions lie over its other parts.
  core::test::drainEvents();
  const QStringList clipped = test::clippedTexts(*card_);
  EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
  const QStringList overlapping =
      test::overlappingChildren(*card_, QStringLiteral("TranscriptTimelineRow"));
  EXPECT_TRUE(overlapping.isEmpty()) << overlapping.join(QLatin1Char('\n')).toStdString();
}

// A click on a row highlights it at once; a row whose words wrap onto many lines is as tall as
// they need, also after the card narrows.
TEST_F(TimelineCardTest, AClickedRowShowsItsHighlightAndWrappedRowsShowEveryLine) {
  QList<core::TranscriptSegment> units;
  QStringList words;
  for (int i = 0; i < 90; ++i) {
    words.append(QStringLiteral("ab"));
    units.append(segment(100 + i, i / 30.0, (i + 1) / 30.0, QStringLiteral("ab")));
  }
  show(test::transcript(
      {segment(1, 0, 3, words.join(QLatin1Char(' '))), segment(2, 3, 4, QStringLiteral("end"))},
      units));
  auto& list = card_->list();
  for (const int width : {800, 420}) {
    SCOPED_TRACE(width);
    card_->resize(width, 600);
    core::test::drainEvents();
    auto* wrapped = qobject_cast<TranscriptTimelineRow*>(list.rowWidget("timeline:segment:row:1"));
    ASSERT_NE(wrapped, nullptr);
    ASSERT_FALSE(wrapped->value().unitTokens.isEmpty());
    EXPECT_EQ(wrapped->height(), TranscriptTimelineRow::heightFor(
                                     wrapped->value(), wrapped->width(), wrapped->font()));
    const QRect flow = wrapped->tokenFlow()->geometry();
    EXPECT_GE(flow.top(), 0);
    EXPECT_LE(flow.bottom(), wrapped->height() - 1);
    EXPECT_GE(flow.height(), wrapped->tokenFlow()->heightForWidth(flow.width()));
  }

  auto* row = qobject_cast<TranscriptTimelineRow*>(list.rowWidget("timeline:segment:row:2"));
  ASSERT_NE(row, nullptr);
  ASSERT_FALSE(row->value().isHighlighted);
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(16, row->height() / 2));
  EXPECT_EQ(view_.highlightedTimelineSegmentIDs, (IDSet{2}));
  EXPECT_TRUE(row->value().isHighlighted);
}

TEST_F(TimelineCardTest, NoTranscriptShowsThePlaceholder) {
  show(test::transcript({}));
  EXPECT_EQ(card_->list().rowCount(), 1);
  EXPECT_FALSE(card_->list().isVisible());
}

TEST_F(TimelineCardTest, WithoutATranscriptTheHeaderColumnsAndSkeletonRowsShow) {
  show(test::transcript({}));
  state_.lastTranscript.reset();
  card_->refresh();
  EXPECT_TRUE(card_->tipButton().isVisible());
  EXPECT_EQ(card_->modeSwitchPill().toolTip(),
            localizedString("transcribe.timeline.unit_timing_after"));
  EXPECT_FALSE(card_->unitModeButton().isEnabled());
  EXPECT_TRUE(card_->placeholder().isVisible());
  EXPECT_EQ(card_->placeholder().findChildren<TimelineSkeletonRow*>().size(), 4);
  // The skeleton rows take the list rows' full width.
  for (const auto* row : card_->placeholder().findChildren<TimelineSkeletonRow*>())
    EXPECT_EQ(row->geometry().width(), card_->placeholder().width());
  for (QWidget* hidden :
       std::initializer_list<QWidget*>{&card_->timingFilterRow(), &card_->unitViewNote(),
                                       &card_->draftRestoredBadge(), &card_->unitTimingPill()})
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  // Transcribing: the skeleton rows are drawn as placeholders.
  EXPECT_FALSE(card_->isPlaceholderRedacted());
  state_.isTranscribing = true;
  card_->refresh();
  EXPECT_TRUE(card_->isPlaceholderRedacted());
}

// The highlight scroll follows a change of the highlighted rows: a raised flag over the same
// highlight waits, and the next change takes it.
TEST_F(TimelineCardTest, OnlyAChangedHighlightScrollsToItsRow) {
  show(longTranscript(200));
  auto& list = card_->list();
  view_.highlightedTimelineSegmentIDs = {150};
  view_.shouldScrollToTimelineHighlight = true;
  card_->refresh();
  EXPECT_FALSE(view_.shouldScrollToTimelineHighlight);
  ASSERT_TRUE(core::test::spinUntil([&] {
    const int top = list.rowTop("timeline:segment:row:150");
    return top > 0 && top < list.viewport()->height();
  }));

  list.scrollTo("timeline:segment:top", TimelineListView::ScrollAnchor::top);
  view_.shouldScrollToTimelineHighlight = true;
  card_->refresh();
  EXPECT_TRUE(view_.shouldScrollToTimelineHighlight) << "the highlight did not change";
  EXPECT_EQ(list.verticalScrollBar()->value(), 0);

  view_.highlightedTimelineSegmentIDs = {120};
  card_->refresh();
  EXPECT_FALSE(view_.shouldScrollToTimelineHighlight);
  ASSERT_TRUE(core::test::spinUntil([&] {
    const int top = list.rowTop("timeline:segment:row:120");
    return top > 0 && top < list.viewport()->height();
  }));
}

TEST_F(TimelineCardTest, TheTipShowsWhileThePointerIsOverItsButton) {
  show(longTranscript(2));
  QList<bool> hovering;
  QObject::connect(card_.get(), &TimelineCard::tipHoveringChanged,
                   [&](bool value) { hovering.append(value); });
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(&card_->tipButton(), &enter);
  EXPECT_TRUE(card_->tipPopover().isVisible());
  // The popover hangs below the icon, the tip of its arrow on the icon's bottom edge, and stays
  // on the screen (the icon is near the screen's left edge here).
  const QPoint iconBottom = card_->tipButton().mapToGlobal(
      QPoint(card_->tipButton().width() / 2, card_->tipButton().height()));
  EXPECT_EQ(card_->tipPopover().y(), iconBottom.y());
  EXPECT_EQ(card_->tipPopover().x() + card_->tipPopover().arrowX(), iconBottom.x());
  EXPECT_TRUE(card_->tipButton().screen()->availableGeometry().contains(
      card_->tipPopover().geometry()));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&card_->tipButton(), &leave);
  EXPECT_FALSE(card_->tipPopover().isVisible());
  EXPECT_EQ(hovering, (QList<bool>{true, false}));
}

TEST_F(TimelineCardTest, TheBadgeAndTheUnitTimingPillFollowTheScreensValues) {
  show(longTranscript(2));
  card_->setHeaderValues({true, std::nullopt});
  EXPECT_TRUE(card_->draftRestoredBadge().isVisible());
  EXPECT_FALSE(card_->draftRestoredBadge().toolTip().isEmpty());
  state_.isPreparingTranscriptTimingUnits = true;
  state_.transcriptTimingUnitsProgress = 0.4;
  card_->setHeaderValues({false, 140});
  card_->refresh();
  EXPECT_FALSE(card_->draftRestoredBadge().isVisible());
  EXPECT_TRUE(card_->unitTimingPill().isVisible());
  EXPECT_EQ(card_->unitTimingPercent().text(), "100%");
  // No progress reported: the pill without a number.
  state_.transcriptTimingUnitsProgress.reset();
  card_->refresh();
  EXPECT_TRUE(card_->unitTimingPill().isVisible());
  EXPECT_FALSE(card_->unitTimingPercent().isVisible());
  state_.isPreparingTranscriptTimingUnits = false;
  card_->refresh();
  EXPECT_FALSE(card_->unitTimingPill().isVisible());
}

TEST_F(TimelineCardTest, TheUnitViewFiltersByTimingOriginAndNotesRewrittenRows) {
  auto transcript = test::transcript(
      {segment(1, 0, 2, "one two"), segment(2, 2, 4, "three four")},
      QList<core::TranscriptSegment>{segment(11, 0, 1, "one", QStringLiteral("model")),
                                     segment(12, 1, 2, "two", QStringLiteral("estimated")),
                                     segment(13, 2, 3, "three", QStringLiteral("model")),
                                     segment(14, 3, 4, "four")});
  transcript.artifact.id = QStringLiteral("a1");
  show(transcript);
  EXPECT_FALSE(card_->timingFilterRow().isVisible());
  EXPECT_TRUE(card_->modeSwitchPill().toolTip().isEmpty());
  card_->unitModeButton().click();
  ASSERT_EQ(model_.effectiveMode(), "unit");
  EXPECT_TRUE(card_->timingFilterRow().isVisible());
  EXPECT_EQ(card_->modelTimingCount().text(),
            formatText(localizedString("transcribe.timing.model_count"), {2}));
  EXPECT_EQ(card_->estimatedTimingCount().text(),
            formatText(localizedString("transcribe.timing.estimated_count"), {1}));
  EXPECT_TRUE(card_->unknownTimingCount().isVisible());
  EXPECT_EQ(card_->list().rowCount(), 5);
  card_->estimatedOnlyToggle().click();
  EXPECT_TRUE(view_.showsEstimatedTimingOnly);
  EXPECT_EQ(card_->list().rowCount(), 2);

  // The note shows in the unit view once a row was rewritten by hand.
  EXPECT_FALSE(card_->unitViewNote().isVisible());
  store_.setManualTextRewriteSegmentIDs({1});
  card_->refresh();
  EXPECT_TRUE(card_->unitViewNote().isVisible());

  // The same transcript keeps the filter; another artifact turns it off.
  card_->refresh();
  EXPECT_TRUE(view_.showsEstimatedTimingOnly);
  transcript.artifact.id = QStringLiteral("a2");
  transcript.timingUnits = QList<core::TranscriptSegment>{segment(11, 0, 1, "one", "model")};
  state_.lastTranscript = transcript;
  card_->refresh();
  EXPECT_FALSE(view_.showsEstimatedTimingOnly);
  EXPECT_FALSE(card_->estimatedTimingCount().isVisible());
  EXPECT_FALSE(card_->estimatedOnlyToggle().isEnabled());
  EXPECT_FALSE(card_->unknownTimingCount().isVisible());

  card_->segmentModeButton().click();
  EXPECT_FALSE(card_->timingFilterRow().isVisible());
  EXPECT_FALSE(card_->unitViewNote().isVisible());
}

}  // namespace
}  // namespace ondara::app
