// The measured length of media files and its cache.
#include "core/playback/media_duration.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/run_task.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(MediaDuration, OnlyAReadableFileWithALengthHasADuration) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString tone = dir.filePath("tone.wav");
  test::writeToneWav(tone, 1.5);
  const QString empty = dir.filePath("empty.wav");
  writeBytes(empty, {});
  const QString garbage = dir.filePath("garbage.wav");
  writeBytes(garbage, "not audio at all");
  const QString noFrames = dir.filePath("no-frames.wav");
  test::writeSilentWav(noFrames, 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.wav"));

  MediaDurationCache cache;
  const std::optional<double> seconds = test::runTask(cache.duration(tone));
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(*seconds, 1.5, 0.01);
  for (const QString& path : {empty, garbage, noFrames, dir.filePath("folder.wav"),
                              dir.filePath("missing.wav")}) {
    EXPECT_EQ(test::runTask(cache.duration(path)), std::nullopt) << path.toStdString();
    EXPECT_EQ(MediaDurationCache::measure(path), std::nullopt) << path.toStdString();
  }

  // A rewritten file is measured again.
  test::writeToneWav(tone, 0.5);
  const std::optional<double> again = test::runTask(cache.duration(tone));
  ASSERT_TRUE(again);
  EXPECT_NEAR(*again, 0.5, 0.01);
}

}  // namespace
}  // namespace ondara::core
