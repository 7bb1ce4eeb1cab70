// Speech-side catalogue application of the view model: the speech and voice-conversion model
// selections, their variants, the speech languages and the speech voice.
#include <algorithm>
#include <cmath>

#include "core/text/unicode.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/model_language_catalog.hpp"
#include "core/viewmodel/speech/speech_voice_swap_workspace.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/speech_language.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_asset_lists.hpp"

namespace ondara::core {
namespace {

QList<TTSModelOption> modelsWithTask(const QList<TTSModelOption>& models, ModelLibraryTask task) {
  QList<TTSModelOption> found;
  for (const TTSModelOption& model : models) {
    if (model.task == task) found.append(model);
  }
  return found;
}

// The pointer leads into the given model's variant list and is valid as long as that model lives
// unchanged. It is null both for no reference and for one the model doesn't have.
const ModelVariant* variantWithRef(const TTSModelOption& model, const std::optional<QString>& ref) {
  if (!ref) return nullptr;
  for (const ModelVariant& variant : model.variants) {
    if (variant.modelRef == *ref) return &variant;
  }
  return nullptr;
}

// The pseudo-language "any language" ("600+"), however it was typed.
bool isAnyLanguage(const std::optional<QString>& raw) {
  return normalizedLanguageKey(raw.value_or(QString())) == QLatin1String("600+");
}

}  // namespace

// Models that take the voice id "default" when they list no voices of their own;
// syncSelectedVoiceSelection consults this when no voice asset fits.
const QList<QString>& SpeechWorkspaceModel::defaultVoiceModelIDs() {
  static const QList<QString> ids{
      QStringLiteral("qwen3-tts"), QStringLiteral("omnivoice"), QStringLiteral("chatterbox-turbo"),
      QStringLiteral("chatterbox-multilingual"), QStringLiteral("voxcpm")};
  return ids;
}

// The task is compared as well as the id, so an entry with the same id under another task is
// passed over. The result is a copy and stays usable while the callers change the state.
std::optional<TTSModelOption> SpeechWorkspaceModel::selectedModel() const {
  for (const TTSModelOption& model : state_.models) {
    if (model.task == ModelLibraryTask::speech && model.id == state_.selectedModelID) return model;
  }
  return std::nullopt;
}

// Resets the state's speech controls to the model's defaults, each brought into its range. The
// table ties a control id to the state field it sets; an id that is neither there nor "steps" is
// ignored, and a field whose control the model lacks keeps its value.
void SpeechWorkspaceModel::applySpeechControlDefaults(const TTSModelOption& model) {
  static const struct {
    const char* id;
    double SidecarDisplayState::*field;
  } kControls[] = {{"speed", &SidecarDisplayState::speed},
                   {"temperature", &SidecarDisplayState::speechTemperature},
                   {"top_p", &SidecarDisplayState::speechTopP},
                   {"repetition_penalty", &SidecarDisplayState::speechRepetitionPenalty},
                   {"cfg_scale", &SidecarDisplayState::speechCFGScale},
                   {"pace", &SidecarDisplayState::speechPace},
                   {"exaggeration", &SidecarDisplayState::speechExaggeration}};
  for (const SpeechControlOption& control : model.speechControls) {
    // The minimum first, so a range with its minimum above its maximum gives the maximum.
    double value = control.defaultValue;
    if (value < control.minValue) value = control.minValue;
    if (value > control.maxValue) value = control.maxValue;
    if (control.id == QLatin1String("steps")) {
      // A default that is not finite or has no integer form leaves the steps alone.
      if (!std::isfinite(value) || std::fabs(value) > 9.0e15) continue;
      const qint64 steps = std::llround(value);
      changeState([&](SidecarDisplayState& state) { state.speechSteps = steps; });
      continue;
    }
    for (const auto& known : kControls) {
      if (control.id == QLatin1String(known.id)) {
        changeState([&](SidecarDisplayState& state) { state.*known.field = value; });
      }
    }
  }
}

// Switches the speech model and then brings the variant, languages, controls and voice in line
// with it. An id that matches no speech model is still selected and stored, but those dependent
// choices stay as they were. The preferences are stored once at the end, when the choices agree
// with each other.
void SpeechWorkspaceModel::selectModel(const QString& modelID) {
  // Each field is its own change of the published state.
  changeState([&](SidecarDisplayState& state) { state.selectedModelID = modelID; });
  changeState([&](SidecarDisplayState& state) {
    state.selectedLibraryModelID = librarySelectionID(modelID, ModelLibraryTask::speech);
  });
  if (const std::optional<TTSModelOption> model = selectedModel()) {
    const std::optional<QString> variant = variantModelRef(preferredVariant(*model));
    changeState([&](SidecarDisplayState& state) { state.selectedModelVariantRef = variant; });
    // Run before and after the voice is chosen, because each depends on the other. The voice sync
    // filters by language, so a language must be settled first; if that first pass found none, the
    // newly chosen voice may name one in the second. Each value is worked out before its
    // changeState call, since the resolving can change the state itself.
    const auto resolveBoth = [&] {
      const std::optional<QString> single =
          resolvedSpeechLanguageSelection(model, SpeechLanguageScope::single);
      changeState([&](SidecarDisplayState& state) { state.speechLanguage = single; });
      const std::optional<QString> script =
          resolvedSpeechLanguageSelection(model, SpeechLanguageScope::script);
      changeState([&](SidecarDisplayState& state) { state.speechScriptLanguage = script; });
    };
    resolveBoth();
    applySpeechControlDefaults(*model);
    syncSelectedVoiceSelection(*model);
    resolveBoth();
  }
  selectionPreferences_.store(state_);
}

// The plain overload picks a variant by preference; a reference given here then replaces it and is
// stored again. It is not checked against the model's variants. Without one, the preferred variant
// stays.
void SpeechWorkspaceModel::selectModel(const QString& modelID,
                                       const std::optional<QString>& preferredVariantRef) {
  selectModel(modelID);
  if (preferredVariantRef) {
    changeState(
        [&](SidecarDisplayState& state) { state.selectedModelVariantRef = preferredVariantRef; });
  }
  selectionPreferences_.store(state_);
}

void SpeechWorkspaceModel::selectModelVariant(const QString& variantRef) {
  changeState([&](SidecarDisplayState& state) { state.selectedModelVariantRef = variantRef; });
  selectionPreferences_.store(state_);
}

// Fits the current mode's language to a newly chosen voice. For kokoro the voice's own language
// replaces the selected one; for other models, and for a kokoro voice without a language, a
// selection the model supports is kept and the voice is a fallback. The outcome is written even
// when empty, which clears the selection.
void SpeechWorkspaceModel::adjustLanguageForVoiceAsset(const VoiceAsset& asset,
                                                       const QString& voiceID) {
  const std::optional<TTSModelOption> model = selectedModel();
  if (!model) return;
  std::optional<QString> language;
  if (model->id == QLatin1String("kokoro") && asset.primaryLanguage() &&
      !asset.primaryLanguage()->isEmpty()) {
    language = canonicalLanguageSelection(asset.primaryLanguage(), model->languages);
  } else {
    language =
        resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode, asset, voiceID);
  }
  changeState([&](SidecarDisplayState& state) {
    setRawSpeechLanguageSelection(state, language, SpeechLanguageScope::currentMode);
  });
}

// Selects a voice by its asset and derives the voice id from it. An unknown asset id changes
// nothing, not even the recent list.
void SpeechWorkspaceModel::selectVoiceAsset(const QString& voiceAssetID) {
  const auto found =
      std::find_if(state_.voiceAssets.cbegin(), state_.voiceAssets.cend(),
                   [&](const VoiceAsset& asset) { return asset.id() == voiceAssetID; });
  if (found == state_.voiceAssets.cend()) return;
  const VoiceAsset asset = *found;
  // A preset speaks under its own runtime voice id. Any other asset, or a preset without such an
  // id, goes under "default", and the asset id carries the actual choice.
  const QString voiceID = asset.sourceType() == VoiceSourceType::preset && asset.runtimeVoiceID()
                              ? *asset.runtimeVoiceID()
                              : QStringLiteral("default");
  changeState([&](SidecarDisplayState& state) { state.selectedVoiceAssetID = voiceAssetID; });
  changeState([&](SidecarDisplayState& state) { state.selectedVoiceID = voiceID; });
  // "qwen3-tts-custom-voice" keeps its languages when a voice asset is picked.
  if (const std::optional<TTSModelOption> model = selectedModel();
      model && model->id != QLatin1String("qwen3-tts-custom-voice")) {
    adjustLanguageForVoiceAsset(asset, voiceID);
  }
  rememberRecentSpeechVoiceAsset(voiceAssetID);
  selectionPreferences_.store(state_);
}

// The counterpart of selectVoiceAsset: it starts from a voice id and looks for the asset. The
// voice id is kept in either case; with no match the asset selection is cleared, so the state
// doesn't pair the new voice with the previous asset.
void SpeechWorkspaceModel::selectVoice(const QString& voiceID) {
  changeState([&](SidecarDisplayState& state) { state.selectedVoiceID = voiceID; });
  const auto found =
      std::find_if(state_.voiceAssets.cbegin(), state_.voiceAssets.cend(), [&](const auto& a) {
        // The asset must also suit the selected model, since the same runtime voice id may occur
        // in presets of several models. A preset without a runtime id doesn't match.
        return a.sourceType() == VoiceSourceType::preset && a.runtimeVoiceID() == voiceID &&
               a.compatibleModelIDs().contains(state_.selectedModelID);
      });
  if (found != state_.voiceAssets.cend()) {
    const VoiceAsset asset = *found;
    changeState([&](SidecarDisplayState& state) { state.selectedVoiceAssetID = asset.id(); });
    rememberRecentSpeechVoiceAsset(asset.id());
    adjustLanguageForVoiceAsset(asset, voiceID);
  } else {
    changeState([](SidecarDisplayState& state) { state.selectedVoiceAssetID.clear(); });
  }
  selectionPreferences_.store(state_);
}

// The language is reduced to a form the model knows and written, and then resolved and written
// again. The first write is needed because the resolving reads the state and not the argument. If
// the given language is empty or unknown to the model, the second write can put in a fallback from
// the voice or the model.
void SpeechWorkspaceModel::setSpeechLanguage(const std::optional<QString>& language,
                                             SpeechLanguageScope scope) {
  const std::optional<TTSModelOption> model = selectedModel();
  const std::optional<QString> canonical =
      canonicalLanguageSelection(language, model ? model->languages : QList<QString>{});
  changeState(
      [&](SidecarDisplayState& state) { setRawSpeechLanguageSelection(state, canonical, scope); });
  if (model) {
    const std::optional<QString> resolved = resolvedSpeechLanguageSelection(model, scope);
    changeState(
        [&](SidecarDisplayState& state) { setRawSpeechLanguageSelection(state, resolved, scope); });
    // Voices are filtered by language, so the selected one may no longer fit and is checked again
    // after the change.
    syncSelectedVoiceSelection(*model);
  }
  selectionPreferences_.store(state_);
}

// Picks model, language and voice for an asset, in that order. selectModel chooses a voice of its
// own, so the wanted asset has to be selected after it.
void SpeechWorkspaceModel::useVoiceAssetInSpeech(const QString& voiceAssetID) {
  const auto found =
      std::find_if(state_.voiceAssets.cbegin(), state_.voiceAssets.cend(),
                   [&](const VoiceAsset& asset) { return asset.id() == voiceAssetID; });
  if (found == state_.voiceAssets.cend()) return;
  const VoiceAsset asset = *found;
  const std::optional<QString> preferred = preferredSpeechModelID(asset, state_);
  // Selecting the model again would reset the speech controls to their defaults, so it is skipped
  // when the preferred model is already selected.
  if (preferred && *preferred != state_.selectedModelID) selectModel(*preferred);
  if (const std::optional<TTSModelOption> model = selectedModel();
      model && asset.primaryLanguage() && !asset.primaryLanguage()->isEmpty() &&
      model->id != QLatin1String("qwen3-tts-custom-voice")) {
    const std::optional<QString> language =
        canonicalLanguageSelection(asset.primaryLanguage(), model->languages);
    // The asset's language is set ahead of selectVoiceAsset, because the resolving there keeps a
    // supported language that is already selected. With the old one still in the state, that one
    // would win over the asset's.
    changeState([&](SidecarDisplayState& state) {
      setRawSpeechLanguageSelection(state, language, SpeechLanguageScope::currentMode);
    });
  }
  selectVoiceAsset(voiceAssetID);
}

// Nothing is awaited here, and QCoro tasks start at once, so the change is complete when the call
// returns. The iterator is last used before selectModel changes the state; the call after it
// searches by id again.
QCoro::Task<void> SpeechWorkspaceModel::useVoiceAssetInSpeechAutomatically(QString voiceAssetID) {
  const auto found =
      std::find_if(state_.voiceAssets.cbegin(), state_.voiceAssets.cend(),
                   [&](const VoiceAsset& asset) { return asset.id() == voiceAssetID; });
  if (found == state_.voiceAssets.cend()) co_return;
  const std::optional<QString> preferred = preferredSpeechModelID(*found, state_);
  if (preferred && *preferred != state_.selectedModelID) selectModel(*preferred);
  useVoiceAssetInSpeech(voiceAssetID);
}

QCoro::Task<void> SpeechWorkspaceModel::prepareVoiceAssetForSpeechAndUse(QString voiceAssetID) {
  QCoro::Task<void> use = useVoiceAssetInSpeechAutomatically(std::move(voiceAssetID));
  co_await use;
}

// Keeps the recently used assets with the newest first and without repeats: remembering c in a, b,
// c gives c, a, b. A blank id is ignored.
void SpeechWorkspaceModel::rememberRecentSpeechVoiceAsset(const QString& voiceAssetID) {
  const QString id = text::trimmedWhitespaceAndNewlines(voiceAssetID);
  if (id.isEmpty()) return;
  changeState([&](SidecarDisplayState& state) {
    state.recentSpeechVoiceAssetIDs.removeAll(id);
    state.recentSpeechVoiceAssetIDs.prepend(id);
    // The new id is at the front, so the cut to 20 drops the one unused for longest.
    if (state.recentSpeechVoiceAssetIDs.size() > 20) state.recentSpeechVoiceAssetIDs.resize(20);
  });
}

// Takes in a new model list and repairs the selections that depend on it. The list goes into the
// state first, since selectedModel and the follow-ups read it from there; the models are settled
// next, then their variants, languages and voices, and the preferences are stored last.
void SpeechWorkspaceModel::applyModels(const QList<TTSModelOption>& models) {
  speechSelectableVoiceAssetsCache.clear();
  changeState([&](SidecarDisplayState& state) { state.models = models; });
  const QList<TTSModelOption> speechModels = modelsWithTask(models, ModelLibraryTask::speech);
  const QList<TTSModelOption> voiceSwapModels = modelsWithTask(models, ModelLibraryTask::voiceSwap);

  const auto current = std::find_if(speechModels.begin(), speechModels.end(),
                                    [&](const auto& m) { return m.id == state_.selectedModelID; });
  const bool anyReady = std::any_of(speechModels.begin(), speechModels.end(), [](const auto& m) {
    return isSpeechModelReady(m, std::nullopt);
  });
  // The selection is replaced if it has left the list, or if it isn't ready while some other
  // speech model is. When none is ready it stays, so a list without a ready model doesn't throw
  // away the user's choice.
  if (current == speechModels.end() ||
      (!isSpeechModelReady(*current, state_.selectedModelVariantRef) && anyReady)) {
    // An empty list gives an empty id. selectedModel then finds nothing, and the branch below
    // clears the variant.
    const QString best = selectBestModelID(speechModels).value_or(QString());
    changeState([&](SidecarDisplayState& state) { state.selectedModelID = best; });
  }

  // For voice conversion, presence in the list is enough to keep the selection; readiness isn't
  // asked for here.
  const bool voiceSwapKept =
      std::any_of(voiceSwapModels.begin(), voiceSwapModels.end(),
                  [&](const auto& m) { return m.id == state_.selectedVoiceSwapModelID; });
  if (!voiceSwapKept) {
    const QString best = selectBestModelID(voiceSwapModels).value_or(QString());
    changeState([&](SidecarDisplayState& state) { state.selectedVoiceSwapModelID = best; });
  }

  if (const std::optional<TTSModelOption> model = selectedModel()) {
    applySpeechModelFollowUps(*model);
  } else {
    changeState([](SidecarDisplayState& state) { state.selectedModelVariantRef.reset(); });
  }
  // This follows the speech part on purpose: that part may fill an empty library selection, and an
  // empty one would be taken over by the voice-conversion model here.
  applyVoiceSwapFollowUps(voiceSwapModels);
  selectionPreferences_.store(state_);
}

// Brings the languages, controls, voice and variant in line with the selected model after a list
// update. Unlike selectModel, it keeps a variant that is still available and, with it, a library
// selection that isn't empty.
void SpeechWorkspaceModel::applySpeechModelFollowUps(const TTSModelOption& model) {
  const std::optional<QString> language =
      resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode);
  changeState([&](SidecarDisplayState& state) { state.speechLanguage = language; });
  const std::optional<QString> scriptLanguage =
      resolvedSpeechLanguageSelection(model, SpeechLanguageScope::script);
  changeState([&](SidecarDisplayState& state) { state.speechScriptLanguage = scriptLanguage; });
  applySpeechControlDefaults(model);
  syncSelectedVoiceSelection(model);

  const QString libraryID = librarySelectionID(model.id, ModelLibraryTask::speech);
  // The pointer goes into model, which applyModels holds as its own copy, so the state changes
  // below don't affect it.
  const ModelVariant* kept = variantWithRef(model, state_.selectedModelVariantRef);
  if (kept && kept->status == ModelStatus::available) {
    if (state_.selectedLibraryModelID.isEmpty()) {
      changeState([&](SidecarDisplayState& state) { state.selectedLibraryModelID = libraryID; });
    }
    return;
  }
  const std::optional<QString> preferred = variantModelRef(preferredVariant(model));
  // The old variant is gone or not available, so the variant and the library selection move to
  // this model together in one change.
  changeState([&](SidecarDisplayState& state) {
    state.selectedModelVariantRef = preferred;
    state.selectedLibraryModelID = libraryID;
  });
}

// Does the same for the voice-conversion model: clears a voice that no longer fits, moves the
// library selection if it may, and settles the variant. Without a conversion model it clears the
// variant and stops.
void SpeechWorkspaceModel::applyVoiceSwapFollowUps(const QList<TTSModelOption>& voiceSwapModels) {
  const std::optional<TTSModelOption> model =
      viewModelPart<SpeechVoiceSwapWorkspace>(viewModel()).voiceSwapConversionModel();
  if (!model) {
    changeState([](SidecarDisplayState& state) { state.selectedVoiceSwapModelVariantRef.reset(); });
    return;
  }
  syncSelectedVoiceSwapSelection(*model);
  const QString library = state_.selectedLibraryModelID;
  // The library selection is moved if it is empty or already on some voice-conversion model. One
  // that points at a speech model is left alone, so a list update doesn't pull the user away from
  // it.
  const bool libraryOnVoiceSwap =
      library.isEmpty() ||
      std::any_of(voiceSwapModels.begin(), voiceSwapModels.end(), [&](const auto& m) {
        return library == librarySelectionID(m.id, ModelLibraryTask::voiceSwap);
      });
  if (libraryOnVoiceSwap) {
    const QString libraryID = librarySelectionID(model->id, ModelLibraryTask::voiceSwap);
    changeState([&](SidecarDisplayState& state) { state.selectedLibraryModelID = libraryID; });
  }
  // A variant that still exists is kept whatever its status, whereas the speech side also asks for
  // it to be available.
  if (variantWithRef(*model, state_.selectedVoiceSwapModelVariantRef)) return;
  const std::optional<QString> preferred = variantModelRef(preferredVariant(*model));
  changeState(
      [&](SidecarDisplayState& state) { state.selectedVoiceSwapModelVariantRef = preferred; });
}

// The qualified name in the lambda is needed: an unqualified call would find this member function
// and not the free function that works on the state. The state is changed only when the check says
// the voice must be cleared, which avoids a needless change.
void SpeechWorkspaceModel::syncSelectedVoiceSwapSelection(const TTSModelOption& /*model*/) {
  if (!shouldClearVoiceSwapSelection(state_)) return;
  changeState(
      [](SidecarDisplayState& state) { ondara::core::syncSelectedVoiceSwapSelection(state); });
}

// Takes in a new list of voice assets. The cached selectable voices are dropped first, as they
// were worked out from the old list. Both voice selections are then checked, since the asset
// behind either may be gone.
void SpeechWorkspaceModel::applyVoiceAssets(const QList<VoiceAsset>& assets) {
  speechSelectableVoiceAssetsCache.clearAndAdvanceRevision();
  changeState([&](SidecarDisplayState& state) { state.voiceAssets = assets; });
  if (const std::optional<TTSModelOption> model = selectedModel()) {
    syncSelectedVoiceSelection(*model);
  }
  if (const std::optional<TTSModelOption> model =
          viewModelPart<SpeechVoiceSwapWorkspace>(viewModel()).voiceSwapConversionModel()) {
    syncSelectedVoiceSwapSelection(*model);
  }
  selectionPreferences_.store(state_);
}

// Finds the language for a scope: the selection if the model supports it, then the voice's
// language, then for kokoro the one its voice id implies, then the model's first explicit
// language. It does not write its result; callers do that. It can change the state in one case,
// for omnivoice below.
std::optional<QString> SpeechWorkspaceModel::resolvedSpeechLanguageSelection(
    const std::optional<TTSModelOption>& model, SpeechLanguageScope scope,
    const std::optional<VoiceAsset>& preferredVoiceAsset,
    const std::optional<QString>& preferredVoiceAssetID) {
  if (!model) return std::nullopt;
  const std::optional<QString> raw = rawSpeechLanguageSelection(state_, scope);
  const std::optional<QString> canonical = canonicalLanguageSelection(raw, model->languages);
  // For omnivoice no fallback is tried, so an empty result stays empty whatever the voice is. "Any
  // language" is stored as no selection, so the state is cleared as well.
  if (model->id == QLatin1String("omnivoice")) {
    if (isAnyLanguage(raw)) {
      changeState([&](SidecarDisplayState& state) {
        setRawSpeechLanguageSelection(state, std::nullopt, scope);
      });
      return std::nullopt;
    }
    return canonical;
  }
  if (canonical) return canonical;

  // The pointer leads to the caller's asset or into the state's list. Nothing between here and its
  // use changes that list, and a change added in between could leave it dangling.
  const VoiceAsset* asset = preferredVoiceAsset ? &*preferredVoiceAsset : nullptr;
  if (!asset) {
    const auto found = std::find_if(
        state_.voiceAssets.begin(), state_.voiceAssets.end(),
        [&](const VoiceAsset& candidate) { return candidate.id() == state_.selectedVoiceAssetID; });
    if (found != state_.voiceAssets.end()) asset = &*found;
  }
  // The first source that names a language decides; that language is canonicalised only at the
  // end, so one that canonicalises to nothing ("auto") gives no language.
  std::optional<QString> language = voiceAssetPrimaryLanguage(asset);
  if (!language && model->id == QLatin1String("kokoro")) {
    language = kokoroVoiceLanguage(preferredVoiceAssetID.value_or(state_.selectedVoiceID));
  }
  if (!language) return ModelLanguageCatalog::firstExplicitLanguage(model->id, model->languages);
  return canonicalLanguageSelection(language, model->languages);
}

// Makes the selected asset and voice fit the model and its language. With no assets loaded it
// leaves an existing selection alone, so a choice made earlier survives until the assets arrive;
// only when both ids are empty does it take the model's first voice.
void SpeechWorkspaceModel::syncSelectedVoiceSelection(const TTSModelOption& model) {
  if (state_.voiceAssets.isEmpty()) {
    if (!state_.selectedVoiceAssetID.isEmpty() || !state_.selectedVoiceID.isEmpty() ||
        model.voices.isEmpty()) {
      return;
    }
    changeState([&](SidecarDisplayState& state) { state.selectedVoiceID = model.voices.front(); });
    return;
  }
  const std::optional<QString> language =
      resolvedSpeechLanguageSelection(model, SpeechLanguageScope::currentMode);
  const QList<VoiceAsset> candidates =
      speechSelectableVoiceAssets(speechVoiceContext(), model, language, state_.voiceAssets);
  if (!candidates.isEmpty()) {
    // The current asset is kept if it is still a candidate. Failing that, a preset with the
    // selected voice id is taken, which recovers the asset when only the voice is known, and last
    // the first candidate.
    auto chosen = std::find_if(candidates.begin(), candidates.end(), [&](const VoiceAsset& a) {
      return a.id() == state_.selectedVoiceAssetID;
    });
    if (chosen == candidates.end()) {
      chosen = std::find_if(candidates.begin(), candidates.end(), [&](const VoiceAsset& a) {
        return a.sourceType() == VoiceSourceType::preset && a.runtimeVoiceID() &&
               *a.runtimeVoiceID() == state_.selectedVoiceID;
      });
    }
    if (chosen == candidates.end()) chosen = candidates.begin();
    const VoiceAsset asset = *chosen;
    const bool preset = asset.sourceType() == VoiceSourceType::preset && asset.runtimeVoiceID();
    // Both ids are set in one change, so observers don't see the new asset with the old voice.
    changeState([&](SidecarDisplayState& state) {
      state.selectedVoiceAssetID = asset.id();
      state.selectedVoiceID = preset ? *asset.runtimeVoiceID() : QStringLiteral("default");
    });
    return;
  }
  changeState([&](SidecarDisplayState& state) {
    state.selectedVoiceAssetID.clear();
    // With no fitting asset the voice id must stand alone. For a model with voices a and b, a
    // selected b stays and a selected c becomes a. A model that lists none gets "default" if it is
    // among defaultVoiceModelIDs; otherwise the voice id is left as it was.
    if (model.voices.isEmpty()) {
      if (defaultVoiceModelIDs().contains(model.id))
        state.selectedVoiceID = QStringLiteral("default");
    } else if (!model.voices.contains(state.selectedVoiceID)) {
      state.selectedVoiceID = model.voices.front();
    }
  });
}

}  // namespace ondara::core
