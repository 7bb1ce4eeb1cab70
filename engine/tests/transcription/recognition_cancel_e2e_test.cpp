// Cancelling a transcription job while its recogniser works, over HTTP on the real engine binary:
// the recognition stops where it is, the job ends canceled, the runtime goes to the next job,
// and a synchronous request is served instead of refused as busy. Stand-in Whisper and Qwen3-ASR
// snapshots recognised by the model runtime's PocketSphinx core; speech made by libespeak-ng.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"

namespace recognition_cancel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr char kAsrRepo[] = "mlx-community/Qwen3-ASR-0.6B-8bit";
constexpr char kAlignerRepo[] = "mlx-community/Qwen3-ForcedAligner-0.6B-4bit";
constexpr char kSentence[] = "Hello world. Open the door and turn on the light.";
// A knob delay no test waits out: a recogniser that does not stop holds the runtime for it.
constexpr int kEndlessMs = 600000;

const std::string& short_wav() {
  static const std::string bytes = ondara::test::spoken_wav(kSentence);
  return bytes;
}

// About a minute of speech.
const std::string& minute_wav() {
  static const std::string bytes = [] {
    const std::vector<std::string> story = {
        "The morning train left the station on time.",
        "Many people were reading the news on their phones.",
        "A small dog was sleeping under the seat.",
        "Outside the window the fields were green and wide.",
        "The conductor walked slowly through the long car.",
        "He checked every ticket with a friendly smile.",
        "Near the front a child was drawing a house.",
        "After an hour the train stopped in a quiet town.",
    };
    std::vector<std::string> sentences;
    for (int round = 0; round < 2; ++round)
      sentences.insert(sentences.end(), story.begin(), story.end());
    return ondara::test::spoken_sentences_wav(sentences, 1.2);
  }();
  return bytes;
}

// The test sentence and a long quiet room: past the aligner's window length.
const std::string& windowed_wav() {
  static const std::string bytes = ondara::test::spoken_sentences_wav({kSentence}, 100.0);
  return bytes;
}

// One road through a recogniser. The cancel is sent once the trace holds `marker` for the job
// (the span that precedes the work to stop); `stopped` is the span that must end early.
struct Road {
  std::string name;
  std::string model;           // the recogniser cancelled
  ordered_json whisper_knobs;  // config knobs of the Whisper snapshot
  ordered_json asr_knobs;      // of the Qwen3-ASR snapshot
  ordered_json aligner_knobs;  // of the aligner snapshot; null: alignment off
  const std::string* source;   // the recording cancelled
  std::string marker;
  bool marker_ok;  // the marker span must have ended ok (else: any end)
  std::string stopped;
  std::string other_model;  // the recogniser of the queued and the synchronous requests
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

std::vector<Road> roads() {
  const ordered_json none = ordered_json::object();
  const ordered_json endless = {{"generate_delay_ms", kEndlessMs}};
  return {
      {"WhisperDecodingAMinute", "whisper", none, none, nullptr, &minute_wav(), "stt_model_load",
       false, "stt_model_inference", "qwen3-asr"},
      {"WhisperSlowGeneration", "whisper", endless, none, nullptr, &short_wav(), "stt_model_load",
       false, "stt_model_inference", "qwen3-asr"},
      {"Qwen3SinglePass", "qwen3-asr", none, endless, nullptr, &short_wav(), "stt_audio_decode",
       false, "stt_model_inference", "whisper"},
      {"Qwen3InsideAWindow", "qwen3-asr", none, endless, none, &windowed_wav(), "stt_audio_decode",
       false, "stt_model_inference", "whisper"},
      {"Qwen3ForcedAligner", "qwen3-asr", none, none, endless, &short_wav(), "stt_model_inference",
       true, "stt_alignment", "whisper"},
  };
}

class RecognitionCancelTest : public ondara::test::SpeechEngineTest,
                              public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    const Road& road = GetParam();
    ondara::test::write_whisper_snapshot(model_cache(), ondara::test::kWhisperRepo,
                                         road.whisper_knobs);
    ordered_json asr = {{"family", "qwen3_asr"}};
    for (const auto& [name, value] : road.asr_knobs.items()) asr[name] = value;
    ondara::test::write_whisper_snapshot(model_cache(), kAsrRepo, asr);
    ondara::test::Environment environment = {{"ONDARA_PERFORMANCE_TRACE", trace_file().string()}};
    if (!road.aligner_knobs.is_null()) {
      ordered_json aligner = {{"family", "qwen3_aligner"}};
      for (const auto& [name, value] : road.aligner_knobs.items()) aligner[name] = value;
      ondara::test::write_whisper_snapshot(model_cache(), kAlignerRepo, aligner);
      environment["ONDARA_QWEN3_ENABLE_ALIGNMENT"] = "1";
    }
    start_engine(environment);
  }

  fs::path trace_file() const { return home_.root() / "trace.jsonl"; }

  // The trace records of `span` for `job_id`.
  std::vector<json> spans(const std::string& span, const std::string& job_id) const {
    std::vector<json> found;
    std::ifstream in(trace_file());
    for (std::string line; std::getline(in, line);) {
      const json record = json::parse(line, nullptr, false);
      if (record.is_object() && record.value("name", "") == span &&
          record["job_id"] == json(job_id)) {
        found.push_back(record);
      }
    }
    return found;
  }

  std::string submit(const std::string& model, const std::string& wav) {
    const auto response =
        client().post("/v1/jobs/audio/transcriptions?model=" + model, wav, "audio/wav");
    EXPECT_EQ(ondara::test::status_of(response), 202) << (response ? response->body : "");
    return response ? json::parse(response->body).value("id", "") : "";
  }

  std::string status_of_job(const std::string& id) {
    const auto response = client().get("/v1/jobs/" + id);
    return response && response->status == 200 ? json::parse(response->body).value("status", "")
                                               : "";
  }

  // The job's status once it has ended ("" when it has not within a generous bound).
  std::string ended(const std::string& id) {
    std::string status;
    ondara::test::eventually([&] {
      status = status_of_job(id);
      return status == "completed" || status == "failed" || status == "canceled";
    });
    return status;
  }

  // Submits the road's recording, waits until its recogniser is at work, and cancels it.
  std::string cancel_while_recognising() {
    const Road& road = GetParam();
    const std::string id = submit(road.model, *road.source);
    EXPECT_TRUE(ondara::test::eventually([&] {
      for (const auto& record : spans(road.marker, id)) {
        if (!road.marker_ok || record["status"] == "ok") return true;
      }
      return false;
    })) << engine_->output();
    const auto canceled = client().post("/v1/jobs/" + id + "/cancel", "", "text/plain");
    EXPECT_EQ(ondara::test::status_of(canceled), 200);
    return id;
  }
};

TEST_P(RecognitionCancelTest, CancelStopsTheRecogniserAndTheQueuedJobRuns) {
  const Road& road = GetParam();
  const std::string id = cancel_while_recognising();
  const std::string queued = submit(road.other_model, short_wav());
  EXPECT_EQ(ended(id), "canceled");
  EXPECT_EQ(ended(queued), "completed") << engine_->output();
  // The recognition itself stopped early: its span ended in the cancellation, not with a
  // finished result that was thrown away afterwards.
  const std::vector<json> stopped = spans(road.stopped, id);
  ASSERT_FALSE(stopped.empty()) << "no " << road.stopped << " span for " << id;
  EXPECT_EQ(stopped.back()["status"], "error") << stopped.back().dump();
}

TEST_P(RecognitionCancelTest, SynchronousRequestAfterTheCancelIsServed) {
  const Road& road = GetParam();
  const std::string id = cancel_while_recognising();
  ASSERT_EQ(ended(id), "canceled");
  // The runtime is free within moments of the cancel; a request that still finds it busy is
  // retried for a bound far beyond that (20 s), and far below the recogniser's own time.
  std::optional<httplib::Result> response;
  ondara::test::eventually(
      [&] {
        response.emplace(client().post("/v1/audio/transcriptions?model=" + road.other_model,
                                       short_wav(), "audio/wav"));
        return !*response || (*response)->body.find("runtime_busy") == std::string::npos;
      },
      20, std::chrono::milliseconds(50));
  ASSERT_EQ(ondara::test::status_of(*response), 200) << (*response ? (*response)->body : "");
  EXPECT_TRUE(json::parse((*response)->body).contains("text")) << (*response)->body;
}

INSTANTIATE_TEST_SUITE_P(Recognisers, RecognitionCancelTest, ::testing::ValuesIn(roads()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace recognition_cancel
