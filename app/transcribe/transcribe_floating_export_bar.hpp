#pragma once
// The export bar floating over the bottom of the transcription workspace: transcript exports
// with the edits applied, the clip-media action, and, once edited media made from exactly the
// current draft exists, its export and subtitles timed to it. Collapsed to a handle while the
// transcript is not scrolled to its end.

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include "app/transcribe/logic/transcript_clip_plan.hpp"

namespace ondara::core {
class AppViewModel;
class PlaybackWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class OndaraAnimatedWaveformGlyph;
class TranscribeWorkspaceDraftStore;
class TranscribeFloatingExportBar;

// What lies under the bar's controls, in the bar's parent so that the shadows reach past the
// bar's edges: the material, outline and shadow of the expanded bar or of the collapsed handle,
// and while the two switch, both at their present scale and opacity.
class TranscribeExportBarSurface final : public QWidget {
  Q_OBJECT

 public:
  enum class Shape { handle, bar };
  struct Layer {
    Shape shape = Shape::bar;
    // In the bar's coordinates, unscaled; scaled about its bottom centre.
    QRectF rect;
    double scale = 1;
    double opacity = 1;
    bool hovered = false;
    // The controls of a bar that is leaving, drawn with it.
    QPixmap content;
  };
  // The reach of the shadows past the bar's edges.
  static constexpr QMargins kRoom{32, 20, 32, 44};

  TranscribeExportBarSurface(TranscribeFloatingExportBar& bar, QWidget* parent);
  void setLayers(QList<Layer> layers);
  const QList<Layer>& layers() const { return layers_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage& shadowMask(Shape shape, QSize size);

  TranscribeFloatingExportBar& bar_;
  QList<Layer> layers_;
  struct CachedMask {
    Shape shape;
    QSize size;
    QImage image;
  };
  QList<CachedMask> masks_;
};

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
    // Width in points; a label that needs more shrinks, then is cut (0: the content's width).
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
  // Only the rounded rectangle takes presses.
  bool hitButton(const QPoint& pos) const override;

 private:
  struct LabelFit {
    QFont font;
    QString text;
    QSize icon;
    int spacing = 0;
    int padding = 0;
  };
  LabelFit labelFit() const;
  // The frame of the symbol, or of the glyph while loading.
  QSize symbolFrame() const;
  // 8 when compact, else 10.
  double frameRadius() const;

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
  ~TranscribeFloatingExportBar() override;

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
  TranscribeExportBarSurface* surface() const { return surface_; }
  // How far the switch between handle and bar has come (1: at rest).
  double switchProgress() const { return switchProgress_; }

  // Replaces what the clip action asks of the view model (tests script it).
  void setClipMediaOperations(ClipMediaOperations operations) {
    clipOperations_ = std::move(operations);
  }
  static ClipMediaOperations liveClipMediaOperations(core::AppViewModel& viewModel);

  // Recomputes every chip from the view model and the draft store.
  void refresh();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showTip(bool shown);
  void startSwitch();
  void placeSurface();
  void updateSurface();
  void followFade();

  core::PlaybackWorkspaceModel& viewModel_;
  QPointer<TranscribeWorkspaceDraftStore> store_;
  bool isExpanded_;
  bool isManuallyExpanded_ = false;
  // What is shown now, and while the switch runs, what leaves.
  bool showsBar_ = false;
  double switchProgress_ = 1;
  QSizeF leavingSize_;
  QPixmap leavingContent_;
  QPointer<QAbstractAnimation> switch_;
  QPointer<TranscribeExportBarSurface> surface_;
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
