#include "core/viewmodel/workspace_services.hpp"

#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "core/platform/app_folders.hpp"

namespace ondara::core {

namespace {

// What a microphone records.
constexpr AudioCaptureFormat kMicrophoneFormat{44100, 1, AudioSampleFormat::int16};

// Creates the folder of `path` and removes an older file there; throws when either fails.
void prepareRecordingLocation(const QString& path) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    throw std::runtime_error("Could not create the folder of " + path.toStdString() + ".");
  }
  if (QFileInfo::exists(path) && !QFile::remove(path)) {
    throw std::runtime_error("Could not remove " + path.toStdString() + ".");
  }
}

// The 16-bit WAV file of one take. A microphone take opens it at start in the microphone's
// format; a system-audio take opens it with the first buffer, whose format it then keeps.
// Written on the capture's thread, closed once the input has stopped.
class RecordingFile {
 public:
  explicit RecordingFile(QString path) : path_(std::move(path)) {}
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  ~RecordingFile() { close(); }

  const QString& path() const { return path_; }

  // Throws libsndfile's own error when the file cannot be created.
  void open(const AudioCaptureFormat& format) {
    format_ = format;
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channelCount;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(QFile::encodeName(path_).constData(), SFM_WRITE, &info);
    if (!file_) throw std::runtime_error(sf_strerror(nullptr));
  }

  // A buffer that cannot be converted or written is dropped; the take goes on. Whether the
  // buffer reached the file whole.
  bool write(const AudioCaptureBuffer& buffer) {
    if (!format_)
      format_ = AudioCaptureFormat{buffer.format.sampleRate, buffer.format.channelCount,
                                   AudioSampleFormat::int16};
    ConvertedAudio converted;
    try {
      converted = convertToInt16(buffer, *format_);
    } catch (const RecordingError&) {
      return false;
    }
    if (!file_) {
      try {
        open(*format_);
      } catch (const std::runtime_error&) {
        return false;
      }
    }
    if (sf_writef_short(file_, converted.samples.data(), converted.frames) != converted.frames) {
      return false;
    }
    meterWritten(converted);
    return true;
  }

  // The average power in decibels of what was written since the last call; -infinity when
  // nothing was.
  double takeAveragePowerDecibels() {
    std::lock_guard lock(powerMutex_);
    const double meanSquare = powerCount_ > 0 ? powerSumOfSquares_ / double(powerCount_) : 0;
    powerSumOfSquares_ = 0;
    powerCount_ = 0;
    return 10 * std::log10(meanSquare);
  }

  void close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
  }

 private:
  void meterWritten(const ConvertedAudio& converted) {
    double sumOfSquares = 0;
    const qint64 count = converted.frames * format_->channelCount;
    for (qint64 index = 0; index < count; ++index) {
      const double sample = converted.samples[std::size_t(index)] / 32767.0;
      sumOfSquares += sample * sample;
    }
    std::lock_guard lock(powerMutex_);
    powerSumOfSquares_ += sumOfSquares;
    powerCount_ += count;
  }

  QString path_;
  std::optional<AudioCaptureFormat> format_;
  SNDFILE* file_ = nullptr;
  // Written on the capture's thread, read on the main thread.
  std::mutex powerMutex_;
  double powerSumOfSquares_ = 0;
  qint64 powerCount_ = 0;
};

}  // namespace

struct VoiceCloneRecordingService::Take {
  AudioCaptureSource source = AudioCaptureSource::microphone;
  std::shared_ptr<RecordingFile> file;
  std::shared_ptr<VoiceCloneLiveLevelMeter> meter;
  std::unique_ptr<AudioCaptureStream> stream;
};

VoiceCloneRecordingService::VoiceCloneRecordingService(AudioCapture* capture)
    : capture_(capture), meter_(std::make_shared<VoiceCloneLiveLevelMeter>()) {}

VoiceCloneRecordingService::~VoiceCloneRecordingService() = default;

AudioCapture& VoiceCloneRecordingService::capture() {
  if (!capture_) {
    ownedCapture_ = makeQtAudioCapture();
    capture_ = ownedCapture_.get();
  }
  return *capture_;
}

// One capture stream is both the microphone's recorder and its metering session: while it runs
// the meter answers; once it has ended by itself (its device gone) the meter would stay where
// it was, and the recorder's power of what it wrote since the last reading answers instead.
double VoiceCloneRecordingService::currentLevel() const {
  if (systemAudioTake_) return meter_->level();
  if (!microphoneTake_) return 0;
  if (microphoneTake_->stream->isRunning()) return meter_->level();
  return recorderPowerLevel(microphoneTake_->file->takeAveragePowerDecibels());
}

QCoro::Task<bool> VoiceCloneRecordingService::requestMicrophoneAccess() {
  co_return capture().hasInput(AudioCaptureSource::microphone);
}

std::unique_ptr<VoiceCloneRecordingService::Take> VoiceCloneRecordingService::prepareTake(
    AudioCaptureSource source, const QString& path) {
  prepareRecordingLocation(path);
  auto take = std::make_unique<Take>();
  take->source = source;
  take->file = std::make_shared<RecordingFile>(path);
  take->meter = meter_;
  if (source == AudioCaptureSource::microphone) take->file->open(kMicrophoneFormat);
  return take;
}

void VoiceCloneRecordingService::startTake(Take& take) {
  meter_->setLevel(0);
  const bool microphone = take.source == AudioCaptureSource::microphone;
  try {
    take.stream = capture().start(
        take.source, microphone ? std::optional(kMicrophoneFormat) : std::nullopt,
        [file = take.file, meter = meter_, microphone](const AudioCaptureBuffer& buffer) {
          // A system-audio level follows only what reached the file; the
          // microphone's level is the metering session's, whatever was written.
          if (file->write(buffer) || microphone) meter->update(buffer);
        });
  } catch (...) {
    take.file->close();
    QFile::remove(take.file->path());
    throw;
  }
}

void VoiceCloneRecordingService::updateRecording() {
  setRecording(microphoneTake_ || systemAudioTake_);
}

std::optional<QUrl> VoiceCloneRecordingService::finishTake(std::unique_ptr<Take> take) {
  take->file->close();
  take->meter->setLevel(0);
  return QUrl::fromLocalFile(take->file->path());
}

// A start while a recording runs replaces it: the running one stops and keeps its file.
void VoiceCloneRecordingService::startRecording(const QString& path) {
  std::unique_ptr<Take> take = prepareTake(AudioCaptureSource::microphone, path);
  if (std::unique_ptr<Take> running = std::move(microphoneTake_)) {
    running->stream->stop();
    finishTake(std::move(running));
    updateRecording();
  }
  startTake(*take);
  microphoneTake_ = std::move(take);
  updateRecording();
}

std::optional<QUrl> VoiceCloneRecordingService::stopRecording() {
  if (!microphoneTake_) return std::nullopt;
  std::unique_ptr<Take> stopping = std::move(microphoneTake_);
  updateRecording();
  stopping->stream->stop();
  return finishTake(std::move(stopping));
}

// As startRecording, a capture already running is replaced.
QCoro::Task<void> VoiceCloneRecordingService::startSystemAudioCapture(QString path) {
  std::unique_ptr<Take> take = prepareTake(AudioCaptureSource::systemAudio, path);
  if (std::unique_ptr<Take> running = std::move(systemAudioTake_)) {
    updateRecording();
    auto stop = running->stream->stopAsync();
    co_await stop;
    finishTake(std::move(running));
  }
  // A start that ran during the wait is replaced too.
  if (std::unique_ptr<Take> running = std::move(systemAudioTake_)) {
    running->stream->stop();
    finishTake(std::move(running));
  }
  startTake(*take);
  systemAudioTake_ = std::move(take);
  updateRecording();
}

QCoro::Task<std::optional<QUrl>> VoiceCloneRecordingService::stopActiveCapture() {
  // Stopped as one piece: a start during the wait begins a take of its own, and nothing of the
  // service is touched after the wait. The microphone too is stopped off the event loop.
  std::unique_ptr<Take> stopping =
      systemAudioTake_ ? std::move(systemAudioTake_) : std::move(microphoneTake_);
  if (!stopping) co_return std::nullopt;
  updateRecording();
  auto stop = stopping->stream->stopAsync();
  co_await stop;
  co_return finishTake(std::move(stopping));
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

}  // namespace ondara::core
