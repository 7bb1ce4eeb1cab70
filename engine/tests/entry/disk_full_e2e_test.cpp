// A full disk under the engine binary: the folder under test is a small tmpfs in a mount
// namespace of the test's own. Speech, an artifact import, an audiobook export and a
// transcription upload each fail as any unexpected failure does (500 "internal_error" on a
// route, the job's own failure code otherwise), leave no partial file and no row, and the engine
// goes on serving; once the filler is deleted the same requests succeed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/audiobook_http.hpp"
#include "support/eventually.hpp"
#include "support/pcm_wav.hpp"
#include "support/publication_state.hpp"
#include "support/small_disk.hpp"

namespace ondara::sidecar {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::Answer;
using test::dump;

constexpr std::uint64_t kDiskBytes = 8 * 1024 * 1024;
// Less than any stored speech or imported file.
constexpr std::uint64_t kLeftFree = 8 * 1024;

class DiskFullE2E : public test::AudiobookRoutesE2E {
 protected:
  // The disk is mounted by each test before the engine starts.
  void SetUp() override {}

  void start_on(const fs::path& folder) {
    disk_ = test::SmallDisk::mount(folder, kDiskBytes);
    ASSERT_TRUE(disk_);
    test::AudiobookRoutesE2E::SetUp();
  }

  void TearDown() override {
    test::AudiobookRoutesE2E::TearDown();
    disk_.reset();
  }

  std::int64_t rows(const std::string& table) {
    auto connection = sqlite::Connection::open(home_.database_file());
    return connection.execute("SELECT COUNT(*) FROM " + table).fetchone()->integer(0);
  }

  // A job's record once it left the queue.
  ordered_json settled_job(const std::string& job_id) {
    ordered_json job;
    EXPECT_TRUE(test::eventually(
        [&] {
          job = call("GET", "/v1/jobs/" + job_id).body;
          const std::string status = job.value("status", "");
          return status == "completed" || status == "failed" || status == "canceled";
        },
        120))
        << job.dump();
    return job;
  }

  Answer import_wav() {
    const std::string wav = test::pcm16_wav_bytes(std::vector<std::int16_t>(48000, 1200), 24000);
    auto answer = client().post("/v1/artifacts/import", wav, "audio/wav",
                                {{"X-Ondara-Token", *client().current_token()}});
    Answer result;
    result.status = test::status_of(answer);
    if (answer) result.body = ordered_json::parse(answer->body, nullptr, false);
    return result;
  }

  Answer export_book(const std::string& book_id, const std::string& run_id,
                     const std::string& key) {
    return call("POST", "/v1/jobs/audio/audiobook/export",
                {{"format", "wav"}, {"project_id", book_id}, {"run_id", run_id}},
                {{"Idempotency-Key", key}});
  }

  std::unique_ptr<test::SmallDisk> disk_;
};

constexpr const char* kUnexpected = "Unexpected Ondara service error.";

// The route's answer to an unexpected failure.
void expect_internal_error(const Answer& answer) {
  EXPECT_EQ(answer.status, 500) << dump(answer);
  EXPECT_EQ(answer.code(), "internal_error") << dump(answer);
  EXPECT_EQ(answer.message(), kUnexpected) << dump(answer);
  EXPECT_EQ(answer.body["error"]["type"], "server_error") << dump(answer);
  EXPECT_EQ(answer.body["error"]["retryable"], true) << dump(answer);
  EXPECT_EQ(answer.body["error"]["suggestion"],
            "Retry once, then inspect Diagnostics Logs if the error persists.")
      << dump(answer);
}

// A job that failed unexpectedly: its own failure code, no result.
void expect_job_failed(const ordered_json& job, const std::string& code) {
  EXPECT_EQ(job["status"], "failed") << job.dump();
  EXPECT_EQ(job["error"]["code"], code) << job.dump();
  EXPECT_EQ(job["error"]["message"], kUnexpected) << job.dump();
  EXPECT_TRUE(job["result"].is_null()) << job.dump();
}

TEST_F(DiskFullE2E, AFullArtifactFolderFailsLeavingNothingAndTheSameRequestsSucceedOnceSpaceIsFreed) {
  ASSERT_NO_FATAL_FAILURE(start_on(home_.artifact_dir()));
  const ordered_json made = book({"One sentence here."});
  const std::string book_id = made["id"];
  const ordered_json run = completed_run(made, "full-run");
  const std::string run_id = run["id"];
  const ordered_json speech{{"input", "A short line to store."}};

  ASSERT_NO_FATAL_FAILURE(disk_->fill(kLeftFree));
  const std::vector<fs::path> kept = test::files_below(home_.artifact_dir());
  const std::int64_t artifacts = rows("artifacts");

  expect_internal_error(call("POST", "/v1/audio/speech", speech));
  const Answer spoken_job = call("POST", "/v1/jobs/audio/speech", speech);
  ASSERT_EQ(spoken_job.status, 202) << dump(spoken_job);
  expect_job_failed(settled_job(spoken_job.body["id"]), "generation_failed");
  expect_internal_error(import_wav());
  const Answer exported = export_book(book_id, run_id, "full-export");
  ASSERT_EQ(exported.status, 202) << dump(exported);
  expect_job_failed(settled_job(exported.body["job_id"]), "audiobook_export_failed");

  // Nothing half-written stays: the same files, no new artifact row.
  EXPECT_EQ(test::files_below(home_.artifact_dir()), kept);
  EXPECT_EQ(rows("artifacts"), artifacts);
  // Reads go on.
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + book_id).status, 200);
  EXPECT_EQ(call("GET", "/v1/jobs/" + spoken_job.body["id"].get<std::string>()).status, 200);

  disk_->free_space();
  EXPECT_EQ(call("POST", "/v1/audio/speech", speech).status, 200);
  const Answer again = call("POST", "/v1/jobs/audio/speech", speech);
  ASSERT_EQ(again.status, 202) << dump(again);
  EXPECT_EQ(settled_job(again.body["id"])["status"], "completed");
  const Answer imported = import_wav();
  EXPECT_EQ(imported.status, 200) << dump(imported);
  const Answer exported_again = export_book(book_id, run_id, "export-after-freeing");
  ASSERT_EQ(exported_again.status, 202) << dump(exported_again);
  EXPECT_EQ(settled_job(exported_again.body["job_id"])["status"], "completed");
}

TEST_F(DiskFullE2E, AnUploadIntoAFullStagingFolderFailsAndLeavesNothing) {
  const fs::path staging = home_.state_dir() / "transcription-inputs";
  ASSERT_NO_FATAL_FAILURE(start_on(staging));
  ASSERT_NO_FATAL_FAILURE(disk_->fill(kLeftFree));
  const std::int64_t jobs = rows("jobs");
  const std::string wav = test::pcm16_wav_bytes(std::vector<std::int16_t>(96000, 900), 16000);

  auto upload = [&] {
    auto answer = client().post("/v1/jobs/audio/transcriptions", wav, "audio/wav");
    Answer result;
    result.status = test::status_of(answer);
    if (answer) result.body = ordered_json::parse(answer->body, nullptr, false);
    return result;
  };
  expect_internal_error(upload());
  // Only the session's lock and the filler stay: no staged input.
  for (const fs::path& file : test::files_below(staging)) {
    EXPECT_TRUE(file == disk_->filler() || file.filename() == "owner.lock" ||
                file.filename() == ".sessions.lock")
        << file;
  }
  EXPECT_EQ(rows("jobs"), jobs);
  EXPECT_EQ(call("GET", "/v1/audiobooks").status, 200);

  disk_->free_space();
  const Answer accepted = upload();
  EXPECT_EQ(accepted.status, 202) << dump(accepted);
}

}  // namespace
}  // namespace ondara::sidecar
