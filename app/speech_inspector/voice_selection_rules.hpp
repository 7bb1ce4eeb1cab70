#pragma once
// The values the model and voice selection view derives from the selection its host passes: the
// catalogue option and library entry of the model, the effective variant and its readiness, the
// effective speech language, the quick-pick order and the shown voice, the voice summary and the
// texts of the voice section. Pure.

#include <QList>
#include <QString>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"
#include "core/viewmodel/model_library/model_library.hpp"

namespace ondara::app {

struct SpeechModelVoiceSelectionValue {
  QString modelID;
  std::optional<QString> variantRef;
  std::optional<QString> language;
  std::optional<QString> voiceAssetID;

  bool operator==(const SpeechModelVoiceSelectionValue&) const = default;
};

struct SpeechSelectionDerivation {
  std::optional<core::TTSModelOption> selectedModelOption;
  std::optional<core::ModelLibraryEntry> selectedLibraryEntry;
  std::optional<QString> effectiveVariantRef;
  std::optional<core::ModelVariant> selectedLibraryVariant;
  bool isSelectedVariantReady = false;
  core::ModelStatus selectedModelStatus = core::ModelStatus::notInstalled;
  std::optional<QString> effectiveSpeechLanguage;

  bool operator==(const SpeechSelectionDerivation&) const = default;
};

SpeechSelectionDerivation deriveSpeechSelection(const SpeechModelVoiceSelectionValue& value,
                                                const QList<core::TTSModelOption>& models,
                                                const QList<core::ModelLibraryEntry>& entries,
                                                const QList<core::VoiceAsset>& voiceAssets);
std::optional<QString> effectiveSpeechLanguage(const SpeechModelVoiceSelectionValue& value,
                                               const std::optional<core::TTSModelOption>& option,
                                               const std::optional<core::ModelLibraryEntry>& entry,
                                               const QList<core::VoiceAsset>& voiceAssets);
// The primary language, else the first of the languages.
std::optional<QString> voiceLanguage(const core::VoiceAsset& voice);
// "qwen3-tts-custom-voice" keeps the available order; otherwise the recent voices first, in
// recent order, then the rest.
QList<core::VoiceAsset> quickPickVoices(const QString& modelID,
                                        const QList<core::VoiceAsset>& availableVoices,
                                        const QList<QString>& recentVoiceAssetIDs);
// The quick picks that get a chip: at most five.
QList<core::VoiceAsset> quickPickChipVoices(const QList<core::VoiceAsset>& quickPicks);
// The available voice with the id, else the first available one.
std::optional<core::VoiceAsset> selectedVoice(const QList<core::VoiceAsset>& availableVoices,
                                              const std::optional<QString>& voiceAssetID);
// Language, gender and source label joined by " · ".
QString voiceSummary(const core::VoiceAsset& voice);
QString voiceSourceLabelKey(core::VoiceSourceType sourceType);
// The voice section's title key.
QString voiceSectionTitleKey(const QString& modelID,
                             const std::optional<QString>& effectiveLanguage);
bool showsCustomVoicePresetNote(const SpeechSelectionDerivation& derivation);
// The empty voice section's title.
QString voiceEmptyStateTitleKey(const SpeechSelectionDerivation& derivation);
// Whether the new-voice row suggests designing (rather than cloning) a voice.
bool prefersDesignHint(const std::optional<QString>& effectiveLanguage);
// The entry's active variant when a variant carries it, else its trimmed reference, else its
// first variant's.
std::optional<QString> preferredVariantRef(const core::ModelLibraryEntry& entry);

}  // namespace ondara::app
