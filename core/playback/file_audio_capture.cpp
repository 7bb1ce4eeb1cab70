/*
 * Plays WAV files as if they were live inputs. Starting an input opens its file and puts the read
 * position, handler and start time into a feed that the returned stream and a background coroutine
 * share. The coroutine wakes once a slice and hands over the frames due by the clock; a stop hands
 * over what is due at that moment, then closes the file. Closing sets the stopped flag, which is
 * what ends the coroutine.
 */
#include "core/playback/file_audio_capture.hpp"

#include <sndfile.h>

#include <QFile>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/support/clock.hpp"

namespace ondara::core {
namespace {

// One input playing its file: what is due at a clock time is handed over, at most
// `framesPerBuffer` frames a buffer. Shared by the stream and its feeding task.
struct FileFeed {
  SNDFILE* file = nullptr;
  AudioCaptureFormat format;
  qint64 totalFrames = 0;
  qint64 deliveredFrames = 0;
  qint64 framesPerBuffer = 1024;
  Clock::TimePoint startedAt;
  AudioCapture::BufferHandler onBuffer;
  bool stopped = false;

  FileFeed() = default;
  FileFeed(const FileFeed&) = delete;
  FileFeed& operator=(const FileFeed&) = delete;
  ~FileFeed() { close(); }

  // Ends the feed: nothing is handed over any more and the file is closed.
  void close() {
    stopped = true;
    onBuffer = nullptr;
    if (file) sf_close(file);
    file = nullptr;
  }

  void deliverDue(Clock::TimePoint now) {
    if (stopped) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - startedAt);
    // Counted from the start, not from the last slice, so a late wake-up catches up and rounding
    // does not add up. At 48000 Hz, 50 ms after the start, 2400 frames are due; with 1024 frames a
    // buffer they go out as 1024, 1024 and 352.
    const qint64 due =
        std::min(totalFrames, qint64(double(elapsed.count()) * format.sampleRate / 1e6));
    while (deliveredFrames < due && !stopped) {
      const qint64 frames = std::min(framesPerBuffer, due - deliveredFrames);
      AudioCaptureBuffer buffer;
      buffer.format = format;
      buffer.data.resize(frames * format.bytesPerFrame());
      const sf_count_t read =
          format.sampleFormat == AudioSampleFormat::float32
              ? sf_readf_float(file, reinterpret_cast<float*>(buffer.data.data()), frames)
              : sf_readf_short(file, reinterpret_cast<short*>(buffer.data.data()), frames);
      // A file that ends before its header's frame count stops here: lowering the total makes
      // isRunning false and leaves nothing due later.
      if (read <= 0) {
        totalFrames = deliveredFrames;
        return;
      }
      buffer.data.resize(read * format.bytesPerFrame());
      deliveredFrames += read;
      onBuffer(buffer);
    }
  }
};

// Holds its own reference to the feed, which therefore outlives a destroyed stream until the next
// wake-up. The clock is only borrowed and is read once more after that sleep, so it must live that
// long.
QCoro::Task<void> feed(std::shared_ptr<FileFeed> feed, Clock& clock,
                       std::chrono::milliseconds slice) {
  while (!feed->stopped) {
    auto wait = clock.sleep(slice);
    co_await wait;
    feed->deliverDue(clock.now());
  }
}

class FileCaptureStream final : public AudioCaptureStream {
 public:
  FileCaptureStream(std::shared_ptr<FileFeed> feed, Clock& clock,
                    std::chrono::milliseconds closeDelay)
      : feed_(std::move(feed)), clock_(clock), closeDelay_(closeDelay) {}
  ~FileCaptureStream() override { stop(); }

  // Without the last delivery, up to a slice of audio before the stop would be lost. The
  // destructor comes here too, so destroying a running stream can still call the handler; a second
  // stop does nothing.
  void stop() override {
    feed_->deliverDue(clock_.now());
    feed_->close();
  }

  bool isRunning() const override {
    return !feed_->stopped && feed_->deliveredFrames < feed_->totalFrames;
  }

  QCoro::Task<void> stopAsync() override {
    // After the sleep only this copy is used, not the stream's members. The feed stays open during
    // the delay, so its task goes on handing over frames until the close.
    std::shared_ptr<FileFeed> feed = feed_;
    if (feed->stopped) co_return;
    feed->deliverDue(clock_.now());
    if (closeDelay_.count() > 0) {
      auto close = clock_.sleep(closeDelay_);
      co_await close;
    }
    feed->close();
  }

 private:
  std::shared_ptr<FileFeed> feed_;
  Clock& clock_;
  std::chrono::milliseconds closeDelay_;
};

}  // namespace

FileAudioCapture::FileAudioCapture(Clock& clock, Options options)
    : clock_(clock), options_(std::move(options)) {}

FileAudioCapture::~FileAudioCapture() = default;

bool FileAudioCapture::hasInput(AudioCaptureSource source) const {
  const QString& path =
      source == AudioCaptureSource::microphone ? options_.microphoneFile : options_.systemAudioFile;
  return !path.isEmpty();
}

std::unique_ptr<AudioCaptureStream> FileAudioCapture::start(
    AudioCaptureSource source, std::optional<AudioCaptureFormat> requested,
    BufferHandler onBuffer) {
  const bool microphone = source == AudioCaptureSource::microphone;
  const auto refuse = [microphone] {
    return microphone ? RecordingError::microphoneNotAttached()
                      : RecordingError::noSystemAudioInput();
  };
  const QString& path = microphone ? options_.microphoneFile : options_.systemAudioFile;
  // An empty microphone path has its own error; a microphone file that cannot be used gets the one
  // from refuse. System audio reports the same error for both.
  if (path.isEmpty()) throw microphone ? RecordingError::noMicrophone() : refuse();
  auto fed = std::make_shared<FileFeed>();
  SF_INFO info{};
  fed->file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  // Throwing from here on leaves no open file: the feed's destructor closes it.
  if (!fed->file || info.samplerate <= 0 || info.channels <= 0) throw refuse();
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  const bool floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
  fed->format = {info.samplerate, info.channels,
                 floating ? AudioSampleFormat::float32 : AudioSampleFormat::int16};
  // Rate and channels are never converted, only the sample type: libsndfile converts while
  // reading, so a 16-bit file can be delivered as floats.
  if (requested) {
    if (requested->sampleRate != fed->format.sampleRate ||
        requested->channelCount != fed->format.channelCount) {
      throw refuse();
    }
    fed->format.sampleFormat = requested->sampleFormat == AudioSampleFormat::float32
                                   ? AudioSampleFormat::float32
                                   : AudioSampleFormat::int16;
  }
  fed->totalFrames = info.frames;
  // With zero frames a buffer, the first read would return nothing and pass for the end of the
  // file.
  fed->framesPerBuffer = std::max<qint64>(1, options_.framesPerBuffer);
  fed->startedAt = clock_.now();
  fed->onBuffer = std::move(onBuffer);
  // The task ends by itself once the stream has stopped.
  (void)feed(fed, clock_, options_.slice);
  return std::make_unique<FileCaptureStream>(fed, clock_, options_.closeDelay);
}

}  // namespace ondara::core
