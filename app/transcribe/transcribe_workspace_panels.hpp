#pragma once
// The two panel rows of the transcription workspace: the transcript card with the media preview
// pane beside it when the media is video, then the timeline card with the review panel, which
// always takes the timeline panel's height (at least 520 points).

#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <functional>

#include "app/transcribe/timeline_card.hpp"
#include "app/transcribe/transcribe_media_preview_pane.hpp"
#include "app/transcribe/transcript_card.hpp"

namespace ondara::app {

class TranscribeWorkspacePanels final : public QWidget {
  Q_OBJECT

 public:
  TranscribeWorkspacePanels(TimelineModel& model, TranscribeWorkspaceDraftStore& store,
                            const core::SidecarDisplayState& state, TimelineViewState& view,
                            std::function<void(const QString&)> showNotice,
                            QWidget* parent = nullptr);

  // Follows the view model's state: the preview row, the card texts and the rows.
  void refresh();
  // The review panel's height from the timeline panel's: at least 520.
  static int reviewPanelHeight(int timelinePanelHeight);
  // Told the timeline panel's height whenever it changes.
  void setTimelineHeightObserver(std::function<void(int)> observer);
  // Puts `content` (the review panel) into the review panel frame in place of its message.
  void setReviewContent(QWidget* content);

  TranscriptCard& transcriptCard() const { return *transcriptCard_; }
  TimelineCard& timelineCard() const { return *timelineCard_; }
  QFrame& timelinePanel() const { return *timelinePanel_; }
  QFrame& reviewPanel() const { return *reviewPanel_; }
  QFrame& previewPanel() const { return *previewPanel_; }
  TranscribeMediaPreviewPane& previewPane() const { return *previewPane_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TimelineModel& model_;
  const core::SidecarDisplayState& state_;
  TimelineViewState& view_;
  std::function<void(int)> timelineHeightObserver_;
  QFrame* transcriptPanel_;
  QFrame* previewPanel_;
  QFrame* timelinePanel_;
  QFrame* reviewPanel_;
  QLabel* reviewMessage_;
  TranscriptCard* transcriptCard_;
  TimelineCard* timelineCard_;
  TranscribeMediaPreviewPane* previewPane_;
};

}  // namespace ondara::app
