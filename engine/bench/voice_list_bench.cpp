// GET /voices?view=slim on the engine binary with 1,000 stored cloned voices, beside its floor in
// this process: reading those rows' payload JSON from the state database, parsing each and
// writing them as one JSON array. Alternating rounds; prints both medians and the ratio (aim
// at most 1.5x); asserts nothing.

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bench_summary.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/sqlite.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;
using ondara::bench::ms_since;

// Measures listing a large voice library over HTTP against reading the same rows directly. main
// fills the state database through a StateStore before the engine starts, then points the engine
// at that home. The list lambda times one request, while floor_ms opens the same database file
// from this process and rebuilds a JSON array from the payloads. Both are warmed up, then timed in
// alternating rounds, and the ratio of their medians is held against kAim.
constexpr int kVoices = 1000;
constexpr int kRounds = 6;
constexpr int kRunsPerRound = 10;
constexpr double kAim = 1.5;

// A stored cloned voice as an import leaves it.
ordered_json voice_payload(int index, const fs::path& library) {
  // Room for 32 hex digits and the closing null. Index 255 becomes thirty zeros followed by "ff",
  // so each index gives a distinct id of equal length, and ids sort as text in index order.
  char digits[33];
  std::snprintf(digits, sizeof digits, "%032x", index);
  const std::string id = std::string("cloned:") + digits;
  // Adding 100000 keeps the fraction of created_at at six digits for the indexes used here: 7
  // gives .100007 and 999 gives .100999. Sorting these times as text therefore gives index order.
  // The reference audio path is only a string; no such file is written here.
  return {{"id", id},
          {"object", "voice"},
          {"display_name", "Voice " + std::to_string(index)},
          {"source_type", "cloned"},
          {"kind", "cloned_voice_recipe"},
          {"languages", {"English"}},
          {"primary_language", "English"},
          {"origin_model_id", "qwen3-tts"},
          {"origin_kind", "voice_clone"},
          {"preview_text", "Hello there, this is my voice, recorded for the voice library."},
          {"status", "ready"},
          {"sample_text", "Hello there, this is my voice, recorded for the voice library."},
          {"reference_text", "Hello there, this is my voice, recorded for the voice library."},
          {"reference_audio_path",
           (library / "cloned" / "reference-audio" / (std::string(digits) + ".wav")).string()},
          {"gender", index % 2 ? "Female" : "Male"},
          {"style_tags", {"warm", "calm"}},
          {"summary", "A calm narrator voice."},
          {"created_at", "2026-12-19T10:00:00." + std::to_string(100000 + index) + "+00:00"},
          {"reference_sample", {{"duration", 6.0}, {"audio_sha256", std::string(64, 'a')}}}};
}

// The floor: the rows' payloads read, parsed and written as one array.
double floor_ms(const fs::path& database) {
  // The clock starts before the database is opened, so each floor run also pays for a new
  // connection.
  const auto start = Clock::now();
  auto connection = ondara::sidecar::sqlite::Connection::open(database);
  ordered_json data = ordered_json::array();
  // Rows without created_at fall back to updated_at and then to an empty string; the id settles
  // ties, so the order is fixed.
  for (const auto& row : connection
                             .execute("SELECT payload_json FROM voice_assets ORDER BY "
                                      "COALESCE(created_at, updated_at, '') ASC, id ASC")
                             .fetchall()) {
    data.push_back(ordered_json::parse(row.text(0)));
  }
  const std::string text = data.dump();
  // Uses the dumped text, so that the work of writing it has a visible result. Even an array
  // without rows is two characters long.
  if (text.size() < 2) std::printf("empty floor output\n");
  return ms_since(start);
}

}  // namespace

int main() {
  ondara::test::TempEngineHome home;
  const fs::path library = home.root() / "voices";
  {
    // The store lives only in this block, so it is destroyed before the engine starts on the same
    // database file.
    ondara::sidecar::persistence::StateStore store(home.database_file());
    for (int i = 0; i < kVoices; ++i) {
      const ordered_json payload = voice_payload(i, library);
      // The time in the column is taken from the payload itself, so the floor's ORDER BY agrees
      // with the created_at inside the JSON.
      const std::string created = payload.at("created_at");
      store.upsert_voice_asset(payload.at("id"), "cloned", payload, created, created);
    }
  }
  auto environment = home.engine_environment();
  environment["ONDARA_VOICE_LIBRARY_DIR"] = library.string();
  ondara::test::EngineProcess engine(environment, home.output_file("engine"));
  if (!engine.wait_healthy()) {
    std::fprintf(stderr, "engine did not start:\n%s\n", engine.output().c_str());
    return 1;
  }
  const int port = engine.port();
  ondara::test::EngineClient client(port, home.token_file());
  // Covers the whole round trip, including receiving the body. A missing answer or a status other
  // than 200 gives no time, and main then exits with 1.
  const auto list = [&]() -> std::optional<double> {
    const auto start = Clock::now();
    const auto result = client.get("/voices?view=slim");
    if (!result || result->status != 200) return std::nullopt;
    return ms_since(start);
  };
  // Three untimed passes of each side, so that neither is charged for first-use work such as a
  // cold file cache.
  for (int i = 0; i < 3; ++i) {  // warm-up of both
    if (!list()) {
      std::fprintf(stderr, "GET /voices failed\n");
      return 1;
    }
    floor_ms(home.database_file());
  }
  const auto timed = ondara::bench::alternating_medians(
      kRounds, kRunsPerRound, list, [&] { return floor_ms(home.database_file()); });
  if (!timed) {
    std::fprintf(stderr, "GET /voices failed\n");
    return 1;
  }
  // For example, 12 ms over a floor of 9 ms is 1.33 and meets the aim, while 15 ms is 1.67 and
  // misses it.
  const double ratio = timed->ours / timed->floor;
  std::printf(
      "GET /voices?view=slim with %d stored voices: %.2f ms median; floor (read, parse, write "
      "the rows' JSON): %.2f ms; ratio %.2f (aim <= %.1f) (medians of %d alternating rounds of "
      "%d)\n",
      kVoices, timed->ours, timed->floor, ratio, kAim, kRounds, kRunsPerRound);
  ondara::bench::report_row({"GET /voices?view=slim ms, 1000 voices", timed->ours, timed->floor,
                             ratio, "<= 1.5", ratio <= kAim});
  engine.stop();
  return 0;
}
