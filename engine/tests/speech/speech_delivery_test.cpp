/*
 * Checks how finished speech audio turns into files, artifact rows and job records. Single outputs
 * go through publish_speech_output; segment jobs go from plan_segments, which decides what can be
 * reused, through SegmentDelivery, where publish or failed records each item and finish builds the
 * final result. Files whose rows come later are gathered in PreparedArtifacts, which holds the
 * maintenance lock meanwhile. The store, the job manager and the lock are shared by the whole
 * process, so the fixture clears the publication state before each of its tests. Many tests look
 * at what is left after a cancellation, a refusal or an exception.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/inference/performance.hpp"
#include "ondara_sidecar/jobs/jobs.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/speech/speech_booking.hpp"
#include "ondara_sidecar/speech/speech_common.hpp"
#include "ondara_sidecar/speech/speech_piece_delivery.hpp"
#include "ondara_sidecar/speech/speech_recycle.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "support/publication_state.hpp"

namespace ondara::sidecar::speech_piece_delivery {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::seed_job;
using test::stored_job;

// A reference, not a copy, so is_held and depth_of_current_thread report the acquisitions made by
// the code under test.
const auto& lock = maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK;

// Planning needs an adapter for its config text. The tests hand over the audio themselves, so a
// call to generate is an error and throws.
class FixedAdapter : public adapters::TTSAdapter {
 public:
  explicit FixedAdapter(std::string config) : TTSAdapter("fixed"), config_(std::move(config)) {}
  std::string config_text() const override { return config_; }
  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    throw std::logic_error("not used");
  }

 private:
  std::string config_;
};

// Expects `call` to fail with that engine error code and status.
void expect_engine_error(const std::function<void()>& call, const std::string& code, int status) {
  // FAIL returns from this helper, not from the calling test. An exception of another type is not
  // caught here and fails the test through gtest.
  try {
    call();
    FAIL() << "no error";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(error.status_code(), status);
  }
}

bool ffmpeg_available() {
  const std::string path = paths::env("PATH").value_or("");
  std::size_t start = 0;
  while (start <= path.size()) {
    // For the last entry find returns npos, which min cuts down to the length, so that entry is
    // looked at too. With "/a:/b" the ends are 2 and 5 and start runs 0, 3, 6, which stops the
    // loop.
    const std::size_t end = std::min(path.find(':', start), path.size());
    if (fs::exists(fs::path(path.substr(start, end - start)) / "ffmpeg")) return true;
    start = end + 1;
  }
  return false;
}

class PublicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::publication_home();
    test::clear_publication_state();
  }

  static std::vector<fs::path> artifact_files() {
    return test::files_below(test::publication_home().artifact_dir());
  }
  static std::vector<fs::path> temporary_files() {
    return test::files_below(test::temporary_folder());
  }
  // Changes the stored status behind the back of the delivery, which therefore has to notice it by
  // reading the job again.
  static void cancel(const std::string& job_id) {
    jobs::JobChange change;
    change.status = jobs::JobStatus::CANCELED;
    jobs::default_job_manager().update_job(job_id, change);
  }
};

// Speech output publication.

using SpeechOutputTest = PublicationTest;

// The result builder handed to publish_speech_output. What it returns is stored as the job's
// result, where the tests read it back.
ordered_json result_of(const artifacts::Artifact& artifact) {
  return ordered_json{{"artifact", speech_common::artifact_result_payload(artifact)}};
}

// 12000 frames at 24000 Hz make the expected 0.5 seconds. One call has to write the file, add the
// row that names its job, and complete the job with the built result.
TEST_F(SpeechOutputTest, WavOutputBecomesARegisteredArtifactWithTheInputBytes) {
  const std::string job_id = seed_job("processing");
  const std::string wav = test::pcm_wav(12000, 24000, 7);
  schemas::SpeechRequest request;
  std::string handed = wav;
  // Taken before the move. The audio is far too long for a string's inline buffer, so a move hands
  // over the same heap block, and an equal address at the end rules out a copy on the way.
  const char* bytes = handed.data();

  const auto output = speech_booking::publish_speech_output(job_id, std::move(handed), request,
                                                            "speech", result_of);

  EXPECT_EQ(output.data, wav);
  EXPECT_EQ(output.data.data(), bytes);  // moved through, not copied
  EXPECT_EQ(output.media_type, "audio/wav");
  EXPECT_EQ(test::read_text(output.artifact.path), wav);
  EXPECT_EQ(output.artifact.duration_seconds, 0.5);
  const auto row = persistence::get_default_state_store().get_artifact(output.artifact.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->originating_job_id, job_id);
  const auto job = stored_job(job_id);
  EXPECT_EQ(job->status, "completed");
  EXPECT_EQ(job->progress, 100.0);
  EXPECT_EQ(job->result->at("artifact")["id"], output.artifact.id);
}

// Without persistence the file goes to the temporary folder and gets no artifact row, yet the job
// completes all the same. It starts as queued, which shows that a job need not be processing to be
// published.
TEST_F(SpeechOutputTest, UnkeptOutputIsATemporaryFileWithoutRow) {
  const std::string job_id = seed_job("queued");
  schemas::SpeechRequest request;
  request.persist_artifact = false;

  const auto output = speech_booking::publish_speech_output(job_id, test::pcm_wav(240), request,
                                                            "tts-preview", result_of);

  const auto files = temporary_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], output.artifact.path);
  // rfind with position 0 can match at the start alone, which makes this a prefix test.
  EXPECT_EQ(files[0].filename().string().rfind("tts-preview-", 0), 0u);
  EXPECT_EQ(test::artifact_row_count(), 0);
  EXPECT_TRUE(artifact_files().empty());
  EXPECT_EQ(stored_job(job_id)->status, "completed");
}

// The format text is trimmed, freed of its dot and lowercased before use. The duration must be
// exactly 2.0, taken from the 48000 input frames, because an MP3 encoder pads its output and a
// duration measured there could differ.
TEST_F(SpeechOutputTest, CompressedOutputKeepsTheDurationOfTheWavInput) {
  if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string job_id = seed_job("processing");
  schemas::SpeechRequest request;
  request.response_format = " .MP3 ";

  const auto output = speech_booking::publish_speech_output(job_id, test::pcm_wav(48000), request,
                                                            "speech", result_of);

  EXPECT_EQ(output.media_type, "audio/mpeg");
  EXPECT_EQ(output.artifact.path.extension(), ".mp3");
  EXPECT_EQ(output.artifact.duration_seconds, 2.0);
  // A WAV file starts with RIFF, so this shows that the bytes were really converted. The empty
  // folder checked last shows that the conversion removed its working files.
  EXPECT_NE(output.data.substr(0, 4), "RIFF");
  EXPECT_EQ(test::read_text(output.artifact.path), output.data);
  EXPECT_TRUE(test::files_below(test::publication_home().root() / "tmp").empty());
}

// The job is canceled before the call, so publishing must refuse on the stored status. Both values
// of persist are tried because kept and temporary outputs go to different folders, and neither may
// receive a file.
TEST_F(SpeechOutputTest, InactiveJobGetsNoOutputFile) {
  for (const bool persist : {true, false}) {
    SCOPED_TRACE(persist);
    const std::string job_id = seed_job("processing");
    cancel(job_id);
    schemas::SpeechRequest request;
    request.persist_artifact = persist;

    try {
      speech_booking::publish_speech_output(job_id, test::pcm_wav(240), request, "speech",
                                            result_of);
      FAIL() << "no error";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "job_canceled");
      EXPECT_EQ(error.message(), "Speech delivery was stopped.");
      EXPECT_EQ(error.status_code(), 409);
    }
    EXPECT_TRUE(artifact_files().empty());
    EXPECT_TRUE(temporary_files().empty());
  }
}

// The builder is given the artifact, so its exception comes once one has been prepared. The
// exception passes through unchanged, no file or row stays, and the job is still processing, so
// the caller decides how it ends.
TEST_F(SpeechOutputTest, FailingResultLeavesNoOutputAndAnActiveJob) {
  const std::string job_id = seed_job("processing");
  schemas::SpeechRequest request;

  EXPECT_THROW(
      speech_booking::publish_speech_output(
          job_id, test::pcm_wav(240), request, "speech",
          [](const artifacts::Artifact&) -> ordered_json { throw std::runtime_error("x"); }),
      std::runtime_error);

  EXPECT_TRUE(artifact_files().empty());
  EXPECT_EQ(test::artifact_row_count(), 0);
  EXPECT_EQ(stored_job(job_id)->status, "processing");
}

// The two refusals come from different checks. " AAC" is no supported format and gives a 400
// error; with "wav" the format is fine, but the bytes have no readable header and raise WavError.
// Neither may touch the job.
TEST_F(SpeechOutputTest, BadFormatOrBadWavFailsBeforeAnythingIsWritten) {
  const std::string job_id = seed_job("processing");
  schemas::SpeechRequest request;
  request.response_format = " AAC";
  expect_engine_error(
      [&] {
        speech_booking::publish_speech_output(job_id, test::pcm_wav(24), request, "s", result_of);
      },
      "unsupported_response_format", 400);

  request.response_format = "wav";
  EXPECT_THROW(speech_booking::publish_speech_output(job_id, "not a wav", request, "s", result_of),
               speech_common::WavError);
  EXPECT_TRUE(artifact_files().empty());
  EXPECT_EQ(stored_job(job_id)->status, "processing");
}

TEST_F(SpeechOutputTest, PublishingTracesTheEnclosingJobAndFinalizingItsOwn) {
  // The process id in the name keeps test runs at the same time from sharing one trace file.
  const fs::path trace =
      fs::temp_directory_path() / ("ondara-finalize-" + std::to_string(::getpid()) + ".jsonl");
  fs::remove(trace);
  // Makes the trace variable look set without changing the real environment. The path is captured
  // by value, so the stored lookup does not depend on the local variable.
  performance::detail::set_environment_lookup(
      [trace](std::string_view name) -> std::optional<std::string> {
        if (name != performance::TRACE_ENV) return std::nullopt;
        return trace.string();
      });
  const std::string published = seed_job("processing");
  const std::string finalized = seed_job("processing");
  schemas::SpeechRequest request;
  // The enclosing span names another job: publishing takes it, finalizing names its own.
  performance::traced("outer", std::string("job_outer"), [&] {
    speech_booking::publish_speech_output(published, test::pcm_wav(240), request, "speech",
                                          result_of);
    speech_common::finalize_speech_output({.audio_bytes = test::pcm_wav(240),
                                           .payload = request,
                                           .job_id = finalized,
                                           .persist_artifact = false,
                                           .temporary_prefix = "speech"});
  });
  // An empty lookup takes the replacement away, so later tests do not write to this trace.
  performance::detail::set_environment_lookup({});

  std::vector<std::pair<std::string, ordered_json>> spans;
  {
    // The inner scope closes the stream before the file is removed.
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      const auto record = ordered_json::parse(line);
      const auto name = record.at("name").get<std::string>();
      // Spans with other names may be in the trace as well and are no concern of this test.
      if (name != "finalize" && name != "outer") continue;
      spans.emplace_back(name, record.at("job_id"));
    }
  }
  fs::remove(trace);
  // A span is written when it ends, so the enclosing one comes last although it began first.
  const std::vector<std::pair<std::string, ordered_json>> expected = {
      {"finalize", "job_outer"}, {"finalize", finalized}, {"outer", "job_outer"}};
  EXPECT_EQ(spans, expected);
}

// WAV to WAV hands the bytes through unread, which is why text that is no audio passes here. The
// refusal quotes the format as requested, with its space and capitals, not the normalised name. An
// unknown name given to audio_output_media_type yields a generic type instead of an error.
TEST(TranscodeTest, FormatNamesAreNormalisedAndRefusalsQuoteTheRequest) {
  const auto passed = media_intake::transcode_wav_bytes("not a wav at all", " .WAV ", "tts.speech");
  EXPECT_EQ(passed.data, "not a wav at all");
  EXPECT_EQ(passed.media_type, "audio/wav");
  EXPECT_EQ(passed.extension, "wav");
  try {
    media_intake::transcode_wav_bytes("x", " AAC", "tts.speech");
    FAIL() << "no error";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "unsupported_response_format");
    EXPECT_EQ(error.message(), "Response format ' AAC' is not supported.");
    EXPECT_EQ(error.suggestion(), "Use wav, mp3, ogg, opus, or flac.");
    EXPECT_EQ(error.fallback_capability(), "tts.speech");
  }
  EXPECT_EQ(media_intake::audio_output_media_type("OPUS"), "audio/ogg");
  EXPECT_EQ(media_intake::audio_output_media_type("aiff"), "application/octet-stream");
}

TEST(TranscodeTest, UnreadableInputFailsAsAConversionError) {
  if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  // This suite has no fixture, so the home that holds the working folder is requested here.
  test::publication_home();
  expect_engine_error([] { media_intake::transcode_wav_bytes("not a wav", "flac", "tts.speech"); },
                      "audio_output_conversion_failed", 500);
  EXPECT_TRUE(test::files_below(test::publication_home().root() / "tmp").empty());
}

// 48000 frames at 24000 Hz give 2.0. A rate of 0 gives 0.0 instead of a division by zero, and a
// broken header throws.
TEST(WavDurationTest, FramesOverRate) {
  EXPECT_EQ(speech_common::wav_duration_seconds(test::pcm_wav(48000, 24000)), 2.0);
  EXPECT_EQ(speech_common::wav_duration_seconds(test::pcm_wav(100, 0)), 0.0);
  EXPECT_THROW(speech_common::wav_duration_seconds("RIFF....WAVEdata"), speech_common::WavError);
}

// Prepared artifacts.

using PreparedArtifactsTest = PublicationTest;

// Saves a small clip through the deferred target: the file is written at once, but the artifact is
// noted in the list and gets no row until someone records it.
artifacts::Artifact prepare(PreparedArtifacts& prepared) {
  artifacts::SaveOptions options;
  options.media_type = "audio/wav";
  options.extension = "wav";
  options.deferred = prepared.save_target();
  return artifacts::save_audio_artifact(test::pcm_wav(24), options);
}

// The attempt needs a second thread because the lock counts its depth per thread, so a try by the
// holder itself would prove nothing. The thread that took the lock also releases it, and the join
// comes before the read of taken, so the two threads do not race on it.
bool free_for_another_thread() {
  bool taken = false;
  std::thread other([&] {
    taken = maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.try_lock();
    if (taken) maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK.unlock();
  });
  other.join();
  return taken;
}

// Closing must not release a lock that the list does not hold, and a second close has to be
// harmless.
TEST_F(PreparedArtifactsTest, ClosingAnUnusedListDoesNothing) {
  PreparedArtifacts prepared;
  prepared.close();
  prepared.close();
  EXPECT_FALSE(prepared.locked());
  EXPECT_FALSE(lock.is_held());
}

// A depth of 1 after three saves shows that the lock is taken once for the whole list and not once
// per file. Closing releases it but keeps the entries, so the size is still 3.
TEST_F(PreparedArtifactsTest, ThreeArtifactsHoldOneAcquisitionUntilClose) {
  PreparedArtifacts prepared;
  prepare(prepared);
  prepare(prepared);
  prepare(prepared);

  EXPECT_EQ(prepared.size(), 3u);
  EXPECT_TRUE(prepared.locked());
  EXPECT_EQ(lock.depth_of_current_thread(), 1u);
  EXPECT_FALSE(free_for_another_thread());

  prepared.close();
  EXPECT_EQ(prepared.size(), 3u);
  EXPECT_TRUE(free_for_another_thread());
}

// The row decides: a file with a row stays, one without is deleted, and one that has already gone
// is passed over without an error. The lock is released in the same call.
TEST_F(PreparedArtifactsTest, DiscardRemovesOnlyUnregisteredFilesAndFreesTheLock) {
  PreparedArtifacts prepared;
  const auto registered = prepare(prepared);
  const auto unregistered = prepare(prepared);
  const auto vanished = prepare(prepared);
  artifacts::_record_artifact(registered);
  fs::remove(vanished.path);

  discard_unregistered(prepared);

  EXPECT_TRUE(fs::exists(registered.path));
  EXPECT_FALSE(fs::exists(unregistered.path));
  EXPECT_FALSE(prepared.locked());
  EXPECT_TRUE(free_for_another_thread());
}

// Segment plans.

class SegmentTest : public PublicationTest {
 protected:
  // The items get a text but no id, so the tests can count on the ids item_001, item_002 and so
  // on, made from the ordinals.
  static schemas::SpeechSegmentRequest segment_request(int items) {
    schemas::SpeechSegmentRequest request;
    for (int i = 0; i < items; ++i) {
      schemas::SpeechSegmentItem item;
      item.text = "text " + std::to_string(i + 1);
      request.items.push_back(item);
    }
    return request;
  }

  // Builds one request per item in the same order, since plan_segments pairs the two lists by
  // position.
  static std::vector<schemas::SpeechRequest> item_requests(
      const schemas::SpeechSegmentRequest& request) {
    std::vector<schemas::SpeechRequest> requests;
    for (const auto& item : request.items) {
      schemas::SpeechRequest one;
      one.input = item.text;
      requests.push_back(one);
    }
    return requests;
  }

  // The rate is fixed at 24000 Hz, so 2400 frames are 0.1 seconds. Another fill value changes the
  // bytes and with them the digest.
  static adapters::TTSResult wav_output(std::int64_t frames, std::uint8_t fill = 1) {
    return adapters::TTSResult{test::pcm_wav(frames, 24000, fill), "audio/wav", "wav"};
  }

  // A completed earlier job whose items were generated and kept as registered artifacts.
  std::string earlier_job(const schemas::SpeechSegmentRequest& request) {
    const std::string job_id = seed_job("processing");
    auto kept = request;
    // Set on a copy, so the caller's request stays as it was. Reuse looks up the registered
    // artifact of each segment, hence the need for persistence.
    kept.persist_segment_artifacts = true;
    SegmentDelivery delivery(job_id, kept, "req_old", nullptr);
    const auto plans = plan_segments(adapter_, kept, item_requests(kept), {});
    delivery.admit(plans);
    for (const auto& plan : plans) {
      // Length and fill both follow the ordinal, so no two segments share a digest and a mix-up
      // between items would show.
      const auto output = wav_output(240 * plan.ordinal, static_cast<std::uint8_t>(plan.ordinal));
      EXPECT_TRUE(delivery.publish(plan, &output, "2026-01-01T00:00:00+00:00"));
    }
    EXPECT_TRUE(delivery.finish(speech_common::build_speech_segments_result_payload));
    return job_id;
  }

  // The earlier job and the later plans use this same config text. It counts when reuse is
  // decided: a plan made with another text finds nothing to reuse.
  FixedAdapter adapter_{"FixedAdapter(model_path='/models/a')"};
};

// Padding is to at least three digits and cuts nothing off: 7 gives item_007 and 1000 gives
// item_1000. An empty id counts as none.
TEST_F(SegmentTest, PlanIdsFallBackToTheZeroPaddedOrdinal) {
  const struct {
    std::optional<std::string> id;
    int ordinal;
    const char* expected;
  } cases[] = {
      {std::nullopt, 1, "item_001"},
      {std::nullopt, 7, "item_007"},
      {std::nullopt, 42, "item_042"},
      {std::nullopt, 1000, "item_1000"},
      {"", 3, "item_003"},
      {"intro", 9, "intro"},
  };
  for (const auto& c : cases) {
    SegmentPlan plan;
    plan.item.id = c.id;
    plan.ordinal = c.ordinal;
    EXPECT_EQ(plan.id(), c.expected);
  }
}

TEST_F(SegmentTest, PlansReuseOnlyVerifiedUnlistedSegments) {
  auto request = segment_request(4);
  const std::string earlier = earlier_job(request);
  const auto previous = speech_recycle::reusable_segments(earlier);
  ASSERT_EQ(previous.size(), 4u);
  // item_002 is regenerated on request; item_003's file changed; item_004's file is gone.
  request.regenerate_item_ids = {"item_002"};
  // Finds the artifact row behind an earlier record, which gives the path of the file to spoil.
  const auto row = [&](const char* id) {
    return persistence::get_default_state_store().get_artifact(
        previous.at(id)["artifact"]["id"].get<std::string>());
  };
  test::write_text(row("item_003")->path, "changed");
  fs::remove(row("item_004")->path);

  const auto plans = plan_segments(adapter_, request, item_requests(request), previous);

  ASSERT_EQ(plans.size(), 4u);
  // A plan that holds audio will be reused. One with a previous record but no audio has to be
  // generated again, as for the three items after this one.
  EXPECT_TRUE(plans[0].audio);
  EXPECT_EQ(digest::sha256_hex(*plans[0].audio), previous.at("item_001")["audio_sha256"]);
  for (int i : {1, 2, 3}) {
    EXPECT_FALSE(plans[i].audio) << i;
    EXPECT_TRUE(plans[i].previous) << i;
  }
  // Without earlier records a plan has neither field set. The other adapter below differs in its
  // config text alone, and that is enough to refuse even the intact item_001.
  const auto fresh = plan_segments(adapter_, request, item_requests(request), {});
  for (const auto& plan : fresh) EXPECT_FALSE(plan.previous || plan.audio);
  FixedAdapter other{"FixedAdapter(model_path='/models/b')"};
  EXPECT_FALSE(plan_segments(other, request, item_requests(request), previous)[0].audio);
}

// Five items against four requests must throw, since pairing them by position would leave an item
// without its request.
TEST_F(SegmentTest, PlanningRefusesItemsAndRequestsOfDifferentLength) {
  const auto request = segment_request(5);
  auto requests = item_requests(request);
  requests.pop_back();
  EXPECT_THROW(plan_segments(adapter_, request, requests, {}), std::invalid_argument);
}

// Segment delivery.

TEST_F(SegmentTest, ItemProgressFollowsTheOrdinalAndFinishCompletes) {
  // Items share the first 95 percent by ordinal, so the second of four gives 95 * 2 / 4 = 47.5.
  // The last 5 are left for finish, which is why a single item stops at 95 and the job is still
  // processing then.
  const struct {
    int items;
    std::vector<double> progress;
  } cases[] = {{4, {23.75, 47.5, 71.25, 95.0}}, {1, {95.0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    const std::string job_id = seed_job("queued");
    const auto request = segment_request(c.items);
    SegmentDelivery delivery(job_id, request, "req_1", nullptr);
    const auto plans = plan_segments(adapter_, request, item_requests(request), {});
    delivery.admit(plans);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const auto output = wav_output(24);
      ASSERT_TRUE(delivery.publish(plans[i], &output, std::nullopt));
      EXPECT_EQ(stored_job(job_id)->progress, c.progress[i]);
      EXPECT_EQ(stored_job(job_id)->status, "processing");
    }
    ASSERT_TRUE(delivery.finish(speech_common::build_speech_segments_result_payload));
    EXPECT_EQ(stored_job(job_id)->progress, 100.0);
    EXPECT_EQ(stored_job(job_id)->status, "completed");
  }
}

// The stored result is compared key by key in order. With skip_history one more key is appended at
// the end; without it the key is absent, not false. One of two items is published, hence the
// counts 2 and 1, and the mode is the one that holds until set_mode is called.
TEST_F(SegmentTest, RunningResultKeysComeInTheirOrder) {
  for (const bool skip_history : {false, true}) {
    SCOPED_TRACE(skip_history);
    const std::string job_id = seed_job("processing");
    auto request = segment_request(2);
    request.skip_history = skip_history;
    SegmentDelivery delivery(job_id, request, std::nullopt, nullptr);
    const auto plans = plan_segments(adapter_, request, item_requests(request), {});
    delivery.admit(plans);
    const auto output = wav_output(24);
    ASSERT_TRUE(delivery.publish(plans[0], &output, std::nullopt));

    const auto result = *stored_job(job_id)->result;
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    std::vector<std::string> expected{"request_id",
                                      "kind",
                                      "items_total",
                                      "items_completed",
                                      "items_failed",
                                      "items_reused",
                                      "items",
                                      "execution_mode",
                                      "execution_reason",
                                      "manifest_artifact",
                                      "merged_artifact",
                                      "zip_artifact",
                                      "_artifact_dependencies"};
    if (skip_history) expected.push_back("_skip_history");
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(result["kind"], "speech_generation");
    EXPECT_EQ(result["items_total"], 2);
    EXPECT_EQ(result["items_completed"], 1);
    EXPECT_EQ(result["execution_mode"], "serial_fallback");
    EXPECT_EQ(result["execution_reason"], "adapter_native_segments_unavailable");
  }
}

TEST_F(SegmentTest, GeneratedItemRecordDescribesItsSavedSegment) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    // SetUp runs once per test, so the second round has to clear the files and rows of the first
    // itself.
    test::clear_publication_state();
    const std::string job_id = seed_job("processing");
    auto request = segment_request(1);
    request.items[0].speaker_id = "narrator";
    request.items[0].metadata = {{"scene", 2}};
    request.persist_segment_artifacts = keep;
    SegmentDelivery delivery(job_id, request, "req", nullptr);
    const auto plans = plan_segments(adapter_, request, item_requests(request), {});
    const auto output = wav_output(2400);

    // A generated item can be published without a call to admit before it.
    ASSERT_TRUE(delivery.publish(plans[0], &output, "2026-01-01T00:00:00+00:00"));

    const auto record = delivery.items().at(0);
    EXPECT_EQ(record["id"], "item_001");
    EXPECT_EQ(record["status"], "completed");
    EXPECT_EQ(record["speaker_id"], "narrator");
    EXPECT_EQ(record["metadata"], (ordered_json{{"scene", 2}}));
    EXPECT_EQ(record["reused"], false);
    EXPECT_EQ(record["generation_fingerprint"], plans[0].fingerprint);
    EXPECT_EQ(record["audio_sha256"], digest::sha256_hex(output.audio));
    EXPECT_EQ(record["started_at"], "2026-01-01T00:00:00+00:00");
    // 2400 frames at 24000 Hz are 0.1 seconds.
    EXPECT_EQ(record["artifact"]["duration"], 0.1);
    const fs::path path = record["artifact"]["path"].get<std::string>();
    EXPECT_EQ(test::read_text(path), output.audio);
    // Exactly one of two forms applies: a kept segment has a row and an ordinary file name, and
    // one that is not kept has the preview prefix and no row.
    EXPECT_EQ(test::has_artifact_row(record["artifact"]["id"]), keep);
    EXPECT_EQ(path.filename().string().rfind("speech-segment-preview-", 0) == 0, !keep);
    EXPECT_EQ(delivery.audio().at("item_001"), output.audio);
    // The job must hold the same records as the delivery object, so a reader of the running job
    // sees this item already.
    EXPECT_EQ(stored_job(job_id)->result->at("items"), ordered_json(delivery.items()));
  }
}

TEST_F(SegmentTest, ReusedItemKeepsTheEarlierRecordWithTheCurrentItemsFields) {
  auto request = segment_request(2);
  const std::string earlier = earlier_job(request);
  const auto previous = speech_recycle::reusable_segments(earlier);
  // Names the job that the reused record reports in reused_from_job_id.
  request.reuse_job_id = earlier;
  request.items[0].speaker_id = "new speaker";
  request.items[0].output_name = "first.wav";
  request.items[0].metadata = {{"take", 2}};
  const std::string job_id = seed_job("processing");
  SegmentDelivery delivery(job_id, request, "req_new", nullptr);
  const auto plans = plan_segments(adapter_, request, item_requests(request), previous);
  delivery.admit(plans);
  ASSERT_TRUE(plans[0].audio && plans[1].audio);
  // Admission lists the artifact of every plan that holds reusable audio. The second item is
  // generated anew later, yet its artifact stays in the list up to the end.
  EXPECT_EQ(delivery.dependencies(), ordered_json::array({previous.at("item_001")["artifact"],
                                                          previous.at("item_002")["artifact"]}));

  // A null output means that the audio held by the plan is to be used. The second item passes a
  // real output although its plan could be reused, so it counts as completed but not as reused: 2
  // and 1.
  ASSERT_TRUE(delivery.publish(plans[0], nullptr, std::nullopt));
  const auto output = wav_output(24);
  ASSERT_TRUE(delivery.publish(plans[1], &output, std::nullopt));

  const auto& earlier_record = previous.at("item_001");
  const auto record = delivery.items().at(0);
  // Whatever describes the audio comes from the earlier record, while speaker, output name and
  // metadata follow the current request.
  for (const char* key : {"artifact", "started_at", "completed_at", "audio_sha256"}) {
    EXPECT_EQ(record[key], earlier_record[key]) << key;
  }
  EXPECT_EQ(record["speaker_id"], "new speaker");
  EXPECT_EQ(record["output_name"], "first.wav");
  EXPECT_EQ(record["metadata"], (ordered_json{{"take", 2}}));
  EXPECT_EQ(record["reused"], true);
  EXPECT_EQ(record["reused_from_job_id"], earlier);
  EXPECT_EQ(delivery.audio().at("item_001"), *plans[0].audio);
  const auto result = *stored_job(job_id)->result;
  EXPECT_EQ(result["items_completed"], 2);
  EXPECT_EQ(result["items_reused"], 1);
  EXPECT_EQ(result["_artifact_dependencies"], delivery.dependencies());
}

TEST_F(SegmentTest, ReuseThatChangedOrWasNotPlannedIsRefused) {
  auto request = segment_request(2);
  const std::string earlier = earlier_job(request);
  const auto previous = speech_recycle::reusable_segments(earlier);
  request.reuse_job_id = earlier;
  const std::string job_id = seed_job("processing");
  SegmentDelivery delivery(job_id, request, std::nullopt, nullptr);
  const auto plans = plan_segments(adapter_, request, item_requests(request), previous);
  ASSERT_TRUE(plans[0].audio);
  const auto row = persistence::get_default_state_store().get_artifact(
      previous.at("item_001")["artifact"]["id"].get<std::string>());
  // Removed after planning. The plan still holds the audio in memory, so publishing has to check
  // the stored file again to notice.
  fs::remove(row->path);
  // Planned for generation (as a regenerated item is) although its earlier audio is intact.
  SegmentPlan never_reusable = plans[1];
  never_reusable.audio.reset();
  // Confirms that the earlier audio would pass the check by itself, so the refusal below can come
  // from nothing but the plan holding no audio.
  ASSERT_TRUE(speech_recycle::verified_reuse(never_reusable.previous, never_reusable.fingerprint));

  // The cast gives both pointers one type, without which the list's element type could not be
  // deduced.
  for (const SegmentPlan* plan : {&plans[0], static_cast<const SegmentPlan*>(&never_reusable)}) {
    try {
      delivery.publish(*plan, nullptr, std::nullopt);
      FAIL() << "no error";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "reuse_audio_changed");
      EXPECT_EQ(error.message(), "Reusable segment changed after admission.");
      EXPECT_EQ(error.status_code(), 409);
      EXPECT_EQ(error.suggestion(), "Retry the current script with a new request key.");
    }
  }
  // A refused item leaves no trace, neither a record nor audio.
  EXPECT_TRUE(delivery.items().empty());
  EXPECT_TRUE(delivery.audio().empty());
}

TEST_F(SegmentTest, FailedItemIsStoredWithoutAudioArtifactOrItsErrorText) {
  const std::string job_id = seed_job("processing");
  const auto request = segment_request(2);
  int checkpoints = 0;
  // The counter must stay at 0, because failed items do not reach the checkpoint.
  SegmentDelivery delivery(job_id, request, std::nullopt,
                           [&](sqlite::Connection&, const ordered_json&) { ++checkpoints; });
  const auto plans = plan_segments(adapter_, request, item_requests(request), {});

  // An exception that is no engine error is stored with a general text, as its own could reveal
  // internals such as this path. The second item carries an engine error and keeps its own code.
  // Both calls return true, meaning that the failure was recorded.
  const auto internal = std::make_exception_ptr(std::runtime_error("/secret/path exploded"));
  ASSERT_TRUE(delivery.failed(plans[0], internal, std::nullopt));
  OndaraErrorArgs args;
  args.code = "voice_missing";
  args.message = "The voice is gone.";
  ASSERT_TRUE(delivery.failed(plans[1], std::make_exception_ptr(OndaraError(args)), std::nullopt));

  EXPECT_EQ(checkpoints, 0);
  EXPECT_TRUE(delivery.audio().empty());
  const auto first = delivery.items().at(0);
  EXPECT_EQ(first["status"], "failed");
  EXPECT_TRUE(first["artifact"].is_null());
  EXPECT_EQ(first["error"],
            (ordered_json{{"code", "internal_error"},
                          {"message", "The sidecar hit an unexpected error while streaming."},
                          {"type", "api_error"},
                          {"retryable", true},
                          {"suggestion", "Check sidecar logs and retry."}}));
  EXPECT_EQ(first.dump().find("secret"), std::string::npos);
  EXPECT_EQ(delivery.items().at(1)["error"]["code"], "voice_missing");
  EXPECT_EQ(stored_job(job_id)->result->at("items_failed"), 2);
}

TEST_F(SegmentTest, CheckpointRunsInTheItemsTransactionWithItsRecord) {
  const std::string job_id = seed_job("processing");
  const auto request = segment_request(1);
  ordered_json seen;
  bool in_transaction = false;
  SegmentDelivery delivery(job_id, request, std::nullopt,
                           [&](sqlite::Connection& connection, const ordered_json& record) {
                             // The transaction is open during the callback alone, so its state is
                             // noted here and compared afterwards. Running inside it lets the
                             // checkpoint be committed or rolled back together with the item.
                             in_transaction = connection.in_transaction();
                             seen = record;
                           });
  const auto plans = plan_segments(adapter_, request, item_requests(request), {});
  const auto output = wav_output(24);

  ASSERT_TRUE(delivery.publish(plans[0], &output, std::nullopt));

  EXPECT_TRUE(in_transaction);
  EXPECT_EQ(seen, delivery.items().at(0));
  EXPECT_TRUE(seen["artifact"].is_object());
}

// The cancellation falls between two items. Both publish and failed answer false instead of
// throwing, and the first item keeps its record and its file.
TEST_F(SegmentTest, CanceledJobGetsNoItemAndNoSegmentFile) {
  const std::string job_id = seed_job("processing");
  auto request = segment_request(2);
  request.persist_segment_artifacts = true;
  SegmentDelivery delivery(job_id, request, std::nullopt, nullptr);
  const auto plans = plan_segments(adapter_, request, item_requests(request), {});
  const auto output = wav_output(24);
  ASSERT_TRUE(delivery.publish(plans[0], &output, std::nullopt));
  cancel(job_id);

  EXPECT_FALSE(delivery.publish(plans[1], &output, std::nullopt));
  EXPECT_FALSE(
      delivery.failed(plans[1], std::make_exception_ptr(std::runtime_error("x")), std::nullopt));
  // The builder still runs, and its refusal of the missing record reaches the caller.
  expect_engine_error([&] { delivery.finish(speech_common::build_speech_segments_result_payload); },
                      "internal_error", 500);

  EXPECT_EQ(delivery.items().size(), 1u);
  EXPECT_EQ(artifact_files().size(), 1u);
  EXPECT_EQ(stored_job(job_id)->status, "canceled");
  EXPECT_FALSE(lock.is_held());
}

TEST_F(SegmentTest, FinishRegistersTheMergedAudioWithTheFinalResult) {
  const std::string job_id = seed_job("processing");
  auto request = segment_request(2);
  request.export_options.create_merged_audio = true;
  SegmentDelivery delivery(job_id, request, "req_merge", nullptr);
  const auto plans = plan_segments(adapter_, request, item_requests(request), {});
  for (const auto& plan : plans) {
    const auto output = wav_output(2400);
    ASSERT_TRUE(delivery.publish(plan, &output, std::nullopt));
  }
  // Replaces the mode the delivery began with, serial_fallback, and has to come before finish,
  // which puts it into the final result.
  delivery.set_mode("native_segments");

  // The merge is prepared inside the builder and gets its row when the result is stored, so the
  // job does not name an artifact without one.
  ASSERT_TRUE(delivery.finish(speech_common::build_speech_segments_result_payload));

  const auto result = *stored_job(job_id)->result;
  EXPECT_EQ(result["execution_mode"], "native_segments");
  EXPECT_EQ(result["delivery_ready"], true);
  const auto& merged = result["merged_artifact"];
  ASSERT_TRUE(merged.is_object());
  EXPECT_TRUE(test::has_artifact_row(merged["id"]));
  EXPECT_EQ(merged["duration"], 0.15);  // two 0.1 s clips under the 50 ms crossfade
  // When there is a merge it is also the primary artifact of the result.
  EXPECT_EQ(result["primary_artifact"], merged);
  EXPECT_FALSE(lock.is_held());
}

TEST_F(SegmentTest, FinishOfAStoppedJobBuildsButStoresNothingAndRemovesTheMerge) {
  const std::string job_id = seed_job("processing");
  auto request = segment_request(2);
  request.export_options.create_merged_audio = true;
  SegmentDelivery delivery(job_id, request, std::nullopt, nullptr);
  const auto plans = plan_segments(adapter_, request, item_requests(request), {});
  for (const auto& plan : plans) {
    const auto output = wav_output(2400);
    ASSERT_TRUE(delivery.publish(plan, &output, std::nullopt));
  }
  cancel(job_id);
  // Taken before finish, to prove that the stored result does not change after the cancellation.
  const auto running_result = stored_job(job_id)->result;
  ordered_json merged;

  // Wraps the usual builder to catch the merge's record. The job will not store it, so this is the
  // one place where its path and id can be had.
  EXPECT_FALSE(delivery.finish([&](const speech_common::SpeechSegmentsResultArgs& args) {
    auto result = speech_common::build_speech_segments_result_payload(args);
    merged = result["merged_artifact"];
    return result;
  }));

  ASSERT_TRUE(merged.is_object());
  // The builder reported a path, so a file had been prepared; finish must delete it, leave no row
  // and answer false.
  EXPECT_FALSE(fs::exists(merged["path"].get<std::string>()));
  EXPECT_FALSE(test::has_artifact_row(merged["id"]));
  const auto job = stored_job(job_id);
  EXPECT_EQ(job->status, "canceled");
  EXPECT_EQ(job->result, running_result);
  EXPECT_FALSE(lock.is_held());
}

// No item is published, which does no harm because this builder does not look at the items.
TEST_F(SegmentTest, FinishWhoseBuilderFailsLeavesNoPreparedFileAndAFreeLock) {
  const std::string job_id = seed_job("processing");
  const auto request = segment_request(1);
  SegmentDelivery delivery(job_id, request, std::nullopt, nullptr);
  fs::path prepared_path;

  EXPECT_THROW(
      delivery.finish([&](const speech_common::SpeechSegmentsResultArgs& args) -> ordered_json {
        artifacts::SaveOptions options;
        options.media_type = "audio/wav";
        options.extension = "wav";
        // Puts the file in the list that finish owns, which is what lets finish find and delete it
        // when the builder throws.
        options.deferred = args.deferred->save_target();
        prepared_path = artifacts::save_audio_artifact(test::pcm_wav(24), options).path;
        throw std::runtime_error("merge failed");
      }),
      std::runtime_error);

  // Shows that the save ran before the exception. An empty path does not exist either, so the next
  // check alone would pass without a file ever having been written.
  EXPECT_FALSE(prepared_path.empty());
  EXPECT_FALSE(fs::exists(prepared_path));
  EXPECT_FALSE(lock.is_held());
  EXPECT_EQ(stored_job(job_id)->status, "processing");
}

}  // namespace
}  // namespace ondara::sidecar::speech_piece_delivery
