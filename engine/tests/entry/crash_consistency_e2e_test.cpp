// The engine binary killed (SIGKILL) at a random moment while speech jobs, segment jobs and a
// speech stream are under way, then started again on the same folders, round after round. After
// every restart: the database is sound, every accepted job is found finished or interrupted,
// every artifact row names its file with its size (and the digest a result item records), a file
// the kill left without its row is named by nothing and served by nothing, and a keyed
// resubmission returns the first submission's job. ONDARA_CRASH_ROUNDS sets the number of rounds
// (scripts/crash_test.sh runs many), ONDARA_CRASH_SEED the random seed.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "support/publication_state.hpp"
#include "support/raw_http.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr int kSpeechJobs = 5;
constexpr int kSegmentJobs = 2;

// One submission whose 202 came back.
struct Accepted {
  std::string id;
  std::string route;
  std::string body;
};

int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

using test::parsed_body;

// Every artifact object ({"id", "path", ...}) in a result, with the item record that holds it.
void artifacts_in(const ordered_json& value, const ordered_json* holder,
                  std::vector<std::pair<ordered_json, ordered_json>>& found) {
  if (value.is_object()) {
    if (value.contains("id") && value.contains("path") && value["path"].is_string()) {
      found.emplace_back(value, holder ? *holder : ordered_json());
    }
    for (const auto& [key, member] : value.items()) {
      artifacts_in(member, key == "artifact" ? &value : holder, found);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) artifacts_in(item, holder, found);
  }
}

class CrashConsistencyE2E : public test::SpeechEngineTest {
 protected:
  void SetUp() override {
    ordered_json config = {
        {"family", "qwen3_tts"}, {"sample_rate", 24000}, {"generate_delay_ms", 25}};
    test::write_snapshot(model_cache(), test::kQwen3BaseRepo, config);
  }

  sqlite::Connection database() { return sqlite::Connection::open(home_.database_file()); }

  // Submits the round's jobs and a stream on their own threads; `accepted` collects the 202s.
  void submit_round(int round, std::vector<Accepted>& accepted, std::mutex& mutex,
                    std::vector<std::thread>& threads) {
    const auto keep = [&](const std::string& route, const std::string& body,
                          const httplib::Result& result) {
      if (test::status_of(result) != 202) return;
      std::lock_guard lock(mutex);
      accepted.push_back({parsed_body(result).value("id", ""), route, body});
    };
    threads.emplace_back([this, round, keep] {
      for (int i = 0; i < kSpeechJobs; ++i) {
        const std::string route = "/v1/jobs/audio/speech?idempotency_key=speech-" +
                                  std::to_string(round) + "-" + std::to_string(i);
        const std::string body = ordered_json{
            {"input", "Round " + std::to_string(round) + ", take " + std::to_string(i) +
                          "."}}.dump();
        keep(route, body, client().post(route, body));
      }
    });
    threads.emplace_back([this, round, keep] {
      for (int i = 0; i < kSegmentJobs; ++i) {
        const std::string route = "/v1/jobs/audio/speech-segments";
        const std::string body = ordered_json{
            {"items", {{{"text", "First part."}}, {{"text", "Second part."}}}},
            {"persist_segment_artifacts", true},
            {"idempotency_key",
             "segments-" + std::to_string(round) + "-" +
                 std::to_string(i)}}.dump();
        keep(route, body, client().post(route, body));
      }
    });
    threads.emplace_back([this, round] {
      // A stream read until it ends or the engine goes.
      static_cast<void>(client().post(
          "/v1/audio/speech/stream",
          ordered_json{{"input", "A streamed sentence in round " + std::to_string(round) + "."}}
              .dump()));
    });
  }

  // The invariants after a restart; returns the number of artifact files without a row.
  int check_invariants(const std::vector<Accepted>& accepted) {
    auto connection = database();
    EXPECT_EQ(connection.execute("PRAGMA integrity_check").fetchone()->text(0), "ok");

    std::vector<std::string> result_texts;
    for (const Accepted& job : accepted) {
      const ordered_json read = parsed_body(client().get("/v1/jobs/" + job.id));
      const std::string status = read.value("status", "");
      EXPECT_TRUE(status == "completed" || status == "failed" || status == "canceled")
          << job.id << " " << read.dump();
      if (status == "failed") {
        const std::string code = read["error"].value("code", "");
        EXPECT_TRUE(code == "job_interrupted" || code == "generation_failed") << read.dump();
      }
      result_texts.push_back(read["result"].dump());
      std::vector<std::pair<ordered_json, ordered_json>> named;
      artifacts_in(read["result"], nullptr, named);
      for (const auto& [artifact, item] : named) {
        const std::string id = artifact["id"].get<std::string>();
        auto row =
            connection.execute("SELECT size_bytes FROM artifacts WHERE id = ?", {id}).fetchone();
        if (!row) continue;  // a temporary output named by the result, not a stored artifact
        const fs::path path = artifact["path"].get<std::string>();
        if (!fs::exists(path)) {
          ADD_FAILURE() << "missing artifact file " << path;
          continue;
        }
        if (item.contains("audio_sha256") && item["audio_sha256"].is_string()) {
          EXPECT_EQ(digest::sha256_file_hex(path), item["audio_sha256"].get<std::string>()) << id;
        }
      }
    }

    std::set<std::string> row_files;
    auto rows = connection.execute("SELECT id, path, size_bytes FROM artifacts");
    while (auto row = rows.fetchone()) {
      const fs::path path = row->text("path");
      row_files.insert(path.filename().string());
      EXPECT_TRUE(fs::exists(path)) << row->text("id");
      if (fs::exists(path)) {
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), row->integer("size_bytes"))
            << row->text("id");
      }
    }

    int orphans = 0;
    for (const fs::path& file : test::files_below(home_.artifact_dir())) {
      if (file.parent_path() != home_.artifact_dir() || row_files.contains(file.filename())) {
        continue;
      }
      ++orphans;
      const std::string stem = file.stem().string();
      for (const std::string& text : result_texts) {
        EXPECT_EQ(text.find(stem), std::string::npos) << "a result names " << file;
      }
      EXPECT_EQ(test::status_of(client().get("/v1/artifacts/" + stem + "/content")), 404) << file;
    }

    // A keyed resubmission is answered with the job of the first submission.
    for (const Accepted& job : accepted) {
      const auto again = client().post(job.route, job.body);
      EXPECT_EQ(test::status_of(again), 202) << job.route;
      EXPECT_EQ(parsed_body(again).value("id", ""), job.id) << job.route;
    }
    return orphans;
  }
};

TEST_F(CrashConsistencyE2E, KilledEngineKeepsItsDataThroughRestarts) {
  const int rounds = env_int("ONDARA_CRASH_ROUNDS", 3);
  const unsigned seed = static_cast<unsigned>(env_int("ONDARA_CRASH_SEED", std::random_device()()));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kill_after_ms(0, 900);
  int orphans = 0;
  int accepted_total = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    start_engine();
    if (HasFatalFailure()) return;
    std::vector<Accepted> accepted;
    std::mutex mutex;
    std::vector<std::thread> threads;
    submit_round(round, accepted, mutex, threads);
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms(random)));
    engine_->send_signal(SIGKILL);
    ASSERT_TRUE(engine_->wait_exit().has_value());
    for (auto& thread : threads) thread.join();

    start_engine();
    if (HasFatalFailure()) return;
    orphans = check_invariants(accepted);
    accepted_total += static_cast<int>(accepted.size());
    ASSERT_EQ(engine_->stop(), 0) << engine_->output();
  }
  std::cout << "crash consistency: rounds=" << rounds << " seed=" << seed
            << " accepted_jobs=" << accepted_total
            << " files_left_between_publication_and_row=" << orphans << "\n";
  RecordProperty("files_left_between_publication_and_row", orphans);
}

}  // namespace
}  // namespace ondara::sidecar
