// Publication of finished transcriptions against a temporary job store: what is stored, in
// which order and under which names, the result document's keys as stored, and publications
// that fail or find the job cancelled.

#include "ondara_sidecar/transcription/scribe_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "support/json_keys.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::scribe_output {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

using test::keys_of;

// Duration and segment end agree at 1.5 s by default. The two failure tests each spoil one of
// them, an infinite segment end or a NaN duration, so a failure can be tied to that one value.
adapters::TranscriptResult transcript(double duration = 1.5, double segment_end = 1.5) {
  return adapters::TranscriptResult(
      "hello wörld", "en", duration, "whisper",
      {adapters::TranscriptSegment(0, 0.0, segment_end, "hello wörld")});
}

// Each test starts from cleared publication state and one seeded job, takes its arguments from
// options(), publishes, and reads back what was stored under job_id_. Tests that need another
// status, or one job per case, assign job_id_ again; the helpers read it at call time and follow
// along.
class ScribeOutputTest : public ::testing::Test {
 protected:
  // Files and rows are counted over the entire store, so leftovers from an earlier test would
  // break the checks for zero. The job is seeded after the clearing so that it belongs to the
  // fresh state.
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
    job_id_ = test::seed_job("processing", "stt.transcribe");
  }

  std::vector<fs::path> artifact_files() const {
    return test::files_below(test::publication_home().artifact_dir());
  }
  // The job's result as stored, its keys in stored order.
  ordered_json stored_result() const {
    // A job without a result parses as JSON null, so the test goes on to a failed expectation
    // instead of a parse error. The ordered type matters: plain nlohmann::json sorts its keys and
    // would hide the stored order.
    return ordered_json::parse(test::stored_result_text(job_id_).value_or("null"));
  }

  // Reads transcript_ and stt_request_ when called, so a test that swaps the transcript does it
  // first. The default source views a string literal, which outlives any use of the returned
  // options.
  PublishTranscriptionOptions options(SourceAudio source = std::string_view("OggS source")) {
    return {.transcript = *transcript_,
            .stt_request = stt_request_,
            .response_format = "json",
            .source_audio = std::move(source),
            .source_media_type = "audio/ogg",
            .source_extension = "ogg",
            .source_media_path = std::nullopt,
            .include_artifacts = true,
            .skip_history = false,
            .request_id = std::nullopt};
  }

  // Publishing fails with an error other than job_canceled and changes nothing.
  void expect_failure_changes_nothing(const PublishTranscriptionOptions& publication) {
    // The job is captured before the attempt and compared as a unit afterwards, so a change to its
    // status, progress or result shows up alike. The checks for zero artifacts hold only if
    // nothing was published earlier in the same test.
    const auto before = test::stored_job(job_id_);
    try {
      publish_transcription(job_id_, publication);
      ADD_FAILURE() << "published";
    } catch (const OndaraError& error) {
      // Handlers are tried in order, so this one stands before the general one. An OndaraError
      // with any code counts as a test failure here; the expected failures are other exceptions.
      // ADD_FAILURE does not stop the function, so the state checks below still run.
      ADD_FAILURE() << error.code();
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(artifact_files().empty());
    EXPECT_EQ(test::artifact_row_count(), 0);
    EXPECT_EQ(test::stored_job(job_id_), before);
  }

  std::string job_id_;
  // An optional lets a test rebuild the transcript in place with emplace.
  std::optional<adapters::TranscriptResult> transcript_ = transcript();
  // The audio of this request is more than a recognition input: it is what gets stored as the
  // source when the submitted media is video.
  adapters::STTRequest stt_request_{test::pcm_wav(16000, 16000), "whisper", {.language = "en"}};
};

// Turning artifacts off also drops the source, even though options() supplies one. The job still
// moves from processing to completed and keeps its full text result.
TEST_F(ScribeOutputTest, WithoutArtifactsOnlyTheResultIsStored) {
  PublishTranscriptionOptions publication = options();
  publication.include_artifacts = false;

  const http::Response response = publish_transcription(job_id_, publication);

  EXPECT_TRUE(artifact_files().empty());
  EXPECT_EQ(test::artifact_row_count(), 0);
  EXPECT_EQ(response.header("X-Ondara-Model"), "whisper");
  EXPECT_EQ(response.header("X-Ondara-Artifact-ID"), std::nullopt);
  EXPECT_FALSE(ordered_json::parse(response.body).contains("artifact"));
  const auto job = test::stored_job(job_id_);
  EXPECT_EQ(job->status, "completed");
  EXPECT_EQ(job->progress, 100.0);
  const ordered_json result = stored_result();
  // Missing artifacts leave no key at all, while request_id and source_media_path stay in place
  // with null values.
  EXPECT_EQ(keys_of(result), (std::vector<std::string>{
                                 "text", "language", "duration", "model", "segments", "request_id",
                                 "source_input_media_type", "source_media_path", "request"}));
  EXPECT_TRUE(result["request_id"].is_null());
  EXPECT_TRUE(result["source_media_path"].is_null());
  EXPECT_EQ(result["source_input_media_type"], "audio/ogg");
  EXPECT_EQ(result["request"], (ordered_json{{"model", "whisper"},
                                             {"language", "en"},
                                             {"timestamp_granularity", "segment"},
                                             {"response_format", "json"},
                                             {"include_artifacts", false}}));
  EXPECT_EQ(keys_of(result["request"]).back(), "include_artifacts");
}

// Crosses the two ways to hand over a source, bytes in memory and a staged file, with audio and
// video types. Audio is stored unchanged under its own type; for video the request's WAV is stored
// instead.
TEST_F(ScribeOutputTest, StoresTheSourceThenTheTranscriptAndNamesBothInTheResult) {
  scribe_stage::ScribeStage stage(test::publication_home().state_dir() / "transcription-inputs");
  scribe_stage::StagedMedia staged = stage.allocate();
  test::write_text(staged.path, "staged flac bytes");
  // The text is written around the stage, so the size is set by hand: "staged flac bytes" is 17
  // bytes. Change both together.
  staged.size = 17;
  const std::string wav = stt_request_.audio;
  // The stored_ fields are expectations, the others are inputs. Extensions go in without a dot but
  // are compared with one, because fs::path::extension() includes it.
  const struct {
    const char* name;
    SourceAudio source;
    std::string media_type;
    std::string extension;
    std::string stored_type;
    std::string stored_extension;
    std::string stored_content;
  } cases[] = {
      {"bytes", std::string_view("OggS source"), "audio/ogg", "ogg", "audio/ogg", ".ogg",
       "OggS source"},
      {"staged", staged, "audio/flac", "flac", "audio/flac", ".flac", "staged flac bytes"},
      {"video bytes", std::string_view("mp4 bytes"), "video/mp4", "mp4", "audio/wav", ".wav", wav},
      {"staged video", staged, "video/webm", "webm", "audio/wav", ".wav", wav},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new job per case keeps the results apart. It is seeded as queued, so publication is shown
    // to work from that status as well as from processing.
    job_id_ = test::seed_job("queued", "stt.transcribe");
    PublishTranscriptionOptions publication = options(c.source);
    publication.source_media_type = c.media_type;
    publication.source_extension = c.extension;
    publication.source_media_path = "/home/user/take.src";
    publication.request_id = "req_1";
    // This id is only recorded in the stored request. The source artifact written by the
    // publication gets an id of its own, which the check against "art_given" below confirms.
    publication.source_artifact_id = "art_given";
    publication.skip_history = true;

    const http::Response response = publish_transcription(job_id_, publication);

    const ordered_json result = stored_result();
    // With everything set, artifact follows segments, source_artifact precedes request, and
    // _skip_history comes last. The next test checks that this last key is absent when the flag is
    // false.
    EXPECT_EQ(keys_of(result), (std::vector<std::string>{
                                   "text", "language", "duration", "model", "segments", "artifact",
                                   "request_id", "source_input_media_type", "source_media_path",
                                   "source_artifact", "request", "_skip_history"}));
    EXPECT_EQ(result["_skip_history"], true);
    EXPECT_EQ(result["request_id"], "req_1");
    EXPECT_EQ(result["source_media_path"], "/home/user/take.src");
    // The submitted type is kept even when other bytes are stored: the "video bytes" case has
    // video/mp4 here and audio/wav in source_artifact.
    EXPECT_EQ(result["source_input_media_type"], c.media_type);
    EXPECT_EQ(result["request"]["source_artifact_id"], "art_given");
    EXPECT_EQ(keys_of(result["request"]).back(), "source_artifact_id");
    const std::vector<std::string> payload_keys = {"id",   "path",     "media_type",
                                                   "size", "duration", "created_at"};
    EXPECT_EQ(keys_of(result["artifact"]), payload_keys);
    EXPECT_EQ(keys_of(result["source_artifact"]), payload_keys);
    EXPECT_NE(result["source_artifact"]["id"], "art_given");

    const fs::path source_path = result["source_artifact"]["path"].get<std::string>();
    EXPECT_EQ(result["source_artifact"]["media_type"], c.stored_type);
    EXPECT_EQ(source_path.extension(), c.stored_extension);
    EXPECT_EQ(test::read_text(source_path), c.stored_content);
    EXPECT_EQ(result["source_artifact"]["duration"], 1.5);
    EXPECT_EQ(result["artifact"]["media_type"], "application/json");

    const ordered_json body = ordered_json::parse(response.body);
    // The artifact in the response has 8 keys against the 6 in the stored payload;
    // originating_job_id is one that the stored form lacks.
    EXPECT_EQ(body["artifact"].size(), 8u);
    EXPECT_EQ(body["artifact"]["id"], result["artifact"]["id"]);
    EXPECT_EQ(body["artifact"]["originating_job_id"], job_id_);
    EXPECT_EQ(response.header("X-Ondara-Artifact-ID"), result["artifact"]["id"]);
    EXPECT_EQ(response.header("X-Ondara-Originating-Job-ID"), job_id_);
    EXPECT_TRUE(test::has_artifact_row(result["source_artifact"]["id"]));
    EXPECT_TRUE(test::has_artifact_row(result["artifact"]["id"]));
  }
  EXPECT_TRUE(fs::exists(staged.path));  // copied, never moved or released
  EXPECT_EQ(test::read_text(staged.path), "staged flac bytes");
  // The caller still owns the staged file after publishing. Two cases read the same file, so it
  // can be released only after the loop.
  staged.release();
}

// The response body must equal the artifact file, so client and store get the same rendering. The
// docx row covers a format with no rendering of its own, which falls back to WebVTT.
TEST_F(ScribeOutputTest, RendersEachFormatAsItsArtifact) {
  const struct {
    std::string format;
    std::string media_type;
    std::string extension;
  } cases[] = {
      {"text", "text/plain; charset=utf-8", ".txt"},
      {"srt", "application/x-subrip", ".srt"},
      {"vtt", "text/vtt; charset=utf-8", ".vtt"},
      {"docx", "text/vtt; charset=utf-8", ".vtt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    job_id_ = test::seed_job("processing", "stt.transcribe");
    PublishTranscriptionOptions publication = options();
    publication.response_format = c.format;

    const http::Response response = publish_transcription(job_id_, publication);

    const ordered_json result = stored_result();
    EXPECT_EQ(result["artifact"]["media_type"], c.media_type);
    const fs::path path = result["artifact"]["path"].get<std::string>();
    EXPECT_EQ(path.extension(), c.extension);
    EXPECT_EQ(test::read_text(path), response.body);
    EXPECT_EQ(response.header("Content-Type"), c.media_type);
    // The request keeps the name that was asked for, even after a fallback: the docx case stores
    // "docx" beside a .vtt artifact.
    EXPECT_EQ(result["request"]["response_format"], c.format);
    EXPECT_FALSE(result.contains("_skip_history"));
  }
}

// Covers a cancellation already stored when publishing begins. It surfaces as an OndaraError with
// its own code, which lets a caller tell it from the failures tested below, and not even the
// source is kept.
TEST_F(ScribeOutputTest, ACancelledJobGetsNothing) {
  job_id_ = test::seed_job("canceled", "stt.transcribe");
  try {
    publish_transcription(job_id_, options());
    ADD_FAILURE() << "published";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "job_canceled");
    EXPECT_EQ(error.message(), "Transcription was stopped before result delivery.");
    EXPECT_EQ(error.status_code(), 409);
  }
  EXPECT_TRUE(artifact_files().empty());
  EXPECT_EQ(test::artifact_row_count(), 0);
  EXPECT_EQ(test::stored_job(job_id_)->status, "canceled");
}

// The finite duration of 1.5 leaves the source storable, while an infinite segment end has no SRT
// timestamp. Zero files and rows afterwards mean that nothing of the source remains either.
TEST_F(ScribeOutputTest, ATranscriptFailingAfterTheSourceLeavesNoFileOrRow) {
  transcript_.emplace(transcript(1.5, std::numeric_limits<double>::infinity()));
  PublishTranscriptionOptions publication = options();
  publication.response_format = "srt";
  expect_failure_changes_nothing(publication);
}

// JSON has no NaN, and nlohmann::json writes it as null without an error. The publication is
// expected to throw rather than complete the job with a null duration.
TEST_F(ScribeOutputTest, ANaNDurationFailsAndLeavesTheJobUnchanged) {
  transcript_.emplace(transcript(std::nan("")));
  expect_failure_changes_nothing(options());
}

}  // namespace
}  // namespace ondara::sidecar::scribe_output
