#pragma once
// The surface and drop shadow of a speech panel, drawn by a childless widget stacked just under
// the panel in its parent. The shadow is painted once per size and appearance and kept: a
// repaint of the panel's content (a keystroke in one of its editors) only copies it.

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "app/ui_kit/surfaces.hpp"

namespace ondara::app {

class SpeechPanelSurface final : public QWidget {
  Q_OBJECT

 public:
  // `style` is read again at every appearance change; the panel draws no surface of its own.
  SpeechPanelSurface(QWidget& panel, std::function<PanelStyle()> style);

  // The room the shadow takes around the panel.
  QMargins shadowMargins() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  QWidget& panel_;
  std::function<PanelStyle()> styleOfAppearance_;
  PanelStyle style_;
  QPixmap drawn_;
  QString drawnKey_;
};

}  // namespace ondara::app
