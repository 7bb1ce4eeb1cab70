// Checking the selected takes of a 200-cue dialogue project (compatible_takes: the selection
// read, each cue's fingerprint, the artifact row and a hash of every take file) beside the floor
// of hashing the same files (aim: within 1.2x).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ondara_sidecar/adapters/tts.hpp"
#include "ondara_sidecar/dialogues/execution.hpp"
#include "ondara_sidecar/dialogues/repository.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/ids.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;
using dialogues::Json;

// Sets the cues, take files and rows the fixture makes, and also the number of takes the check
// must return.
constexpr int kCues = 200;
// 24,000 samples x 2 bytes x 2 seconds = 96,000 bytes.
constexpr std::size_t kTakeBytes = 96'000;  // two seconds of 24 kHz 16-bit mono

// Gives cue_fingerprint the same adapter when takes are stored and when they are checked. Its
// generate throws, so a call that tried to synthesize would fail instead of adding to the time.
class BenchAdapter : public adapters::TTSAdapter {
 public:
  BenchAdapter() : TTSAdapter("kokoro") {}
  adapters::TTSResult generate(const adapters::TTSRequest&) override {
    throw std::logic_error("not used");
  }
};

struct Fixture {
  fs::path root = fs::temp_directory_path() / ("dialogue-bench-" + ids::random_hex(8));
  BenchAdapter adapter;
  std::string project_id;
  dialogues::DialogueContent content;
  std::vector<fs::path> files;

  Fixture() {
    ::setenv("ONDARA_STATE_DIR", (root / "state").c_str(), 1);
    ::setenv("ONDARA_ARTIFACT_DIR", (root / "artifacts").c_str(), 1);
    fs::create_directories(root / "artifacts");
    // Asked for only after both variables are set, so a location the store takes from them lies
    // under root.
    auto& store = persistence::get_default_state_store();
    dialogues::DialogueRepository repo(store);
    Json body = {{"title", "Bench"},
                 {"roles", {{{"id", "ann"}, {"name", "Ann"}, {"voice", "af_heart"}}}},
                 {"cues", Json::array()},
                 {"settings", {{"model", "kokoro"}}},
                 {"idempotency_key", "bench"}};
    for (int i = 0; i < kCues; ++i) {
      body["cues"].push_back({{"id", "c" + std::to_string(i)},
                              {"role_id", "ann"},
                              {"text", "Line number " + std::to_string(i) + " of the scene."}});
    }
    const auto request = dialogues::CreateDialogue::from_json(body);
    project_id = repo.create(request)["id"];
    content = {request.title, request.roles, request.settings, request.cues};
    // items[i] is paired with cue "c<i>" below, which relies on the items keeping the order of the
    // cues.
    const auto speech = content.speech_request();
    std::string audio(kTakeBytes, '\0');
    // One transaction holds the rows of all the cues, so setup does not pay for a commit per row.
    store.transaction([&](sqlite::Connection& connection) {
      for (int i = 0; i < kCues; ++i) {
        // Byte b of take i is (b * 31 + i) mod 256: take 0 starts 0, 31, 62 and take 1 starts 1,
        // 32, 63. The first byte alone tells up to 256 takes apart, so 200 files have 200
        // different contents.
        for (std::size_t b = 0; b < audio.size(); ++b)
          audio[b] = static_cast<char>((b * 31 + i) & 0xff);
        const fs::path file = root / "artifacts" / ("take" + std::to_string(i) + ".wav");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything hashes it.
        std::ofstream(file, std::ios::binary) << audio;
        files.push_back(file);
        const std::string artifact_id = "art_" + ids::uuid4_hex();
        connection.execute("INSERT INTO artifacts VALUES (?, ?, 'audio/wav', ?, 2.0, 't', NULL)",
                           {artifact_id, file.string(), static_cast<std::int64_t>(kTakeBytes)});
        const std::string cue_id = "c" + std::to_string(i);
        // The fingerprint comes from the same content and adapter the benchmark later passes in,
        // and the hash from the bytes just written. Changing one side alone would make the check
        // report issues.
        const std::string take_id = dialogues::DialogueRepository::add_take(
            connection,
            {project_id, cue_id, "dlgrun_bench", Json{{"id", artifact_id}, {"path", file.string()}},
             dialogues::cue_fingerprint(speech, speech.items[i], adapter),
             digest::sha256_hex(audio)});
        connection.execute("INSERT INTO dialogue_selections VALUES (?, ?, ?, 0)",
                           {project_id, cue_id, take_id});
      }
    });
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// Built on the first call and shared by the benchmarks that run. Each calls it before its timed
// loop, so setup is never measured.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_CompatibleTakes(benchmark::State& state) {
  auto& f = fixture();
  dialogues::DialogueRepository repo(persistence::get_default_state_store());
  for (auto _ : state) {
    const auto [takes, issues] =
        dialogues::compatible_takes(repo, f.project_id, f.content, f.adapter);
    // A check that dropped takes early would look faster than it is, so a result counts only with
    // all 200 takes and no issues.
    if (takes.size() != kCues || !issues.empty()) state.SkipWithError("takes did not verify");
    benchmark::DoNotOptimize(takes);
  }
}
BENCHMARK(BM_CompatibleTakes)->Unit(benchmark::kMillisecond);

// The floor reads the same 200 files, 19.2 MB per iteration. With a floor of 10 ms, the aim allows
// the full check 12 ms.
void BM_HashTakeFiles(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    for (const auto& file : f.files) benchmark::DoNotOptimize(digest::sha256_file_hex(file));
  }
}
BENCHMARK(BM_HashTakeFiles)->Unit(benchmark::kMillisecond);

// The part of the check that reads no file: every cue's current fingerprint.
void BM_CueFingerprints(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // Rebuilt in every iteration, so its cost is part of the figure.
    const auto speech = f.content.speech_request();
    for (const auto& item : speech.items) {
      benchmark::DoNotOptimize(dialogues::cue_fingerprint(speech, item, f.adapter));
    }
  }
}
BENCHMARK(BM_CueFingerprints)->Unit(benchmark::kMillisecond);

// The selection read that precedes the check.
void BM_SelectionRead(benchmark::State& state) {
  auto& f = fixture();
  dialogues::DialogueRepository repo(persistence::get_default_state_store());
  for (auto _ : state) benchmark::DoNotOptimize(repo.selected(f.project_id));
}
BENCHMARK(BM_SelectionRead)->Unit(benchmark::kMillisecond);

}  // namespace

// The stock main prints times only; the ratio to the floor has to be worked out from the two
// printed lines.
BENCHMARK_MAIN();
