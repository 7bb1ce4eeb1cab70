#pragma once
// The display state a freshly constructed view model starts from, before the remembered
// selections are applied.

#include <QUrl>

#include "core/viewmodel/display_state.hpp"

namespace ondara::core {

// The speech, voice-design, voice-clone and transcription defaults, with `baseURL` the engine
// facade's address; every other field empty, false or absent.
SidecarDisplayState initialDisplayState(const QUrl& baseURL);

}  // namespace ondara::core
