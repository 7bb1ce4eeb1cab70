// Local segment audio: cutting, joining with crossfade and normalisation, rate conversion and
// the removal rule of temporary audio, on generated WAV files.
#include "core/audio/segment_merge.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

#include "core/engine_client/media_upload.hpp"
#include "support/core_home.hpp"
#include "support/run_task.hpp"

namespace ondara::core::audio {
namespace {

// Writes `frames` frames of a constant `level` (every channel) as a float WAV file.
QString writeTone(const QString& path, int rate, int channels, sf_count_t frames, float level) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  // Float samples keep the level as given, without rounding to an integer format.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  // Channels are interleaved, so the buffer holds frames times channels values while
  // sf_writef_float counts in frames.
  std::vector<float> samples(static_cast<size_t>(frames * channels), level);
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
  return path;
}

SF_INFO infoOf(const QString& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (file) sf_close(file);
  return info;
}

// Takes the largest absolute sample over all channels, so a negative peak counts as much as a
// positive one; without samples it is 0.
float peakOf(const Channels& channels) {
  float peak = 0;
  for (const auto& channel : channels) {
    for (float sample : channel) peak = std::max(peak, std::fabs(sample));
  }
  return peak;
}

class SegmentMerge : public ::testing::Test {
 protected:
  QString file(const QString& name) const { return home_.file(name); }
  test::CoreHome home_;
};

TEST_F(SegmentMerge, ThreeSegmentsWithCrossfadeGiveTheirFrames) {
  QStringList paths;
  for (int index = 0; index < 3; ++index) {
    paths.append(writeTone(file(QStringLiteral("s%1.wav").arg(index)), 24000, 1, 24000, 0.2F));
  }
  const QString out = file("merged.wav");
  const double duration = mergeSpeechSegmentAudioFiles(paths, out, 50, false);
  // A crossfade of 50 ms is 1200 frames at 24000. Three segments have two joins, and each join
  // overlaps once: 72000 - 2 * 1200 = 69600 frames, or 2.9 s.
  EXPECT_EQ(infoOf(out).frames, 69600);
  EXPECT_NEAR(duration, 2.9, 1e-9);
  EXPECT_EQ(infoOf(out).format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  // With nothing to merge the duration is 0 and the output file is not created.
  EXPECT_DOUBLE_EQ(mergeSpeechSegmentAudioFiles({}, file("none.wav"), 50, false), 0);
  EXPECT_FALSE(QFileInfo::exists(file("none.wav")));
}

TEST_F(SegmentMerge, LowerRateSegmentIsConvertedWhole) {
  const QString first = writeTone(file("a.wav"), 24000, 1, 24000, 0.2F);
  const QString second = writeTone(file("b.wav"), 22050, 1, 11025, 0.2F);
  const QString out = file("merged.wav");
  mergeSpeechSegmentAudioFiles({first, second}, out, 0, false);
  // 11025 frames at 22050 last 0.5 s, which is 12000 frames at 24000. One frame of tolerance
  // covers the rounding of the conversion; a lost tail would show as a larger gap.
  EXPECT_NEAR(static_cast<double>(infoOf(out).frames), 24000 + 12000, 1);
  EXPECT_EQ(infoOf(out).samplerate, 24000);
}

TEST_F(SegmentMerge, CrossfadeAndChannelRules) {
  Channels accumulated{{1, 1, 1, 1}};
  appendSpeechSegmentChannels({{0, 0}}, accumulated, 10);  // limited to the segment's length
  // The overlap is given in frames and shrinks from 10 to 2, so the two new frames lie wholly over
  // the last two old ones and the length stays 4.
  ASSERT_EQ(accumulated.front().size(), 4U);
  // For an overlap of n frames the new segment's weight at step i is i / (n + 1), here 1/3 and
  // then 2/3. Fading from 1 to 0 gives 0.667 and 0.333.
  EXPECT_FLOAT_EQ(accumulated[0][2], 1.0F - 1.0F / 3.0F);
  EXPECT_FLOAT_EQ(accumulated[0][3], 1.0F - 2.0F / 3.0F);

  Channels mono{{0.1F}};
  // The target's channel count wins. A mono target takes the first channel and drops the others;
  // an average would have given 0.55.
  appendSpeechSegmentChannels({{0.2F}, {0.9F}}, mono, 0);
  EXPECT_EQ(mono, (Channels{{0.1F, 0.2F}}));
  Channels stereo{{0.1F}, {0.3F}};
  // A mono segment is copied into both channels of a stereo target.
  appendSpeechSegmentChannels({{0.5F}}, stereo, 0);
  EXPECT_EQ(stereo, (Channels{{0.1F, 0.5F}, {0.3F, 0.5F}}));
  Channels empty;
  // The first segment is taken as it is, since there is nothing yet to fade from, whatever overlap
  // is asked for.
  appendSpeechSegmentChannels({{0.5F}}, empty, 100);
  EXPECT_EQ(empty, (Channels{{0.5F}}));
}

TEST_F(SegmentMerge, PeakNormalisationScales) {
  const struct {
    float peak;
    float gain;
  } cases[] = {{0.5F, 1.9F}, {0.05F, 8.0F}, {0.00005F, 1.0F}};
  // The target peak is 0.95, so 0.5 is scaled by 1.9. For 0.05 that would take 19, but the gain
  // stops at 8 and the peak ends at 0.4. At 0.00005 the audio counts as silence and is left alone.
  for (const auto& c : cases) {
    Channels channels{{c.peak, -c.peak / 2}};
    normalizeSpeechSegmentPeak(channels);
    EXPECT_NEAR(peakOf(channels), c.peak * c.gain, 1e-6) << c.peak;
  }
}

TEST_F(SegmentMerge, ExtractionCutsTheRangeIntoTheTemporaryFolder) {
  const QString merged = writeTone(file("merged.wav"), 24000, 1, 48000, 0.2F);
  const ArtifactSnapshot cut =
      extractSpeechSegmentAudio(merged, "seg/one", SpeechSegmentPlaybackRange{1.0, 2.5, 1.5});
  ASSERT_TRUE(cut.path);
  EXPECT_EQ(infoOf(*cut.path).frames, 24000);
  EXPECT_DOUBLE_EQ(*cut.durationSeconds, 1.0);
  // The slash of the segment's id becomes an underscore, so the id cannot turn into a folder in
  // the path.
  EXPECT_TRUE(QFileInfo(*cut.path).fileName().startsWith("speech-segment-extracted-seg_one-"));
  EXPECT_EQ(QFileInfo(*cut.path).absolutePath(), *client::temporaryAudioFolder());
  EXPECT_TRUE(cut.id->startsWith("local_extracted_"));
  EXPECT_EQ(cut.sizeBytes, QFileInfo(*cut.path).size());

  const ArtifactSnapshot late =
      extractSpeechSegmentAudio(merged, "late", SpeechSegmentPlaybackRange{9.0, 10.0, 1.0});
  EXPECT_EQ(infoOf(*late.path).frames, 0);
  EXPECT_DOUBLE_EQ(*late.durationSeconds, 0.0);
}

SpeechSegmentResultItem completedItem(const char* id, std::optional<QString> path,
                                      std::optional<SpeechSegmentPlaybackRange> range) {
  SpeechSegmentResultItem item(id, "completed", {}, {}, {}, {}, {}, {});
  // Without a path the item gets no artifact at all, which is how the tests ask for a cut from the
  // merged audio.
  if (path) {
    item.artifact = ArtifactSnapshot{};
    item.artifact->path = path;
  }
  item.playbackRange = range;
  return item;
}

TEST_F(SegmentMerge, MaterialisationAndLocalMerge) {
  ArtifactSnapshot merged;
  merged.path = writeTone(file("merged.wav"), 24000, 1, 48000, 0.2F);
  const QString own = writeTone(file("own.wav"), 24000, 1, 24000, 0.2F);
  SpeechSegmentResultItem failed({}, {}, {}, {}, {}, {}, {}, {});
  failed.id = "failed";
  failed.status = "failed";

  const QList<SpeechSegmentResultItem> items{
      completedItem("a", own, std::nullopt),
      completedItem("b", std::nullopt, SpeechSegmentPlaybackRange{1.0, 2.0, 1.0})};
  const auto files = materializedSpeechSegmentFiles(items, merged);
  ASSERT_TRUE(files);
  // An item with a file of its own comes back unchanged; the second has only a range and gets a
  // file cut from the merged audio.
  EXPECT_EQ(files->at(0), items.at(0));
  EXPECT_TRUE(files->at(1).artifact->id->startsWith("local_extracted_"));
  // A failed item does not stop this step, but a completed one with neither file nor range does,
  // and so does a needed cut without merged audio.
  EXPECT_TRUE(materializedSpeechSegmentFiles({failed}, merged));
  EXPECT_FALSE(
      materializedSpeechSegmentFiles({completedItem("c", std::nullopt, std::nullopt)}, merged));
  EXPECT_FALSE(materializedSpeechSegmentFiles(items, std::nullopt));

  const auto artifact = test::runTask(locallyMergedSpeechSegmentsArtifact(items, merged, 0, false));
  ASSERT_TRUE(artifact);
  // The own file and the cut have 24000 frames each and nothing overlaps, hence 48000.
  EXPECT_EQ(infoOf(*artifact->path).frames, 48000);
  EXPECT_TRUE(QRegularExpression("^art_[0-9a-f]{32}$").match(*artifact->id).hasMatch())
      << artifact->id->toStdString();
  EXPECT_EQ(artifact->mediaType, "audio/wav");
  // The merge is stricter than the step before it: one failed item is enough for no artifact.
  EXPECT_FALSE(
      test::runTask(locallyMergedSpeechSegmentsArtifact({items.at(0), failed}, merged, 0, false)));
}

TEST_F(SegmentMerge, RemovalTakesOnlySpeechFilesDirectlyInTheTemporaryFolder) {
  const QString temp = *client::temporaryAudioFolder();
  const QString inside = writeTone(QDir(temp).filePath("speech-a.wav"), 24000, 1, 10, 0.1F);
  const QString otherName = writeTone(QDir(temp).filePath("voice-a.wav"), 24000, 1, 10, 0.1F);
  // This folder is also called "temp", so comparing only the folder's name would wrongly accept
  // the file in it.
  QDir().mkpath(file("elsewhere/temp"));
  const QString outside = writeTone(file("elsewhere/temp/speech-b.wav"), 24000, 1, 10, 0.1F);
  const QString link = QDir(temp).filePath("speech-link.wav");
  ASSERT_TRUE(QFile::link(outside, link));

  SpeechSegmentResult previous({}, {}, 0, 0, 0, {}, {}, {}, {}, ArtifactSnapshot{});
  previous.mergedArtifact->path = inside;
  for (const QString& path : {otherName, outside, link}) {
    previous.items.append(completedItem("x", path, std::nullopt));
  }
  // Of the four paths one passes. The others fail by their prefix, by their folder, and by being a
  // link whose target lies elsewhere.
  EXPECT_EQ(temporaryAudioPaths(previous), QStringList{inside});

  SpeechSegmentResult current = previous;
  // The current result still names the file, so it is in use and stays. Only after the reference
  // is dropped below does the same call remove it.
  removeSupersededTemporaryAudio(previous, current);
  EXPECT_TRUE(QFileInfo::exists(inside));
  current.mergedArtifact.reset();
  removeSupersededTemporaryAudio(previous, current);
  EXPECT_FALSE(QFileInfo::exists(inside));
  for (const QString& path : {otherName, outside, link}) {
    // For a link, exists() looks at its target, so this also shows that the file behind the link
    // is still there.
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace ondara::core::audio
