#include "core/viewmodel/workspace_services.hpp"

#include <sndfile.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/platform/app_folders.hpp"

namespace ondara::core {

// One microphone recording: 16-bit mono PCM from the default input written through libsndfile,
// with the level of the latest chunk.
struct VoiceCloneRecordingService::Recorder {
  QString path;
  SNDFILE* file = nullptr;
  std::unique_ptr<QAudioSource> source;
  QIODevice* input = nullptr;
  double level = 0;

  ~Recorder() { close(); }

  void drain() {
    if (!input || !file) return;
    const QByteArray bytes = input->readAll();
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
    const qsizetype count = bytes.size() / qsizetype(sizeof(qint16));
    if (count == 0) return;
    sf_write_short(file, samples, count);
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) sum += double(samples[i]) * double(samples[i]);
    const double rms = std::sqrt(sum / double(count)) / 32768.0;
    const double decibels = rms > 0 ? 20 * std::log10(rms) : -160;
    level = std::clamp((decibels + 60) / 60, 0.0, 1.0);
  }

  void close() {
    if (source) source->stop();
    drain();
    source.reset();
    input = nullptr;
    if (file) sf_close(file);
    file = nullptr;
  }
};

VoiceCloneRecordingService::VoiceCloneRecordingService() = default;
VoiceCloneRecordingService::~VoiceCloneRecordingService() = default;

double VoiceCloneRecordingService::currentLevel() const {
  return recorder_ && isRecording_ ? recorder_->level : 0;
}

QCoro::Task<bool> VoiceCloneRecordingService::requestMicrophoneAccess() {
  co_return !QMediaDevices::audioInputs().isEmpty();
}

void VoiceCloneRecordingService::startRecording(const QString& path) {
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) throw std::runtime_error("No audio input is available.");
  QAudioFormat format;
  format.setSampleRate(std::clamp(device.preferredFormat().sampleRate(), 8000, 48000));
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) {
    throw std::runtime_error("The audio input does not record 16-bit mono audio.");
  }
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    throw std::runtime_error("Could not create the folder of " + path.toStdString() + ".");
  }
  QFile::remove(path);
  auto recorder = std::make_unique<Recorder>();
  recorder->path = path;
  SF_INFO info{};
  info.samplerate = format.sampleRate();
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  recorder->file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!recorder->file) throw std::runtime_error("Could not create " + path.toStdString() + ".");
  recorder->source = std::make_unique<QAudioSource>(device, format);
  recorder->input = recorder->source->start();
  if (!recorder->input || recorder->source->error() != QAudio::NoError) {
    recorder->close();
    QFile::remove(path);
    throw std::runtime_error("The audio input did not start.");
  }
  Recorder* live = recorder.get();
  QObject::connect(recorder->input, &QIODevice::readyRead, recorder->input,
                   [live] { live->drain(); });
  recorder_ = std::move(recorder);
  setRecording(true);
}

std::optional<QUrl> VoiceCloneRecordingService::stopRecording() {
  setRecording(false);
  if (!recorder_) return std::nullopt;
  recorder_->close();
  const QString path = recorder_->path;
  recorder_.reset();
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return QUrl::fromLocalFile(path);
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
