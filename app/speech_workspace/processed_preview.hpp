#pragma once
// The processed-text preview of the composer, laid over the bottom edge of the editor: a
// capsule ("wand.and.stars", the title, "chevron.up") that opens a panel with the processed text,
// and the panel with its header and a short scrolling body.

#include <QFrame>
#include <QPointer>

#include "app/ui_kit/hover.hpp"

class QHBoxLayout;
class QLabel;

namespace ondara::app {

// Room between the preview and the editor's sides and bottom.
inline constexpr int kProcessedPreviewInset = 14;
// Room the editor keeps free at its bottom while the panel shows.
inline constexpr int kProcessedPreviewPanelRoom = 90;

class ProcessedPreviewPill final : public HoverTrackingButton {
  Q_OBJECT

 public:
  explicit ProcessedPreviewPill(QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Presses count inside the capsule only.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
};

class ProcessedPreviewPanel final : public QFrame {
  Q_OBJECT

 public:
  // The clear margin around the drawn surface that holds its shadow.
  static constexpr int kShadowMargin = 16;

  explicit ProcessedPreviewPanel(QWidget* parent);

  // The drawn surface inside the widget.
  QRect surfaceRect() const {
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
  }

  // The header row: the symbol, the title, a space and the note; the close button goes last.
  QHBoxLayout* header() const { return header_; }
  QLabel* textLabel() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* header_;
  QLabel* text_;
};

// Keeps `pill` and `panel` over the bottom edge of `editor` (a sibling in the same parent), 14
// from its sides and bottom: the pill centred at its own width, the panel across the width.
// Follows every resize of the editor; place() again after a change of content.
class ProcessedPreviewPlacement final : public QObject {
  Q_OBJECT

 public:
  ProcessedPreviewPlacement(QWidget& editor, QWidget& pill, QWidget& panel);
  void place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> editor_;
  QPointer<QWidget> pill_;
  QPointer<QWidget> panel_;
};

}  // namespace ondara::app
