#pragma once
// The export bar floating over the bottom of the transcription workspace: transcript exports
// with the edits applied, the clip-media action, and, once edited media made from exactly the
// current draft exists, its export and subtitles timed to it. Collapsed to a handle while the
// transcript is not scrolled to its end.

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPointer>

#include "app/transcribe/logic/transcript_clip_plan.hpp"

namespace ondara::core {
class AppViewModel;
class PlaybackWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class OndaraAnimatedWaveformGlyph;
class TranscribeWorkspaceDraftStore;

// One button of the bar.
class TranscriptExportChip final : public QAbstractButton {
  Q_OBJECT

 public:
  struct Options {
    QString icon;
    QString label;
    bool isEnabled = true;
    bool isLoading = false;
    bool isAction = false;
    bool isCompact = false;
    // Width in points; a label that needs more widens the chip (0: the content's width).
    int width = 0;
    QString helpKey;
    bool operator==(const Options&) const = default;
  };
  TranscriptExportChip(Options options, std::function<void()> action, QWidget* parent = nullptr);

  void setOptions(Options options);
  const Options& options() const { return options_; }
  bool isActive() const { return options_.isEnabled || options_.isLoading; }
  bool isHovered() const { return hovered_; }
  // Foreground, background and border of the chip's current state.
  struct Colors {
    QColor foreground;
    QColor background;
    QColor border;
  };
  Colors colors() const;
  QSize sizeHint() const override;
  // Never narrower than the icon and the whole label.
  QSize minimumSizeHint() const override;
  // The label as drawn at the present width (cut short only where the chip is too narrow).
  QString shownLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct LabelFit {
    QFont font;
    QString text;
    QSize icon;
    int spacing = 0;
    int padding = 0;
  };
  LabelFit labelFit() const;

  Options options_;
  std::function<void()> action_;
  OndaraAnimatedWaveformGlyph* glyph_;
  bool hovered_ = false;
};

class TranscribeFloatingExportBar final : public QFrame {
  Q_OBJECT

 public:
  TranscribeFloatingExportBar(core::AppViewModel& viewModel,
                              TranscribeWorkspaceDraftStore& draftStore, bool isExpanded,
                              QWidget* parent = nullptr);

  bool isExpanded() const { return isExpanded_; }
  // The transcript view reached (or left) its end; reaching it ends a manual expansion.
  void setExpanded(bool expanded);
  bool showsExpandedBar() const { return isExpanded_ || isManuallyExpanded_; }
  bool isCutMediaCurrent() const { return state_.isCutMediaCurrent; }
  const TranscribeExportBarState& barState() const { return state_; }

  // Exports the current transcript ("text", "srt", "vtt" or "json") with the edits applied.
  void exportTranscript(const QString& format);
  // Starts the clip-media action with what the bar shows now.
  void startClipMedia();

  QAbstractButton* handle() const { return handle_; }
  QWidget* mediaActionsTip() const { return tip_; }
  QWidget* mediaActionsPopover() const { return popover_; }
  TranscriptExportChip* chip(const QString& objectName) const;

  // Replaces what the clip action asks of the view model (tests script it).
  void setClipMediaOperations(ClipMediaOperations operations) {
    clipOperations_ = std::move(operations);
  }
  static ClipMediaOperations liveClipMediaOperations(core::AppViewModel& viewModel);

  // Recomputes every chip from the view model and the draft store.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showTip(bool shown);

  core::PlaybackWorkspaceModel& viewModel_;
  QPointer<TranscribeWorkspaceDraftStore> store_;
  bool isExpanded_;
  bool isManuallyExpanded_ = false;
  bool isMediaActionsTipHovering_ = false;
  ClipMediaOperations clipOperations_;
  TranscribeExportBarState state_;
  QAbstractButton* handle_;
  QWidget* expanded_;
  QLabel* tip_;
  QFrame* popover_ = nullptr;
  QList<TranscriptExportChip*> transcriptChips_;
  TranscriptExportChip* clipChip_;
  QList<TranscriptExportChip*> cutChips_;
};

}  // namespace ondara::app
