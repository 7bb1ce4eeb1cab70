#pragma once
// What the voice library overlay offers for its purpose: its source voices and menus, and the
// explanation with the ways out when it has nothing to show. Pure functions.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"
#include "core/viewmodel/speech_readiness.hpp"
#include "core/viewmodel/voice_library/voice_library_query.hpp"

namespace ondara::core {

struct OverlayFilterPresentation {
  QList<VoiceAsset> sourceVoices;
  QList<QString> availableSourceFilters;
  QList<QString> availableLanguageFilters;

  bool operator==(const OverlayFilterPresentation&) const = default;
};

struct OverlayEmptyStatePresentation {
  QString title;
  QString message;
  bool suggestsVoiceDesign = false;
  bool suggestsVoiceClone = false;
  bool suggestsModelSetup = false;

  bool operator==(const OverlayEmptyStatePresentation&) const = default;
};

namespace VoiceLibraryPresentationModel {

// The text of a key, its string placeholders filled with the arguments in order.
using LocalizedText = std::function<QString(const QString& key, const QList<QString>& arguments)>;

OverlayFilterPresentation overlayFilters(
    const std::optional<TTSModelOption>& selectedModel,
    VoiceLibrarySelectionContext selectionContext,
    const std::optional<VoiceSourceType>& overlaySourceFilter, const QList<VoiceAsset>& allVoices,
    const std::optional<QString>& selectedLanguage,
    const std::function<QList<VoiceAsset>(const TTSModelOption&)>& speechBrowseAllVoiceAssets,
    const std::function<QList<VoiceAsset>()>& speechScriptVoiceAssetOptions,
    const QList<VoiceAsset>& voiceSwapAvailableVoiceAssets);

// Nothing while a filter is active, for script speakers, and for speech without an issue.
std::optional<OverlayEmptyStatePresentation> overlayEmptyState(
    VoiceLibrarySelectionContext selectionContext, bool hasActiveFilters,
    const std::optional<SpeechVoiceAvailabilityIssue>& speechVoiceAvailabilityIssue,
    const QString& selectedLanguageDisplayName, const QString& selectedModelDisplayName,
    bool supportsVoiceDesign, const LocalizedText& localize);

// The status word with blanks for "_" and each word capitalised ("Not Downloaded").
QString modelStatusText(ModelStatus status);

}  // namespace VoiceLibraryPresentationModel

}  // namespace ondara::core
