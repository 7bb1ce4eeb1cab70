#include "app/ui_kit/theme.hpp"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <array>

#include "core/settings/settings.hpp"

namespace ondara::app {
namespace {

struct ThemeEntry {
  AppTheme theme;
  const char* raw;
  double red, green, blue;
};

constexpr std::array<ThemeEntry, 6> kThemes{{
    {AppTheme::coral, "coral", 0.96, 0.28, 0.36},
    {AppTheme::ocean, "ocean", 0.16, 0.56, 0.96},
    {AppTheme::forest, "forest", 0.18, 0.72, 0.44},
    {AppTheme::twilight, "twilight", 0.58, 0.32, 0.86},
    {AppTheme::amber, "amber", 0.96, 0.62, 0.14},
    {AppTheme::roseGold, "roseGold", 0.86, 0.42, 0.52},
}};

QPalette darkPalette(const QColor& accent) {
  QPalette palette;
  const QColor window(22, 26, 34);
  const QColor base(28, 34, 45);
  const QColor text(236, 238, 242);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, base);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(140, 146, 158));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 126, 138));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 126, 138));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 126, 138));
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  return palette;
}

QPalette lightPalette(const QColor& accent) {
  QPalette palette = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
  palette.setColor(QPalette::Window, QColor(246, 247, 249));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  return palette;
}

}  // namespace

AppTheme appThemeFromRaw(const QString& raw) {
  for (const auto& entry : kThemes) {
    if (raw == QLatin1String(entry.raw)) return entry.theme;
  }
  return AppTheme::coral;
}

AppAppearanceMode appAppearanceModeFromRaw(const QString& raw) {
  if (raw == QLatin1String("light")) return AppAppearanceMode::light;
  if (raw == QLatin1String("system")) return AppAppearanceMode::system;
  return AppAppearanceMode::dark;
}

QColor accentColor(AppTheme theme) {
  for (const auto& entry : kThemes) {
    if (entry.theme == theme) return QColor::fromRgbF(entry.red, entry.green, entry.blue);
  }
  return QColor::fromRgbF(0.96, 0.28, 0.36);
}

AppTheme currentAppTheme() {
  return appThemeFromRaw(
      core::UserDefaults::standard().value(QStringLiteral("appTheme")).toString());
}

AppAppearanceMode currentAppAppearanceMode() {
  return appAppearanceModeFromRaw(core::UserDefaults::standard()
                                      .value(QStringLiteral("settings.appAppearanceMode"))
                                      .toString());
}

bool isDarkAppearance(AppAppearanceMode mode) {
  switch (mode) {
    case AppAppearanceMode::light:
      return false;
    case AppAppearanceMode::dark:
      return true;
    case AppAppearanceMode::system:
      break;
  }
  return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void applyLook(QWidget& widget, AppTheme theme, AppAppearanceMode mode) {
  const QColor accent = accentColor(theme);
  switch (mode) {
    case AppAppearanceMode::dark:
      widget.setPalette(darkPalette(accent));
      break;
    case AppAppearanceMode::light:
      widget.setPalette(lightPalette(accent));
      break;
    case AppAppearanceMode::system: {
      QPalette palette = QApplication::palette();
      palette.setColor(QPalette::Highlight, accent);
      palette.setColor(QPalette::Link, accent);
      widget.setPalette(palette);
      break;
    }
  }
  widget.setAutoFillBackground(true);
}

}  // namespace ondara::app
