// Waveform bars of audio files and their cache per file version and bar count.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <set>

#include "core/playback/media_decode.hpp"
#include "core/playback/waveform_sample_cache.hpp"
#include "core/support/child_process.hpp"
#include "support/core_home.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

// Longer files get fewer bars, each read through a smaller window of frames.
TEST(WaveformWindow, TheDurationCapsTheBarCount) {
  struct Case {
    double seconds;
    qint64 window;
    qint64 bars;
  };
  // The rows sit on both sides of the limits: 119.9 s still gets 144 bars and 120 s gets 120,
  // while 1799 s gets 96 and 1800 s gets 72. From 3600 s on the values no longer change.
  const Case cases[] = {{30, 4096, 144},  {119.9, 4096, 144}, {120, 3072, 120},
                        {300, 3072, 120}, {600, 2048, 96},    {1799, 2048, 96},
                        {1800, 1536, 72}, {3600, 1024, 56},   {7200, 1024, 56}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const auto window = WaveformSampleCache::windowFor(c.seconds, 144);
    EXPECT_EQ(window.frames, c.window);
    EXPECT_EQ(window.barCount, c.bars);
  }
  // The limit for 300 s is 120 bars. It only lowers a request, so 40 is kept and not raised.
  EXPECT_EQ(WaveformSampleCache::windowFor(300, 40).barCount, 40) << "a smaller request stays";
}

class WaveformSamplesTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.filePath(name); }
  // The empty braces pass no cancel flag, so these calls run to their end.
  std::optional<QList<double>> compute(const QString& file, qint64 count = 144) {
    return WaveformSampleCache::computeSamples(file, count, {});
  }

  QTemporaryDir dir_;
};

TEST_F(WaveformSamplesTest, BarsLieBetweenTheFloorAndOne) {
  // The file has 24000 * 30 = 720000 frames, so frame / 720000 lets the sine grow from 0 towards
  // full level. The two channels differ, at 0.8 and 0.2.
  test::writeWav(path("ramp.wav"), 24000 * 30, 24000, 2, [](qint64 frame, int channel) {
    return static_cast<float>((channel ? 0.2 : 0.8) * std::sin(frame * 0.05) * frame / 720000.0);
  });
  const auto bars = compute(path("ramp.wav"));
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->size(), 144);
  // The signal peaks no higher than 0.8, yet the top bar is 1.0: bars are scaled to the loudest
  // one, and 0.08 is the least a bar can show.
  EXPECT_DOUBLE_EQ(*std::max_element(bars->begin(), bars->end()), 1.0);
  EXPECT_GE(*std::min_element(bars->begin(), bars->end()), 0.08);
  EXPECT_LT(bars->front(), bars->back()) << "the ramp grows";
}

TEST_F(WaveformSamplesTest, AFileShorterThanTheBarsEndsInTheFloor) {
  // 100 frames cannot fill 144 bars, so the bars at the end have no audio and take the floor
  // value. The constant 0.5 is its own peak and becomes 1.0.
  test::writeWav(path("short.wav"), 100, 24000, 1, [](qint64, int) { return 0.5F; });
  const auto bars = compute(path("short.wav"));
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->size(), 144);
  EXPECT_DOUBLE_EQ(bars->front(), 1.0);
  EXPECT_DOUBLE_EQ(bars->back(), 0.08);
}

TEST_F(WaveformSamplesTest, SilentMissingOrZeroBarsGiveNone) {
  test::writeSilentWav(path("silent.wav"), 1.0);
  // Silence has no peak to scale to, so the result is nullopt and not a row of floor values.
  EXPECT_FALSE(compute(path("silent.wav")));
  EXPECT_FALSE(compute(path("missing.wav")));
  test::writeToneWav(path("tone.wav"), 1.0);
  // The tone is readable and not silent, which leaves the count of zero as the only reason for
  // having no result.
  EXPECT_FALSE(compute(path("tone.wav"), 0));
}

TEST_F(WaveformSamplesTest, CompressedMediaIsDecodedByFfmpegFirst) {
  const std::optional<QString> ffmpeg = executableOnPath(QStringLiteral("ffmpeg"));
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  test::CoreHome home;
  test::writeToneWav(path("tone.wav"), 2.0);
  ChildProcess encode(
      *ffmpeg, {"-nostdin", "-y", "-loglevel", "error", "-i", path("tone.wav"), path("tone.mp3")},
      {});
  ASSERT_TRUE(encode.start());
  ASSERT_EQ(encode.wait(), 0);
  const auto bars = compute(path("tone.mp3"));
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->size(), 144);
}

class WaveformCacheTest : public ::testing::Test {
 protected:
  WaveformCacheTest()
      : cache_([this](const QString& file, qint64 count, const WaveformCancelFlag& cancelled) {
          // Counts the times a file is really computed. A cache hit does not come here, so the
          // tests tell hits from misses by this number.
          ++reads_;
          return WaveformSampleCache::computeSamples(file, count, cancelled);
        }) {}

  QString tone(const QString& name, double seconds = 0.5) {
    const QString file = dir_.filePath(name);
    test::writeToneWav(file, seconds, 8000);
    return file;
  }

  QTemporaryDir dir_;
  int reads_ = 0;
  WaveformSampleCache cache_;
};

TEST_F(WaveformCacheTest, AnUnchangedFileIsReadOnceAndARewrittenOneAgain) {
  const QString file = tone("take.wav");
  ASSERT_TRUE(cache_.samplesNow(file, 144));
  ASSERT_TRUE(cache_.samplesNow(file, 144));
  EXPECT_EQ(reads_, 1);
  // The new content differs in length as well as in time: 0.7 s instead of 0.5 s.
  test::writeToneWav(file, 0.7, 8000);
  ASSERT_TRUE(cache_.samplesNow(file, 144));
  EXPECT_EQ(reads_, 2);
  ASSERT_EQ(cache_.recency().size(), 1u) << "the old version's entry is dropped";
  EXPECT_EQ(cache_.cachedSampleCount(), 144);
}

TEST_F(WaveformCacheTest, AnotherBarCountReplacesTheFilesEntry) {
  const QString file = tone("take.wav");
  cache_.samplesNow(file, 144);
  // A file has one entry at a time, so the 72 bars take the place of the 144 and the total falls
  // to 72 instead of growing to 216.
  cache_.samplesNow(file, 72);
  ASSERT_EQ(cache_.recency().size(), 1u);
  EXPECT_EQ(cache_.recency()[0].sampleCount, 72);
  EXPECT_EQ(cache_.cachedSampleCount(), 72);
}

TEST_F(WaveformCacheTest, The33rdFileEvictsTheLeastRecentlyUsed) {
  QStringList files;
  for (int i = 0; i < 33; ++i) files << tone(QStringLiteral("f%1.wav").arg(i), 0.05);
  for (int i = 0; i < 32; ++i) cache_.samplesNow(files[i], 100);
  // The order was f0 to f31, oldest first. This hit moves f0 to the end, which leaves f1 as the
  // oldest, and so f1 is the one that f32 pushes out.
  cache_.samplesNow(files[0], 100);  // a hit: now the most recent
  EXPECT_EQ(reads_, 32);
  cache_.samplesNow(files[32], 100);
  const auto recency = cache_.recency();
  ASSERT_EQ(recency.size(), 32u);
  EXPECT_TRUE(recency.front().path.endsWith("f2.wav")) << "f1 was evicted";
  EXPECT_TRUE(recency.back().path.endsWith("f32.wav"));
  EXPECT_TRUE(std::none_of(recency.begin(), recency.end(),
                           [](const auto& key) { return key.path.endsWith("/f1.wav"); }));
}

TEST_F(WaveformCacheTest, AListLongerThanTheBudgetIsNotCached) {
  // Two seconds at 8000 Hz are 16000 frames, enough to give each of the 5000 bars some audio. The
  // caller gets the full list even though the cache does not keep it.
  const QString file = tone("long.wav", 2.0);
  const auto bars = cache_.samplesNow(file, 5000);
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->size(), 5000);
  EXPECT_TRUE(cache_.recency().empty());
}

TEST_F(WaveformCacheTest, KeysFollowTheFilesIdentity) {
  const QString file = tone("take.wav");
  // The folder has to exist for the path through x/.. to name the file on disk as well.
  QDir(dir_.path()).mkdir("x");
  const auto key = WaveformSampleCache::makeKey(dir_.filePath("./x/../take.wav"), 144);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->path, file) << "the path is standardised";
  EXPECT_NE(key->creationNanoseconds, 0) << "birth time or, without it, the change time";
  EXPECT_FALSE(WaveformSampleCache::makeKey(dir_.filePath("missing.wav"), 144));
}

TEST_F(WaveformCacheTest, ACancelledRequestStoresNothing) {
  const QString file = tone("take.wav");
  // The flag is set before the call, and the count of zero reads shows that it is looked at before
  // any work on the file starts.
  auto cancelled = std::make_shared<std::atomic<bool>>(true);
  EXPECT_FALSE(cache_.samplesNow(file, 144, cancelled));
  EXPECT_EQ(reads_, 0);
  EXPECT_TRUE(cache_.recency().empty());
}

// The pid of a running ffmpeg child of this process other than those in `known`, if any.
std::optional<pid_t> runningFfmpegChild(const std::set<pid_t>& known = {}) {
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    // /proc also holds entries that are not processes; their names are not numbers and are passed
    // over.
    const pid_t pid = entry.toInt(&isPid);
    if (!isPid) continue;
    QFile stat("/proc/" + entry + "/stat");
    // A process may end between the listing and this open, which is no error here.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (comm) state ppid ..."
    const QByteArray line = stat.readAll();
    // The name in brackets may itself contain a closing bracket, so the last one on the line marks
    // its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1) != "ffmpeg") {
      continue;
    }
    // Skips the bracket and the space after it, so fields[0] is the state and fields[1] the
    // parent. For example "42 (ffmpeg) S 17 1" gives "S" and "17".
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() > 1 && fields[1].toInt() == ::getpid() && !known.contains(pid)) return pid;
  }
  return std::nullopt;
}

TEST(WaveformDecode, ACancelledDecodeEndsFfmpegLeavesNoFileAndFreesTheWorker) {
  const std::optional<QString> ffmpeg = executableOnPath(QStringLiteral("ffmpeg"));
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  test::CoreHome home;
  QTemporaryDir sources;
  // Four hours of Opus in WebM (which libsndfile cannot read): small to make by repeating a
  // short clip, many seconds to decode.
  const QString clip = sources.filePath("clip.webm");
  const QString longest = sources.filePath("long.webm");
  ChildProcess makeClip(*ffmpeg,
                        {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                         "sine=f=440:r=48000:d=10", "-c:a", "libopus", "-b:a", "6k", clip},
                        {});
  ASSERT_TRUE(makeClip.start());
  ASSERT_EQ(makeClip.wait(), 0);
  // 1439 repeats after the first pass make 1440 times 10 s, which is 14400 s or four hours. The
  // stream is copied and not encoded again, so this is quick.
  ChildProcess repeat(*ffmpeg,
                      {"-nostdin", "-y", "-loglevel", "error", "-stream_loop", "1439", "-i", clip,
                       "-c", "copy", longest},
                      {});
  ASSERT_TRUE(repeat.start());
  ASSERT_EQ(repeat.wait(), 0);
  const QString tone = sources.filePath("tone.wav");
  test::writeToneWav(tone, 1.0, 8000);

  // Only the decode's own child is stopped: one another test left running is not it.
  std::set<pid_t> others;
  while (const std::optional<pid_t> other = runningFfmpegChild(others)) others.insert(*other);
  WaveformSampleCache cache;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // Returns a future at once and decodes in the background, so this thread is free to look for the
  // child.
  auto decoding = cache.samples(longest, 144, cancelled);
  std::optional<pid_t> child;
  // A generous limit, so that a decode that does not start ffmpeg fails the test instead of
  // hanging it.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!(child = runningFfmpegChild(others)) && std::chrono::steady_clock::now() < giveUp) {
    QThread::msleep(10);
  }
  ASSERT_TRUE(child) << "the decode started ffmpeg";
  // Frozen, the decode can never finish on its own: only ending the child frees the worker.
  ASSERT_EQ(::kill(*child, SIGSTOP), 0);

  cancelled->store(true);
  // This request needs the same worker as the frozen decode, so it can finish only after the
  // cancel has freed it.
  auto next = cache.samples(tone, 144);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!next.isFinished() && std::chrono::steady_clock::now() < bound) QThread::msleep(10);
  // SIGKILL ends even a stopped process; without it a failed test would leave the frozen child
  // behind.
  if (!next.isFinished()) {
    ::kill(*child, SIGKILL);
    FAIL() << "the cancelled decode still holds the waveform worker";
  }
  ASSERT_TRUE(next.result()) << "the worker moved on to the next request";
  EXPECT_EQ(next.result()->size(), 144);
  decoding.waitForFinished();
  // A cancelled decode yields nullopt, not the bars of the part read so far.
  EXPECT_FALSE(decoding.result());
  // Cleared so that the value checked below can only come from the next kill().
  errno = 0;
  // Signal 0 sends nothing and only asks whether the process exists. One that has ended but was
  // not waited for still counts as existing, so ESRCH proves that it was reaped too.
  EXPECT_EQ(::kill(*child, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "ffmpeg has ended and been reaped";
  // Hidden files are listed as well, so a partial file under a dotted name would also be noticed.
  EXPECT_EQ(QDir(decodedMediaFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{})
      << "no partial or complete decode is left";
}

}  // namespace
}  // namespace ondara::core
