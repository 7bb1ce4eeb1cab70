/*
 * Turns the host's model, variant, language and voice choice into the values the voice section
 * shows, without changing its inputs. deriveSpeechSelection does the main work in order: it finds
 * the catalogue option and library entry, settles the variant reference, looks that up among the
 * entry's variants, and judges readiness and status. The language comes last because it needs both
 * the option and the entry. The title, note and empty-state functions then read the finished
 * derivation or its language, while the quick-pick and summary functions work directly on voice
 * assets.
 */
#include "app/speech_inspector/voice_selection_rules.hpp"

#include "app/speech_inspector/language_options.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::app {
namespace {

using core::LanguageMetadata;
using core::ModelStatus;

}  // namespace

std::optional<QString> voiceLanguage(const core::VoiceAsset& voice) {
  if (voice.primaryLanguage()) return voice.primaryLanguage();
  if (!voice.languages().isEmpty()) return voice.languages().first();
  return std::nullopt;
}

// Tries its sources in order of strength: the explicit choice, the chosen voice's language, then
// the first entry of the language menu. The first two count only when canonicalSelection matches
// them to the option's languages. Without a catalogue option there is no language, even if a
// library entry was found.
std::optional<QString> effectiveSpeechLanguage(const SpeechModelVoiceSelectionValue& value,
                                               const std::optional<core::TTSModelOption>& option,
                                               const std::optional<core::ModelLibraryEntry>& entry,
                                               const QList<core::VoiceAsset>& voiceAssets) {
  if (!option) return std::nullopt;
  if (auto canonical = LanguageMetadata::canonicalSelection(value.language, option->languages)) {
    return canonical;
  }
  // For this model an unmatched choice stays without a language; neither the voice nor the menu
  // may supply one. voiceSectionTitleKey and prefersDesignHint both give a missing language a
  // meaning of its own.
  if (option->id == QLatin1String("omnivoice")) return std::nullopt;
  if (value.voiceAssetID) {
    for (const core::VoiceAsset& voice : voiceAssets) {
      if (voice.id() != *value.voiceAssetID) continue;
      if (auto language = voiceLanguage(voice)) {
        if (auto canonical = LanguageMetadata::canonicalSelection(language, option->languages)) {
          return canonical;
        }
      }
      // The id has been found, so the search ends even when that voice's language does not suit
      // the model; the menu's first option decides then.
      break;
    }
  }
  if (!entry) return std::nullopt;
  const QList<SpeechLanguageMenuOption> options =
      speechLanguageMenuOptions(entry->modelID, entry->languages, value.language,
                                entry->modelID == QLatin1String("omnivoice"));
  if (options.isEmpty()) return std::nullopt;
  return options.first().rawValue;
}

// Without a library entry the result keeps its defaults: not ready, and status notInstalled. Where
// models or entries repeat an id, the first match wins.
SpeechSelectionDerivation deriveSpeechSelection(const SpeechModelVoiceSelectionValue& value,
                                                const QList<core::TTSModelOption>& models,
                                                const QList<core::ModelLibraryEntry>& entries,
                                                const QList<core::VoiceAsset>& voiceAssets) {
  SpeechSelectionDerivation d;
  for (const core::TTSModelOption& model : models) {
    // The same list can hold models of other tasks, so an equal id alone does not select one.
    if (model.task == core::ModelLibraryTask::speech && model.id == value.modelID) {
      d.selectedModelOption = model;
      break;
    }
  }
  for (const core::ModelLibraryEntry& entry : entries) {
    if (entry.modelID == value.modelID) {
      d.selectedLibraryEntry = entry;
      break;
    }
  }
  // The caller's choice comes first, and a blank one counts as absent. The fallback is the entry's
  // active variant, then its own model reference.
  d.effectiveVariantRef = trimmedNonEmpty(value.variantRef);
  if (!d.effectiveVariantRef && d.selectedLibraryEntry) {
    d.effectiveVariantRef = d.selectedLibraryEntry->activeVariant
                                ? d.selectedLibraryEntry->activeVariant
                                : d.selectedLibraryEntry->modelRef;
  }
  if (d.selectedLibraryEntry && d.effectiveVariantRef) {
    for (const core::ModelVariant& variant : d.selectedLibraryEntry->variants) {
      if (variant.modelRef == *d.effectiveVariantRef) {
        d.selectedLibraryVariant = variant;
        break;
      }
    }
  }
  if (d.selectedLibraryEntry) {
    const core::ModelLibraryEntry& entry = *d.selectedLibraryEntry;
    // An entry without variants is ready by its own status. One with variants needs the effective
    // reference to name one of them that is available; a reference matching none leaves it not
    // ready.
    d.isSelectedVariantReady = entry.variants.isEmpty()
                                   ? entry.status == ModelStatus::available
                                   : d.selectedLibraryVariant &&
                                         d.selectedLibraryVariant->status == ModelStatus::available;
    // An entry that is not available hides its variant's status. With an available entry and a
    // variant that is notInstalled, the result is notInstalled; if no variant matched, it is
    // available although isSelectedVariantReady may be false.
    d.selectedModelStatus = entry.status != ModelStatus::available ? entry.status
                            : d.selectedLibraryVariant ? d.selectedLibraryVariant->status
                                                       : ModelStatus::available;
  }
  d.effectiveSpeechLanguage =
      effectiveSpeechLanguage(value, d.selectedModelOption, d.selectedLibraryEntry, voiceAssets);
  return d;
}

// Recent ids that are no longer available are skipped. With A, B, C, D available and C, X, A
// recent, the first pass gives C, A and the second appends B, D.
QList<core::VoiceAsset> quickPickVoices(const QString& modelID,
                                        const QList<core::VoiceAsset>& availableVoices,
                                        const QList<QString>& recentVoiceAssetIDs) {
  if (modelID == QLatin1String("qwen3-tts-custom-voice")) return availableVoices;
  QList<core::VoiceAsset> ordered;
  for (const QString& id : recentVoiceAssetIDs) {
    for (const core::VoiceAsset& voice : availableVoices) {
      if (voice.id() == id) {
        ordered.append(voice);
        break;
      }
    }
  }
  for (const core::VoiceAsset& voice : availableVoices) {
    if (!recentVoiceAssetIDs.contains(voice.id())) ordered.append(voice);
  }
  return ordered;
}

QList<core::VoiceAsset> quickPickChipVoices(const QList<core::VoiceAsset>& quickPicks) {
  // mid stops at the end of the list, so fewer than five picks come back whole.
  return quickPicks.mid(0, 5);
}

std::optional<core::VoiceAsset> selectedVoice(const QList<core::VoiceAsset>& availableVoices,
                                              const std::optional<QString>& voiceAssetID) {
  if (voiceAssetID) {
    for (const core::VoiceAsset& voice : availableVoices) {
      if (voice.id() == *voiceAssetID) return voice;
    }
  }
  if (availableVoices.isEmpty()) return std::nullopt;
  return availableVoices.first();
}

QString voiceSourceLabelKey(core::VoiceSourceType sourceType) {
  switch (sourceType) {
    case core::VoiceSourceType::preset:
      return QStringLiteral("speech.inspector.voice.source.preset");
    case core::VoiceSourceType::factory:
      return QStringLiteral("speech.inspector.voice.source.factory");
    case core::VoiceSourceType::designed:
      return QStringLiteral("speech.inspector.voice.source.designed");
    case core::VoiceSourceType::cloned:
      // Cloned shares the final return, which also gives the function a result after the switch.
      break;
  }
  return QStringLiteral("speech.inspector.voice.source.cloned");
}

// Language and gender are left out when absent, but the source label is added in every case, so
// the summary has at least one part and no stray separator.
QString voiceSummary(const core::VoiceAsset& voice) {
  QList<QString> parts;
  if (auto language = voiceLanguage(voice)) {
    parts.append(voiceLanguageLabel(LanguageMetadata::displayName(*language)));
  }
  if (auto gender = trimmedNonEmpty(voice.gender())) parts.append(voiceGenderLabel(*gender));
  parts.append(localizedString(voiceSourceLabelKey(voice.sourceType())));
  return parts.join(QStringLiteral(" \u00B7 "));
}

QString voiceSectionTitleKey(const QString& modelID,
                             const std::optional<QString>& effectiveLanguage) {
  return core::modelSupportsManagedVoiceAssets(modelID) && !effectiveLanguage
             ? QStringLiteral("speech.inspector.voices.accent")
             : QStringLiteral("speech.inspector.voices.voice");
}

// Both tests are needed: a variant can be available while its entry is not, and then
// isSelectedVariantReady is true but selectedModelStatus is not available.
bool showsCustomVoicePresetNote(const SpeechSelectionDerivation& d) {
  return d.selectedModelOption &&
         d.selectedModelOption->id == QLatin1String("qwen3-tts-custom-voice") &&
         d.isSelectedVariantReady && d.selectedModelStatus == ModelStatus::available;
}

// For a derivation from deriveSpeechSelection, a matched variant that is not available already
// shows in the status and gives the setup title. The last key is therefore reached when the entry
// is available but the reference names none of its variants.
QString voiceEmptyStateTitleKey(const SpeechSelectionDerivation& d) {
  if (!d.selectedLibraryEntry) return QStringLiteral("speech.inspector.voice.select_engine");
  if (d.selectedModelStatus != ModelStatus::available) {
    return QStringLiteral("speech.inspector.voice.model_needs_setup");
  }
  if (d.isSelectedVariantReady) return QStringLiteral("speech.inspector.voice.no_voices_yet");
  return QStringLiteral("speech.inspector.voice.variant_unavailable");
}

// A missing or blank language, "auto" and the known OmniVoice languages give true. The language is
// normalised first because the set is searched by key.
bool prefersDesignHint(const std::optional<QString>& effectiveLanguage) {
  const std::optional<QString> trimmed = trimmedNonEmpty(effectiveLanguage);
  if (!trimmed) return true;
  const QString key = LanguageMetadata::normalizedKey(*trimmed);
  return key == QLatin1String("auto") ||
         OmniVoiceLanguages::shared().knownSpeechLanguageKeys().contains(key);
}

std::optional<QString> preferredVariantRef(const core::ModelLibraryEntry& entry) {
  // An active variant that no listed variant carries is passed over here, whereas
  // deriveSpeechSelection takes activeVariant without this check.
  if (entry.activeVariant) {
    for (const core::ModelVariant& variant : entry.variants) {
      if (variant.modelRef == *entry.activeVariant) return entry.activeVariant;
    }
  }
  if (auto ref = trimmedNonEmpty(entry.modelRef)) return ref;
  if (!entry.variants.isEmpty()) return entry.variants.first().modelRef;
  return std::nullopt;
}

}  // namespace ondara::app
