#pragma once
// Which speech models accept a voice asset: the models of managed voices and the language fit of
// a voice for a model.

#include <QList>
#include <QString>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"

namespace ondara::core {

// The speech models that accept managed (factory, designed, cloned) voice assets, in order.
const QList<QString>& managedVoiceModelIDs();
bool modelSupportsManagedVoiceAssets(const std::optional<QString>& modelID);
// A factory, designed or cloned voice: any source but a preset.
bool isManagedVoiceAsset(const VoiceAsset& asset);
// The primary language, then the other languages, trimmed, without blanks or repeats (by key or
// display name).
QList<QString> voiceAssetLanguageCandidates(const VoiceAsset& asset);
bool modelSupportsVoiceAssetLanguage(const VoiceAsset& asset, const TTSModelOption& model);

}  // namespace ondara::core
