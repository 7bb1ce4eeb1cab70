/*
 * Chooses which model, model variant or voice the catalog screens fall back on, and tells whether
 * a choice can be used. The choosers work on the lists or display state passed in and step down a
 * fixed order of preference, so list order breaks ties and an unready entry can still be returned
 * when nothing better fits. The voice swap check also looks at the disk, and the sync function is
 * the one that edits the state it is given. State changes after a healthy engine answer come back
 * as a list of small closures for the caller to apply.
 */
#include "core/viewmodel/catalog_selection.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <memory>

#include "core/text/optional_text.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/voice_model_support.hpp"

namespace ondara::core {

namespace {

const QString kQwenTTS = QStringLiteral("qwen3-tts");
const QString kQwenASR = QStringLiteral("qwen3-asr");
const QString kWhisper = QStringLiteral("whisper");

bool isAvailable(ModelStatus status) { return status == ModelStatus::available; }

// Gives a pointer into `list`, or null when nothing matches. It holds only while the list lives
// unmodified, so the choosers copy the id or variant out before they return.
template <typename List, typename Predicate>
auto firstWhere(const List& list, Predicate predicate) -> decltype(&*list.begin()) {
  const auto found = std::find_if(list.begin(), list.end(), predicate);
  return found == list.end() ? nullptr : &*found;
}

// A model that names no surface counts as a speech one.
bool isOnSpeechSurface(const TTSModelOption& model) {
  return !model.primaryUISurface || *model.primaryUISurface == QStringLiteral("speech");
}

// The first variant with `modelRef`, when it is ready; an unready first match gives none.
std::optional<ModelVariant> readyVariantNamed(const QList<ModelVariant>& variants,
                                              const QString& modelRef) {
  const auto* match =
      firstWhere(variants, [&](const ModelVariant& v) { return v.modelRef == modelRef; });
  if (match == nullptr || !isAvailable(match->status)) return std::nullopt;
  return *match;
}

// The result may be unready: [a unready, b available] gives b, but [a unready, b unready] gives a.
// None comes back for an empty list alone, so callers must still check the status.
std::optional<ModelVariant> firstReadyOrFirstVariant(const QList<ModelVariant>& variants) {
  if (const auto* ready =
          firstWhere(variants, [](const ModelVariant& v) { return isAvailable(v.status); })) {
    return *ready;
  }
  if (variants.isEmpty()) return std::nullopt;
  return variants.first();
}

// Lower sorts first. Every other model shares 10, which leaves their order to the display name.
int transcriptionPriority(const QString& id) {
  if (id == kQwenASR) return 0;
  if (id == kWhisper) return 1;
  return 10;
}

QList<TTSModelOption> speechModels(const SidecarDisplayState& state) {
  QList<TTSModelOption> models;
  for (const TTSModelOption& m : state.models) {
    if (m.task == ModelLibraryTask::speech) models.append(m);
  }
  return models;
}

// A compatible selection is kept even when it is not ready, so choosing a preset does not switch
// models needlessly. Otherwise a ready compatible model beats the first one listed: with A and B
// compatible, C selected and A unready, a ready B wins.
std::optional<QString> preferredModelForPreset(const VoiceAsset& asset,
                                               const QList<TTSModelOption>& speech,
                                               const std::optional<QString>& selectedID) {
  QList<TTSModelOption> candidates;
  for (const TTSModelOption& m : speech) {
    if (asset.compatibleModelIDs().contains(m.id)) candidates.append(m);
  }
  // No listed speech model fits the preset, so the selection stays as it was, possibly none.
  if (candidates.isEmpty()) return selectedID;
  if (selectedID && asset.compatibleModelIDs().contains(*selectedID)) return selectedID;
  if (const auto* ready =
          firstWhere(candidates, [](const TTSModelOption& m) { return isAvailable(m.status); })) {
    return ready->id;
  }
  return candidates.first().id;
}

// Here language support decides before readiness. The selected model stays if it supports the
// asset's language, whether or not it is in the managed set.
std::optional<QString> preferredModelForManaged(const VoiceAsset& asset,
                                                const QList<TTSModelOption>& speech,
                                                const TTSModelOption* selected) {
  const auto supports = [&](const TTSModelOption& m) {
    return modelSupportsVoiceAssetLanguage(asset, m);
  };
  if (selected && supports(*selected)) return selected->id;
  QList<TTSModelOption> candidates;
  for (const TTSModelOption& m : speech) {
    if (managedVoiceModelIDs().contains(m.id)) candidates.append(m);
  }
  const auto* qwen =
      firstWhere(candidates, [](const TTSModelOption& m) { return m.id == kQwenTTS; });
  // Readiness is not asked for: an unready qwen3-tts that supports the language goes ahead of
  // another managed model that is ready.
  if (qwen && supports(*qwen)) return kQwenTTS;
  if (const auto* ready = firstWhere(candidates, [&](const TTSModelOption& m) {
        return isAvailable(m.status) && supports(m);
      })) {
    return ready->id;
  }
  if (const auto* any = firstWhere(candidates, supports)) return any->id;
  // Nothing supports the language; keeping the selection leaves the user's model unchanged.
  if (selected) return selected->id;
  return std::nullopt;
}

}  // namespace

// The task prefix keeps the same model id under two tasks apart as two selections.
QString librarySelectionID(const QString& modelID, ModelLibraryTask task) {
  return enumText(task) + QLatin1Char(':') + modelID;
}

std::optional<QString> selectBestModelID(const QList<TTSModelOption>& models) {
  using Pass = std::function<bool(const TTSModelOption&)>;
  // Tried strictly in order, each over the whole list. The second pass precedes the third, so
  // [other ready, qwen3-tts unready] gives qwen3-tts when both are on the speech surface. The task
  // of a model is not looked at; the caller decides what the list holds.
  const Pass passes[] = {
      [](const TTSModelOption& m) {
        return isAvailable(m.status) && isOnSpeechSurface(m) && m.id == kQwenTTS;
      },
      [](const TTSModelOption& m) { return isOnSpeechSurface(m) && m.id == kQwenTTS; },
      [](const TTSModelOption& m) { return isAvailable(m.status) && isOnSpeechSurface(m); },
      [](const TTSModelOption& m) { return isAvailable(m.status); },
  };
  for (const Pass& pass : passes) {
    if (const auto* hit = firstWhere(models, pass)) return hit->id;
  }
  if (models.isEmpty()) return std::nullopt;
  return models.first().id;
}

std::optional<QString> selectBestModelID(const QList<TranscriptionModelOption>& models) {
  // The id order outranks readiness: an unready qwen3-asr is chosen over a ready whisper.
  for (const QString& id : {kQwenASR, kWhisper}) {
    if (const auto* ready = firstWhere(models, [&](const TranscriptionModelOption& m) {
          return isAvailable(m.status) && m.id == id;
        })) {
      return ready->id;
    }
    if (const auto* any =
            firstWhere(models, [&](const TranscriptionModelOption& m) { return m.id == id; })) {
      return any->id;
    }
  }
  if (models.isEmpty()) return std::nullopt;
  if (const auto* ready = firstWhere(
          models, [](const TranscriptionModelOption& m) { return isAvailable(m.status); })) {
    return ready->id;
  }
  return models.first().id;
}

// Needs the model itself and at least one variant to be available. With variants x unready and y
// ready, no reference gives true, while a reference to x gives false.
bool isSpeechModelReady(const TTSModelOption& model, const std::optional<QString>& variantRef) {
  if (!isAvailable(model.status)) return false;
  // Without variants the model's own status decides, and `variantRef` is ignored.
  if (model.variants.isEmpty()) return true;
  return std::any_of(model.variants.begin(), model.variants.end(), [&](const ModelVariant& v) {
    return isAvailable(v.status) && (!variantRef || v.modelRef == *variantRef);
  });
}

// Readiness is part of the match, so a named variant that is not ready is passed over for the
// first ready one, then for the first listed.
std::optional<ModelVariant> preferredVariant(const TTSModelOption& model) {
  if (model.modelRef) {
    if (const auto* match = firstWhere(model.variants, [&](const ModelVariant& v) {
          return isAvailable(v.status) && v.modelRef == *model.modelRef;
        })) {
      return *match;
    }
  }
  return firstReadyOrFirstVariant(model.variants);
}

std::optional<QString> variantModelRef(const std::optional<ModelVariant>& variant) {
  if (!variant) return std::nullopt;
  return variant->modelRef;
}

std::optional<ModelVariant> preferredTranscriptionVariant(const TranscriptionModelOption& model,
                                                          const SidecarDisplayState& state) {
  // The model's own reference, not its active variant: the record of this rule names modelRef;
  // the transcription screen's restatement of it says activeVariant.
  for (const auto& ref : {state.selectedTranscriptionModelVariantRef, model.modelRef}) {
    if (!ref) continue;
    // A reference that belongs to another model matches nothing here and falls through to the next
    // one.
    if (auto variant = readyVariantNamed(model.variants, *ref)) return variant;
  }
  return firstReadyOrFirstVariant(model.variants);
}

bool transcriptionModelOrder(const TranscriptionModelOption& a, const TranscriptionModelOption& b) {
  const int pa = transcriptionPriority(a.id);
  const int pb = transcriptionPriority(b.id);
  if (pa != pb) return pa < pb;
  return detail::localizedCaseInsensitiveOrder()(a.displayName, b.displayName);
}

// The pointer leads into `state.models` and must not be kept across a change of that list. It is
// null when the selected id is missing or belongs to another task.
const TTSModelOption* selectedSpeechModel(const SidecarDisplayState& state) {
  return firstWhere(state.models, [&](const TTSModelOption& m) {
    return m.task == ModelLibraryTask::speech && m.id == state.selectedModelID;
  });
}

// Every source type other than preset takes the managed path.
std::optional<QString> preferredSpeechModelID(const VoiceAsset& asset,
                                              const SidecarDisplayState& state) {
  const TTSModelOption* selected = selectedSpeechModel(state);
  const std::optional<QString> selectedID =
      selected ? std::optional<QString>(selected->id) : std::nullopt;
  return asset.sourceType() == VoiceSourceType::preset
             ? preferredModelForPreset(asset, speechModels(state), selectedID)
             : preferredModelForManaged(asset, speechModels(state), selected);
}

// Asks the file system on each call, so the answer can change while the asset stays the same.
bool isUsableVoiceSwapTarget(const VoiceAsset& asset) {
  const bool hasRecording = asset.referenceAudioPath() && !asset.referenceAudioPath()->isEmpty() &&
                            QFileInfo::exists(*asset.referenceAudioPath());
  return hasRecording && !text::isBlank(asset.referenceText());
}

bool shouldClearVoiceSwapSelection(const SidecarDisplayState& state) {
  // An empty asset list leaves the selection alone, so it survives until there are assets to check
  // it against.
  if (state.voiceAssets.isEmpty() || state.selectedVoiceSwapVoiceAssetID.isEmpty()) return false;
  // Also true when the selected asset is still listed but its recording is gone or its reference
  // text is blank.
  return std::none_of(state.voiceAssets.begin(), state.voiceAssets.end(), [&](const VoiceAsset& a) {
    return a.id() == state.selectedVoiceSwapVoiceAssetID && isUsableVoiceSwapTarget(a);
  });
}

// True tells the caller that the state was changed.
bool syncSelectedVoiceSwapSelection(SidecarDisplayState& state) {
  if (!shouldClearVoiceSwapSelection(state)) return false;
  state.selectedVoiceSwapVoiceAssetID.clear();
  return true;
}

QList<DisplayStateChange> healthyStateChanges(const HealthSnapshot& health, SidecarPhase phase) {
  // The closures capture copies, so they may run after `health` is gone. The last four wipe what
  // an earlier failure left behind.
  return {
      [phase](SidecarDisplayState& s) { s.phase = phase; },
      [version = health.version](SidecarDisplayState& s) { s.version = version; },
      [requestID = health.requestID](SidecarDisplayState& s) { s.requestID = requestID; },
      [](SidecarDisplayState& s) { s.errorCode.reset(); },
      [](SidecarDisplayState& s) { s.errorMessage.reset(); },
      [](SidecarDisplayState& s) { s.suggestion.reset(); },
      [](SidecarDisplayState& s) { s.errorPresentationID.reset(); },
  };
}

namespace detail {

// The locale is read once here; a returned comparator keeps it even if the default locale changes
// later.
std::function<bool(const QString&, const QString&)> localizedCaseInsensitiveOrder() {
  UErrorCode status = U_ZERO_ERROR;
  std::shared_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale(QLocale().name().toUtf8().constData()), status));
  // Without a collator the order falls back to plain case-insensitive comparison, which knows no
  // locale rules.
  if (U_FAILURE(status) || !collator) {
    return [](const QString& a, const QString& b) {
      return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    };
  }
  // Secondary strength ignores case but still tells accents apart: "Voice" equals "voice", while
  // "resume" and "résumé" differ.
  collator->setStrength(icu::Collator::SECONDARY);
  // std::function must be copyable, so the copies share one collator, which lives as long as the
  // last of them.
  return [collator](const QString& a, const QString& b) {
    UErrorCode compareStatus = U_ZERO_ERROR;
    return collator->compare(text::toICU(a), text::toICU(b), compareStatus) == UCOL_LESS;
  };
}

}  // namespace detail

}  // namespace ondara::core
