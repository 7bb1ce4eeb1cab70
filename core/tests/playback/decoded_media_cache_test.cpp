// The decoded-media cache: trimming to a cap by last use, clearing, the files in use that both
// leave alone, and the trim after a real ffmpeg decode.
#include "core/playback/decoded_media_cache.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/playback/media_decode.hpp"
#include "core/support/child_process.hpp"
#include "support/core_home.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

// Seeds files of a chosen size and age in the cache folder and lists what a trim or clear leaves
// behind. The ages are set through modification times, so no test has to wait.
class DecodedMediaCacheTest : public ::testing::Test {
 protected:
  QString cached(const QString& name) const { return decodedMediaFolder() + "/" + name; }

  // A file of `bytes` (sparse: nothing is written) last used `minutesAgo` minutes ago.
  QString seed(const QString& name, qint64 bytes, int minutesAgo) const {
    QDir().mkpath(decodedMediaFolder());
    QFile file(cached(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(bytes));
    // Comes after the resize, which would set the time to now, and while the file is open, as
    // setFileTime requires. An age of 40 minutes becomes an offset of -2400 seconds.
    EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo),
                                 QFileDevice::FileModificationTime));
    return file.fileName();
  }

  // Hidden files and folders are listed too, so the tests can see that the cache leaves them
  // alone. Sorting by name gives a fixed order to compare with.
  QStringList left() const {
    return QDir(decodedMediaFolder())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  test::CoreHome home_;
};

// The four files make 400 bytes, against a cap of 250. By last use the order is b, c, d, a. b is
// in use and passed over but still counts, so c goes (300) and then d (200). The hidden file's
// 1000 bytes are not counted, or a would have to go as well.
TEST_F(DecodedMediaCacheTest, TrimSendsTheLeastRecentlyUsedFirstAndKeepsFilesInUse) {
  seed("a.wav", 100, 40);
  const QString b = seed("b.wav", 100, 30);
  seed("c.wav", 100, 20);
  seed("d.wav", 100, 10);
  seed(".hidden", 1000, 50);
  QDir().mkpath(cached("folder"));
  markDecodedMediaUsed(cached("a.wav"));  // written first, used last
  {
    const DecodedMediaUse reading(b);
    trimDecodedMediaCache(250);
  }
  EXPECT_EQ(left(), (QStringList{".hidden", "a.wav", "b.wav", "folder"}))
      << "c and d went; b is in use; a was used last";

  trimDecodedMediaCache(250);
  EXPECT_EQ(left(), (QStringList{".hidden", "a.wav", "b.wav", "folder"})) << "under the cap";
  // The 200 bytes are now above the cap, and b, released with the scope above, is the oldest:
  // removing it leaves 100.
  trimDecodedMediaCache(150);
  EXPECT_EQ(left(), (QStringList{".hidden", "a.wav", "folder"})) << "b, no longer in use";
}

TEST_F(DecodedMediaCacheTest, ClearingRemovesEveryFileNotInUse) {
  // A file of zero bytes frees no space, yet clearing removes it as well.
  seed("old.wav", 0, 90);
  seed("new.wav", 10, 1);
  const QString partial = seed("running-decode.wav", 10, 0);
  seed(".hidden", 10, 0);
  // Has to outlive the clear below; it is what protects the partial file.
  const DecodedMediaUse writing(partial);
  clearDecodedMediaCache();
  EXPECT_EQ(left(), (QStringList{".hidden", "running-decode.wav"}));
}

TEST_F(DecodedMediaCacheTest, ANewDecodeTrimsTheCacheToItsCap) {
  const std::optional<QString> ffmpeg = executableOnPath(QStringLiteral("ffmpeg"));
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  QTemporaryDir sources;
  const QString tone = sources.filePath("tone.wav");
  const QString mp3 = sources.filePath("tone.mp3");
  test::writeToneWav(tone, 1.0);
  // The source is an mp3 made on the spot. -nostdin keeps ffmpeg from reading the terminal the
  // tests run in.
  ChildProcess encode(*ffmpeg, {"-nostdin", "-y", "-loglevel", "error", "-i", tone, mp3}, {});
  ASSERT_TRUE(encode.start());
  ASSERT_EQ(encode.wait(), 0);
  // The two halves and the new decode together exceed the cap. With a cap of 100 they would be 50
  // and 51: dropping the 51 leaves 50 plus the short tone, which fits, so the other one stays.
  // They are seeded first because the decode does the trimming.
  seed("older.wav", kDecodedMediaCacheCapBytes / 2, 60);
  seed("oldest.wav", kDecodedMediaCacheCapBytes / 2 + 1, 120);

  // The result holds the new file in use for as long as `decoded` lives.
  const std::optional<DecodedMediaUse> decoded = decodedWavForMedia(mp3);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(QFile::exists(decoded->path()));
  EXPECT_EQ(left(), (QStringList{QFileInfo(decoded->path()).fileName(), "older.wav"}));
}

}  // namespace
}  // namespace ondara::core
