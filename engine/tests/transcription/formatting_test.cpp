/*
 * Checks how a transcript becomes JSON, plain text, SubRip or WebVTT, how an artifact is described
 * in JSON and in headers, how a whole response is built and published, and how a multipart upload
 * is turned into a map of fields. The renderers and parsers are called directly on small
 * hand-built values, often through tables whose case name becomes the test name. The response
 * tests go further: they render, publish a file and an artifact row, and compare both with the
 * answer. They share one publication state, which their fixture clears before each test. Documents
 * are mostly compared as exact strings, so a change in spacing, member order or rounding shows up
 * here.
 */
#include "ondara_sidecar/transcription/formatting.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <variant>

#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::formatting {
namespace {

namespace fs = std::filesystem;
using adapters::TimingOrigin;
using adapters::TranscriptResult;
using adapters::TranscriptSegment;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// GoogleTest finds this overload by argument-dependent lookup and uses it to print a parameter.
// Without it a failing case would be shown as a dump of its bytes. The constraint limits it to
// types with a name member, so other types keep their normal printing.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The usual sample: two cues that touch at 1.5 s and a duration equal to the last end, 3.2. It
// sets no optional timing members, so its JSON document has exactly five members, a number the
// artifact test below relies on.
TranscriptResult hello_world() {
  return TranscriptResult(
      "Hello World", "en", 3.2, "whisper-small",
      {TranscriptSegment(0, 0.0, 1.5, "Hello"), TranscriptSegment(1, 1.5, 3.2, "World")});
}

// Builds a transcript where the segments are what matters. Its text is the fixed "t", unrelated to
// the segments, which lets a test tell whether a format reads the text or the segments.
TranscriptResult with_segments(std::vector<TranscriptSegment> segments) {
  return TranscriptResult("t", std::nullopt, 1.0, "m", std::move(segments));
}

// ---- subtitle times ----

struct TimestampCase {
  std::string name;
  double seconds;
  std::string srt;
  std::string vtt;
};

class SubtitleTimestampTest : public ::testing::TestWithParam<TimestampCase> {};

// The second argument picks the separator before the milliseconds: true gives the comma of SubRip,
// false the period of WebVTT. Both must round the same way.
TEST_P(SubtitleTimestampTest, WritesHoursMinutesSecondsAndMilliseconds) {
  EXPECT_EQ(detail::_subtitle_timestamp(GetParam().seconds, true), GetParam().srt);
  EXPECT_EQ(detail::_subtitle_timestamp(GetParam().seconds, false), GetParam().vtt);
}

// Times are rounded to whole milliseconds, ties going to the even one, before they are split into
// units. 0.0625 s is exactly 62.5 ms and gives 062, while 0.1875 s is 187.5 ms and gives 188.
// Rounding first is what lets a carry through: 59.9996 s becomes 60000 ms and so 00:01:00, never
// 00:00:60. Hours are padded to two digits but not cut or wrapped, so 360000 s reads 100:00:00.
// Finite negative times are clamped to zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubtitleTimestampTest,
    ::testing::Values(
        TimestampCase{"Zero", 0.0, "00:00:00,000", "00:00:00.000"},
        TimestampCase{"AllUnits", 3723.004, "01:02:03,004", "01:02:03.004"},
        TimestampCase{"TieRoundsDownToEven", 0.0625, "00:00:00,062", "00:00:00.062"},
        TimestampCase{"TieRoundsUpToEven", 0.1875, "00:00:00,188", "00:00:00.188"},
        TimestampCase{"TinyTieIsZero", 0.0005, "00:00:00,000", "00:00:00.000"},
        TimestampCase{"RoundingCarries", 59.9996, "00:01:00,000", "00:01:00.000"},
        TimestampCase{"LastMillisecondOfADay", 86399.999, "23:59:59,999", "23:59:59.999"},
        TimestampCase{"HoursGrowPastTwoDigits", 360000.0, "100:00:00,000", "100:00:00.000"},
        TimestampCase{"NegativeIsZero", -12.5, "00:00:00,000", "00:00:00.000"},
        TimestampCase{"NegativeZero", -0.0, "00:00:00,000", "00:00:00.000"}),
    [](const auto& info) { return info.param.name; });

// Negative infinity is refused although finite negative times are clamped, so the check for
// finiteness has to come before the clamp. 1e300 is finite, but its hours could not be held in an
// integer.
TEST(SubtitleTimestampTest, RefusesTimesThatAreNotFiniteOrTooLarge) {
  for (const double seconds : {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_THROW(detail::_subtitle_timestamp(seconds, true), std::domain_error) << seconds;
  }
}

// ---- subtitle documents ----

TEST(SubtitleDocumentTest, SubRipNumbersCuesAndSeparatesThemWithABlankLine) {
  // The blank line stands between cues, not after the last one, so the document ends with a single
  // line break.
  EXPECT_EQ(_format_transcript(hello_world(), "srt").content,
            "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n2\n00:00:01,500 --> 00:00:03,200\nWorld\n");
}

TEST(SubtitleDocumentTest, WebVttHasAHeaderAndCuesWithoutNumbers) {
  EXPECT_EQ(_format_transcript(hello_world(), "vtt").content,
            "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nHello\n\n"
            "00:00:01.500 --> 00:00:03.200\nWorld\n");
}

// With no cues SubRip still ends with its line break, and WebVTT is reduced to its header line
// without the blank line that would lead to the first cue.
TEST(SubtitleDocumentTest, EmptyTranscriptGivesTheBareDocuments) {
  const auto empty = with_segments({});
  EXPECT_EQ(detail::_format_srt(empty), "\n");
  EXPECT_EQ(detail::_format_vtt(empty), "WEBVTT\n");
}

// Segment ids play no part in the numbering: ids 7, 9 and 0 come out as cues 1, 2 and 3. Texts are
// copied as they are, so line breaks, outer spaces and markup are neither trimmed nor escaped.
TEST(SubtitleDocumentTest, CueNumbersCountPositionsAndTextsStayUnchanged) {
  const auto transcript = with_segments({TranscriptSegment(7, -1.0, 0.5, "two\nlines"),
                                         TranscriptSegment(9, 0.5, 1.0, ""),
                                         TranscriptSegment(0, 1.0, 2.0, " <b>x</b> ")});
  // The empty second text still takes up its own line. That gives three line breaks in a row: the
  // end of the timing line, the end of the empty text and the blank separator. The start of -1.0
  // is written as zero.
  EXPECT_EQ(detail::_format_srt(transcript),
            "1\n00:00:00,000 --> 00:00:00,500\ntwo\nlines\n\n"
            "2\n00:00:00,500 --> 00:00:01,000\n\n\n"
            "3\n00:00:01,000 --> 00:00:02,000\n <b>x</b> \n");
  EXPECT_EQ(detail::_format_vtt(transcript),
            "WEBVTT\n\n00:00:00.000 --> 00:00:00.500\ntwo\nlines\n\n"
            "00:00:00.500 --> 00:00:01.000\n\n\n"
            "00:00:01.000 --> 00:00:02.000\n <b>x</b> \n");
}

// The error comes from formatting a subtitle time, so formats that do not build such times still
// work on the same transcript.
TEST(SubtitleDocumentTest, NonFiniteTimeFailsOnlyTheSubtitleFormats) {
  const auto transcript = with_segments({TranscriptSegment(0, 0.0, std::nan(""), "x")});
  EXPECT_THROW(_format_transcript(transcript, "srt"), std::domain_error);
  EXPECT_THROW(_format_transcript(transcript, "vtt"), std::domain_error);
  // Plain text is the transcript's own text, not the segment texts joined, so the bad segment is
  // never looked at.
  EXPECT_EQ(_format_transcript(transcript, "text").content, "t");
  EXPECT_NO_THROW(_format_transcript(transcript, "json"));
}

// ---- JSON ----

TEST(TranscriptJsonTest, WritesIndentedJsonWithEveryMemberInOrder) {
  // The segment carries a confidence, yet the expected document has no such member: confidence
  // stays out of the JSON. A speaker is written even when absent, as null, whereas timing_origin
  // appears for the segment that sets it and is left out of the timing unit that does not.
  const TranscriptResult transcript(
      "Grüße, 你好", "de", 3.0, "qwen3-asr",
      {TranscriptSegment(
          0, 0.0, 1.25, "Grüße\t\"q\"\x01",
          {.speaker = "A", .confidence = 0.9, .timing_origin = TimingOrigin::estimated})},
      {.timing_units = std::vector{TranscriptSegment(0, 1e-05, 2.0, "\\")},
       .timestamp_source = "aligner",
       .timestamp_granularity = "unit"});
  // The exact string also fixes the number and text style: whole doubles keep a ".0", small ones
  // use a two-digit exponent as in 1e-05, letters outside ASCII are written as UTF-8, and control
  // characters are escaped. There is no line break after the closing brace.
  EXPECT_EQ(_format_transcript(transcript, "json").content,
            "{\n"
            "  \"text\": \"Grüße, 你好\",\n"
            "  \"language\": \"de\",\n"
            "  \"duration\": 3.0,\n"
            "  \"model\": \"qwen3-asr\",\n"
            "  \"segments\": [\n"
            "    {\n"
            "      \"id\": 0,\n"
            "      \"start\": 0.0,\n"
            "      \"end\": 1.25,\n"
            "      \"text\": \"Grüße\\t\\\"q\\\"\\u0001\",\n"
            "      \"speaker\": \"A\",\n"
            "      \"timing_origin\": \"estimated\"\n"
            "    }\n"
            "  ],\n"
            "  \"timing_units\": [\n"
            "    {\n"
            "      \"id\": 0,\n"
            "      \"start\": 1e-05,\n"
            "      \"end\": 2.0,\n"
            "      \"text\": \"\\\\\",\n"
            "      \"speaker\": null\n"
            "    }\n"
            "  ],\n"
            "  \"timestamp_source\": \"aligner\",\n"
            "  \"timestamp_granularity\": \"unit\"\n"
            "}");
}

// The timing members are left out when empty as well as when absent. The five basic members are
// always written, so a missing language becomes null and an empty segment list becomes [].
TEST(TranscriptJsonTest, EmptyOptionalMembersAreLeftOutLikeAbsentOnes) {
  const TranscriptResult transcript("", std::nullopt, 0.5, "m", {},
                                    {.timing_units = std::vector<TranscriptSegment>{},
                                     .timestamp_source = "",
                                     .timestamp_granularity = ""});
  EXPECT_EQ(_format_transcript(transcript, "json").content,
            "{\n  \"text\": \"\",\n  \"language\": null,\n  \"duration\": 0.5,\n"
            "  \"model\": \"m\",\n  \"segments\": []\n}");
}

// A format name together with the media type and file extension it must lead to. The name is
// spelled as a caller would send it, including unknown ones.
struct FormatCase {
  std::string name;
  std::string format;
  std::string media_type;
  std::string extension;
};

class FormatChoiceTest : public ::testing::TestWithParam<FormatCase> {};

// Names are matched with regard to case, and a name that matches nothing is not an error but falls
// through to WebVTT. "JSON" therefore gives a vtt document.
TEST_P(FormatChoiceTest, PicksMediaTypeAndExtensionByExactName) {
  const auto rendering = _format_transcript(hello_world(), GetParam().format);
  EXPECT_EQ(rendering.media_type, GetParam().media_type);
  EXPECT_EQ(rendering.extension, GetParam().extension);
  // Looks at the content too, so that a fallback name cannot get the vtt labels while another
  // document is rendered.
  if (GetParam().extension == "vtt") {
    EXPECT_TRUE(rendering.content.starts_with("WEBVTT\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatChoiceTest,
    ::testing::Values(FormatCase{"Json", "json", "application/json", "json"},
                      FormatCase{"Text", "text", "text/plain; charset=utf-8", "txt"},
                      FormatCase{"SubRip", "srt", "application/x-subrip", "srt"},
                      FormatCase{"WebVtt", "vtt", "text/vtt; charset=utf-8", "vtt"},
                      FormatCase{"UpperCaseJsonIsVtt", "JSON", "text/vtt; charset=utf-8", "vtt"},
                      FormatCase{"UnknownIsVtt", "xml", "text/vtt; charset=utf-8", "vtt"}),
    [](const auto& info) { return info.param.name; });

// Neither the outer spaces nor the CRLF line break may be changed, and an empty text stays empty
// without a final line break being added.
TEST(TranscriptTextTest, TextIsTheTranscriptTextUnchanged) {
  const TranscriptResult base = hello_world();
  for (const std::string text : {"  Grüße\r\n", ""}) {
    const TranscriptResult transcript(text, base.language, base.duration, base.model, base.segments,
                                      base);
    EXPECT_EQ(_format_transcript(transcript, "text").content, text);
  }
}

// ---- artifact objects and headers ----

artifacts::Artifact full_artifact() {
  // All three optional values are set here, and tests clear the ones they want absent. The
  // duration has four decimals on purpose of the comparison: the JSON body keeps 12.3456, while
  // the header rounds it to 12.346.
  artifacts::Artifact artifact;
  artifact.id = "art_0123456789abcdef0123456789abcdef";
  artifact.path = "/data/artifacts/art_0123456789abcdef0123456789abcdef.wav";
  artifact.media_type = "audio/wav";
  artifact.size_bytes = 48044;
  artifact.duration_seconds = 12.3456;
  artifact.sample_rate = 24000;
  artifact.created_at = "2024-05-01T10:00:00+00:00";
  artifact.originating_job_id = "job_1";
  return artifact;
}

TEST(ArtifactDescriptionTest, BodyHasAllEightMembersInOrder) {
  auto artifact = full_artifact();
  EXPECT_EQ(_artifact_body(artifact).dump(),
            R"({"id":"art_0123456789abcdef0123456789abcdef",)"
            R"("path":"/data/artifacts/art_0123456789abcdef0123456789abcdef.wav",)"
            R"("media_type":"audio/wav","size":48044,"duration":12.3456,"sample_rate":24000,)"
            R"("created_at":"2024-05-01T10:00:00+00:00","originating_job_id":"job_1"})");
  // Clearing the optional values must not shorten the object. The body keeps its eight members
  // with null in their place, unlike the headers, where absent values are dropped.
  artifact.duration_seconds.reset();
  artifact.sample_rate.reset();
  artifact.originating_job_id.reset();
  const auto body = _artifact_body(artifact);
  EXPECT_EQ(body.size(), 8u);
  EXPECT_TRUE(body["duration"].is_null());
  EXPECT_TRUE(body["sample_rate"].is_null());
  EXPECT_TRUE(body["originating_job_id"].is_null());
}

using Header = std::pair<std::string, std::string>;

// The five fixed headers come first and the optional ones follow. Other tests depend on this order
// when they look up a header by position.
TEST(ArtifactDescriptionTest, HeadersComeInOrderWithOptionalOnesWhenPresent) {
  EXPECT_THAT(_artifact_headers(full_artifact()),
              ElementsAre(Header{"X-Ondara-Artifact-ID", "art_0123456789abcdef0123456789abcdef"},
                          Header{"X-Ondara-Artifact-Path",
                                 "/data/artifacts/art_0123456789abcdef0123456789abcdef.wav"},
                          Header{"X-Ondara-Artifact-Media-Type", "audio/wav"},
                          Header{"X-Ondara-Artifact-Size", "48044"},
                          Header{"X-Ondara-Artifact-Created-At", "2024-05-01T10:00:00+00:00"},
                          Header{"X-Ondara-Artifact-Duration", "12.346"},
                          Header{"X-Ondara-Artifact-Sample-Rate", "24000"},
                          Header{"X-Ondara-Originating-Job-ID", "job_1"}));
}

TEST(ArtifactDescriptionTest, WithoutOptionalValuesOnlyTheFiveFixedHeadersRemain) {
  auto artifact = full_artifact();
  artifact.duration_seconds.reset();
  artifact.sample_rate.reset();
  // An empty job id counts as absent for the headers, just like the two values that were reset
  // above.
  artifact.originating_job_id = "";
  const auto headers = _artifact_headers(artifact);
  // Has to stop the test on a mismatch, because back() on an empty list would be undefined
  // behaviour.
  ASSERT_EQ(headers.size(), 5u);
  EXPECT_EQ(headers.back().first, "X-Ondara-Artifact-Created-At");
}

// Rounding works on the exact value of the double, not on its short decimal form. 0.0005 is stored
// slightly above that number and gives 0.001, 1.0005 is stored slightly below and gives 1.000.
// 0.0625 is exact, so it is a true tie and goes to the even 0.062. Subtitle times differ here: the
// same 0.0005 s becomes zero milliseconds there.
TEST(ArtifactDescriptionTest, DurationHeaderIsCorrectlyRoundedToThreeDecimals) {
  auto artifact = full_artifact();
  const std::vector<std::pair<double, std::string>> cases = {{2.0, "2.000"},
                                                             {0.0005, "0.001"},
                                                             {1.0005, "1.000"},
                                                             {0.0625, "0.062"},
                                                             {1234567.8915, "1234567.891"}};
  for (const auto& [duration, text] : cases) {
    artifact.duration_seconds = duration;
    // Index 5 is the duration, the first optional header after the five fixed ones.
    EXPECT_EQ(_artifact_headers(artifact)[5].second, text) << duration;
  }
}

// ---- transcription responses ----

class TranscriptionResponseTest : public ::testing::Test {
 protected:
  // The tests below count files and rows, and such counts hold only when nothing is left from an
  // earlier test.
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
  }

  // Reads the directory afresh at each call, so the result reflects what the call under test has
  // just published.
  static std::vector<fs::path> artifact_files() {
    return test::files_below(test::publication_home().artifact_dir());
  }
};

// Turning the artifact off must leave no trace in any of the places where one shows up: the
// headers, the caller's list, the directory and the rows.
TEST_F(TranscriptionResponseTest, WithoutArtifactNothingIsSavedAndOnlyTheModelHeaderIsSet) {
  std::vector<artifacts::Artifact> published;
  const auto response = _transcription_response(
      hello_world(), "json", {.include_artifact = false, .published_artifacts = &published});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("X-Ondara-Model"), "whisper-small");
  for (const auto& [name, value] : response.headers) {
    EXPECT_FALSE(name.starts_with("X-Ondara-Artifact")) << name;
  }
  EXPECT_EQ(response.header("Content-Type"), "application/json");
  // Parsed before comparing, so this checks the members of the document and that no "artifact"
  // member was added to it.
  EXPECT_EQ(nlohmann::ordered_json::parse(response.body), _transcript_body(hello_world()));
  EXPECT_THAT(published, IsEmpty());
  EXPECT_THAT(artifact_files(), IsEmpty());
  EXPECT_EQ(test::artifact_row_count(), 0);
}

// The options do not mention include_artifact, so this also shows that publishing is the default.
// The published artifact is handed back through the vector the caller passes in.
TEST_F(TranscriptionResponseTest, SubtitleAnswerAndArtifactHoldTheSameBytes) {
  std::vector<artifacts::Artifact> published;
  const auto response = _transcription_response(
      hello_world(), "srt", {.originating_job_id = "job_9", .published_artifacts = &published});
  ASSERT_EQ(published.size(), 1u);
  const auto& artifact = published.front();
  EXPECT_EQ(response.body, _format_transcript(hello_world(), "srt").content);
  EXPECT_EQ(test::read_text(artifact.path), response.body);
  EXPECT_EQ(artifact.path.extension(), ".srt");
  EXPECT_EQ(artifact.media_type, "application/x-subrip");
  // The artifact takes its duration from the transcript, 3.2, and the header below writes it with
  // three decimals as 3.200.
  EXPECT_EQ(artifact.duration_seconds, 3.2);
  EXPECT_EQ(artifact.originating_job_id, "job_9");
  EXPECT_TRUE(test::has_artifact_row(artifact.id));
  EXPECT_EQ(response.header("Content-Type"), "application/x-subrip");
  EXPECT_EQ(response.header("X-Ondara-Model"), "whisper-small");
  // Compares with the headers built from the artifact itself and checks that each name occurs
  // once, so a header that was added twice would be noticed.
  for (const auto& [name, value] : _artifact_headers(artifact)) {
    EXPECT_EQ(response.headers.count(name), 1u) << name;
    EXPECT_EQ(response.header(name), value) << name;
  }
  EXPECT_EQ(response.header("X-Ondara-Artifact-Duration"), "3.200");
  EXPECT_EQ(response.header("X-Ondara-Originating-Job-ID"), "job_9");
}

TEST_F(TranscriptionResponseTest, JsonAnswerAddsTheArtifactLastWhileTheFileHoldsTheDocument) {
  std::vector<artifacts::Artifact> published;
  const auto response =
      _transcription_response(hello_world(), "json", {.published_artifacts = &published});
  ASSERT_EQ(published.size(), 1u);
  const auto body = nlohmann::ordered_json::parse(response.body);
  // Five members come from the document of the sample and the sixth is the artifact. The ordered
  // parser keeps the order of the text, so back() is the member that was written last.
  ASSERT_EQ(body.size(), 6u);
  EXPECT_EQ(body.back(), _artifact_body(published[0]));
  EXPECT_EQ(std::prev(body.end()).key(), "artifact");
  // The saved file is the plain document. The artifact member exists only in the answer, so here,
  // unlike with the other formats, body and file differ.
  EXPECT_EQ(test::read_text(published[0].path), _format_transcript(hello_world(), "json").content);
  EXPECT_EQ(published[0].path.extension(), ".json");
  EXPECT_EQ(response.header("X-Ondara-Originating-Job-ID"), std::nullopt);
}

// Also covers a call without options, where no vector is passed to receive the published artifact.
TEST_F(TranscriptionResponseTest, TextAndVttAnswersKeepTheirMediaTypes) {
  for (const auto* format : {"text", "vtt"}) {
    const auto rendering = _format_transcript(hello_world(), format);
    const auto response = _transcription_response(hello_world(), format);
    EXPECT_EQ(response.header("Content-Type"), rendering.media_type);
    EXPECT_EQ(response.body, rendering.content);
    EXPECT_EQ(response.header("X-Ondara-Artifact-Media-Type"), rendering.media_type);
  }
  // One file for each of the two formats.
  EXPECT_EQ(artifact_files().size(), 2u);
}

// Rendering has to be finished before publishing starts. The NaN start time makes the renderer
// throw, and the error reaches the caller with no file written and nothing added to the list.
TEST_F(TranscriptionResponseTest, RenderingFailureSavesNothing) {
  std::vector<artifacts::Artifact> published;
  const auto broken = with_segments({TranscriptSegment(0, std::nan(""), 1.0, "x")});
  EXPECT_THROW(_transcription_response(broken, "srt", {.published_artifacts = &published}),
               std::domain_error);
  EXPECT_THAT(published, IsEmpty());
  EXPECT_THAT(artifact_files(), IsEmpty());
}

// The span of each call: the job is the originating job when one is given, else the enclosing
// one; a rendering failure ends it as an error.
TEST_F(TranscriptionResponseTest, EveryCallIsTracedAsTranscriptionFinalize) {
  struct Case {
    std::string name;
    TranscriptResult transcript;
    std::string format;
    std::optional<std::string> originating_job_id;
    std::string job_id;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"OriginatingJob", hello_world(), "srt", "job_9", "job_9", "ok"},
      {"NoOriginatingJob", hello_world(), "json", std::nullopt, "job_outer", "ok"},
      {"RenderingFails", with_segments({TranscriptSegment(0, std::nan(""), 1.0, "x")}), "vtt",
       "job_9", "job_9", "error"},
  };
  // Keeps the trace file in a temporary home of its own. It is declared first and so destroyed
  // last, after the lookup that names a file inside it has been reset.
  test::TempEngineHome home;
  const fs::path trace = home.root() / "trace.jsonl";
  // Tracing is switched on through a replaced environment lookup, which gives the path for the
  // trace variable and reports every other name as unset. The path is captured by value, so the
  // function does not depend on the local variable.
  performance::detail::set_environment_lookup(
      [trace](std::string_view name) -> std::optional<std::string> {
        if (name != performance::TRACE_ENV) return std::nullopt;
        return trace.string();
      });
  // Resets the lookup when the test is left, including the early return of a failed ASSERT.
  // Otherwise later tests would go on tracing into this file.
  struct Restore {
    ~Restore() { performance::detail::set_environment_lookup({}); }
  } restore;
  for (const auto& c : cases) {
    // Each case starts without a file, so the single span expected below cannot come from an
    // earlier case.
    fs::remove(trace);
    // The outer span supplies job_outer as the enclosing job. Its body catches the rendering
    // error, so the failing case can go on to have its span examined.
    performance::traced("outer", std::string("job_outer"), [&] {
      try {
        static_cast<void>(_transcription_response(c.transcript, c.format,
                                                  {.originating_job_id = c.originating_job_id}));
      } catch (const std::domain_error&) {
      }
    });
    std::vector<nlohmann::ordered_json> spans;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      auto record = nlohmann::ordered_json::parse(line);
      // Other spans, such as the outer one, may be in the same file and must not count towards the
      // one expected here.
      if (record.at("name") == "transcription_finalize") spans.push_back(std::move(record));
    }
    ASSERT_EQ(spans.size(), 1u) << c.name;
    EXPECT_EQ(spans[0].at("job_id"), c.job_id) << c.name;
    EXPECT_EQ(spans[0].at("status"), c.status) << c.name;
  }
}

// ---- multipart uploads ----

constexpr std::string_view kFormType = "multipart/form-data; boundary=B";

// Joins parts into a body with boundary B, with text before the first delimiter and after the last
// one that a parser has to ignore. The line break added after a part belongs to the next
// delimiter, not to the part. With closed set to false the body simply stops after that line
// break.
std::string form(const std::vector<std::string>& parts, bool closed = true) {
  std::string body = "preamble\r\n";
  for (const auto& part : parts) body += "--B\r\n" + part + "\r\n";
  if (closed) body += "--B--\r\nepilogue";
  return body;
}

// The empty line ends the part's headers, and what follows is the value. No Content-Type is given,
// so a file made this way gets the default type.
std::string field(const std::string& name, const std::string& value) {
  return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
}

// Binary bytes with line breaks and a line that starts like a delimiter.
const std::string kWavBytes = std::string("RIFF\x24\0\0\0WAVE\r\n--Bx\r\x00\xff", 21);

TEST(MultipartUploadTest, ReadsFileNameMediaTypeAndFields) {
  // The payload contains NUL bytes, line breaks and a line starting with "--Bx". It must come back
  // byte for byte, so a delimiter has to match as a whole and not merely by its "--B" prefix.
  const auto body =
      form({"Content-Disposition: form-data; name=\"file\"; filename=\"a b.wav\"\r\n"
            "Content-Type: Audio/WAV\r\n\r\n" +
                kWavBytes,
            field("model", "qwen")});
  for (const bool strict : {false, true}) {
    // The name and type of the file part are returned under keys of their own that begin with an
    // underscore. The media type is lowercased, from Audio/WAV to audio/wav, while the file name
    // keeps its space.
    EXPECT_EQ(_parse_transcription_multipart(kFormType, body, {.strict = strict}),
              (MultipartFields{{"file", kWavBytes},
                               {"_file_name", "a b.wav"},
                               {"_file_content_type", "audio/wav"},
                               {"model", "qwen"}}))
        << strict;
  }
}

// A missing file name leaves its key out instead of storing an empty string, but a missing type is
// replaced by text/plain.
TEST(MultipartUploadTest, FileWithoutTypeOrNameIsTextPlainWithoutFileName) {
  const auto fields = _parse_transcription_multipart(kFormType, form({field("file", "abc")}));
  EXPECT_EQ(fields, (MultipartFields{{"file", "abc"}, {"_file_content_type", "text/plain"}}));
}

struct MalformedCase {
  std::string name;
  std::string content_type;
  std::string body;
};

class MalformedUploadTest : public ::testing::TestWithParam<MalformedCase> {};

// These bodies are not usable as multipart at all, so leniency does not help and both modes must
// raise the same complete error, including the capability passed in by the caller.
TEST_P(MalformedUploadTest, IsRefusedInBothModesWithTheFullError) {
  for (const bool strict : {false, true}) {
    try {
      _parse_transcription_multipart(GetParam().content_type, GetParam().body,
                                     {.strict = strict, .fallback_capability = "stt.custom"});
      // Reached only when nothing was thrown. Without it an accepted body would let the test pass
      // with no check made.
      ADD_FAILURE() << "accepted, strict=" << strict;
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "invalid_multipart");
      EXPECT_EQ(error.message(), "Multipart media request is malformed.");
      EXPECT_EQ(error.type(), "invalid_request_error");
      EXPECT_EQ(error.status_code(), 400);
      EXPECT_FALSE(error.retryable());
      EXPECT_EQ(error.suggestion(), "Send multipart/form-data with a WAV file field named 'file'.");
      EXPECT_EQ(error.fallback_capability(), "stt.custom");
    }
  }
}

// Covers both ways to fail: a content type that offers no boundary, and a body in which the
// boundary never opens a part. A lone closing delimiter belongs to the second kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedUploadTest,
    ::testing::Values(MalformedCase{"NoBoundary", "multipart/form-data",
                                    form({field("file", "x")})},
                      MalformedCase{"BoundaryNeverOccurs", "multipart/form-data; boundary=Q",
                                    form({field("file", "x")})},
                      MalformedCase{"OnlyClosingDelimiter", std::string(kFormType), "--B--\r\n"},
                      MalformedCase{"EmptyBody", std::string(kFormType), ""},
                      MalformedCase{"JsonBody", "application/json", "{\"file\": \"x\"}"},
                      MalformedCase{"MissingContentType", "", form({field("file", "x")})}),
    [](const auto& info) { return info.param.name; });

// What one mode gives: the fields, or the message of the invalid_multipart error.
using Outcome = std::variant<MultipartFields, std::string>;

// Turns either result into one comparable value. Variants holding different alternatives are
// unequal, so an error can never match expected fields. Exceptions of other types are not caught
// and fail the test.
Outcome parse_outcome(std::string_view content_type, const std::string& body, bool strict) {
  try {
    return _parse_transcription_multipart(content_type, body, {.strict = strict});
  } catch (const OndaraError& error) {
    return error.message();
  }
}

// One body with the outcome expected from each mode.
struct ModeCase {
  std::string name;
  std::string content_type;
  std::string body;
  Outcome lenient;
  Outcome strict;
};

class UploadModeTest : public ::testing::TestWithParam<ModeCase> {};

// Lenient parsing recovers what it can, while strict parsing reports the defect. A few cases
// expect the same outcome twice, to show that valid input such as complete base64 is not refused
// by strict mode.
TEST_P(UploadModeTest, LenientAndStrictModesDiffer) {
  EXPECT_EQ(parse_outcome(GetParam().content_type, GetParam().body, false), GetParam().lenient);
  EXPECT_EQ(parse_outcome(GetParam().content_type, GetParam().body, true), GetParam().strict);
}

// What a lone file part with the value "x" and no declared type or name is parsed into. Many
// lenient outcomes below are equal to it, meaning that the defect left no mark on the result.
const MultipartFields kPlainFile{{"file", "x"}, {"_file_content_type", "text/plain"}};
const std::string kMalformed = "Multipart media request is malformed.";
const std::string kDuplicate = "Duplicate or invalid multipart field.";
const std::string kUnnamed = "Multipart field must have a name.";
const std::string kEncoding = "Multipart field encoding is malformed.";

// Entries of the second map replace those with the same key. Adding {"file", "x\r\n"} to the plain
// file therefore changes its content and keeps its type. The first map is taken by value, so the
// shared constant is not modified.
MultipartFields plus(MultipartFields fields, const MultipartFields& more) {
  for (const auto& [key, value] : more) fields[key] = value;
  return fields;
}

// Without a closing delimiter the last part runs to the end of the body and loses one line break:
// the bytes "x\r\n\r\n" give "x\r\n". A line without a colon in the header block ends the headers
// and becomes content, hence "x". The base64 text eA== is "x", and lenient mode still decodes it
// with one padding sign missing. A nested multipart part has no content of its own, so the file is
// empty. The keys that describe the file count as taken, so strict mode treats a field of that
// name as a duplicate.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadModeTest,
    ::testing::Values(
        ModeCase{"NoClosingDelimiter", std::string(kFormType),
                 form({field("model", "m"), field("file", "x\r\n")}, false),
                 plus(kPlainFile, {{"model", "m"}, {"file", "x\r\n"}}), kMalformed},
        ModeCase{"MixedMediaType", "multipart/mixed; boundary=B", form({field("file", "x")}),
                 kPlainFile, kMalformed},
        ModeCase{"RepeatedNameLastWins", std::string(kFormType),
                 form({field("model", "a"), field("model", "b"), field("file", "x")}),
                 plus(kPlainFile, {{"model", "b"}}), kDuplicate},
        ModeCase{"AttachmentDisposition", std::string(kFormType),
                 form({"Content-Disposition: attachment; name=\"file\"\r\n\r\nx"}), kPlainFile,
                 kDuplicate},
        ModeCase{"UnnamedPartSkipped", std::string(kFormType),
                 form({"Content-Disposition: form-data\r\n\r\nv", field("file", "x")}), kPlainFile,
                 kUnnamed},
        ModeCase{"EmptyNameSkipped", std::string(kFormType),
                 form({field("", "v"), field("file", "x")}), kPlainFile, kUnnamed},
        ModeCase{"NoDispositionSkipped", std::string(kFormType),
                 form({"Content-Type: text/plain\r\n\r\nv", field("file", "x")}), kPlainFile,
                 kUnnamed},
        ModeCase{"Base64Decoded", std::string(kFormType),
                 form({"Content-Disposition: form-data; name=file\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\neA=="}),
                 kPlainFile, kPlainFile},
        ModeCase{"Base64BrokenPadding", std::string(kFormType),
                 form({"Content-Disposition: form-data; name=file\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\neA="}),
                 kPlainFile, kEncoding},
        ModeCase{"HeaderBlockDefect", std::string(kFormType),
                 form({"Content-Disposition: form-data; name=file\r\nx"}), kPlainFile, kEncoding},
        ModeCase{"NestedMultipartFileIsEmpty", std::string(kFormType),
                 form({"Content-Disposition: form-data; name=file\r\n"
                       "Content-Type: multipart/mixed; boundary=in\r\n\r\n"
                       "--in\r\n\r\ninner\r\n--in--"}),
                 MultipartFields{{"file", ""}, {"_file_content_type", "multipart/mixed"}},
                 MultipartFields{{"file", ""}, {"_file_content_type", "multipart/mixed"}}},
        ModeCase{"ReservedKeyRepeated", std::string(kFormType),
                 form({field("file", "x"), field("_file_content_type", "y")}),
                 MultipartFields{{"file", "x"}, {"_file_content_type", "y"}}, kDuplicate}),
    [](const auto& info) { return info.param.name; });

// The type is written for every file part, but the name only when the part has one. After the
// second part the map therefore mixes both: content and type of the second, file name of the
// first.
TEST(MultipartUploadTest, SecondFilePartWinsButKeepsTheFirstFileNameWhenItGivesNone) {
  const auto body =
      form({"Content-Disposition: form-data; name=file; filename=one.wav\r\n"
            "Content-Type: audio/wav\r\n\r\nfirst",
            "Content-Disposition: form-data; name=file\r\n"
            "Content-Type: audio/mpeg\r\n\r\nsecond"});
  EXPECT_EQ(
      _parse_transcription_multipart(kFormType, body),
      (MultipartFields{
          {"file", "second"}, {"_file_name", "one.wav"}, {"_file_content_type", "audio/mpeg"}}));
}

// The extended form filename* names its character set and percent-encodes the bytes, so %C3%A9
// becomes the two UTF-8 bytes of one letter.
TEST(MultipartUploadTest, EncodedFileNameIsDecodedToUtf8) {
  const auto body =
      form({"Content-Disposition: form-data; name=file; filename*=UTF-8''%C3%A9t%C3%A9.wav"
            "\r\n\r\nx"});
  EXPECT_EQ(_parse_transcription_multipart(kFormType, body).at("_file_name"),
            "\xC3\xA9t\xC3\xA9.wav");
}

// A well-formed body without a file has its own error code, apart from that of a malformed one.
// With require_file off the remaining fields are returned and no file keys are made up.
TEST(MultipartUploadTest, MissingFileIsRefusedOnlyWhenRequired) {
  const auto body = form({field("model", "m")});
  try {
    _parse_transcription_multipart(kFormType, body, {.fallback_capability = "stt.x"});
    ADD_FAILURE() << "accepted";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "missing_file");
    EXPECT_EQ(error.message(), "Multipart transcription request must include a file field.");
    EXPECT_EQ(error.type(), "invalid_request_error");
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.suggestion(),
              "Send multipart/form-data with an audio file field named 'file'.");
    EXPECT_EQ(error.fallback_capability(), "stt.x");
  }
  EXPECT_EQ(_parse_transcription_multipart(kFormType, body, {.require_file = false}),
            (MultipartFields{{"model", "m"}}));
}

// Errors about a single field share the code invalid_multipart with the error for a malformed body
// but have an empty suggestion, so the message is what tells the two apart.
TEST(MultipartUploadTest, StrictFieldErrorsCarryOnlyCodeAndMessage) {
  try {
    _parse_transcription_multipart(kFormType, form({field("", "v")}), {.strict = true});
    ADD_FAILURE() << "accepted";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "invalid_multipart");
    EXPECT_EQ(error.status_code(), 400);
    EXPECT_EQ(error.type(), "invalid_request_error");
    EXPECT_EQ(error.suggestion(), "");
    EXPECT_EQ(error.fallback_capability(), std::nullopt);
  }
}

// ---- text fields ----

struct TextCase {
  std::string name;
  std::optional<std::string> value;
  std::optional<std::string> text;
};

class MultipartTextTest : public ::testing::TestWithParam<TextCase> {};

// Absent, empty and blank values all end as nullopt, so a caller never receives an empty string
// and needs one check for "not given".
TEST_P(MultipartTextTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(_decode_multipart_text(GetParam().value), GetParam().text);
}

// The set of white space goes beyond ASCII: the no-break space (C2 A0) and the ideographic space
// (E3 80 80) are trimmed as well, though spaces inside the text stay. The literal is split after
// \xA0 because the letters d and e are hexadecimal digits and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(Cases, MultipartTextTest,
                         ::testing::Values(TextCase{"Trimmed", "  en \n", "en"},
                                           TextCase{"UnicodeSpaces",
                                                    "\xC2\xA0"
                                                    "de-DE\xE3\x80\x80",
                                                    "de-DE"},
                                           TextCase{"InnerSpaceKept", "\tzh Hans\r\n", "zh Hans"},
                                           TextCase{"OnlyWhiteSpace", " \n\t\r", std::nullopt},
                                           TextCase{"Empty", "", std::nullopt},
                                           TextCase{"Absent", std::nullopt, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// Covers four kinds of bad input: a byte that never occurs in UTF-8, a sequence cut off after its
// first byte, an encoded surrogate, and an overlong form of the slash. They raise
// std::invalid_argument and not the OndaraError of the multipart parser, so a caller has to handle
// both.
TEST(MultipartTextTest, InvalidUtf8FailsToDecode) {
  for (const std::string bytes : {"\xFF", "a\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
    EXPECT_THROW(_decode_multipart_text(bytes), std::invalid_argument);
  }
}

}  // namespace
}  // namespace ondara::sidecar::formatting
