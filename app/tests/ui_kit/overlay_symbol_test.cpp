/*
 * Checks that a label made by overlay::symbolLabel repaints when the stored theme or appearance
 * changes. The stored settings are scoped objects, so ending an inner block brings the earlier
 * look back. Each check reads the label's pixmap, picks its most opaque pixel and compares that
 * with a tint.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <cstdlib>
#include <memory>

#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "support/stored_setting.hpp"

namespace ondara::app {
namespace {

// The most opaque pixel's colour of a label's symbol.
QColor symbolColour(const QLabel& label) {
  const QImage image = label.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  // Starts at alpha 0 and is replaced only by a higher alpha, so blended edge pixels lose to solid
  // ones and an empty pixmap gives transparent.
  QColor best(Qt::transparent);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      if (colour.alpha() > best.alpha()) best = colour;
    }
  }
  return best;
}

// Alpha is ignored, and each channel may differ by up to 8: 200 matches 208 but not 209.
bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
         std::abs(a.blue() - b.blue()) <= 8;
}

// A symbol label draws its symbol again in the tint of the look shown after each change of
// accent and appearance.
TEST(OverlaySymbol, TheTintFollowsTheAccentAndTheAppearance) {
  const test::StoredAppearance light(AppAppearanceMode::light);
  const test::StoredSetting coral(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::coral));
  // The tint is passed as a function, not as a colour, so it can be asked again after a change.
  QLabel* accentSymbol = overlay::symbolLabel(QStringLiteral("waveform"), 24, overlay::accent,
                                              nullptr, QFont::Bold);
  QLabel* secondarySymbol = overlay::symbolLabel(QStringLiteral("tray"), 24,
                                                 overlay::secondaryColor, nullptr, QFont::DemiBold);
  const std::unique_ptr<QLabel> ownA(accentSymbol), ownS(secondarySymbol);
  EXPECT_TRUE(near(symbolColour(*accentSymbol), overlay::accent()));
  const QColor lightSecondary = symbolColour(*secondarySymbol);
  {
    const test::StoredSetting ocean(core::OndaraSettingKeys::appTheme, rawValue(AppTheme::ocean));
    const test::StoredAppearance dark(AppAppearanceMode::dark);
    EXPECT_TRUE(near(symbolColour(*accentSymbol), overlay::accent()))
        << symbolColour(*accentSymbol).name().toStdString() << " vs "
        << overlay::accent().name().toStdString();
    // One channel differing by more than 8 is enough to pass.
    EXPECT_FALSE(near(symbolColour(*secondarySymbol), lightSecondary));
  }
  EXPECT_TRUE(near(symbolColour(*accentSymbol), overlay::accent()));
  EXPECT_TRUE(near(symbolColour(*secondarySymbol), lightSecondary));
}

}  // namespace
}  // namespace ondara::app
