#include "app/ui_kit/symbols.hpp"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace ondara::app {
namespace {

// Symbol names of the interface to freedesktop icon-theme names.
const QHash<QString, QString>& themeNames() {
  static const QHash<QString, QString> names{
      {"xmark", "window-close"},
      {"exclamationmark.triangle", "dialog-warning"},
      {"exclamationmark.triangle.fill", "dialog-warning"},
      {"exclamationmark.circle", "dialog-information"},
      {"exclamationmark.circle.fill", "dialog-information"},
      {"info.circle", "help-about"},
      {"info.circle.fill", "dialog-information"},
      {"checkmark", "object-select-symbolic"},
      {"checkmark.circle", "emblem-ok-symbolic"},
      {"checkmark.circle.fill", "emblem-ok-symbolic"},
      {"xmark.octagon.fill", "dialog-error"},
      {"gearshape", "preferences-system"},
      {"play.circle", "media-playback-start"},
      {"play.fill", "media-playback-start"},
      {"stop.circle", "media-playback-stop"},
      {"stop.circle.fill", "media-playback-stop"},
      {"pause.circle", "media-playback-pause"},
      {"power", "application-exit"},
      {"waveform", "audio-x-generic"},
      {"macwindow", "window-new"},
      {"shippingbox", "package-x-generic"},
      {"shippingbox.and.arrow.backward.fill", "package-x-generic"},
      {"arrow.down.circle", "folder-download"},
      {"arrow.down.circle.fill", "folder-download"},
      {"arrow.clockwise", "view-refresh"},
      {"folder", "folder"},
      {"doc.text", "text-x-generic"},
      {"trash", "user-trash"},
      {"books.vertical", "accessories-dictionary"},
      {"tray.full", "mail-inbox"},
      {"person.crop.circle", "avatar-default"},
      {"chevron.down", "go-down"},
      {"chevron.down.circle.fill", "go-down"},
      {"chevron.up.circle.fill", "go-up"},
      {"line.3.horizontal.decrease.circle", "view-filter"},
      {"cpu", "cpu"},
      {"memorychip", "media-flash"},
      {"sparkles", "starred"},
      {"circle.fill", "media-record"},
      {"circle", "radio"},
      {"list.bullet", "view-list"},
      {"list.bullet.rectangle", "view-list-details"},
      {"square.grid.2x2", "view-grid"},
      {"trash.slash", "edit-clear-all"},
      {"doc.on.doc", "edit-copy"},
      {"chevron.up", "go-up"},
      {"text.badge.plus", "document-new"},
      {"shield.lefthalf.filled", "security-medium"},
      {"clock.arrow.trianglehead.counterclockwise.rotate.90", "document-open-recent"},
      {"text.magnifyingglass", "edit-find"},
      {"waveform.badge.minus", "audio-volume-muted"},
      {"text.badge.checkmark", "document-properties"},
      {"arrow.triangle.2.circlepath", "media-playlist-repeat"},
      {"person.wave.2", "system-users"},
      {"briefcase", "applications-office"},
      {"externaldrive", "drive-harddisk"},
      {"terminal", "utilities-terminal"},
      {"tray", "mail-inbox"},
      {"chevron.right", "go-next"},
      {"pause.fill", "media-playback-pause"},
      {"books.vertical.fill", "accessories-dictionary"},
      {"doc.badge.plus", "document-import"},
      {"plus", "list-add"},
      {"book.closed.fill", "x-office-address-book"},
      {"ellipsis", "view-more-symbolic"},
      {"waveform.badge.plus", "audio-x-generic"},
      {"slider.horizontal.3", "preferences-other"},
      {"book.pages", "accessories-text-editor"},
      {"ellipsis.circle", "view-more-symbolic"},
      {"square.and.arrow.down", "document-save"},
      {"checkmark.seal.fill", "emblem-default"},
      {"minus.circle", "list-remove"},
      {"textformat.size", "format-text-bold"},
      {"waveform.circle.fill", "audio-x-generic"},
      {"xmark.circle.fill", "dialog-error"},
      {"square.and.arrow.down.fill", "document-save"},
      {"hourglass", "appointment-soon"},
      {"pencil.circle", "document-edit"},
      {"text.badge.sparkles", "tools-check-spelling"},
      {"circle.dashed", "content-loading-symbolic"},
      {"play.circle.fill", "media-playback-start"},
      {"pause.circle.fill", "media-playback-pause"},
  };
  return names;
}

QString bundledPath(const QString& symbolName) {
  return QStringLiteral(":/Symbols/") + symbolName + QStringLiteral(".svg");
}

QPixmap renderBundled(const QString& symbolName, int size, const QColor& tint) {
  QFile file(bundledPath(symbolName));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The drawings use pure black for their ink.
  QByteArray svg = file.readAll();
  svg.replace("#000000", tint.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setOpacity(tint.alphaF());
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

QString symbolThemeName(const QString& symbolName) { return themeNames().value(symbolName); }

bool hasBundledSymbol(const QString& symbolName) { return QFile::exists(bundledPath(symbolName)); }

QIcon symbolIcon(const QString& symbolName) {
  const QString themeName = symbolThemeName(symbolName);
  if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
  if (!hasBundledSymbol(symbolName)) return {};
  const QColor ink = QApplication::palette().color(QPalette::WindowText);
  QIcon icon;
  for (int size : {16, 24, 32, 48}) icon.addPixmap(renderBundled(symbolName, size, ink));
  return icon;
}

QPixmap symbolPixmap(const QString& symbolName, int size, const QColor& tint) {
  if (hasBundledSymbol(symbolName)) return renderBundled(symbolName, size, tint);
  const QString themeName = symbolThemeName(symbolName);
  if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName))
    return QIcon::fromTheme(themeName).pixmap(size, size);
  return {};
}

}  // namespace ondara::app
