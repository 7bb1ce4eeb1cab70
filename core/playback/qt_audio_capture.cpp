// The platform capture: the default input through QAudioSource on its own thread
// ("Ondara.VoiceCloneCaptureMetering"), and the system audio from the default output's monitor
// input of the sound server ("Ondara.VoiceCloneSystemAudioCapture").
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/playback/audio_capture.hpp"
#include "core/support/concurrent_task.hpp"

namespace ondara::core {
namespace {

// Formats outside the four known ones give none, and start() then refuses the device instead of
// labelling its bytes wrongly.
std::optional<AudioSampleFormat> sampleFormatOf(QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8:
      return AudioSampleFormat::uint8;
    case QAudioFormat::Int16:
      return AudioSampleFormat::int16;
    case QAudioFormat::Int32:
      return AudioSampleFormat::int32;
    case QAudioFormat::Float:
      return AudioSampleFormat::float32;
    default:
      return std::nullopt;
  }
}

QAudioFormat::SampleFormat qtSampleFormat(AudioSampleFormat format) {
  switch (format) {
    case AudioSampleFormat::uint8:
      return QAudioFormat::UInt8;
    case AudioSampleFormat::int16:
      return QAudioFormat::Int16;
    case AudioSampleFormat::int32:
      return QAudioFormat::Int32;
    case AudioSampleFormat::float32:
      return QAudioFormat::Float;
  }
  // Reached only by a value outside the enumeration, since each named case has already returned.
  return QAudioFormat::Int16;
}

// The input of the default output's monitor ("<output id>.monitor"), else a null device.
QAudioDevice systemAudioMonitor() {
  // The match is exact on the device id: an output with the id "speaker" needs an input with the
  // id "speaker.monitor". Without a match, the null device makes hasInput() false and start()
  // throw.
  const QByteArray monitorID = QMediaDevices::defaultAudioOutput().id() + ".monitor";
  for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
    if (input.id() == monitorID) return input;
  }
  return {};
}

// Lives on the capture thread: the source, its pushed device and the handler.
class CaptureWorker final : public QObject {
 public:
  CaptureWorker(QAudioDevice device, QAudioFormat format, AudioCaptureFormat captureFormat,
                AudioCapture::BufferHandler onBuffer, std::shared_ptr<std::atomic<bool>> running)
      : device_(std::move(device)),
        format_(format),
        captureFormat_(captureFormat),
        onBuffer_(std::move(onBuffer)),
        running_(std::move(running)) {}

  // The source's own error when it cannot start; NoError once it runs.
  QAudio::Error open() {
    // The source is created here and not in the constructor, because the constructor runs on the
    // caller's thread while open() is invoked on the capture thread, where the source has to live.
    source_ = std::make_unique<QAudioSource>(device_, format_);
    input_ = source_->start();
    const QAudio::Error error = source_->error();
    if (!input_ || error != QAudio::NoError) {
      source_.reset();
      input_ = nullptr;
      // A missing device without a reported error must still count as a failure, because the
      // stream's constructor looks at nothing but this value.
      return error == QAudio::NoError ? QAudio::OpenError : error;
    }
    connect(input_, &QIODevice::readyRead, this, [this] { drain(); });
    // The source stops by itself when its device goes away.
    connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
      // This can happen without close(), so isRunning() may turn false while the thread is still
      // up; stop() is still needed to end it.
      if (state == QAudio::StoppedState) running_->store(false);
    });
    running_->store(true);
    return QAudio::NoError;
  }

  void close() {
    if (!source_) return;
    running_->store(false);
    // Bytes that arrived since the last readyRead go out before the source stops, because input_
    // ends with the source. The handler can therefore be called once more during stop().
    drain();
    source_->stop();
    source_.reset();
    input_ = nullptr;
  }

 private:
  void drain() {
    if (!input_) return;
    AudioCaptureBuffer buffer;
    buffer.format = captureFormat_;
    buffer.data = input_->readAll();
    const qint64 frameBytes = captureFormat_.bytesPerFrame();
    // The length is cut to a multiple of the frame size: with 4 bytes per frame, 4098 bytes read
    // are passed on as 4096. If nothing remains, the handler is not called.
    buffer.data.truncate(buffer.data.size() - buffer.data.size() % frameBytes);
    if (!buffer.data.isEmpty()) onBuffer_(buffer);
  }

  QAudioDevice device_;
  QAudioFormat format_;
  AudioCaptureFormat captureFormat_;
  AudioCapture::BufferHandler onBuffer_;
  std::unique_ptr<QAudioSource> source_;
  // Owned by source_, so it is cleared whenever source_ is reset.
  QIODevice* input_ = nullptr;
  std::shared_ptr<std::atomic<bool>> running_;
};

class QtCaptureStream final : public AudioCaptureStream {
 public:
  QtCaptureStream(bool microphone, const QString& threadName, QAudioDevice device,
                  QAudioFormat format, AudioCaptureFormat captureFormat,
                  AudioCapture::BufferHandler onBuffer) {
    thread_.setObjectName(threadName);
    worker_ = new CaptureWorker(std::move(device), format, captureFormat, std::move(onBuffer),
                                running_);
    worker_->moveToThread(&thread_);
    // The worker has no parent, which moveToThread() requires, so this connection is what deletes
    // it. worker_ must not be used once the thread has ended.
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    QAudio::Error error = QAudio::NoError;
    // The caller waits until open() has returned. That keeps the reference to the local error
    // valid and lets the constructor report a failed start by throwing.
    QMetaObject::invokeMethod(
        worker_, [this, &error] { error = worker_->open(); }, Qt::BlockingQueuedConnection);
    if (error != QAudio::NoError) {
      // The destructor does not run when a constructor throws, so the thread is ended here;
      // destroying a QThread that still runs would abort the program.
      stop();
      if (microphone) throw RecordingError::microphoneNotAttached();
      // The system audio's start failure goes on as the audio source gave it.
      throw std::runtime_error("The system audio capture could not start (audio source error " +
                               std::to_string(static_cast<int>(error)) + ").");
    }
  }
  ~QtCaptureStream() override { stop(); }

  void stop() override {
    // A second call, such as the destructor's after an explicit stop(), ends here, when worker_ is
    // already deleted.
    if (!thread_.isRunning()) return;
    // The source is closed on its own thread while the event loop still runs, so this must come
    // before quit(). Calling stop() from the buffer handler would deadlock, because the handler
    // runs on the thread being waited for.
    QMetaObject::invokeMethod(
        worker_, [this] { worker_->close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  QCoro::Task<void> stopAsync() override {
    // The lambda holds a plain pointer to this stream, so the stream must outlive the task.
    co_await runConcurrently([this] { stop(); });
  }

  bool isRunning() const override { return running_->load(); }

 private:
  // Atomic because the worker writes it on the capture thread while isRunning() reads it on the
  // caller's.
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
  QThread thread_;
  CaptureWorker* worker_ = nullptr;
};

class QtAudioCapture final : public AudioCapture {
 public:
  bool hasInput(AudioCaptureSource source) const override {
    return source == AudioCaptureSource::microphone ? !QMediaDevices::audioInputs().isEmpty()
                                                    : !systemAudioMonitor().isNull();
  }

  std::unique_ptr<AudioCaptureStream> start(AudioCaptureSource source,
                                            std::optional<AudioCaptureFormat> requested,
                                            BufferHandler onBuffer) override {
    const bool microphone = source == AudioCaptureSource::microphone;
    const QAudioDevice device =
        microphone ? QMediaDevices::defaultAudioInput() : systemAudioMonitor();
    if (device.isNull()) {
      throw microphone ? RecordingError::noMicrophone() : RecordingError::noSystemAudioInput();
    }
    QAudioFormat format = device.preferredFormat();
    if (requested) {
      format.setSampleRate(requested->sampleRate);
      format.setChannelCount(requested->channelCount);
      format.setSampleFormat(qtSampleFormat(requested->sampleFormat));
    }
    const std::optional<AudioSampleFormat> sampleFormat = sampleFormatOf(format.sampleFormat());
    // Both checks come before a thread is started, so a refused format leaves nothing to undo.
    if (!device.isFormatSupported(format) || !sampleFormat) {
      throw microphone ? RecordingError::microphoneNotAttached()
                       : RecordingError::outputFormatUnavailable();
    }
    // Built from the final format, not from the request, so each buffer carries the format the
    // source was opened with.
    const AudioCaptureFormat captureFormat{format.sampleRate(), format.channelCount(),
                                           *sampleFormat};
    const QString threadName = microphone ? QStringLiteral("Ondara.VoiceCloneCaptureMetering")
                                          : QStringLiteral("Ondara.VoiceCloneSystemAudioCapture");
    return std::make_unique<QtCaptureStream>(microphone, threadName, device, format, captureFormat,
                                             std::move(onBuffer));
  }
};

}  // namespace

std::unique_ptr<AudioCapture> makeQtAudioCapture() { return std::make_unique<QtAudioCapture>(); }

}  // namespace ondara::core
