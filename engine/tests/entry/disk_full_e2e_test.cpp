// A full disk under the engine binary: its artifact folder is a small tmpfs mounted in a private
// mount namespace of its own (unshare -m; needs root, as CI runs). Once the folder is full, a
// speech request and a speech job fail with an error envelope (the log names the cause), leave no
// partial file and no artifact row, and the engine goes on serving.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/publication_state.hpp"
#include "support/response_json.hpp"
#include "support/speech_fixtures.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::ordered_json;

constexpr const char* kTmpfsSize = "256k";

using test::parsed_body;

class DiskFullE2E : public test::SpeechEngineTest {
 protected:
  // A start script that mounts the tmpfs over the artifact folder in a new mount namespace and
  // then runs the engine there.
  fs::path write_launcher() {
    const fs::path launcher = home_.root() / "launch-on-tmpfs.sh";
    test::write_text(launcher, std::string("#!/bin/sh\n"
                                           "exec unshare -m --propagation private /bin/sh -c '"
                                           "mount -t tmpfs -o size=") +
                                   kTmpfsSize +
                                   ",mode=0700 ondara-full \"$ONDARA_ARTIFACT_DIR\" || exit 97; "
                                   "exec \"$ONDARA_REAL_ENGINE\"'\n");
    fs::permissions(launcher, fs::perms::owner_all);
    return launcher;
  }

  // The artifact folder as the engine sees it, inside its mount namespace.
  fs::path engine_artifact_dir() const {
    return fs::path("/proc") / std::to_string(engine_->pid()) / "root" /
           home_.artifact_dir().relative_path();
  }

  std::int64_t artifact_rows() {
    auto connection = sqlite::Connection::open(home_.database_file());
    return connection.execute("SELECT COUNT(*) FROM artifacts").fetchone()->integer(0);
  }
};

TEST_F(DiskFullE2E, AFullArtifactFolderFailsCleanlyAndTheEngineGoesOn) {
  if (std::system("unshare -m --propagation private true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no private mount namespace here (needs root)";
  }
  test::write_snapshot(model_cache(), test::kQwen3BaseRepo,
                       {{"family", "qwen3_tts"}, {"sample_rate", 24000}});
  fs::create_directories(home_.artifact_dir());
  test::Environment environment = home_.engine_environment();
  environment["ONDARA_MODEL_CACHE_ROOT"] = model_cache().string();
  environment["ONDARA_REAL_ENGINE"] = ONDARA_SIDECAR_BIN;
  engine_ = std::make_unique<test::EngineProcess>(environment, home_.output_file("engine"),
                                                  write_launcher().string());
  ASSERT_TRUE(engine_->wait_healthy());
  port_ = engine_->port();

  // Synchronous requests until the folder is full.
  const std::string body = ordered_json{{"input", "A short line to store."}}.dump();
  int stored = 0;
  std::optional<httplib::Response> failed;
  for (int attempt = 0; attempt < 40; ++attempt) {
    const auto answer = client().post("/v1/audio/speech", body);
    ASSERT_TRUE(answer);
    if (answer->status != 200) {
      failed = *answer;
      break;
    }
    ++stored;
  }
  ASSERT_TRUE(failed) << "the folder never filled up";
  EXPECT_GE(stored, 1);
  const ordered_json envelope = ordered_json::parse(failed->body, nullptr, false);
  EXPECT_GE(failed->status, 500) << failed->body;
  EXPECT_TRUE(envelope["error"]["code"].is_string()) << failed->body;
  EXPECT_EQ(artifact_rows(), stored);
  // The envelope stays the generic one; the engine log names the cause.
  EXPECT_NE(engine_log().find("No space left on device"), std::string::npos) << engine_log();

  // A job fails with its error recorded.
  const auto submitted = client().post("/v1/jobs/audio/speech", body);
  ASSERT_EQ(test::status_of(submitted), 202) << (submitted ? submitted->body : "");
  const std::string job_id = parsed_body(submitted).value("id", "");
  ordered_json job;
  for (int round = 0; round < 1500; ++round) {
    job = parsed_body(client().get("/v1/jobs/" + job_id));
    if (job.value("status", "") != "queued" && job.value("status", "") != "processing") break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(job["status"], "failed") << job.dump();
  EXPECT_TRUE(job["error"]["code"].is_string()) << job.dump();
  EXPECT_TRUE(job["result"].is_null()) << job.dump();
  EXPECT_EQ(artifact_rows(), stored);

  // Every file in the folder is a whole, recorded artifact; no temporary file is left.
  const auto files = test::files_below(engine_artifact_dir());
  EXPECT_EQ(static_cast<std::int64_t>(files.size()), stored);
  auto connection = sqlite::Connection::open(home_.database_file());
  for (const fs::path& file : files) {
    auto row = connection
                   .execute("SELECT size_bytes FROM artifacts WHERE path LIKE ?",
                            {"%" + file.filename().string()})
                   .fetchone();
    ASSERT_TRUE(row) << file;
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), row->integer(0)) << file;
  }

  // The engine goes on serving.
  EXPECT_EQ(test::status_of(client().get("/health")), 200);
  EXPECT_EQ(test::status_of(client().get("/v1/jobs/" + job_id)), 200);
  const auto unkept = client().post(
      "/v1/audio/speech", ordered_json{{"input", "Not kept."}, {"persist_artifact", false}}.dump());
  EXPECT_EQ(test::status_of(unkept), 200);
}

}  // namespace
}  // namespace ondara::sidecar
