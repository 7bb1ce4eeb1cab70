#pragma once
// The recording services and the audiobook workspace model the view model holds for its
// workspaces, as far as the view model itself uses them.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

namespace ondara::core {

// Records the microphone into a file with a live level; the voice-clone screen and the transcript
// clip recordings use it. The default recorder records 16-bit mono WAV from the system's default
// input; tests script a subclass.
class VoiceCloneRecordingService {
 public:
  VoiceCloneRecordingService();
  virtual ~VoiceCloneRecordingService();
  VoiceCloneRecordingService(const VoiceCloneRecordingService&) = delete;
  VoiceCloneRecordingService& operator=(const VoiceCloneRecordingService&) = delete;

  bool isRecording() const { return isRecording_; }
  // The input level from 0 to 1 ((dB + 60) / 60 of the recent average power); 0 when idle.
  virtual double currentLevel() const;
  // True when the system lists an audio input this process may record from.
  virtual QCoro::Task<bool> requestMicrophoneAccess();
  // Starts recording into `path` (its folder created, an old file there removed); throws when
  // the recorder does not start.
  virtual void startRecording(const QString& path);
  // Stops the recorder; the recorded file, or none.
  virtual std::optional<QUrl> stopRecording();

 protected:
  void setRecording(bool recording) { isRecording_ = recording; }

 private:
  struct Recorder;
  bool isRecording_ = false;
  std::unique_ptr<Recorder> recorder_;
};

// The replacement clips of transcript segments: hands out new recording files in its own caches
// folder and deletes only files of that folder.
class TranscriptClipRecordingService {
 public:
  // Without a recorder, the default one; without a caches folder, the user's.
  explicit TranscriptClipRecordingService(
      std::unique_ptr<VoiceCloneRecordingService> recordingService = nullptr,
      QString cachesFolder = QString());

  VoiceCloneRecordingService& recordingService() { return *recordingService_; }
  // <caches>/Ondara/transcript-clip-recordings
  QString recordingsFolder() const;
  // Creates the folder and returns the location of a new "clip-<UUID>.wav" (nothing created
  // there); throws std::runtime_error when the folder cannot be made.
  QUrl makeRecordingURL() const;
  // Removes the file when its canonical folder is the recordings folder; never fails.
  void deleteTemporaryRecording(const std::optional<QUrl>& url) const;

 private:
  std::unique_ptr<VoiceCloneRecordingService> recordingService_;
  QString cachesFolder_;
};

// The audiobook workspace's model: the view model keeps one for the workspace's life.
class AudiobookWorkspaceModel {
 public:
  AudiobookWorkspaceModel() : key_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

  // A random UUID text, made once per model.
  const QString& key() const { return key_; }
  bool busy() const { return busy_; }
  // Saves the open book; true when nothing is left unsaved.
  QCoro::Task<bool> save();

 private:
  QString key_;
  bool busy_ = false;
};

}  // namespace ondara::core
