// Local transcript exports: golden text, SubRip, WebVTT and JSON bytes, the join rules, the
// timestamp rules and the history export helpers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/transcription/local_export.hpp"
#include "support/transcript_segments.hpp"

namespace ondara::core {
namespace {

using F = TranscriptLocalExportFormatter;

TranscriptResult sample() {
  TranscriptResult t;
  t.text = QStringLiteral("ignored");
  t.language = QStringLiteral("en");
  t.durationSeconds = 4.5;
  t.modelID = QStringLiteral("whisper");
  t.segments = {test::segment(7, 0, 1.25, QStringLiteral("Hello ")),
                test::segment(9, 1.25, 3725.5, QStringLiteral(" world"))};
  t.timestampSource = QStringLiteral("engine");
  t.artifact.id = QStringLiteral("art_1");
  t.requestID = QStringLiteral("req_1");
  return t;
}

// Leaves the edited flag undecided, so this suits the formats whose output does not show it; the
// JSON tests call the formatter themselves.
QString exported(const TranscriptResult& t, const QList<TranscriptSegment>& segments,
                 const char* format) {
  return QString::fromUtf8(
      F::exportTranscript(t, segments, QString::fromLatin1(format), "current_draft", std::nullopt)
          .data);
}

// Pieces are trimmed and blank ones dropped before joining. A space goes between two Latin pieces,
// but one Chinese, kana or Hangul neighbour on either side is enough to leave it out, as in
// "Tokyoです" and "ですOK".
TEST(TranscriptLocalExport, JoinedTextSpacesAndScripts) {
  const struct {
    const char* name;
    QList<QString> texts;
    QString joined;
  } cases[] = {
      {"latin", {"Hello ", " world"}, "Hello world"},
      {"chinese", {"你好", "世界"}, "你好世界"},
      {"latin then kana", {"Tokyo", "です"}, "Tokyoです"},
      {"kana then latin", {"です", "OK"}, "ですOK"},
      {"hangul", {"안녕", "하세요"}, "안녕하세요"},
      {"blank skipped", {"a", " \n ", "b"}, "a b"},
      {"nothing", {" "}, ""},
  };
  for (const auto& c : cases) {
    QList<TranscriptSegment> segments;
    for (const QString& text : c.texts) segments.push_back(test::segment(1, 0, 1, text));
    EXPECT_EQ(F::joinedText(segments), c.joined) << c.name;
  }
}

// Times round to the nearest millisecond, with halves going up: 0.0004 s gives 0 ms and 0.0005 s
// gives 1 ms. Negative and non-finite values become zero. Hours are not wrapped and may outgrow
// two digits, as 360000 s is 100 hours.
TEST(TranscriptLocalExport, SubtitleTimestamps) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    const char* srt;
  } cases[] = {{3725.5, "01:02:05,500"},
               {0.0004, "00:00:00,000"},
               {0.0005, "00:00:00,001"},
               {-1.2, "00:00:00,000"},
               {360000, "100:00:00,000"},
               {inf, "00:00:00,000"},
               {std::numeric_limits<double>::quiet_NaN(), "00:00:00,000"}};
  for (const auto& c : cases) {
    EXPECT_EQ(F::subtitleTimestamp(c.seconds, true), QString::fromLatin1(c.srt)) << c.seconds;
  }
  // The flag picks the separator before the milliseconds: a comma for SubRip, a dot for WebVTT.
  EXPECT_EQ(F::subtitleTimestamp(3725.5, false), QStringLiteral("01:02:05.500"));
  // Far past what milliseconds hold: clamped, never undefined.
  EXPECT_FALSE(F::subtitleTimestamp(1e300, true).isEmpty());
}

// Plain text trims and joins the segments, while cues keep each segment's own spaces, hence "Hello
// " before the line break. A blank line parts two cues and the file ends in a single line feed.
TEST(TranscriptLocalExport, GoldenTextSubRipAndWebVTT) {
  const TranscriptResult t = sample();
  EXPECT_EQ(exported(t, t.segments, "text"), QStringLiteral("Hello world"));
  EXPECT_EQ(exported(t, t.segments, "srt"),
            QStringLiteral("1\n00:00:00,000 --> 00:00:01,250\nHello \n\n"
                           "2\n00:00:01,250 --> 01:02:05,500\n world\n"));
  EXPECT_EQ(exported(t, t.segments, "vtt"),
            QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.250\nHello \n\n"
                           "00:00:01.250 --> 01:02:05.500\n world\n"));
  // Without segments SubRip is reduced to its closing line feed and WebVTT to its header, while
  // plain text is empty.
  EXPECT_EQ(exported(t, {}, "srt"), QStringLiteral("\n"));
  EXPECT_EQ(exported(t, {}, "vtt"), QStringLiteral("WEBVTT\n"));
  EXPECT_EQ(exported(t, {}, "text"), QString());

  // A blank segment still takes a numbered cue with an empty text line, so its time is kept,
  // though it adds nothing to the plain text.
  const QList<TranscriptSegment> blank{test::segment(1, 0, 1, QStringLiteral("  "))};
  EXPECT_EQ(exported(t, blank, "srt"), QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n\n"));
  EXPECT_EQ(exported(t, blank, "text"), QString());
}

// An empty line ends a cue in both subtitle formats, so one inside a text would cut the cue short
// and leave the remainder to be read as something else. Blank lines are therefore dropped and CRLF
// becomes LF. WebVTT also needs "&", "<" and ">" escaped, which keeps "-->" from looking like a
// timing line; SubRip text stays as it is.
TEST(TranscriptLocalExport, CueTextsKeepTheirCueWhole) {
  const TranscriptResult t = sample();
  const QList<TranscriptSegment> tricky{
      test::segment(1, 0, 1, QStringLiteral("one\n\ntwo\r\n \nthree")),
      test::segment(2, 1, 2, QStringLiteral("a < b && c --> d"))};
  EXPECT_EQ(exported(t, tricky, "srt"),
            QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\none\ntwo\nthree\n\n"
                           "2\n00:00:01,000 --> 00:00:02,000\na < b && c --> d\n"));
  EXPECT_EQ(exported(t, tricky, "vtt"),
            QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:01.000\none\ntwo\nthree\n\n"
                           "00:00:01.000 --> 00:00:02.000\na &lt; b &amp;&amp; c --&gt; d\n"));
}

// Compares the bytes, so key order, the two-space indent, "0.0" for a whole number and the absence
// of a final line feed all count. Optional members are left out when unset, not written as null:
// the second segment has no speaker, confidence or timing origin.
TEST(TranscriptLocalExport, GoldenJSON) {
  TranscriptResult t = sample();
  t.segments[0].speaker = QStringLiteral("A");
  t.segments[0].confidence = 0.5;
  t.segments[0].timingOrigin = QStringLiteral("aligned");
  const TranscriptExport file =
      F::exportTranscript(t, t.segments, "json", "current_draft", std::nullopt);
  EXPECT_EQ(file.fileExtension, QStringLiteral("json"));
  EXPECT_EQ(file.mediaType, QStringLiteral("application/json"));
  EXPECT_EQ(file.artifact, t.artifact);
  EXPECT_EQ(file.requestID, t.requestID);
  const std::string expected = R"({
  "duration": 4.5,
  "export": {
    "edited": false,
    "includes_timing_units": false,
    "schema_version": "ondara.transcript_export.v2",
    "text_source": "current_draft"
  },
  "language": "en",
  "model": "whisper",
  "segments": [
    {
      "confidence": 0.5,
      "end": 1.25,
      "id": 7,
      "speaker": "A",
      "start": 0.0,
      "text": "Hello ",
      "timing_origin": "aligned"
    },
    {
      "end": 3725.5,
      "id": 9,
      "start": 1.25,
      "text": " world"
    }
  ],
  "text": "Hello world",
  "timestamp_source": "engine",
  "timing_units": []
})";
  EXPECT_EQ(file.data.toStdString(), expected);

  // JSON cannot express NaN, and nlohmann::json would write it as null, so the export has to throw
  // instead of losing the duration unnoticed.
  TranscriptResult bad = t;
  bad.durationSeconds = std::numeric_limits<double>::quiet_NaN();
  EXPECT_ANY_THROW(F::exportTranscript(bad, bad.segments, "json", "current_draft", std::nullopt));
}

// With no flag given, the formatter compares the passed segments with the transcript's own, and a
// changed order alone counts as an edit. A given flag wins over the comparison, so true holds even
// for untouched segments.
TEST(TranscriptLocalExport, EditedFlagAndTimingUnits) {
  TranscriptResult t = sample();
  const auto json = [](const TranscriptResult& transcript, const QList<TranscriptSegment>& segments,
                       std::optional<bool> edited) {
    return nlohmann::json::parse(
        F::exportTranscript(transcript, segments, "json", "cut_media_remapped", edited)
            .data.toStdString());
  };
  EXPECT_EQ(json(t, t.segments, std::nullopt)["export"]["edited"], false);
  EXPECT_EQ(json(t, {t.segments[1], t.segments[0]}, std::nullopt)["export"]["edited"], true);
  EXPECT_EQ(json(t, t.segments, true)["export"]["edited"], true);

  // Unit granularity with an empty unit list falls back to the transcript's segments: one segment
  // is passed in, yet two timing units come out.
  t.timestampGranularity = QStringLiteral("unit");
  t.timingUnits = QList<TranscriptSegment>();
  const nlohmann::json units = json(t, {t.segments[1]}, std::nullopt);
  EXPECT_EQ(units["timing_units"].size(), 2u) << "the transcript's own segments, not the edited";
  EXPECT_EQ(units["export"]["includes_timing_units"], true);
  // At segment granularity the key stays, with an empty array.
  t.timestampGranularity = QStringLiteral("segment");
  EXPECT_EQ(json(t, t.segments, std::nullopt)["timing_units"], nlohmann::json::array());
}

// Format names match exactly, case included: "txt" is the file extension of the "text" format and
// is refused as a name. The error carries the refused name, and an exception of another type would
// escape the catch and fail the test.
TEST(TranscriptLocalExport, FormatsAreExact) {
  const TranscriptResult t = sample();
  for (const char* format : {"txt", "Text", "pdf", ""}) {
    try {
      F::exportTranscript(t, t.segments, QString::fromLatin1(format), "current_draft", false);
      // Reached when the call returns without throwing.
      ADD_FAILURE() << format;
    } catch (const TranscriptLocalExportError& error) {
      EXPECT_EQ(error.format(), QString::fromLatin1(format));
    }
  }
  const TranscriptExport text = F::exportTranscript(t, t.segments, "text", "current_draft", false);
  EXPECT_EQ(text.fileExtension, QStringLiteral("txt"));
  EXPECT_EQ(text.mediaType, QStringLiteral("text/plain; charset=utf-8"));
  // The text source "s" is a filler here, as just the media type is checked.
  EXPECT_EQ(F::exportTranscript(t, t.segments, "srt", "s", false).mediaType,
            QStringLiteral("application/x-subrip"));
  EXPECT_EQ(F::exportTranscript(t, t.segments, "vtt", "s", false).mediaType,
            QStringLiteral("text/vtt; charset=utf-8"));
}

// The artifact id names the file when there is one; otherwise the source's name serves without its
// last suffix, so "talk.final.mov" gives "talk.final". An unknown format falls back to "json"
// here, while exportTranscript throws for it.
TEST(TranscriptExportServiceTest, SuggestedNames) {
  TranscriptionHistoryEntry entry;
  entry.artifact.id = QStringLiteral("art_1");
  entry.sourceMediaURL = QUrl::fromLocalFile(QStringLiteral("/media/talk.final.mov"));
  EXPECT_EQ(TranscriptExportService::suggestedFileName(entry, "srt"), QStringLiteral("art_1.srt"));
  entry.artifact.id.reset();
  EXPECT_EQ(TranscriptExportService::suggestedFileName(entry, "text"),
            QStringLiteral("talk.final.txt"));
  EXPECT_EQ(TranscriptExportService::suggestedFileName(entry, "pdf"),
            QStringLiteral("talk.final.json"));
}

TEST(TranscriptExportServiceTest, AFailedCopyLeavesTheOldFileWhole) {
  QTemporaryDir dir;
  const QString destination = dir.filePath("out.wav");
  const QString source = dir.filePath("in.wav");
  QFile old(destination);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old contents");
  old.close();

  // The source is missing, so the copy must fail before the destination is touched.
  EXPECT_THROW(TranscriptExportService::copyReplacingItem(dir.filePath("missing.wav"), destination),
               std::runtime_error);
  QFile kept(destination);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("old contents"));
  kept.close();

  QFile in(source);
  ASSERT_TRUE(in.open(QIODevice::WriteOnly));
  in.write("new");
  in.close();
  TranscriptExportService::copyReplacingItem(source, destination);
  QFile replaced(destination);
  ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
  EXPECT_EQ(replaced.readAll(), QByteArray("new"));
  // Hidden files are listed too, so a leftover scratch file with a dotted name would raise the
  // count above the source and the destination.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
      << "no scratch file is left behind";
}

// The failure carries the system's reason, for the log that reports the export's fallback error.
TEST(TranscriptExportServiceTest, AFailedCopyCarriesTheSystemsReason) {
  QTemporaryDir dir;
  const QString source = dir.filePath("in.wav");
  QFile in(source);
  ASSERT_TRUE(in.open(QIODevice::WriteOnly));
  in.write("new");
  in.close();
  // A folder in the way of the destination, with something in it.
  ASSERT_TRUE(QDir(dir.path()).mkpath("taken.wav/inside"));

  const struct {
    const char* name;
    QString from;
    QString to;
    std::errc reason;
  } cases[] = {
      {"the copy: no source", dir.filePath("missing.wav"), dir.filePath("out.wav"),
       std::errc::no_such_file_or_directory},
      {"the rename: a folder in the way", source, dir.filePath("taken.wav"),
       std::errc::is_a_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TranscriptExportService::copyReplacingItem(c.from, c.to);
      ADD_FAILURE() << "the copy did not fail";
    } catch (const std::system_error& error) {
      // Two error codes are equal when both value and category match, so the copy must report its
      // errno in the generic category that make_error_code uses.
      EXPECT_EQ(error.code(), std::make_error_code(c.reason));
      EXPECT_NE(std::string(error.what()).find(std::make_error_code(c.reason).message()),
                std::string::npos)
          << error.what();
    }
    // The listing takes in files alone, so the folder "taken.wav" does not appear, and neither
    // failure may leave a partial "out.wav" or a scratch file beside the source.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.wav"})
        << "no scratch file is left behind";
  }
}

}  // namespace
}  // namespace ondara::core
