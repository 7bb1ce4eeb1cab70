// From a cancel to the next queued job holding the runtime, on the engine binary over HTTP: a
// Whisper job recognises a minute of speech with the stand-in recogniser, a short Qwen3-ASR job
// waits behind it, and the long one is cancelled; the floor is the same queue with an idle
// runtime (submit -> the job holds the runtime). Alternating rounds. Prints figures; asserts
// nothing.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_summary.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"
#include "support/support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kRounds = 5;
constexpr double kAimMs = 1000.0;
constexpr char kAsrRepo[] = "mlx-community/Qwen3-ASR-0.6B-8bit";
constexpr double kGiveUpSeconds = 120.0;

std::string minute_wav() {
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
  for (int round = 0; round < 2; ++round) sentences.insert(sentences.end(), story.begin(), story.end());
  return ondara::test::spoken_sentences_wav(sentences, 1.2);
}

class Queue {
 public:
  Queue(ondara::test::EngineClient& client) : client_(client) {}

  std::optional<std::string> submit(const std::string& model, const std::string& wav) {
    const auto response =
        client_.post("/v1/jobs/audio/transcriptions?model=" + model, wav, "audio/wav");
    if (!response || response->status != 202) return std::nullopt;
    return json::parse(response->body).value("id", "");
  }

  std::string runtime_holder() {
    const auto response = client_.get("/health");
    if (!response || response->status != 200) return {};
    const json health = json::parse(response->body, nullptr, false);
    const json& id = health.contains("runtime") ? health["runtime"]["active_job_id"] : json();
    return id.is_string() ? id.get<std::string>() : std::string();
  }

  std::string status(const std::string& id) {
    const auto response = client_.get("/v1/jobs/" + id);
    if (!response || response->status != 200) return {};
    return json::parse(response->body).value("status", "");
  }

  // Waits until `id` holds the runtime (or has already ended); false on giving up.
  bool until_holding(const std::string& id) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(kGiveUpSeconds);
    while (Clock::now() < deadline) {
      if (runtime_holder() == id) return true;
      const std::string now = status(id);
      if (now == "completed" || now == "failed" || now == "canceled") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  bool until_ended(const std::string& id) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(kGiveUpSeconds);
    while (Clock::now() < deadline) {
      const std::string now = status(id);
      if (now == "completed" || now == "failed" || now == "canceled") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  ondara::test::EngineClient& client_;
};

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  const auto cache = home.root() / "model-cache";
  ondara::test::write_whisper_snapshot(cache, ondara::test::kWhisperRepo);
  ondara::test::write_whisper_snapshot(cache, kAsrRepo, {{"family", "qwen3_asr"}});
  const std::string minute = minute_wav();
  const std::string short_wav =
      ondara::test::spoken_wav("Hello world. Open the door and turn on the light.");

  auto environment = home.engine_environment();
  environment["ONDARA_MODEL_CACHE_ROOT"] = cache.string();
  ondara::test::EngineProcess engine(environment, home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "engine did not start:\n%s\n", engine.output().c_str());
    return 1;
  }
  ondara::test::EngineClient client(engine.port(), home.token_file());
  Queue queue(client);

  bool failed = false;
  // Warm-up: both models loaded once.
  for (const char* model : {"whisper", "qwen3-asr"}) {
    const auto id = queue.submit(model, short_wav);
    if (!id || !queue.until_ended(*id)) failed = true;
  }
  const auto cancel_to_next = [&]() -> double {
    const auto long_id = queue.submit("whisper", minute);
    if (!long_id || !queue.until_holding(*long_id)) {
      failed = true;
      return 0;
    }
    // Well into the recognition of the minute.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto next = queue.submit("qwen3-asr", short_wav);
    if (!next) {
      failed = true;
      return 0;
    }
    const auto start = Clock::now();
    const auto canceled = client.post("/v1/jobs/" + *long_id + "/cancel", "", "text/plain");
    if (!canceled || canceled->status != 200 || !queue.until_holding(*next)) failed = true;
    const double ms = ondara::bench::ms_since(start);
    if (!queue.until_ended(*next) || !queue.until_ended(*long_id)) failed = true;
    return ms;
  };
  const auto idle_start = [&]() -> double {
    const auto start = Clock::now();
    const auto next = queue.submit("qwen3-asr", short_wav);
    if (!next || !queue.until_holding(*next)) failed = true;
    const double ms = ondara::bench::ms_since(start);
    if (!next || !queue.until_ended(*next)) failed = true;
    return ms;
  };
  const auto timed = ondara::bench::alternate(kRounds, cancel_to_next, idle_start);
  if (failed) {
    std::fprintf(stderr, "a job did not run as expected:\n%s\n", engine.output().c_str());
    return 1;
  }
  std::printf(
      "cancel of a minute's recognition -> next queued job holds the runtime: %.2f ms median; "
      "idle queue (submit -> holds the runtime): %.2f ms; ratio %.2f (medians of %d alternating "
      "rounds)\n",
      timed.ours, timed.floor, timed.ratio, kRounds);
  ondara::bench::report_row({"cancel -> next queued job starts ms, 60 s recognition", timed.ours,
                             timed.floor, timed.ratio, "<= 1000 ms", timed.ours <= kAimMs});
  engine.stop();
  return 0;
}
