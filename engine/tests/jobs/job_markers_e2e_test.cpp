// The engine's own markers in job results ("_skip_history" and the like) stay in its store: the
// job answers of the engine binary never carry them, while the engine still acts on them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/job_markers.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

const std::vector<std::string> kNone;
const httplib::Headers kApp{{"X-Ondara-Caller", "Ondara App"}};
// A caller the history leaves out unless the user lets external requests in.
const httplib::Headers kAgent{{"X-Ondara-Caller", "helper-agent"}};

class JobMarkersE2E : public test::SpeechEngineTest {
 protected:
  std::string accepted(const httplib::Result& result) {
    EXPECT_EQ(test::status_of(result), 202) << (result ? result->body : "no response");
    EXPECT_EQ(test::underscore_keys(test::parsed_body(result)), kNone);
    return test::body_object(result).value("id", "");
  }

  // The job once it has ended (polled every 50 ms for at most two minutes).
  ordered_json finished(const std::string& id) {
    ordered_json job;
    const bool ended = test::eventually(
        [&] {
          job = test::body_object(client().get("/v1/jobs/" + id));
          const std::string status = job.value("status", "");
          return status == "completed" || status == "failed" || status == "canceled";
        },
        120, std::chrono::milliseconds(50));
    if (!ended) ADD_FAILURE() << "job " << id << " did not end: " << job;
    return job;
  }

  // Every answer that shows the finished job: GET and a cancel that changes nothing.
  void expect_answers_without_markers(const std::string& id) {
    EXPECT_EQ(test::underscore_keys(test::parsed_body(client().get("/v1/jobs/" + id))), kNone);
    const auto cancel = client().post("/v1/jobs/" + id + "/cancel", "");
    EXPECT_EQ(test::status_of(cancel), 200);
    EXPECT_EQ(test::underscore_keys(test::parsed_body(cancel)), kNone);
  }

  std::vector<std::string> history_ids(const std::string& task) {
    std::vector<std::string> ids;
    const ordered_json page = test::parsed_body(client().get("/v1/history/" + task, kApp));
    EXPECT_EQ(test::underscore_keys(page), kNone);
    for (const auto& entry : page.value("data", ordered_json::array())) {
      ids.push_back(entry.value("id", ""));
    }
    return ids;
  }
};

TEST_F(JobMarkersE2E, TranscriptionJobsShowNoMarkers) {
  test::write_whisper_snapshot(model_cache());
  start_engine();
  const std::string wav = test::spoken_wav("The harbour lights were glowing softly.");
  // "Y" is one of the framework's boolean words, as "true" is.
  const std::string skipped = accepted(client().post(
      "/v1/jobs/audio/transcriptions?model=whisper&skip_history=Y", wav, "audio/wav", kApp));
  const std::string kept = accepted(
      client().post("/v1/jobs/audio/transcriptions?model=whisper", wav, "audio/wav", kApp));

  for (const std::string& id : {skipped, kept}) {
    const ordered_json job = finished(id);
    ASSERT_EQ(job["status"], "completed") << job;
    EXPECT_FALSE(job["result"].value("text", "").empty());
    expect_answers_without_markers(id);
  }
  EXPECT_EQ(test::stored_result(home_.database_file(), skipped)["_skip_history"], true);
  EXPECT_EQ(history_ids("transcription"), std::vector<std::string>{kept});
}

TEST_F(JobMarkersE2E, VoiceConversionJobsShowNoMarkers) {
  test::write_voice_swap_snapshots(model_cache());
  start_engine();
  const fs::path reference = home_.root() / "reference.wav";
  test::write_text(reference, test::spoken_wav("The harbour was quiet before the storm."));
  const ordered_json clone = {{"display_name", "Target"},
                              {"reference_text", "The harbour was quiet before the storm."},
                              {"reference_audio_path", reference.string()},
                              {"summary", "target voice"},
                              {"languages", {"English"}}};
  const auto cloned = client().post("/voices/clones", clone.dump(), "application/json", kApp);
  ASSERT_EQ(test::status_of(cloned), 200) << (cloned ? cloned->body : "no response");
  const std::string voice = test::body_object(cloned).value("id", "");

  const std::string source = test::spoken_wav("Boats rocked gently against the old pier.");
  const std::string id = accepted(client().post(
      "/v1/jobs/audio/voice-conversion?voice_asset_id=" + voice, source, "audio/wav", kAgent));
  const ordered_json job = finished(id);
  ASSERT_EQ(job["status"], "completed") << job;
  EXPECT_TRUE(job["result"].contains("artifact"));
  expect_answers_without_markers(id);
  EXPECT_EQ(test::stored_result(home_.database_file(), id)["_skip_history"], true);
  EXPECT_EQ(history_ids("voice_swap"), kNone);
}

// The caller's own item metadata is shown as given, keys with a leading "_" included; only the
// engine's markers at the top of a result are its own.
TEST_F(JobMarkersE2E, CallerMetadataKeepsItsKeys) {
  test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                       {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
  start_engine();
  const ordered_json metadata = {{"_take", 3}, {"notes", {{"_mood", "calm"}}}};
  const ordered_json body = {
      {"items", {{{"text", "Hello from the harbour."}, {"metadata", metadata}}}},
      {"skip_history", true}};
  const std::string id = accepted(
      client().post("/v1/jobs/audio/speech-segments", body.dump(), "application/json", kApp));
  const ordered_json job = finished(id);
  ASSERT_EQ(job["status"], "completed") << job;
  EXPECT_EQ(job["result"]["items"][0]["metadata"], metadata);
  EXPECT_FALSE(job["result"].contains("_skip_history"));
  EXPECT_EQ(test::stored_result(home_.database_file(), id)["_skip_history"], true);
}

}  // namespace
}  // namespace ondara::sidecar
