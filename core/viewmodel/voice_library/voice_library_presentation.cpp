/*
 * Gathers the voices and filter menus for the voice library overlay, and picks the text and
 * suggested actions for when it is empty. The filter side delegates to `VoiceLibraryQuery`, where
 * the resolved source voices feed the language menu. The empty state is decided by a chain of
 * early returns followed by a switch over the kind of issue. Nothing is kept between calls: the
 * result follows from the arguments, including the callbacks and the localizer passed in.
 */
#include "core/viewmodel/voice_library/voice_library_presentation.hpp"

#include <QStringList>

namespace ondara::core::VoiceLibraryPresentationModel {

OverlayFilterPresentation overlayFilters(
    const std::optional<TTSModelOption>& selectedModel,
    VoiceLibrarySelectionContext selectionContext,
    const std::optional<VoiceSourceType>& overlaySourceFilter, const QList<VoiceAsset>& allVoices,
    const std::optional<QString>& selectedLanguage,
    const std::function<QList<VoiceAsset>(const TTSModelOption&)>& speechBrowseAllVoiceAssets,
    const std::function<QList<VoiceAsset>()>& speechScriptVoiceAssetOptions,
    const QList<VoiceAsset>& voiceSwapAvailableVoiceAssets) {
  OverlayFilterPresentation presentation;
  // Has to come first, because the language menu below is built from this list. A source filter
  // has already narrowed it by then, so languages spoken only by the removed voices aren't
  // offered.
  presentation.sourceVoices = VoiceLibraryQuery::resolvedSourceVoices(
      selectedModel, selectionContext, overlaySourceFilter, allVoices, speechBrowseAllVoiceAssets,
      speechScriptVoiceAssetOptions, voiceSwapAvailableVoiceAssets);
  // A fixed list that doesn't depend on the voices, so a source can be offered although no voice
  // in the overlay comes from it.
  presentation.availableSourceFilters = VoiceLibraryQuery::sourceFilters();
  presentation.availableLanguageFilters = VoiceLibraryQuery::overlayAvailableLanguageFilters(
      presentation.sourceVoices, selectionContext, selectedModel, selectedLanguage);
  return presentation;
}

QString modelStatusText(ModelStatus status) {
  QStringList words = enumText(status).split(QLatin1Char('_'));
  // Works on each piece between underscores: "not_installed" becomes "not" and "installed", then
  // "Not Installed". Letters after the first keep their case.
  for (QString& word : words) {
    // Two underscores in a row, or one at either end, give an empty piece, which has no first
    // character to change.
    if (!word.isEmpty()) word[0] = word[0].toUpper();
  }
  return words.join(QLatin1Char(' '));
}

std::optional<OverlayEmptyStatePresentation> overlayEmptyState(
    VoiceLibrarySelectionContext selectionContext, bool hasActiveFilters,
    const std::optional<SpeechVoiceAvailabilityIssue>& issue,
    const QString& selectedLanguageDisplayName, const QString& selectedModelDisplayName,
    bool supportsVoiceDesign, const LocalizedText& localize) {
  // With a filter active, the filter itself may be why the list is empty, so no setup advice is
  // given.
  if (hasActiveFilters) return std::nullopt;
  // Decided before `issue` is looked at: voice swap gets its explanation even without an issue,
  // and it suggests cloning alone, whatever `supportsVoiceDesign` says.
  if (selectionContext == VoiceLibrarySelectionContext::voiceSwap) {
    return OverlayEmptyStatePresentation{
        localize(QStringLiteral("voices.empty.no_target"), {}),
        localize(QStringLiteral("voices.empty.vc_needs_managed_long"), {}), false, true, false};
  }
  // Past this line `issue` holds a value, which the dereferences below rely on.
  if (selectionContext == VoiceLibrarySelectionContext::speechRole || !issue) return std::nullopt;

  using Kind = SpeechVoiceAvailabilityIssue::Kind;
  // The language named by the issue wins; the selected one fills in when the issue names none.
  const QString language = issue->language.value_or(selectedLanguageDisplayName);
  // Picks a key, not a text, so the result still has to go through `localize`. The clone-only
  // wording keeps the message in line with the buttons `cloneState` offers.
  const auto messageKey = [supportsVoiceDesign](const char* withDesign, const char* cloneOnly) {
    return QString::fromLatin1(supportsVoiceDesign ? withDesign : cloneOnly);
  };
  // A state that offers cloning, and design when the selection supports it.
  const auto cloneState = [&](const QString& title, const QString& message) {
    // The members are filled by position: title, message, then the design, clone and model setup
    // flags. Reordering the struct's three flags would still compile but swap the suggestions.
    return OverlayEmptyStatePresentation{title, message, supportsVoiceDesign, true, false};
  };
  // There is no `default`, so a compiler that checks enum switches can point out a new kind that
  // isn't handled here.
  switch (issue->kind) {
    case Kind::modelUnavailable:
      // An issue without a status is worded as not installed.
      return OverlayEmptyStatePresentation{
          localize(QStringLiteral("voices.empty.model_needs_setup"), {}),
          localize(QStringLiteral("voices.empty.model_status_download"),
                   {selectedModelDisplayName,
                    modelStatusText(issue->status.value_or(ModelStatus::notInstalled))}),
          false, false, true};
    case Kind::noVoicesForCurrentLanguage:
      // The language is passed twice because arguments fill the placeholders in order: for German
      // the message receives "German" and "German".
      return cloneState(localize(QStringLiteral("voices.empty.no_language_voices"), {language}),
                        localize(messageKey("voices.empty.speech_setup_language",
                                            "voices.empty.speech_setup_language_clone_only"),
                                 {language, language}));
    case Kind::incompatibleWithCurrentModel:
      return cloneState(localize(QStringLiteral("voices.empty.model_incompatible"), {}),
                        localize(messageKey("voices.empty.model_no_voice",
                                            "speech.inspector.voice.model_no_voices_clone_only"),
                                 {selectedModelDisplayName, language}));
    case Kind::runtimeAssetsMissing:
      return cloneState(
          localize(QStringLiteral("voices.empty.matching_unavailable"), {}),
          localize(messageKey("voices.empty.runtime_assets_missing",
                              "speech.inspector.voice.matching_unavailable_message_clone_only"),
                   {language}));
    // All three suggestions are off, so this state consists of the explanation alone.
    case Kind::noModel:
      return OverlayEmptyStatePresentation{
          localize(QStringLiteral("voices.empty.select_engine"), {}),
          localize(QStringLiteral("voices.empty.choose_engine_first"), {}), false, false, false};
    case Kind::selectedVariantUnavailable:
      return OverlayEmptyStatePresentation{
          localize(QStringLiteral("voices.empty.variant_unavailable"), {}),
          localize(QStringLiteral("voices.empty.download_variant"), {}), false, false, true};
    case Kind::noVoicesInLibrary:
      return cloneState(localize(QStringLiteral("voices.empty.no_available"), {}),
                        localize(messageKey("voices.empty.no_saved_for_setup",
                                            "speech.inspector.voice.no_voices_library_clone_only"),
                                 {}));
  }
  // Reached only by a value that matches no case above; it shows no empty state.
  return std::nullopt;
}

}  // namespace ondara::core::VoiceLibraryPresentationModel
