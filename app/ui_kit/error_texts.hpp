#pragma once
// Engine and client failures as display text: the application's own text of an error code where
// it has one, else the engine's words.

#include <QString>
#include <exception>
#include <optional>

#include "core/viewmodel/display_state.hpp"

namespace ondara::app {

// The text without leading and trailing blanks and line breaks; none when that is empty.
std::optional<QString> trimmedNonEmpty(const QString& text);
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text);

// The text of "errors.sidecar.<trimmed code>.<field>" when the tables have one; else the trimmed
// fallback passed through localizedString; else none (also for an empty fallback).
std::optional<QString> sidecarErrorText(const std::optional<QString>& code, const QString& field,
                                        const std::optional<QString>& fallback);

// The display state's error code as the application presents it.
std::optional<QString> presentedSpeechErrorCode(const core::SidecarDisplayState& state);

// A SidecarUserError's message; any other failure's own description.
QString userFacingMessage(const std::exception& error);

}  // namespace ondara::app
