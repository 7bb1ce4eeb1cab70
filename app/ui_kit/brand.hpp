#pragma once
// The product's artwork from the resource root: the monochrome mark of the tray icon and the
// full-colour application icon. Each image is read once per process and kept.

#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace ondara::app {

// "Brand/OndaraMark.svg" drawn 18 × 18 in `ink` (the tray has no template tinting).
QIcon ondaraMenuBarMark(const QColor& ink);
// "Brand/OndaraAppIcon.png" as read.
const QPixmap& ondaraAppIcon();
// The largest rectangle of `imageSize`'s aspect ratio centred in `frame`.
QRectF aspectFitRect(const QSizeF& imageSize, const QRectF& frame);

// The application icon, scaled to fit the frame the caller gives, aspect ratio kept.
class OndaraBrandIcon final : public QWidget {
  Q_OBJECT

 public:
  explicit OndaraBrandIcon(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The icon averaged down to the fitted rectangle's device pixels, made again when that size
  // changes (drawing the full image scaled would skip source pixels and alias).
  QPixmap scaled_;
};

}  // namespace ondara::app
