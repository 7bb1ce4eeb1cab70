#include "app/voice_swap/voice_swap_playback_buttons.hpp"

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"

namespace ondara::app {

SymbolButtonLook swapPlayLook(bool playing, const QString& playKey, const QString& pauseKey) {
  SymbolButtonLook look;
  look.symbol = playing ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill");
  look.text = localizedString(playing ? pauseKey : playKey);
  look.foreground = playing ? currentAccentColor()
                            : (currentSchemeIsLight() ? withOpacity(Qt::black, 0.86)
                                                      : withOpacity(currentInk(), 0.96));
  look.fill = withOpacity(currentAccentColor(), currentSchemeIsLight() ? 0.05 : 0.08);
  look.outline =
      withOpacity(currentAccentColor(),
                  currentSchemeIsLight() ? (playing ? 0.24 : 0.10) : (playing ? 0.34 : 0.14));
  look.shape = OndaraHoverShape::rounded(14);
  look.fontPoints = 14;
  look.weight = QFont::DemiBold;
  look.symbolPoints = 16;
  look.symbolWeight = QFont::DemiBold;
  look.spacing = 9;
  look.minimumWidth = 192;
  look.minimumHeight = 44;
  return look;
}

SymbolButtonLook swapPlayCircleLook(bool playing, int side, double symbolPoints,
                                    QFont::Weight weight, const QString& playKey,
                                    const QString& pauseKey) {
  SymbolButtonLook look =
      circleSymbolLook(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), weight,
                       Qt::white, currentAccentColor(), side);
  look.symbolPoints = symbolPoints;
  look.accessibleName = localizedString(playing ? pauseKey : playKey);
  return look;
}

}  // namespace ondara::app
