/*
 * Builds the workspace's two rows of panels and keeps their sizes and contents in step with the
 * state. The constructor makes the frames, puts the cards into them and ends with refresh(), which
 * later calls repeat to show or hide the media preview and redraw the cards. Heights take another
 * path: an event filter on the timeline panel passes its height to the review panel and to the
 * registered observer. The model, state and view references are kept, not copied, so they must
 * outlive the widget.
 */
#include "app/transcribe/transcribe_workspace_panels.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// Used twice: as the minimum height of the timeline card inside its panel and as the floor of the
// review panel's height. With the 20 point margins above and below the card, the timeline panel
// asks for at least 560.
constexpr int kMinimumPanelHeight = 520;
// The corner radius of every panel, and of the surfaces that fill one.
constexpr int kPanelCornerRadius = 18;

// Every panel of both rows: radius 18, a faint outline, a soft deep shadow, and a fill of white
// at 0.46 in the light appearance, of ink at 0.028 in the dark one.
PanelStyle workspacePanelStyle() {
  PanelStyle style{.cornerRadius = kPanelCornerRadius,
                   .fill = currentColorScheme() == ColorScheme::light ? withOpacity(Qt::white, 0.46)
                                                                      : currentInk(0.028),
                   .strokeOpacity = 0.06,
                   .shadowOpacity = std::nullopt,
                   .shadowRadius = 24,
                   .shadowYOffset = 14};
  return style;
}

// A panel whose preferred width is fixed; 0 keeps the layout's own.
class WorkspacePanel : public AppShellPanel {
 public:
  // The base gets the function rather than a finished style, so the colour scheme is read at each
  // call and not frozen at construction.
  WorkspacePanel(int idealWidth, QWidget* parent)
      : AppShellPanel(std::function<PanelStyle()>(workspacePanelStyle), parent),
        idealWidth_(idealWidth) {}

  // Replaces only the width and leaves the height to the base. The review panel passes 480, which
  // the layout may still shrink or stretch within the limits set on the panel.
  QSize sizeHint() const override {
    QSize hint = AppShellPanel::sizeHint();
    if (idealWidth_ > 0) hint.setWidth(idealWidth_);
    return hint;
  }

 private:
  int idealWidth_;
};

// The returned frame belongs to `parent` and already has its vertical layout, so callers add their
// content through layout().
QFrame* panel(const QString& name, QWidget* parent, int idealWidth = 0) {
  auto* frame = new WorkspacePanel(idealWidth, parent);
  frame->setObjectName(name);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);
  return frame;
}

}  // namespace

TranscribeWorkspacePanels::TranscribeWorkspacePanels(TimelineModel& model,
                                                     TranscribeWorkspaceDraftStore& store,
                                                     const core::SidecarDisplayState& state,
                                                     TimelineViewState& view,
                                                     std::function<void(const QString&)> showNotice,
                                                     QWidget* parent)
    : QWidget(parent), model_(model), state_(state), view_(view) {
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(16);
  auto* first = new QHBoxLayout();
  first->setSpacing(16);
  transcriptPanel_ = panel(QStringLiteral("TranscriptPanel"), this);
  transcriptCard_ = new TranscriptCard(state, store, std::move(showNotice), transcriptPanel_);
  transcriptPanel_->layout()->addWidget(transcriptCard_);
  previewPanel_ = panel(QStringLiteral("MediaPreviewPanel"), this);
  // The height matches the 278 that refresh() gives the transcript panel while a preview is shown,
  // so the two panels of the row end level.
  previewPanel_->setFixedSize(520, 278);
  // The pane fills the panel: its surface's corners are the panel's.
  previewPanel_->layout()->setContentsMargins(0, 0, 0, 0);
  previewPane_ = new TranscribeMediaPreviewPane(kPanelCornerRadius, previewPanel_);
  previewPanel_->layout()->addWidget(previewPane_);
  first->addWidget(transcriptPanel_, 2);
  first->addWidget(previewPanel_, 1, Qt::AlignTop);
  rows->addLayout(first);

  auto* second = new QHBoxLayout();
  second->setSpacing(16);
  timelinePanel_ = panel(QStringLiteral("TimelinePanel"), this);
  timelineCard_ = new TimelineCard(model, store, timelinePanel_);
  timelinePanel_->layout()->addWidget(timelineCard_);
  // The card is at least 520 high inside the padding.
  timelineCard_->setMinimumHeight(kMinimumPanelHeight);
  // Between 440 and 520 wide, 480 when the row leaves it its preferred width.
  reviewPanel_ = panel(QStringLiteral("ReviewPanel"), this, 480);
  reviewPanel_->setMinimumWidth(440);
  reviewPanel_->setMaximumWidth(520);
  reviewMessage_ = new QLabel(reviewPanel_);
  reviewMessage_->setTextFormat(Qt::PlainText);
  reviewMessage_->setWordWrap(true);
  reviewPanel_->layout()->addWidget(reviewMessage_);
  // Top alignment leaves the timeline panel at its own height. Stretched to the row, it would take
  // on the fixed height of the review panel, which follows it, and the pair could grow but not
  // shrink again.
  second->addWidget(timelinePanel_, 1, Qt::AlignTop);
  second->addWidget(reviewPanel_, 0, Qt::AlignTop);
  rows->addLayout(second);
  rows->addStretch();

  timelinePanel_->installEventFilter(this);
  // No resize has been seen yet, so a height of 0 gives the floor of 520 until the filter reports
  // a real one.
  reviewPanel_->setFixedHeight(reviewPanelHeight(0));
  refresh();
}

// For example, 300 gives 520 and 700 stays 700.
int TranscribeWorkspacePanels::reviewPanelHeight(int timelinePanelHeight) {
  return std::max(timelinePanelHeight, kMinimumPanelHeight);
}

void TranscribeWorkspacePanels::setTimelineHeightObserver(std::function<void(int)> observer) {
  timelineHeightObserver_ = std::move(observer);
}

// The message is hidden, not deleted, because refresh() goes on writing its text. `content`
// becomes a child of the review panel, which then owns it.
void TranscribeWorkspacePanels::setReviewContent(QWidget* content) {
  reviewMessage_->hide();
  content->setParent(reviewPanel_);
  reviewPanel_->layout()->addWidget(content);
}

// Only watches: the event goes on to the panel in either case, as the base filter does not consume
// it.
bool TranscribeWorkspacePanels::eventFilter(QObject* watched, QEvent* event) {
  if (watched == timelinePanel_ && event->type() == QEvent::Resize) {
    reviewPanel_->setFixedHeight(reviewPanelHeight(timelinePanel_->height()));
    if (timelineHeightObserver_) timelineHeightObserver_(timelinePanel_->height());
  }
  return QWidget::eventFilter(watched, event);
}

void TranscribeWorkspacePanels::refresh() {
  const auto items = model_.mediaPreviewItems();
  const bool hasPreview = !items.isEmpty();
  previewPanel_->setVisible(hasPreview);
  // setFixedHeight sets the minimum as well as the maximum. Without a preview the maximum is
  // lifted to Qt's largest size, and the next line must bring the minimum back to 0, or the panel
  // would demand that huge height.
  transcriptPanel_->setFixedHeight(hasPreview ? 278 : QWIDGETSIZE_MAX);
  if (!hasPreview) transcriptPanel_->setMinimumHeight(0);
  transcriptCard_->setHasMediaPreview(hasPreview);
  previewPane_->setItems(items, view_.selectedMediaPreviewID);
  reviewMessage_->setText(localizedString(
      state_.lastTranscript ? QStringLiteral("transcribe.review.placeholder")
                            : QStringLiteral("transcribe.review.empty_need_transcript")));
  transcriptCard_->refresh();
  timelineCard_->refresh();
}

}  // namespace ondara::app
