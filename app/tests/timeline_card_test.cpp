// The timeline card offscreen: a long transcript makes widgets only for the rows in view, a mode
// switch keeps the passage in view, rows redraw only when their values change, token clicks
// and row buttons reach the draft.
#include "app/transcribe/timeline_card.hpp"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include "app/transcribe/transcript_timeline_row.hpp"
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
    QTest::qWait(1);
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

  QTest::mouseClick(&card_->unitModeButton(), Qt::LeftButton);
  EXPECT_EQ(model_.effectiveMode(), "unit");
  EXPECT_EQ(list.rowCount(), 4001);
  EXPECT_EQ(list.rowTop("timeline:unit:row:12000"), 0) << "the first unit of row 1000";
  EXPECT_LT(list.liveWidgetCount(), 40);

  QTest::mouseClick(&card_->segmentModeButton(), Qt::LeftButton);
  EXPECT_EQ(list.rowTop("timeline:segment:row:1000"), 0);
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
}

TEST_F(TimelineCardTest, NoTranscriptShowsThePlaceholder) {
  show(test::transcript({}));
  EXPECT_EQ(card_->list().rowCount(), 1);
  EXPECT_FALSE(card_->list().isVisible());
}

}  // namespace
}  // namespace ondara::app
