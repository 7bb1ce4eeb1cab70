// The engine binary's health report reads the in-flight model jobs from the database on every
// request: rows another process writes, changes and deletes show up on the next probe of the same
// keep-alive connection.

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/store/sqlite.hpp"
#include "support/json_keys.hpp"
#include "support/support.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;

using test::keys_of;

class HealthRuntime : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so tests can use client_ without a
  // check. The port is read only once the engine is healthy, because the engine picks it during
  // its start.
  void SetUp() override {
    engine_ = std::make_unique<test::EngineProcess>(home_.engine_environment(),
                                                    home_.output_file("engine"));
    ASSERT_TRUE(engine_->wait_healthy());
    port_ = engine_->port();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // Without keep-alive the client would open a new connection for each request, and the probes
    // would no longer share one.
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
  }

  // Returns null when no answer came. Indexing that null gives null again, so the caller's
  // comparison fails without a crash. The key list is in document order, so a reordered report
  // fails too.
  ordered_json runtime() {
    const auto result = client_->Get("/health");
    EXPECT_EQ(test::status_of(result), 200);
    if (!result) return nullptr;
    const auto body = ordered_json::parse(result->body);
    EXPECT_EQ(keys_of(body["runtime"]),
              (std::vector<std::string>{"mlx_busy", "active_job_id", "active_task",
                                        "active_capability_id", "holder_mode", "queued_gpu_jobs"}));
    return body["runtime"];
  }

  // The database as another process sees it.
  sqlite::Connection database() { return sqlite::Connection::open(home_.database_file()); }

  static void insert(sqlite::Connection& db, const std::string& id, const std::string& task,
                     const std::string& status, double progress) {
    // Names no columns, so the eight values must match the table's columns in number and order; a
    // column added to jobs breaks this statement.
    db.execute("INSERT INTO jobs VALUES (?, ?, ?, ?, NULL, NULL, 1.0, 1.0)",
               {id, task, status, progress});
  }

  // Members are destroyed from the bottom up: the client first, then the engine, and the home with
  // the engine's files last.
  test::TempEngineHome home_;
  int port_ = 0;  // the running engine's port
  std::unique_ptr<test::EngineProcess> engine_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(HealthRuntime, ListsTheInFlightModelJobsAsTheDatabaseHoldsThemAtEachProbe) {
  EXPECT_EQ(runtime()["queued_gpu_jobs"], ordered_json::array());

  auto db = database();
  // Five rows go in and two should be listed. The completed and the paused job are not in flight,
  // and the download is no model job although it is queued.
  insert(db, "job_speech", "tts.speech", "queued", 0);
  insert(db, "job_done", "tts.speech", "completed", 1);
  insert(db, "job_download", "models.download", "queued", 0);
  insert(db, "job_transcribe", "stt.transcribe", "processing", 0.5);
  insert(db, "job_paused", "audio.voice_swap", "paused", 0.2);

  const ordered_json listed = runtime()["queued_gpu_jobs"];
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  // The job manager lists them in no promised order.
  std::map<std::string, ordered_json> by_id;
  // Sorted by id first, so the checks below don't depend on the order of the list.
  for (const auto& entry : listed) {
    EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"id", "task", "status", "progress"}));
    by_id[entry.value("id", "")] = entry;
  }
  EXPECT_EQ(
      by_id["job_speech"],
      (ordered_json{
          {"id", "job_speech"}, {"task", "tts.speech"}, {"status", "queued"}, {"progress", 0.0}}));
  EXPECT_EQ(by_id["job_transcribe"], (ordered_json{{"id", "job_transcribe"},
                                                   {"task", "stt.transcribe"},
                                                   {"status", "processing"},
                                                   {"progress", 0.5}}));

  // The change from queued to processing must keep the job listed with its new values, while the
  // deleted row must vanish: two entries become one.
  db.execute("UPDATE jobs SET status = 'processing', progress = 0.25 WHERE id = 'job_speech'");
  db.execute("DELETE FROM jobs WHERE id = 'job_transcribe'");
  const ordered_json changed = runtime()["queued_gpu_jobs"];
  ASSERT_EQ(changed.size(), 1u) << changed.dump();
  EXPECT_EQ(changed[0]["status"], "processing");
  EXPECT_EQ(changed[0]["progress"], 0.25);

  // Only the status changes and progress stays at 0.25, so it is the status that takes the job off
  // the list.
  db.execute("UPDATE jobs SET status = 'completed' WHERE id = 'job_speech'");
  EXPECT_EQ(runtime()["queued_gpu_jobs"], ordered_json::array());
}

}  // namespace
}  // namespace ondara::sidecar
