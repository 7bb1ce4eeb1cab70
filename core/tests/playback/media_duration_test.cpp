// The measured length of media files and its cache.
#include "core/playback/media_duration.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/playback/audio_output.hpp"
#include "core/playback/qt_audio_output.hpp"
#include "core/support/clock.hpp"
#include "support/run_task.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

// The file is closed on return, so the bytes are on disk before anything measures them. A short
// write fails as well as a failed open.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Unreadable media, a folder and a missing path all answer std::nullopt, and so does a WAV with no
// frames: a length of zero is not reported as a duration.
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
  for (const QString& path :
       {empty, garbage, noFrames, dir.filePath("folder.wav"), dir.filePath("missing.wav")}) {
    // Asked through the cache and then directly, so a failure looks the same on both ways in.
    EXPECT_EQ(test::runTask(cache.duration(path)), std::nullopt) << path.toStdString();
    EXPECT_EQ(MediaDurationCache::measure(path), std::nullopt) << path.toStdString();
  }

  // A rewritten file is measured again.
  test::writeToneWav(tone, 0.5);
  // The path is the same as before, so a cache that went by the path alone would still answer 1.5.
  const std::optional<double> again = test::runTask(cache.duration(tone));
  ASSERT_TRUE(again);
  EXPECT_NEAR(*again, 0.5, 0.01);
}

// An ffprobe stand-in first on PATH while it lives: it answers 2.5 s for any file and notes each
// run in runs.txt beside it.
class FakeProbe {
 public:
  // PATH is saved in the initialiser list, before the body changes it. The new folder goes in
  // front of the old value and does not replace it, because the script itself still needs to find
  // dirname.
  explicit FakeProbe(const QString& folder) : folder_(folder), path_(qgetenv("PATH")) {
    QDir().mkpath(folder);
    QFile script(folder + "/ffprobe");
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho run >> \"$(dirname \"$0\")/runs.txt\"\necho 2.5\n");
    script.close();
    // A search along PATH passes over files that are not executable.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", folder.toLocal8Bit() + ':' + path_);
  }
  ~FakeProbe() { qputenv("PATH", path_); }
  // A copy would put the old PATH back when it is destroyed, while the first object still needs
  // its own.
  FakeProbe(const FakeProbe&) = delete;
  FakeProbe& operator=(const FakeProbe&) = delete;

  // Each run adds one line, so the newlines are counted. No log yet means no run yet, which gives
  // 0.
  int runs() const {
    QFile log(folder_ + "/runs.txt");
    return log.open(QIODevice::ReadOnly) ? static_cast<int>(log.readAll().count('\n')) : 0;
  }

 private:
  QString folder_;
  QByteArray path_;
};

// A player opens media libsndfile cannot read with the length the shared cache measured off the
// main thread, without probing again; media nothing measured is probed as it opens.
TEST(MediaDuration, APlayerOpensMediaTheCacheMeasuredWithoutProbingIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Has to exist before anything is measured, so that the fake is found ahead of an installed
  // ffprobe.
  const FakeProbe probe(dir.filePath("bin"));
  ManualClock clock;
  NullAudioOutput nullOutput(clock);
  QtAudioOutput qtOutput;
  const struct {
    const char* name;
    AudioOutput& output;
  } outputs[] = {{"null output", nullOutput}, {"Qt output", qtOutput}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.name);
    // The shared cache lives on across rounds, so each output gets file names of its own;
    // otherwise the second round would find a length already measured in the first.
    const QString measured = dir.filePath(QString::fromLatin1(o.name) + " measured.m4a");
    writeBytes(measured, "compressed audio");
    // The log grows over both rounds, so the checks compare with the count at the start of this
    // one: one more after measuring, still one more after opening that file, two more after the
    // unmeasured file.
    const int before = probe.runs();
    EXPECT_EQ(test::runTask(MediaDurationCache::shared().duration(measured)), 2.5);
    EXPECT_EQ(probe.runs(), before + 1);
    const std::unique_ptr<AudioFilePlayer> player = o.output.openFile(measured);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->duration(), 2.5);
    EXPECT_EQ(probe.runs(), before + 1) << "no probe on the main thread";

    const QString unmeasured = dir.filePath(QString::fromLatin1(o.name) + " unmeasured.m4a");
    writeBytes(unmeasured, "compressed audio");
    const std::unique_ptr<AudioFilePlayer> other = o.output.openFile(unmeasured);
    ASSERT_NE(other, nullptr);
    // The same length as above, but this time it comes from a probe made while the file was
    // opened.
    EXPECT_EQ(other->duration(), 2.5);
    EXPECT_EQ(probe.runs(), before + 2);
  }
}

}  // namespace
}  // namespace ondara::core
