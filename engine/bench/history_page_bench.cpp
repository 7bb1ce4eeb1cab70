// GET /v1/history/speech_generations?limit=100 on the engine binary over 10,000 stored speech
// generations, beside its floor in this process: the state store's page read alone
// (load_history_page) on the same database, timed once the maintenance run at engine start has
// settled. Alternating rounds; prints both medians and the ratio (aim at most 2x); asserts
// nothing.

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "bench_summary.hpp"
#include "ondara_sidecar/history/history_work.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;
using ondara::bench::ms_since;
using ondara::sidecar::persistence::PersistedJobRecord;
using ondara::sidecar::persistence::StateStore;

constexpr int kEntries = 10000;
constexpr int kRounds = 6;
constexpr int kRunsPerRound = 10;
constexpr double kAim = 2.0;

ordered_json artifact_of(const std::string& id, const fs::path& folder) {
  return {{"id", id},
          {"path", (folder / (id + ".wav")).string()},
          {"media_type", "audio/wav"},
          {"size_bytes", 480044},
          {"duration_seconds", 10.0},
          {"sample_rate", 24000},
          {"created_at", "2026-12-19T10:00:00+00:00"}};
}

// A speech generation's result as the speech routes store it: two segments and a merged file.
ordered_json result_of(int index, const fs::path& folder) {
  const std::string n = std::to_string(index);
  ordered_json items = ordered_json::array();
  for (int segment = 0; segment < 2; ++segment) {
    items.push_back(
        {{"id", "seg_" + std::to_string(segment)},
         {"status", "completed"},
         {"request",
          {{"model", "qwen3-tts"},
           {"input", "Segment " + std::to_string(segment) + " of generation " + n},
           {"voice", "default"},
           {"speed", 1.0},
           {"language", "English"}}},
         {"artifact", artifact_of("art_seg_" + n + "_" + std::to_string(segment), folder)}});
  }
  return {{"request_id", "req_" + n},
          {"kind", "speech_generation"},
          {"primary_artifact", artifact_of("art_" + n, folder)},
          {"merged_artifact", artifact_of("art_" + n, folder)},
          {"items_total", 2},
          {"items_completed", 2},
          {"items_failed", 0},
          {"items", items},
          {"execution_mode", index % 3 == 0 ? "script_blocks" : "single"}};
}

// The page read and released again, as the route releases what it read.
double floor_ms(StateStore& store) {
  const auto start = Clock::now();
  {
    const auto page = store.load_history_page({"tts.speech_generation"}, 100);
    if (page.records.size() != 100) std::printf("short floor page\n");
  }
  return ms_since(start);
}

// CPU ticks of the engine's storage maintenance thread, or -1 when it is not found.
long long maintenance_ticks(int pid) {
  std::error_code error;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end;
       !error && it != end; it.increment(error)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "ondara-storage-") continue;
    std::ifstream stat(it->path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
  }
  return -1;
}

// The maintenance run at engine start walks every job; the timing starts once its thread has
// used no CPU for half a second (at most two minutes).
void wait_for_start_up_maintenance(int pid) {
  const auto start = Clock::now();
  long long last = maintenance_ticks(pid);
  int quiet = 0;
  while (quiet < 5 && Clock::now() - start < std::chrono::minutes(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long long now = maintenance_ticks(pid);
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  std::printf("start-up maintenance over %d jobs settled after %.0f ms\n", kEntries,
              ms_since(start));
}

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  {
    StateStore store(home.database_file());
    // Recent entries: the start-up maintenance purges those past the history's keep days.
    const double t0 =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        kEntries - 60;
    for (int i = 0; i < kEntries; ++i) {
      PersistedJobRecord record;
      record.id = "job_" + std::to_string(i);
      record.task = "tts.speech_generation";
      record.status = "completed";
      record.progress = 100.0;
      record.result = result_of(i, home.artifact_dir());
      record.created_at = t0 + i;
      record.updated_at = t0 + i;
      store.upsert_job(record);
    }
  }
  ondara::test::EngineProcess engine(home.engine_environment(), home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "engine did not start:\n%s\n", engine.output().c_str());
    return 1;
  }
  const int port = engine.port();
  wait_for_start_up_maintenance(engine.pid());
  StateStore store(home.database_file());
  ondara::test::EngineClient client(port, home.token_file());
  const httplib::Headers app{{"X-Ondara-Caller", "Ondara App"}};
  const auto page = [&]() -> std::optional<double> {
    const auto start = Clock::now();
    const auto result = client.get("/v1/history/speech_generations?limit=100", app);
    if (!result || result->status != 200) return std::nullopt;
    return ms_since(start);
  };
  for (int i = 0; i < 3; ++i) {  // warm-up of both
    if (!page()) {
      std::fprintf(stderr, "GET /v1/history/speech_generations failed\n");
      return 1;
    }
    floor_ms(store);
  }
  const auto timed = ondara::bench::alternating_medians(kRounds, kRunsPerRound, page,
                                                        [&] { return floor_ms(store); });
  if (!timed) {
    std::fprintf(stderr, "GET /v1/history/speech_generations failed\n");
    return 1;
  }
  // Where the time goes: an empty page over HTTP, the page built in this process, its JSON text.
  std::vector<double> empty_runs;
  for (int i = 0; i < kRunsPerRound; ++i) {
    const auto start = Clock::now();
    const auto result = client.get("/v1/history/voice_swap?limit=100", app);
    if (!result || result->status != 200) std::printf("empty page failed\n");
    empty_runs.push_back(ms_since(start));
  }
  std::printf("over HTTP: an empty page in %.2f ms\n", ondara::bench::median(empty_runs));
  ondara::test::ScopedEnvironment environment(home.environment());
  std::vector<double> build_runs, write_runs;
  for (int i = 0; i < kRunsPerRound; ++i) {
    const auto start = Clock::now();
    const auto built =
        ondara::sidecar::history::history_page({"speech_generation"}, 100, std::nullopt, 0);
    build_runs.push_back(ms_since(start));
    const auto written = Clock::now();
    const std::string text =
        ondara::sidecar::json_text::dumps(built, ondara::sidecar::json_text::compact());
    write_runs.push_back(ms_since(written));
    if (text.size() < 2) std::printf("empty page\n");
  }
  std::printf("in process: page built in %.2f ms, written in %.2f ms\n",
              ondara::bench::median(build_runs), ondara::bench::median(write_runs));
  const double ratio = timed->ours / timed->floor;
  std::printf(
      "GET /v1/history/speech_generations?limit=100 over %d entries: %.2f ms median; floor "
      "(load_history_page alone): %.2f ms; ratio %.2f (aim <= %.1f) (medians of %d alternating "
      "rounds of %d)\n",
      kEntries, timed->ours, timed->floor, ratio, kAim, kRounds, kRunsPerRound);
  ondara::bench::report_row({"GET history page ms, 10000 entries", timed->ours, timed->floor, ratio,
                             "<= 2", ratio <= kAim});
  engine.stop();
  return 0;
}
