/*
 * Drives one file player or one stream node at a time, with mode_ telling which. Loading a file or
 * starting a stream first goes through stop(), which drops the former player and resets the
 * published values. While something plays, a timer coroutine ticks, publishes the position and,
 * for files, enforces end times and range changes. Work that finishes later, such as timer waits,
 * waveform results and buffer completions, carries a generation and is ignored when that is no
 * longer current. Natural ends lead to onPlaybackFinished, called as the last step.
 */
#include "core/playback/playback_service.hpp"

#include <QFutureWatcher>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "core/diagnostics/diagnostics_log.hpp"
#include "core/support/clock.hpp"

namespace ondara::core {
namespace {

constexpr Clock::Duration kTickPeriod{100};
// Playback asked for within this many seconds of the file's end starts over from 0.
constexpr double kRewindMargin = 0.05;
// Seeks stay this many seconds short of the file's end, and a range with no more than this left
// counts as played.
constexpr double kEndMargin = 0.01;

}  // namespace

PlaybackService::PlaybackService(AudioOutput& output, Clock& clock,
                                 WaveformSampleCache& waveformCache, QObject* parent)
    : QObject(parent),
      output_(output),
      clock_(clock),
      waveformCache_(waveformCache),
      waveformGeneration_(QUuid::createUuid()),
      anchor_(std::make_shared<QObject>()) {}

PlaybackService::~PlaybackService() {
  // Cleared first, so nothing during teardown can call back into the owner. Dropping the anchor
  // then turns buffer completions that still arrive into no-ops, and the new timer generation ends
  // a sleeping tick loop.
  onPlaybackFinished = nullptr;
  anchor_.reset();
  if (waveformTask_) waveformTask_->store(true);
  ++timerGeneration_;
  if (audioPlayerNode_) audioPlayerNode_->stop();
}

// -- Published values --

void PlaybackService::setPlaybackProgress(double progress) {
  // Stored before the signal, so a slot that reads the getter sees the new value. The other
  // setters follow the same order, and they signal even when the value is unchanged.
  playbackProgress_ = progress;
  Q_EMIT playbackProgressChanged(progress);
}

void PlaybackService::setCurrentPlaybackTime(double seconds) {
  currentPlaybackTime_ = seconds;
  Q_EMIT currentPlaybackTimeChanged(seconds);
}

void PlaybackService::setPlaybackDuration(double seconds) {
  playbackDuration_ = seconds;
  Q_EMIT playbackDurationChanged(seconds);
}

void PlaybackService::setStreamingPlayback(bool streaming) {
  isStreamingPlayback_ = streaming;
  Q_EMIT isStreamingPlaybackChanged(streaming);
}

void PlaybackService::publishPosition() {
  if (!audioPlayer_) return;
  const double time = audioPlayer_->currentTime();
  setCurrentPlaybackTime(time);
  const double length = audioPlayer_->duration();
  // A length of 0 gives progress 0 instead of a division by zero.
  setPlaybackProgress(length > 0 ? std::clamp(time / length, 0.0, 1.0) : 0.0);
}

// -- Computed state --

double PlaybackService::volume() const {
  if (mode_ == Mode::stream) return audioPlayerNode_ ? audioPlayerNode_->volume() : 1.0;
  return audioPlayer_ ? audioPlayer_->volume() : 1.0;
}

// The value lives only in the players that exist now; nothing is remembered for one opened later.
void PlaybackService::setVolume(double volume) {
  const auto value = static_cast<float>(volume);
  if (audioPlayer_) audioPlayer_->setVolume(value);
  if (audioPlayerNode_) audioPlayerNode_->setVolume(value);
}

bool PlaybackService::isReady() const {
  return mode_ == Mode::stream ? audioPlayerNode_ != nullptr : audioPlayer_ != nullptr;
}

bool PlaybackService::isPlaying() const {
  if (mode_ == Mode::stream) return audioPlayerNode_ && audioPlayerNode_->isPlaying();
  return audioPlayer_ && audioPlayer_->isPlaying();
}

bool PlaybackService::isStreamingActive() const {
  return mode_ == Mode::stream && audioPlayerNode_;
}

double PlaybackService::duration() const {
  if (mode_ == Mode::stream) return playbackDuration_;
  return audioPlayer_ ? audioPlayer_->duration() : 0.0;
}

// -- File mode --

AudioFilePlayer* PlaybackService::loadFile(const QString& path) {
  // Comes before the open, so a file that cannot be opened still ends the former playback and
  // leaves all published values at 0.
  stop();
  std::unique_ptr<AudioFilePlayer> player = output_.openFile(path);
  if (!player) {
    mode_ = Mode::idle;
    return nullptr;
  }
  AudioFilePlayer* raw = player.get();
  // Queued on the player itself: its end still waiting when it is replaced goes with it, so it
  // cannot end a later player that took the freed address.
  connect(
      raw, &AudioFilePlayer::finished, raw, [this, raw] { handleFileFinished(raw); },
      Qt::QueuedConnection);
  audioPlayer_ = std::move(player);
  mode_ = Mode::file;
  setStreamingPlayback(false);
  setPlaybackProgress(0);
  setCurrentPlaybackTime(0);
  setPlaybackDuration(raw->duration());
  return raw;
}

void PlaybackService::handleFileFinished(AudioFilePlayer* player) {
  // Only the address is compared until it is known to be the current player.
  if (player != audioPlayer_.get()) return;
  const double length = player->duration();
  // The last tick may lie up to a period before the end, so the exact end values are published
  // here.
  setPlaybackProgress(1);
  setCurrentPlaybackTime(length);
  setPlaybackDuration(length);
  cancelTimer();
  callPlaybackFinished();
}

void PlaybackService::loadWaveformSamples(const QString& path, qint64 sampleCount,
                                          std::function<void(const QList<double>&)> completion) {
  // Each request cancels the one before it in two ways: the shared flag tells the running
  // computation, and the new generation makes its result stale.
  if (waveformTask_) waveformTask_->store(true);
  waveformGeneration_ = QUuid::createUuid();
  const QUuid generation = waveformGeneration_;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  waveformTask_ = cancelled;
  auto* watcher = new QFutureWatcher<std::optional<QList<double>>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this,
          [this, watcher, cancelled, generation, completion = std::move(completion)] {
            watcher->deleteLater();
            const std::optional<QList<double>> samples = watcher->result();
            // A result that comes too late is dropped without calling the completion, so callers
            // must not count on an answer to every request.
            if (cancelled->load() || waveformGeneration_ != generation || mode_ != Mode::file) {
              return;
            }
            waveformTask_.reset();
            completion(samples.value_or(QList<double>{}));
          });
  // Set after the connection, so a future that is already finished is still reported.
  watcher->setFuture(waveformCache_.samples(path, sampleCount, cancelled));
}

// For a 10 s file the latest position is 9.99; for one shorter than 0.01 s it is 0. Negative times
// are not raised here, so callers do that first.
double PlaybackService::cappedTime(double seconds) const {
  const double length = audioPlayer_ ? audioPlayer_->duration() : 0.0;
  return std::min(seconds, std::max(length - kEndMargin, 0.0));
}

// Needs a loaded player. In a 10 s file, positions from 9.95 on go back to 0. With clearEndTime,
// an end time left from an earlier play is dropped as well, but only if the rewind happens;
// play(until) passes false to keep the end it has just set.
void PlaybackService::rewindIfAtEnd(bool clearEndTime) {
  const double length = audioPlayer_->duration();
  if (audioPlayer_->currentTime() < std::max(length - kRewindMargin, 0.0)) return;
  audioPlayer_->setCurrentTime(0);
  setPlaybackProgress(0);
  setCurrentPlaybackTime(0);
  if (clearEndTime) playbackEndTime_.reset();
}

bool PlaybackService::startPlayer() {
  // A refused start leaves no timer running.
  if (!audioPlayer_->play()) return false;
  startProgressTimer();
  return true;
}

bool PlaybackService::play() {
  if (mode_ == Mode::stream) {
    if (!audioPlayerNode_) return false;
    // Cleared so that chunks appended later may start the node again.
    streamPaused_ = false;
    if (!audioPlayerNode_->isPlaying()) audioPlayerNode_->play();
    startProgressTimer();
    return true;
  }
  if (!audioPlayer_) return false;
  // Resuming a range list first finds the range that fits the position, since the list survives a
  // pause. An end time set by play(until) survives it too, so resuming still stops there.
  if (!playbackSegments_.isEmpty()) realignSegments();
  rewindIfAtEnd(playbackSegments_.isEmpty());
  return startPlayer();
}

bool PlaybackService::play(std::optional<double> until) {
  if (mode_ == Mode::stream) return play();
  // An end at or before the current position is not refused: the first tick finds it reached and
  // finishes playback.
  playbackEndTime_ = until;
  playbackSegments_.clear();
  playbackSegmentIndex_ = 0;
  if (!audioPlayer_) return false;
  rewindIfAtEnd(false);
  return startPlayer();
}

// Overlapping ranges are not merged: with 0–5 and 3–6, playback reaches 5, jumps back to 3 and
// plays 3–5 twice. While a stream is set up the ranges are ignored and the stream resumes.
bool PlaybackService::play(const QList<PlaybackTimeRange>& segments) {
  if (mode_ == Mode::stream) return play();
  QList<PlaybackTimeRange> ranges;
  for (PlaybackTimeRange range : segments) {
    range.start = std::max(range.start, 0.0);
    range.end = std::max(range.end, 0.0);
    // A range from -1 to 2 has become 0 to 2 and stays; one from 3 to 3.005 is dropped.
    if (range.end > range.start + kEndMargin) ranges.push_back(range);
  }
  std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  if (ranges.isEmpty() || !audioPlayer_) return false;
  playbackSegments_ = ranges;
  playbackSegmentIndex_ = 0;
  playbackEndTime_ = ranges.front().end;
  audioPlayer_->setCurrentTime(cappedTime(ranges.front().start));
  publishPosition();
  return startPlayer();
}

void PlaybackService::realignSegments() {
  const double time = audioPlayer_->currentTime();
  bool found = false;
  for (qsizetype index = 0; index < playbackSegments_.size(); ++index) {
    const PlaybackTimeRange& range = playbackSegments_[index];
    if (range.end - kEndMargin <= time) continue;
    playbackSegmentIndex_ = index;
    playbackEndTime_ = range.end;
    if (time < range.start) audioPlayer_->setCurrentTime(range.start);
    found = true;
    break;
  }
  if (!found) {
    playbackSegmentIndex_ = 0;
    playbackEndTime_ = playbackSegments_.front().end;
    audioPlayer_->setCurrentTime(playbackSegments_.front().start);
  }
  publishPosition();
}

void PlaybackService::pause() {
  if (mode_ == Mode::stream) {
    // Remembered because chunks may keep arriving: appending starts a node that is not playing
    // unless this is set.
    streamPaused_ = true;
    if (audioPlayerNode_) audioPlayerNode_->pause();
    cancelTimer();
    // Publishes the position at which the node came to rest, which may be later than the last
    // tick.
    updateStreamProgress();
    return;
  }
  if (!audioPlayer_) return;
  audioPlayer_->pause();
  cancelTimer();
  publishPosition();
}

void PlaybackService::seek(double toTime) {
  if (mode_ == Mode::stream || !audioPlayer_) return;
  // A free seek abandons the range list and the end time, so playback then runs to the end of the
  // file.
  playbackSegments_.clear();
  playbackSegmentIndex_ = 0;
  playbackEndTime_.reset();
  audioPlayer_->setCurrentTime(cappedTime(std::max(toTime, 0.0)));
  publishPosition();
}

void PlaybackService::seekToProgress(double fraction) {
  if (mode_ == Mode::stream || !audioPlayer_) return;
  const double length = audioPlayer_->duration();
  // Half of a 120 s file gives 60. A fraction of 1 gives 120, which seek() caps at 119.99.
  seek(length > 0 ? std::clamp(fraction, 0.0, 1.0) * length : 0.0);
}

// Returns to idle from any mode and may be called when nothing is loaded. It does not call
// onPlaybackFinished, which is kept for natural ends.
void PlaybackService::stop() {
  if (waveformTask_) waveformTask_->store(true);
  waveformTask_.reset();
  // A waveform result already on its way back no longer matches and is dropped.
  waveformGeneration_ = QUuid::createUuid();
  cancelTimer();
  playbackEndTime_.reset();
  playbackSegments_.clear();
  playbackSegmentIndex_ = 0;
  if (audioPlayer_) {
    audioPlayer_->disconnect(this);
    audioPlayer_->stop();
    audioPlayer_.reset();
  }
  if (audioPlayerNode_) {
    audioPlayerNode_->disconnect(this);
    audioPlayerNode_->stop();
    audioPlayerNode_->stopEngine();
    audioPlayerNode_.reset();
  }
  // Completions still queued from the stopped stream carry the old number and cannot lower the
  // count of the next one.
  ++streamGeneration_;
  streamEnqueuedFrames_ = 0;
  streamPendingBuffers_ = 0;
  streamFinished_ = false;
  streamPaused_ = false;
  mode_ = Mode::idle;
  setStreamingPlayback(false);
  setPlaybackProgress(0);
  setCurrentPlaybackTime(0);
  setPlaybackDuration(0);
}

// -- The progress timer --

void PlaybackService::startProgressTimer() {
  // Ends the previous loop first, so at most one loop keeps ticking.
  cancelTimer();
  timerRunning_ = true;
  runProgressTimer(timerGeneration_);
}

void PlaybackService::cancelTimer() {
  // A sleeping loop is not woken; it finds the changed number when its sleep ends and leaves.
  ++timerGeneration_;
  timerRunning_ = false;
}

QCoro::Task<void> PlaybackService::runProgressTimer(quint64 generation) {
  // The service may be destroyed during the sleep or by a slot reached from the tick, so the loop
  // holds a guarded pointer and its own clock reference and touches no member before the check.
  QPointer<PlaybackService> self(this);
  Clock& clock = clock_;
  while (true) {
    co_await clock.sleep(kTickPeriod);
    if (!self || self->timerGeneration_ != generation) co_return;
    self->handleTimerTick();
  }
}

void PlaybackService::handleTimerTick() {
  switch (mode_) {
    case Mode::idle:
      cancelTimer();
      return;
    case Mode::stream:
      updateStreamProgress();
      return;
    case Mode::file:
      handleFileTick();
      return;
  }
}

void PlaybackService::handleFileTick() {
  // A player that has stopped by itself needs no more ticks; its finished signal publishes the
  // end.
  if (!audioPlayer_ || !audioPlayer_->isPlaying()) {
    cancelTimer();
    return;
  }
  const double time = audioPlayer_->currentTime();
  const double length = audioPlayer_->duration();
  setCurrentPlaybackTime(time);
  // Without an end time the file simply runs on to its finished signal. An end beyond the file
  // counts as the file's length: 12 in a 10 s file means 10. Ends are noticed only on a tick, so
  // playback can run past one by about a tick period.
  if (!playbackEndTime_ || time < std::min(length, *playbackEndTime_)) {
    setPlaybackProgress(length > 0 ? std::clamp(time / length, 0.0, 1.0) : 0.0);
    return;
  }
  const qsizetype next = playbackSegmentIndex_ + 1;
  // Advances to the next range within the same playback, without reporting a finish in between.
  if (next < playbackSegments_.size()) {
    playbackSegmentIndex_ = next;
    playbackEndTime_ = playbackSegments_[next].end;
    audioPlayer_->setCurrentTime(cappedTime(playbackSegments_[next].start));
    publishPosition();
    if (!audioPlayer_->isPlaying()) audioPlayer_->play();
    return;
  }
  audioPlayer_->pause();
  // The end time, the list and the timer are cleared before the callback, so a callback that
  // starts new playback does not have its state wiped afterwards.
  playbackEndTime_.reset();
  playbackSegments_.clear();
  playbackSegmentIndex_ = 0;
  cancelTimer();
  callPlaybackFinished();
}

void PlaybackService::callPlaybackFinished() {
  if (onPlaybackFinished) onPlaybackFinished();
}

// -- Stream mode --

bool PlaybackService::startStreamingPCMPlayback(int sampleRate, int channels) {
  stop();
  const int channelCount = std::max(channels, 1);
  std::unique_ptr<AudioStreamPlayer> node =
      output_.makeStreamPlayer(static_cast<double>(sampleRate), channelCount);
  // The node stays local until its engine runs. On either failure it is destroyed here and the
  // service remains idle, as stop() left it.
  if (!node) return false;
  if (!node->startEngine(nullptr)) return false;
  // Queued, so the engine is restarted from the event loop and not from inside the node's own
  // signal.
  connect(node.get(), &AudioStreamPlayer::configurationChanged, this,
          &PlaybackService::restartStreamEngineIfNeeded, Qt::QueuedConnection);
  audioPlayerNode_ = std::move(node);
  streamEnqueuedFrames_ = 0;
  streamPendingBuffers_ = 0;
  streamFinished_ = false;
  streamPaused_ = false;
  mode_ = Mode::stream;
  setStreamingPlayback(true);
  setPlaybackProgress(0);
  setCurrentPlaybackTime(0);
  setPlaybackDuration(0);
  audioPlayerNode_->setVolume(1.0F);
  // The node plays before any audio is queued, so the first chunk sounds without another start.
  audioPlayerNode_->play();
  startProgressTimer();
  return true;
}

bool PlaybackService::appendStreamingPCM16(const QByteArray& chunk, int sampleRate, int channels) {
  if (!isStreamingActive()) {
    // Starting publishes values, and a slot may react by stopping the stream again, so the mode is
    // tested once more.
    if (!startStreamingPCMPlayback(sampleRate, channels) || mode_ != Mode::stream) return false;
  }
  if (!audioPlayerNode_) return false;
  const int formatChannels = audioPlayerNode_->channelCount();
  // A channel count of 1 or less means mono. The format is fixed when the stream starts, and a
  // chunk of another format is refused, not converted.
  const bool channelsMatch = channels > 1 ? channels == formatChannels : formatChannels == 1;
  if (!channelsMatch || sampleRate != std::lround(audioPlayerNode_->sampleRate())) return false;
  // An empty chunk or a single byte is accepted and adds nothing.
  if (chunk.size() < 2) return true;
  const int channelCount = std::max(channels, 1);
  // Only whole frames are taken: 10 bytes of stereo are 5 samples, thus 2 frames, and the fifth
  // sample is dropped, not carried into the next chunk. A chunk holding samples but no whole frame
  // is refused.
  const qint64 frames = (chunk.size() / 2) / channelCount;
  if (frames < 1) return false;

  FloatPcmBuffer buffer;
  buffer.channels.assign(static_cast<size_t>(channelCount),
                         std::vector<float>(static_cast<size_t>(frames)));
  const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.constData());
  for (qint64 frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < channelCount; ++channel) {
      const qint64 sample = frame * channelCount + channel;
      // Joined low byte first, whatever the machine's own byte order. Bytes FF 7F give 32767 and
      // thus 1.0; 00 80 give -32768, just below -1.0.
      const auto value = static_cast<qint16>(bytes[sample * 2] | (bytes[sample * 2 + 1] << 8));
      buffer.channels[static_cast<size_t>(channel)][static_cast<size_t>(frame)] =
          static_cast<float>(value / 32767.0);
    }
  }
  streamPendingBuffers_ += 1;
  streamEnqueuedFrames_ += frames;
  // The duration grows with each chunk: 48000 frames at 24000 Hz make 2 s.
  setPlaybackDuration(static_cast<double>(streamEnqueuedFrames_) / audioPlayerNode_->sampleRate());

  std::weak_ptr<QObject> anchor = anchor_;
  const quint64 stream = streamGeneration_;
  QPointer<PlaybackService> self(this);
  // The completion may run on another thread and after the service is gone, so it captures no bare
  // pointer. Locking the anchor keeps the target object alive while the call is queued, and self
  // is tested only when that call runs.
  audioPlayerNode_->schedule(std::move(buffer), [anchor, self, stream] {
    const std::shared_ptr<QObject> alive = anchor.lock();
    if (!alive) return;
    QMetaObject::invokeMethod(
        alive.get(),
        [self, stream] {
          if (self) self->handleStreamBufferPlayed(stream);
        },
        Qt::QueuedConnection);
  });
  // A paused stream takes the chunk but stays silent until play().
  if (!audioPlayerNode_->isPlaying() && !streamPaused_) audioPlayerNode_->play();
  startProgressTimer();
  return true;
}

void PlaybackService::handleStreamBufferPlayed(quint64 stream) {
  // Completions are tagged with their stream: one queued before stop() would otherwise count
  // against the next stream's buffers and finish it while audio is still queued.
  if (stream != streamGeneration_) return;
  streamPendingBuffers_ = std::max<qint64>(streamPendingBuffers_ - 1, 0);
  finishStreamIfDrained();
}

void PlaybackService::updateStreamProgress() {
  if (mode_ != Mode::stream) return;
  // No sample time means nothing has been rendered yet, and the published values then stay as they
  // are.
  const std::optional<qint64> played =
      audioPlayerNode_ ? audioPlayerNode_->playedSampleTime() : std::nullopt;
  if (played) {
    const double time =
        std::max(static_cast<double>(*played) / audioPlayerNode_->sampleRate(), 0.0);
    setCurrentPlaybackTime(time);
    // With 12000 frames played at 24000 Hz and 2 s scheduled, progress is 0.25. It can fall when a
    // new chunk lengthens the stream.
    setPlaybackProgress(playbackDuration_ > 0 ? std::clamp(time / playbackDuration_, 0.0, 1.0)
                                              : 0.0);
  }
  finishStreamIfDrained();
}

void PlaybackService::finishStreamingPCMPlayback() {
  if (mode_ != Mode::stream) return;
  // Marks that no more audio is expected. If buffers are still pending, the last completion ends
  // the stream; otherwise it ends at once.
  streamFinished_ = true;
  finishStreamIfDrained();
}

void PlaybackService::finishStreamIfDrained() {
  if (mode_ != Mode::stream || !streamFinished_ || streamPendingBuffers_ != 0) return;
  cancelTimer();
  // A stream that never got audio finishes too, but has no length to report, so its progress stays
  // 0.
  if (playbackDuration_ > 0) {
    setPlaybackProgress(1);
    setCurrentPlaybackTime(playbackDuration_);
  }
  // The node is stopped but kept and the mode stays stream, so streamDrained() remains true until
  // stop() or the next load.
  if (audioPlayerNode_) audioPlayerNode_->stop();
  callPlaybackFinished();
}

// Does nothing if the engine still runs, so repeated change signals are harmless.
void PlaybackService::restartStreamEngineIfNeeded() {
  if (mode_ != Mode::stream || !audioPlayerNode_ || audioPlayerNode_->isEngineRunning()) return;
  QString error;
  if (audioPlayerNode_->startEngine(&error)) {
    // A paused stream gets its engine back but waits for play(). If the engine cannot start, the
    // failure is logged and the stream stays set up.
    if (!streamPaused_) audioPlayerNode_->play();
    return;
  }
  RuntimeDiagnosticsLogger::logAppEvent(QStringLiteral("playback.stream.engine_restart_failed"),
                                        {{QStringLiteral("error"), error}});
}

}  // namespace ondara::core
