#pragma once
// The folder of decoded WAVs kept for playback and waveforms ("decoded-media" in the caches
// folder): a size cap with the least recently used files going first, and the files in use
// (being written or being read) that trimming and clearing leave alone.

#include <QString>

namespace ondara::core {

// Past this many bytes the cache sheds its least recently used files.
inline constexpr qint64 kDecodedMediaCacheCapBytes = qint64{2} * 1024 * 1024 * 1024;

QString decodedMediaFolder();

// Marks one file of the folder as in use while it lives. Movable, not copyable.
class DecodedMediaUse {
 public:
  explicit DecodedMediaUse(QString path);
  ~DecodedMediaUse();
  DecodedMediaUse(DecodedMediaUse&& other) noexcept;
  DecodedMediaUse& operator=(DecodedMediaUse&& other) noexcept;
  DecodedMediaUse(const DecodedMediaUse&) = delete;
  DecodedMediaUse& operator=(const DecodedMediaUse&) = delete;

  const QString& path() const { return path_; }

 private:
  void release();
  QString path_;
};

// Records a use of the file now: its modification time is the cache's last-use time.
void markDecodedMediaUsed(const QString& path);

// Removes the folder's files that are not in use, least recently used first, until the files
// left (in use or not) hold at most `capBytes`. Hidden entries and sub-folders stay.
void trimDecodedMediaCache(qint64 capBytes = kDecodedMediaCacheCapBytes);

// Removes the partial files of decodes that are not running (left by an ended process), as
// named by `partialDecodedMediaName`.
void removeUnfinishedDecodedMedia();
// The name a decode writes to before it renames the complete file to "<name>.wav".
QString partialDecodedMediaName(const QString& name);

// Removes every file of the folder that is not in use.
void clearDecodedMediaCache();

}  // namespace ondara::core
