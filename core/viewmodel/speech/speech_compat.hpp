#pragma once
// The check a speech request passes before it is queued, submitted or streamed: Kokoro refuses
// Chinese text unless both the output language and the voice are Chinese (a Japanese language
// with a Japanese Kokoro voice is accepted too).

#include <QString>
#include <optional>

#include "core/api/errors.hpp"
#include "core/viewmodel/display_state.hpp"

namespace ondara::core {

// "kokoro_language_voice_mismatch" for a refused combination, else none. Reads only
// `state.voiceAssets`.
std::optional<SidecarUserError> speechCompatibilityError(const SidecarDisplayState& state,
                                                         const QString& input,
                                                         const QString& modelID,
                                                         const QString& voiceID,
                                                         const std::optional<QString>& voiceAssetID,
                                                         const std::optional<QString>& language);

}  // namespace ondara::core
