// Removal ranges, transcripts remapped after cuts and repairs, and the media rules the
// transcription flows share.
#include "core/transcription/transcript_remap.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "core/transcription/playback_coordinator.hpp"
#include "support/transcript_segments.hpp"

namespace ondara::core {
namespace {

// Start and end are in seconds but the paddings are in milliseconds, so 500 widens a range by half
// a second.
MediaEditOperationBody removal(double start, double end, qint64 before = 0, qint64 after = 0) {
  MediaEditOperationBody op;
  op.kind = QStringLiteral("remove");
  op.start = start;
  op.end = end;
  op.paddingBeforeMilliseconds = before;
  op.paddingAfterMilliseconds = after;
  return op;
}

// Fills the fields a remap treats differently: language and artifact are carried over, the request
// id and source URL are replaced, and the job id and source artifact are dropped. Distinct values
// make a field that was wrongly kept visible.
TranscriptResult transcript(QList<TranscriptSegment> segments, double duration = 10) {
  TranscriptResult t;
  t.text = QStringLiteral("original");
  t.language = QStringLiteral("en");
  t.durationSeconds = duration;
  t.modelID = QStringLiteral("whisper");
  t.segments = std::move(segments);
  t.timestampSource = QStringLiteral("engine");
  t.artifact.id = QStringLiteral("art");
  t.sourceArtifact = ArtifactSnapshot{};
  t.requestID = QStringLiteral("req-old");
  t.transcriptionJobID = QStringLiteral("job-old");
  t.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/media/in.wav"));
  return t;
}

// Padding is applied first, then ranges are clamped, sorted and merged. For example, 0.05 s less
// 100 ms would be -0.05 and becomes 0, while an end of 2 s plus 500 ms becomes 2.5. Ranges that
// merely touch become one, and a range whose end is not after its start vanishes.
TEST(TranscriptRemap, MergedRemovalRanges) {
  // As a start, a value that is not a number counts as 0, so the removal up to 1 gives the range 0
  // to 1 instead of spreading through the sums.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    QList<MediaEditOperationBody> operations;
    QList<TranscriptRemovalRange> ranges;
  } cases[] = {
      {"overlapping", {removal(2, 5), removal(1, 3)}, {{1, 5}}},
      {"touching", {removal(1, 2), removal(2, 3)}, {{1, 3}}},
      {"padding below zero", {removal(0.05, 1, 100)}, {{0, 1}}},
      {"padding after", {removal(1, 2, 0, 500)}, {{1, 2.5}}},
      {"inverted", {removal(3, 2)}, {}},
      {"empty", {removal(2, 2)}, {}},
      {"not a number", {removal(nan, 1)}, {{0, 1}}},
      {"separate, sorted", {removal(6, 7), removal(1, 2)}, {{1, 2}, {6, 7}}},
  };
  for (const auto& c : cases) EXPECT_EQ(mergedRemovalRanges(c.operations), c.ranges) << c.name;
}

// The two removals merge to 1 to 5, which takes out 4 s. The first segment is trimmed from 0.5 to
// 1.5 down to 0.5 to 1.0, the second lies inside the cut and goes, and the third moves from 6 to
// 2. The duration falls from 10 to 6. Counting the overlap between 2 and 3 twice would give wrong
// times here.
TEST(TranscriptRemap, CutRemapMovesKeepsAndDropsSegments) {
  TranscriptResult t = transcript({test::segment(1, 0.5, 1.5, QStringLiteral(" Hello ")),
                                   test::segment(2, 2.0, 4.0, QStringLiteral("gone")),
                                   test::segment(3, 6.0, 7.0, QStringLiteral("world"))});
  const QUrl cutURL = QUrl::fromLocalFile(QStringLiteral("/media/cut.wav"));
  const TranscriptResult cut =
      remappedCutTranscript(t, {removal(1, 3), removal(2, 5)}, cutURL, "req-cut", std::nullopt);
  ASSERT_EQ(cut.segments.size(), 2);
  // The segment keeps its own surrounding spaces; they are trimmed only when the full text is
  // joined.
  EXPECT_EQ(cut.segments[0], test::segment(1, 0.5, 1.0, QStringLiteral(" Hello ")));
  // The surviving segment keeps id 3: ids are not renumbered after a drop.
  EXPECT_EQ(cut.segments[1], test::segment(3, 2.0, 3.0, QStringLiteral("world")));
  EXPECT_EQ(cut.text, QStringLiteral("Hello world"));
  EXPECT_DOUBLE_EQ(cut.durationSeconds, 6.0);
  EXPECT_FALSE(cut.timingUnits.has_value());
  // The source artifact and the job id belong to the uncut media, so they must not follow the
  // transcript to the new file.
  EXPECT_FALSE(cut.sourceArtifact.has_value());
  EXPECT_FALSE(cut.transcriptionJobID.has_value());
  EXPECT_EQ(cut.requestID, QStringLiteral("req-cut"));
  EXPECT_EQ(cut.sourceMediaURL, cutURL);
  EXPECT_EQ(cut.artifact, t.artifact);
  EXPECT_EQ(cut.language, t.language);

  // An empty unit list is not the same as no list. The remap has to keep that difference, as the
  // first call returned no list and this one returns an empty one.
  t.timingUnits = QList<TranscriptSegment>();
  // A duration given by the caller wins over the computed one: 4.5 is taken although nothing was
  // removed. Without it, the last check gets 10 less the removed time, here 0.
  const TranscriptResult none = remappedCutTranscript(t, {}, cutURL, "r", 4.5);
  EXPECT_EQ(none.segments.size(), 3);
  EXPECT_DOUBLE_EQ(none.durationSeconds, 4.5);
  ASSERT_TRUE(none.timingUnits.has_value());
  EXPECT_TRUE(none.timingUnits->isEmpty());
  EXPECT_DOUBLE_EQ(remappedCutTranscript(t, {}, cutURL, "r", std::nullopt).durationSeconds, 10);
}

TEST(TranscriptRemap, RepairReplacesTheWindowAndShiftsLaterSegments) {
  // The transcript itself has no segments, so what the results contain can come only from the
  // edited list passed beside it.
  const TranscriptResult t = transcript({}, 10);
  const QList<TranscriptSegment> edited{
      test::segment(1, 0, 2, QStringLiteral("before")),
      test::segment(2, 2.5, 3.5, QStringLiteral("old"), QStringLiteral("A")),
      test::segment(3, 4, 5, QStringLiteral("after"))};
  const QUrl url = QUrl::fromLocalFile(QStringLiteral("/media/repaired.wav"));
  // The media grows from 10 to 11.5 s, so the 2 s window becomes 3.5 s long. The new words run
  // from 2 to 5.5, and the segment that began at 4 moves by the same 1.5 s to 5.5.
  const TranscriptResult longer =
      remappedRepairTranscript(t, edited, 2, 4, QStringLiteral("new words"), url, "req-r", 11.5);
  ASSERT_EQ(longer.segments.size(), 3);
  EXPECT_EQ(longer.segments[0], edited[0]);
  const TranscriptSegment& replacement = longer.segments[1];
  // The id and speaker come from the old segment that the window overlaps, so the replacement
  // keeps its place and its voice.
  EXPECT_EQ(replacement.id, 2);
  EXPECT_DOUBLE_EQ(replacement.start, 2);
  EXPECT_DOUBLE_EQ(replacement.end, 5.5);
  EXPECT_EQ(replacement.speaker, QStringLiteral("A"));
  // The new times are derived from durations, not measured, so they are marked as estimated and
  // carry no confidence.
  EXPECT_EQ(replacement.timingOrigin, QStringLiteral("estimated"));
  EXPECT_FALSE(replacement.confidence.has_value());
  EXPECT_DOUBLE_EQ(longer.segments[2].start, 5.5);
  EXPECT_DOUBLE_EQ(longer.segments[2].end, 6.5);
  EXPECT_EQ(longer.text, QStringLiteral("before new words after"));
  EXPECT_DOUBLE_EQ(longer.durationSeconds, 11.5);
  EXPECT_FALSE(longer.timingUnits.has_value());

  // Much shorter new audio: 0.01 s, later segments move back but never below 0.
  const TranscriptResult shorter =
      remappedRepairTranscript(t, edited, 2, 4, QStringLiteral("x"), url, "r", 1);
  // A total of 1 s would make the window 2 - 9 = -7 s long, so it is held at 0.01. The later
  // segment moves by the window's real change, 0.01 - 2 = -1.99, from 4 to 2.01, and so still
  // starts where the replacement ends.
  EXPECT_DOUBLE_EQ(shorter.segments[1].end, 2.01);
  EXPECT_NEAR(shorter.segments[2].start, 2.01, 1e-9);

  // The window from 3.6 to 3.9 falls in the pause between segments that end at 3.5 and start at 4.
  // With nothing to inherit from, the added segment gets id -1 and no speaker.
  const TranscriptResult untouched =
      remappedRepairTranscript(t, edited, 3.6, 3.9, QStringLiteral("gap"), url, "r", 10);
  const auto added = std::find_if(untouched.segments.begin(), untouched.segments.end(),
                                  [](const auto& s) { return s.text == "gap"; });
  ASSERT_NE(added, untouched.segments.end());
  EXPECT_EQ(added->id, -1);
  EXPECT_FALSE(added->speaker.has_value());

  // Text made only of white space removes the segment in the window and inserts nothing, so two of
  // the three remain.
  const TranscriptResult blank =
      remappedRepairTranscript(t, edited, 2, 4, QStringLiteral(" \n"), url, "r", 10);
  EXPECT_EQ(blank.segments.size(), 2);
  EXPECT_EQ(blank.text, QStringLiteral("before after"));
}

// Each text is trimmed before joining and blank ones are skipped, so an empty segment in the
// middle does not leave two spaces. The space is added between Chinese texts as well.
TEST(TranscriptRemap, JoinedTextHasSingleSpacesOnly) {
  EXPECT_EQ(plainJoinedText({test::segment(1, 0, 1, QStringLiteral("  a ")),
                             test::segment(2, 1, 2, QStringLiteral(" ")),
                             test::segment(3, 2, 3, QStringLiteral("\nb\t"))}),
            QStringLiteral("a b"));
  EXPECT_EQ(plainJoinedText({test::segment(1, 0, 1, QStringLiteral("你好")),
                             test::segment(2, 1, 2, QStringLiteral("世界"))}),
            QStringLiteral("你好 世界"));
}

TEST(TranscriptPlaybackCoordinatorTest, KeptSpansAndCutPreview) {
  const TranscriptSegment s = test::segment(1, 2, 6);
  using Spans = QList<TranscriptKeptSpan>;
  EXPECT_EQ(TranscriptPlaybackCoordinator::keptSpans(s, {removal(3, 4)}), (Spans{{2, 3}, {4, 6}}));
  // Even a 5 ms cut at the segment's start is honoured: the kept span begins at 2.005, without
  // rounding.
  EXPECT_EQ(TranscriptPlaybackCoordinator::keptSpans(s, {removal(2, 2.005)}), (Spans{{2.005, 6}}));
  EXPECT_TRUE(TranscriptPlaybackCoordinator::keptSpans(s, {removal(1, 7)}).isEmpty());
  EXPECT_EQ(TranscriptPlaybackCoordinator::keptSpans(s, {}), (Spans{{2, 6}}));

  EXPECT_FALSE(TranscriptPlaybackCoordinator::cutPreviewSegment(s, {removal(1, 7)}));
  // keptSpans stays in source time, while the preview segment is in the time of the cut media.
  // With 4 s removed before it, 6 to 7 becomes 2 to 3.
  const std::optional<TranscriptSegment> moved =
      TranscriptPlaybackCoordinator::cutPreviewSegment(test::segment(1, 6, 7), {removal(1, 5)});
  ASSERT_TRUE(moved);
  EXPECT_DOUBLE_EQ(moved->start, 2);
  EXPECT_DOUBLE_EQ(moved->end, 3);

  SpeechResult clip({}, {}, {}, {}, {}, {}, ArtifactSnapshot{{}, {}, {}, {}, 1.75, {}, {}}, {});
  // The clip's own duration sets the end. The segment's 2 to 6 is ignored, because the replacement
  // is a separate file that starts at 0.
  const TranscriptSegment repaired = TranscriptPlaybackCoordinator::estimatedRepairSegment(s, clip);
  EXPECT_DOUBLE_EQ(repaired.start, 0);
  EXPECT_DOUBLE_EQ(repaired.end, 1.75);
  EXPECT_EQ(repaired.timingOrigin, QStringLiteral("estimated"));
  // With no duration in the clip, a segment of zero length still gets 0.01 s, so there is no empty
  // span to play.
  clip.artifact.durationSeconds.reset();
  EXPECT_DOUBLE_EQ(
      TranscriptPlaybackCoordinator::estimatedRepairSegment(test::segment(1, 3, 3), clip).end,
      0.01);
}

TEST(TranscriptPlaybackCoordinatorTest, MediaTypesAndSources) {
  using C = TranscriptPlaybackCoordinator;
  EXPECT_EQ(C::mediaType(QUrl::fromLocalFile("/a/B.MP4")), QStringLiteral("video/mp4"));
  EXPECT_EQ(C::mediaType(QUrl::fromLocalFile("/a/b.wav")), QStringLiteral("audio/wav"));
  EXPECT_EQ(C::mediaType(QUrl::fromLocalFile("/a/b.m4a")), QStringLiteral("audio/m4a"));
  EXPECT_EQ(C::mediaType(QUrl::fromLocalFile("/a/b.unknownext")),
            QStringLiteral("application/octet-stream"));
  // A stated media type decides before the extension does, whatever its letter case; without one,
  // the extension is used.
  EXPECT_TRUE(C::isVideoMedia(QUrl::fromLocalFile("/a/b.bin"), QStringLiteral("Video/whatever")));
  EXPECT_TRUE(C::isVideoMedia(QUrl::fromLocalFile("/a/b.mov"), std::nullopt));
  EXPECT_FALSE(C::isVideoMedia(QUrl::fromLocalFile("/a/b.wav"), std::nullopt));
  EXPECT_FALSE(C::isReadableFile(QUrl(QStringLiteral("https://example.invalid/a.wav"))));

  QTemporaryDir dir;
  EXPECT_FALSE(C::isReadableFile(QUrl::fromLocalFile(dir.filePath("missing.wav"))));

  TranscriptResult t;
  // A text file is neither audio nor video, so there is no source body until extracted audio is
  // available to stand in for it.
  t.sourceMediaURL = QUrl::fromLocalFile("/a/notes.txt");
  EXPECT_FALSE(C::sourceMediaBody(t));
  t.extractedAudioArtifact = ArtifactSnapshot{};
  t.extractedAudioArtifact->id = QStringLiteral("ex");
  t.extractedAudioArtifact->path = QStringLiteral("/cache/ex.wav");
  const std::optional<MediaEditSourceBody> extracted = C::sourceMediaBody(t);
  ASSERT_TRUE(extracted);
  EXPECT_EQ(extracted->mediaType, QStringLiteral("audio/wav"));
  EXPECT_EQ(extracted->path, QStringLiteral("/cache/ex.wav"));

  TranscriptResult video;
  video.sourceMediaURL = QUrl::fromLocalFile("/a/clip.mp4");
  video.sourceArtifact = ArtifactSnapshot{};
  video.sourceArtifact->id = QStringLiteral("src");
  // The artifact is present but must be passed over for video, so the cut names the video file by
  // path.
  const MediaEditSourceBody cut = C::cutMediaSourceBody(video);
  EXPECT_FALSE(cut.artifactID.has_value()) << "video never cuts the source artifact";
  EXPECT_EQ(cut.path, QStringLiteral("/a/clip.mp4"));
  TranscriptResult audio = video;
  // Only the extension differs from the video case. The same artifact is now used, which shows
  // that the kind of media makes the choice.
  audio.sourceMediaURL = QUrl::fromLocalFile("/a/talk.wav");
  EXPECT_EQ(C::cutMediaSourceBody(audio).artifactID, QStringLiteral("src"));
  EXPECT_EQ(C::cutMediaSourceBody(audio).mediaType, QStringLiteral("audio/wav"));
}

}  // namespace
}  // namespace ondara::core
