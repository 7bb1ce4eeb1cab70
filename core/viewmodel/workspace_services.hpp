#pragma once
// The recording services and the audiobook workspace model the view model holds for its
// workspaces, as far as the view model itself uses them.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUuid>
#include <memory>

namespace ondara::core {

// Records reference audio for a voice clone (and, wrapped, replacement clips of a transcript).
class VoiceCloneRecordingService {
 public:
  bool isRecording() const { return isRecording_; }

 private:
  bool isRecording_ = false;
};

// Records a replacement clip for a transcript segment with a recording service of its own.
class TranscriptClipRecordingService {
 public:
  TranscriptClipRecordingService()
      : recordingService_(std::make_unique<VoiceCloneRecordingService>()) {}

  VoiceCloneRecordingService& recordingService() { return *recordingService_; }

 private:
  std::unique_ptr<VoiceCloneRecordingService> recordingService_;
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
