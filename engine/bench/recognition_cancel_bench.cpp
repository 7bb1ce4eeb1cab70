// From a cancel to the next queued job holding the runtime, on the engine binary over HTTP: a
// long recording (about four and a half minutes of speech) is recognised by Whisper or Qwen3-ASR
// with the stand-in recogniser, a short job of the same model waits behind it, and the long one
// is cancelled 5, 15 or 30 s into its work, or in its last stretch (0.85 of the time a whole
// recognition of it took, where the recogniser runs its final passes; measured again when a run
// ends before that). Each case is run several times; the floor is the same short job on an idle
// runtime (submit -> the job holds the runtime). Two rows per model and case, the median and the
// worst run; beside them, the short job's time to its end against the same job on an idle
// runtime. Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_summary.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "support/speech_fixtures.hpp"
#include "support/spoken_wav.hpp"
#include "support/support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr double kAimMs = 1000.0;
constexpr int kFloorRuns = 3;
constexpr char kAsrRepo[] = "mlx-community/Qwen3-ASR-0.6B-8bit";
constexpr double kGiveUpSeconds = 600.0;
constexpr int kWorkSeconds[] = {5, 15, 30};
constexpr double kLastStretch = 0.85;  // of a whole recognition's time
constexpr int kCaseRuns = 4;
constexpr int kStoryRounds = 5;  // about four and a half minutes of speech

std::string long_wav() {
  const std::vector<std::string>& story = ondara::test::train_story_sentences();
  std::vector<std::string> sentences;
  for (int round = 0; round < kStoryRounds; ++round) {
    sentences.insert(sentences.end(), story.begin(), story.end());
  }
  return ondara::test::spoken_sentences_wav(sentences, 1.2);
}

class Queue {
 public:
  explicit Queue(ondara::test::EngineClient& client) : client_(client) {}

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
      if (ended(status(id))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The job's last status once it has ended; empty on giving up.
  std::string until_ended(const std::string& id) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(kGiveUpSeconds);
    while (Clock::now() < deadline) {
      const std::string now = status(id);
      if (ended(now)) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }

 private:
  static bool ended(const std::string& status) {
    return status == "completed" || status == "failed" || status == "canceled";
  }

  ondara::test::EngineClient& client_;
};

struct Timing {
  double holds_ms = 0;  // until the short job holds the runtime
  double ended_ms = 0;  // until the short job has completed
};

// One cancelled run: its timing, or none (with `ended_early` when the long job was no longer
// running when the cancel was due).
struct Outcome {
  std::optional<Timing> timing;
  bool ended_early = false;
};

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as it is measured
  ondara::test::TempEngineHome home;
  const auto cache = home.root() / "model-cache";
  ondara::test::write_whisper_snapshot(cache, ondara::test::kWhisperRepo);
  ondara::test::write_whisper_snapshot(cache, kAsrRepo, {{"family", "qwen3_asr"}});
  const std::string recording = long_wav();
  const std::string short_wav =
      ondara::test::spoken_wav("Hello world. Open the door and turn on the light.");
  const auto header = ondara::sidecar::support::read_wav_header(recording);
  std::printf("long recording: %.0f s\n",
              static_cast<double>(header.frame_count) / header.frame_rate);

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
  for (const char* model : {"whisper", "qwen3-asr"}) {  // both loaded once
    const auto id = queue.submit(model, short_wav);
    if (!id || queue.until_ended(*id) != "completed") failed = true;
  }

  const auto idle = [&](const std::string& model) -> Timing {
    std::vector<double> holds, ends;
    for (int run = 0; run < kFloorRuns; ++run) {
      const auto start = Clock::now();
      const auto next = queue.submit(model, short_wav);
      if (!next || !queue.until_holding(*next)) failed = true;
      holds.push_back(ondara::bench::ms_since(start));
      if (!next || queue.until_ended(*next) != "completed") failed = true;
      ends.push_back(ondara::bench::ms_since(start));
    }
    return {ondara::bench::median(holds), ondara::bench::median(ends)};
  };

  // How long a whole recognition of the long recording takes (seconds, from holding the runtime).
  const auto whole = [&](const std::string& model) -> std::optional<double> {
    const auto long_id = queue.submit(model, recording);
    if (!long_id || !queue.until_holding(*long_id)) return std::nullopt;
    const auto start = Clock::now();
    if (queue.until_ended(*long_id) != "completed") return std::nullopt;
    return ondara::bench::ms_since(start) / 1000.0;
  };

  // The long job cancelled `seconds` into its work.
  const auto cancel_after = [&](const std::string& model, double seconds) -> Outcome {
    const auto long_id = queue.submit(model, recording);
    if (!long_id || !queue.until_holding(*long_id)) return {};
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto next = queue.submit(model, short_wav);
    if (!next) return {};
    if (queue.status(*long_id) != "processing" || queue.runtime_holder() != *long_id) {
      std::fprintf(stderr, "the %s recognition had ended before %.1f s of work\n", model.c_str(),
                   seconds);
      queue.until_ended(*next);
      return {.timing = std::nullopt, .ended_early = true};
    }
    const auto start = Clock::now();
    const auto canceled = client.post("/v1/jobs/" + *long_id + "/cancel", "", "text/plain");
    if (!canceled || canceled->status != 200 || !queue.until_holding(*next)) return {};
    Timing timing;
    timing.holds_ms = ondara::bench::ms_since(start);
    if (queue.until_ended(*next) != "completed") return {};
    timing.ended_ms = ondara::bench::ms_since(start);
    if (queue.until_ended(*long_id) != "canceled") return {};
    return {.timing = timing};
  };

  std::vector<ondara::bench::SummaryRow> rows;
  for (const char* model : {"whisper", "qwen3-asr"}) {
    const Timing floor = idle(model);
    const std::optional<double> whole_seconds = whole(model);
    if (!whole_seconds) {
      failed = true;
      continue;
    }
    std::printf("%s recognises the long recording in %.1f s\n", model, *whole_seconds);
    std::vector<std::pair<std::string, double>> cases;
    for (const int seconds : kWorkSeconds)
      cases.emplace_back(std::to_string(seconds) + " s", seconds);
    cases.emplace_back("its last stretch", kLastStretch * *whole_seconds);
    for (auto& [name, seconds] : cases) {
      const bool last_stretch = &name == &cases.back().first;
      std::vector<double> holds;
      for (int run = 0, early = 0; run < kCaseRuns; ++run) {
        const Outcome outcome = cancel_after(model, seconds);
        // The whole recognition is quicker now than when it was measured (the machine's load
        // changes): it is measured again, and the last stretch placed by that.
        if (last_stretch && outcome.ended_early && ++early <= kCaseRuns) {
          if (const std::optional<double> again = whole(model)) seconds = kLastStretch * *again;
          --run;
          continue;
        }
        const std::optional<Timing>& timing = outcome.timing;
        if (!timing) {
          failed = true;
          continue;
        }
        std::printf(
            "%s, cancel %.1f s into the work: next job holds the runtime after %.1f ms (idle "
            "%.1f ms), ends after %.1f ms (idle %.1f ms)\n",
            model, seconds, timing->holds_ms, floor.holds_ms, timing->ended_ms, floor.ended_ms);
        holds.push_back(timing->holds_ms);
      }
      if (holds.empty()) continue;
      const double median = ondara::bench::median(holds);
      const double worst = *std::max_element(holds.begin(), holds.end());
      const std::string figure = "cancel after " + name + " of " + model +
                                 " recognition -> next queued job holds the runtime ms";
      const std::string runs = " of " + std::to_string(holds.size());
      for (const auto& [which, ours] :
           {std::pair{"median" + runs, median}, {"worst" + runs, worst}}) {
        rows.push_back({figure + " (" + which + ")", ours, floor.holds_ms,
                        floor.holds_ms > 0 ? ours / floor.holds_ms : 0.0, "<= 1000 ms",
                        ours <= kAimMs});
      }
    }
  }
  for (const auto& row : rows) ondara::bench::report_row(row);
  if (failed) {
    std::fprintf(stderr, "a job did not run as expected:\n%s\n", engine.output().c_str());
    return 1;
  }
  engine.stop();
  return 0;
}
