#pragma once
// How engine errors read in the interface: the localized suggestion of an error code and the
// error code a display state presents.

#include <QString>
#include <optional>

#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

// The text of "errors.sidecar.<trimmed code>.<field>" when the tables have one; else the trimmed
// fallback passed through localizedString; else none (also for an empty fallback).
std::optional<QString> sidecarErrorText(const std::optional<QString>& code, const QString& field,
                                        const std::optional<QString>& fallback);

// The display state's error code as the application presents it.
std::optional<QString> presentedSpeechErrorCode(const core::SidecarDisplayState& state);

}  // namespace ondara::app
