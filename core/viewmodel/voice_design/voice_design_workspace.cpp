// Voice design: the design settings with their limits, the origin model with its defaults, the
// language a fresh design starts with, the name shuffle, and the draft, its preview and its save.
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <algorithm>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/engine_client/media_upload.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/settings/settings.hpp"
#include "core/text/long_text_split.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"
#include "core/viewmodel/voice_design/voice_design_rules.hpp"
#include "core/viewmodel/voice_design/voice_design_workspace_model.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "core/viewmodel/voice_rules.hpp"

namespace ondara::core {
namespace {

// Deletes the file when it is a temporary preview of the application's own folder.
void deleteTemporaryVoicePreview(const std::optional<QUrl>& url) {
  // A missing or remote URL is ignored, and without a known temporary folder nothing is deleted.
  // Callers can therefore pass whatever URL they held before.
  if (!url || !url->isLocalFile()) return;
  const std::optional<QString> folder = client::temporaryAudioFolder();
  if (folder && isTemporaryVoicePreviewFile(url->toLocalFile(), *folder)) {
    QFile::remove(url->toLocalFile());
  }
}

// The sampling values of a preview or a save request.
template <typename Request>
void setSampling(Request& request, const VoiceDesignSampling& sampling) {
  // A template because preview and save requests are separate types that share these field names.
  // Unset steps and CFG scale stay unset in the request.
  request.temperature = sampling.temperature;
  request.topP = sampling.topP;
  request.repetitionPenalty = sampling.repetitionPenalty;
  request.steps = sampling.steps;
  request.cfgScale = sampling.cfgScale;
}

}  // namespace

// -- Settings ------------------------------------------------------------------------------------

void VoiceDesignWorkspaceModel::setVoiceDesignName(const QString& name) {
  changeState([&](SidecarDisplayState& state) { state.voiceDesignName = name; });
}

void VoiceDesignWorkspaceModel::setVoiceDesignGender(const QString& gender) {
  changeState([&](SidecarDisplayState& state) { state.voiceDesignGender = gender; });
}

void VoiceDesignWorkspaceModel::setVoiceDesignLanguage(const QString& language) {
  changeState([&](SidecarDisplayState& state) { state.voiceDesignLanguage = language; });
  // Stored after the change, since the preferences are taken from the state as it is now.
  selectionPreferences_.store(state_);
}

void VoiceDesignWorkspaceModel::setVoiceDesignSampling(std::optional<double> temperature,
                                                       std::optional<double> topP,
                                                       std::optional<double> repetitionPenalty) {
  // An unset argument leaves its value alone, so one slider can be changed by itself. Values out
  // of range are moved to the nearest limit: a temperature of 2.0 becomes 1.3 and a top-p of 0.5
  // becomes 0.7.
  changeState([&](SidecarDisplayState& state) {
    if (temperature) state.voiceDesignTemperature = std::clamp(*temperature, 0.6, 1.3);
    if (topP) state.voiceDesignTopP = std::clamp(*topP, 0.7, 1.0);
    if (repetitionPenalty) {
      state.voiceDesignRepetitionPenalty = std::clamp(*repetitionPenalty, 1.0, 1.3);
    }
  });
}

void VoiceDesignWorkspaceModel::setVoiceDesignSteps(qint64 steps) {
  changeState([&](SidecarDisplayState& state) {
    // Limits the steps to 4 through 64, so a request for 100 is kept as 64.
    state.voiceDesignSteps = std::clamp<qint64>(steps, 4, 64);
  });
}

void VoiceDesignWorkspaceModel::setVoiceDesignCFGScale(double scale) {
  changeState(
      [&](SidecarDisplayState& state) { state.voiceDesignCFGScale = std::clamp(scale, 0.0, 4.0); });
}

void VoiceDesignWorkspaceModel::setOmniVoiceTags(const QSet<QString>& tags) {
  changeState([&](SidecarDisplayState& state) { state.voiceDesignOmniVoiceTags = tags; });
}

void VoiceDesignWorkspaceModel::setVoiceDesignStyleTags(const QString& tags) {
  changeState([&](SidecarDisplayState& state) { state.voiceDesignStyleTags = tags; });
}

void VoiceDesignWorkspaceModel::setVoiceDesignInputText(const QString& text) {
  changeState([&](SidecarDisplayState& state) { state.voiceDesignInputText = text; });
}

void VoiceDesignWorkspaceModel::setVoiceDesignInstructions(const QString& text) {
  changeState([&](SidecarDisplayState& state) { state.voiceDesignInstructions = text; });
}

void VoiceDesignWorkspaceModel::setVoiceDesignOriginModelID(const QString& modelID) {
  // Decided before the state changes, because the change overwrites the ID compared here. Choosing
  // the same origin again keeps the draft.
  const bool dropsDraft =
      modelID != state_.voiceDesignOriginModelID && state_.currentVoiceDesignDraft.has_value();
  changeState([&](SidecarDisplayState& state) {
    state.voiceDesignOriginModelID = modelID;
    if (dropsDraft) state.currentVoiceDesignDraft.reset();
    // Runs even when the ID is unchanged, so choosing an origin again puts its defaults back.
    // OmniVoice starts at 32 steps and VoxCPM at 10; any other origin resets the three sampling
    // values and leaves steps and CFG scale as they were.
    if (modelID == kOmniVoiceModelID || modelID == kVoxCPMModelID) {
      state.voiceDesignSteps = modelID == kOmniVoiceModelID ? 32 : 10;
      state.voiceDesignCFGScale = 2.0;
    } else {
      state.voiceDesignTemperature = 0.9;
      state.voiceDesignTopP = 1.0;
      state.voiceDesignRepetitionPenalty = 1.05;
    }
  });
  // The preview belongs to the dropped draft, so its playback, URL and fingerprint go too. It runs
  // outside the state change because it makes changes of its own to the playback session.
  if (dropsDraft) clearVoiceDesignPreview();
  selectionPreferences_.store(state_);
}

void VoiceDesignWorkspaceModel::prepareVoiceDesignForTargetLanguage(
    const std::optional<QString>& target) {
  // Settles the language first, since the choice of origin below depends on it. The current design
  // language and the preferred default are handed in along with the target.
  const QString language =
      resolvedVoiceLanguage(target, state_.voiceDesignLanguage, isVoiceDesignLanguage,
                            selectionPreferences_.defaultLanguageName());
  const QString origin = text::trimmedWhitespaceAndNewlines(state_.voiceDesignOriginModelID);
  const bool hasTarget = target && !text::trimmedWhitespaceAndNewlines(*target).isEmpty();
  // Without a target, an origin that supports the language is kept. A target of blanks counts as
  // no target. With a real target the origin is picked from the language, even if the current one
  // would support it.
  if (!hasTarget && voiceDesignOriginSupportsLanguage(origin, language)) {
    const bool known = origin == kQwen3VoiceDesignModelID || origin == kVoxCPMModelID ||
                       origin == kOmniVoiceModelID;
    // An ID outside the three known ones is replaced by the Qwen3 origin. Both branches go through
    // the setter, so the sampling defaults are restored and a changed origin drops the draft.
    setVoiceDesignOriginModelID(known ? origin : kQwen3VoiceDesignModelID);
  } else {
    setVoiceDesignOriginModelID(voiceDesignOrigin(language));
  }
  changeState([&](SidecarDisplayState& state) {
    state.voiceDesignLanguage = LanguageMetadata::displayName(language);
  });
  // The setter above has already stored the preferences, but with the old language; this second
  // store records the new one.
  selectionPreferences_.store(state_);
}

void VoiceDesignWorkspaceModel::prepareVoiceCloneForTargetLanguage(
    const std::optional<QString>& target,
    const std::function<bool(const QString&)>& supportsLanguage) {
  // Works like the language step for voice design, but the caller supplies the test for supported
  // languages, and no origin or draft is touched.
  const QString language =
      resolvedVoiceLanguage(target, state_.voiceCloneLanguage, supportsLanguage,
                            selectionPreferences_.defaultLanguageName());
  changeState([&](SidecarDisplayState& state) {
    state.voiceCloneLanguage = LanguageMetadata::displayName(language);
  });
  selectionPreferences_.store(state_);
}

void VoiceDesignWorkspaceModel::setVoiceCloneLanguage(const QString& language) {
  changeState([&](SidecarDisplayState& state) { state.voiceCloneLanguage = language; });
  selectionPreferences_.store(state_);
}

// -- Name shuffle --------------------------------------------------------------------------------

QCoro::Task<QString> AppViewModelBase::suggestedVoiceName(QString workflow,
                                                          VoiceNameSuggestionRequest request) {
  // Starts from the fallback name and replaces it only when the engine gives a usable one.
  // Exceptions from the request are caught and logged, so callers get a name back and can clear
  // their busy flag without an error path.
  const QString fallback = request.fallbackName.value_or(QString());
  QString name = fallback;
  QString source;
  std::optional<QString> failure;
  // A local copy, so that nothing after the await reads a member. The rest uses locals and
  // parameters passed by value, which live in the coroutine frame.
  auto sidecar = sidecar_;
  try {
    auto suggestion = sidecar->suggestVoiceName(request);
    const VoiceNameSuggestionResponse answer = co_await suggestion;
    // Takes the first name alone; a blank one counts as no answer, even if more names follow.
    const QString first = answer.names.isEmpty()
                              ? QString()
                              : text::trimmedWhitespaceAndNewlines(answer.names.front());
    if (first.isEmpty()) {
      source = QStringLiteral("fallback_empty_llm");
    } else {
      name = first;
      source = answer.source;
    }
  } catch (const std::exception& error) {
    source = QStringLiteral("fallback_error");
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    source = QStringLiteral("fallback_error");
    // An exception of unknown type has no message. The empty text leaves the "error" entry out
    // below, and the source "fallback_error" still marks the failure.
    failure = QString();
  }
  RuntimeDiagnosticsLogger::Metadata metadata{
      {QStringLiteral("workflow"), workflow},
      {QStringLiteral("trigger"), QStringLiteral("random")},
      {QStringLiteral("source"), source},
      {QStringLiteral("language"), request.language.value_or(QString())},
      {QStringLiteral("gender"), request.gender.value_or(QString())},
      {QStringLiteral("name"), name},
      {QStringLiteral("fallback_name"), fallback}};
  if (failure && !failure->isEmpty()) metadata.insert(QStringLiteral("error"), *failure);
  RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("voice_name.suggestion.completed"),
                                        metadata);
  co_return name;
}

QCoro::Task<void> VoiceDesignWorkspaceModel::randomizeVoiceDesignName() {
  if (state_.isRandomizingVoiceDesignName) co_return;
  // A reference into the live state, read only before the first await; after that the draft may
  // have been replaced or dropped.
  const std::optional<VoiceDesignDraft>& draft = state_.currentVoiceDesignDraft;
  // With a draft, the name is based on the texts the draft was made from, not on later edits in
  // the input fields.
  const QString description =
      draft ? draft->designText
            : text::trimmedWhitespaceAndNewlines(state_.voiceDesignInstructions);
  const QString sample =
      draft ? draft->sampleText : text::trimmedWhitespaceAndNewlines(state_.voiceDesignInputText);
  // A fresh seed for each shuffle goes into both the instructions and the fallback text, so that
  // repeated shuffles of an unchanged design do not send identical input.
  const QString seed = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  VoiceNameSuggestionRequest request;
  request.instructions = description + QStringLiteral("\nRandomization seed: ") + seed;
  request.sampleText = sample;
  request.language = state_.voiceDesignLanguage;
  request.gender = state_.voiceDesignGender;
  request.styleTags = VoiceMetadata::parseStyleTags(state_.voiceDesignStyleTags);
  request.fallbackName =
      fallbackVoiceName(state_.voiceDesignLanguage, state_.voiceDesignGender,
                        description + QLatin1Char('\n') + sample + QLatin1Char('\n') + seed);
  // Asks the engine not to offer the name already shown.
  request.excludedNames = {state_.voiceDesignName};
  changeState([](SidecarDisplayState& state) { state.isRandomizingVoiceDesignName = true; });
  // The view model may be destroyed while the engine answers. The guarded pointer is tested after
  // the await, before any member is used.
  ViewModelPointer<VoiceDesignWorkspaceModel> self(this);
  auto suggestion = suggestedVoiceName(QStringLiteral("voice_design"), request);
  const QString name = co_await suggestion;
  if (!self) co_return;
  // The field and the draft's suggested name change together with the flag, so no observer sees
  // the new name while the shuffle still counts as running. The draft is tested again because it
  // may have gone meanwhile.
  self->changeState([&name](SidecarDisplayState& state) {
    state.voiceDesignName = name;
    if (state.currentVoiceDesignDraft) state.currentVoiceDesignDraft->suggestedName = name;
    state.isRandomizingVoiceDesignName = false;
  });
}

// -- Draft and preview lifetime ------------------------------------------------------------------

void VoiceDesignWorkspaceModel::clearVoiceDesignDraft() {
  changeState([](SidecarDisplayState& state) { state.currentVoiceDesignDraft.reset(); });
  clearVoiceDesignPreview();
}

// Clears the name as well as the draft, the two things hasVoiceDesignDraftContent looks at. The
// script, the instructions and the settings stay.
void VoiceDesignWorkspaceModel::resetVoiceDesignDraftState() {
  changeState([](SidecarDisplayState& state) {
    state.voiceDesignName.clear();
    state.currentVoiceDesignDraft.reset();
  });
  clearVoiceDesignPreview();
}

bool VoiceDesignWorkspaceModel::hasVoiceDesignDraftContent() const {
  return !text::trimmedWhitespaceAndNewlines(state_.voiceDesignName).isEmpty() ||
         state_.currentVoiceDesignDraft.has_value();
}

void VoiceDesignWorkspaceModel::clearVoiceDesignPreview() {
  // Copied before the member is reset, since the file is deleted last.
  const std::optional<QUrl> kept = currentVoiceDesignPreviewAudioURL_;
  // Stops the shared player only while it holds the design preview, so speech or another source
  // keeps playing. Playback ends before the file is removed, so the player does not lose a file it
  // is using.
  if (playbackSession_.currentPlaybackSource() == PlaybackSource::voiceDesignPreview) {
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).stopPlayback();
    playbackSession_.setCurrentPlaybackSource(std::nullopt);
    playbackSession_.setPlaybackState(PlaybackState::idle());
  }
  currentVoiceDesignPreviewAudioURL_.reset();
  currentVoiceDesignPreviewFingerprint_.reset();
  deleteTemporaryVoicePreview(kept);
}

QString VoiceDesignWorkspaceModel::omniVoiceDesignText(const QString& gender) const {
  return VoiceMetadata::omniVoiceDesignText(state_.voiceDesignOmniVoiceTags,
                                            state_.voiceDesignLanguage, gender);
}

// Gives the preview file that may be saved for this draft. It needs a stored fingerprint equal to
// the draft's own: if the script changed from "Hello" to "Hello there" in a newer draft, the old
// preview no longer counts and the save asks for a new one.
std::optional<QString> VoiceDesignWorkspaceModel::approvedVoiceDesignPreviewPath(
    const VoiceDesignDraft& draft) const {
  if (!currentVoiceDesignPreviewFingerprint_ || !currentVoiceDesignPreviewAudioURL_ ||
      *currentVoiceDesignPreviewFingerprint_ != voiceDesignPreviewFingerprint(draft)) {
    return std::nullopt;
  }
  // A URL that is not local gives an empty path, which fails the file test. The test also catches
  // a preview deleted from disk since it was made.
  const QString path = currentVoiceDesignPreviewAudioURL_->toLocalFile();
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return path;
}

// -- Generate, preview, save ---------------------------------------------------------------------

QCoro::Task<void> VoiceDesignWorkspaceModel::generateVoiceDesignDraft() {
  if (state_.isGeneratingVoiceDesignDraft) co_return;
  const QString sample = text::trimmedWhitespaceAndNewlines(state_.voiceDesignInputText);
  if (sample.isEmpty()) {
    applyError(voiceDesignError(VoiceDesignIssue::sampleRequired), state_.phase);
    co_return;
  }
  // OmniVoice's design text is built from the chosen tags, language and gender, so written
  // instructions are neither used nor required for it.
  const bool omniVoice = state_.voiceDesignOriginModelID == kOmniVoiceModelID;
  const QString designText =
      omniVoice ? omniVoiceDesignText(state_.voiceDesignGender)
                : text::trimmedWhitespaceAndNewlines(state_.voiceDesignInstructions);
  if (!omniVoice && designText.isEmpty()) {
    applyError(voiceDesignError(VoiceDesignIssue::instructionsRequired), state_.phase);
    co_return;
  }
  VoiceDesignDraft draft;
  draft.summary = voiceDesignSummary(designText);
  draft.sampleText = sample;
  draft.designText = designText;
  draft.originModelID = state_.voiceDesignOriginModelID;
  draft.languages = voiceLanguages(state_.voiceDesignLanguage, sample);
  draft.generatedAt = environment_.clock->wallNow();
  // The draft must be in the state before the preview starts, because previewVoiceDesignSample
  // reads it from there. The input checks above return earlier, so a refused attempt leaves the
  // former draft in place.
  changeState([&draft](SidecarDisplayState& state) {
    state.isGeneratingVoiceDesignDraft = true;
    clearErrorText(state);
    state.currentVoiceDesignDraft = draft;
  });
  ViewModelPointer<VoiceDesignWorkspaceModel> self(this);
  // The preview publishes its own errors and returns normally, so a failed preview keeps the new
  // draft, and the play button can try again without generating it anew.
  auto preview = previewVoiceDesignSample();
  co_await preview;
  if (!self) co_return;
  self->changeState([](SidecarDisplayState& state) { state.isGeneratingVoiceDesignDraft = false; });
}

QCoro::Task<void> VoiceDesignWorkspaceModel::previewVoiceDesignSample() {
  if (state_.isPreviewingVoiceDesign) co_return;
  if (!state_.currentVoiceDesignDraft) {
    applyError(voiceDesignError(VoiceDesignIssue::draftMissingForPreview), state_.phase);
    co_return;
  }
  // A copy, because the draft in the state can be replaced or dropped while the engine works.
  const VoiceDesignDraft draft = *state_.currentVoiceDesignDraft;
  changeState([](SidecarDisplayState& state) {
    state.isPreviewingVoiceDesign = true;
    clearErrorText(state);
  });
  VoiceDesignPreviewRequest request;
  request.sampleText = draft.sampleText;
  // The identity note is added here and not kept in the draft, so the draft's design text stays as
  // written and a gender chosen later still takes effect.
  request.designText = draft.originModelID == kOmniVoiceModelID
                           ? omniVoiceDesignText(state_.voiceDesignGender)
                           : designTextWithIdentityNote(draft.designText, state_.voiceDesignGender);
  request.originModelID = draft.originModelID;
  if (!draft.languages.isEmpty()) request.language = draft.languages.front();
  setSampling(request, voiceDesignSampling(draft.originModelID, state_));
  // Taken from the copied draft before the request, so the result is tied to the texts that were
  // sent. If another draft is in the state by the time the audio arrives, the fingerprints differ
  // and the preview cannot be saved for it.
  const QString fingerprint = voiceDesignPreviewFingerprint(draft);
  // The old file is remembered, not deleted, so a failed request leaves the former preview
  // playable.
  const std::optional<QUrl> previous = currentVoiceDesignPreviewAudioURL_;

  ViewModelPointer<VoiceDesignWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  // The lambda holds its own copies of the client and the request, so the call does not depend on
  // members or on locals of this function.
  auto handled = withErrorHandling<SpeechResult>(
      [sidecar, request]() -> QCoro::Task<SpeechResult> {
        auto preview = sidecar->previewVoiceDesign(request);
        co_return co_await preview;
      },
      AppErrorEntry::voiceDesignPreviewFailed);
  const Handled<SpeechResult> result = co_await handled;
  if (!self) co_return;
  // An empty value means the call did not succeed. The old URL and fingerprint are then left as
  // they are, and only the busy flag below is cleared.
  if (result.value) {
    const SpeechResult& preview = *result.value;
    self->changeState([&preview](SidecarDisplayState& state) {
      state.lastSpeech = preview;
      state.requestID = preview.requestID;
    });
    self->currentVoiceDesignPreviewAudioURL_ = preview.audioURL;
    self->currentVoiceDesignPreviewFingerprint_ = fingerprint;
    self->playbackSession_.setPlayerTitle(text::prefixCharacters(draft.sampleText, 36));
    // This mark is how clearVoiceDesignPreview later recognises that the player holds a design
    // preview.
    self->playbackSession_.setCurrentPlaybackSource(PlaybackSource::voiceDesignPreview);
    viewModelPart<PlaybackWorkspaceModel>(self->viewModel())
        .preparePlayer(preview.audioURL, std::nullopt, std::nullopt, true);
    // The old file goes once the player has the new one. The comparison matters when the engine
    // returns the same URL again: deleting it would remove the new preview.
    if (previous != preview.audioURL) deleteTemporaryVoicePreview(previous);
    if (OndaraSettings::shouldAutoplayGeneratedAudio(*self->environment_.defaults)) {
      viewModelPart<PlaybackWorkspaceModel>(self->viewModel()).playCurrentSpeech();
    }
    self->changeState(clearErrorText);
  }
  // Outside the success branch, so that a failure also ends the busy state; otherwise the guard at
  // the top would refuse later previews.
  self->changeState([](SidecarDisplayState& state) { state.isPreviewingVoiceDesign = false; });
}

QCoro::Task<bool> VoiceDesignWorkspaceModel::saveVoiceDesignToLibrary() {
  if (state_.isSavingVoiceDesign) co_return false;
  if (!state_.currentVoiceDesignDraft) {
    applyError(voiceDesignError(VoiceDesignIssue::draftMissingForSave), state_.phase);
    co_return false;
  }
  // The checks run from draft to name to preview, and the first failure is the one published. They
  // all come before the busy flag is set, so these exits have nothing to undo.
  const VoiceDesignDraft draft = *state_.currentVoiceDesignDraft;
  const QString name = text::trimmedWhitespaceAndNewlines(state_.voiceDesignName);
  if (name.isEmpty()) {
    applyError(voiceDesignError(VoiceDesignIssue::nameRequired), state_.phase);
    co_return false;
  }
  const QString gender = text::trimmedWhitespaceAndNewlines(state_.voiceDesignGender);
  const std::optional<QString> path = approvedVoiceDesignPreviewPath(draft);
  if (!path) {
    applyError(voiceDesignError(VoiceDesignIssue::previewRequired), state_.phase);
    co_return false;
  }
  // The flag covers the duration check too, so that no second save starts meanwhile.
  changeState([](SidecarDisplayState& state) { state.isSavingVoiceDesign = true; });
  ViewModelPointer<VoiceDesignWorkspaceModel> self(this);
  // Exits after this point return through here while the view model lives, so the flag cannot stay
  // set. It passes its argument through, which lets an exit clear the flag and return in one
  // statement.
  const auto finish = [self](bool saved) {
    if (self) {
      self->changeState([](SidecarDisplayState& state) { state.isSavingVoiceDesign = false; });
    }
    return saved;
  };
  // The duration rule belongs to the voice clone part; false selects its variant for voices that
  // are not clones.
  auto durationCheck = viewModelPart<VoiceCloneWorkspaceModel>(viewModel())
                           .referenceVoiceDurationIssue(QUrl::fromLocalFile(*path), false);
  const std::optional<SidecarUserError> issue = co_await durationCheck;
  if (!self) co_return false;
  if (issue) {
    self->applyError(*issue, self->state_.phase);
    co_return finish(false);
  }

  VoiceDesignSaveRequest request;
  request.displayName = name;
  request.sampleText = draft.sampleText;
  request.designText = draft.originModelID == kOmniVoiceModelID
                           ? omniVoiceDesignText(gender)
                           : designTextWithIdentityNote(draft.designText, gender);
  request.summary = draft.summary;
  // A blank gender is left unset instead of being sent as an empty text.
  if (!gender.isEmpty()) request.gender = gender;
  request.styleTags = VoiceMetadata::parseStyleTags(state_.voiceDesignStyleTags);
  request.originModelID = draft.originModelID;
  request.languages = draft.languages;
  request.previewAudioPath = *path;
  setSampling(request, voiceDesignSampling(draft.originModelID, state_));

  auto sidecar = sidecar_;
  auto handled = withErrorHandling<VoiceAsset>(
      [sidecar, request]() -> QCoro::Task<VoiceAsset> {
        auto save = sidecar->saveVoiceDesign(request);
        co_return co_await save;
      },
      AppErrorEntry::voiceDesignSaveFailed);
  const Handled<VoiceAsset> saved = co_await handled;
  if (!self) co_return false;
  // A failed save keeps the name, the draft and the preview, so the user can try again without
  // generating anything.
  if (!saved.value) co_return finish(false);
  const VoiceAsset& asset = *saved.value;
  // Puts the saved voice first and skips an older entry with the same ID. Saving C into A, C, B
  // gives C, A, B, with no duplicate.
  QList<VoiceAsset> voices{asset};
  for (const VoiceAsset& voice : self->state_.voiceAssets) {
    if (voice.id() != asset.id()) voices.append(voice);
  }
  viewModelPart<SpeechWorkspaceModel>(self->viewModel()).applyVoiceAssets(voices);
  // The list is applied before the voice is selected, so the selected ID refers to an entry
  // already handed over. The name and draft are cleared in the same change, which leaves the
  // workspace ready for a new design.
  self->changeState([&asset](SidecarDisplayState& state) {
    state.selectedVoiceAssetID = asset.id();
    state.voiceDesignName.clear();
    state.currentVoiceDesignDraft.reset();
  });
  // Comes after the save has succeeded, because it deletes the temporary file whose path was sent
  // in the request.
  self->clearVoiceDesignPreview();
  self->changeState(clearErrorText);
  co_return finish(true);
}

}  // namespace ondara::core
