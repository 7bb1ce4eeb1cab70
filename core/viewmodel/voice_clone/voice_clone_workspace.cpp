// Voice cloning: the clone draft with its three sources (an uploaded file, a microphone
// recording, a system-audio capture), recording with a live meter, listening to and deleting a
// source, the reference-duration rule and the save into the voice library.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <stdexcept>

#include "core/playback/media_duration.hpp"
#include "core/text/long_text_split.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/error_catalog.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_clone/voice_clone_rules.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"
#include "core/viewmodel/voice_metadata.hpp"
#include "core/viewmodel/voice_rules.hpp"

namespace ondara::core {
namespace {

// A file name for an empty source note.
void fillEmptySourceNote(SidecarDisplayState& state, const std::optional<QUrl>& url) {
  // A note the user has typed is kept; one made only of whitespace counts as empty. For
  // /tmp/takes/a.wav the note becomes "a.wav", and clearing a URL leaves the note as it is.
  if (url && text::trimmedWhitespaceAndNewlines(state.voiceCloneSourceAudioNote).isEmpty()) {
    state.voiceCloneSourceAudioNote = QFileInfo(url->path()).fileName();
  }
}

// The location of a new recording in the application's recordings folder (created).
QUrl makeVoiceCloneRecordingURL(bool systemAudio) {
  const QString folder = voiceCloneRecordingsFolder();
  // mkpath also succeeds when the folder already exists. The exception is thrown inside the
  // handled block of startVoiceCloneSourceSteps, which reports it as a failed start.
  if (!QDir().mkpath(folder)) {
    throw std::runtime_error("Could not create the folder " + folder.toStdString() + ".");
  }
  return newVoiceCloneRecordingURL(folder, systemAudio);
}

}  // namespace

// -- Draft fields --------------------------------------------------------------------------------

void VoiceCloneWorkspaceModel::setVoiceCloneName(const QString& name) {
  changeState([&](SidecarDisplayState& state) { state.voiceCloneName = name; });
}

void VoiceCloneWorkspaceModel::setVoiceCloneGender(const QString& gender) {
  changeState([&](SidecarDisplayState& state) { state.voiceCloneGender = gender; });
}

void VoiceCloneWorkspaceModel::setVoiceCloneStyleTags(const QString& tags) {
  changeState([&](SidecarDisplayState& state) { state.voiceCloneStyleTags = tags; });
}

void VoiceCloneWorkspaceModel::setVoiceCloneReferenceText(const QString& text) {
  changeState([&](SidecarDisplayState& state) { state.voiceCloneReferenceText = text; });
}

void VoiceCloneWorkspaceModel::setVoiceCloneSourceAudioNote(const QString& note) {
  changeState([&](SidecarDisplayState& state) { state.voiceCloneSourceAudioNote = note; });
}

// Each source keeps its own transcript, and this setter and the two below also copy theirs into
// the common reference text. The common text therefore holds the latest edit, whichever source it
// belongs to, and saveVoiceCloneToLibrary uses it when its caller passes no text.
void VoiceCloneWorkspaceModel::setVoiceCloneUploadedReferenceText(const QString& text) {
  changeState([&](SidecarDisplayState& state) {
    state.voiceCloneUploadedReferenceText = text;
    state.voiceCloneReferenceText = text;
  });
}

void VoiceCloneWorkspaceModel::setVoiceCloneRecordedReferenceText(const QString& text) {
  changeState([&](SidecarDisplayState& state) {
    state.voiceCloneRecordedReferenceText = text;
    state.voiceCloneReferenceText = text;
  });
}

void VoiceCloneWorkspaceModel::setVoiceCloneSystemAudioReferenceText(const QString& text) {
  changeState([&](SidecarDisplayState& state) {
    state.voiceCloneSystemAudioReferenceText = text;
    state.voiceCloneReferenceText = text;
  });
}

void VoiceCloneWorkspaceModel::setVoiceCloneReferenceAudioURL(const std::optional<QUrl>& url) {
  changeState([&](SidecarDisplayState& state) {
    state.voiceCloneReferenceAudioURL = url;
    fillEmptySourceNote(state, url);
  });
}

void VoiceCloneWorkspaceModel::setVoiceCloneSystemAudioURL(const std::optional<QUrl>& url) {
  changeState([&](SidecarDisplayState& state) {
    state.voiceCloneSystemAudioURL = url;
    fillEmptySourceNote(state, url);
  });
}

// Unlike the setters for the two recorded sources, this one leaves the source note alone.
void VoiceCloneWorkspaceModel::setVoiceCloneUploadedAudioURL(const std::optional<QUrl>& url) {
  changeState([&](SidecarDisplayState& state) { state.voiceCloneUploadedAudioURL = url; });
}

void VoiceCloneWorkspaceModel::deleteManagedVoiceCloneRecording(
    const std::optional<QUrl>& url) const {
  // A file the user chose from elsewhere fails this check, so callers may pass any source URL
  // without risking the user's own files.
  if (!url || !isManagedVoiceCloneRecording(*url, voiceCloneRecordingsFolder())) return;
  const QFileInfo file(url->toLocalFile());
  // The check above also accepts a file that no longer exists, so the file itself is looked at
  // once more before it is removed.
  if (file.isFile() && !file.isSymLink()) QFile::remove(file.absoluteFilePath());
}

// -- Choosing a file -----------------------------------------------------------------------------

QCoro::Task<void> VoiceCloneWorkspaceModel::discardActiveVoiceCloneRecording() {
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  // While the stop is pending, this flag keeps a new recording from starting and another file
  // choice from beginning.
  isStoppingVoiceClone_ = true;
  std::optional<QUrl> file;
  try {
    // An error while stopping is swallowed, because the take is thrown away in any case. The file
    // then stays empty, the deletion does nothing, and the state below is still reset.
    auto stop = voiceCloneRecordingService_.stopActiveCapture();
    file = co_await stop;
  } catch (...) {
  }
  if (!self) co_return;
  self->isStoppingVoiceClone_ = false;
  self->deleteManagedVoiceCloneRecording(file);
  self->voiceCloneMeteringTask_.cancel();
  // Nothing is published about the discarded take: no URL, no duration and no error.
  self->changeState([](SidecarDisplayState& state) {
    state.isRecordingVoiceClone = false;
    state.voiceCloneRecordingStartedAt.reset();
    state.voiceCloneLastRecordingDuration.reset();
  });
  self->voiceCloneRecordingMeter_.reset();
}

// Lets the user pick a reference file. A running recording is discarded before the panel opens, so
// it is lost even if the panel is then cancelled, whereas a finished recording survives a
// cancelled panel.
QCoro::Task<void> VoiceCloneWorkspaceModel::chooseVoiceCloneReferenceAudio() {
  if (isStoppingVoiceClone_) co_return;
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  // Remembered now because discarding clears the flag in the state, and the step after the panel
  // still needs to know which case this was.
  const bool interruptsRecording = state_.isRecordingVoiceClone;
  if (interruptsRecording) {
    auto discard = discardActiveVoiceCloneRecording();
    co_await discard;
    if (!self) co_return;
  }
  OpenPanelPresenter* panel = self->environment_.openPanelPresenter;
  if (!panel) co_return;
  OpenPanelRequest request;
  request.allowsVideo = false;
  const std::optional<QString> chosen = panel->runOpenPanel(request);
  // The model is checked again because it may have gone while the panel was open. A cancelled
  // panel or an empty path leaves the draft's sources as they are.
  if (!self || !chosen || chosen->isEmpty()) co_return;
  // The previous microphone recording goes only once another file was chosen, with its URL and
  // duration: a cancelled panel must not cost the user a recording the draft still names.
  if (!interruptsRecording) {
    self->deleteManagedVoiceCloneRecording(self->state_.voiceCloneReferenceAudioURL);
    self->changeState([](SidecarDisplayState& state) {
      state.voiceCloneReferenceAudioURL.reset();
      state.voiceCloneLastRecordingDuration.reset();
    });
  }
  self->setVoiceCloneUploadedAudioURL(QUrl::fromLocalFile(*chosen));
}

// -- Recording -----------------------------------------------------------------------------------

QCoro::Task<void> VoiceCloneWorkspaceModel::startVoiceCloneRecording() {
  auto start = startVoiceCloneSource(false);
  co_await start;
}

QCoro::Task<void> VoiceCloneWorkspaceModel::startVoiceCloneSystemAudioCapture() {
  auto start = startVoiceCloneSource(true);
  co_await start;
}

QCoro::Task<void> VoiceCloneWorkspaceModel::startVoiceCloneSource(bool systemAudio) {
  // Only one capture may exist at a time, so a request is dropped without an error while another
  // is recording, stopping or still starting.
  if (state_.isRecordingVoiceClone || isStoppingVoiceClone_ || voiceCloneStart_) co_return;
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  // This value is set for the whole length of the start. If stopVoiceCloneRecording is called
  // before recording is shown as active, it changes the value to ended, and the steps below look
  // at it after their waits. It is reset here once the steps are over, whatever their outcome, or
  // no later start would get past the check above.
  voiceCloneStart_ = VoiceCloneStart::running;
  auto steps = startVoiceCloneSourceSteps(systemAudio);
  co_await steps;
  if (self) self->voiceCloneStart_.reset();
}

QCoro::Task<void> VoiceCloneWorkspaceModel::startVoiceCloneSourceSteps(bool systemAudio) {
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  // Only the previous take of the same source is dropped; a take from the other source stays in
  // the draft.
  dropVoiceCloneTake(systemAudio);
  if (!systemAudio) {
    auto access = voiceCloneRecordingService_.requestMicrophoneAccess();
    const bool granted = co_await access;
    // The user may have left while the permission question was open. That start finishes silently,
    // even if access was denied.
    if (!self || self->voiceCloneStart_ == VoiceCloneStart::ended) co_return;
    if (!granted) {
      self->applyError(voiceCloneError(VoiceCloneIssue::recordingPermissionDenied),
                       self->state_.phase);
      co_return;
    }
  } else if (playbackService_.isPlaying()) {
    // The monitor input records whatever the computer plays, our own player included.
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).pausePlayback();
  }
  Clock* clock = environment_.clock;
  auto handled = withErrorHandling<void>(
      [self, systemAudio, clock]() -> QCoro::Task<void> {
        // An exception from creating the folder or opening the input ends this block, and it is
        // handled with the start error that belongs to the source.
        const QUrl url = makeVoiceCloneRecordingURL(systemAudio);
        if (systemAudio) {
          auto start = self->voiceCloneRecordingService_.startSystemAudioCapture(url.toLocalFile());
          co_await start;
          if (!self) co_return;
        } else {
          self->voiceCloneRecordingService_.startRecording(url.toLocalFile());
        }
        // This check has to come after the input is open and before the state changes. A start
        // that was ended meanwhile is then stopped and its file deleted, without the state ever
        // showing a recording.
        if (self->voiceCloneStart_ == VoiceCloneStart::ended) {
          // The screen that asked for it went while the input was opening.
          auto end = self->endStartedVoiceCloneCapture();
          co_await end;
          co_return;
        }
        // The start time recorded here is what stopVoiceCloneRecording measures the duration from.
        // Only the duration of the source being recorded is cleared.
        self->changeState([systemAudio, clock](SidecarDisplayState& state) {
          state.isRecordingVoiceClone = true;
          state.voiceCloneRecordingStartedAt = clock->wallNow();
          (systemAudio ? state.voiceCloneLastSystemAudioDuration
                       : state.voiceCloneLastRecordingDuration)
              .reset();
          clearErrorText(state);
        });
        self->voiceCloneRecordingMeter_.reset();
        self->startVoiceCloneMetering();
      },
      appError(systemAudio ? AppErrorEntry::voiceCloneSystemAudioCaptureStartFailed
                           : AppErrorEntry::voiceCloneRecordingStartFailed));
  const Handled<void> started = co_await handled;
  if (self && started) self->changeState(clearErrorText);
}

// Adds the current input level to the meter, sleeps for one sample interval and repeats. The loop
// condition is tested after each sleep, before the model is used again, so the loop ends when the
// task is cancelled or the model has gone.
void VoiceCloneWorkspaceModel::startVoiceCloneMetering() {
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  Clock* clock = environment_.clock;
  voiceCloneMeteringTask_.start([self, clock](CancelToken token) -> QCoro::Task<void> {
    while (self && !token.isCancelled()) {
      self->voiceCloneRecordingMeter_.appendLevel(self->voiceCloneRecordingService_.currentLevel(),
                                                  RecordingMeterModel::kLevelCount);
      auto next = clock->sleep(RecordingMeterModel::kSampleInterval);
      co_await next;
    }
  });
}

// Closes an input that was opened for a start already ended. No recording was published, so there
// is no state to reset, and a failed stop is ignored.
QCoro::Task<void> VoiceCloneWorkspaceModel::endStartedVoiceCloneCapture() {
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  std::optional<QUrl> file;
  try {
    auto stop = voiceCloneRecordingService_.stopActiveCapture();
    file = co_await stop;
  } catch (...) {
  }
  if (self) self->deleteManagedVoiceCloneRecording(file);
}

QCoro::Task<void> VoiceCloneWorkspaceModel::stopVoiceCloneRecording() {
  if (!state_.isRecordingVoiceClone) {
    // A start still opening its input is ended as soon as the input is open.
    if (voiceCloneStart_) voiceCloneStart_ = VoiceCloneStart::ended;
    co_return;
  }
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  // Read before the state is reset below, which clears the start time.
  const std::optional<QDateTime> startedAt = state_.voiceCloneRecordingStartedAt;
  std::optional<double> duration;
  if (startedAt) {
    // The wall clock can be set back during a recording, so a negative span becomes zero. A span
    // of 12340 ms gives 12.34 seconds, and one of -5000 ms gives 0.
    duration = std::max(0.0, double(startedAt->msecsTo(environment_.clock->wallNow())) / 1000.0);
  }
  // The recording ends for the interface before the service has stopped. From here
  // isStoppingVoiceClone_ takes over and blocks a new start until the file is known.
  changeState([](SidecarDisplayState& state) {
    state.isRecordingVoiceClone = false;
    state.voiceCloneRecordingStartedAt.reset();
  });
  voiceCloneMeteringTask_.cancel();
  isStoppingVoiceClone_ = true;
  std::optional<QUrl> file;
  try {
    auto stop = voiceCloneRecordingService_.stopActiveCapture();
    file = co_await stop;
  } catch (...) {
  }
  if (!self) co_return;
  self->isStoppingVoiceClone_ = false;
  // Covers both a stop that threw and one that returned no file. The duration is not stored in
  // either case.
  if (!file) {
    self->applyError(voiceCloneError(VoiceCloneIssue::recordingStopFailed), self->state_.phase);
    co_return;
  }
  // The source is recognised from the file's name and folder, not from a remembered choice, so the
  // names given by newVoiceCloneRecordingURL decide which part of the draft receives the take.
  if (isManagedSystemAudioRecording(*file, voiceCloneRecordingsFolder())) {
    self->setVoiceCloneSystemAudioURL(file);
    self->changeState([duration](SidecarDisplayState& state) {
      state.voiceCloneLastSystemAudioDuration = duration;
    });
  } else {
    self->setVoiceCloneReferenceAudioURL(file);
    self->changeState([duration](SidecarDisplayState& state) {
      state.voiceCloneLastRecordingDuration = duration;
    });
  }
  self->changeState(clearErrorText);
}

// -- Listening and deleting ----------------------------------------------------------------------

void VoiceCloneWorkspaceModel::playVoiceCloneReferenceAudio(const QUrl& url) {
  // The URL tells which source is being played; one that matches neither the upload nor the system
  // capture is treated as the microphone recording. The transcript matters only for the title, and
  // only while the draft has no name: its first 36 characters are then shown.
  const QString& transcript =
      url == state_.voiceCloneUploadedAudioURL ? state_.voiceCloneUploadedReferenceText
      : url == state_.voiceCloneSystemAudioURL ? state_.voiceCloneSystemAudioReferenceText
                                               : state_.voiceCloneRecordedReferenceText;
  playbackSession_.setPlayerTitle(!state_.voiceCloneName.isEmpty()
                                      ? state_.voiceCloneName
                                      : text::prefixCharacters(transcript, 36));
  playbackSession_.setCurrentPlaybackSource(PlaybackSource::voiceCloneReference);
  viewModelPart<PlaybackWorkspaceModel>(viewModel())
      .preparePlayer(url, std::nullopt, std::nullopt, true);
  viewModelPart<PlaybackWorkspaceModel>(viewModel()).playCurrentSpeech();
}

void VoiceCloneWorkspaceModel::stopVoiceCloneReferenceAudio() {
  if (playbackService_.isPlaying())
    viewModelPart<PlaybackWorkspaceModel>(viewModel()).stopPlayback();
}

void VoiceCloneWorkspaceModel::deleteVoiceCloneRecordedAudio() { deleteVoiceCloneTake(false); }

void VoiceCloneWorkspaceModel::deleteVoiceCloneSystemAudio() { deleteVoiceCloneTake(true); }

// Playback is stopped before the take is dropped, so the file is not deleted while the player is
// still using it.
void VoiceCloneWorkspaceModel::deleteVoiceCloneTake(bool systemAudio) {
  stopVoiceCloneReferenceAudio();
  dropVoiceCloneTake(systemAudio);
}

void VoiceCloneWorkspaceModel::dropVoiceCloneTake(bool systemAudio) {
  // Copied before the setter clears the URL in the state; otherwise the deletion below would have
  // no file to work on.
  const std::optional<QUrl> file =
      systemAudio ? state_.voiceCloneSystemAudioURL : state_.voiceCloneReferenceAudioURL;
  if (systemAudio) {
    setVoiceCloneSystemAudioURL(std::nullopt);
  } else {
    setVoiceCloneReferenceAudioURL(std::nullopt);
  }
  deleteManagedVoiceCloneRecording(file);
  changeState([systemAudio](SidecarDisplayState& state) {
    (systemAudio ? state.voiceCloneLastSystemAudioDuration : state.voiceCloneLastRecordingDuration)
        .reset();
  });
  voiceCloneRecordingMeter_.reset();
}

// Only the draft's reference to the file is removed. The uploaded file belongs to the user and
// stays on disk.
void VoiceCloneWorkspaceModel::deleteVoiceCloneUploadedAudio() {
  stopVoiceCloneReferenceAudio();
  setVoiceCloneUploadedAudioURL(std::nullopt);
}

// -- Saving --------------------------------------------------------------------------------------

QCoro::Task<std::optional<SidecarUserError>> VoiceCloneWorkspaceModel::referenceVoiceDurationIssue(
    QUrl audioURL, bool isVoiceClone) {
  // The duration is passed on even when it could not be read, and the rule then decides on a
  // missing value.
  auto probe = MediaDurationCache::shared().duration(audioURL.toLocalFile());
  const std::optional<double> duration = co_await probe;
  // The full qualification is needed because the member function has the same name and would hide
  // the free function that holds the rule.
  co_return ondara::core::referenceVoiceDurationIssue(duration, isVoiceClone);
}

// Empties the draft without deleting files, so a caller that wants a recording gone must delete it
// as well. The gender and the language are not reset and carry over to the next draft.
void VoiceCloneWorkspaceModel::resetVoiceCloneDraft() {
  changeState([](SidecarDisplayState& state) {
    state.voiceCloneName.clear();
    state.voiceCloneReferenceText.clear();
    state.voiceCloneUploadedReferenceText.clear();
    state.voiceCloneRecordedReferenceText.clear();
    state.voiceCloneSystemAudioReferenceText.clear();
    state.voiceCloneSourceAudioNote.clear();
    state.voiceCloneStyleTags.clear();
    state.voiceCloneReferenceAudioURL.reset();
    state.voiceCloneSystemAudioURL.reset();
    state.voiceCloneUploadedAudioURL.reset();
    state.voiceCloneRecordingStartedAt.reset();
    state.voiceCloneLastRecordingDuration.reset();
    state.voiceCloneLastSystemAudioDuration.reset();
    clearErrorText(state);
  });
  voiceCloneRecordingMeter_.reset();
}

// Checks the draft, then the duration of the audio, and then hands over to
// saveReferenceVoiceSample. Only a successful save clears the draft; after a failure the text, the
// name and the recording are still there for another try.
QCoro::Task<bool> VoiceCloneWorkspaceModel::saveVoiceCloneToLibrary(
    QUrl audioURL, std::optional<QString> referenceText, bool keepSourceRecording) {
  if (state_.isSavingVoiceClone) co_return false;
  if (state_.isRecordingVoiceClone) {
    applyError(voiceCloneError(VoiceCloneIssue::recordingActive), state_.phase);
    co_return false;
  }
  // A text passed by the caller wins even when it is empty, since the draft's text replaces only a
  // missing one. Passing an empty text therefore ends in the error for a missing reference text.
  const QString text =
      text::trimmedWhitespaceAndNewlines(referenceText.value_or(state_.voiceCloneReferenceText));
  const QString name = text::trimmedWhitespaceAndNewlines(state_.voiceCloneName);
  const QString gender = text::trimmedWhitespaceAndNewlines(state_.voiceCloneGender);
  if (text.isEmpty() || name.isEmpty()) {
    // When both are missing, the text is reported first and the name only on the next attempt.
    applyError(voiceCloneError(text.isEmpty() ? VoiceCloneIssue::referenceTextRequired
                                              : VoiceCloneIssue::nameRequired),
               state_.phase);
    co_return false;
  }
  const QString folder = voiceCloneRecordingsFolder();
  // A source is deleted only if it is one of the application's own recordings and the caller did
  // not ask to keep it; an uploaded file stays in place.
  const bool deletesSource = !keepSourceRecording && isManagedVoiceCloneRecording(audioURL, folder);
  // The flag covers the duration check too, so that no second save starts meanwhile.
  changeState([](SidecarDisplayState& state) { state.isSavingVoiceClone = true; });
  ViewModelPointer<VoiceCloneWorkspaceModel> self(this);
  // Clears the saving flag and passes the result through. Every return after the flag is set goes
  // through this while the model exists, since a flag left set would make all later saves return
  // at once.
  const auto finish = [self](bool saved) {
    if (self) {
      self->changeState([](SidecarDisplayState& state) { state.isSavingVoiceClone = false; });
    }
    return saved;
  };
  auto durationCheck = referenceVoiceDurationIssue(audioURL, true);
  const std::optional<SidecarUserError> issue = co_await durationCheck;
  if (!self) co_return false;
  if (issue) {
    self->applyError(*issue, self->state_.phase);
    co_return finish(false);
  }
  // The note comes from where the file lies and what it is called, and the summary is built from
  // the same note.
  const QString note = voiceCloneSourceNote(audioURL, folder);
  auto save = self->saveReferenceVoiceSample(
      name, text, audioURL.toLocalFile(), note, voiceCloneSummary(note),
      gender.isEmpty() ? std::nullopt : std::optional(gender),
      VoiceMetadata::parseStyleTags(self->state_.voiceCloneStyleTags), QStringLiteral("qwen3-tts"),
      QStringLiteral("voice_clone"), voiceLanguages(self->state_.voiceCloneLanguage, text));
  const bool saved = co_await save;
  if (!self) co_return saved;
  if (saved) {
    // The recording is removed only now that the save has succeeded, because until then it may be
    // the only copy of the take.
    if (deletesSource) self->deleteManagedVoiceCloneRecording(audioURL);
    self->resetVoiceCloneDraft();
  }
  co_return finish(saved);
}

}  // namespace ondara::core
