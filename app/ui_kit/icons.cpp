/*
 * Looks a symbol name up in a fixed table and asks the desktop icon theme for the matching icon,
 * with a standard icon of the current style as its fallback.
 */
#include "app/ui_kit/icons.hpp"

#include <QApplication>
#include <QStyle>
#include <array>
#include <utility>

namespace ondara::app {
namespace {

struct SymbolEntry {
  const char* symbol;
  const char* themeName;
  QStyle::StandardPixmap fallback;
};

constexpr std::array<SymbolEntry, 8> kSymbols{{
    {"exclamationmark.triangle.fill", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"macwindow", "window-new", QStyle::SP_TitleBarNormalButton},
    {"play.circle", "media-playback-start", QStyle::SP_MediaPlay},
    {"stop.circle", "media-playback-stop", QStyle::SP_MediaStop},
    {"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"info.circle", "help-about", QStyle::SP_MessageBoxInformation},
    {"power", "application-exit", QStyle::SP_DialogCloseButton},
    {"waveform", "audio-x-generic", QStyle::SP_MediaVolume},
}};

}  // namespace

QIcon symbolIcon(const QString& symbolName) {
  for (const auto& entry : kSymbols) {
    if (symbolName != QLatin1String(entry.symbol)) continue;
    QIcon fallback;
    // The style is asked at each call, so the fallback follows a change of style. Without a style
    // the fallback stays empty and only the theme can supply an icon.
    if (QApplication::style()) fallback = QApplication::style()->standardIcon(entry.fallback);
    return QIcon::fromTheme(QLatin1String(entry.themeName), fallback);
  }
  return {};
}

}  // namespace ondara::app
