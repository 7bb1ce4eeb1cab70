/*
 * Reads the mark and the application icon from the resource bundle and prepares them for drawing.
 * The mark is recoloured in its SVG text, rendered at three sizes and cached per ink; the icon is
 * fitted into the widget's frame by aspectFitRect() and its scaled copy is kept between paints.
 */
#include "app/ui_kit/brand.hpp"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// The mark ships as SVG: Qt's image readers have no PDF reader (platform limit).
const QByteArray& markDrawing() {
  static const QByteArray drawing = [] {
    QFile file(appResourceBundle() + QStringLiteral("Brand/OndaraMark.svg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return drawing;
}

}  // namespace

QIcon ondaraMenuBarMark(const QColor& ink) {
  // One prepared copy per ink, made once and shared by every tray label.
  static QHash<QRgb, QIcon> prepared;
  const auto kept = prepared.constFind(ink.rgba());
  if (kept != prepared.constEnd()) return *kept;
  QByteArray svg = markDrawing();
  // Recolouring is a text replacement, so the drawing must write its ink exactly as #000000.
  svg.replace("#000000", ink.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  QIcon icon;
  // Pixmaps of 18, 36 and 54 pixels, so a denser screen need not enlarge the small one.
  for (int scale : {1, 2, 3}) {
    QPixmap pixmap(18 * scale, 18 * scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  prepared.insert(ink.rgba(), icon);
  return icon;
}

const QPixmap& ondaraAppIcon() {
  static const QPixmap icon(appResourceBundle() + QStringLiteral("Brand/OndaraAppIcon.png"));
  return icon;
}

QRectF aspectFitRect(const QSizeF& imageSize, const QRectF& frame) {
  // A rectangle without size at the frame's centre, which paintEvent() takes as nothing to draw.
  if (imageSize.isEmpty() || frame.isEmpty()) return {frame.center(), QSizeF()};
  const QSizeF fitted = imageSize.scaled(frame.size(), Qt::KeepAspectRatio);
  // A 100 × 50 image in a 60 × 60 frame at (0, 0) becomes 60 × 30 at (0, 15).
  return {frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted};
}

OndaraBrandIcon::OndaraBrandIcon(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OndaraBrandIcon"));
  setAccessibleName(QStringLiteral("Ondara"));
}

void OndaraBrandIcon::paintEvent(QPaintEvent*) {
  const QPixmap& icon = ondaraAppIcon();
  const QRectF target = aspectFitRect(icon.size(), rect());
  if (icon.isNull() || target.isEmpty()) return;
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (target.size() * ratio).toSize().expandedTo(QSize(1, 1));
  if (scaled_.size() != pixels || scaled_.devicePixelRatio() != ratio) {
    // `pixels` already has the icon's proportions; ignoring the ratio here only absorbs the
    // rounding to whole pixels.
    scaled_ = icon.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled_.setDevicePixelRatio(ratio);
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(target, scaled_, QRectF(scaled_.rect()));
}

}  // namespace ondara::app
