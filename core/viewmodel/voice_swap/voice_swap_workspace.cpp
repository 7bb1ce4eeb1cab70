// The voice conversion workspace: its selections and what they derive, one conversion run,
// playback of the source and the results, history reuse and the start-up clean-up.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <functional>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/platform/app_folders.hpp"
#include "core/text/optional_text.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/catalog_selection.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/model_library/model_library.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_clone/voice_clone_rules.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::core {
namespace {

const QString kChatterboxVC = QStringLiteral("chatterbox-vc");
const QString kDefaultTranscriptionModel = QStringLiteral("qwen3-asr");

// Turns blank text into "no value", so callers can chain value_or for a fallback and never have to
// trim for themselves.
std::optional<QString> nonBlank(const QString& value) {
  const QString trimmed = text::trimmedWhitespaceAndNewlines(value);
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

QString urlFileName(const QUrl& url) { return QFileInfo(url.path()).fileName(); }

// The texts are read as Latin-1, so the literals passed in should stay plain ASCII; UTF-8
// characters would come out garbled.
SidecarUserError checkError(const char* code, const char* message, const char* suggestion) {
  return SidecarUserError(QString::fromLatin1(code), QString::fromLatin1(message),
                          QString::fromLatin1(suggestion), std::nullopt);
}

// A job artifact as the conversion keeps it: never with a sample rate.
ArtifactSnapshot conversionSnapshot(const TranscriptArtifactResponse& artifact) {
  ArtifactSnapshot snapshot = artifact.snapshot();
  snapshot.sampleRate.reset();
  return snapshot;
}

SidecarUserError missingArtifact() {
  return checkError("voice_swap_missing_artifact",
                    "Ondara finished Voice Conversion but did not return playable audio.",
                    "Try the conversion again. If this repeats, inspect the vezuv evezir logs.");
}

QString resultTitle(const AppViewModelBase& vm) {
  return vm.localizedPlayerTitle(QStringLiteral("player.title.voice_swap"),
                                 QStringLiteral("Voice Conversion"));
}

// Shows `url` in the shared player as `source` (waveform loaded); does not play.
void loadIntoPlayer(PlaybackWorkspaceModel& vm, const QString& title, const PlaybackSource& source,
                    const QUrl& url) {
  vm.playbackSession().setPlayerTitle(title);
  // The player is shared, and this tag is how togglePlayback and the two playing tests recognise
  // whose audio is in it. Whatever loads audio for this workspace must set it.
  vm.playbackSession().setCurrentPlaybackSource(source);
  vm.preparePlayer(url, std::nullopt, std::nullopt, true);
}

// Pauses `source` while it plays, resumes it while it is loaded and ready, else loads it anew.
void togglePlayback(PlaybackWorkspaceModel& vm, const PlaybackSource& source,
                    const std::function<void()>& load) {
  // A clip that is loaded but neither playing nor ready is treated like one that is not loaded, so
  // the load callback starts afresh.
  const bool loaded = vm.playbackSession().currentPlaybackSource() == source;
  const PlaybackState& playback = vm.playbackSession().playbackState();
  if (loaded && playback.isPlaying()) {
    vm.pausePlayback();
  } else if (loaded && playback == PlaybackState::ready()) {
    vm.playCurrentSpeech();
  } else {
    load();
  }
}

}  // namespace

// An exact match with the selected ID wins wherever it stands in the list. Only when the whole
// list holds none does "chatterbox-vc" step in: with models "a" and "chatterbox-vc" and the
// selection "x", the result is "chatterbox-vc". Another conversion model is never chosen on its
// own, so the result can be empty although such models exist.
std::optional<TTSModelOption> VoiceSwapWorkspaceModel::voiceSwapConversionModel() const {
  const TTSModelOption* fallback = nullptr;
  for (const TTSModelOption& model : state_.models) {
    if (model.task != ModelLibraryTask::voiceSwap) continue;
    if (model.id == state_.selectedVoiceSwapModelID) return model;
    if (!fallback && model.id == QStringLiteral("chatterbox-vc")) fallback = &model;
  }
  if (fallback) return *fallback;
  return std::nullopt;
}

// -- Selections --------------------------------------------------------------------------------

void VoiceSwapWorkspaceModel::selectVoiceSwapModel(const QString& modelID) {
  // The ID has to be in the state before the lookup below, which reads it from there. An unknown
  // ID stays stored even when the lookup answers with the fallback model.
  changeState([&](SidecarDisplayState& state) { state.selectedVoiceSwapModelID = modelID; });
  if (const std::optional<TTSModelOption> model = voiceSwapConversionModel()) {
    // A variant reference belongs to one model, so changing the model replaces it with the new
    // model's preferred one, or with nothing when there is none.
    const std::optional<QString> preferred = variantModelRef(preferredVariant(*model));
    changeState(
        [&](SidecarDisplayState& state) { state.selectedVoiceSwapModelVariantRef = preferred; });
    viewModelPart<SpeechWorkspaceModel>(viewModel()).syncSelectedVoiceSwapSelection(*model);
    const QString libraryID = librarySelectionID(model->id, ModelLibraryTask::voiceSwap);
    changeState([&](SidecarDisplayState& state) { state.selectedLibraryModelID = libraryID; });
  }
  // Stored last so that the saved copy holds the variant and library selection made above, and
  // stored even when no model was found.
  selectionPreferences_.store(state_);
}

void VoiceSwapWorkspaceModel::selectVoiceSwapModelVariant(const QString& variantRef) {
  // The reference is taken as given. One that the current model does not have makes
  // selectedVoiceSwapModelVariant return nothing, and readiness then depends on the model's own
  // status.
  changeState(
      [&](SidecarDisplayState& state) { state.selectedVoiceSwapModelVariantRef = variantRef; });
  if (const std::optional<TTSModelOption> model = voiceSwapConversionModel()) {
    const QString libraryID = librarySelectionID(model->id, ModelLibraryTask::voiceSwap);
    changeState([&](SidecarDisplayState& state) { state.selectedLibraryModelID = libraryID; });
  }
  selectionPreferences_.store(state_);
}

void VoiceSwapWorkspaceModel::selectVoiceSwapVoiceAsset(const QString& voiceAssetID) {
  changeState(
      [&](SidecarDisplayState& state) { state.selectedVoiceSwapVoiceAssetID = voiceAssetID; });
  // Runs after the ID is stored, because selectedVoiceSwapAsset looks it up in the state. The
  // voice's language only fills a blank: with no speech language set, a Japanese voice sets
  // "Japanese", but a language chosen earlier stays.
  if (const std::optional<VoiceAsset> asset = selectedVoiceSwapAsset();
      asset && !nonBlank(state_.voiceSwapSpeechLanguage) &&
      text::hasText(asset->primaryLanguage())) {
    changeState([&](SidecarDisplayState& state) {
      state.voiceSwapSpeechLanguage = *asset->primaryLanguage();
    });
  }
  selectionPreferences_.store(state_);
}

void VoiceSwapWorkspaceModel::clearVoiceSwapVoiceAssetSelection() {
  // Only the voice is cleared. A speech language that was filled in from it stays.
  changeState([](SidecarDisplayState& state) { state.selectedVoiceSwapVoiceAssetID.clear(); });
  selectionPreferences_.store(state_);
}

void VoiceSwapWorkspaceModel::setVoiceSwapTranscriptionLanguage(const QString& language) {
  changeState([&](SidecarDisplayState& state) { state.voiceSwapTranscriptionLanguage = language; });
  selectionPreferences_.store(state_);
}

void VoiceSwapWorkspaceModel::setVoiceSwapSpeechLanguage(const QString& language) {
  changeState([&](SidecarDisplayState& state) { state.voiceSwapSpeechLanguage = language; });
  selectionPreferences_.store(state_);
}

std::optional<QString> VoiceSwapWorkspaceModel::normalizedVoiceSwapTranscriptionLanguage() const {
  return nonBlank(state_.voiceSwapTranscriptionLanguage);
}

std::optional<QString> VoiceSwapWorkspaceModel::normalizedVoiceSwapSpeechLanguage() const {
  return nonBlank(state_.voiceSwapSpeechLanguage);
}

void VoiceSwapWorkspaceModel::setSelectedVoiceSwapAudioURL(
    const std::optional<QUrl>& url, const std::optional<QString>& displayName) {
  // A given name wins after trimming, then the file name of the URL, then empty text. For example
  // " take 1 " is shown as "take 1", while a blank name with ".../clip.wav" shows "clip.wav".
  QString shown;
  if (const std::optional<QString> trimmed = nonBlank(displayName.value_or(QString()))) {
    shown = *trimmed;
  } else if (url) {
    shown = urlFileName(*url);
  }
  // Both fields go into one change, so the name shown always belongs to the URL beside it. Passing
  // no URL and no name clears the selection.
  changeState([&](SidecarDisplayState& state) {
    state.selectedVoiceSwapAudioURL = url;
    state.selectedVoiceSwapAudioDisplayName = shown;
  });
}

void VoiceSwapWorkspaceModel::chooseAudioForVoiceSwap() {
  OpenPanelPresenter* panel = environment_.openPanelPresenter;
  // Without a presenter there is no way to ask for a file, so the call does nothing.
  if (!panel) return;
  OpenPanelRequest request;
  request.allowsVideo = false;
  const std::optional<QString> path = panel->runOpenPanel(request);
  // Leaving the panel without a path keeps the earlier clip and any error text; the error is
  // cleared only once a new clip is set.
  if (!path || path->isEmpty()) return;
  const QUrl url = QUrl::fromLocalFile(*path);
  setSelectedVoiceSwapAudioURL(url, urlFileName(url));
  changeState(clearErrorText);
}

// -- Derived values ----------------------------------------------------------------------------

QList<TTSModelOption> VoiceSwapWorkspaceModel::voiceSwapAvailableModels() const {
  QList<TTSModelOption> models;
  for (const TTSModelOption& model : state_.models) {
    if (model.task == ModelLibraryTask::voiceSwap) models.append(model);
  }
  return models;
}

// Separates "no variant chosen" from "chosen variant not found". The first gives the model's
// preferred variant, the second gives nothing.
std::optional<ModelVariant> VoiceSwapWorkspaceModel::selectedVoiceSwapModelVariant() const {
  const std::optional<TTSModelOption> model = voiceSwapConversionModel();
  if (!model) return std::nullopt;
  const std::optional<QString>& ref = state_.selectedVoiceSwapModelVariantRef;
  if (!ref) return preferredVariant(*model);
  for (const ModelVariant& variant : model->variants) {
    if (variant.modelRef == *ref) return variant;
  }
  // Not replaced by the preferred variant, so a run never silently uses another variant's status.
  // Callers fall back to the model itself.
  return std::nullopt;
}

QList<ModelVariant> VoiceSwapWorkspaceModel::voiceSwapAvailableVariants() const {
  const std::optional<TTSModelOption> model = voiceSwapConversionModel();
  return model ? model->variants : QList<ModelVariant>();
}

std::optional<ModelStatus> VoiceSwapWorkspaceModel::selectedVoiceSwapModelVariantStatus() const {
  const std::optional<ModelVariant> variant = selectedVoiceSwapModelVariant();
  if (!variant) return std::nullopt;
  return variant->status;
}

// Asks the variant first, since a model can hold variants with different statuses; the model's own
// status counts only when no variant is resolved. No model at all reads as not installed.
ModelStatus VoiceSwapWorkspaceModel::voiceSwapEffectiveStatus() const {
  if (const std::optional<ModelVariant> variant = selectedVoiceSwapModelVariant()) {
    return variant->status;
  }
  if (const std::optional<TTSModelOption> model = voiceSwapConversionModel()) {
    return model->status;
  }
  return ModelStatus::notInstalled;
}

// Follows the same order as voiceSwapEffectiveStatus. A variant that is not available gives false
// even if the model's own status says available.
bool VoiceSwapWorkspaceModel::voiceSwapIsReady() const {
  if (const std::optional<ModelVariant> variant = selectedVoiceSwapModelVariant()) {
    return variant->status == ModelStatus::available;
  }
  const std::optional<TTSModelOption> model = voiceSwapConversionModel();
  return model && model->status == ModelStatus::available;
}

// An ID whose voice is no longer among the assets gives nothing, so a stale selection behaves like
// none. Voices are not filtered here as they are in voiceSwapAvailableVoiceAssets, which is why a
// run checks the reference audio separately.
std::optional<VoiceAsset> VoiceSwapWorkspaceModel::selectedVoiceSwapAsset() const {
  for (const VoiceAsset& voice : state_.voiceAssets) {
    if (voice.id() == state_.selectedVoiceSwapVoiceAssetID) return voice;
  }
  return std::nullopt;
}

QList<VoiceAsset> VoiceSwapWorkspaceModel::voiceSwapAvailableVoiceAssets() const {
  QList<VoiceAsset> usable;
  for (const VoiceAsset& voice : state_.voiceAssets) {
    if (isUsableVoiceSwapTarget(voice)) usable.append(voice);
  }
  return usable;
}

// Looks at the disk on each call, so the answer can change without any change of state, for
// instance when the reference file is deleted.
bool VoiceSwapWorkspaceModel::selectedVoiceSwapTargetSupportsWaveformPath() const {
  const std::optional<VoiceAsset> voice = selectedVoiceSwapAsset();
  return voice && text::hasText(voice->referenceAudioPath()) &&
         QFileInfo::exists(*voice->referenceAudioPath());
}

QString VoiceSwapWorkspaceModel::voiceSwapRoutingPreviewText() const {
  const std::optional<VoiceAsset> voice = selectedVoiceSwapAsset();
  if (!voice) {
    return QStringLiteral(
        "Choose a target Voice with managed reference audio to run dedicated Chatterbox "
        "waveform conversion.");
  }
  return voice->displayName() +
         (selectedVoiceSwapTargetSupportsWaveformPath()
              ? QStringLiteral(
                    " has managed reference audio and is ready for dedicated Chatterbox waveform "
                    "conversion.")
              : QStringLiteral(" is missing managed reference audio, so it cannot be used in Voice "
                               "Conversion."));
}

const QList<VoiceSwapHistoryEntry>& VoiceSwapWorkspaceModel::recentVoiceSwapHistory() const {
  return state_.recentVoiceSwaps;
}

// -- The conversion run ------------------------------------------------------------------------

QCoro::Task<void> VoiceSwapWorkspaceModel::convertSelectedAudioToVoice() {
  // The checks run in the order clip, model, voice, reference audio, and only the first failure is
  // reported. The order matters for the last one: a missing voice also fails the reference test
  // and would otherwise get the wrong message.
  std::optional<SidecarUserError> refusal;
  const std::optional<ModelVariant> variant = selectedVoiceSwapModelVariant();
  const std::optional<TTSModelOption> conversionModel = voiceSwapConversionModel();
  const std::optional<VoiceAsset> target = selectedVoiceSwapAsset();
  // A resolved variant decides alone. The model's own status is used only when there is none, as
  // in voiceSwapIsReady.
  const bool modelUsable =
      variant ? variant->status == ModelStatus::available
              : conversionModel && conversionModel->status == ModelStatus::available;
  if (!state_.selectedVoiceSwapAudioURL) {
    refusal = checkError("audio_missing", "No audio file is selected for Voice Conversion.",
                         "Choose a source audio clip, then convert again.");
  } else if (!modelUsable) {
    refusal = checkError(
        "voice_swap_model_unavailable", "Chatterbox is not available for Voice Conversion.",
        "Open Model Library, install or enable the selected Chatterbox size, then try again.");
  } else if (!target) {
    refusal =
        checkError("voice_asset_missing", "Choose a target voice before starting Voice Conversion.",
                   "Pick a built-in or managed voice asset, then convert again.");
  } else if (!selectedVoiceSwapTargetSupportsWaveformPath()) {
    refusal = checkError("voice_swap_reference_audio_required",
                         "The selected target voice is not ready for Chatterbox voice conversion.",
                         "Choose a designed or cloned voice that has managed reference audio.");
  }
  // A refused run ends before the converting flag and the progress are touched, so there is
  // nothing to undo.
  if (refusal) {
    applyError(*refusal, state_.phase);
    co_return;
  }

  const QUrl sourceURL = *state_.selectedVoiceSwapAudioURL;
  QString modelID = state_.selectedVoiceSwapModelID;
  // Only an empty selection is replaced: first by the best of the available conversion models,
  // then by "chatterbox-vc" when there is none to choose from.
  if (modelID.isEmpty()) {
    modelID = selectBestModelID(voiceSwapAvailableModels()).value_or(kChatterboxVC);
  }
  const QString displayName =
      nonBlank(state_.selectedVoiceSwapAudioDisplayName).value_or(urlFileName(sourceURL));
  // Progress starts at 0.0 rather than absent; it is reset to no value when the run ends. The old
  // error text goes at the same moment, so it cannot be taken for an error of this run.
  changeState([](SidecarDisplayState& state) {
    state.isVoiceConverting = true;
    state.voiceSwapJobProgress = 0.0;
    clearErrorText(state);
  });

  // This object may be destroyed while the coroutine is suspended. From here on it is reached
  // through self, which has to be tested again after each wait.
  ViewModelPointer<VoiceSwapWorkspaceModel> self(this);
  auto sidecar = sidecar_;
  // The voice, like the clip, its name and the model ID, is copied before the first wait. Choosing
  // something else while the job runs does not change what the result is labelled with.
  const VoiceAsset voice = *target;
  auto handled = withErrorHandling<void>(
      [self, sidecar, sourceURL, modelID, displayName, voice]() -> QCoro::Task<void> {
        // TaskCancelled is how the run stops once the workspace is gone; there is no state left to
        // update.
        if (!self) throw TaskCancelled();
        // The variant's reference goes first, then the model's own. It stays empty when neither
        // exists and is submitted that way.
        std::optional<QString> modelRef = variantModelRef(self->selectedVoiceSwapModelVariant());
        if (!modelRef) {
          if (const auto model = self->voiceSwapConversionModel()) modelRef = model->modelRef;
        }
        const std::optional<TranscriptionModelOption> transcription =
            viewModelPart<TranscriptionWorkspaceModel>(self->viewModel())
                .selectedTranscriptionModel();
        const QString transcriptionModelID =
            transcription ? transcription->id : kDefaultTranscriptionModel;
        // The same model ID and reference fill both pairs of model arguments. A voice without a
        // runtime ID is submitted as "default", while its asset ID is passed beside it.
        auto submit = sidecar->submitVoiceSwapJob(
            sourceURL, displayName, modelID, modelRef, modelID, modelRef,
            voice.runtimeVoiceID().value_or(QStringLiteral("default")), voice.id(),
            transcriptionModelID, std::nullopt, std::nullopt, self->state_.speed);
        const JobResponse job = co_await submit;
        if (!self) throw TaskCancelled();
        // From here cancelVoiceSwap can find the job. Before this line it returns at once, because
        // there is no ID to cancel.
        self->currentVoiceSwapJobID_ = job.id;
        // Clears the ID only while it is still this job's own. Without the comparison, a run that
        // ends late could wipe the ID of a newer job and leave that one impossible to cancel.
        const auto releaseJob = [self, jobID = job.id] {
          if (self && self->currentVoiceSwapJobID_ == jobID) self->currentVoiceSwapJobID_.reset();
        };

        JobCompletionWaitOptions options;
        options.fallbackFailureMessage = QStringLiteral("The voice conversion job failed.");
        // These limits bound the wait, so a job that never finishes does not keep the workspace
        // converting for good.
        options.maxPollCount = 1800;
        options.stalledJobProgressThreshold = 92.0;
        options.maxStalledUpdatedAtAge = 120.0;
        // Holds the guarded pointer rather than this, since a progress report can arrive after the
        // workspace is gone; it is then dropped.
        options.onProgress = [self](double progress) {
          if (!self) return;
          self->changeState(
              [progress](SidecarDisplayState& state) { state.voiceSwapJobProgress = progress; });
        };
        JobResponse finished;
        // The exception is kept so that the job ID can be released first, then rethrown as it was,
        // letting the error handling around the run see the original type and code.
        std::exception_ptr failure;
        try {
          QCoro::Task<JobResponse> wait = self->awaitJobCompletion(job, options);
          finished = co_await wait;
        } catch (...) {
          failure = std::current_exception();
        }
        if (failure) {
          releaseJob();
          std::rethrow_exception(failure);
        }
        if (!self) throw TaskCancelled();
        // Having returned from the wait is not enough: the job must be completed and carry an
        // artifact with a path, since the path is dereferenced below. Anything less is reported as
        // missing audio.
        if (finished.status != JobStatus::completed || !finished.result ||
            !finished.result->artifact || !finished.result->artifact->path) {
          releaseJob();
          throw missingArtifact();
        }
        const JobResultResponse& result = *finished.result;

        // Each value the engine may leave out has a substitute: the job ID for the request ID, the
        // submitted model for the model, the voice's display name for its runtime ID.
        const SpeechResult playable(
            QUrl::fromLocalFile(*result.artifact->path), finished.requestID.value_or(finished.id),
            result.model.value_or(modelID), voice.runtimeVoiceID().value_or(voice.displayName()),
            std::nullopt, finished.id, conversionSnapshot(*result.artifact), std::nullopt);
        const SpeechResult normalized = SpeechWorkspaceModel::normalizedSpeechResult(playable);
        const std::optional<TranscriptionModelOption> selectedTranscription =
            viewModelPart<TranscriptionWorkspaceModel>(self->viewModel())
                .selectedTranscriptionModel();
        std::optional<ArtifactSnapshot> sourceArtifact;
        if (result.sourceArtifact) sourceArtifact = conversionSnapshot(*result.sourceArtifact);
        // Takes its URL, request ID and artifact from the normalised speech result, so both
        // records name the same audio. clearVoiceSwapWorkspaceSession relies on this when it
        // compares their artifact paths.
        VoiceSwapResult converted(
            normalized.audioURL, normalized.requestID, result.model.value_or(modelID),
            selectedTranscription ? selectedTranscription->id : kDefaultTranscriptionModel,
            result.pipeline, result.routingReason, voice.id(), result.text.value_or(QString()),
            result.language, sourceURL, displayName, finished.id, sourceArtifact,
            normalized.artifact);
        // Both records change together, so the last speech and the last conversion do not disagree
        // in between.
        self->changeState([&](SidecarDisplayState& state) {
          state.lastSpeech = normalized;
          state.lastVoiceSwap = converted;
        });

        auto history =
            viewModelPart<HistoryWorkspaceModel>(self->viewModel()).refreshVoiceSwapHistory(true);
        // The result is in the state before this wait, and the player is loaded only after it. The
        // wait can outlast the workspace, hence the further test of self.
        co_await history;
        if (!self) throw TaskCancelled();

        self->changeState(
            [&](SidecarDisplayState& state) { state.requestID = normalized.requestID; });
        loadIntoPlayer(viewModelPart<PlaybackWorkspaceModel>(self->viewModel()), resultTitle(*self),
                       PlaybackSource::voiceSwap, normalized.audioURL);
        // Loading alone does not play. With the setting off, the clip stays in the player until
        // the user starts it.
        if (OndaraSettings::shouldAutoplayGeneratedAudio(*self->environment_.defaults))
          viewModelPart<PlaybackWorkspaceModel>(self->viewModel()).playCurrentSpeech();
        // Until here a cancel request still reaches the engine for a job that has ended;
        // cancelVoiceSwap ignores the "job_not_cancelable" answer.
        releaseJob();
      },
      AppErrorEntry::voiceSwapFailed);
  const Handled<void> outcome = co_await handled;
  if (!self) co_return;
  // Reached after success and failure alike, so the flag and the progress are reset in one place.
  // A job that was cancelled is the user's wish and not a failure, so its error text is removed.
  self->changeState([&](SidecarDisplayState& state) {
    if (outcome.error && outcome.error->code == QStringLiteral("job_canceled")) {
      clearErrorText(state);
    }
    state.isVoiceConverting = false;
    state.voiceSwapJobProgress.reset();
  });
}

// -- Playback ----------------------------------------------------------------------------------

void VoiceSwapWorkspaceModel::previewSelectedVoiceSwapAudio() {
  if (!state_.selectedVoiceSwapAudioURL) return;
  const QUrl url = *state_.selectedVoiceSwapAudioURL;
  ArtifactSnapshot artifact;
  artifact.path = url.path();
  artifact.mediaType = QStringLiteral("audio/wav");
  // The source clip is wrapped as a speech result so that it can stand as the last speech, as
  // generated audio does. With no model selected, a fixed label takes the model's place.
  const SpeechResult normalized = SpeechWorkspaceModel::normalizedSpeechResult(SpeechResult(
      url, std::nullopt,
      state_.selectedVoiceSwapModelID.isEmpty() ? QStringLiteral("voice-conversion-source")
                                                : state_.selectedVoiceSwapModelID,
      QStringLiteral("source-audio"), std::nullopt, std::nullopt, std::move(artifact),
      std::nullopt));
  changeState([&](SidecarDisplayState& state) {
    state.lastSpeech = normalized;
    // The clip came from no request, so an ID left from earlier audio must not stay beside it.
    state.requestID.reset();
  });
  loadIntoPlayer(viewModelPart<PlaybackWorkspaceModel>(viewModel()),
                 localizedPlayerTitle(QStringLiteral("player.title.voice_swap_source"),
                                      QStringLiteral("Voice Conversion Source")),
                 PlaybackSource::voiceSwapSource, url);
  // Plays whatever the player holds, so it has to follow the loading above.
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
}

void VoiceSwapWorkspaceModel::toggleSelectedVoiceSwapAudioPreview() {
  if (!state_.selectedVoiceSwapAudioURL) return;
  // The callback captures this directly, which is fine because togglePlayback calls it before
  // returning and does not keep it.
  togglePlayback(viewModelPart<PlaybackWorkspaceModel>(viewModel()),
                 PlaybackSource::voiceSwapSource, [this] { previewSelectedVoiceSwapAudio(); });
}

bool VoiceSwapWorkspaceModel::isPreviewingSelectedVoiceSwapAudio() const {
  // Both tests are needed: the session is shared, so something playing may belong to another
  // workspace, and this clip may be loaded but paused.
  return playbackSession_.playbackState().isPlaying() &&
         playbackSession_.currentPlaybackSource() == PlaybackSource::voiceSwapSource;
}

void VoiceSwapWorkspaceModel::playLatestVoiceSwapResult() {
  if (!state_.lastVoiceSwap) return;
  // A reference into the state, so everything needed from it is copied into the new speech result
  // before the state is changed.
  const VoiceSwapResult& latest = *state_.lastVoiceSwap;
  const SpeechResult normalized = SpeechWorkspaceModel::normalizedSpeechResult(
      SpeechResult(latest.audioURL, latest.requestID, latest.speechModelID,
                   latest.targetVoiceAssetID.value_or(QStringLiteral("voice-conversion")),
                   std::nullopt, std::nullopt, latest.artifact, std::nullopt));
  // The converted audio becomes the last speech again, replacing for example the source clip that
  // a preview put there, and its request ID returns with it.
  changeState([&](SidecarDisplayState& state) {
    state.lastSpeech = normalized;
    state.requestID = normalized.requestID;
  });
  loadIntoPlayer(viewModelPart<PlaybackWorkspaceModel>(viewModel()), resultTitle(*this),
                 PlaybackSource::voiceSwap, normalized.audioURL);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
}

void VoiceSwapWorkspaceModel::toggleLatestVoiceSwapResultPlayback() {
  if (!state_.lastVoiceSwap) return;
  // Resumes the loaded result when it is merely paused; only otherwise does the callback rebuild
  // the last speech and load the file again.
  togglePlayback(viewModelPart<PlaybackWorkspaceModel>(viewModel()), PlaybackSource::voiceSwap,
                 [this] { playLatestVoiceSwapResult(); });
}

bool VoiceSwapWorkspaceModel::isPlayingLatestVoiceSwapResult() const {
  return playbackSession_.playbackState().isPlaying() &&
         playbackSession_.currentPlaybackSource() == PlaybackSource::voiceSwap;
}

void VoiceSwapWorkspaceModel::toggleVoiceSwapHistoryPlayback(const VoiceSwapHistoryEntry& entry) {
  // The row's key: the artifact's path when it has one, even an empty one (then nothing plays).
  const QString path =
      entry.result.artifact.path ? *entry.result.artifact.path : entry.result.audioURL.path();
  if (path.isEmpty()) return;
  // A history row is identified by its path and goes straight to the playback workspace, so
  // playing it leaves the last conversion and the current selections alone.
  viewModelPart<PlaybackWorkspaceModel>(viewModel())
      .toggleAudioArtifact(path, resultTitle(*this), true);
}

// -- History reuse and the workspace -----------------------------------------------------------

void VoiceSwapWorkspaceModel::selectVoiceSwapHistoryEntry(const VoiceSwapHistoryEntry& entry) {
  const VoiceSwapResult& result = entry.result;
  // Brings back the inputs of an old conversion, not its result. A model or voice the entry does
  // not name leaves the present choice standing, while the source clip is always replaced.
  if (!result.speechModelID.isEmpty()) selectVoiceSwapModel(result.speechModelID);
  if (text::hasText(result.targetVoiceAssetID)) {
    selectVoiceSwapVoiceAsset(*result.targetVoiceAssetID);
  }
  // The stored display name is preferred; when it is blank, the setter falls back to the file name
  // of the source URL.
  setSelectedVoiceSwapAudioURL(result.sourceAudioURL, entry.sourceDisplayName);
}

bool VoiceSwapWorkspaceModel::voiceSwapWorkspaceHasActiveSession() const {
  return state_.lastVoiceSwap.has_value();
}

bool VoiceSwapWorkspaceModel::deletingVoiceSwapHistoryClearsWorkspace(
    const QList<QString>& jobIDs) const {
  // A result without a job ID never matches, so deleting history cannot clear it.
  return state_.lastVoiceSwap && state_.lastVoiceSwap->voiceSwapJobID &&
         jobIDs.contains(*state_.lastVoiceSwap->voiceSwapJobID);
}

void VoiceSwapWorkspaceModel::pruneVoiceSwapWorkspaceAfterHistoryDeletion(
    const QList<QString>& jobIDs) {
  changeState([&](SidecarDisplayState& state) {
    // An entry goes when either its own ID or the job ID in its result is listed, since the two
    // need not both be present or equal.
    state.recentVoiceSwaps.removeIf([&](const VoiceSwapHistoryEntry& entry) {
      return jobIDs.contains(entry.id) ||
             (entry.result.voiceSwapJobID && jobIDs.contains(*entry.result.voiceSwapJobID));
    });
  });
  // The workspace is emptied only when the result it shows came from a deleted job; otherwise just
  // the history rows disappear.
  if (deletingVoiceSwapHistoryClearsWorkspace(jobIDs)) clearVoiceSwapWorkspaceSession();
}

void VoiceSwapWorkspaceModel::clearVoiceSwapWorkspaceSession() {
  // Read before the change below, which discards the result that holds the path.
  const std::optional<QString> resultPath =
      state_.lastVoiceSwap ? state_.lastVoiceSwap->artifact.path : std::nullopt;
  changeState([&](SidecarDisplayState& state) {
    state.lastVoiceSwap.reset();
    // The last speech is dropped only if it is this same audio, so speech made elsewhere survives.
    // Testing resultPath first keeps two absent paths from counting as equal.
    if (resultPath && state.lastSpeech && state.lastSpeech->artifact.path == resultPath) {
      state.lastSpeech.reset();
    }
  });
  // Only a loaded conversion result is stopped. The source clip has its own tag and keeps playing,
  // as does audio of other workspaces.
  if (playbackSession_.currentPlaybackSource() == PlaybackSource::voiceSwap) {
    playbackService_.stop();
    playbackSession_.reset();
  }
}

// -- Start-up clean-up -------------------------------------------------------------------------

void VoiceSwapWorkspaceModel::removeStaleTemporaryRecordings() {
  // The folder the temporary audio is written to, looked at without being created.
  const QString temp = QDir(ondaraCachesFolder()).filePath(QStringLiteral("temp"));
  // There is no check of age or use: each matching file goes. This must therefore run at start-up,
  // before anything in this session has written a recording or speech file there.
  removeFiles(temp, QStringLiteral("voice-"), QStringLiteral("wav"));
  removeFiles(temp, QStringLiteral("speech-"), QStringLiteral("wav"));
  removeFiles(voiceCloneRecordingsFolder(), QStringLiteral("voice-clone-"), QStringLiteral("wav"));
  removeMediaRepairPreviewFiles(mediaSpliceDirectory());
}

void VoiceSwapWorkspaceModel::removeFiles(const QString& folder, const QString& prefix,
                                          const QString& pathExtension) {
  const QDir dir(folder);
  // A folder that does not exist has nothing to clean, and it is not created either.
  if (!dir.exists()) return;
  // Every direct entry but hidden ones: a matching folder goes with its contents, a link by
  // itself (never what it points to).
  for (const QFileInfo& entry :
       dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    // Prefix and extension are compared with case, and the extension is what follows the last dot.
    // With "speech-" and "wav", "speech-1.part.wav" is removed, while "speech-1.WAV" and
    // "my-speech-1.wav" stay.
    if (!entry.fileName().startsWith(prefix) || entry.suffix() != pathExtension) continue;
    // isDir() follows a link to its target, so without the second test a link to a folder would be
    // treated as the folder itself and the contents of its target deleted. The outcome of a
    // removal is not checked; an entry that cannot be deleted simply stays.
    if (entry.isDir() && !entry.isSymLink()) {
      QDir(entry.filePath()).removeRecursively();
    } else {
      QFile::remove(entry.filePath());
    }
  }
}

}  // namespace ondara::core
