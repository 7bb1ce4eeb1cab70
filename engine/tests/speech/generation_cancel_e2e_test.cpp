// Cancelling a long generation while the model works, over HTTP on the real engine binary: the
// model call that runs goes on to its end (a speech or voice-design generation, or one decoder
// call of a voice conversion); the job still ends canceled, nothing it made is kept, and the job
// queued behind it on the runtime runs after it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace generation_cancel {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using ondara::test::parsed_body;

// The delay of the model call that runs to its end.
constexpr int kToItsEndMs = 5000;

enum class Kind { speech, conversion, design };

// One long generation. Every snapshot is written; only the one of `slow` carries the delay.
struct Road {
  std::string name;
  Kind slow;            // the job cancelled while its model works
  Kind queued;          // the short job submitted behind it
  std::string marker;   // engine output that shows the slow job's model at work ("" : none)
  int slow_ms;          // the slow model's knob delay
  std::string dropped;  // log text before the job id once its audio is dropped ("": none)
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

std::vector<Road> roads() {
  return {
      {"SpeechJob", Kind::speech, Kind::design, "", kToItsEndMs,
       "speech.job.canceled_after_generate job_id="},
      {"VoiceConversionDecode", Kind::conversion, Kind::speech,
       "chatterbox_swap.tokens label=source", kToItsEndMs, ""},
      {"VoiceDesignPreview", Kind::design, Kind::speech, "", kToItsEndMs, ""},
  };
}

class GenerationCancelTest : public ondara::test::SpeechEngineTest,
                             public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    const Road& road = GetParam();
    ordered_json speech = {{"family", "qwen3_tts"}, {"sample_rate", 24000}};
    if (road.slow == Kind::speech) speech["generate_delay_ms"] = road.slow_ms;
    ondara::test::write_snapshot(model_cache(), ondara::test::kQwen3BaseRepo, speech);
    ordered_json design = ordered_json::object();
    if (road.slow == Kind::design) design["generate_delay_ms"] = road.slow_ms;
    ondara::test::write_voice_design_snapshot(model_cache(), design);
    std::map<std::string, std::string> conversion;
    if (road.slow == Kind::conversion) conversion["decode_delay_ms"] = std::to_string(road.slow_ms);
    ondara::test::write_voice_swap_snapshots(model_cache(), conversion);
    start_engine({{"ONDARA_VOICE_LIBRARY_DIR", (home_.root() / "library").string()}});
    if (road.slow == Kind::conversion || road.queued == Kind::conversion) clone_voice();
  }

  // About eight seconds of speech, the conversion's source and its target's reference.
  static const std::string& recording() {
    static const std::string bytes = ondara::test::spoken_sentences_wav(
        {"The harbour was quiet before the storm arrived.",
         "Boats rocked gently against the old wooden pier.",
         "A lighthouse keeper watched the clouds gather in the west."},
        0.4);
    return bytes;
  }

  void clone_voice() {
    const fs::path reference = home_.root() / "reference.wav";
    ondara::test::write_text(reference, recording());
    const ordered_json body = {{"display_name", "Keeper"},
                               {"reference_text", "The harbour was quiet."},
                               {"reference_audio_path", reference.string()},
                               {"summary", "A keeper."},
                               {"languages", {"English"}}};
    const auto response = client().post("/voices/clones", body.dump());
    ASSERT_EQ(ondara::test::status_of(response), 200) << (response ? response->body : "");
    voice_ = parsed_body(response).value("id", "");
  }

  std::string submit(Kind kind) {
    httplib::Result response = [&] {
      switch (kind) {
        case Kind::speech:
          return client().post("/v1/jobs/audio/speech",
                               ordered_json{{"input", "Hello from the harbour."}}.dump());
        case Kind::conversion:
          return client().post("/v1/jobs/audio/voice-conversion?voice_asset_id=" + voice_,
                               recording(), "audio/wav");
        case Kind::design:
          break;
      }
      return client().post("/v1/jobs/voices/design",
                           ordered_json{{"sample_text", "Hello from a designed voice."},
                                        {"design_text", "A calm, low voice."},
                                        {"candidate_count", 1},
                                        {"idempotency_key", "design-" + std::to_string(++designs_)}}
                               .dump());
    }();
    EXPECT_EQ(ondara::test::status_of(response), 202) << (response ? response->body : "");
    return parsed_body(response).value("id", "");
  }

  std::string status_of_job(const std::string& id) {
    return parsed_body(client().get("/v1/jobs/" + id)).value("status", "");
  }

  // The job's status once it has ended ("" when it has not within a generous bound).
  std::string ended(const std::string& id) {
    std::string status;
    ondara::test::eventually(
        [&] {
          status = status_of_job(id);
          return status == "completed" || status == "failed" || status == "canceled";
        },
        120);
    return status;
  }

  // True once `id` holds the model runtime (and the engine output shows the road's marker).
  bool generating(const std::string& id) {
    return ondara::test::eventually([&] {
      const ordered_json active = parsed_body(client().get("/health"))["runtime"]["active_job_id"];
      return active == ordered_json(id) &&
             engine_->output().find(GetParam().marker) != std::string::npos;
    });
  }

  std::string voice_;
  int designs_ = 0;
};

TEST_P(GenerationCancelTest, CancelEndsTheJobAndTheQueuedJobRuns) {
  const Road& road = GetParam();
  const std::string slow = submit(road.slow);
  ASSERT_TRUE(generating(slow)) << engine_->output();
  const std::string queued = submit(road.queued);
  ASSERT_EQ(ondara::test::status_of(client().post("/v1/jobs/" + slow + "/cancel", "")), 200);
  EXPECT_EQ(ended(slow), "canceled");
  EXPECT_EQ(ended(queued), "completed") << engine_->output();
  if (!road.dropped.empty()) {
    EXPECT_TRUE(ondara::test::eventually([&] {
      return engine_log().find(road.dropped + slow) != std::string::npos;
    })) << engine_log();
  }
}

INSTANTIATE_TEST_SUITE_P(LongGenerations, GenerationCancelTest, ::testing::ValuesIn(roads()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace generation_cancel
