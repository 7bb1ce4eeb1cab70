#include "core/viewmodel/workspace_services.hpp"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <stdexcept>

#include "core/platform/app_folders.hpp"

namespace ondara::core {

struct VoiceCloneRecordingService::Recorder {};

VoiceCloneRecordingService::VoiceCloneRecordingService() = default;
VoiceCloneRecordingService::~VoiceCloneRecordingService() = default;

double VoiceCloneRecordingService::currentLevel() const { return 0; }

QCoro::Task<bool> VoiceCloneRecordingService::requestMicrophoneAccess() {
  co_return !QMediaDevices::audioInputs().isEmpty();
}

void VoiceCloneRecordingService::startRecording(const QString& path) {
  (void)path;
  throw std::runtime_error("No microphone recorder is available.");
}

std::optional<QUrl> VoiceCloneRecordingService::stopRecording() {
  setRecording(false);
  return std::nullopt;
}

TranscriptClipRecordingService::TranscriptClipRecordingService(
    std::unique_ptr<VoiceCloneRecordingService> recordingService, QString cachesFolder)
    : recordingService_(recordingService ? std::move(recordingService)
                                         : std::make_unique<VoiceCloneRecordingService>()),
      cachesFolder_(std::move(cachesFolder)) {}

QString TranscriptClipRecordingService::recordingsFolder() const {
  const QString caches = cachesFolder_.isEmpty() ? userCachesFolder() : cachesFolder_;
  return QDir(caches).filePath(QStringLiteral("Ondara/transcript-clip-recordings"));
}

QUrl TranscriptClipRecordingService::makeRecordingURL() const {
  const QString folder = recordingsFolder();
  if (!QDir().mkpath(folder)) {
    throw std::runtime_error("Could not create the folder " + folder.toStdString() + ".");
  }
  const QString name = QStringLiteral("clip-%1.wav")
                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  return QUrl::fromLocalFile(QDir(folder).filePath(name));
}

void TranscriptClipRecordingService::deleteTemporaryRecording(
    const std::optional<QUrl>& url) const {
  if (!url || !url->isLocalFile()) return;
  const QFileInfo file(url->toLocalFile());
  // Only a file whose real folder is this service's own folder, not any folder of that name.
  const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
  const QString own = QFileInfo(recordingsFolder()).canonicalFilePath();
  if (parent.isEmpty() || own.isEmpty() || parent != own) return;
  QFile::remove(file.absoluteFilePath());
}

QCoro::Task<bool> AudiobookWorkspaceModel::save() { co_return true; }

}  // namespace ondara::core
