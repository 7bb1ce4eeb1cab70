#pragma once
// The conversion screen's playback buttons: the source and result buttons (a play or pause
// symbol with its text) and the circle buttons of the target preview and the recent rows.

#include <QFont>
#include <QString>

#include "app/voice_common/symbol_button.hpp"

namespace ondara::app {

// The source button's look: playing in the accent, else ink; at least 192 x 44.
SymbolButtonLook swapPlayLook(bool playing, const QString& playKey, const QString& pauseKey);

// A play or pause symbol alone at `weight` on an accent circle, named for assistive technology by
// its texts.
SymbolButtonLook swapPlayCircleLook(bool playing, int side, double symbolPoints,
                                    QFont::Weight weight, const QString& playKey,
                                    const QString& pauseKey);

}  // namespace ondara::app
