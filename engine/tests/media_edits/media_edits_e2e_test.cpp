// The media edit and repair jobs over HTTP on the real engine binary: a WAV spoken by
// libespeak-ng and an MP4 made by ffmpeg (testsrc and sine) are cut, joined and repaired by the
// real ffmpeg, and the results measured with ffprobe.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/eventually.hpp"
#include "support/job_markers.hpp"
#include "support/json_keys.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Submits edit and repair jobs to a running engine, waits for them to end, and compares their JSON
// with the files on disk, the database and the tmp folder. SetUp() makes the source files; a test
// then arranges tools or models, calls start(), and sends bodies through result_of() or
// error_of(), which both rest on run(). Expected lengths are computed from probe() readings of the
// sources, because the spoken files have no length fixed in the code. The latest job id stays in
// last_job_id_ for database checks and has to be read before the next submission.
constexpr char kApplyEdits[] = "/v1/jobs/media/apply-edits";
constexpr char kRepair[] = "/v1/jobs/media/repair-synthesis";
// Seconds allowed between a computed and a measured duration. Media files hold whole frames: at
// the 25 frames per second of the test clip one picture lasts 0.04 s, so an edge that lands one
// frame off still passes.
constexpr double kCloseEnough = 0.05;

using test::body_object;

// For command lines that popen() and system() hand to a shell: inside single quotes, spaces and
// characters such as $ reach the tool unchanged.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The format duration ffprobe reads for the file (-1 when it reads none).
double probe(const fs::path& file) {
  // ffprobe is looked up on the test process's own PATH, so a PATH passed to start() for the
  // engine does not change what is measured here.
  const std::string command =
      "ffprobe -v error -show_entries format=duration -of "
      "default=noprint_wrappers=1:nokey=1 " +
      quoted(file);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[128] = {};
  // Reads at most 127 bytes, which keeps the last one free for the terminator strtod() needs.
  const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  buffer[read] = '\0';
  char* end = nullptr;
  const double value = std::strtod(buffer, &end);
  // strtod() leaves end at the start of the buffer when it finds no number, as with the empty
  // output of a failed ffprobe. That becomes -1, which no real duration can be.
  return end == buffer ? -1 : value;
}

// The codec names of the file's streams in stream order, joined by spaces.
std::string codecs(const fs::path& file) {
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + quoted(file);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string names;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    // A CSV line can end with a comma before its newline, so both are stripped before joining:
    // "h264" and "aac" on two lines become "h264 aac".
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == ',')) line.pop_back();
    if (!names.empty()) names += ' ';
    names += line;
  }
  ::pclose(pipe);
  return names;
}

// Parses with exceptions turned off: text that is not JSON gives a discarded value, which equals
// no document, instead of throwing out of the test.
ordered_json read_json(const fs::path& file) {
  return ordered_json::parse(test::read_text(file), nullptr, false);
}

using test::keys_of;

// gtest builds a new fixture object for each test, so the paths and the last job id below start
// afresh and do not pass from one test to the next.
class MediaEditsE2E : public test::SpeechEngineTest {
 protected:
  // Prepares files and leaves the engine stopped, because several tests first put tools or
  // snapshots in place, or pass their own environment to start().
  void SetUp() override {
    media_ = home_.root() / "media";
    fs::create_directories(media_);
    wav_ = media_ / "speech.wav";
    test::write_text(wav_, test::spoken_wav("Hello world. Open the door and turn on the light."));
    replacement_ = media_ / "replacement.wav";
    test::write_text(replacement_, test::spoken_wav("Turn it on."));
    mp4_ = media_ / "clip.mp4";
    // The first input gives the pictures and the second the tone, both 4 s long, encoded as H.264
    // and AAC. The checks for "h264 aac" and the sums with a clip of about 4 s rest on this
    // command.
    const std::string make_mp4 =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=4:size=160x120:rate=25 -f lavfi "
        "-i sine=frequency=440:duration=4 -c:v libx264 -preset ultrafast -c:a aac -shortest " +
        quoted(mp4_);
    // A fatal failure in SetUp() keeps gtest from running the test body, so no test goes on
    // without its clip.
    ASSERT_EQ(std::system(make_mp4.c_str()), 0);
  }

  void start(const test::Environment& extra = {}) {
    // Written before the launch, so repairs that send no replacement find a speech model to
    // synthesise with.
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                         {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
    start_engine(extra);
  }

  // The finished job of an accepted submission.
  ordered_json run(const char* route, const ordered_json& body) {
    // Submission and outcome are separate: the POST has to answer 202 with an id, and errors in
    // the edit itself show up later in the polled job. A request refused at once therefore cannot
    // go through this helper.
    const auto response = client().post(route, body.dump());
    EXPECT_EQ(test::status_of(response), 202) << (response ? response->body : "no response");
    const std::string id = body_object(response).value("id", "");
    // Stored before the wait, so the id is there for database checks whether the job completes or
    // fails.
    last_job_id_ = id;
    ordered_json job;
    const auto ended = [&] {
      // Each poll overwrites job, so the body that satisfied the check is the one returned, with
      // no further request.
      job = body_object(client().get("/v1/jobs/" + id));
      const std::string status = job.value("status", "");
      // These three states end the wait. A canceled job is handed back as well, and result_of() or
      // error_of() then reports its status as wrong.
      return status == "completed" || status == "failed" || status == "canceled";
    };
    // Without an id there is nothing to poll, so the wait is skipped and the failure reported at
    // once.
    if (!id.empty() && test::eventually(ended, 60, std::chrono::milliseconds(50))) return job;
    ADD_FAILURE() << "job " << id << " did not end";
    return {};
  }

  // Expects completion and prints the whole job otherwise, so an unexpected error code can be read
  // from the test log. A job without a result gives an empty object.
  ordered_json result_of(const char* route, const ordered_json& body) {
    const ordered_json job = run(route, body);
    EXPECT_EQ(job.value("status", ""), "completed") << job.dump();
    return job.value("result", ordered_json::object());
  }

  // The counterpart for jobs that have to fail: one that completes by mistake is reported here
  // with its result, before the caller compares code and message.
  ordered_json error_of(const char* route, const ordered_json& body) {
    const ordered_json job = run(route, body);
    EXPECT_EQ(job.value("status", ""), "failed") << job.dump();
    return job.value("error", ordered_json::object());
  }

  static ordered_json source(const fs::path& path) { return {{"path", path.string()}}; }

  // The artifacts registered with the job as their originating job.
  std::int64_t artifacts_of(const std::string& job_id) {
    // Opens the engine's database file from the test process, so the count shows what was really
    // written and does not depend on an HTTP answer.
    auto connection = sqlite::Connection::open(home_.database_file());
    // COUNT(*) yields one row even when nothing matches, so there is a row to dereference and 0
    // means no artifact.
    return connection
        .execute("SELECT COUNT(*) FROM artifacts WHERE originating_job_id = ?", {job_id})
        .fetchone()
        ->integer(0);
  }

  // True once the job has no artifact (polled).
  bool no_artifacts_soon(const std::string& job_id) {
    // A job can show as failed over HTTP a moment before its artifacts are removed, so a single
    // count could come too early.
    return test::eventually([&] { return artifacts_of(job_id) == 0; });
  }

  // No private working folder of a run is left in the engine's TMPDIR.
  void expect_no_working_folders() {
    // tmp has to exist here, since directory_iterator throws otherwise. rfind() with position 0
    // can match only at the very start, so it returns 0 exactly for names that begin with the
    // prefix; other entries in tmp are accepted.
    for (const auto& entry : fs::directory_iterator(home_.root() / "tmp")) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name.rfind("ondara-media-edit-", 0), 0u) << name;
      EXPECT_NE(name.rfind("ondara-media-repair-", 0), 0u) << name;
    }
  }

  // Set by SetUp(): the folder for test media, the longer speech used as the source, the shorter
  // one spliced in as a replacement, and the video clip.
  fs::path media_, wav_, replacement_, mp4_;
  std::string last_job_id_;  // the job of the latest run()
};

TEST_F(MediaEditsE2E, AudioEditCutsRemapsAndStoresItsDocuments) {
  start();
  const double source_duration = probe(wav_);
  // The latest time used below is 2.4, so the speech has to run past it; a shorter source would
  // clip the ranges or the second segment and spoil the expected numbers.
  ASSERT_GT(source_duration, 2.5);
  // The first segment straddles the start of a cut and the second lies behind all cuts, so one has
  // to be shortened and the other merely moved. The top-level text says "world" where the segments
  // say "door", which shows later where the stored text comes from.
  const ordered_json transcript = {
      {"text", "hello world"},
      {"language", "en"},
      {"model", "whisper"},
      {"segments",
       {{{"id", 1}, {"start", 0.2}, {"end", 0.8}, {"text", "hello"}, {"confidence", 0.9}},
        {{"id", 2}, {"start", 2.2}, {"end", 2.4}, {"text", "door"}}}}};
  // The first two ranges touch at 1.0 without overlapping, so 0.5-1.0 and 1.0-1.5 join into
  // 0.5-1.5, while 1.8-2.0 stays apart. Removed in all: 1.0 + 0.2 = 1.2 s.
  const ordered_json result =
      result_of(kApplyEdits, {{"source_media", source(wav_)},
                              {"operations",
                               {{{"start", 0.5}, {"end", 1.0}},
                                {{"start", 1.0}, {"end", 1.5}, {"id", "cut-b"}},
                                {{"start", 1.8}, {"end", 2.0}}}},
                              {"transcript", transcript},
                              {"transcription_job_id", "job_source"}});
  // Comparing whole vectors checks the order of the keys as well as their names, and a new key in
  // the result fails it too.
  EXPECT_EQ(keys_of(result),
            (std::vector<std::string>{
                "kind", "schema_version", "transcription_job_id", "source_media", "remove_ranges",
                "timeline_operations", "clips", "removed_duration", "output_duration", "artifact",
                "manifest_artifact", "transcript_artifact", "remapped_transcript"}));
  EXPECT_EQ(result["kind"], "media_edit");
  EXPECT_EQ(result["transcription_job_id"], "job_source");
  EXPECT_TRUE(result["source_media"]["artifact_id"].is_null());
  EXPECT_EQ(result["source_media"]["path"], wav_.string());
  EXPECT_NEAR(result["source_media"]["duration"].get<double>(), source_duration, 0.001);
  ASSERT_EQ(result["remove_ranges"].size(), 2u) << result["remove_ranges"].dump();
  // The joined range names both operations behind it: the first was sent without an id and is
  // numbered by position, the second keeps its own.
  EXPECT_EQ(result["remove_ranges"][0]["operation_ids"], ordered_json::array({"op_1", "cut-b"}));
  EXPECT_EQ(result["removed_duration"], 1.2);

  const ordered_json& artifact = result["artifact"];
  EXPECT_EQ(artifact["media_type"], "audio/wav");
  EXPECT_EQ(codecs(artifact["path"].get<std::string>()), "pcm_s16le");
  const double expected = source_duration - 1.2;
  // The file is measured as well as the reported number below, so a result that merely repeats the
  // plan cannot hide a wrong render.
  EXPECT_NEAR(probe(artifact["path"].get<std::string>()), expected, kCloseEnough);
  EXPECT_NEAR(result["output_duration"].get<double>(), expected, kCloseEnough);
  EXPECT_EQ(artifact["originating_job_id"].is_string(), true);

  const ordered_json manifest = read_json(result["manifest_artifact"]["path"].get<std::string>());
  EXPECT_EQ(manifest["schema_version"], "ondara.media_edit.v1");
  EXPECT_EQ(manifest["remove_ranges"].size(), 3u) << "the manifest keeps the ranges apart";
  EXPECT_EQ(manifest["operations"][0].size(), 11u);
  EXPECT_EQ(manifest["output"]["mode"], "accurate");
  // The manifest embeds the artifact object of the result, so a difference in any of its fields
  // shows here.
  EXPECT_EQ(manifest["output"]["artifact"], artifact);

  const ordered_json stored = read_json(result["transcript_artifact"]["path"].get<std::string>());
  EXPECT_EQ(stored, result["remapped_transcript"]);
  EXPECT_EQ(stored["schema_version"], "ondara.remapped_transcript.v1");
  // The segment 0.2-0.8 runs into the cut that starts at 0.5: its start stays, its end moves back
  // to 0.5, it is flagged for review and its confidence is dropped.
  const ordered_json& cut = stored["segments"][0];
  EXPECT_EQ(cut["needs_review"], true) << stored.dump();
  EXPECT_EQ(cut["source_start"], 0.2);
  EXPECT_EQ(cut["end"], 0.5);
  EXPECT_FALSE(cut.contains("confidence"));
  EXPECT_FALSE(stored["segments"][1].contains("needs_review"));
  // All 1.2 s removed lie before 2.2, which gives 1.0. In doubles 2.2 - 1.2 is 1.0000000000000002,
  // and this exact comparison would refuse that.
  EXPECT_EQ(stored["segments"][1]["start"], 1.0);
  // Joined from the segments that remain; the "hello world" sent as the transcript's text is not
  // carried over.
  EXPECT_EQ(stored["text"], "hello door");
  expect_no_working_folders();
}

TEST_F(MediaEditsE2E, VideoEditWithReplacementRendersMp4) {
  start();
  // An operation without a kind removes its range, while "replace" swaps its range for other
  // media. The two kinds are mixed here to check that they are counted and ordered separately.
  const ordered_json result =
      result_of(kApplyEdits, {{"source_media", source(mp4_)},
                              {"operations",
                               {{{"start", 0.0}, {"end", 1.0}},
                                {{"kind", "replace"},
                                 {"start", 2.0},
                                 {"end", 3.0},
                                 {"replacement_media", source(replacement_)}}}},
                              {"output", {{"mode", "fast"}}}});
  // The replacement keeps its own length and is not fitted to the 1 s it replaces, so it has to be
  // measured.
  const double replacement = probe(replacement_);
  const double source_duration = probe(mp4_);
  const ordered_json& artifact = result["artifact"];
  EXPECT_EQ(artifact["media_type"], "video/mp4");
  EXPECT_EQ(fs::path(artifact["path"].get<std::string>()).extension(), ".mp4");
  EXPECT_EQ(codecs(artifact["path"].get<std::string>()), "h264 aac");
  // Kept: 1-2 and 3-end of the source, and the whole replacement between them.
  EXPECT_NEAR(probe(artifact["path"].get<std::string>()), source_duration - 2.0 + replacement,
              kCloseEnough);
  // With a replace and no transcript in the request, no transcript is stored. Removals alone do
  // store an empty one, as the MP3 test shows.
  EXPECT_TRUE(result["transcript_artifact"].is_null());
  EXPECT_TRUE(result["remapped_transcript"].is_null());
  // Source 1-2, the replacement, then source 3 to the end. The middle clip names op_2 because the
  // replace is the second operation sent.
  ASSERT_EQ(result["clips"].size(), 3u);
  EXPECT_EQ(result["clips"][1]["operation_id"], "op_2");
  // Counts the removal 0-1 alone. The replaced second 2-3 also leaves the output, but it is not
  // reported as removed.
  EXPECT_EQ(result["removed_duration"], 1.0);
  expect_no_working_folders();
}

TEST_F(MediaEditsE2E, QuickTimeArtifactWithAReplaceStoresTheEditedTranscript) {
  const fs::path mov = media_ / "take.mov";
  const std::string make_mov =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=3:size=160x120:rate=25 -f lavfi "
      "-i sine=frequency=330:duration=3 -c:v libx264 -preset ultrafast -c:a aac -shortest " +
      quoted(mov);
  ASSERT_EQ(std::system(make_mov.c_str()), 0);
  start();
  // Sent as bytes with a QuickTime type, so the engine gets no path to the original and the job
  // has to name the source by artifact id.
  const auto imported =
      client().post("/v1/artifacts/import", test::read_text(mov), "video/quicktime");
  ASSERT_EQ(test::status_of(imported), 200) << (imported ? imported->body : "");
  const std::string id = body_object(imported)["id"].get<std::string>();

  // The edited transcript wins over the replace (which alone stores none) and over the source
  // transcript; its own duration, not the output's, is the stored artifact's duration.
  const ordered_json edited = {
      {"text", "  hello there  "},
      {"language", "en"},
      {"duration", 9.25},
      {"segments",
       {{{"id", 1}, {"start", 0.1}, {"end", 0.6}, {"text", "hello"}, {"confidence", 0.8}}}}};
  // Both transcripts are sent, with different texts, so the one that was used can be told from the
  // stored text. The replace takes out 1 s and puts in the whole replacement.
  const ordered_json result = result_of(
      kApplyEdits,
      {{"source_media", {{"artifact_id", id}}},
       {"operations",
        {{{"kind", "replace"},
          {"start", 1.0},
          {"end", 2.0},
          {"replacement_media", source(replacement_)}}}},
       {"transcript", {{"text", "source"}, {"segments", ordered_json::array()}}},
       {"edited_transcript", edited}});
  EXPECT_EQ(result["source_media"]["artifact_id"], id);
  EXPECT_EQ(result["source_media"]["media_type"], "video/quicktime");
  // The job reads the engine's own stored file and not the one in the test's media folder.
  EXPECT_NE(result["source_media"]["path"], mov.string());
  const ordered_json& artifact = result["artifact"];
  // A QuickTime source still comes out as MP4: the output type is not simply copied from the
  // source.
  EXPECT_EQ(artifact["media_type"], "video/mp4");
  EXPECT_EQ(fs::path(artifact["path"].get<std::string>()).extension(), ".mp4");
  EXPECT_EQ(codecs(artifact["path"].get<std::string>()), "h264 aac");
  const ordered_json manifest = read_json(result["manifest_artifact"]["path"].get<std::string>());
  EXPECT_EQ(manifest["source_media"]["artifact_id"], id);
  EXPECT_EQ(manifest["source_media"]["path"], result["source_media"]["path"]);
  // A replace removes nothing.
  EXPECT_EQ(result["remove_ranges"], ordered_json::array());
  EXPECT_EQ(manifest["remove_ranges"], ordered_json::array());
  EXPECT_EQ(result["removed_duration"], 0);

  ASSERT_TRUE(result["transcript_artifact"].is_object()) << result.dump();
  const ordered_json& transcript = result["remapped_transcript"];
  // The spaces around the submitted text have been trimmed.
  EXPECT_EQ(transcript["text"], "hello there");
  EXPECT_EQ(transcript["duration"], 9.25);
  // The confidence survives here, unlike in the audio test, where a cut went through the segment.
  EXPECT_EQ(transcript["segments"][0]["confidence"], 0.8);
  EXPECT_EQ(result["transcript_artifact"]["duration"], 9.25);
  // The output is about 3 - 1 s plus the replacement. Keeping it more than 1 s away from 9.25
  // makes sure that the equality above cannot hold by coincidence.
  EXPECT_GT(std::abs(result["output_duration"].get<double>() - 9.25), 1.0);
  EXPECT_EQ(read_json(result["transcript_artifact"]["path"].get<std::string>()), transcript);
  expect_no_working_folders();
}

TEST_F(MediaEditsE2E, Mp3RemovesWithoutTranscriptGiveWavAndAnEmptyDocument) {
  const fs::path mp3 = media_ / "speech.mp3";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i " + quoted(wav_) +
                         " -c:a libmp3lame " + quoted(mp3))
                            .c_str()),
            0);
  const double measured = probe(mp3);
  ASSERT_GT(measured, 2.5);
  // An ffprobe that reads one more decimal (a 7), so that rounding shows.
  const fs::path tools = home_.root() / "tools";
  fs::create_directories(tools);
  fs::create_symlink("/usr/bin/ffmpeg", tools / "ffmpeg");
  // A line made up of digits, a dot and digits gets a 7 added: \1 is the matched number and the 7
  // behind it is literal, so 3.123456 becomes 3.1234567. Other lines pass unchanged. The script
  // names its programs by absolute path, because a plain ffprobe would find the script itself on
  // this PATH.
  test::write_text(tools / "ffprobe", R"(#!/bin/sh
/usr/bin/ffprobe "$@" | /bin/sed -E 's/^([0-9]+\.[0-9]+)$/\17/'
)");
  // Without the execute permission the engine could not start the script.
  fs::permissions(tools / "ffprobe", fs::perms::owner_all);
  start({{"PATH", tools.string()}});

  const ordered_json result =
      result_of(kApplyEdits, {{"source_media", source(mp3)},
                              {"operations",
                               {{{"start", 0.5}, {"end", 1.0}}, {{"start", 1.5}, {"end", 2.0}}}}});
  EXPECT_TRUE(result["transcription_job_id"].is_null());
  EXPECT_EQ(result["source_media"]["media_type"], "audio/mpeg");
  const ordered_json& artifact = result["artifact"];
  EXPECT_EQ(artifact["media_type"], "audio/wav");
  EXPECT_EQ(fs::path(artifact["path"].get<std::string>()).extension(), ".wav");
  EXPECT_EQ(codecs(artifact["path"].get<std::string>()), "pcm_s16le");
  // Two separate cuts of 0.5 s each; the gap between 1.0 and 1.5 stays in the output.
  EXPECT_EQ(result["removed_duration"], 1.0);
  // The result keeps the measured source duration; the manifest and the output are rounded.
  EXPECT_NEAR(result["source_media"]["duration"].get<double>(), measured + 7e-7, 1e-9);
  // Times a million, a number with six decimals is whole but for floating-point error. A seventh
  // decimal of 7 would leave it 0.3 away from the nearest whole number, far beyond the 0.001
  // allowed.
  const double output = result["output_duration"].get<double>();
  EXPECT_NEAR(output * 1e6, std::round(output * 1e6), 1e-3) << output;

  const ordered_json manifest = read_json(result["manifest_artifact"]["path"].get<std::string>());
  EXPECT_EQ(keys_of(manifest),
            (std::vector<std::string>{"schema_version", "source_media", "operations",
                                      "timeline_operations", "remove_ranges", "clips", "output"}));
  // For a reading of 3.123456 the engine sees 3.1234567. The result keeps that, 7e-7 above the
  // measured value, and rounding to six decimals gives 3.123457 here, 1e-6 above it.
  EXPECT_NEAR(manifest["source_media"]["duration"].get<double>(), measured + 1e-6, 1e-9);
  EXPECT_EQ(manifest["remove_ranges"].size(), 2u);

  // No transcript was given: the empty document is still stored.
  ASSERT_TRUE(result["transcript_artifact"].is_object()) << result.dump();
  // The empty document keeps its full set of keys, so a reader finds the cut ranges and durations
  // even where there is no text.
  const ordered_json& document = result["remapped_transcript"];
  EXPECT_EQ(keys_of(document),
            (std::vector<std::string>{"schema_version", "text", "language", "duration", "segments",
                                      "timing_units", "source_duration", "remove_ranges"}));
  EXPECT_EQ(document["text"], "");
  EXPECT_EQ(document["segments"], ordered_json::array());
  EXPECT_EQ(document["remove_ranges"].size(), 2u);
  EXPECT_EQ(read_json(result["transcript_artifact"]["path"].get<std::string>()), document);
  // The artifact takes its duration from the document, the same rule the edited transcript follows
  // with its 9.25.
  EXPECT_EQ(result["transcript_artifact"]["duration"], document["duration"]);
  expect_no_working_folders();
}

TEST_F(MediaEditsE2E, BadEditsFailTheJobWithTheirMessages) {
  start();
  // In turn: 0.5-1.5 and 1.0-2.0 share half a second, unlike the touching ranges accepted earlier;
  // an unknown kind is quoted in the message; 1.0-1.0 has no length; and 0-100 covers the whole
  // speech, so nothing would be left to keep.
  const struct {
    ordered_json operations;
    const char* code;
    const char* message;
  } rows[] = {
      {{{{"start", 0.5}, {"end", 1.5}}, {{"start", 1.0}, {"end", 2.0}}},
       "media_edit_overlapping_operations",
       "Media edit operations cannot overlap."},
      {{{{"kind", "cut"}, {"start", 0.5}, {"end", 1.0}}},
       "unsupported_media_edit_operation",
       "Media edit operation kind 'cut' is not supported."},
      {{{{"start", 1.0}, {"end", 1.0}}},
       "media_edit_no_time_ranges",
       "No timed media edit ranges were available to apply."},
      {{{{"start", 0.0}, {"end", 100.0}}},
       "media_edit_removes_entire_source",
       "The selected edits would remove the entire media file."},
  };
  for (const auto& row : rows) {
    // Each row becomes a job of its own on the same source, so the operations are the one thing
    // that differs between the failures.
    const ordered_json error =
        error_of(kApplyEdits, {{"source_media", source(wav_)}, {"operations", row.operations}});
    EXPECT_EQ(error["code"], row.code);
    EXPECT_EQ(error["message"], row.message);
  }
  // The body model refuses before any job exists.
  EXPECT_EQ(test::status_of(client().post(kApplyEdits, R"({"operations": []})")), 422);

  // An HLS playlist named .mp3 that points at a local WAV is no media ffprobe may open.
  const fs::path playlist = media_ / "list.mp3";
  // The first line marks the file as a playlist whatever its suffix says, and the entry is the
  // path of a real WAV. The expected failure therefore cannot come from a missing segment.
  test::write_text(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\n" + wav_.string() +
                                 "\n#EXT-X-ENDLIST\n");
  const ordered_json probe_error =
      error_of(kApplyEdits,
               {{"source_media", source(playlist)}, {"operations", {{{"start", 0}, {"end", 1}}}}});
  EXPECT_EQ(probe_error["code"], "media_probe_failed");
  expect_no_working_folders();
}

TEST_F(MediaEditsE2E, WithoutFfprobeTheProbeIsUnavailable) {
  // ffmpeg is linked and ffprobe is not, so the probe is the one tool missing. The source files
  // are already made by then, with the test process's own PATH.
  const fs::path tools = home_.root() / "tools";
  fs::create_directories(tools);
  fs::create_symlink("/usr/bin/ffmpeg", tools / "ffmpeg");
  start({{"PATH", tools.string()}});
  const ordered_json error = error_of(
      kApplyEdits, {{"source_media", source(wav_)}, {"operations", {{{"start", 0}, {"end", 1}}}}});
  EXPECT_EQ(error["code"], "media_probe_unavailable");
  // No replacement is sent, so this repair would also have to synthesise speech; the code shows
  // that the source is probed before that.
  const ordered_json repair = error_of(kRepair, {{"source_media", source(wav_)},
                                                 {"window_start", 0.5},
                                                 {"window_end", 1.0},
                                                 {"target_text", "Hello."}});
  EXPECT_EQ(repair["code"], "media_probe_unavailable");
}

TEST_F(MediaEditsE2E, TheRenderNeedsFfmpegAndItsOutputFile) {
  // The reverse of the test before: with ffprobe alone the source can be measured, and the job
  // gets as far as needing ffmpeg.
  const fs::path tools = home_.root() / "tools";
  fs::create_directories(tools);
  fs::create_symlink("/usr/bin/ffprobe", tools / "ffprobe");
  start({{"PATH", tools.string()}});
  const ordered_json body = {{"source_media", source(wav_)},
                             {"operations", {{{"start", 0.5}, {"end", 1.0}}}}};
  const ordered_json missing = error_of(kApplyEdits, body);
  EXPECT_EQ(missing["code"], "media_encoder_unavailable");
  EXPECT_EQ(missing["message"], "Ondara could not find ffmpeg for media editing.");
  EXPECT_EQ(missing["suggestion"], "Install ffmpeg, then retry applying edits to media.");
  // A repair with a speaker reference needs ffmpeg first to cut it, in its own wording.
  const ordered_json repair = {{"source_media", source(wav_)},
                               {"window_start", 1.0},
                               {"window_end", 1.5},
                               {"reference_start", 0.0},
                               {"reference_end", 0.8},
                               {"target_text", "Turn it on."},
                               {"replacement_media", source(replacement_)}};
  const ordered_json no_cut = error_of(kRepair, repair);
  EXPECT_EQ(no_cut["code"], "media_encoder_unavailable");
  EXPECT_EQ(no_cut["message"], "Ondara could not find ffmpeg for media repair.");
  EXPECT_EQ(no_cut["suggestion"], "Install ffmpeg, then retry repairing the media.");

  // The search path is read at every render: stand-ins that end well without the output file,
  // or fail after writing it.
  const struct {
    const char* name;
    const char* script;
  } rows[] = {
      {"exit 0, no output", "#!/bin/sh\nexit 0\n"},
      {"output, exit 1", "#!/bin/sh\nfor last; do :; done\n: > \"$last\"\nexit 1\n"},
  };
  // The first script reports success without writing a file, so the exit status alone is not
  // enough. The second leaves its final argument in $last, creates an empty file under that name
  // and exits 1, so a file alone is not enough either. Both get by with shell built-ins, as the
  // engine's PATH holds no other tools.
  for (const auto& row : rows) {
    // Written and made executable under another name, then renamed: rename() replaces an existing
    // file in one step, so the second script takes over from the first and a half-written ffmpeg
    // is never on the PATH.
    const fs::path written = tools / "ffmpeg.new";
    test::write_text(written, row.script);
    fs::permissions(written, fs::perms::owner_all);
    fs::rename(written, tools / "ffmpeg");
    const ordered_json failed = error_of(kApplyEdits, body);
    EXPECT_EQ(failed["code"], "media_edit_render_failed") << row.name;
    EXPECT_EQ(failed["message"], "Ondara could not render the edited media.") << row.name;
    // last_job_id_ still names the edit here; the repair submitted next replaces it.
    EXPECT_EQ(artifacts_of(last_job_id_), 0) << row.name;
    // The reference clip is cut before the splice, so the repair fails on the extraction and not
    // on the render.
    const ordered_json cut = error_of(kRepair, repair);
    EXPECT_EQ(cut["code"], "media_repair_reference_extract_failed") << row.name;
    EXPECT_EQ(cut["message"], "Ondara could not extract the source voice reference clip.");
    EXPECT_EQ(cut["suggestion"],
              "Try a repair window with clearer speech before it, or inspect sidecar logs for "
              "ffmpeg details.");
  }
  expect_no_working_folders();
}

TEST_F(MediaEditsE2E, KeptAndPreviewRepairsOfAudioAndVideo) {
  start();
  const double source_duration = probe(wav_);
  const double replacement = probe(replacement_);

  // Kept audio repair with a supplied replacement.
  const ordered_json kept = result_of(kRepair, {{"source_media", source(wav_)},
                                                {"window_start", 1.0},
                                                {"window_end", 1.5},
                                                {"target_text", "Turn it on."},
                                                {"replacement_media", source(replacement_)}});
  EXPECT_EQ(keys_of(kept),
            (std::vector<std::string>{"kind", "schema_version", "source_media", "repair_window",
                                      "target_text", "artifact", "replacement_artifact",
                                      "manifest_artifact", "output_duration"}));
  // The window 1.0-1.5 takes 0.5 s out and the whole replacement goes in, whatever its length.
  const double expected = source_duration - 0.5 + replacement;
  EXPECT_NEAR(probe(kept["artifact"]["path"].get<std::string>()), expected, kCloseEnough);
  EXPECT_NEAR(kept["output_duration"].get<double>(), expected, kCloseEnough);
  EXPECT_EQ(kept["artifact"]["media_type"], "audio/wav");
  const ordered_json manifest = read_json(kept["manifest_artifact"]["path"].get<std::string>());
  EXPECT_EQ(manifest["schema_version"], "ondara.media_repair_synthesis.v1");
  // The request named no reference bounds, and the manifest records that as null.
  EXPECT_TRUE(manifest["reference_window"].is_null());
  // Counted here; the next test lists the fourteen keys by name. The model is filled in although
  // the request named none and brought its own replacement.
  EXPECT_EQ(manifest["speech_request"].size(), 14u);
  EXPECT_EQ(manifest["speech_request"]["model"], "qwen3-tts");

  // Preview of a video with synthesised speech: nothing rendered, temporary artifacts.
  const ordered_json preview = result_of(kRepair, {{"source_media", source(mp4_)},
                                                   {"window_start", 1.0},
                                                   {"window_end", 2.0},
                                                   {"target_text", "A new line."},
                                                   {"model", "qwen3-tts"},
                                                   {"persist_artifact", false}});
  // The key is kept in the stored job result but left out of the HTTP answer, so it has to be read
  // from the database, and before another run() changes last_job_id_.
  EXPECT_FALSE(preview.contains("_skip_history"));
  EXPECT_EQ(test::stored_result(home_.database_file(), last_job_id_)["_skip_history"], true);
  // A preview splices nothing: its artifact is the replacement clip itself, which is why the loop
  // below need not check replacement_artifact as well.
  EXPECT_EQ(preview["artifact"], preview["replacement_artifact"]);
  const fs::path temporary_root = home_.cache_dir() / "media-edits";
  for (const char* key : {"artifact", "manifest_artifact"}) {
    const fs::path path = preview[key]["path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), temporary_root) << path;
  }
  // The length is that of the new clip alone, not of the 4 s video it is meant for.
  EXPECT_NEAR(preview["output_duration"].get<double>(),
              probe(preview["artifact"]["path"].get<std::string>()), kCloseEnough);

  // Kept video repair with synthesised speech.
  const ordered_json video = result_of(kRepair, {{"source_media", source(mp4_)},
                                                 {"window_start", 1.0},
                                                 {"window_end", 2.0},
                                                 {"target_text", "A new line."}});
  EXPECT_EQ(video["artifact"]["media_type"], "video/mp4");
  // The test cannot know how long the synthesised line will be, so it takes the length from the
  // artifact the job reports.
  const double spoken = video["replacement_artifact"]["duration"].get<double>();
  // The 1 s window goes out and the speech comes in: with a line of 1.6 s, a clip of 4.0 s becomes
  // 4.0 - 1.0 + 1.6 = 4.6 s.
  const double repaired = probe(mp4_) - 1.0 + spoken;
  EXPECT_NEAR(video["output_duration"].get<double>(), repaired, kCloseEnough);
  // Wider than kCloseEnough: the picture and sound streams of an MP4 each end on a frame boundary
  // of their own, so the measured length strays further from the sum.
  EXPECT_NEAR(probe(video["artifact"]["path"].get<std::string>()), repaired, 0.1);
  EXPECT_EQ(video["artifact"]["duration"], video["output_duration"]);

  // Preview of audio with a supplied replacement.
  const ordered_json audio_preview =
      result_of(kRepair, {{"source_media", source(wav_)},
                          {"window_start", 0.5},
                          {"window_end", 1.0},
                          {"target_text", "Turn it on."},
                          {"replacement_media", source(replacement_)},
                          {"persist_artifact", false}});
  EXPECT_FALSE(audio_preview.contains("_skip_history"));
  EXPECT_EQ(test::stored_result(home_.database_file(), last_job_id_)["_skip_history"], true);
  // Again the clip alone counts, so neither the source's length nor the window enters the sum.
  EXPECT_NEAR(audio_preview["output_duration"].get<double>(), replacement, kCloseEnough);
  expect_no_working_folders();
}

TEST_F(MediaEditsE2E, RepairEdgesOfTheWindowTheReferenceAndTheReplacement) {
  // Put in place before the launch, like the speech model: the request with a reference below
  // needs a voice converter in order to complete.
  test::write_voice_swap_snapshots(model_cache());
  start();
  const double source_duration = probe(wav_);
  // With more than 2 s of speech, a reference that starts 1 s before the end begins behind the
  // window 0.5-1.0 used with it.
  ASSERT_GT(source_duration, 2.0);
  // A supplied replacement without a suffix is a WAV; a window may end at the source's end.
  const fs::path bare = media_ / "take without suffix";
  // The bytes stay a valid WAV; the new name merely has no suffix, so the type has to come from
  // the request's media_type.
  fs::copy_file(replacement_, bare);
  // Repairs the last half second. A window end equal to the duration is accepted, while the last
  // test has one beyond it refused.
  const ordered_json kept = result_of(
      kRepair, {{"source_media", source(wav_)},
                {"window_start", source_duration - 0.5},
                {"window_end", source_duration},
                {"target_text", "Turn it on."},
                {"replacement_media", {{"path", bare.string()}, {"media_type", "audio/wav"}}}});
  // The stored copy gets a .wav suffix that the supplied file did not have.
  const fs::path replacement = kept["replacement_artifact"]["path"].get<std::string>();
  EXPECT_EQ(replacement.extension(), ".wav") << kept.dump();
  EXPECT_EQ(kept["replacement_artifact"]["media_type"], "audio/wav");
  EXPECT_NEAR(kept["output_duration"].get<double>(), source_duration - 0.5 + probe(replacement_),
              kCloseEnough);
  const ordered_json manifest = read_json(kept["manifest_artifact"]["path"].get<std::string>());
  // Checks names and order of the recorded speech settings, though this repair was given its
  // replacement and had nothing to synthesise.
  EXPECT_EQ(keys_of(manifest["speech_request"]),
            (std::vector<std::string>{"model", "model_ref", "voice", "voice_asset_id", "language",
                                      "instructions", "speed", "temperature", "top_p",
                                      "repetition_penalty", "steps", "cfg_scale", "pace",
                                      "exaggeration"}));

  // A reference that runs past the source's end is cut there for the clip, while the manifest
  // keeps the requested bounds.
  const ordered_json converted = result_of(kRepair, {{"source_media", source(wav_)},
                                                     {"window_start", 0.5},
                                                     {"window_end", 1.0},
                                                     {"reference_start", source_duration - 1.0},
                                                     {"reference_end", source_duration + 5.0},
                                                     {"target_text", "Turn it on."},
                                                     {"replacement_media", source(replacement_)},
                                                     {"persist_artifact", false}});
  // For a source of 3.0 s the request asks for 2.0-8.0. The clip can hold just 2.0-3.0, yet the
  // manifest records 2.0, 8.0 and a duration of 6.0.
  const ordered_json reference =
      read_json(converted["manifest_artifact"]["path"].get<std::string>())["reference_window"];
  ASSERT_TRUE(reference.is_object()) << converted.dump();
  EXPECT_EQ(keys_of(reference), (std::vector<std::string>{"start", "end", "duration"}));
  EXPECT_NEAR(reference["start"].get<double>(), source_duration - 1.0, 1e-6);
  EXPECT_NEAR(reference["end"].get<double>(), source_duration + 5.0, 1e-6);
  EXPECT_NEAR(reference["duration"].get<double>(), 6.0, 1e-6);
  expect_no_working_folders();
}

TEST_F(MediaEditsE2E, AFailureAfterASaveLeavesNoArtifactAndNoFolder) {
  // A video without an audio stream: every cut and splice of its audio fails in ffmpeg.
  const fs::path silent = media_ / "silent.mp4";
  // One picture input and no sound. The file still has a duration of 3 s, so the job passes the
  // probe and fails later, when ffmpeg is asked for audio that is not there.
  const std::string make_silent =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=3:size=160x120:rate=25 -c:v "
      "libx264 -preset ultrafast " +
      quoted(silent);
  ASSERT_EQ(std::system(make_silent.c_str()), 0);
  start();
  // Calls run() and not error_of(), because the job's id is needed for the artifact counts at the
  // end.
  const ordered_json edit = run(kApplyEdits, {{"source_media", source(silent)},
                                              {"operations", {{{"start", 1.0}, {"end", 2.0}}}}});
  EXPECT_EQ(edit["error"]["code"], "media_edit_render_failed") << edit.dump();
  EXPECT_EQ(edit["error"]["message"], "Ondara could not render the edited media.");

  // The kept repair saves its replacement before the render fails: the route removes it.
  const ordered_json repair = run(kRepair, {{"source_media", source(silent)},
                                            {"window_start", 1.0},
                                            {"window_end", 1.5},
                                            {"target_text", "Turn it on."},
                                            {"replacement_media", source(replacement_)}});
  EXPECT_EQ(repair["status"], "failed");
  // The code names the render, so the run got beyond probing and taking in the replacement; that
  // is the state in which something saved has to be cleaned up.
  EXPECT_EQ(repair["error"]["code"], "media_repair_render_failed") << repair.dump();
  // The route removes what the run saved just after it records the failure.
  EXPECT_TRUE(no_artifacts_soon(repair["id"]));
  // Counted once without polling, because the edit ended before the repair was even submitted.
  EXPECT_EQ(artifacts_of(edit["id"]), 0);
  expect_no_working_folders();
}

TEST_F(MediaEditsE2E, RepairRefusesBadWindowsAndAMissingConverter) {
  // Switches the voice converter off, so a repair with a usable reference gets as far as the
  // conversion and stops there.
  start({{"ONDARA_CHATTERBOX_SWAP_ENABLED", "false"}});
  // A valid repair without a reference. The variants below are copies with one or two changes, so
  // each failure can be put down to its change.
  const ordered_json base = {{"source_media", source(wav_)},
                             {"window_start", 1.0},
                             {"window_end", 1.5},
                             {"target_text", "Turn it on."},
                             {"replacement_media", source(replacement_)}};
  ordered_json reference = base;
  reference["reference_start"] = 0.0;
  reference["reference_end"] = 0.8;
  const ordered_json swap = error_of(kRepair, reference);
  EXPECT_EQ(swap["code"], "media_repair_voice_swap_unavailable");
  EXPECT_EQ(swap["message"],
            "Repair Clip needs Chatterbox Voice Conversion to match the source speaker.");
  EXPECT_EQ(swap["suggestion"],
            "Download or enable the Chatterbox VC model, then retry Repair Clip.");

  // Synthesised speech meets the missing converter too, once it has been spoken.
  ordered_json spoken = reference;
  // Without a replacement the line has to be synthesised first. The copy was made while the
  // reference was still 0.0-0.8, before the changes further down.
  spoken.erase("replacement_media");
  EXPECT_EQ(error_of(kRepair, spoken)["code"], "media_repair_voice_swap_unavailable");

  constexpr char kTooShort[] = "media_repair_reference_too_short";
  // A quarter of a second is refused where 0.8 s got through. The code also shows the order: the
  // length is checked before the missing converter is reported.
  reference["reference_end"] = 0.25;
  const ordered_json short_reference = error_of(kRepair, reference);
  EXPECT_EQ(short_reference["code"], kTooShort);
  EXPECT_EQ(short_reference["message"],
            "Repair Clip needs a non-empty source speaker reference clip.");
  EXPECT_EQ(short_reference["suggestion"],
            "Use a source media file with at least a short spoken reference at the beginning.");
  // A reference from the source's end is empty once clamped.
  reference["reference_start"] = probe(wav_);
  // Held to the source, both bounds become its duration, so the 2 s asked for shrink to nothing
  // and count as too short.
  reference["reference_end"] = probe(wav_) + 2.0;
  EXPECT_EQ(error_of(kRepair, reference)["code"], kTooShort);

  ordered_json window = base;
  // The window starts inside the source and ends far outside. It is refused and not shortened, in
  // contrast to a reference that runs past the end.
  window["window_end"] = 100.0;
  const ordered_json outside = error_of(kRepair, window);
  EXPECT_EQ(outside["code"], "media_repair_invalid_window");
  EXPECT_EQ(outside["message"], "Repair window must be inside the source media duration.");
  EXPECT_EQ(outside["suggestion"], "Choose a non-empty repair window within the source media.");
  // Start and end are now both 1.0: an empty window gets the same code as one that reaches
  // outside.
  window["window_end"] = 1.0;
  EXPECT_EQ(error_of(kRepair, window)["code"], "media_repair_invalid_window");

  ordered_json unknown = base;
  // Takes the supplied clip away, so speech has to be synthesised and the unknown model has to be
  // looked up.
  unknown.erase("replacement_media");
  unknown["model"] = "no-such-model";
  const ordered_json no_model = error_of(kRepair, unknown);
  EXPECT_EQ(no_model["code"], "media_repair_tts_unavailable");
  EXPECT_EQ(no_model["message"],
            "Ondara could not find the selected speech model for clip regeneration.");
  EXPECT_EQ(no_model["suggestion"],
            "Choose an available Speech model, then retry the clip modification.");
  // The reference is cut before the speech model is looked for.
  unknown["reference_start"] = 0.0;
  // This request is wrong twice, with a reference of 0.2 s and a model that does not exist, so the
  // code it gets tells which check comes first.
  unknown["reference_end"] = 0.2;
  EXPECT_EQ(error_of(kRepair, unknown)["code"], kTooShort);
  expect_no_working_folders();
}

}  // namespace
}  // namespace ondara::sidecar
