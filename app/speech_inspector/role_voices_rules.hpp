#pragma once
// The texts of the script role voices section: a role's shown name, the language the inspector
// hands to its voice sections, and the warning under a role whose voice cannot be used. Pure.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/api/voice_records.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::app {

// Why a role's voice cannot be used; none means it can.
using SpeechScriptSpeakerVoiceUnavailableReason =
    core::SpeechWorkspaceModel::SpeechScriptSpeakerVoiceUnavailableReason;

// "Narrator" of a narrator and "Speaker <n>" of a character in the interface language; any other
// name as it stands.
QString speechRoleDisplayName(const QString& displayName, const QString& roleKind);
// The stored language of the current mode, none when absent or "600+" once trimmed.
std::optional<QString> inspectorVoiceLanguage(const core::SidecarDisplayState& state);
// The first three shown languages joined by ", ", else the any-language text.
QString roleVoiceLanguagesText(const QList<QString>& displayLanguages);
// The first two compatible models by name (unknown ids as they stand) and the more-count text
// for the rest; none without a non-blank id.
std::optional<QString> roleVoiceModelsText(
    const core::VoiceAsset& asset,
    const std::function<std::optional<QString>(const QString&)>& modelDisplayName);
QString roleVoiceUnavailableMessage(
    SpeechScriptSpeakerVoiceUnavailableReason reason, const std::optional<core::VoiceAsset>& asset,
    const QList<QString>& displayLanguages,
    const std::function<std::optional<QString>(const QString&)>& modelDisplayName);

}  // namespace ondara::app
