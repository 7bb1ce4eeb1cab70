/*
 * Computes waveform bars for audio files and keeps recent results in memory. samples() queues a
 * request on the single worker thread, where samplesNow() looks up the file's key, runs the
 * generator on a miss and stores the result. The key is built from file metadata, so a changed
 * file misses the cache. cached_, recency_ and cachedSampleCount_ must change together under
 * mutex_, which is not held while a file is being read.
 */
#include "core/playback/waveform_sample_cache.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "core/playback/media_decode.hpp"
#include "core/support/sndfile_handle.hpp"

namespace ondara::core {
namespace {

// An empty flag means the request cannot be cancelled. Relaxed order is enough, as the flag guards
// no other data.
bool isCancelled(const WaveformCancelFlag& cancelled) {
  return cancelled && cancelled->load(std::memory_order_relaxed);
}

qint64 nanoseconds(const statx_timestamp& stamp) {
  return static_cast<qint64>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
}

// The largest mean absolute value over the channels of one frame.
double loudestFrame(const float* frames, qint64 count, int channels) {
  float loudest = 0;
  if (channels == 1) {
    // Eight running maxima break the dependency chain of one.
    float lanes[8] = {};
    // With 20 frames, this loop takes 16 and the next one the last 4.
    qint64 frame = 0;
    for (; frame + 8 <= count; frame += 8) {
      for (int lane = 0; lane < 8; ++lane) {
        const float value = std::fabs(frames[frame + lane]);
        lanes[lane] = value > lanes[lane] ? value : lanes[lane];
      }
    }
    for (; frame < count; ++frame) loudest = std::max(loudest, std::fabs(frames[frame]));
    for (float lane : lanes) loudest = std::max(loudest, lane);
    return loudest;
  }
  for (qint64 frame = 0; frame < count; ++frame) {
    float sum = 0;
    for (int channel = 0; channel < channels; ++channel) {
      sum += std::fabs(frames[frame * channels + channel]);
    }
    loudest = std::max(loudest, sum);
  }
  // Comparing sums and dividing once gives the same maximum as comparing means: a stereo frame of
  // 0.5 and -0.3 sums to 0.8 and yields 0.4.
  return static_cast<double>(loudest) / channels;
}

}  // namespace

WaveformSampleCache::WaveformSampleCache(Generator generate, qint64 maximumEntries,
                                         qint64 maximumSamples)
    : generate_(std::move(generate)),
      maximumEntries_(maximumEntries),
      maximumSamples_(maximumSamples),
      worker_(std::make_unique<QThreadPool>()) {
  worker_->setMaxThreadCount(1);
  worker_->setObjectName(QStringLiteral("ondara-waveform"));
}

// Queued tasks hold a plain pointer to this cache, so they must finish before its members go away.
WaveformSampleCache::~WaveformSampleCache() { worker_->waitForDone(); }

WaveformSampleCache& WaveformSampleCache::shared() {
  static WaveformSampleCache cache;
  return cache;
}

QFuture<std::optional<WaveformSampleCache::Samples>> WaveformSampleCache::samples(
    const QString& path, qint64 sampleCount, WaveformCancelFlag cancelled) {
  return QtConcurrent::run(worker_.get(), [this, path, sampleCount, cancelled] {
    // Set in each task, because the pool may end an idle thread and create another one later.
    QThread::currentThread()->setObjectName(QStringLiteral("ondara-waveform"));
    return samplesNow(path, sampleCount, cancelled);
  });
}

std::optional<WaveformSampleCache::Samples> WaveformSampleCache::samplesNow(
    const QString& path, qint64 sampleCount, const WaveformCancelFlag& cancelled) {
  if (sampleCount <= 0 || isCancelled(cancelled)) return std::nullopt;
  const std::optional<Key> key = makeKey(path, sampleCount);
  // Without a key the bars are still computed and returned, but not cached.
  if (key) {
    std::lock_guard lock(mutex_);
    if (auto found = cached_.find(*key); found != cached_.end()) {
      touch(*key);
      return found->second;
    }
  }
  std::optional<Samples> samples = generate_(path, sampleCount, cancelled);
  if (!samples || isCancelled(cancelled)) return std::nullopt;
  if (key) {
    // The key is taken again after reading. If the file changed meanwhile, the bars may mix two
    // versions, so they are neither stored nor returned.
    const std::optional<Key> again = makeKey(path, sampleCount);
    if (!again || *again != *key) return std::nullopt;
  }
  // A list above the whole limit would push out every entry, itself included, so it is returned
  // without being stored.
  if (!key || samples->size() > maximumSamples_) return samples;
  std::lock_guard lock(mutex_);
  store(*key, *samples);
  return samples;
}

// The caller must hold mutex_. Other keys of the same path are dropped, whether they differ in
// file version or bar count, so a path has one entry at most.
void WaveformSampleCache::store(const Key& key, const Samples& samples) {
  // Collected first, because remove() erases from recency_, which must not happen while looping
  // over it.
  std::vector<Key> sameFile;
  for (const Key& existing : recency_) {
    if (existing.path == key.path && existing != key) sameFile.push_back(existing);
  }
  for (const Key& stale : sameFile) remove(stale);
  // An equal key may have been stored while the lock was released; removing it keeps its bars from
  // being counted twice.
  remove(key);
  cached_[key] = samples;
  cachedSampleCount_ += samples.size();
  touch(key);
  // Evicts the least recently used entries until both limits hold: with a limit of 4608, 4600 bars
  // held and 120 added make 4720, so the oldest entry goes.
  while ((static_cast<qint64>(cached_.size()) > maximumEntries_ ||
          cachedSampleCount_ > maximumSamples_) &&
         !recency_.empty()) {
    // The copy is needed because remove() would otherwise erase the very element its argument
    // refers to.
    remove(Key(recency_.front()));
  }
}

void WaveformSampleCache::touch(const Key& key) {
  std::erase(recency_, key);
  recency_.push_back(key);
}

void WaveformSampleCache::remove(const Key& key) {
  if (auto found = cached_.find(key); found != cached_.end()) {
    cachedSampleCount_ -= found->second.size();
    cached_.erase(found);
  }
  std::erase(recency_, key);
}

std::vector<WaveformSampleCache::Key> WaveformSampleCache::recency() const {
  std::lock_guard lock(mutex_);
  return recency_;
}

qint64 WaveformSampleCache::cachedSampleCount() const {
  std::lock_guard lock(mutex_);
  return cachedSampleCount_;
}

std::optional<WaveformSampleCache::Key> WaveformSampleCache::makeKey(const QString& path,
                                                                     qint64 sampleCount) {
  struct statx info {};
  const QByteArray local = path.toLocal8Bit();
  const unsigned mask = STATX_SIZE | STATX_MTIME | STATX_INO | STATX_CTIME | STATX_BTIME;
  if (::statx(AT_FDCWD, local.constData(), 0, mask, &info) != 0) return std::nullopt;
  const unsigned needed = STATX_SIZE | STATX_MTIME | STATX_INO;
  // statx reports which fields it filled in; without these three, a version cannot be told apart,
  // so the file goes uncached.
  if ((info.stx_mask & needed) != needed) return std::nullopt;
  // Some Linux file systems keep no birth time; the status-change time stands in for it (it
  // changes at least as often, so a stale list is still never returned).
  qint64 creation = 0;
  if (info.stx_mask & STATX_BTIME) {
    creation = nanoseconds(info.stx_btime);
  } else if (info.stx_mask & STATX_CTIME) {
    creation = nanoseconds(info.stx_ctime);
  } else {
    return std::nullopt;
  }
  // The cleaned absolute path lets different spellings of one path share an entry; symbolic links
  // are not resolved.
  return Key{QDir::cleanPath(QFileInfo(path).absoluteFilePath()),
             sampleCount,
             info.stx_size,
             nanoseconds(info.stx_mtime),
             creation,
             info.stx_ino};
}

// Limits the reading for long files: 300 seconds with 200 bars requested gives 120 bars of up to
// 3072 frames. The limits are exclusive, so exactly 120 seconds already falls in the second step.
WaveformSampleCache::Window WaveformSampleCache::windowFor(double durationSeconds,
                                                           qint64 requested) {
  if (durationSeconds < 120) return {4096, requested};
  if (durationSeconds < 600) return {3072, std::min<qint64>(requested, 120)};
  if (durationSeconds < 1800) return {2048, std::min<qint64>(requested, 96)};
  if (durationSeconds < 3600) return {1536, std::min<qint64>(requested, 72)};
  return {1024, std::min<qint64>(requested, 56)};
}

std::optional<WaveformSampleCache::Samples> WaveformSampleCache::computeSamples(
    const QString& path, qint64 sampleCount, const WaveformCancelFlag& cancelled) {
  if (sampleCount <= 0) return std::nullopt;
  SF_INFO info{};
  SndFileHandle file(sf_open(path.toLocal8Bit().constData(), SFM_READ, &info));
  // Held while the bars are read, so the cache is not trimmed of it meanwhile.
  std::optional<DecodedMediaUse> decoded;
  if (!file) {
    decoded = decodedWavForMedia(path, cancelled.get());
    if (!decoded) return std::nullopt;
    // Cleared because sf_open expects a zero format when reading, and the failed attempt used the
    // same structure.
    info = {};
    file.reset(sf_open(decoded->path().toLocal8Bit().constData(), SFM_READ, &info));
    if (!file) return std::nullopt;
  }
  const qint64 length = info.frames;
  const int channels = info.channels;
  if (length < 1 || channels < 1 || info.samplerate <= 0) return std::nullopt;
  const Window window = windowFor(static_cast<double>(length) / info.samplerate, sampleCount);
  const qint64 bars = window.barCount;
  // At least one frame per bar: with 7 frames and 10 bars, the last three bars start past the end
  // and stay at 0.
  const qint64 width = std::max<qint64>(length / bars, 1);
  std::vector<float> buffer(static_cast<size_t>(window.frames * channels));

  std::vector<double> values(static_cast<size_t>(bars), 0.0);
  for (qint64 bar = 0; bar < bars; ++bar) {
    if (isCancelled(cancelled)) return std::nullopt;
    const qint64 start = bar * width;
    if (start >= length) continue;
    const qint64 end = std::min((bar + 1) * width, length);
    const qint64 count = std::min(window.frames, end - start);
    const qint64 skip = (end - start) - count;
    // Centres the window in its bar: for 10000 frames and a window of 4096, 5904 are skipped and
    // reading starts 2952 frames in.
    const qint64 offset = skip < 2 ? 0 : skip / 2;
    if (sf_seek(file.get(), start + offset, SEEK_SET) < 0) return std::nullopt;
    const sf_count_t read = sf_readf_float(file.get(), buffer.data(), count);
    // A short read without an error is accepted, and the bar uses the frames that did arrive.
    if (read < 0 || (read < count && sf_error(file.get()) != SF_ERR_NO_ERROR)) {
      return std::nullopt;
    }
    values[static_cast<size_t>(bar)] =
        loudestFrame(buffer.data(), static_cast<qint64>(std::max<sf_count_t>(read, 0)), channels);
  }
  const double peak = *std::max_element(values.begin(), values.end());
  // A silent file gives none, which also avoids dividing by zero below.
  if (!(peak > 0)) return std::nullopt;
  Samples samples;
  samples.reserve(bars);
  // Scaled to the loudest bar: 0.2 against a peak of 0.8 gives the square root of 0.25, so 0.5.
  // The square root lifts quiet bars, and 0.08 is the floor.
  for (double value : values) samples.push_back(std::max(std::sqrt(value / peak), 0.08));
  return samples;
}

}  // namespace ondara::core
