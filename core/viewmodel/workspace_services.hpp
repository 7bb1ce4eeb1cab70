#pragma once
// The recording services the view model holds for its workspaces.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

#include "core/playback/audio_capture.hpp"

namespace ondara::core {

// Records reference audio into WAV files with a live level: the microphone (44.1 kHz mono
// 16-bit, the file's header completed at stop) and the system audio (16-bit in the format of the
// input's first buffer). The voice-clone screen uses both; the transcript clip recordings use the
// microphone. The input comes from an AudioCapture; tests may also script a subclass.
class VoiceCloneRecordingService {
 public:
  // Records from `capture` (kept, not owned); none gives the platform's capture.
  explicit VoiceCloneRecordingService(AudioCapture* capture = nullptr);
  // Stops the running takes (their files stay): a capture thread left writing after its owner
  // went would write a file nothing completes.
  virtual ~VoiceCloneRecordingService();
  VoiceCloneRecordingService(const VoiceCloneRecordingService&) = delete;
  VoiceCloneRecordingService& operator=(const VoiceCloneRecordingService&) = delete;

  // A microphone recording or a system-audio capture runs.
  bool isRecording() const { return isRecording_; }
  // The live level from 0 to 1 while a source runs; 0 when idle. A microphone recording whose
  // input ended by itself answers the power of what reached its file since the last call.
  virtual double currentLevel() const;
  // True when the capture has a microphone input (Qt 6.4 asks for no permission).
  virtual QCoro::Task<bool> requestMicrophoneAccess();
  // Starts recording the microphone into `path` (its folder created, an old file there
  // removed), in place of a microphone recording that runs (stopped, its file kept); throws when
  // the file cannot be made (the running one goes on) or the input does not start (nothing
  // runs then).
  virtual void startRecording(const QString& path);
  // Stops the microphone recording; its file, or none when none ran.
  virtual std::optional<QUrl> stopRecording();
  // Starts capturing the system audio into `path` (folder created, old file removed), in place
  // of a system-audio capture that runs; throws when the input does not start.
  virtual QCoro::Task<void> startSystemAudioCapture(QString path);
  // Stops the system-audio capture when one runs, else the microphone recording, and closes its
  // file; its location, or none when none ran. A capture whose buffers never reached the file
  // still answers its location.
  virtual QCoro::Task<std::optional<QUrl>> stopActiveCapture();

 protected:
  void setRecording(bool recording) { isRecording_ = recording; }

 private:
  struct Take;
  AudioCapture& capture();
  // The take of `source` into `path`: the folder made, an old file removed and a microphone's
  // file created. Throws before anything runs.
  std::unique_ptr<Take> prepareTake(AudioCaptureSource source, const QString& path);
  // Opens the take's input; throws (the take's file removed) when it does not start.
  void startTake(Take& take);
  void updateRecording();
  // Closes a stopped take's file and answers its location.
  static std::optional<QUrl> finishTake(std::unique_ptr<Take> take);

  AudioCapture* capture_;
  std::unique_ptr<AudioCapture> ownedCapture_;
  std::shared_ptr<VoiceCloneLiveLevelMeter> meter_;
  std::unique_ptr<Take> microphoneTake_;
  std::unique_ptr<Take> systemAudioTake_;
  bool isRecording_ = false;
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

}  // namespace ondara::core
