// The workspace's panel rows offscreen: a video source adds the preview row and a WAV does not;
// the review panel takes the timeline panel's height, never less than 520.
#include "app/transcribe/transcribe_workspace_panels.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "app/ui_kit/text_lookup.hpp"
#include "support/event_wait.hpp"
#include "support/timeline_fixture.hpp"
#include "support/transcript_fixtures.hpp"

namespace ondara::app {
namespace {

// Lays the workspace's panels out at 1400 by 1000 over a one-segment transcript and reads their
// geometry back. The fixture binds the transcript before it builds the panels on the shared model,
// draft store and view states. Tests then either edit state_ and call refresh(), or resize a panel
// and drain the event queue, since Qt applies layout changes through posted events.
class TranscribeWorkspacePanelsTest : public test::TimelineFixture {
 protected:
  TranscribeWorkspacePanelsTest() {
    bind(test::transcript({test::segment(1, 0, 1, "hello there")}));
    panels_ = std::make_unique<TranscribeWorkspacePanels>(model_, store_, state_, view_,
                                                          [](const QString&) {});
    panels_->resize(1400, 1000);
    panels_->show();
  }
  std::unique_ptr<TranscribeWorkspacePanels> panels_;
};

TEST_F(TranscribeWorkspacePanelsTest, AVideoSourceAddsThePreviewRowAndAWavDoesNot) {
  state_.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/tmp/a.wav");
  panels_->refresh();
  EXPECT_FALSE(panels_->previewPanel().isVisible());

  state_.selectedTranscriptionSourceURL = QUrl::fromLocalFile("/tmp/talk.mp4");
  panels_->refresh();
  EXPECT_TRUE(panels_->previewPanel().isVisible());
  EXPECT_EQ(panels_->previewPanel().width(), 520);
  // rect() is in the panel's own coordinates, so equality means that the pane starts at the
  // panel's corner with no margin.
  EXPECT_EQ(panels_->previewPane().geometry(), panels_->previewPanel().rect())
      << "the pane fills the panel";
  EXPECT_EQ(panels_->previewPane().selectedTitle(),
            localizedString(QStringLiteral("transcribe.media.original")));
  // The rows are flush with the screen's column, as the setup bar above them.
  EXPECT_EQ(panels_->previewPanel().geometry().right(), panels_->width() - 1);
  EXPECT_EQ(panels_->timelinePanel().x(), 0);
}

TEST_F(TranscribeWorkspacePanelsTest, TheReviewPanelFollowsTheTimelineHeightFrom520) {
  // The larger of 520 and the given height: 300 is raised to 520, while 900 passes through.
  EXPECT_EQ(TranscribeWorkspacePanels::reviewPanelHeight(300), 520);
  EXPECT_EQ(TranscribeWorkspacePanels::reviewPanelHeight(900), 900);
  core::test::drainEvents();
  EXPECT_EQ(panels_->reviewPanel().height(), std::max(520, panels_->timelinePanel().height()));
  // The card's 520 plus a padding of 20 above and below makes 560, which is why the review panel
  // must reach 560 as well.
  EXPECT_GE(panels_->timelinePanel().height(), 520 + 2 * 20)
      << "520 is the card's, inside the padding";
  EXPECT_GE(panels_->reviewPanel().height(), 560);
  // A minimum of 760 pushes the timeline well past the floor, so the equality below shows the
  // review panel following it and not resting on 520.
  panels_->timelinePanel().setMinimumHeight(760);
  panels_->resize(1400, 1400);
  core::test::drainEvents();
  EXPECT_EQ(panels_->reviewPanel().height(), panels_->timelinePanel().height());
  EXPECT_GE(panels_->reviewPanel().height(), 760);
}

TEST_F(TranscribeWorkspacePanelsTest, TheReviewPanelIs480WideBetween440And520) {
  core::test::drainEvents();
  EXPECT_EQ(panels_->reviewPanel().width(), 480);
  EXPECT_EQ(panels_->reviewPanel().minimumWidth(), 440);
  EXPECT_EQ(panels_->reviewPanel().maximumWidth(), 520);
}

}  // namespace
}  // namespace ondara::app
