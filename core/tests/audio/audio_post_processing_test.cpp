// Tempo renders: cache names, the trim plan, real renders of a tone, failures that leave nothing.
#include "core/playback/audio_post_processing.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <vector>

#include "core/diagnostics/diagnostics_log.hpp"
#include "support/core_home.hpp"
#include "support/wav_fixture.hpp"

namespace ondara::core {
namespace {

using PostProcessingService = AudioPostProcessingService;

// The name joins the cleaned base name, the tempo with three decimals and an underscore for the
// point, the size in bytes and the source's time in whole seconds. The time is rounded:
// 1765950000.4 ends as 1765950000 here, and 0.5 ends as 1 in the next case.
TEST(TempoCacheName, FollowsTheSourceSizeTimeAndTempo) {
  EXPECT_EQ(PostProcessingService::cacheFileName("take 01.wav", 1.25, 96044, 1765950000.4),
            QStringLiteral("take-01-timepitch-1_250-96044-1765950000.wav"));
  // A run of characters that do not suit the name becomes one hyphen, so both "+" and ".." give
  // "-". A tempo of 0.3 is raised to the lower limit 0.5 before it is written.
  EXPECT_EQ(PostProcessingService::cacheFileName(
                "a+b..c.wav", PostProcessingService::effectiveTempo(0.3), 1, 0.5),
            QStringLiteral("a-b-c-timepitch-0_500-1-1.wav"));
  // The upper limit works the same way: 3.0 is lowered to 2.0.
  EXPECT_TRUE(PostProcessingService::cacheFileName("x.wav",
                                                   PostProcessingService::effectiveTempo(3.0), 1, 1)
                  .contains(QStringLiteral("2_000")));
}

TEST(TempoCacheName, TempoRules) {
  EXPECT_DOUBLE_EQ(PostProcessingService::effectiveTempo(std::nullopt), 1.0);
  // A tempo within a tiny distance of 1.0 counts as unchanged; 1.01 is already far enough away to
  // need a render.
  EXPECT_TRUE(
      PostProcessingService::needsNoRender(PostProcessingService::effectiveTempo(1.0000005)));
  EXPECT_FALSE(PostProcessingService::needsNoRender(PostProcessingService::effectiveTempo(1.01)));
}

// The arguments are total frames, last audible frame if there is one, rate, expected seconds, and
// two times in seconds for the silence rule, of which the second is the padding kept after the
// sound.
TEST(TempoTrimPlan, SilenceTrimAndDurationCap) {
  // 3.4 s at 24000 frames per second, expected 2.0 s.
  const auto trimmed = PostProcessingService::planTrim(81600, 45600, 24000, 2.0, 0.12, 0.03);
  EXPECT_FALSE(trimmed.leaveAlone);
  // 45600 is the index of the last audible frame, so 45601 frames are kept, plus 0.03 s of padding
  // (720 frames): 46321.
  EXPECT_EQ(trimmed.newLength, 46321);
  EXPECT_TRUE(trimmed.silenceTrimApplied);
  EXPECT_FALSE(trimmed.durationCapApplied);

  // Sound now lasts until frame 79200, which leaves a tail of 0.1 s, too short for the silence
  // rule at 0.12 s. The length rule acts instead and cuts 3.4 s to 66000 frames, or 2.75 s.
  const auto capped = PostProcessingService::planTrim(81600, 79200, 24000, 2.0, 0.12, 0.03);
  EXPECT_FALSE(capped.leaveAlone);
  EXPECT_EQ(capped.newLength, 66000);
  EXPECT_FALSE(capped.silenceTrimApplied);
  EXPECT_TRUE(capped.durationCapApplied);

  EXPECT_TRUE(
      PostProcessingService::planTrim(81600, std::nullopt, 24000, 2.0, 0.12, 0.03).leaveAlone)
      << "silent throughout";
  EXPECT_TRUE(PostProcessingService::planTrim(48000, 47000, 24000, 2.0, 0.12, 0.03).leaveAlone)
      << "a short tail within the cap";
}

struct Audio {
  int rate = 0;
  std::vector<float> samples;
};

Audio readMono(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  Audio audio;
  // The empty result has rate 0, so the duration and the frequency worked out from it are NaN and
  // the EXPECT_NEAR checks on them fail.
  if (!file) return audio;
  audio.rate = info.samplerate;
  audio.samples.resize(static_cast<size_t>(info.frames));
  // The buffer has room for one float per frame, so the file must be mono.
  sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  return audio;
}

// A tone crosses zero twice in each period, so half the crossings divided by the seconds is its
// frequency: about 704 crossings in 1.6 s give 220 Hz. A sample of exactly zero counts as
// positive, so passing through it is counted once.
double frequencyOf(const Audio& audio) {
  int crossings = 0;
  for (size_t i = 1; i < audio.samples.size(); ++i) {
    if ((audio.samples[i - 1] < 0) != (audio.samples[i] < 0)) ++crossings;
  }
  return crossings / 2.0 / (static_cast<double>(audio.samples.size()) / audio.rate);
}

class TempoRenderTest : public ::testing::Test {
 protected:
  // The observer is shared by the whole process and captures this fixture, so the destructor has
  // to remove it before events_ goes away.
  TempoRenderTest() {
    RuntimeDiagnosticsLogger::setObserver(
        [this](const QString& event, const RuntimeDiagnosticsLogger::Metadata&) {
          events_ << event;
        });
  }
  ~TempoRenderTest() override { RuntimeDiagnosticsLogger::setObserver({}); }

  QString cacheFolder() const { return home_.file(".cache/Ondara/postprocessed"); }
  QStringList cacheFiles() const {
    // Hidden files are listed too, so a partial render left under a dotted name would also be
    // noticed. A folder that does not exist gives an empty list.
    return QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden);
  }

  test::CoreHome home_;
  PostProcessingService service_;
  QStringList events_;
};

TEST_F(TempoRenderTest, AToneKeepsItsPitchAtTheNewTempo) {
  const QString source = home_.file("tone.wav");
  test::writeToneWav(source, 2.0, 24000, 220);
  EXPECT_FALSE(service_.isPostProcessedAudioReady(source, 1.25));
  const QString rendered = service_.postProcessedAudioURL(source, 1.25);
  EXPECT_TRUE(rendered.startsWith(cacheFolder()));
  const Audio audio = readMono(rendered);
  // 2.0 s played at 1.25 lasts 1.6 s. Merely speeding up the samples would also pass this check,
  // but it would raise the tone to 275 Hz and fail the next one.
  EXPECT_NEAR(audio.samples.size() / static_cast<double>(audio.rate), 1.6, 1.6 * 0.02);
  EXPECT_NEAR(frequencyOf(audio), 220, 220 * 0.02);
  EXPECT_TRUE(service_.isPostProcessedAudioReady(source, 1.25));

  const QDateTime written = QFileInfo(rendered).lastModified();
  EXPECT_EQ(service_.postProcessedAudioURL(source, 1.25), rendered);
  EXPECT_EQ(QFileInfo(rendered).lastModified(), written) << "the second call renders nothing";
  EXPECT_EQ(cacheFiles(), QStringList{QFileInfo(rendered).fileName()});
}

TEST_F(TempoRenderTest, ARewrittenSourceRendersAgainAndTheOldRenderStays) {
  const QString source = home_.file("take.wav");
  test::writeToneWav(source, 1.0, 24000, 220);
  const QString first = service_.postProcessedAudioURL(source, 1.25);

  // A new size, then the same bytes at a new time: each is a new version of the source.
  test::writeToneWav(source, 1.5, 24000, 220);
  const QString longer = service_.postProcessedAudioURL(source, 1.25);
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // The cache name holds whole seconds, so the time has to move by more than a fraction of one to
  // give a new name.
  const QDateTime later = QFileInfo(source).lastModified().addSecs(30);
  ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
  file.close();
  const QString touched = service_.postProcessedAudioURL(source, 1.25);

  const QFileInfo info(source);
  EXPECT_EQ(QFileInfo(touched).fileName(),
            PostProcessingService::cacheFileName("take.wav", 1.25, info.size(),
                                                 info.lastModified().toMSecsSinceEpoch() / 1000.0))
      << "named by the file's own size and time";
  EXPECT_NEAR(readMono(longer).samples.size() / 24000.0, 1.2, 1.2 * 0.02) << "the new audio";
  EXPECT_EQ(QSet<QString>({first, longer, touched}).size(), 3);
  for (const QString& rendered : {first, longer, touched}) {
    EXPECT_TRUE(QFileInfo::exists(rendered)) << rendered.toStdString();
  }
  EXPECT_EQ(cacheFiles().size(), 3);
}

TEST_F(TempoRenderTest, NoRenderNeededGivesTheSourceAndMakesNoFolder) {
  const QString source = home_.file("tone.wav");
  test::writeToneWav(source, 0.5);
  EXPECT_EQ(service_.postProcessedAudioURL(source, std::nullopt), source);
  EXPECT_EQ(service_.postProcessedAudioURL(source, 1.0000005), source);
  EXPECT_FALSE(QDir(cacheFolder()).exists());
  try {
    // The source is looked for even at tempo 1.0, where its path would otherwise come straight
    // back.
    service_.postProcessedAudioURL(home_.file("missing.wav"), 1.0);
    FAIL() << "a missing source throws";
  } catch (const AudioPostProcessingError& error) {
    EXPECT_EQ(error.kind(), AudioPostProcessingError::Kind::sourceMissing);
  }
}

TEST_F(TempoRenderTest, AnUnreadableSourceLeavesNoCacheFile) {
  const QString source = home_.file("broken.wav");
  home_.write("broken.wav", "RIFF not really a wave file");
  EXPECT_THROW(service_.postProcessedAudioURL(source, 1.5), std::exception);
  EXPECT_TRUE(cacheFiles().isEmpty());
  EXPECT_TRUE(events_.contains(QStringLiteral("audio.postprocess.failed")));
  EXPECT_FALSE(service_.isPostProcessedAudioReady(source, 1.5));
}

TEST_F(TempoRenderTest, TrailingSilenceIsTrimmed) {
  const QString source = home_.file("tail.wav");
  // One second of tone is followed by one second of silence. At tempo 2.0 that makes about 1.0 s,
  // and the trim leaves about 0.53 s, or 12720 frames, under the limit of 14400.
  test::writeWav(source, 24000 * 2, 24000, 1, [](qint64 frame, int) {
    return frame < 24000 ? static_cast<float>(0.5 * std::sin(frame * 0.06)) : 0.0F;
  });
  const QString rendered = service_.postProcessedAudioURL(source, 2.0);
  const Audio audio = readMono(rendered);
  EXPECT_LT(audio.samples.size(), 24000u * 0.6) << "about 0.5 s of tone and 0.03 s of padding";
  EXPECT_TRUE(events_.contains(QStringLiteral("audio.postprocess.trimmed_trailing_silence")));
}

}  // namespace
}  // namespace ondara::core
