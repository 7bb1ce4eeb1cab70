#pragma once
// The voice clone workspace: sources, recordings, reference text and saving; one part of the
// application view model (app_view_model.hpp).

#include <QUrl>

#include "core/api/errors.hpp"
#include "core/support/task_holder.hpp"
#include "core/viewmodel/app_view_model_base.hpp"

namespace ondara::core {

class VoiceCloneWorkspaceModel : public virtual AppViewModelBase {
 public:
  // -- Saving voice samples (core/viewmodel/voice_clone/voice_clone_samples.cpp) --
  // Stores the sample as a voice, puts it first in the list and makes it the speech voice; true
  // when stored. Failures are published (cancellations are not); never throws.
  QCoro::Task<bool> saveReferenceVoiceSample(QString displayName, QString referenceText,
                                             QString referenceAudioPath,
                                             std::optional<QString> sourceAudioNote,
                                             QString summary, std::optional<QString> gender,
                                             QList<QString> styleTags, QString originModelID,
                                             QString originKind, QList<QString> languages);
  QCoro::Task<void> saveCurrentSpeechAsVoice(QString displayName, QString language,
                                             std::optional<QString> gender, QString styleTags,
                                             std::optional<QString> sourceAudioNote);
  QCoro::Task<void> importVoiceSampleToLibrary(QString displayName, QString referenceText,
                                               QUrl referenceAudioURL, QString language,
                                               std::optional<QString> gender, QString styleTags,
                                               std::optional<QString> sourceAudioNote);
  QString defaultNameForSavedSpeechVoice() const;
  std::optional<QString> speechModelDisplayNameOfLastGeneration() const;

  // -- Voice clone (core/viewmodel/voice_clone/voice_clone_workspace.cpp) --
  void setVoiceCloneName(const QString& name);
  void setVoiceCloneGender(const QString& gender);
  void setVoiceCloneStyleTags(const QString& tags);
  void setVoiceCloneReferenceText(const QString& text);
  void setVoiceCloneSourceAudioNote(const QString& note);
  // Each also becomes the current reference transcript.
  void setVoiceCloneUploadedReferenceText(const QString& text);
  void setVoiceCloneRecordedReferenceText(const QString& text);
  void setVoiceCloneSystemAudioReferenceText(const QString& text);
  // An empty source note takes the file's name.
  void setVoiceCloneReferenceAudioURL(const std::optional<QUrl>& url);
  void setVoiceCloneSystemAudioURL(const std::optional<QUrl>& url);
  void setVoiceCloneUploadedAudioURL(const std::optional<QUrl>& url);
  // Stops a running recording, then lets the user pick an audio file as the uploaded source.
  QCoro::Task<void> chooseVoiceCloneReferenceAudio();
  QCoro::Task<void> startVoiceCloneRecording();
  // Pauses the shared player first: the monitor input would record it.
  QCoro::Task<void> startVoiceCloneSystemAudioCapture();
  // Stops whichever source runs and files the recording under its source.
  QCoro::Task<void> stopVoiceCloneRecording();
  void playVoiceCloneReferenceAudio(const QUrl& url);
  void stopVoiceCloneReferenceAudio();
  void deleteVoiceCloneRecordedAudio();
  void deleteVoiceCloneSystemAudio();
  void deleteVoiceCloneUploadedAudio();
  // Checks, then saves through saveReferenceVoiceSample; true only when saved.
  QCoro::Task<bool> saveVoiceCloneToLibrary(QUrl audioURL, std::optional<QString> referenceText,
                                            bool keepSourceRecording);
  // The reference-duration rule for the file, measured off the main thread.
  QCoro::Task<std::optional<SidecarUserError>> referenceVoiceDurationIssue(QUrl audioURL,
                                                                           bool isVoiceClone);
  // Fills the matching source transcript by transcribing the file.
  QCoro::Task<void> autofillVoiceCloneReferenceTextFromAudio(
      QUrl audioURL, std::optional<bool> prefersUploadedScript);
  // Asks the text AI for a name (the fallback name when it gives none); never publishes errors.
  QCoro::Task<void> randomizeVoiceCloneName();

 private:
  // Starts a microphone recording or a system-audio capture; one start at a time.
  QCoro::Task<void> startVoiceCloneSource(bool systemAudio);
  QCoro::Task<void> startVoiceCloneSourceSteps(bool systemAudio);
  // Stops the capture of a start that was ended while it opened, deleting its file.
  QCoro::Task<void> endStartedVoiceCloneCapture();
  void startVoiceCloneMetering();
  // Ends a running recording without keeping its file (choosing a file interrupts it).
  QCoro::Task<void> discardActiveVoiceCloneRecording();
  // Deletes the file when it is one of the application's own recordings.
  void deleteManagedVoiceCloneRecording(const std::optional<QUrl>& url) const;
  void resetVoiceCloneDraft();
  // Stops playback, then drops the take of one source.
  void deleteVoiceCloneTake(bool systemAudio);
  // The take's URL, duration and meter cleared and its file deleted when it is our own.
  void dropVoiceCloneTake(bool systemAudio);
  TaskHolder voiceCloneMeteringTask_;
  // A stop is waiting for the recording service; starts are ignored until it returns.
  bool isStoppingVoiceClone_ = false;
  // A start is opening its input (other starts are ignored meanwhile); a stop in that time ends
  // it, so no capture outlives the screen that started it.
  enum class VoiceCloneStart { running, ended };
  std::optional<VoiceCloneStart> voiceCloneStart_;
};

}  // namespace ondara::core
