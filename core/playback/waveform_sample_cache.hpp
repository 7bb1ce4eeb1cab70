#pragma once
// Waveform bars (0.08 to 1) of audio files, remembered per file version and bar count. All work
// runs on the cache's one worker thread ("ondara-waveform"), one request at a time.

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

class QThreadPool;

namespace ondara::core {

// Set by the caller to give up a request; checked before reading, between bars and after.
using WaveformCancelFlag = std::shared_ptr<std::atomic<bool>>;

class WaveformSampleCache {
 public:
  using Samples = QList<double>;
  using Generator = std::function<std::optional<Samples>(const QString& path, qint64 sampleCount,
                                                         const WaveformCancelFlag& cancelled)>;

  // One version of one file at one bar count.
  struct Key {
    QString path;
    qint64 sampleCount = 0;
    quint64 size = 0;
    qint64 modificationNanoseconds = 0;
    // Birth time when the file system reports it, else the status-change time.
    qint64 creationNanoseconds = 0;
    quint64 fileNumber = 0;

    bool operator==(const Key&) const = default;
    bool operator<(const Key& other) const {
      return std::tie(path, sampleCount, size, modificationNanoseconds, creationNanoseconds,
                      fileNumber) < std::tie(other.path, other.sampleCount, other.size,
                                             other.modificationNanoseconds,
                                             other.creationNanoseconds, other.fileNumber);
    }
  };

  explicit WaveformSampleCache(Generator generate = computeSamples, qint64 maximumEntries = 32,
                               qint64 maximumSamples = 4608);
  ~WaveformSampleCache();
  WaveformSampleCache(const WaveformSampleCache&) = delete;
  WaveformSampleCache& operator=(const WaveformSampleCache&) = delete;

  // The process-wide cache.
  static WaveformSampleCache& shared();

  // The bars of the file on the worker thread; none when they cannot be computed.
  QFuture<std::optional<Samples>> samples(const QString& path, qint64 sampleCount,
                                          WaveformCancelFlag cancelled = {});
  // The same, on the calling thread (the worker runs this).
  std::optional<Samples> samplesNow(const QString& path, qint64 sampleCount,
                                    const WaveformCancelFlag& cancelled = {});

  static std::optional<Key> makeKey(const QString& path, qint64 sampleCount);
  // The default generator; touches no cache. Non-WAV media that libsndfile cannot open are
  // decoded by ffmpeg into a cached WAV first.
  static std::optional<Samples> computeSamples(const QString& path, qint64 sampleCount,
                                               const WaveformCancelFlag& cancelled);
  // The bar count and frames read per bar for a file of this duration.
  struct Window {
    qint64 frames = 0;
    qint64 barCount = 0;
  };
  static Window windowFor(double durationSeconds, qint64 requested);

  // For tests: the cached keys from least to most recently used, and the bars held.
  std::vector<Key> recency() const;
  qint64 cachedSampleCount() const;

 private:
  void touch(const Key& key);
  void remove(const Key& key);
  void store(const Key& key, const Samples& samples);

  Generator generate_;
  qint64 maximumEntries_;
  qint64 maximumSamples_;
  mutable std::mutex mutex_;
  std::map<Key, Samples> cached_;
  std::vector<Key> recency_;
  qint64 cachedSampleCount_ = 0;
  std::unique_ptr<QThreadPool> worker_;
};

}  // namespace ondara::core
